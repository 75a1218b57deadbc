// Moving the OpenGL renderer onto its render thread and back: the start the host front end calls once it wants
// threaded rendering, the frame boundary that ends every guest frame for the thread (and takes the context back
// for frames the thread may not draw, or gives it back when they end), the stop, and the report for the debug
// server. While it runs there are two CPU copies of VRAM: the emulation side's (the GPU front end's buffer) and the
// render thread's private one, which the replay writes. Emulation thread only.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gl/gl_coherence.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "hdtex/gpu_hd_textures.h"
#include "present/blend.h"
#include "present/fg_plan.h"
#include "present/render_pass_gl.h"
#include "present/xr.h"
#include "state/netplay.h"

#include "present/fg_state.h"
#include "present/present_commands.h"
#include "present/present_swap.h"

#include <SDL2/SDL_hints.h>

extern "C" {
uint64_t g_rth_test_ring_bytes = 0;
}

namespace {
constexpr size_t kVramBytes = 1024u * 512u * 2u;
constexpr uint64_t kRingBytes = 0x2000000;  // 32 MiB
constexpr int kSiteStartFlat = 14995, kSiteStartTex = 14996;
int s_rth_max_frames = 1;

void use_vram(uint16_t* v) {
  s_vram = v;
  sw_renderer_rebind_vram(v);
  gpu_hd_textures_bind_vram(v);
}
}  // namespace

extern "C" {
int rth_eligible(void) {
  return s_ctx && (s_raster_ok & 1) && !s_depth24_skip_up && !s_cpu_auth_dual &&
         !(s_hd_native_authority && s_rth_a0_open) && !gpu_display_is_depth24() && !s_interp_enabled &&
         !(s_pass_active & 1) && !psx_netplay_active() && !psx_openxr_session_active() && gr_backend() == 1;
}

int gl_renderer_render_thread_start(int max_frames) {
  if (s_rth_on) return 1;
  if (!rth_eligible() || !s_vram) return 0;
  auto* priv = static_cast<uint16_t*>(malloc(kVramBytes));
  if (!priv) return 0;
  SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
  gl_flush_batches(kSiteStartFlat, kSiteStartTex);
  flush_cpu_upload();
  memcpy(priv, s_vram, kVramBytes);
  s_rth_vram_pub = s_vram;
  s_rth_vram_priv = priv;
  s_rthe_flat_bd = s_rthe_vp_w = s_rthe_bg_full = -1;
  rth_mirror_refresh();
  use_vram(priv);
  s_rth_on = 1;
  rth_costs_reset();
  rth_fg_reset();
  if (s_pt_want && !s_pt_on && s_win && s_ctx) pt_setup();
  s_rth_max_frames = max_frames < 1 ? 1 : max_frames > 8 ? 8 : max_frames;
  RtStartConfig c{g_rth_test_ring_bytes ? g_rth_test_ring_bytes : kRingBytes, s_rth_max_frames, gl_rth_exec,
                  gl_rth_ctx, nullptr, g_rth_fg_seams.fg_tick};
  if (rt_start(&c)) {
    gr_refresh_backend();
    return 1;
  }
  pt_end();
  s_rth_on = 0;
  use_vram(s_rth_vram_pub);
  free(priv);
  s_rth_vram_priv = nullptr;
  return 0;
}

void gl_renderer_render_thread_frame_boundary(void) {
  if (s_rth_on != 1) return;
  fg_guest_frame_boundary((double)rt_now_ns() * 1e-9);
  if (rt_held()) {
    if (rth_eligible()) {
      // The direct calls of this frame wrote the emulation side's copy, in every authority mode.
      memcpy(s_rth_vram_priv, s_rth_vram_pub, kVramBytes);
      use_vram(s_rth_vram_priv);
      rth_mirror_refresh();
      rt_release();
    }
  } else if (!rth_eligible()) {
    gl_rth_acquire("ineligible");
  }
  // Closes the render thread's cost window; a refused marker only loses this frame's measurement.
  if (!rt_held() && (rth_measure_wanted() || s_fg_on) && rt_cmd_begin(kRthFrameCost, 0, 4)) rt_cmd_commit();
  rt_frame_end();
}

void gl_renderer_render_thread_stop(void) {
  if (!s_rth_on) return;
  const int held = rt_held();
  rt_stop();
  pt_end();
  if (s_ctx) rth_costs_release();
  if (s_ctx) rth_fg_release();  // the last scenes are the replay's; no sequence outlives the thread
  // Whatever the authority mode, the replayed writes are only in the private copy unless a hand-over copied them.
  if (!held && s_rth_vram_pub && s_rth_vram_priv) memcpy(s_rth_vram_pub, s_rth_vram_priv, kVramBytes);
  s_rth_on = 0;
  use_vram(s_rth_vram_pub);
  free(s_rth_vram_priv);
  s_rth_vram_priv = nullptr;
  gr_refresh_backend();
}

int gl_renderer_vendor_is_nvidia(void) { return s_vendor_nvidia; }

int gl_renderer_render_thread_json(char* buf, uint64_t size) {
  RtStats st;
  rt_get_stats(&st);
  RtAcquireEvent ev[16];
  const int n = rt_acquire_events(ev, 16);
  uint64_t len = 0;
  bool full = false;
  auto put = [&](int r) -> int {
    if (r < 0) return r;
    len += (uint64_t)r;
    if (len >= size) full = true;
    return 0;
  };
  char none[1];
  auto at = [&]() { return buf && size > len ? buf + len : none; };
  auto room = [&]() { return (size_t)(buf && size > len ? size - len : 0); };
  int r = snprintf(at(), room(),
                   "\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":"
                   "%llu,\"frames_consumed\":%llu,\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,"
                   "\"releases\":%llu,\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,"
                   "\"ring_full_waits\":%llu,\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,"
                   "\"render_idle_ms\":%.3f,\"ring_high_water\":%llu,\"recent_acquires\":[",
                   (int)s_rth_on, st.held, st.max_frames, (unsigned long long)st.records,
                   (unsigned long long)st.bytes, (unsigned long long)st.frames_produced,
                   (unsigned long long)st.frames_consumed, (unsigned long long)s_rth_presents,
                   (unsigned long long)s_rth_presents_stale, (unsigned long long)st.acquires,
                   (unsigned long long)st.releases, (unsigned long long)st.oversize,
                   (unsigned long long)st.frame_waits, st.frame_wait_ns / 1e6, (unsigned long long)st.ring_full_waits,
                   st.ring_full_wait_ns / 1e6, st.acquire_wait_ns / 1e6, st.busy_ns / 1e6, st.idle_ns / 1e6,
                   (unsigned long long)st.high_water);
  if (put(r) < 0) return r;
  for (int i = 0; i < n && !full; ++i) {
    r = snprintf(at(), room(), "%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}", i ? "," : "",
                 (unsigned long long)ev[i].frame, ev[i].wait_ns / 1e3, ev[i].reason ? ev[i].reason : "?");
    if (put(r) < 0) return r;
  }
  if (!full) {
    r = snprintf(at(), room(), "],");
    if (put(r) < 0) return r;
  }
  if (!full) {
    r = gl_renderer_present_thread_json(at(), room());
    if (put(r) < 0) return r;
  }
  return (int)len;
}

}  // extern "C"
