// Stand-in for the lockstep shadow until runtime/cpu provides it: lockstep is never active. Emulation thread.
#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT int g_ls_mode = 0;
TOVRIK_DEFAULT int g_ls_replay_active = 0;
TOVRIK_DEFAULT int g_ls_suppress_record = 0;
TOVRIK_DEFAULT uint32_t ls_read_hook(uint32_t, int, uint32_t value) { return value; }
TOVRIK_DEFAULT void ls_write_hook(uint32_t, int, uint32_t) {}
TOVRIK_DEFAULT void ls_shadow_record_unreplayable(void) {}
TOVRIK_DEFAULT int lsf_begin(CPUState*, uint32_t) { return 0; }
TOVRIK_DEFAULT void lsf_end(CPUState*, uint32_t, int) {}
}
