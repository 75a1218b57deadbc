// Renderer choice and the start-up video configuration: right after guest memory holds the BIOS, start-up settles
// which back end draws the guest's frames and configures the video path (internal scale, supersampling, post
// effects, geometry correction, texture filtering, threads, frame generation, scanlines, display aspect, screen
// colours) before any device or window exists. The PSX_ video variables override the configured values here,
// once per start. Main thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/pgxp_api.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "host/host_mod_setters.h"
#include "host/host_session.h"
#include "host/host_startup.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "mods/psx_host_enh.h"
#include "mods/psx_mod_plugin.h"
#include "platform/plat_env.h"
#include "present/present_entries.h"
#include "present/present_vulkan.h"
#include "state/netplay.h"

// Holds the scale after the back-end cap but before netplay forces the simulation to 1x. The
// summary prints it as the requested value, because g_video_scale is overwritten with what the
// back end reports.
int32_t g_video_requested_scale = 1;
int32_t g_video_scale_applies = 1;
// Both stay 0 unless the matching variable is set and parses.
int32_t g_video_internal_res_env = 0, g_video_dynres_min_env = 0;
// -1 means PSX_AA_MODE gave no known mode, which keeps 0 free for an explicit "off".
int32_t g_video_post_aa_env = -1;
int32_t g_video_dynres_env = -1;
int32_t g_video_mod_supersample_chosen = 0;
// A negative value means no mod has chosen a filter; from 0 up it wins over both the configured
// filter and PSX_TEXTURE_FILTER.
int32_t g_mod_texfilter = -1;
// These defaults are repeated in threads_and_frame_generation as the fallback for values below 1,
// so change both places together.
int32_t g_present_thread_slots = 3, g_render_thread_frames = 2;
uint8_t g_ws_engaged = 0;
uint8_t s_netplay_gl_present = 0, s_netplay_sim_native_scale = 0, s_netplay_sw_gpu_locked = 0;
uint8_t g_netplay_vsync_forced_off = 0;
uint8_t g_gl_active = 0, g_vk_active = 0;
uint8_t g_video_hidpi_window = 0;
int32_t g_logical_w = 640;
double g_guest_frame_period_ms = 1000.0 / 59.94, g_frame_period_ms = 1000.0 / 59.94;
double g_host_refresh_hz = 0.0;

const char* host_renderer_name(int kind) {
  switch (kind) {
  case 0: return "software";
  case 2: return "vulkan";
  default: return "opengl";
  }
}

namespace {

// Treats an empty variable like an unset one, so callers need a single null test.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// A flag of the GL settings: 1 unless empty or starting with '0'.
int env_flag(const char* v) { return v && *v && *v != '0' ? 1 : 0; }

// Writes the result only when the whole parse succeeds; an unset or misspelt variable leaves the
// earlier value in place.
void ir_env(const char* name, int32_t* out) {
  const char* v = env(name);
  if (!v) return;
  int parsed = 0;
  if (psx_ir_parse(v, &parsed))
    *out = parsed;
  else
    std::printf("tovrik: %s=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines)\n", name, v);
}

// Must run before scale_to_backend, which reads the back end and the netplay flags chosen here. A
// forced headless OpenGL run is settled first, then a Vulkan request is turned into OpenGL, so 2
// never reaches gr_set_backend.
void renderer_choice(const HostStartup& ctx) {
  const bool netplay = ctx.netplay.enabled != 0;
  if (g_headless_opengl) g_video_renderer = 1;
  if (g_video_renderer == 2) {
    std::printf("tovrik: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL "
                "instead.\n");
    g_video_renderer = 1;
  }
  // Cleared on every call ahead of the netplay branch, so an offline start carries none of these
  // flags.
  s_netplay_gl_present = s_netplay_sim_native_scale = s_netplay_sw_gpu_locked = 0;
  gl_renderer_set_cpu_auth_dual(0);
  if (netplay) {
    // Set for both renderers under netplay; scale_to_backend uses it to hold the simulation at 1x.
    s_netplay_sim_native_scale = 1;
    if (g_video_renderer == 1) {
      s_netplay_gl_present = 1;
      g_gl_fbo_present = 0;
      // scale_to_backend asks for this flag again, and only with it lets a netplay run use a scale
      // above 1.
      gl_renderer_set_cpu_auth_dual(1);
      gr_set_backend(1);
      std::printf("tovrik: netplay \xE2\x80\x94 dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO "
                  "readback)\n");
      std::printf("tovrik: renderer backend requested: opengl (netplay dual-raster)\n");
    } else {
      gr_set_backend(0);
      std::printf("tovrik: renderer backend requested: software (netplay sim)\n");
    }
    return;
  }
  const bool plain_headless = g_headless && !g_headless_opengl;
  // Plain headless runs on the software back end while g_video_renderer keeps the player's choice.
  // With renderer 1 the back end becomes 0 and the log reads "opengl (headless)".
  gr_set_backend(plain_headless ? 0 : g_video_renderer);
  const char* suffix = g_headless_opengl ? " (hidden context)"
                       : plain_headless && g_video_renderer != 0 ? " (headless)" : "";
  std::printf("tovrik: renderer backend requested: %s%s\n", host_renderer_name(g_video_renderer), suffix);
}

// Clamps the wanted scale to the back end, applies it and records three results: the request,
// whether it takes effect, and the scale in force. Example: netplay on software with 8x is cut to
// 4x, gr_set_scale gets 1, the request stays 4 and the applies flag becomes 0.
void scale_to_backend(const HostStartup& ctx) {
  const bool netplay = ctx.netplay.enabled != 0;
  const int cap = gr_backend() == 1 ? 32 : 4;
  int scale = g_video_scale;
  if (scale > cap) {
    std::printf("tovrik: supersampling %dx clamped to %dx (%s maximum)\n", scale, cap,
                cap == 32 ? "opengl" : "software");
    scale = cap;
  }
  // Both the flag set in renderer_choice and the renderer's own state must agree before the scale
  // counts as presentation only.
  const bool dual = s_netplay_gl_present && gl_renderer_cpu_auth_dual();
  if (netplay && dual) {
    gr_set_scale(scale);
    if (scale > 1) std::printf("tovrik: netplay GL present supersampling %dx (SW authority stays 1x)\n", scale);
  } else if (netplay || s_netplay_sim_native_scale) {
    gr_set_scale(1);
    if (scale > 1)
      std::printf("tovrik: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n", scale);
  } else {
    gr_set_scale(scale);
  }
  g_video_requested_scale = scale;
  // Gives 1 offline and for dual-raster netplay, and 0 for netplay on the software back end, where
  // the request is only remembered.
  g_video_scale_applies = !netplay && !s_netplay_sim_native_scale ? 1 : (dual ? 1 : 0);
  // Read back from the renderer, so later code sees the scale in force rather than the one asked
  // for.
  g_video_scale = gr_scale();
}

// Passes the configured geometry options through the PGXP session, takes back the values it
// settled on, then pushes the remaining GL settings to the renderer. The culling answer is
// returned only for the summary line.
void pgxp_and_gl_settings(const HostStartup& ctx, bool* precise_culling) {
  PgxpSessionConfig cfg{};
  cfg.geometry_correction = g_video_geometry_correction;
  cfg.perspective_texturing = g_video_perspective_texturing;
  cfg.pgxp_cpu_mode = g_video_pgxp_cpu_mode;
  cfg.pgxp_tolerance = g_video_pgxp_tolerance;
  cfg.pgxp_tolerance_set = g_video_pgxp_tolerance_set;
  cfg.pgxp_position_fallback = g_video_pgxp_position_fallback;
  cfg.pgxp_position_fallback_set = g_video_pgxp_position_fallback_set;
  cfg.pgxp_preserve_projection = g_video_pgxp_preserve_projection;
  cfg.pgxp_mod_only = g_video_pgxp_mod_only;
  cfg.netplay_requested = ctx.netplay.enabled ? 1 : 0;
  PgxpSessionSettings out{};
  psx_pgxp_session_arm(&out, &cfg, nullptr);
  // The session may answer differently from what was asked, so the globals are replaced and the
  // summary reports the effective state.
  g_video_geometry_correction = int32_t(out.geometry_correction);
  g_video_perspective_texturing = int32_t(out.texture_correction);
  g_video_pgxp_cpu_mode = int32_t(out.cpu_mode);
  *precise_culling = out.culling != 0;

  // None of the options read from here on is part of the session configuration above, so they can
  // be read after arming, but they have to be read before the setters that follow.
  if (const char* v = env("PSX_PGXP_DEPTH")) g_video_pgxp_depth_buffer = env_flag(v);
  if (const char* v = env("PSX_PGXP_COLOR")) g_video_pgxp_color_correction = env_flag(v);
  if (const char* v = env("PSX_PGXP_SEAM")) g_video_pgxp_seam = std::atoi(v);
  if (const char* v = env("PSX_FMV_CHROMA")) g_video_fmv_chroma = env_flag(v);
  if (const char* v = env("PSX_TEXTURE_LOD")) g_video_texture_lod = std::atoi(v);
  if (const char* v = env("PSX_ANISO")) g_video_aniso = std::atoi(v);
  if (const char* v = env("PSX_ACCURATE_BLENDING")) g_video_accurate_blending = env_flag(v);
  if (const char* v = env("PSX_PGXP_DEPTH_THRESHOLD")) g_video_pgxp_depth_threshold = float(std::atof(v));
  gl_renderer_set_pgxp_depth(g_video_pgxp_depth_buffer);
  gl_renderer_set_fmv_chroma_smoothing(g_video_fmv_chroma);
  gl_renderer_set_texture_lod(g_video_texture_lod, g_video_aniso);
  gl_renderer_set_accurate_blending(g_video_accurate_blending);
  gl_renderer_set_dithering(g_video_dithering);
  gl_renderer_set_pgxp_color_perspective(g_video_pgxp_color_correction);
  gl_renderer_set_pgxp_seam(g_video_pgxp_seam);
  gl_renderer_set_pgxp_depth_threshold(g_video_pgxp_depth_threshold);
  // There is no configured value behind this one: without the variable the setter is not called
  // and the renderer keeps its own state.
  if (const char* v = env("PSX_GL_TEXWIN_BATCH")) gl_renderer_set_texture_window_batching(env_flag(v));
}

void threads_and_frame_generation() {
  if (const char* v = env("PSX_RENDER_THREAD")) g_render_thread = env_flag(v);
  if (const char* v = env("PSX_PRESENT_THREAD")) g_present_thread = env_flag(v);
  if (const char* v = env("PSX_PRESENT_THREAD_SLOTS")) {
    g_present_thread_slots = std::atoi(v);
    // Zero, negative numbers and text without a number (atoi gives 0) all fall back to 3 slots.
    if (g_present_thread_slots < 1) g_present_thread_slots = 3;
  }
  if (const char* v = env("PSX_FRAME_GEN")) g_frame_generation = env_flag(v);
  // An unknown method name is reported and the configured method stays.
  if (const char* v = std::getenv("PSX_FRAME_GEN_METHOD"); v && *v) {
    if (!std::strcmp(v, "redraw")) g_frame_generation_method = 0;
    else if (!std::strcmp(v, "reprojection")) g_frame_generation_method = 1;
    else std::fprintf(stderr, "tovrik: PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)\n", v);
  }
  if (const char* v = env("PSX_RENDER_THREAD_FRAMES")) {
    g_render_thread_frames = std::atoi(v);
    if (g_render_thread_frames < 1) g_render_thread_frames = 2;
  }
}

// Does more than print: it also hands the display aspect to both renderers, marks widescreen as
// engaged and sets the screen-colour model, so it cannot be skipped for a quiet start.
void summary_lines(bool precise_culling) {
  if (g_video_geometry_correction || g_video_perspective_texturing)
    std::printf("tovrik: geometry correction %s, perspective texturing %s%s%s%s\n",
                g_video_geometry_correction ? "on" : "off", g_video_perspective_texturing ? "on" : "off",
                precise_culling ? ", precise culling" : "", g_video_pgxp_mod_only ? " (PGXP mod)" : "",
                g_video_scale < 2 && g_video_geometry_correction
                    ? " (needs an internal resolution of 2x or more to be visible)" : "");
  gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
  vk_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
  // Cross-multiplying compares the ratios without division: 4:3 gives 12 and 12, 8:6 gives 24 and
  // 24, while 16:9 gives 48 and 36 and counts as widescreen.
  if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
    g_ws_engaged = 1;
    // The anamorphic flag is tested first, so it names the mode when the native-wide flag is set
    // as well.
    const char* kind = g_ws_anamorphic ? "anamorphic, stretched present only"
                       : g_ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present";
    std::printf("tovrik: widescreen %d:%d (%s%s%s; engages at game entry)\n", g_video_aspect_num, g_video_aspect_den,
                kind, g_ws_anchor_addr ? " + sprite tags" : "", g_ws_hud_sprt ? " + HUD squash" : "");
  }
  gpu_set_screen_kind(unsigned(g_video_screen));
  int request = host_ir_request_in_force();
  // -2 is reported in the same way as -1; a request of 0 prints nothing.
  if (request == -2) request = -1;
  if (request) {
    // Declared outside the inner block because label may point into it until the printf calls
    // below are done.
    char lines[32];
    const char* label = psx_ir_label_for(request);
    if (!label) {
      std::snprintf(lines, sizeof lines, "%d lines", request);
      label = lines;
    }
    const int ref = g_video_ref_lines > 0 ? g_video_ref_lines : 240;
    // With request -1 and a scale still below 2 there is no useful number to print yet, so the
    // line says that it is measured later.
    if (g_video_scale < 2 && request == -1)
      std::printf("tovrik: internal resolution %s (reference %d lines): measured when the game window opens\n", label,
                  ref);
    else
      std::printf("tovrik: internal resolution %s (reference %d lines): %dx requested\n", label, ref,
                  g_video_requested_scale);
  }
  if (g_video_scale > 1 || g_video_texfilter)
    std::printf("tovrik: supersampling %dx (antialiasing %s, texture filter %s)\n", g_video_scale,
                g_video_aa ? "on" : "off", g_video_texfilter ? "bilinear" : "nearest");
  if (g_video_screen)
    std::printf("tovrik: screen-colour model %s\n",
                g_video_screen == 1 ? "crt" : g_video_screen == 2 ? "composite" : "trinitron");
}

}  // namespace

// Returns 1 to stop the start when the title's netplay profile refuses the renderer, and
// kHostContinue otherwise. The order of the steps matters: back end, internal resolution, clamping
// to the back end, then filters and effects, with the summary last because it reports the settled
// values.
int host_video_start(HostStartup& ctx) {
  // This check comes before renderer_choice forces OpenGL for a hidden context, so it has to
  // anticipate that by passing 1 itself.
  if (ctx.netplay.enabled && !psx_mod_netplay_renderer_allowed(g_headless_opengl ? 1 : g_video_renderer)) {
    std::fprintf(stderr, "tovrik: this title's netplay profile requires OpenGL retained textures; select the OpenGL "
                         "renderer\n");
    return 1;
  }
  renderer_choice(ctx);
  gpu_init();
  session_internal_resolution();

  ir_env("PSX_INTERNAL_RESOLUTION", &g_video_internal_res_env);
  if (const char* v = env("PSX_SUPERSAMPLE")) {
    // The value is in thousandths, so 1500 stands for 1.5x and 1000 for none; a parse result of 0
    // means the text was refused.
    if (const int milli = psx_ss_parse_milli(v))
      g_video_ss_milli = milli;
    else
      std::printf("tovrik: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", v);
  }
  if (const char* v = env("PSX_AA_MODE")) {
    if (!std::strcmp(v, "off")) g_video_post_aa_env = 0;
    else if (!std::strcmp(v, "fxaa")) g_video_post_aa_env = 1;
    else if (!std::strcmp(v, "fxaa_hq")) g_video_post_aa_env = 2;
    else std::printf("tovrik: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", v);
  }
  const int ss = display_supersample(nullptr);
  if (ss != 1000 && g_video_ss_disable_at_lines <= 0)
    std::printf("tovrik: supersample %.3gx on the internal-resolution target\n", ss / 1000.0);
  apply_internal_resolution(match_display_px_h(nullptr));
  // scale_to_backend only limits the scale from above, so the lower bound has to be set before it
  // runs.
  if (g_video_scale < 1) g_video_scale = 1;

  if (const char* v = env("PSX_DYNRES")) g_video_dynres_env = env_flag(v);
  ir_env("PSX_DYNRES_MIN", &g_video_dynres_min_env);

  scale_to_backend(ctx);

  session_host_look();
  // The lambda captures nothing, so it converts to the plain function pointer a C-style callback
  // needs.
  psx_host_enh_set_live_applier([]() {
    host_look_apply_live();
    return 1;
  });
  psx_host_enh_set_resolution_applier(host_resolution_apply_live);

  if (const char* v = env("PSX_TEXTURE_FILTER")) g_video_texfilter = std::atoi(v);
  // Runs after the variable has been read, so the order of precedence is mod, then environment,
  // then configuration.
  gr_set_texture_filter(g_mod_texfilter >= 0 ? g_mod_texfilter : g_video_texfilter);

  bool precise_culling = false;
  pgxp_and_gl_settings(ctx, &precise_culling);
  threads_and_frame_generation();

  if (const char* v = env("PSX_SCANLINES")) g_video_scanlines = uint8_t(env_flag(v));
  if (const char* v = env("PSX_SCANLINE_STRENGTH")) {
    const double s = std::atof(v);
    // A strength outside 0 to 1 is ignored rather than clamped: 1.5 leaves the configured strength
    // in place.
    if (s >= 0.0 && s <= 1.0) g_video_scanline_strength = float(s);
  }
  gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);

  summary_lines(precise_culling);
  std::fflush(stdout);
  std::fflush(stderr);
  return kHostContinue;
}
