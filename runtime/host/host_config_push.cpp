// The start-up configuration push: a loaded game.toml becomes live state of the widescreen engine, the guest
// cycle scale, idle skip, the controller port, the mod runtime, translation and the renderer, of the front end's
// own state, and of the start-up record. Runs once, before the player's settings are read and before any device
// thread exists, so nothing here locks. Main thread.
//
// Contents: front-end state; sections 1-9 of the push in their order; the guest cycle scale's RAM reader; the
// gamepad button names.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "config/config_hash.h"
#include "gl/gl_renderer.h"
#include "host/host_frame.h"
#include "config/game_config.h"
#include "core/code_tracking.h"
#include "core/host_time.h"
#include "core/idle_skip.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "cpu/gte_api.h"
#include "cpu/interp_api.h"
#include "gpu/ws_cull.h"
#include "gpu/ws_engine.h"
#include "disc/launch/disc_choice.h"
#include "disc/required_disc.h"
#include "host/host_values.h"
#include "input/sio.h"
#include "host/host_sdl.h"
#include "host/host_startup.h"
#include "host/host_state.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "platform/plat_env.h"
#include "platform/plat_file.h"
#include "psx_helpers.h"
#include "psx_menu_provider.h"
#include "psx_mod_sites.h"
#include "psx_safe_point_slow.h"
#include "title/text_xlate.h"

namespace fs = std::filesystem;

// ---- Front-end state and its initial values (host_state_reset puts them back) -------------------------------
int32_t g_video_scale = 1;
// The initial values from here on are repeated as literals in host_state_reset, so a changed
// default has to be changed in both places.
int32_t g_video_depth24_trailing_margin = 8;
int32_t g_video_internal_res = 0;
int32_t g_video_dynres = 0;
int32_t g_video_dynres_min = 720;
int32_t g_video_ref_lines = 240;
int32_t g_video_match_max_lines = 0, g_video_ss_disable_at_lines = 0;
int32_t g_video_win_w = 0;
uint8_t g_video_aa = 1;
int32_t g_video_post_aa = 0;
float g_video_bloom = 0.0f;
std::string g_video_post_shader;
int32_t g_video_ss_milli = 1000;
int32_t g_video_texfilter = 0, g_video_fmv_filter = 0;
int32_t g_video_geometry_correction = 0, g_video_perspective_texturing = 0, g_video_pgxp_cpu_mode = 0;
float g_video_pgxp_tolerance = 0.5f;
// Records whether the configuration gave a tolerance at all, which the number cannot tell: a
// configured 0.5 looks the same as the default.
int32_t g_video_pgxp_tolerance_set = 0;
int32_t g_video_pgxp_position_fallback = 1, g_video_pgxp_position_fallback_set = 0;
int32_t g_video_pgxp_preserve_projection = 0, g_video_pgxp_mod_only = 0, g_video_pgxp_depth_buffer = 0;
int32_t g_video_fmv_chroma = 0, g_video_pgxp_color_correction = 0;
int32_t g_video_texture_lod = 0, g_video_aniso = 1, g_video_accurate_blending = 1, g_video_dithering = 1;
int32_t g_video_pgxp_seam = 0;
float g_video_pgxp_depth_threshold = 4096.0f;
int32_t g_video_renderer = 1;
int32_t g_video_screen = 0;
uint8_t g_video_scanlines = 0;
float g_video_scanline_strength = 0.5f;
// Numerator and denominator of one ratio; they are written together so that no reader sees a mixed
// pair.
int32_t g_video_aspect_num = 4, g_video_aspect_den = 3;
double g_fov_scale = 1.0;
int32_t g_low_latency_input = 1;
int32_t g_render_thread = 0, g_present_thread = 0, g_frame_generation = 0, g_frame_generation_method = 0;
uint8_t g_offer_render_pipeline = 1, g_present_every_vblank = 0;
uint8_t g_launcher_quick_controls = 0, g_launcher_home_tabs = 0, g_launcher_window_maximized = 0;
int32_t g_video_vsync = 1;
int32_t g_fullscreen = 0;
int32_t g_frame_interpolation = 0, g_frame_interpolation_fps = 0;
int32_t g_smooth_60fps = 0;
int32_t g_fmv_skip_total_table = 0, g_fmv_skip_movie_id = 0, g_fmv_skip_end_total = 3, g_fmv_skip_no_xa = 0,
        g_fmv_skip_no_xa_hold = 4;
int32_t g_auto_skip_fmv = 0;
uint8_t g_turbo_audio_sink_config_enabled = 0;
uint8_t g_gl_fbo_present = 0;
uint8_t g_audio_spu_hq = 0;
uint8_t g_jogcon_ffb_invert = 0;
// -1 means that the title names no direct shortcut. push_look_and_controllers sets the two
// together, once both the shortcut and the button are recognised.
int32_t g_title_direct_shortcut = -1, g_title_direct_button = -1;
// A title's direct shortcut overwrites one of these four bindings with 1000 + (1 << button); the
// other three keep their values.
int32_t g_hotkey_pad_rewind = 1272, g_hotkey_pad_save_state_menu = 2040, g_hotkey_pad_fast_forward = 1528,
        g_hotkey_pad_fast_forward_toggle = 0;
double g_fast_forward_preference = 4.0;
uint8_t g_fast_forward_toggle_mode = 0;
int32_t g_ws_anchor_addr = 0;
uint8_t g_ws_hud_sprt = 0, g_ws_auto_ui_proportional_cfg = 0;
int32_t g_ws_native_wide = 1;
int32_t g_netplay_local_viewport = 0, g_netplay_local_viewport_aspect = 0, g_netplay_local_viewport_projection = 0,
        g_netplay_content_negotiation = 0;
// The g_title_ values keep what the title configured, apart from the g_video_ values they are
// copied from, so a later change to a g_video_ value leaves the title's own choice readable.
HostTitleResolution g_title_resolution = {0, 0, 720, 1000};
int32_t g_title_scale = 1;
HostTitleLook g_title_look = {0, 0, 50, 1, 0, 0, 0, 1};
std::string g_title_post_shader;
HostTitlePostLook g_title_post_look = {0, 0.0f, ""};
fs::path g_lnch_settings_path, g_overlay_settings_path;

// Besides the variables defined above, this puts back several defined elsewhere, such as
// controller_anti_deadzone, g_offline_pad_count and the disc tables. It does not touch the idle
// skip switches, g_overlay_region_floor or g_text_image_lo, which the push also writes. A new
// front-end variable needs a line here, or its value survives a reset.
void host_state_reset() {
  g_headless = g_headless_opengl = g_hidden_window = false;
  g_video_scale = 1;
  g_video_depth24_trailing_margin = 8;
  g_video_internal_res = 0;
  g_video_dynres = 0;
  g_video_dynres_min = 720;
  g_video_ref_lines = 240;
  g_video_match_max_lines = g_video_ss_disable_at_lines = 0;
  g_video_win_w = 0;
  g_video_aa = 1;
  g_video_post_aa = 0;
  g_video_bloom = 0.0f;
  g_video_post_shader.clear();
  g_video_ss_milli = 1000;
  g_video_texfilter = g_video_fmv_filter = 0;
  g_video_geometry_correction = g_video_perspective_texturing = g_video_pgxp_cpu_mode = 0;
  g_video_pgxp_tolerance = 0.5f;
  g_video_pgxp_tolerance_set = 0;
  g_video_pgxp_position_fallback = 1;
  g_video_pgxp_position_fallback_set = 0;
  g_video_pgxp_preserve_projection = g_video_pgxp_mod_only = g_video_pgxp_depth_buffer = 0;
  g_video_fmv_chroma = g_video_pgxp_color_correction = 0;
  g_video_texture_lod = 0;
  g_video_aniso = g_video_accurate_blending = g_video_dithering = 1;
  g_video_pgxp_seam = 0;
  g_video_pgxp_depth_threshold = 4096.0f;
  g_video_renderer = 1;
  g_video_screen = 0;
  g_video_scanlines = 0;
  g_video_scanline_strength = 0.5f;
  g_video_aspect_num = 4;
  g_video_aspect_den = 3;
  g_fov_scale = 1.0;
  g_low_latency_input = 1;
  g_render_thread = g_present_thread = g_frame_generation = g_frame_generation_method = 0;
  g_offer_render_pipeline = 1;
  g_present_every_vblank = 0;
  g_launcher_quick_controls = g_launcher_home_tabs = g_launcher_window_maximized = 0;
  g_video_vsync = 1;
  g_fullscreen = 0;
  g_frame_interpolation = g_frame_interpolation_fps = 0;
  g_smooth_60fps = 0;
  g_fmv_skip_total_table = g_fmv_skip_movie_id = 0;
  g_fmv_skip_end_total = 3;
  g_fmv_skip_no_xa = 0;
  g_fmv_skip_no_xa_hold = 4;
  g_auto_skip_fmv = 0;
  g_turbo_loads_enabled = 0;
  g_turbo_audio_sink_config_enabled = g_turbo_audio_sink_enabled = 0;
  g_gl_fbo_present = 0;
  g_audio_spu_hq = 0;
  g_jogcon_ffb = g_jogcon_ffb_invert = 0;
  controller_anti_deadzone = 0;
  g_title_direct_shortcut = g_title_direct_button = -1;
  g_hotkey_pad_rewind = 1272;
  g_hotkey_pad_save_state_menu = 2040;
  g_hotkey_pad_fast_forward = 1528;
  g_hotkey_pad_fast_forward_toggle = 0;
  g_fast_forward_preference = 4.0;
  g_fast_forward_toggle_mode = 0;
  g_offline_pad_count = 2;
  g_ws_anchor_addr = 0;
  g_ws_hud_sprt = g_ws_auto_ui_proportional_cfg = 0;
  g_ws_native_wide = 1;
  g_netplay_local_viewport = g_netplay_local_viewport_aspect = g_netplay_local_viewport_projection =
      g_netplay_content_negotiation = 0;
  // The per-disc tables are emptied too; otherwise entries of an earlier title would still be
  // found by a disc with the same key.
  g_disc_serials.clear();
  g_disc_netplay_fps.clear();
  g_netplay_disc_expect = {};
  s_openbios_allowed = true;
  s_picker_game_name = "Tovrik";
  g_title_resolution = {0, 0, 720, 1000};
  g_title_scale = 1;
  g_title_look = {0, 0, 50, 1, 0, 0, 0, 1};
  g_title_post_shader.clear();
  // The shader string is cleared before its c_str() is taken, so the look is built from the
  // emptied string. Keep this order, since changing a std::string can invalidate a pointer taken
  // earlier.
  g_title_post_look = {0, 0.0f, g_title_post_shader.c_str()};
  g_lnch_settings_path.clear();
  g_overlay_settings_path.clear();
}

namespace {

// Gives exactly 1 or 0 for the int flags that the engine calls and the g_ variables use in place
// of bool.
int to_int(bool b) { return b ? 1 : 0; }

// ---- 1, 2: title identity, players, disc lists and the title's netplay values -------------------------------------
void push_identity_and_netplay(HostStartup& ctx, const TovrikV4::GameConfig& cfg) {
  const TovrikV4::RuntimeConfig& r = cfg.runtime;
  ctx.title_name = cfg.name;
  ctx.title_id = cfg.id;
  ctx.title_region = cfg.region;
  ctx.entry_pc = cfg.entry_pc;
  ctx.game_exe = cfg.exe_path;
  ctx.load_address = cfg.load_address;
  ctx.players = cfg.players;
  // Limits the offline pads to one or two: players of 0 or 1 gives 1, and 2, 4 or more gives 2.
  // ctx.players keeps the full number.
  g_offline_pad_count = ctx.players >= 2 ? 2 : 1;
  // A title that says nothing about the multitap gets true; it takes an explicit key to turn it
  // off.
  ctx.multitap = r.has_multitap ? r.multitap : true;
  ctx.has_disc_crc = cfg.has_disc_crc;
  ctx.disc_crc = cfg.disc_crc;
  // These two calls return references to values held elsewhere, so the assignments replace the
  // stored requirement for the whole program, not a field of ctx.
  TovrikV4::required_disc_sha256() = cfg.required_disc_sha256;
  TovrikV4::required_disc_fps() = cfg.required_disc_fps;
  ctx.audio_buffer_ms = r.audio_buffer_ms;
  // Filled by position, so the order here has to follow the struct's fields. The two flags say
  // whether the cue and lead-out checks apply and are stored as 1 or 0.
  g_netplay_disc_expect = {cfg.netplay_require_cue ? 1 : 0, cfg.netplay_required_tracks,
                           cfg.netplay_check_leadout ? 1 : 0, cfg.netplay_required_leadout_lba,
                           cfg.netplay_required_disc_fp};

  // The match is exact and case-sensitive; another spelling counts as no split.
  const bool split = cfg.netplay_local_viewport == "vertical_split";
  g_netplay_local_viewport = to_int(split);
  const std::string& aspect = cfg.netplay_local_viewport_aspect;
  // Turns the aspect text into a code: "16:9" is 1, "21:9" is 2, "adaptive" is 3 and "fixed" is 4.
  // An empty or unknown text gives 0.
  g_netplay_local_viewport_aspect = aspect == "16:9" ? 1 : aspect == "21:9" ? 2 : aspect == "adaptive" ? 3
                                    : aspect == "fixed" ? 4 : 0;
  const std::vector<uint32_t>& width_sites = cfg.netplay_local_viewport_width_sites;
  gpu_ws_set_local_viewport_width_sites(width_sites.data(), static_cast<int>(width_sites.size()));
  const bool projection = cfg.netplay_local_viewport_renderer == "projection";
  g_netplay_local_viewport_projection = to_int(projection);
  // Native wide applies to a split viewport that is not drawn by projection. With "vertical_split"
  // and "projection" both set, this passes 0 while both of the flags above are 1.
  gpu_ws_set_local_viewport_native_wide(to_int(split && !projection));
  const std::vector<uint32_t>& state_values = cfg.netplay_local_viewport_state_values;
  gpu_ws_set_local_viewport_state_gate(cfg.netplay_local_viewport_state_addr, state_values.data(),
                                       static_cast<int>(state_values.size()));
  // The profile may be null, so the test below checks the pointer, then its settings_package
  // pointer, then that the text is not empty. That order keeps each dereference valid.
  const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
  // Either side can switch negotiation on: the configuration key, or a mod profile that names a
  // settings package. A false key therefore does not switch it off when such a profile is present.
  const bool negotiation = cfg.netplay_content_negotiation ||
                           (profile && profile->settings_package && *profile->settings_package);
  g_netplay_content_negotiation = to_int(negotiation);
  TovrikV4::mod_runtime_set_netplay_content_negotiation(negotiation);

  ctx.disc_roster = cfg.discs;
  // Keyed by the upper-cased stem, so "Disc 1.cue" and "disc 1.BIN" are one disc; a later disc replaces an earlier.
  g_disc_serials.clear();
  // The serial list runs parallel to the roster by index and may be shorter. With three discs and
  // the serials "A", "" and "C", the first and third discs get an entry; the second has none,
  // which differs from having an empty one.
  for (size_t i = 0; i < ctx.disc_roster.size(); ++i)
    if (i < cfg.disc_serials.size() && !cfg.disc_serials[i].empty())
      g_disc_serials[disc_key_for_path(ctx.disc_roster[i])] = cfg.disc_serials[i];
  g_disc_netplay_fps.clear();
  // Same pairing by index as for the serials, so reordering the roster without this list would
  // attach fingerprints to the wrong discs.
  for (size_t i = 0; i < ctx.disc_roster.size(); ++i)
    if (i < cfg.netplay_required_disc_fps.size() && !cfg.netplay_required_disc_fps[i].empty())
      g_disc_netplay_fps[disc_key_for_path(ctx.disc_roster[i])] = cfg.netplay_required_disc_fps[i];
}

// ---- 3: runtime basics --------------------------------------------------------------------------------------------
void push_runtime_basics(HostStartup& ctx, const TovrikV4::GameConfig& cfg) {
  const TovrikV4::RuntimeConfig& r = cfg.runtime;
  // The has_ flags separate a key that is absent from one that holds a default-looking value. When
  // it is absent, the record keeps what it held before the push.
  if (r.has_memcard_dir) {
    ctx.has_memcard_dir = true;
    ctx.memcard_dir = r.memcard_dir;
  }
  if (r.has_window_title) ctx.window_title = r.window_title;
  if (r.has_debug_port) ctx.debug_port = r.debug_port;
  // Takes UTF-8 text, hence the conversion of project_root. The temporary string lives until the
  // end of this statement, which covers the call.
  text_xlate_init(plat_path_to_utf8(cfg.project_root).c_str(), r.language.c_str());
  ctx.language = r.language;
  ctx.languages = r.languages;
  if (r.has_disc_speed) {
    ctx.has_disc_speed = true;
    ctx.disc_speed = r.disc_speed;
  }
  // Unlike the optional values around it, an absent key writes 0 here instead of leaving the old
  // value.
  ctx.instant_max_per_frame = r.has_instant_max_per_frame ? r.instant_max_per_frame : 0;
  ctx.warm_cd_routes = r.warm_cd_routes;
  // Neither key's value is read, just its presence. The message names the ones found: with both
  // set it prints "turbo_loads / offer_turbo_loads".
  if (r.has_turbo_loads || r.has_offer_turbo_loads)
    std::printf("tovrik: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the "
                "player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                r.has_turbo_loads ? "turbo_loads" : "", r.has_turbo_loads && r.has_offer_turbo_loads ? " / " : "",
                r.has_offer_turbo_loads ? "offer_turbo_loads" : "");
  // This can switch the sink on but not off; a false key relies on host_state_reset having cleared
  // both flags.
  if (r.turbo_audio_sink) {
    g_turbo_audio_sink_config_enabled = g_turbo_audio_sink_enabled = 1;
    std::printf("tovrik: turbo_audio_sink enabled (opt-in)\n");
  }
}

// ---- 4: idle skip -------------------------------------------------------------------------------------------------
void push_idle_skip(const TovrikV4::RuntimeConfig& r) {
  // When the variable exists it decides alone, whatever game.toml says. Just a leading '1'
  // enables, so "0", "yes" and an empty value all disable idle skip.
  const char* env = std::getenv("PSX_IDLE_SKIP");
  g_idle_skip_enabled = env ? to_int(env[0] == '1') : to_int(r.idle_skip);
  // Marked from the value just stored, so the slow safe-point reason and the switch agree. Code
  // that changes the switch later has to renew the mark as well.
  psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_IDLE_SKIP, g_idle_skip_enabled != 0);
  psx_idle_skip_set_host_writer(psx_host_write_word);
  // Passes the addresses of live globals, not their current values; as globals they outlive any
  // use of the pointers.
  psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
  // The store-counter extension has its own override with the same leading-'1' rule, independent
  // of PSX_IDLE_SKIP.
  const char* env_ext = std::getenv("PSX_IDLE_SKIP_EXT");
  g_idle_skip_ext = env_ext ? to_int(env_ext[0] == '1') : to_int(r.idle_skip_store_counters);
  const std::vector<uint32_t>& sites = r.idle_skip_store_counter_sites;
  psx_idle_skip_set_store_counter_sites(sites.data(), static_cast<int>(sites.size()));
  // A negative result means that the build selected no wait family. From 0 up, it is used as the
  // site count in the message below, in place of the configured list's length.
  const int w = psx_build_idle_wait_configure();
  // The switch is read again after the configure call, so the message shows the value in force at
  // this point. A build selection is named in preference to the environment.
  std::printf("tovrik: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled",
              w >= 0 ? " (build-selected wait family)" : env ? " (environment override)" : "");
  // The second message needs both switches, because the extension has no effect to report while
  // idle skip itself is off.
  if (g_idle_skip_enabled && g_idle_skip_ext) {
    const size_t count = w >= 0 ? static_cast<size_t>(w) : sites.size();
    std::printf("tovrik: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                env_ext ? " (environment override)" : "", count,
                count == 0 ? " -- none listed, so nothing is skipped" : "");
  }
}

// ---- 5: video values, timing and the guest cycle scale ----------------------------------------------------------------
void push_video_and_timing(const HostStartup& ctx, const TovrikV4::GameConfig& cfg) {
  const TovrikV4::RuntimeConfig& r = cfg.runtime;
  psx_precise_slice_init_from_env();
  // These two loops add sites one by one to the query's own lists; nothing here empties those
  // lists first.
  for (uint32_t pc : cfg.vsync_event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(pc);
  for (uint32_t pc : cfg.vsync_event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(pc);

  g_video_scale = static_cast<int32_t>(r.supersampling);
  g_video_depth24_trailing_margin = static_cast<int32_t>(r.depth24_trailing_margin);
  g_video_internal_res = r.internal_resolution;
  g_video_ref_lines = static_cast<int32_t>(r.resolution_reference_lines);
  g_video_match_max_lines = static_cast<int32_t>(r.match_display_max_lines);
  g_video_ss_disable_at_lines = static_cast<int32_t>(r.supersample_disable_at_lines);
  // "auto" is dynamic resolution whatever dynamic_resolution says.
  g_video_dynres = to_int(r.internal_resolution == -2 || r.dynamic_resolution);
  // The title's resolution and scale are copied here, straight from the g_video_ values just set.
  // Copying them after the player's settings are applied would record the player's choice instead.
  g_title_resolution.internal_res = g_video_internal_res;
  g_title_resolution.dynres = g_video_dynres;
  g_title_scale = g_video_scale;
  g_video_dynres_min = r.dynamic_resolution_min;
  g_title_resolution.dynres_min = g_video_dynres_min;
  // A width of 0 means none was configured, and g_video_win_w keeps its earlier value.
  if (r.window_width > 0) g_video_win_w = static_cast<int32_t>(r.window_width);
  g_video_aa = static_cast<uint8_t>(r.antialiasing);
  g_video_post_aa = r.antialiasing_mode;
  g_video_bloom = r.bloom;
  g_video_post_shader = plat_path_to_utf8(r.post_shader);
  g_video_ss_milli = r.supersample_x1000;
  g_title_resolution.ss_milli = g_video_ss_milli;
  g_video_texfilter = r.texture_filtering;
  g_video_fmv_filter = r.fmv_filter;
  g_video_geometry_correction = to_int(r.geometry_correction);
  g_video_perspective_texturing = to_int(r.perspective_texturing);
  g_video_pgxp_cpu_mode = to_int(r.pgxp_cpu_mode);
  g_video_pgxp_tolerance = static_cast<float>(r.pgxp_tolerance);
  // Passed along with the tolerance so that later code can tell a title's choice from the fallback
  // number. The position fallback below is paired with a flag in the same way.
  g_video_pgxp_tolerance_set = to_int(r.has_pgxp_tolerance);
  g_video_pgxp_position_fallback = to_int(r.pgxp_position_fallback);
  g_video_pgxp_position_fallback_set = to_int(r.has_pgxp_position_fallback);
  g_video_pgxp_preserve_projection = to_int(r.pgxp_preserve_projection);
  g_video_pgxp_mod_only = to_int(r.pgxp_mod_only);
  g_video_pgxp_depth_buffer = to_int(r.pgxp_depth_buffer);
  g_video_fmv_chroma = to_int(r.fmv_chroma_smoothing);
  g_video_texture_lod = r.texture_lod;
  g_video_aniso = r.anisotropic_filtering;
  g_video_accurate_blending = to_int(r.accurate_blending);
  g_video_dithering = r.dithering;
  g_video_pgxp_color_correction = to_int(r.pgxp_color_correction);
  g_video_pgxp_seam = r.pgxp_seam;
  g_video_pgxp_depth_threshold = static_cast<float>(r.pgxp_depth_threshold);
  // This is the title's renderer. A --renderer choice waits in ctx.renderer_override and is not
  // consulted here.
  g_video_renderer = r.renderer;
  g_video_screen = r.crt_filter;
  g_video_scanlines = static_cast<uint8_t>(r.scanlines);
  g_video_scanline_strength = static_cast<float>(r.scanline_strength);
  g_video_aspect_num = r.aspect_w;
  g_video_aspect_den = r.aspect_h;
  // Takes the path of the configuration and not cfg, so ctx.game_config_path must already be set
  // when the push runs.
  g_fov_scale = psx_projection_scale_load_config(ctx.game_config_path.c_str());

  g_low_latency_input = to_int(r.low_latency_input);
  gl_renderer_set_texture_window_batching(to_int(r.texture_window_batching));
  g_render_thread = to_int(r.render_thread);
  g_offer_render_pipeline = static_cast<uint8_t>(r.offer_render_pipeline);
  g_present_every_vblank = static_cast<uint8_t>(r.present_every_vblank);
  g_launcher_quick_controls = static_cast<uint8_t>(r.quick_controls);
  g_launcher_home_tabs = static_cast<uint8_t>(r.launcher_layout_tabs);
  g_launcher_window_maximized = static_cast<uint8_t>(r.launcher_window_maximized);
  g_frame_generation = to_int(r.frame_generation);
  g_frame_generation_method = r.frame_generation_method;

  psx_guest_cycle_scale_set_gated(to_int(r.guest_cycle_scale_gated));
  const char* batch = std::getenv("PSX_GCS_BATCH");
  // The batch switch follows the pattern of idle skip: a variable that exists replaces the
  // configured value, and a leading '1' turns it on.
  g_psx_gcs_batch = batch ? (batch[0] == '1') : r.guest_cycle_scale_batch;
  // Emptied before the title's gates are added, so that a second push does not stack its gates on
  // those of the first.
  psx_guest_cycle_scale_ram_gate_clear();
  // Gives the gates their means of reading guest memory, gcs_gate_read_ram, before the first gate
  // is added.
  psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
  // A refused gate raises an exception that ends the whole push. The sections before this one, and
  // this one up to here, stay applied; nothing is rolled back.
  for (const TovrikV4::RuntimeConfig::GuestCycleScaleGatePred& g : r.guest_cycle_scale_gates)
    if (!psx_guest_cycle_scale_ram_gate_add(g.addr, g.size, g.mask, g.value))
      throw std::runtime_error("[timing] guest_cycle_scale_gate at 0x" + std::to_string(g.addr) +
                               " was refused by the guest cycle scale");
  // The configured scale goes in first and the environment may replace it. PSX_GUEST_CYCLE_SCALE=2
  // then sets 2, while "0", a negative number or text without a number leaves the configured scale
  // standing.
  psx_guest_cycle_scale_set(r.guest_cycle_scale);
  if (const char* scale = std::getenv("PSX_GUEST_CYCLE_SCALE")) {
    const int v = std::atoi(scale);
    if (v > 0) psx_guest_cycle_scale_set(static_cast<uint32_t>(v));
  }
  // Read back instead of reusing r.guest_cycle_scale, so the message reflects an environment
  // override. A scale of 1 charges instructions in full and prints nothing.
  const uint32_t configured = psx_guest_cycle_scale_config();
  if (configured != 1)
    std::fprintf(stderr,
                 "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                 "VBlank/timers/CD/SPU/DMA unchanged)\n",
                 configured, r.guest_cycle_scale_gates.empty() ? "" : ", RAM gate",
                 r.guest_cycle_scale_gated ? ", mod gate" : "", configured);
}

// ---- 6: presentation values and FMV skip --------------------------------------------------------------------------
void push_presentation(const TovrikV4::RuntimeConfig& r) {
  g_present_thread = to_int(r.present_thread);
  g_video_vsync = r.vsync;
  // A negative value means that the title did not choose, and the current setting stays. 0 still
  // counts as a choice and selects windowed mode.
  if (r.fullscreen >= 0) g_fullscreen = r.fullscreen;
  g_frame_interpolation = to_int(r.frame_interpolation);
  g_frame_interpolation_fps = r.frame_interpolation_fps;
  g_fmv_skip_total_table = static_cast<int32_t>(r.fmv_skip_total_table);
  g_fmv_skip_movie_id = static_cast<int32_t>(r.fmv_skip_movie_id);
  g_fmv_skip_end_total = static_cast<int32_t>(r.fmv_skip_end_total);
  g_fmv_skip_no_xa = to_int(r.fmv_skip_no_xa);
  g_fmv_skip_no_xa_hold = r.fmv_skip_no_xa_hold;
}

// Copies one field out of a list of structs into a flat array, in list order. Calling it several
// times on the same list gives arrays of equal length in which index k describes the same site,
// which is what the engine's parallel-array calls below depend on.
template <class T, class F>
std::vector<uint32_t> field_u32(const std::vector<T>& list, F f) {
  std::vector<uint32_t> out;
  out.reserve(list.size());
  for (const T& e : list) out.push_back(static_cast<uint32_t>(f(e)));
  return out;
}
// The signed twin of field_u32, for thresholds, register numbers, extents and flags that the
// engine takes as int32_t.
template <class T, class F>
std::vector<int32_t> field_i32(const std::vector<T>& list, F f) {
  std::vector<int32_t> out;
  out.reserve(list.size());
  for (const T& e : list) out.push_back(static_cast<int32_t>(f(e)));
  return out;
}
int count_of(const std::vector<uint32_t>& v) { return static_cast<int>(v.size()); }

// ---- 7: the widescreen engine ---------------------------------------------------------------------------------------
void push_widescreen(const TovrikV4::GameConfig& c) {
  // Stored as a signed number; an address from 0x80000000 up turns negative here and has to be
  // cast back to uint32_t before use.
  g_ws_anchor_addr = static_cast<int32_t>(c.ws_sprite_anchor_addr);
  g_ws_hud_sprt = static_cast<uint8_t>(c.ws_hud_sprt_squash);
  gpu_ws_set_auto_ui_squash(to_int(c.ws_auto_ui_squash));
  // Anchor code 1 means in place and other codes pass 0. The size code works the same way, with 1
  // for proportional.
  gpu_ws_set_auto_ui_in_place(to_int(c.ws_auto_ui_anchor == 1));
  // The configured choice is kept in a variable of its own next to the engine's setting, so it can
  // still be read if the engine's setting is changed later.
  g_ws_auto_ui_proportional_cfg = static_cast<uint8_t>(c.ws_auto_ui_size == 1);
  gpu_ws_set_auto_ui_proportional(to_int(c.ws_auto_ui_size == 1));
  gpu_ws_set_full_2d(to_int(c.ws_full_2d));

  const TovrikV4::WidescreenBg2dConfig& bg = c.ws_bg2d;
  gpu_ws_bg2d_configure(bg.layer_base, bg.ring_base, bg.map_size_addr, bg.layer_stride_addr, bg.ring_cols,
                        bg.layer_count, bg.layer_struct_stride, static_cast<int32_t>(bg.packet_cap));

  gpu_ws_set_gte_game_mode(to_int(c.ws_gte_game_mode));
  gpu_ws_set_precise_nclip(to_int(c.ws_precise_nclip));
  // An empty value list arrives as a count of 0, and data() may then be null, so the count must be
  // looked at before the pointer. The same holds for the other list calls in this function.
  gpu_ws_set_gameplay_state_gate(c.ws_gameplay_state_addr, c.ws_gameplay_state_values.data(),
                                 count_of(c.ws_gameplay_state_values));

  g_ws_native_wide = to_int(c.ws_native_wide);
  gpu_ws_set_nw_hud_corners(to_int(c.ws_nw_hud_corners));
  gpu_ws_set_nw_left_hud_packet_range(c.ws_nw_left_hud_packet_lo, c.ws_nw_left_hud_packet_hi);
  gpu_ws_set_nw_backdrop(to_int(c.ws_nw_backdrop));
  gpu_ws_set_nw_flat_backdrop(to_int(c.ws_nw_flat_backdrop));
  gpu_ws_set_nw_phase_backdrop(to_int(c.ws_nw_phase_backdrop));
  gpu_ws_set_nw_textured_edges(to_int(c.ws_nw_textured_edges), c.ws_nw_textured_edge_scale);
  // Inverted on purpose of meaning: the full mirror and the fast wide path exclude each other, so
  // a true key passes 0.
  gl_renderer_set_wide_fast(to_int(!c.ws_nw_full_mirror));

  {
    const auto addrs = field_u32(c.ws_signed_x_bounds, [](auto& s) { return s.address; });
    const auto words = field_u32(c.ws_signed_x_bounds, [](auto& s) { return s.expected; });
    // addrs and words are locals of this block, so the pointers are good until the closing brace
    // and no longer. One count serves both arrays, as they come from the same list.
    gpu_ws_set_signed_x_bound_sites(addrs.data(), words.data(), count_of(addrs));
  }
  gpu_ws_set_clear_reveal(to_int(c.ws_clear_reveal));
  gpu_ws_set_cull_guard_pixels(static_cast<int>(c.ws_cull_guard_pixels));
  gpu_ws_set_activation_guard_pixels(static_cast<int>(c.ws_cull_activation_guard_pixels));

  // One call takes three separate lists, each with its own count; a pointer paired with the wrong
  // count would read past the shorter list.
  gpu_ws_set_explicit_cull_sites(c.ws_cull_bias_sites.data(), count_of(c.ws_cull_bias_sites),
                                 c.ws_cull_slti_sites.data(), count_of(c.ws_cull_slti_sites),
                                 c.ws_cull_range_sites.data(), count_of(c.ws_cull_range_sites));
  gpu_ws_set_slti_lower_cull_sites(c.ws_cull_slti_lower_sites.data(), count_of(c.ws_cull_slti_lower_sites));
  gpu_ws_set_bias_lower_cull_sites(c.ws_cull_bias_lower_sites.data(), count_of(c.ws_cull_bias_lower_sites));
  gpu_ws_set_negsub_cull_sites(c.ws_cull_negsub_sites.data(), count_of(c.ws_cull_negsub_sites));
  gpu_ws_set_vxrange_cull_sites(c.ws_cull_vxrange_sites.data(), count_of(c.ws_cull_vxrange_sites));
  gpu_ws_set_depth_cull_sites(c.ws_cull_depth_sites.data(), count_of(c.ws_cull_depth_sites));
  gpu_ws_set_plane_nx_sites(c.ws_cull_plane_nx_sites.data(), count_of(c.ws_cull_plane_nx_sites));
  gpu_ws_set_xclip_load_sites(c.ws_cull_xclip_load_sites.data(), count_of(c.ws_cull_xclip_load_sites));
  // The less-than-zero list comes first, the greater-or-equal list second and the keep list last.
  // The arrays have the same type, so a swap would still compile.
  gpu_ws_set_branch_cull_sites(c.ws_cull_bltz_sites.data(), count_of(c.ws_cull_bltz_sites),
                               c.ws_cull_bgez_sites.data(), count_of(c.ws_cull_bgez_sites),
                               c.ws_cull_branch_keep_sites.data(), count_of(c.ws_cull_branch_keep_sites));
  // Picks the width in three steps: the explicit key if it is not 0, else the first entry of
  // ws_screen_w_imms, else 320. With the key at 0 and a list of 368 and 384 the result is 368.
  const int clip_width = c.ws_cull_clip_edge_width != 0 ? static_cast<int>(c.ws_cull_clip_edge_width)
                         : !c.ws_screen_w_imms.empty() ? static_cast<int>(c.ws_screen_w_imms.front())
                                                       : 320;
  gpu_ws_set_clip_edge_x_load_sites(c.ws_cull_clip_edge_x_load_sites.data(),
                                    count_of(c.ws_cull_clip_edge_x_load_sites), clip_width);

  {
    const auto addrs = field_u32(c.ws_cull_keep, [](auto& s) { return s.address; });
    const auto words = field_u32(c.ws_cull_keep, [](auto& s) { return s.expected; });
    // The result is signed, hence field_i32, while the address and the expected instruction word
    // are unsigned.
    const auto results = field_i32(c.ws_cull_keep, [](auto& s) { return s.result; });
    gpu_ws_set_cull_keep_sites(addrs.data(), words.data(), results.data(), count_of(addrs));
  }
  {
    // Four fold slots per site; a three-vertex site leaves its fourth slot zero.
    const size_t n = c.ws_cull_sxy.size();
    // The fold arrays are flat, with four slots per site and zeros to begin with, and the consumer
    // arrays have one slot per site. Fold k of site i sits at 4 * i + k, so the second fold of the
    // third site is element 9.
    std::vector<int32_t> verts(n), regs(4 * n, 0);
    std::vector<uint32_t> fold_addrs(4 * n, 0), fold_words(4 * n, 0), consumer_addrs(n), consumer_words(n);
    for (size_t i = 0; i < n; ++i) {
      const TovrikV4::WidescreenSxyCullSite& s = c.ws_cull_sxy[i];
      verts[i] = static_cast<int32_t>(s.kind);
      // Stops at four folds, so a longer list cannot run into the next site's slots, and at the
      // end of a shorter list, whose remaining slots stay zero.
      for (size_t k = 0; k < 4 && k < s.fold_addresses.size(); ++k) {
        fold_addrs[4 * i + k] = s.fold_addresses[k];
        // The expected words and the registers come from lists that may be shorter than the
        // address list. A missing partner becomes 0 instead of being read out of bounds.
        fold_words[4 * i + k] = k < s.fold_expected.size() ? s.fold_expected[k] : 0;
        regs[4 * i + k] = k < s.vertex_regs.size() ? static_cast<int32_t>(s.vertex_regs[k]) : 0;
      }
      consumer_addrs[i] = s.consumer_address;
      consumer_words[i] = s.consumer_expected;
    }
    // The count is the number of sites, n, not the length of the fold arrays, which is 4 * n.
    gpu_ws_set_sxy_cull_sites(verts.data(), fold_addrs.data(), fold_words.data(), regs.data(), consumer_addrs.data(),
                              consumer_words.data(), static_cast<int>(n));
  }
  {
    const auto addrs = field_u32(c.ws_cull_packed_x, [](auto& s) { return s.address; });
    const auto words = field_u32(c.ws_cull_packed_x, [](auto& s) { return s.expected; });
    gpu_ws_set_packed_x_sites(addrs.data(), words.data(), count_of(addrs));
  }
  {
    const auto addrs = field_u32(c.ws_cull_masked_reject, [](auto& s) { return s.address; });
    const auto words = field_u32(c.ws_cull_masked_reject, [](auto& s) { return s.expected; });
    // The reject mask travels in a third array, at the same index as the address and expected word
    // that it belongs to.
    const auto masks = field_u32(c.ws_cull_masked_reject, [](auto& s) { return s.reject_mask; });
    gpu_ws_set_masked_reject_sites(addrs.data(), words.data(), masks.data(), count_of(addrs));
  }
  {
    const auto addrs = field_u32(c.ws_cull_scale, [](auto& s) { return s.address; });
    const auto words = field_u32(c.ws_cull_scale, [](auto& s) { return s.expected; });
    // Both the operand code and the half extent go through field_i32, so negative values keep
    // their sign.
    const auto operands = field_i32(c.ws_cull_scale, [](auto& s) { return s.operand; });
    const auto halves = field_i32(c.ws_cull_scale, [](auto& s) { return s.half_extent; });
    gpu_ws_set_cull_scale_sites(addrs.data(), words.data(), operands.data(), halves.data(), count_of(addrs));
  }
  {
    const auto addrs = field_u32(c.ws_cull_angle, [](auto& s) { return s.address; });
    const auto words = field_u32(c.ws_cull_angle, [](auto& s) { return s.expected; });
    gpu_ws_set_angle_sites(addrs.data(), words.data(), count_of(addrs));
  }

  {
    std::vector<PSXDrawDistanceClampSite> clamps;
    // Built as a list of structs here, because this call takes whole sites and not parallel
    // arrays. The braces fill the fields in order: address, expected word, register, maximum.
    for (const TovrikV4::DrawDistanceClampSite& d : c.draw_distance_clamps)
      clamps.push_back({d.address, d.expected, d.reg, d.max});
    psx_draw_distance_set_clamp_sites(clamps.data(), static_cast<int>(clamps.size()));
  }
  {
    std::vector<PSXModImmediateSite> imms;
    for (const TovrikV4::ModImmediateSite& m : c.mod_immediate_sites) {
      // The empty braces zero the struct, so value slots beyond count are 0 and not leftover stack
      // contents.
      PSXModImmediateSite s{};
      s.address = m.address;
      s.instruction = m.expected;
      s.selector = m.group;
      // Capped at 15, which bounds the copy into s.values below. A site with 3 values gets count
      // 3; one with 20 gets count 15 and its first 15 values.
      s.count = static_cast<uint32_t>(std::min<size_t>(m.values.size(), 15));
      for (uint32_t k = 0; k < s.count; ++k) s.values[k] = m.values[k];
      imms.push_back(s);
    }
    psx_mod_immediate_set_sites(imms.data(), static_cast<int>(imms.size()));
  }
  {
    const TovrikV4::WidescreenAspectConeConfig& cone = c.ws_aspect_cone;
    const auto& sites = c.ws_aspect_cone_sites;
    const auto addrs = field_u32(sites, [](auto& s) { return s.address; });
    const auto words = field_u32(sites, [](auto& s) { return s.expected; });
    const auto cosines = field_i32(sites, [](auto& s) { return s.cosine_threshold; });
    const auto objs = field_i32(sites, [](auto& s) { return s.object_reg; });
    // The registers are gathered and passed in the order x, z, y. The arrays share one type, so
    // putting them in alphabetical order in just one of the two places would go unnoticed by the
    // compiler.
    const auto xs = field_i32(sites, [](auto& s) { return s.x_reg; });
    const auto zs = field_i32(sites, [](auto& s) { return s.z_reg; });
    const auto ys = field_i32(sites, [](auto& s) { return s.y_reg; });
    const auto guards = field_i32(sites, [](auto& s) { return s.queue_guard ? 1 : 0; });
    // The cone's offsets and capacities are fixed sets of three, converted element by element
    // because the call takes int32_t arrays.
    const int32_t offsets[3] = {static_cast<int32_t>(cone.forward_offsets[0]),
                                static_cast<int32_t>(cone.forward_offsets[1]),
                                static_cast<int32_t>(cone.forward_offsets[2])};
    const int32_t capacities[3] = {static_cast<int32_t>(cone.queue_capacities[0]),
                                   static_cast<int32_t>(cone.queue_capacities[1]),
                                   static_cast<int32_t>(cone.queue_capacities[2])};
    // The per-site arrays share the count of addrs, while the offsets, capacities, queue count
    // addresses and type masks belong to the cone as a whole and carry no count.
    gpu_ws_set_aspect_cone(addrs.data(), words.data(), cosines.data(), objs.data(), xs.data(), zs.data(), ys.data(),
                           guards.data(), count_of(addrs), cone.forward_addr, offsets,
                           static_cast<int32_t>(cone.object_type_offset), static_cast<int32_t>(cone.hysteresis_pixels),
                           static_cast<int32_t>(cone.queue_reserve), cone.queue_count_addrs.data(), capacities,
                           cone.queue_type_masks.data());
  }
  gte_ws_configure_dome_sites(c.ws_dome_call_sites.data(), count_of(c.ws_dome_call_sites));
  gpu_ws_set_auto_hooks(to_int(c.ws_auto_screen_x), to_int(c.ws_auto_backdrop));
  gpu_ws_set_cull_screen_x_sites(c.ws_cull_screen_x_sites.data(), count_of(c.ws_cull_screen_x_sites));
  // With both lists empty the call is skipped, so the engine's current immediates stay as they
  // are. One filled list is enough to make the call, and the other then goes in with a count of 0.
  if (!c.ws_screen_w_imms.empty() || !c.ws_screen_h_imms.empty())
    gpu_ws_set_cull_imms(c.ws_screen_w_imms.data(), count_of(c.ws_screen_w_imms), c.ws_screen_h_imms.data(),
                         count_of(c.ws_screen_h_imms));
  // An empty list skips the call here too, and leaves earlier backdrop sites in place.
  if (!c.ws_backdrop_x_sites.empty())
    psx_ws_set_backdrop_sites(c.ws_backdrop_x_sites.data(), count_of(c.ws_backdrop_x_sites));
}

// ---- 8: title look, controller values and runtime flags ------------------------------------------------------------------
void push_look_and_controllers(HostStartup& ctx, const TovrikV4::GameConfig& cfg) {
  const TovrikV4::RuntimeConfig& r = cfg.runtime;
  g_audio_spu_hq = static_cast<uint8_t>(r.spu_hq);
  // Built from the g_video_ values, so push_video_and_timing must have run first. The strength
  // becomes a whole percentage, rounded by adding 0.5 before floor: 0.29 stored as a float is just
  // under 29 percent, which plain truncation would turn into 28.
  g_title_look = {g_video_screen,
                  g_video_scanlines,
                  static_cast<int32_t>(std::floor(g_video_scanline_strength * 100.0 + 0.5)),
                  g_video_aa,
                  g_video_texfilter,
                  g_video_fmv_filter,
                  g_audio_spu_hq,
                  g_video_dithering};
  // Copied first, because the look below takes the c_str() of this string; assigning to the string
  // afterwards could leave an earlier pointer dangling.
  g_title_post_shader = g_video_post_shader;
  g_title_post_look = {g_video_post_aa, g_video_bloom, g_title_post_shader.c_str()};

  g_auto_skip_fmv = to_int(r.auto_skip_fmv);
  g_jogcon_ffb = static_cast<uint8_t>(r.jogcon_force_feedback);
  g_jogcon_ffb_invert = static_cast<uint8_t>(r.jogcon_force_feedback_invert);
  if (g_jogcon_ffb)
    std::printf("tovrik: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player "
                "setting overrides)\n");

  const std::string& sc = r.direct_shortcut;
  // The numbers are indexes into the bindings array below, so the two lists have to stay in the
  // same order. -1 marks an empty or unknown name.
  const int shortcut = sc == "rewind" ? 0 : sc == "save_state_menu" ? 1 : sc == "fast_forward" ? 2
                       : sc == "fast_forward_toggle" ? 3 : -1;
  const int button = host_gamepad_button_from_name(r.direct_shortcut_button);
  // Both halves must be recognised, or nothing is changed. The limit of 26 admits the highest code
  // in the name table, 25, and keeps the shift below well inside an int.
  if (shortcut >= 0 && button >= 0 && button < 26) {
    g_title_direct_shortcut = shortcut;
    g_title_direct_button = button;
    // Selects the variable that the shortcut replaces. "rewind" on "south" gives shortcut 0 and
    // button 0, so g_hotkey_pad_rewind becomes 1000 + 1 = 1001.
    int32_t* bindings[4] = {&g_hotkey_pad_rewind, &g_hotkey_pad_save_state_menu, &g_hotkey_pad_fast_forward,
                            &g_hotkey_pad_fast_forward_toggle};
    *bindings[shortcut] = 1000 + (1 << button);
  } else if (!sc.empty()) {
    // Reached with a shortcut text whose name or button was not accepted. A button given without a
    // shortcut passes silently.
    std::fprintf(stderr, "tovrik: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                 sc.c_str(), r.direct_shortcut_button.c_str());
  }

  // One flag covers both ports, so the two modes are taken over together, whereas the devices
  // below have a flag each.
  if (r.has_pad_modes) {
    ctx.p1_mode = r.p1_pad_mode;
    ctx.p2_mode = r.p2_pad_mode;
  }
  if (r.has_p1_device) ctx.p1_device = r.p1_device;
  if (r.has_p2_device) ctx.p2_device = r.p2_device;
  if (r.has_deadzone) ctx.deadzone = static_cast<int>(r.deadzone);
  ctx.lock_mode = r.lock_mode;
  ctx.lock_device = r.lock_device;
  if (r.has_anti_deadzone) controller_anti_deadzone = static_cast<int32_t>(r.anti_deadzone);
  // The configured port number is 1-based and the call takes 0 or 1: port 2 becomes 1, and other
  // numbers become 0.
  if (r.has_multitap_port) sio_set_multitap_port(to_int(r.multitap_port == 2));
  if (r.has_multitap_analog) sio_set_multitap_analog(to_int(r.multitap_analog));
  sio_set_legacy_cfg(to_int(r.legacy_pad_config));

  // The variable can turn this on; a zero or absent one leaves the flag alone.
  if (plat_env_set_not_zero("PSX_GL_FORCE_CPU_PRESENT")) g_gl_fbo_present = 1;

  ctx.fast_boot = r.fast_boot;
  ctx.bios_hle = r.bios_hle;
  ctx.bios_hle_keep_intro = r.bios_hle_keep_intro;
  TovrikV4::mod_runtime_set_hide_hidden_features(r.hide_hidden_mod_features);
  s_openbios_allowed = r.openbios;
  psx_hle_scheduler_set_default(to_int(r.hle_scheduler));

  // The overlay region starts where the title's text ends; code below it is the title's own.
  const uint32_t text_end = (cfg.load_address + cfg.text_size) & 0x1FFFFFFFu;
  // Clearing the top three bits turns a cached or uncached address into a physical one. A load
  // address of 0x80010000 with a text size of 0x50000 ends at 0x80060000, which gives a floor of
  // 0x60000. An end at or below 0x10000, as with an empty configuration, leaves the floor
  // unchanged.
  if (text_end > 0x10000u) g_overlay_region_floor = text_end;
  const uint32_t text_lo = cfg.load_address & 0x1FFFFFFFu;
  // Compares with the floor, so it has to follow the line that derives it. A text starting exactly
  // at 0x10000 does not pass the test, and g_text_image_lo keeps its earlier value.
  if (text_lo > 0x10000u && text_lo < g_overlay_region_floor) g_text_image_lo = text_lo;
  if (r.has_overlay_region_floor && (r.overlay_region_floor & 0x1FFFFFFFu) >= 0x10000u)
    g_overlay_region_floor = r.overlay_region_floor & 0x1FFFFFFFu;
  // Applied last, so it wins over both the derived floor and the configured one. Base 0 accepts
  // hexadecimal with 0x, and a masked value below 0x10000 is ignored, as with the configured key.
  if (const char* env = std::getenv("PSX_OVERLAY_REGION_FLOOR"); env && *env) {
    const uint32_t v = static_cast<uint32_t>(std::strtoul(env, nullptr, 0)) & 0x1FFFFFFFu;
    if (v >= 0x10000u) g_overlay_region_floor = v;
  }
  // Called after the floor and the text start have been settled; moving it up would run it against
  // values that the lines above still change.
  code_check_words_take();
  std::printf("tovrik: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
              g_overlay_region_floor, g_text_image_lo);
}

// ---- 9: overlay pipeline values ------------------------------------------------------------------------------------------
void push_overlay_pipeline(HostStartup& ctx, const TovrikV4::GameConfig& cfg) {
  const TovrikV4::RuntimeConfig& r = cfg.runtime;
  ctx.overlay_cache = r.overlay_cache;
  // With the cache off, ctx.overlay and ctx.config_hash keep their earlier contents, so readers
  // have to test ctx.overlay_cache before using them.
  if (!ctx.overlay_cache) return;
  HostStartup::OverlayPipeline& o = ctx.overlay;
  o.project_root = cfg.project_root;
  o.native_block = r.overlay_native_block;
  // Computed from the whole configuration object and not from the fields copied here, so it does
  // not depend on which of them are already in o.
  ctx.config_hash = TovrikV4::overlay_codegen_config_hash(cfg);
  o.backend = r.overlay_backend;
  // The flag is copied along with the command, so that a command given as empty text can still be
  // told from one not given. The tcc pair works alike.
  o.has_autocompile_cmd = r.has_overlay_autocompile_cmd;
  o.autocompile_cmd = r.overlay_autocompile_cmd;
  o.has_autocompile_cmd_tcc = r.has_overlay_autocompile_cmd_tcc;
  o.autocompile_cmd_tcc = r.overlay_autocompile_cmd_tcc;
  o.capture_history = r.overlay_capture_history;
  o.capture_persist_dir = r.overlay_capture_persist_dir;
}

}  // namespace

// The order matters: push_look_and_controllers builds the title look from values that
// push_video_and_timing stores, and the closing message uses the name and id set by the first
// section. An exception from a refused cycle scale gate leaves the later sections undone and skips
// that message, so the caller must not carry on as if the configuration were loaded.
void host_push_game_config(HostStartup& ctx, const TovrikV4::GameConfig& cfg) {
  push_identity_and_netplay(ctx, cfg);
  push_runtime_basics(ctx, cfg);
  push_idle_skip(cfg.runtime);
  push_video_and_timing(ctx, cfg);
  push_presentation(cfg.runtime);
  push_widescreen(cfg);
  push_look_and_controllers(ctx, cfg);
  push_overlay_pipeline(ctx, cfg);
  std::printf("tovrik: loaded game config %s (%s, %s)\n", ctx.game_config_path.c_str(), ctx.title_name.c_str(),
              ctx.title_id.c_str());
}

// Reads up to four bytes in little-endian order: the bytes 34 12 with a size of 2 give 0x1234. A
// size above 4 still reads four, and a size of 0 or memory that is not there yet gives 0.
uint32_t gcs_gate_read_ram(uint32_t address, uint32_t size) {
  const uint8_t* ram = memory_get_ram_ptr();
  const uint32_t bytes = memory_get_ram_bytes();
  if (!ram || bytes == 0 || size == 0) return 0;
  // Works as a mask only if the RAM size is a power of two. With 2 MB it is 0x1FFFFF, so
  // 0x80012345 becomes offset 0x12345, and the address mirrors fall on the same byte.
  const uint32_t mask = bytes - 1;
  const uint32_t at = address & mask;
  uint32_t v = 0;
  // The mask is applied to each byte, so a read that starts on the last byte of RAM wraps to
  // offset 0 instead of running past the buffer.
  for (uint32_t k = 0; k < size && k < 4; ++k) v |= static_cast<uint32_t>(ram[(at + k) & mask]) << (8 * k);
  return v;
}

int host_gamepad_button_from_name(const std::string& name) {
  // SDL3 renamed the four face buttons by position and added MISC2..6 after the touchpad; SDL2's own numbers
  // (0..20) are SDL3's, so a code stored with either SDL names the same button.
  static const struct {
    const char* name;
    int button;
  } kSdl3Only[] = {{"south", 0}, {"east", 1}, {"west", 2}, {"north", 3}, {"misc2", 21},
                   {"misc3", 22}, {"misc4", 23}, {"misc5", 24}, {"misc6", 25}};
  // Lower-cased by hand for A to Z, so the result does not depend on the locale. The copy serves
  // the table lookup; name itself stays as given.
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The table is searched before SDL is asked, so these names work even where the SDL in use does
  // not know them. "South" and "SOUTH" both give 0.
  for (const auto& e : kSdl3Only)
    if (lower == e.name) return e.button;
  // Names outside the table go to SDL in their original spelling, not in lower case.
  // push_look_and_controllers treats a negative answer as an unknown button.
  return host_sdl_gamepad_button_from_string(name.c_str());
}

