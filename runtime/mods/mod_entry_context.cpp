// The plugin call context that the core saves before it arms the non-local exit of guest exception delivery and
// restores when control comes back through it, and the busy test that keeps state snapshots out of running host
// code. So far it holds what the call tables keep: the replacement nesting and a running override body; the
// function-entry hooks add their depth, plugin and CPU here. Main (guest) thread.
#include "core/exc_neighbours.h"
#include "mods/psx_mod_plugin.h"

extern "C" {

int mod_runtime_function_entry_context_save(ModEntryContext* out) {
  if (!out) return 0;
  *out = ModEntryContext{};
  out->replacement_depth = psx_mod_function_replacement_depth();
  return out->finish_requested;
}

void mod_runtime_function_entry_context_restore(const ModEntryContext* in) {
  psx_mod_function_replacement_restore_depth(in ? in->replacement_depth : 0);
}

int psx_mod_function_entry_active(void) {
  return func_override_active() || psx_mod_function_replacement_depth() != 0;
}

}  // extern "C"
