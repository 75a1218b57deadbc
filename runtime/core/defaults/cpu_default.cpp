// Stand-in for the CPU execution state the core reads until runtime/cpu provides it: the last store PC and current
// function are 0, 
// Emulation thread.
#include "core/core_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT uint32_t g_debug_last_store_pc = 0;
TOVRIK_DEFAULT uint32_t g_debug_current_func_addr = 0;
}
