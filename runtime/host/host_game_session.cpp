// Game-session start: mods and native plugins may change many host settings while a game runs (controller modes
// and policies, load acceleration, vsync and pacing, texture filtering, widescreen behaviour, aspect, bezel, guest
// RAM size, immediate-site selections). Before every session this returns them to their neutral or baseline
// values, begins the mod runtime's per-session resources, activates the committed plan's plugins and checks that
// the result is a valid session. Main thread, before the guest starts.
#include <cstdio>
#include <string>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/pgxp_api.h"
#include "cpu/pgxp_projection.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/ws_engine.h"
#include "host/host_mod_setters.h"
#include "host/netplay_glue.h"
#include "input/keybinds.h"
#include "input/local_mouse.h"
#include "input/memcard.h"
#include "input/mod_pad.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "mods/mod_hooks.h"
#include "mods/mod_netplay.h"
#include "mods/mod_plan_apply.h"
#include "mods/mod_runtime.h"
#include "mods/mod_texture_banks.h"
#include "mods/psx_host_enh.h"
#include "mods/psx_mod_plugin.h"
#include "present/render_pass_internal.h"
#include "state/lobby.h"
#include "state/rewind.h"
#include "state/savestate.h"

// Holds the host settings that mods can change and prepares them for each session in a fixed
// order. `game_session_start` first puts neutral or baseline values back, then activates the
// plugins, which may leave requests in the `g_mod_` variables, then runs the checks, and last
// copies the accepted requests into the live settings. A false return undoes nothing: the resets
// and whatever the plugins set stay in force.
HostModOwnedBaseline g_mod_owned_baseline;
// Negative means no mod has asked. Zero is a real request for the wall multiplier (uncapped), so
// test with `>= 0`, not for nonzero.
int32_t g_mod_load_wall_multiplier = -1, g_mod_load_release_frames = -1, g_mod_disc_speed_divisor = -1,
        g_mod_disc_instant_rate = -1;
// These initial values match what `reset_load_acceleration` writes; change both together, or the
// first session's defaults will differ from the declared ones.
int32_t g_turbo_load_wall_multiplier = 0, g_turbo_load_release_frames = 6;
uint8_t g_mod_native_vblank_rate = 0;
uint8_t g_ws_adaptive_view = 0, g_ws_anamorphic = 0;
int32_t g_ws_adaptive_max_num = 16, g_ws_adaptive_max_den = 9, g_mod_aspect_req_num = 0, g_mod_aspect_req_den = 0;
std::string g_bezel_path;
int32_t g_frame_interpolation_blend = 0, g_frame_interpolation_source = 0;

namespace {
// Counts attempts, not successes: it goes up on entry, so a start that fails a check still makes
// the next one a later session.
int s_sessions_started = 0;

void reset_controllers() {
  g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
  mod_controller_source_reset();
  mod_pad_transform_reset();
  g_direct_shortcut_allowed = 0;
  for (ModRumbleRequest& r : g_mod_rumble) r = ModRumbleRequest{};
  g_p1_claimed_buttons = 0;
  savestate_set_title_blocked(0);
  psx_rewind_set_title_blocked(0);
  for (ModControllerPolicy& p : g_mod_controller_policy) p = ModControllerPolicy{nullptr, 1, 0};
}

void reset_load_acceleration() {
  g_mod_load_wall_multiplier = g_mod_load_release_frames = g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
  // Goes back to the configured value rather than to off; a wall multiplier request overrides it
  // at the end of the session start.
  g_turbo_audio_sink_enabled = g_turbo_audio_sink_config_enabled;
  g_turbo_load_wall_multiplier = 0;
  g_turbo_load_release_frames = 6;
  g_turbo_loads_enabled = 0;
}

// The player's own pacing values, taken before any mod could change them; later sessions start from them again.
void restore_baseline() {
  HostModOwnedBaseline& b = g_mod_owned_baseline;
  // The first call captures and later calls restore. With vsync at 1 on the first start and
  // changed to 0 during play, the second start writes 1 back. A new value for one of these
  // settings therefore lasts past the next start only if the baseline is changed too.
  if (!b.valid) {
    b.valid = 1;
    b.vsync = g_video_vsync;
    b.frame_interpolation = g_frame_interpolation;
    b.frame_interpolation_fps = g_frame_interpolation_fps;
    b.auto_skip_fmv = g_auto_skip_fmv;
    b.guest_frame_period_ms = g_guest_frame_period_ms;
    b.frame_period_ms = g_frame_period_ms;
  } else {
    g_video_vsync = b.vsync;
    g_frame_interpolation = b.frame_interpolation;
    g_frame_interpolation_fps = b.frame_interpolation_fps;
    g_auto_skip_fmv = b.auto_skip_fmv;
    // The frame periods are put back only when the native vblank rate flag was set since the last
    // start; otherwise their current values stand. The flag must be cleared after this test, not
    // before it.
    if (g_mod_native_vblank_rate) {
      g_guest_frame_period_ms = b.guest_frame_period_ms;
      g_frame_period_ms = b.frame_period_ms;
    }
  }
  g_mod_native_vblank_rate = 0;
}

void reset_widescreen() {
  g_ws_adaptive_view = 0;
  g_ws_adaptive_max_num = 16;
  g_ws_adaptive_max_den = 9;
  g_ws_anamorphic = 0;
  g_mod_aspect_req_num = g_mod_aspect_req_den = 0;
  gpu_ws_set_auto_ui_proportional(g_ws_auto_ui_proportional_cfg);
  psx_mod_set_world_scene_predicate(nullptr);
  gpu_ws_set_native_scene_predicate(nullptr);
  psx_mod_set_retained_scene_predicate(nullptr);
  psx_mod_set_native_wide_projection_correction(0);
  psx_mod_set_adaptive_backdrop_preload(0);
  psx_mod_set_draw_distance_clamp(0);
  psx_mod_immediate_reset();
  psx_mod_set_guest_cycle_scale_gate(0);
}
}  // namespace

void host_game_session_reset_for_tests() {
  // With the baseline invalid again, the next start captures the settings as they are at that
  // moment.
  g_mod_owned_baseline = HostModOwnedBaseline{};
  s_sessions_started = 0;
}

bool game_session_start(bool netplay, int32_t* audio_sync_target, int32_t audio_sync_config, int32_t pad_modes[2]) {
  // The post-increment compares the old count, so the first start gives false and the second true.
  const bool later_session = s_sessions_started++ > 0;
  TovrikV4::mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
  psx_audio_sync_set_enabled(0);
  // The resets have to come before plugin activation; run later, they would wipe what the plugins
  // had just chosen.
  reset_controllers();
  reset_load_acceleration();

  psx_mod_internal_resolution_reset();
  debug_server_request(0);
  memcard_set_extension_codec(nullptr, nullptr);
  psx_local_mouse_clear();
  psx_keybinds_clear_session_players();

  restore_baseline();

  g_mod_texfilter = -1;
  gr_set_texture_filter(g_video_texfilter);
  // The first start leaves these three alone, so a RAM size request made during start-up is not
  // cleared here.
  if (later_session) {
    psx_ram_reset_size_request();
    psx_mod_set_texture_bank_resolver(nullptr);
    psx_mod_set_texture_bank_batching(0);
  }

  reset_widescreen();

  g_bezel_path.clear();
  g_frame_interpolation_blend = g_frame_interpolation_source = 0;
  psx_pgxp_session_reset();
  psx_host_enh_reset();
  render_pass_reset_session();

  if (!mod_texture_banks_begin_session(0) || !psx_mod_memory_begin_session(1)) {
    std::fprintf(stderr, "tovrik: cannot reset enhancement resources at session start\n");
    return false;
  }

  gpu_ws_set_local_view_only(netplay && TovrikV4::mod_runtime_netplay_view_active() ? 1 : 0);
  psx_mod_immediate_begin_session(netplay ? 1 : 0);
  // From here on the mod requests belong to this session, so the checks and the copying into live
  // settings must stay below.
  mod_runtime_activate_plugins();
  if (const char* err = mod_runtime_activation_error(); err && *err) {
    std::fprintf(stderr, "tovrik: %s\n", err);
    return false;
  }

  if (audio_sync_target) *audio_sync_target = psx_audio_sync_target(audio_sync_config);
  func_override_install();

  if (!psx_mod_immediate_session_valid()) {
    std::fprintf(stderr, "tovrik: immediate-selector enhancements are offline-only\n");
    return false;
  }

  std::string scope, error;
  // The scope is set only if it could be built. On either failure it becomes "invalid", so the
  // previous session's scope does not stay in place.
  if (!TovrikV4::mod_runtime_savestate_scope(scope, &error) || !savestate_set_content_scope(scope.c_str())) {
    savestate_set_content_scope("invalid");
    std::fprintf(stderr, "tovrik: cannot establish save-state scope: %s\n", error.c_str());
    return false;
  }

  // The codec was cleared earlier in this function, so one that is active now was installed since
  // then.
  if (netplay && memcard_extension_codec_active()) {
    std::fprintf(stderr, "tovrik: selected mod uses extended memory cards, which are unsupported in netplay\n");
    return false;
  }

  if (netplay) {
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (profile && profile->aspect_mask) {
      const int aspect = psx_mod_netplay_aspect();
      // A value other than 1 or 2 falls back to 4:3. This runs after activation, so the profile's
      // aspect replaces one a plugin set through the same call.
      if (aspect == 1) psx_mod_set_fixed_display_aspect(16, 9);
      else if (aspect == 2) psx_mod_set_fixed_display_aspect(21, 9);
      else psx_mod_set_fixed_display_aspect(4, 3);
    }
  }
  apply_netplay_local_viewport_aspect(netplay);

  // Overrides of -1 and 2 leave the first pad's mode as the caller passed it and set the second to
  // 2.
  for (int p = 0; p < 2; ++p)
    if (pad_modes && g_mod_controller_mode_override[p] >= 0) pad_modes[p] = g_mod_controller_mode_override[p];

  // A multiplier of 3 with no release request gives 3x, the default 6 release frames and the audio
  // sink on. Multipliers 0 and 1 also enable turbo loads but turn the sink off, whatever the
  // configuration says.
  if (g_mod_load_wall_multiplier >= 0) {
    g_turbo_loads_enabled = 1;
    g_turbo_load_wall_multiplier = g_mod_load_wall_multiplier;
    if (g_mod_load_release_frames >= 0) g_turbo_load_release_frames = g_mod_load_release_frames;
    g_turbo_audio_sink_enabled = g_mod_load_wall_multiplier >= 2 ? 1 : 0;
    if (g_mod_load_wall_multiplier == 0)
      std::printf("tovrik: mod selected uncapped load acceleration (%d release frames)\n", g_turbo_load_release_frames);
    else
      std::printf("tovrik: mod selected %dx load acceleration (%d release frames)\n", g_mod_load_wall_multiplier,
                  g_turbo_load_release_frames);
  }
  return true;
}
