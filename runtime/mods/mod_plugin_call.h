// The calling order around every plugin callback: save the call context, name the plugin and the guest context the
// callback runs on, call, and restore the context on every way out. A C++ exception restores it and passes on; a
// guest exception or a state restore leaves by a non-local exit, which the core's own saved context undoes, so the
// frames here hold nothing that needs destruction. Main (guest) thread.
#pragma once
#include "mods/mod_hooks.h"
#include "mods/mod_runtime.h"

namespace TovrikV4 {

template <class Call>
inline void run_plugin_call(const ModResolution::Plugin* plugin, CPUState* cpu, const Call& call) {
  ModEntryContext saved;
  mod_runtime_function_entry_context_save(&saved);
  RuntimeMods& m = runtime_mods();
  m.current_plugin = plugin;
  m.current_cpu = cpu;
  m.finish_requested = false;
  try {
    call();
  } catch (...) {
    mod_runtime_function_entry_context_restore(&saved);
    throw;
  }
  mod_runtime_function_entry_context_restore(&saved);
}

}  // namespace TovrikV4
