// STAND-INS for the services of host_session_neighbours.h while their owners are not built: weak, so each owner's
// real definition replaces its stand-in (the owner then deletes its section here). Each says what is true without
// its subsystem: no mod plan, plugin or host-enhancement request exists (an empty plan commits and has the plain
// save-state scope); the OpenGL
// renderer takes none of its settings and cannot change its scale live; no overlay pipeline
// runs; no translation table exists; the disc tray and the menus are inert. Main (guest)
// thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/defaults/tovrik_default.h"
#include "debug/debug_server.h"
#include "host/host_neighbours.h"
#include "host/host_session_neighbours.h"
#include "host/host_state.h"

extern "C" {

// ---- Mod runtime (runtime/mods) -----------------------------------------------------------------------------------
// No plugin asks for anything: every field overrides nothing.
TOVRIK_DEFAULT void psx_host_enh_requests(PsxHostEnhRequests* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  int32_t* look[] = {&out->crt_requested, &out->screen, &out->scanlines, &out->scanline_strength_pct,
                     &out->image_filtering_requested, &out->aa, &out->texfilter, &out->fmv_filter, &out->dithering,
                     &out->enhanced_audio_requested, &out->rewind_requested, &out->rewind_depth,
                     &out->rewind_interval, &out->post_look_requested, &out->post_aa, &out->bloom, &out->bloom_pct,
                     &out->post_shader};
  for (int32_t* f : look) *f = -1;
}
TOVRIK_DEFAULT void psx_host_enh_set_live_applier(void (*)(void)) {}
TOVRIK_DEFAULT void psx_host_enh_set_resolution_applier(int (*)(void)) {}
TOVRIK_DEFAULT void psx_host_enh_reset(void) {}
TOVRIK_DEFAULT int32_t psx_mod_internal_resolution_request(void) { return 0; }
TOVRIK_DEFAULT void psx_mod_internal_resolution_reset(void) {}
TOVRIK_DEFAULT void mod_runtime_set_progress_hook(void (*)(void)) {}
TOVRIK_DEFAULT void mod_runtime_set_mounted_disc_resolver(const char* (*)(void), int32_t (*)(void)) {}
TOVRIK_DEFAULT void mod_runtime_enable_disc_patches(void) {}
TOVRIK_DEFAULT void psx_audio_sync_set_enabled(int) {}
TOVRIK_DEFAULT int32_t psx_audio_sync_target(int32_t configured_ms) { return configured_ms; }
TOVRIK_DEFAULT int psx_mod_netplay_requires_texture_banks(void) { return 0; }
TOVRIK_DEFAULT int psx_mod_netplay_renderer_allowed(int) { return 1; }
TOVRIK_DEFAULT int psx_mod_netplay_aspect(void) { return 0; }
TOVRIK_DEFAULT void game_options_save_now(void) {}
// The request flag and its application are the mod runtime's; without plugins only PSX_DEBUG_SERVER can ask.
static int s_debug_server_requested = 0;
TOVRIK_DEFAULT int debug_server_request(int flag) {
  s_debug_server_requested = flag != 0;
  return s_debug_server_requested;
}
TOVRIK_DEFAULT void debug_server_apply_request(int port) {
  const char* env = std::getenv("PSX_DEBUG_SERVER");
  int listening = 0;
  debug_server_get_status(&listening, nullptr, nullptr);
  const bool off = env && !std::strcmp(env, "0");
  const bool on = !off && ((env && !std::strcmp(env, "1")) || s_debug_server_requested);
  if (on) {
    if (!listening) debug_server_init(port);
  } else if (listening) {
    debug_server_shutdown();
  }
}

TOVRIK_DEFAULT uint64_t g_openxr_ready_execution_generation = 0;
TOVRIK_DEFAULT void openxr_ready_record_load_request(int, const char*) {}

// ---- OpenGL renderer and presenters (runtime/gl, runtime/present) ----------------------------------------------------
// The renderer's settings not built yet: nothing takes the values.
TOVRIK_DEFAULT int gl_renderer_set_post_aa(int) { return 0; }
TOVRIK_DEFAULT int gl_renderer_set_bloom(float) { return 0; }
TOVRIK_DEFAULT int gl_renderer_set_post_shader(const char*) { return 0; }
TOVRIK_DEFAULT void gl_renderer_set_interpolation(int, double, int, double, int) {}
TOVRIK_DEFAULT void gl_renderer_set_interpolation_source(int) {}
TOVRIK_DEFAULT int gl_renderer_set_frame_generation(int) { return 0; }
TOVRIK_DEFAULT void render_pass_reset_session(void) {}


// ---- In-game translation (runtime/title) ------------------------------------------------------------------------------
TOVRIK_DEFAULT void text_xlate_set_language(const char*) {}

// ---- Host front end, later parts (runtime/host) -----------------------------------------------------------------------
TOVRIK_DEFAULT void psx_disc_tray_reset_session(void) {}
TOVRIK_DEFAULT void psx_disc_tray_set_host_hook(void (*)(void*, int32_t, const char*), void*) {}
TOVRIK_DEFAULT void psx_runtime_menu_init(void) {}
TOVRIK_DEFAULT void psx_runtime_menu_set_fallback_enabled(int) {}
TOVRIK_DEFAULT void recomp_overlay_setup(const char*) {}
TOVRIK_DEFAULT void recomp_overlay_detach(void) {}
TOVRIK_DEFAULT void session_host_look(void) {}
TOVRIK_DEFAULT void host_look_apply_live(void) {}
// The display aspect of a netplay profile; refused while no netplay session can exist.
TOVRIK_DEFAULT int psx_mod_set_fixed_display_aspect(int, int) { return 0; }
TOVRIK_DEFAULT void apply_netplay_local_viewport_aspect(void) {}
}

namespace TovrikV4 {
// Without a mod runtime the plan is empty: committing it changes nothing and cannot fail.
TOVRIK_DEFAULT bool mod_runtime_commit(const std::filesystem::path&, std::string*, int) { return true; }
TOVRIK_DEFAULT bool mod_runtime_netplay_view_active() { return false; }
// The empty plan's states are the title's own: the shared (empty) scope.
TOVRIK_DEFAULT bool mod_runtime_savestate_scope(std::string* scope, std::string* error) {
  if (scope) scope->clear();
  if (error) error->clear();
  return true;
}
TOVRIK_DEFAULT std::string mod_runtime_session_plan_fp() { return {}; }
TOVRIK_DEFAULT void mod_runtime_end_netplay() {}
}  // namespace TovrikV4

// No netplay session can start, so no netplay plan can be committed.
TOVRIK_DEFAULT bool netplay_commit_mods(const std::filesystem::path&, std::string* error) {
  if (error) *error = "netplay is not available in this build";
  return false;
}
