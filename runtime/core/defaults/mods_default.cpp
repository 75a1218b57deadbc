// Stand-in for the mod runtime until runtime/mods provides it: no host-output callback, plugin guest function or
// instruction hook ever runs. Emulation thread.
#include "core/core_neighbours.h"
#include "psx_contract.h"
#include "core/exc_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT int psx_mod_host_output_scope(void) { return 0; }
TOVRIK_DEFAULT int g_psx_mod_guest_functions = 0;
TOVRIK_DEFAULT int psx_mod_dispatch_guest_function(CPUState*, uint32_t) { return 0; }
TOVRIK_DEFAULT void psx_mod_instruction(CPUState*, uint32_t, uint32_t) {}
// No plugin runs, so the saved call context is always empty.
TOVRIK_DEFAULT int mod_runtime_function_entry_context_save(ModEntryContext* out) {
    if (out) *out = ModEntryContext{};
    return 0;
}
TOVRIK_DEFAULT void mod_runtime_function_entry_context_restore(const ModEntryContext*) {}
TOVRIK_DEFAULT int psx_mod_function_entry_active(void) { return 0; }
}
