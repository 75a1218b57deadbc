// Stand-in for the dirty-RAM dispatcher, interpreter, precise slices and dispatch diagnostics until runtime/cpu
// provides them: the title is never marked as started, the interpreter holds no load-delay or poll state, nothing
// can run outside the compiled BIOS (dirty_ram_dispatch answers 0), slices are off and nothing is traced.
// Emulation thread.
#include "core/core_neighbours.h"
#include "psx_contract.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT int fntrace_is_game_started(void) { return 0; }
TOVRIK_DEFAULT void dirty_ram_ld_delay_discard(void) {}
TOVRIK_DEFAULT void dirty_ram_irq_ambient_resync_after_restore(void) {}
TOVRIK_DEFAULT int dirty_ram_dispatch(CPUState*, uint32_t, uint32_t) { return 0; }
TOVRIK_DEFAULT int g_psx_precise_slice = 0;
TOVRIK_DEFAULT int psx_slice_block_impl(CPUState*, uint32_t, uint32_t, int) { return 0; }
TOVRIK_DEFAULT void fntrace_record(CPUState*, uint32_t) {}
TOVRIK_DEFAULT void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
}
