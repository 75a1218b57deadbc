// Stand-in for the mod runtime until runtime/mods provides it: no host-output callback, plugin guest function or
// instruction hook ever runs. Emulation thread.
#include "core/core_neighbours.h"
#include "psx_contract.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT int psx_mod_host_output_scope(void) { return 0; }
TOVRIK_DEFAULT int g_psx_mod_guest_functions = 0;
TOVRIK_DEFAULT int psx_mod_dispatch_guest_function(CPUState*, uint32_t) { return 0; }
TOVRIK_DEFAULT void psx_mod_instruction(CPUState*, uint32_t, uint32_t) {}
}
