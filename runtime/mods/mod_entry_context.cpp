// The plugin call context (entry-hook depth, replacement depth, running plugin, its guest context, the skip request)
// that every plugin call saves and restores, and that the core saves before it arms the non-local exit of guest
// exception delivery and restores when control comes back through it, so a hook interrupted by a guest exception or
// a state restore leaves no stale depth or plugin behind. Also the busy test that keeps state snapshots out of
// running host code. Main (guest) thread.
#include "core/machine_hooks.h"
#include "mods/mod_hooks.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"

namespace TovrikV4 {
int32_t function_entry_depth = 0;
}

using TovrikV4::runtime_mods;

extern "C" {

int mod_runtime_function_entry_context_save(ModEntryContext* out) {
  if (!out) return 0;
  const TovrikV4::RuntimeMods& m = runtime_mods();
  *out = ModEntryContext{};
  out->entry_depth = TovrikV4::function_entry_depth;
  out->replacement_depth = psx_mod_function_replacement_depth();
  out->plugin = const_cast<TovrikV4::ModResolution::Plugin*>(m.current_plugin);
  out->cpu = m.current_cpu;
  out->finish_requested = m.finish_requested ? 1 : 0;
  return out->finish_requested;
}

void mod_runtime_function_entry_context_restore(const ModEntryContext* in) {
  const ModEntryContext empty{};
  if (!in) in = &empty;
  TovrikV4::RuntimeMods& m = runtime_mods();
  TovrikV4::function_entry_depth = in->entry_depth;
  psx_mod_function_replacement_restore_depth(in->replacement_depth);
  m.current_plugin = static_cast<const TovrikV4::ModResolution::Plugin*>(in->plugin);
  m.current_cpu = static_cast<CPUState*>(in->cpu);
  m.finish_requested = in->finish_requested != 0;
}

int psx_mod_function_entry_active(void) {
  return TovrikV4::function_entry_depth != 0 || func_override_active() || psx_mod_function_replacement_depth() != 0;
}

}  // extern "C"
