// The per-frame plugin services: the vblank count and the plugins' vblank callbacks (from the GPU's vblank tick,
// inside guest execution, so nothing here holds an object with a destructor while a callback runs), and the one disc
// request provider the host frame asks once per vblank. Main (guest) thread.
#include "cpu/interp_api.h"
#include "mods/mod_commands.h"
#include "mods/mod_hooks.h"
#include "mods/mod_plugin_call.h"
#include "mods/mod_runtime.h"
#include "state/netplay.h"

namespace TovrikV4 {

PsxModDiscRequestProvider g_disc_request_provider = nullptr;
const ModResolution::Plugin* g_disc_request_owner = nullptr;

}  // namespace TovrikV4

using namespace TovrikV4;

extern "C" {

void mod_runtime_on_vblank(void) {
  ++g_mod_vblanks;
  RuntimeMods& m = runtime_mods();
  if (!mod_plan_in_force() || m.netplay_view_plan) return;
  for (const ModResolution::Plugin& p : m.plan.plugins)
    run_plugin_call(&p, nullptr, [&] { mod_invoke_vblank_plugin(p.id); });
}

void psx_mod_set_disc_request_provider(PsxModDiscRequestProvider provider) {
  if (!provider) {
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
    return;
  }
  const RuntimeMods& m = runtime_mods();
  if (!mod_plan_in_force() || !m.activating || !m.current_plugin || m.netplay_view_plan || psx_netplay_active())
    return;
  g_disc_request_provider = provider;
  g_disc_request_owner = m.current_plugin;
}

int mod_runtime_disc_request(int* out) {
  if (!out) return 0;
  *out = 0;
  if (!g_disc_request_provider || !mod_plan_in_force() || runtime_mods().netplay_view_plan || psx_netplay_active() ||
      !fntrace_is_game_started())
    return 0;
  int disc = 0;
  const PsxModDiscRequestProvider provider = g_disc_request_provider;
  run_plugin_call(g_disc_request_owner, nullptr, [&] { disc = provider(out); });
  return disc;
}

int psx_mod_game_started(void) { return fntrace_is_game_started() ? 1 : 0; }

}  // extern "C"
