// Front-end state that start-up writes and the later Parts of the front end read: the run switches of the command
// line, the title's video, presentation, controller and widescreen values after game.toml, settings.toml and the
// environment, the hotkey bindings and the title defaults kept for resets. Written on the main thread during
// start-up (before any device thread exists); read afterwards by the main, render and present threads.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

// The title's name for dialogs (s_picker_game_name), whether it allows the built-in OpenBIOS (s_openbios_allowed)
// and the other values the BIOS and disc choice read are theirs: disc/launch/bios_choice.h, disc_choice.h.
#include "disc/launch/bios_choice.h"
#include "disc/launch/disc_choice.h"
#include "host/host_values.h"

// ---- Run switches (command line and environment) -----------------------------------------------------------------
extern bool g_headless_opengl;  // headless, but the OpenGL renderer is still validated in a hidden window
extern int g_main_argc;
extern char** g_main_argv;
extern const char* g_active_config_path;  // the game.toml in use, null when none

// ---- Video -------------------------------------------------------------------------------------------------------
extern int32_t g_video_scale;
extern int32_t g_video_depth24_trailing_margin;
extern int32_t g_video_internal_res;  // -100-N "Nx", 1 native, lines, -1 display, -2 auto, 0 not given
extern int32_t g_video_dynres;
extern int32_t g_video_dynres_min;
extern int32_t g_video_ref_lines;
extern int32_t g_video_match_max_lines, g_video_ss_disable_at_lines;
extern int32_t g_video_win_w;
extern uint8_t g_video_aa;
extern int32_t g_video_post_aa;
extern float g_video_bloom;
extern std::string g_video_post_shader;  // UTF-8 path
extern int32_t g_video_ss_milli;         // supersampling in thousandths
extern int32_t g_video_texfilter, g_video_fmv_filter;
extern int32_t g_video_geometry_correction, g_video_perspective_texturing, g_video_pgxp_cpu_mode;
extern float g_video_pgxp_tolerance;
extern int32_t g_video_pgxp_tolerance_set;
extern int32_t g_video_pgxp_position_fallback, g_video_pgxp_position_fallback_set;
extern int32_t g_video_pgxp_preserve_projection, g_video_pgxp_mod_only, g_video_pgxp_depth_buffer;
extern int32_t g_video_fmv_chroma, g_video_pgxp_color_correction;
extern int32_t g_video_texture_lod, g_video_aniso, g_video_accurate_blending, g_video_dithering;
extern int32_t g_video_pgxp_seam;
extern float g_video_pgxp_depth_threshold;
extern int32_t g_video_renderer;  // 0 software, 1 OpenGL, 2 Vulkan
extern int32_t g_video_screen;
extern uint8_t g_video_scanlines;
extern float g_video_scanline_strength;
extern int32_t g_video_aspect_num, g_video_aspect_den;
extern double g_fov_scale;
extern int32_t g_low_latency_input;
extern int32_t g_render_thread, g_present_thread, g_frame_generation, g_frame_generation_method;
extern uint8_t g_offer_render_pipeline, g_present_every_vblank;
extern uint8_t g_launcher_quick_controls, g_launcher_home_tabs, g_launcher_window_maximized;
extern int32_t g_video_vsync;  // -1 adaptive, 0 off, 1 on, 2 variable refresh
extern int32_t g_fullscreen;
extern int32_t g_frame_interpolation, g_frame_interpolation_fps;
extern int32_t g_smooth_60fps;
extern int32_t g_fmv_skip_total_table, g_fmv_skip_movie_id, g_fmv_skip_end_total, g_fmv_skip_no_xa,
    g_fmv_skip_no_xa_hold;
extern int32_t g_auto_skip_fmv;
extern uint8_t g_turbo_audio_sink_config_enabled;
extern uint8_t g_gl_fbo_present;

// ---- Audio and controllers ---------------------------------------------------------------------------------------
extern uint8_t g_audio_spu_hq;
extern uint8_t g_jogcon_ffb_invert;
extern int32_t g_title_direct_shortcut, g_title_direct_button;  // -1 none; button in SDL3 gamepad numbering
// Pad bindings: 0 unbound, 1..26, 100..111, or 1000 + a mask of gamepad buttons.
extern int32_t g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
    g_hotkey_pad_fast_forward_toggle;
extern double g_fast_forward_preference;  // 1.0..5.0 in tenths
extern uint8_t g_fast_forward_toggle_mode;

// ---- Widescreen and netplay --------------------------------------------------------------------------------------
extern int32_t g_ws_anchor_addr;
extern uint8_t g_ws_hud_sprt, g_ws_auto_ui_proportional_cfg;
extern int32_t g_ws_native_wide;
extern int32_t g_netplay_local_viewport, g_netplay_local_viewport_aspect, g_netplay_local_viewport_projection,
    g_netplay_content_negotiation;

// ---- Title defaults, kept so that the player's changes can be reset to them ----------------------------------------
struct HostTitleResolution {
  int32_t internal_res, dynres, dynres_min, ss_milli;
};
struct HostTitleLook {
  int32_t screen, scanlines, scanline_strength_pct, aa, texfilter, fmv_filter, spu_hq, dithering;
};
struct HostTitlePostLook {
  int32_t post_aa;
  float bloom;
  const char* post_shader;  // points into g_title_post_shader
};
extern HostTitleResolution g_title_resolution;
extern int32_t g_title_scale;
extern HostTitleLook g_title_look;
extern HostTitlePostLook g_title_post_look;
extern std::string g_title_post_shader;

// ---- Settings paths ------------------------------------------------------------------------------------------------
extern std::filesystem::path g_lnch_settings_path, g_overlay_settings_path;

// Puts every value above back to its value before start-up (tests run several start-ups in one process).
void host_state_reset();
