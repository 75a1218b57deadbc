// Stand-in for the mod runtime until runtime/mods provides it: no host-output callback, plugin guest function,
// hook, replacement, immediate patch or draw-distance clamp is ever registered. Emulation thread.
#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"
#include "psx_contract.h"
#include "core/exc_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int psx_mod_host_output_scope(void) { return 0; }
TOVRIK_DEFAULT uint32_t g_psx_mod_function_entry_hooks = 0;
TOVRIK_DEFAULT int g_psx_mod_guest_functions = 0;
TOVRIK_DEFAULT uint32_t g_psx_mod_instruction_hooks = 0;
TOVRIK_DEFAULT int g_psx_mod_immediate_live = 0;
TOVRIK_DEFAULT int g_psx_draw_distance_clamp_live = 0;
TOVRIK_DEFAULT int psx_mod_dispatch_guest_function(CPUState*, uint32_t) { return 0; }
TOVRIK_DEFAULT int psx_mod_function_entry(CPUState*, uint32_t) { return 0; }
TOVRIK_DEFAULT int psx_mod_try_function_replacement(CPUState*, uint32_t) { return 0; }
TOVRIK_DEFAULT void psx_mod_instruction(CPUState*, uint32_t, uint32_t) {}
TOVRIK_DEFAULT uint32_t psx_mod_immediate_patch(uint32_t, uint32_t word) { return word; }
TOVRIK_DEFAULT uint32_t psx_mod_memory_address(CPUState*, uint32_t, uint32_t, uint32_t address) { return address; }
TOVRIK_DEFAULT const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t, uint32_t) { return nullptr; }
TOVRIK_DEFAULT void mod_runtime_on_dispatch(uint32_t) {}
// No plugin runs, so the saved call context is always empty.
TOVRIK_DEFAULT int mod_runtime_function_entry_context_save(ModEntryContext* out) {
    if (out) *out = ModEntryContext{};
    return 0;
}
TOVRIK_DEFAULT void mod_runtime_function_entry_context_restore(const ModEntryContext*) {}
TOVRIK_DEFAULT int psx_mod_function_entry_active(void) { return 0; }
}
