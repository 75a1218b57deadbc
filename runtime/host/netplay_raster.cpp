// The netplay raster authority switch and the on-demand software presenter: in a netplay session every peer must
// compute the same VRAM, so the software rasteriser becomes its authority at native scale, while OpenGL (when it
// runs) draws a high-resolution copy for display only and never reads its framebuffer back; without OpenGL the
// software presenter shows the rasteriser's output and is made when missing. The switch has no caller in this
// build (no netplay session starts); the present path uses the on-demand presenter. Main (guest) thread.
#include <algorithm>
#include <cstdio>

#include "debug/debug_traces.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/netplay_glue.h"
#include "present/present_entries.h"
#include "present/present_vulkan.h"

namespace {

int s_last_switch = 0;

bool presenter_complete() { return sdl_renderer && sdl_texture && sdl_pixel_buf; }

// The native view: the switch is in force, OpenGL presents the dual raster, or the simulation runs at scale 1.
bool native() { return s_netplay_sw_gpu_locked || s_netplay_gl_present || s_netplay_sim_native_scale; }

}  // namespace

extern "C" int ensure_sw_sdl_present(void) {
  if (!sdl_window) return -1;
  if (!sdl_renderer) {
    host_sdl_set_hint("SDL_RENDER_DRIVER", "opengl");
    std::string error;
    sdl_renderer = host_sdl_create_default_renderer(sdl_window, &error);
    if (sdl_renderer && present_effective_swap_interval() != 0) host_sdl_renderer_set_vsync(sdl_renderer, true);
    if (!sdl_renderer) sdl_renderer = host_sdl_create_default_renderer(sdl_window, &error);
    if (!sdl_renderer) {
      std::fprintf(stderr, "tovrik: netplay SW present: SDL_CreateRenderer failed: %s\n", error.c_str());
      return -1;
    }
    const int h = native() ? 480 : std::max(1, g_video_scale) * 480;
    int w = g_video_aspect_den > 0 ? g_video_aspect_num * h / g_video_aspect_den : 0;
    if (w <= 0) w = 640;
    g_logical_w = w;
    host_sdl_renderer_logical_size(sdl_renderer, w, h);
  }
  if (!sdl_texture) {
    const int t = native() ? 1 : std::max(1, g_video_scale);
    if (ensure_sdl_present_texture(640 * t, 576 * t) != 0) {
      std::fprintf(stderr, "tovrik: netplay SW present: SDL_CreateTexture failed: %s\n", host_sdl_error());
      return -1;
    }
  }
  if (sdl_pixel_buf) return 0;
  const size_t k = native() ? 1 : size_t(std::clamp(g_video_scale, 1, 4));
  if (!ensure_sdl_pixel_buf_capacity(k * k * 368640)) {
    std::fprintf(stderr, "tovrik: netplay SW present: staging alloc failed\n");
    return -1;
  }
  return 0;
}

extern "C" bool netplay_gl_dual_quality(void) {
  return s_netplay_gl_present && g_gl_active && !g_gl_fbo_present && gl_renderer_cpu_auth_dual();
}

extern "C" int psx_frontend_netplay_force_sw_gpu(void) {
  sw_set_faithful_authority(1);
  const int scale = std::clamp(g_video_scale, 1, 32);
  if (s_netplay_sw_gpu_locked) {
    if (g_gl_active && s_netplay_gl_present && !g_gl_fbo_present) {
      if (gl_renderer_cpu_auth_dual()) {
        gr_set_backend(1);
        gl_renderer_set_cpu_auth_dual(1);
        gr_set_scale(scale);
        s_netplay_sim_native_scale = 1;
        return s_last_switch;
      }
    } else if (g_gl_active && g_gl_fbo_present) {
      gr_set_scale(1);
      s_netplay_sim_native_scale = 1;
      return s_last_switch;
    } else if (!g_gl_active && !g_vk_active && presenter_complete()) {
      gr_set_scale(1);
      s_netplay_sim_native_scale = 1;
      return s_last_switch;
    }
  }

  if (g_gl_active && gr_backend() == 1 && !gl_renderer_cpu_auth_dual()) gl_renderer_sync_cpu();
  if (g_vk_active) {
    vk_renderer_sync_cpu();
    vk_renderer_shutdown();
    g_vk_active = 0;
    s_netplay_gl_present = 0;
  }
  if (g_gl_active) {
    gr_set_backend(1);
    gl_renderer_set_cpu_auth_dual(1);
    gr_set_scale(scale);
    g_gl_fbo_present = 0;
    s_netplay_gl_present = 1;
    s_netplay_sim_native_scale = 1;
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    s_netplay_sw_gpu_locked = 1;
    latency_ring_set_backend("opengl");
    std::fprintf(stderr, "tovrik: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n",
                 scale);
  } else {
    g_gl_fbo_present = 1;
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(0);
    gr_set_scale(1);
    s_netplay_sim_native_scale = 1;
    s_netplay_gl_present = 0;
    if (ensure_sw_sdl_present() != 0) {
      s_netplay_sw_gpu_locked = 0;
      std::fprintf(stderr, "tovrik: netplay SW GPU forced but present path failed (expect black/empty window "
                           "\xE2\x80\x94 will retry)\n");
    } else {
      s_netplay_sw_gpu_locked = 1;
      latency_ring_set_backend("software");
      std::fprintf(stderr, "tovrik: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    }
  }
  std::fflush(stderr);
  s_last_switch = s_netplay_sw_gpu_locked;
  return s_last_switch;
}
