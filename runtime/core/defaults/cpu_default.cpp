// Stand-in for the CPU execution state the core reads until runtime/cpu provides it: the last store PC and current
// function are 0, the title is never marked as started, the interpreter holds no load-delay or poll state.
// Emulation thread.
#include "core/core_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT uint32_t g_debug_last_store_pc = 0;
TOVRIK_DEFAULT uint32_t g_debug_current_func_addr = 0;
TOVRIK_DEFAULT int fntrace_is_game_started(void) { return 0; }
TOVRIK_DEFAULT void dirty_ram_ld_delay_discard(void) {}
TOVRIK_DEFAULT void dirty_ram_irq_ambient_resync_after_restore(void) {}
// No precise slices and no call-contract bails exist before the interpreter and the contract land.
TOVRIK_DEFAULT int g_precise_mode = 0;
TOVRIK_DEFAULT int g_psx_call_bail = 0;
// Without exception delivery a safe point delivers nothing, and without a BIOS backend a call runs nothing (the
// behaviour the dispatcher itself has when no backend is active).
TOVRIK_DEFAULT void psx_check_interrupts_at(CPUState*, uint32_t) {}
TOVRIK_DEFAULT void psx_dispatch_call(CPUState*, uint32_t, uint32_t) {}
}
