// Stand-in for savestates until runtime/state provides them: no state loader restored CPU timing. Emulation thread.
#include "core/core_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT int g_boot_state_cpu_timing_restored = 0;
}
