// Plugin activation at every game-session start: undo the previous session's plugin state, arm the package
// overrides of the plan's plugins, run the activation callbacks (where plugins append disc data and install
// providers) and build the hook tables the dispatchers consult. Main (guest) thread, outside guest execution.
#include <mutex>
#include <string>

#include "cpu/pgxp_projection.h"
#include "core/psx_memory.h"
#include "gpu/ws_engine.h"
#include "host/host_hooks.h"
#include "mods/mod_hooks.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_plugin_call.h"
#include "mods/mod_runtime.h"

namespace TovrikV4 {
namespace {

void disarm_package_overrides() {
  func_override_reset_package_armed();
  for (FunctionOverridePlugin& o : function_override_plugins()) o.armed = false;
}

// Arms every registration whose plugin is in the plan; false with the message set when one cannot be armed.
bool arm_package_overrides() {
  RuntimeMods& m = runtime_mods();
  for (FunctionOverridePlugin& o : function_override_plugins()) {
    const ModResolution::Plugin* owner = nullptr;
    for (const ModResolution::Plugin& p : m.plan.plugins)
      if (p.id == o.plugin_id) {
        owner = &p;
        break;
      }
    if (!owner) continue;
    const int code = m.netplay_view_plan
                         ? 2
                         : func_override_add_package_scoped(o.name.c_str(), o.address, o.callback,
                                                            o.guard_count ? o.guard_words : nullptr, o.guard_count,
                                                            o.cycles, invoke_package_override,
                                                            const_cast<ModResolution::Plugin*>(owner));
    if (code != 0) {
      s_override_activation_error =
          "Cannot arm function override " + o.name + " (registration error " + std::to_string(code) + ")";
      m.last_error = s_override_activation_error;
      m.plan.ok = false;
      disarm_package_overrides();
      clear_function_entry_hooks();
      return false;
    }
    o.armed = true;
  }
  return true;
}

// Closes what step 8 opened; also when an activation callback throws.
void end_activation_window() {
  psx_mod_immediate_end_activation();
  runtime_mods().activating = false;
  clear_function_entry_hooks();
}

}  // namespace

int invoke_package_override(CPUState* cpu, FuncOverrideFn body, void* plugin) {
  int handled = 0;
  run_plugin_call(static_cast<const ModResolution::Plugin*>(plugin), cpu, [&] { handled = body(cpu); });
  return handled != 0;
}

}  // namespace TovrikV4

using namespace TovrikV4;

extern "C" {

void mod_runtime_activate_plugins(void) {
  HostLaunchTimingScope stage(HostLaunchStage::plugin_activation, "plugins", "");
  RuntimeMods& m = runtime_mods();
  psx_host_set_hud_draw_cb(nullptr, nullptr);
  mod_reset_plugin_sessions();
  s_override_activation_error.clear();
  disarm_package_overrides();
  g_disc_request_provider = nullptr;
  g_disc_request_owner = nullptr;

  psx_projection_reset_session();
  gpu_ws_set_native_scene_predicate(nullptr);
  psx_ram_reset_size_request();
  psx_mod_clear_function_replacements();
  gpu_hd_textures_shutdown();
  clear_function_entry_hooks();

  if (!mod_plan_in_force()) {
    stage.succeed();
    return;
  }
  {
    std::unique_lock<std::shared_mutex> write(mod_disc_lists_lock());
    m.disc_extents.clear();
    m.file_patches.clear();
    m.file_images.clear();
    m.audio_tracks.clear();
    m.extent_base = 0;
  }

  if (!arm_package_overrides()) return;
  func_override_install();

  m.activating = true;
  psx_mod_immediate_begin_activation();
  try {
    for (const ModResolution::Plugin& p : m.plan.plugins) {
      HostLaunchTimingScope callback(HostLaunchStage::plugin_callback, p.package.c_str(), p.feature.c_str());
      run_plugin_call(&p, nullptr, [&] { mod_invoke_activation_plugin(p.id); });
      callback.succeed();
    }
  } catch (...) {
    end_activation_window();
    throw;
  }
  end_activation_window();

  if (mod_plan_in_force()) {
    build_function_entry_hooks();
    build_pcm_hooks();
  }
  stage.succeed();
}

}  // extern "C"
