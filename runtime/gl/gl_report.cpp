// The internal-scale report, the wide-aspect fitter and the high-resolution display read-back: the renderer's
// answers about its surfaces. Called by the debug server, the widescreen configuration and screenshots; main
// thread.
#include <string.h>

#include "gl/gl_coherence.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "gl/gl_scale.h"
#include "gl/gl_sdl.h"
#include "gl/gl_state.h"

// Answers questions about the renderer's surfaces from the scale, limit and window-tile state it
// shares with the rest of the renderer. Each entry takes the GL context back before it reads any
// of that state, so even a refused call has done the hand-over. The report is computed here, while
// the fitter and the read-back only choose a scale or row pitch and pass the work on.
int gl_renderer_scale_info(GlScaleInfo* out) {
  gl_rth_acquire("scale_info");
  if (!out) return 0;
  memset(out, 0, sizeof *out);
  out->requested_scale = s_req_scale;
  // Until the pipeline is ready these fields stay 0 from the memset; the limits further down are
  // filled in either way.
  if (s_raster_ok) {
    out->effective_scale = s_out_scale;
    out->fbo_w = 1024 * s_hr_alloc;
    out->fbo_h = 512 * s_hr_alloc;
    out->hr_scale = s_hr_scale;
    out->alloc_scale = s_alloc_scale;
  }
  out->gl_max_dim = s_gl_max_dim;
  out->gl_clamp_reason = s_scale_clamp_reason;
  out->gl_alloc_retries = s_scale_alloc_retries;
  out->gl_budget_mib = (int32_t)(s_vram_budget >> 20);
  out->windowed = s_hiw;
  out->hires_window_tiles = s_hiw_n;
  out->hires_window_grows = s_hiw_grows;
  const int n = s_hiw_n < 0 ? 0 : s_hiw_n > kGlWindowTiles ? kGlWindowTiles : s_hiw_n;
  if (n > 0) {
    const GlWindowTile* t = &s_hiw_t[0];
    // Picks the tile that wholly contains the last window (x1 is exclusive); an empty window or no
    // match leaves tile 0.
    for (int i = 0; i < n; ++i)
      if (s_hiw_t[i].x0 <= s_hiw_last_x0 && s_hiw_last_x1 <= s_hiw_t[i].x1 && s_hiw_last_x0 < s_hiw_last_x1) {
        t = &s_hiw_t[i];
        break;
      }
    const int s = s_out_scale > 1 ? s_out_scale : 1;
    out->hires_window_x = t->x0;
    out->hires_window_w = t->x1 - t->x0;
    out->hires_fbo_w = (t->x1 - t->x0) * s_out_scale;
    out->hires_fbo_h = 512 * s_out_scale;
    // 64-bit: four full-width tiles at 32x come to 4 GiB.
    uint64_t bytes = 0;
    // A 256-wide tile at 4x adds 256 * 4096 * 16 bytes, which is 16 MiB.
    for (int i = 0; i < n; ++i) bytes += (uint64_t)(s_hiw_t[i].x1 - s_hiw_t[i].x0) * 4096u * (uint64_t)s * (uint64_t)s;
    out->hires_window_mib = (int32_t)(bytes >> 20);
  }
  out->gl_max_scale = gl_scale_max_full(s_gl_max_dim, s_vram_budget);
  if (s_ctx && s_win) glsdl_drawable_size(s_win, &out->drawable_w, &out->drawable_h);
  return s_raster_ok;
}

int gl_renderer_fit_wide_aspect(int native_width, int* num, int* den) {
  gl_rth_acquire("fit_wide_aspect");
  if (!s_raster_ok || s_gl_max_dim <= 0) return 0;
  // The larger scale is the stricter one against the size limit.
  int s = s_out_scale > s_alloc_scale ? s_out_scale : s_alloc_scale;
  if (s < 1) s = 1;
  return gl_scale_fit_wide(s_gl_max_dim, s, native_width, num, den);
}

int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* out, int out_len, int* out_w, int* out_h) {
  gl_rth_acquire("read_display_hires");
  uint32_t ow = 0;
  int32_t oh = 0;
  // Rows are packed: w = 320 at 4x gives a pitch of 5120 bytes.
  const int n = gl_read_display_argb(x, y, w, h, out, w * s_out_scale * 4, out_len, &ow, &oh);
  if (out_w) *out_w = (int)ow;
  if (out_h) *out_h = oh;
  return n;
}
