// The host functions through which plugins, title features and the debug server change presentation (display aspect
// and widescreen behaviour, native VBlank pacing, presentation-only blending, FMV skipping, scanlines, texture
// filtering, the title's save-state and rewind blocks), the widescreen projection refresh that turns the display
// aspect into the GPU's widescreen mode and the GTE's projection aspect every vblank, and the host look: the title's
// look merged with the player's host-enhancement requests, at start-up and live. Each setter checks its arguments
// and answers 1 when it took them, 0 (changing nothing) when it refused them. Main (guest) thread.
//
// Contents: setters; debug setters; projection refresh; host look.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>

#include "cpu/gte_api.h"
#include "cpu/interp_api.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/ws_engine.h"
#include "host/host_frame.h"
#include "host/host_mod_setters.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_values.h"
#include "host/host_video.h"
#include "mods/psx_host_enh.h"
#include "mods/psx_mod_plugin.h"
#include "present/blend.h"
#include "present/post_stages.h"
#include "present/present_entries.h"
#include "present/present_vulkan.h"
#include "state/netplay.h"
#include "state/rewind.h"
#include "state/savestate.h"

int32_t g_ws_projection_mode = -1, g_ws_projection_num = 4, g_ws_projection_den = 3;
int32_t g_rewind_depth = 50, g_rewind_interval = 15;

namespace {

// A display aspect the host can present: both terms 1..99 and at least as wide as 4:3.
bool aspect_ok(uint32_t num, uint32_t den) {
  return num >= 1 && num <= 99 && den >= 1 && den <= 99 && uint64_t(num) * 3 >= uint64_t(den) * 4;
}

// The native-VBlank and blending setters release the display's vsync: the guest or the blend sets the cadence.
void force_vsync_off() {
  g_video_vsync = 0;
  mod_runtime_note_vsync_forced_off();
}

void set_fixed_aspect(uint32_t num, uint32_t den) {
  g_video_aspect_num = int32_t(num);
  g_video_aspect_den = int32_t(den);
  g_ws_adaptive_view = 0;
  std::printf("tovrik: mod selected fixed display aspect %u:%u\n", num, den);
}

}  // namespace

// ---- Setters --------------------------------------------------------------------------------------------------------
extern "C" {

int psx_smooth_60fps_set(int on) {
  g_smooth_60fps = on != 0;
  return g_smooth_60fps;
}

int psx_video_set_scanlines(int on, float strength) {
  g_video_scanlines = on != 0;
  if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
  gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
  return 1;
}

int psx_video_get_scanlines(float* strength) {
  if (strength) *strength = g_video_scanline_strength;
  return g_video_scanlines;
}

void psx_mod_set_texture_filter(uint32_t filter) {
  if (filter >= 3) return;
  g_mod_texfilter = int32_t(filter);
  gr_set_texture_filter(int(filter));
}

int psx_mod_set_rewind_blocked(int blocked) { return psx_rewind_set_title_blocked(blocked); }
int psx_mod_set_savestate_blocked(int blocked) { return savestate_set_title_blocked(blocked); }

int psx_mod_set_widescreen_hud_size(uint32_t proportional) {
  if (proportional > 1) return 0;
  gpu_ws_set_auto_ui_proportional(int(proportional));
  return 1;
}

int psx_mod_set_anamorphic_display(uint32_t on) {
  if (on > 1) return 0;
  g_ws_anamorphic = uint8_t(on);
  return 1;
}

int psx_mod_request_display_aspect(uint32_t num, uint32_t den) {
  if (!g_ws_anamorphic || !aspect_ok(num, den)) return 0;
  g_mod_aspect_req_num = int32_t(num);
  g_mod_aspect_req_den = int32_t(den);
  return 1;
}

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
  if (!aspect_ok(num, den)) {
    std::fprintf(stderr, "tovrik: mod rejected invalid display aspect %u:%u\n", num, den);
    return 0;
  }
  set_fixed_aspect(num, den);
  return 1;
}

int psx_mod_set_adaptive_display_aspect(uint32_t max_num, uint32_t max_den) {
  const bool unlimited = max_num == 0 && max_den == 0;
  if (!unlimited && !aspect_ok(max_num, max_den)) {
    std::fprintf(stderr, "tovrik: mod rejected invalid adaptive display aspect %u:%u\n", max_num, max_den);
    return 0;
  }
  g_ws_adaptive_view = 1;
  g_ws_adaptive_max_num = int32_t(max_num);
  g_ws_adaptive_max_den = int32_t(max_den);
  if (unlimited)
    std::printf("tovrik: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect limit)\n",
                g_video_aspect_num, g_video_aspect_den);
  else
    std::printf("tovrik: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                g_video_aspect_num, g_video_aspect_den, max_num, max_den);
  return 1;
}

int psx_mod_set_native_vblank_rate(uint32_t fps) {
  if (fps != 0 && (fps < 60 || fps > 1000)) {
    std::fprintf(stderr, "tovrik: mod rejected invalid native VBlank rate %u FPS\n", fps);
    return 0;
  }
  g_mod_native_vblank_rate = 1;
  g_guest_frame_period_ms = g_frame_period_ms = fps ? 1000.0 / fps : 0.0;
  if (fps == 0 || fps > 60) force_vsync_off();
  if (fps == 0)
    std::printf("tovrik: mod selected uncapped native guest VBlank pacing\n");
  else
    std::printf("tovrik: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps,
                g_guest_frame_period_ms);
  return 1;
}

int psx_mod_set_auto_skip_fmv(uint32_t on) {
  if (on > 1) {
    std::fprintf(stderr, "tovrik: mod rejected invalid auto-skip-FMV value %d\n", int(on));
    return 0;
  }
  g_auto_skip_fmv = int32_t(on);
  std::printf("tovrik: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
  return 1;
}

// The movie-skip settings for the debug server's FMV command.
void debug_get_fmv_config(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold, const char** path) {
  if (auto_skip) *auto_skip = g_auto_skip_fmv;
  if (total_table) *total_table = g_fmv_skip_total_table;
  if (movie_id) *movie_id = g_fmv_skip_movie_id;
  if (no_xa_hold) *no_xa_hold = g_fmv_skip_no_xa_hold;
  if (path) *path = g_active_config_path ? g_active_config_path : "(null)";
}

// The native-wide switch for tools and plugins: applied now rather than at the next vblank.
void psx_ws_set_native_wide(int on) {
  g_ws_native_wide = on != 0;
  g_ws_projection_mode = -1;
  refresh_widescreen_projection();
}
int psx_ws_get_native_wide(void) { return g_ws_native_wide; }

// ---- Debug setters --------------------------------------------------------------------------------------------------
int psx_debug_display_aspect(uint32_t num, uint32_t den, int adaptive) {
  if (adaptive) return psx_mod_set_adaptive_display_aspect(num, den);
  if (!psx_mod_set_fixed_display_aspect(num, den)) return 0;
  gl_renderer_set_display_aspect(int(num), int(den));
  vk_renderer_set_display_aspect(int(num), int(den));
  if (sdl_renderer) {
    const int h = std::max(1, g_video_scale) * 480;
    g_logical_w = int(num) * h / int(den);
    host_sdl_renderer_logical_size(sdl_renderer, g_logical_w, h);
  }
  g_ws_projection_mode = -1;
  refresh_widescreen_projection();
  return 1;
}

int psx_debug_window_size(int w, int h) {
  if (!sdl_window || w < 64 || w > 16384 || h < 64 || h > 16384) return 0;
  host_sdl_set_window_size(sdl_window, w, h);
  return 1;
}

// ---- Projection refresh ---------------------------------------------------------------------------------------------
// Every vblank: compares three integers when nothing changed.
void refresh_widescreen_projection(void) {
  // Before the title's own code runs (the BIOS, its logo) the picture stays 4:3, whatever the player chose.
  if (!g_ws_engaged && !fntrace_is_game_started()) {
    g_ws_engaged = 1;
    g_ws_projection_mode = -1;
    gte_set_display_aspect(4, 3);
    gpu_ws_configure(4, 3, uint32_t(g_ws_anchor_addr), 0, 0);
  }
  if (g_fov_scale > 0 && g_fov_scale != 1.0) {
    int k = int(g_fov_scale * 1000 + 0.5);
    if (k < 2) k = 1;
    gte_set_fov_scale(1000, k);
  } else {
    gte_set_fov_scale(1, 1);
  }
  if (g_ws_engaged) return;

  const bool split = g_netplay_local_viewport == 1, netplay = psx_netplay_active() != 0;
  bool wide = g_ws_native_wide != 0;
  if (split && g_netplay_local_viewport_projection) wide = false;
  else if (split && netplay) wide = gpu_last_frame_vertical_split_screen();

  int num = g_video_aspect_num, den = g_video_aspect_den, mode;
  if (int64_t(num) * 3 == int64_t(den) * 4 || g_ws_anamorphic) {
    mode = 0;
  } else if (wide) {
    mode = 2;
  } else if (gpu_ws_local_view_only()) {
    mode = 0;
  } else {
    mode = 1;
    // Two players side by side each see half the width: the projection is twice as wide as the display.
    if (netplay && split && gpu_last_frame_vertical_split_screen() && int64_t(num) * 3 > int64_t(den) * 4) {
      GpuDisplayInfo info{};
      gpu_get_display_info(&info);
      if (!info.disabled && !info.depth24 && info.width >= 2 && info.height != 0) {
        const int64_t wn = 2 * int64_t(num), g = std::gcd(wn, int64_t(den));
        if (g > 0 && wn / g > 0 && wn / g <= INT32_MAX) {
          num = int(wn / g);
          den = int(den / g);
        }
      }
    }
  }
  if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den) return;
  g_ws_projection_mode = mode;
  g_ws_projection_num = num;
  g_ws_projection_den = den;
  if (mode == 1) gte_set_display_aspect(num, den);
  else gte_set_display_aspect(4, 3);
  gpu_ws_configure(num, den, uint32_t(g_ws_anchor_addr), g_ws_hud_sprt, mode);
}

}  // extern "C"

// ---- Host look --------------------------------------------------------------------------------------------------------
namespace {

// The title's look with the player's host-enhancement requests merged in.
struct MergedLook {
  HostTitleLook look;
  int32_t post_aa;
  float bloom;
  std::string shader;
  PsxHostEnhRequests req;
};

MergedLook merged_look() {
  static PsxHostEnhRequests req;  // 4 KiB of shader path: not on the stack
  psx_host_enh_requests(&req);
  MergedLook m{g_title_look, g_title_post_look.post_aa, g_title_post_look.bloom,
               g_title_post_look.post_shader ? g_title_post_look.post_shader : "", req};
  if (req.crt_requested) {
    if (req.crt_screen >= 0) m.look.screen = req.crt_screen;
    if (req.crt_scanlines == 0) {
      m.look.scanlines = 0;
    } else if (req.crt_scanlines > 0) {
      m.look.scanlines = 1;
      m.look.scanline_strength_pct = req.crt_strength;
    }
  }
  if (req.image_requested) {
    if (req.image_smoothing >= 0) m.look.aa = req.image_smoothing != 0;
    if (req.image_texture_filter >= 0) m.look.texfilter = req.image_texture_filter;
    if (req.image_fmv_filter >= 0) m.look.fmv_filter = req.image_fmv_filter;
    if (req.image_dithering >= 0) m.look.dithering = req.image_dithering;
  }
  if (req.post_requested) {
    if (req.post_aa >= 0) m.post_aa = req.post_aa;
    if (req.post_bloom == 0) m.bloom = 0.0f;
    else if (req.post_bloom > 0) m.bloom = float(req.post_bloom_strength) / 100.0f;
    if (req.post_shader == 0) m.shader.clear();
    else if (req.post_shader > 0) m.shader = req.post_shader_path;
  }
  if (const char* d = std::getenv("PSX_DITHERING")) m.look.dithering = std::atoi(d);
  return m;
}

void store_post_look(const MergedLook& m) {
  g_video_post_aa = g_video_post_aa_env >= 0 ? g_video_post_aa_env : m.post_aa;
  g_video_bloom = m.bloom;
  g_video_post_shader = m.shader;
}

}  // namespace

extern "C" void session_host_look(void) {
  const MergedLook m = merged_look();
  g_video_scanlines = m.look.scanlines != 0;
  g_video_aa = m.look.aa != 0;
  g_video_screen = m.look.screen;
  g_video_scanline_strength = float(m.look.scanline_strength_pct) / 100.0f;
  g_video_texfilter = m.look.texfilter;
  g_video_fmv_filter = m.look.fmv_filter;
  g_video_dithering = m.look.dithering;
  g_audio_spu_hq = m.look.spu_hq || m.req.audio_requested;
  store_post_look(m);
  g_rewind_enabled = m.req.rewind_requested != 0;
  g_rewind_depth = m.req.rewind_requested ? m.req.rewind_depth : 50;
  g_rewind_interval = m.req.rewind_requested ? m.req.rewind_interval : 15;
  if (m.req.crt_requested || m.req.image_requested || m.req.audio_requested || m.req.rewind_requested)
    std::printf("tovrik: host enhancements:%s%s%s%s\n", m.req.crt_requested ? " CRT Filter" : "",
                m.req.image_requested ? " Image Filtering" : "", m.req.audio_requested ? " Enhanced Audio" : "",
                m.req.rewind_requested ? " Rewind" : "");
}

// The player changed a host enhancement while the game runs: the look reaches the renderers at once (audio quality
// and rewind keep their start-up values).
extern "C" void host_look_apply_live(void) {
  const MergedLook m = merged_look();
  const float strength = float(m.look.scanline_strength_pct) / 100.0f;
  if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
  g_video_scanlines = m.look.scanlines != 0;
  gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
  g_video_screen = m.look.screen;
  gpu_set_screen_kind(unsigned(m.look.screen));
  g_video_aa = m.look.aa != 0;
  g_video_texfilter = m.look.texfilter;
  if (g_mod_texfilter < 0) gr_set_texture_filter(g_video_texfilter);
  g_video_fmv_filter = m.look.fmv_filter;
  if (g_gl_active) gl_renderer_set_fmv_filter(g_video_fmv_filter);
  g_video_dithering = m.look.dithering;
  if (g_gl_active) gl_renderer_set_dithering(g_video_dithering);
  store_post_look(m);
  if (g_gl_active) {
    gl_renderer_set_post_aa(g_video_post_aa);
    gl_renderer_set_bloom(g_video_bloom);
    gl_renderer_set_post_shader(g_video_post_shader.c_str());
  }
}
