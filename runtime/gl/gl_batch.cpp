// The two primitive batches of the drawing core (untextured and textured), their flushes into the high-resolution
// VRAM surface, the high-resolution line drawing of window-tile quad-lines, the flush the rest of the renderer
// calls before it touches VRAM (gl_flush_batches) and the batch statistics with their per-site tables. Filled by
// gpu_geometry and gpu_textured_triangle; flushed by every renderer operation that reads or writes VRAM. Context-
// owner thread; vertex storage is static, nothing is allocated per primitive.
#include <math.h>
#include <string.h>

#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gl/gl_hiw.h"
#include "gl/gl_wide.h"
#include "gpu/sw_renderer.h"
#include "present/present_surfaces.h"
#include "platform/plat_time.h"

extern "C" {
GlFlatVertex s_fb[kGlFlatVerts + 2 * kGlFlatLines];
int s_fb_n = 0;
uint8_t s_fb_mode = 0;
int s_fb_semi = -1, s_fb_mask = 0, s_fb_gate = 0, s_fb_depth = 0;
uint32_t s_fb_b3d = 0;
GlFlatVertex s_fbl[kGlFlatLines][2];
int s_fbl_at[kGlFlatLines];
int s_fbl_n = 0;

GlTexVertex s_tb[kGlTexVerts];
int s_tb_n = 0;
int s_tb_semi = -1, s_tb_mask = 0;
uint32_t s_tb_filter = 0, s_tb_b3d = 0, s_tb_bank_tex = 0, s_tb_hd_tex = 0;
bool s_tb_bank_live_clut = false;
int s_tb_twin[4] = {};
int s_tb_depth = 0, s_tb_gate = 0;

GlBatchSite s_batch_sites[2][kGlSiteSlots];
uint64_t s_batch_total = 0;
uint64_t s_batch_reason[8] = {};
int s_cw_batches = 0, s_cw_flush_depth = 0;
double s_cw_flush_ms = 0.0;
}

namespace {
constexpr int kSiteLineFlush = 4884;

// Floats per vertex of the two formats, as the queue and the wide surfaces copy them.
constexpr int kFlatFloats = (int)(sizeof(GlFlatVertex) / sizeof(float));
constexpr int kTexFloats = (int)(sizeof(GlTexVertex) / sizeof(float));

// The vertex x range of a batch lies in the 4:3 centre of the current target: in the fast mode the centre is
// copied from VRAM before the wide surface is shown, so such a batch need not be drawn there too.
bool batch_in_centre(const float* v, int n, int stride) {
  if (n <= 0 || !wide_center_copy_applies()) return false;
  const int inner = g_wide_w - 2 * g_wide_off;
  if (inner == 0 || 2 * g_wide_off > g_wide_w) return false;
  float lo = v[0], hi = v[0];
  for (int i = 1; i < n; ++i) {
    const float x = v[(size_t)i * (size_t)stride];
    if (x < lo) lo = x;
    if (x > hi) hi = x;
  }
  return g_wide_cur_base <= (int)floorf(lo) && (int)ceilf(hi) < g_wide_cur_base + inner;
}

// A flushed batch is drawn again, shifted, into the current wide surface, and in window mode into the window
// tiles: normally recorded in the deferred queue (one bind per target when it is replayed), else directly.
// `redraw` repeats the high-resolution pass's draw calls with the vertices already uploaded.
template <class F>
void wide_window_handoff(int kind, const float* v, int n, int stride, int semi, int mask, int depth, int g,
                         bool line_batch, F redraw) {
  const bool textured = kind == 1;
  const bool tiles = s_hiw && s_hiw_n > 0;
  bool wanted = g_wide_cur && s_ws_ablate != 1 && (textured || !s_wide_suppress);
  if (wanted && (textured ? g == 0 : !g_ws_bd_stretch_on) && batch_in_centre(v, n, stride)) wanted = false;
  if (!wanted && !tiles) return;
  float xscale = 1.0f, xcenter = 0.0f;
  const int inner = g_wide_w - 2 * g_wide_off;
  const int shift = view_shift + g_wide_off - g_wide_cur_base;
  if (wanted) {
    if (g_wide_w > 0 && g_ws_bd_stretch_on && g && inner != 0 && 2 * g_wide_off <= g_wide_w) {
      xscale = g_ws_bd_stretch_pct >= 1 ? (float)g_ws_bd_stretch_pct / 100.0f : (float)g_wide_w / (float)inner;
      if (g == 2) xscale = -(g_ws_tex_edge_pct > 0 ? (float)g_ws_tex_edge_pct / 100.0f : xscale);
      xcenter = (float)inner * 0.5f + (float)g_wide_cur_base;
      if (xscale != 1.0f) ++s_bdg_applied;
    }
    wst_note_draw(g_wide_cur, v, n, stride, shift, xscale, xcenter, s_mask_check);
  }
  // The queue, when it takes the batch.
  s_hq_depth_cur = (uint8_t)depth;
  auto enqueue = [&]() -> GlQueuedDraw* {
    GlQueuedDraw* r = hiw_enqueue((uint8_t)kind, v, n, stride);
    if (!r) return nullptr;
    r->blend = semi < 0 ? 0x80 : (uint8_t)semi;
    r->mask_set = (uint8_t)(mask ? 1 : 0);
    if (textured) {
      r->vram_tex = s_tb_bank_tex ? s_tb_bank_tex : s_raw_tex;
      r->palette_tex = (s_tb_bank_tex && !s_tb_bank_live_clut) ? s_tb_bank_tex : s_raw_tex;
      r->hd_tex = s_tb_hd_tex;
    }
    return r;
  };
  bool queued = false;
  if (tiles) {
    if (wanted && s_ws_ablate == 0) {
      if (GlQueuedDraw* r = enqueue()) {
        hiw_wide_set(r, g);
        queued = true;
      } else {
        hiw_flush_queue();
      }
    } else if (s_area_x1 <= s_area_x2 && s_area_y1 <= s_area_y2) {
      bool overlaps = false;
      for (int i = 0; i < s_hiw_n && i < kGlWindowTiles; ++i)
        if (s_hiw_t[i].x0 <= s_area_x2 && s_area_x1 < s_hiw_t[i].x1) overlaps = true;
      // A full queue is replayed and tried once more, so the tiles still get the batch when it fits.
      if (overlaps && !enqueue()) {
        hiw_flush_queue();
        if (enqueue()) hiw_flush_queue();
      }
    }
  } else if (wanted && s_ws_ablate == 0 && !line_batch && hiw_wide_queue_on()) {
    if (GlQueuedDraw* r = enqueue()) {
      hiw_wide_set(r, g);
      queued = true;
    }
  }
  s_hq_depth_cur = 0;
  if (!wanted || queued) return;
  s_bd_gate = g;
  const GLint xoff = textured ? s_tex_uXoff : s_geo_uXoff, xhalf = textured ? s_tex_uXhalf : s_geo_uXhalf;
  // A failed enqueue in window mode flushed the queue, which unbinds the program: bind it again.
  p_glUseProgram(textured ? s_tex_prog : s_geo_prog);
  p_glBindVertexArray(textured ? s_tex_vao : s_geo_vao);
  p_glBindBuffer(GL_ARRAY_BUFFER, textured ? s_tex_vbo : s_geo_vbo);
  if (textured) {
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, (s_tb_bank_tex && !s_tb_bank_live_clut) ? s_tb_bank_tex : s_raw_tex);
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, s_tb_hd_tex ? s_tb_hd_tex : s_up_tex);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_tb_bank_tex ? s_tb_bank_tex : s_raw_tex);
    p_glUniform1i(s_uMaskset, mask);
  }
  wide_target_begin((float)shift, xoff, xhalf);
  p_glUniform1f(textured ? s_tex_uXscale : s_geo_uXscale, xscale);
  p_glUniform1f(textured ? s_tex_uXcenter : s_geo_uXcenter, xcenter);
  depth_apply_ex(depth, textured ? 1 : 0);
  if (s_ws_ablate != 2) redraw();
  depth_restore_ex(depth, textured ? 1 : 0, n);
  p_glUniform1f(textured ? s_tex_uXscale : s_geo_uXscale, 1.0f);
  p_glUniform1f(textured ? s_tex_uXcenter : s_geo_uXcenter, 0.0f);
  if (s_hiw) p_glUniform1f(textured ? s_tex_uShift : s_geo_uShift, s_shift_hr);
  p_glUniform1f(xoff, 0.0f);
  p_glUniform1f(xhalf, 512.0f);
  if (s_ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
}
}  // namespace

// ---- Statistics ----------------------------------------------------------------------------------------------------
void batch_site_count(int table, int site) {
  GlBatchSite* t = s_batch_sites[table & 1];
  for (int i = 0; i < kGlSiteSlots; ++i) {
    GlBatchSite& s = t[(site + i) & (kGlSiteSlots - 1)];
    if (s.count == 0 && s.site == 0) s.site = site;
    if (s.site == site) {
      ++s.count;
      return;
    }
  }
}

uint64_t batch_site_get(int table, int site) {
  const GlBatchSite* t = s_batch_sites[table & 1];
  for (int i = 0; i < kGlSiteSlots; ++i) {
    const GlBatchSite& s = t[(site + i) & (kGlSiteSlots - 1)];
    if (s.site == site) return s.count;
    if (s.site == 0 && s.count == 0) return 0;
  }
  return 0;
}

void gl_batch_stats_reset(void) {
  memset(s_batch_sites, 0, sizeof s_batch_sites);
  s_batch_total = 0;
  memset(s_batch_reason, 0, sizeof s_batch_reason);
  s_cw_batches = 0;
  s_cw_flush_depth = 0;
  s_cw_flush_ms = 0.0;
}

// ---- Flushes -------------------------------------------------------------------------------------------------------
void flat_batch_draw_hr_lines(int n, int lines) {
  glLineWidth((float)s_hr_scale);
  int c = 0;
  for (int i = 0; i < lines;) {
    int j = i;
    while (j + 1 < lines && s_fbl_at[j + 1] == s_fbl_at[j] + 6) ++j;
    if (s_fbl_at[i] - c > 0) gl_draw_arrays(GL_TRIANGLES, c, s_fbl_at[i] - c);
    gl_draw_arrays(GL_LINES, n + 2 * i, 2 * (j - i + 1));
    c = s_fbl_at[j] + 6;
    i = j + 1;
  }
  if (n - c > 0) gl_draw_arrays(GL_TRIANGLES, c, n - c);
}

void flush_flat_batch_impl(void) {
  if (s_fb_n == 0) return;
  wide_stencil_ready();
  const bool line_mode = s_fb_mode == 1;
  if (line_mode && !(s_hiw && s_hiw_n > 0)) hiw_flush_queue();
  const int n = s_fb_n, lines = s_fbl_n, semi = s_fb_semi, mask = s_fb_mask, depth = s_fb_depth, gate = s_fb_gate;
  const uint32_t b3d = lines > 0 ? ~0u : s_fb_b3d;
  s_fb_n = 0;
  s_fbl_n = 0;
  hr_begin(1);
  gl_blend_state(semi);
  gl_mask_stencil_state(mask, s_mask_check);
  if (line_mode) glLineWidth((float)s_hr_scale);
  p_glUseProgram(s_geo_prog);
  p_glBindVertexArray(s_geo_vao);
  p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
  const GLenum prim = line_mode ? GL_LINES : GL_TRIANGLES;
  if (lines == 0) {
    p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n * sizeof(GlFlatVertex)), s_fb, GL_STREAM_DRAW);
    depth_apply_ex(depth, 0);
    gl_draw_arrays(prim, 0, n);
  } else {
    memcpy(&s_fb[n], s_fbl, (size_t)lines * 2 * sizeof(GlFlatVertex));
    p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)((n + 2 * lines) * sizeof(GlFlatVertex)), s_fb, GL_STREAM_DRAW);
    depth_apply_ex(depth, 0);
    flat_batch_draw_hr_lines(n, lines);
  }
  // The bloom-source marks post effects read, over the same primitives.
  auto marks = [&](auto draw) {
    if (!s_bcls_on || depth == 2 || s_fg_drawing) return;
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glStencilMask(2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glUniform1i(s_geo_uBadd, (semi >= 0 && (semi & ~2) == 1) ? 1 : 0);
    const bool opaque = semi < 0;
    if (opaque && b3d != 1) {
      glStencilFunc(GL_ALWAYS, 0, 0xFF);
      p_glUniform1i(s_geo_uBcls, 2);
      draw();
    }
    if (!opaque || b3d) {
      glStencilFunc(GL_ALWAYS, 2, 0xFF);
      p_glUniform1i(s_geo_uBcls, 1);
      draw();
    }
    bcls_end_geo(semi, mask, s_mask_check);
  };
  marks([&] {
    if (lines == 0)
      gl_draw_arrays(prim, 0, n);
    else
      flat_batch_draw_hr_lines(n, lines);
  });
  depth_restore_ex(depth, 0, n);
  wide_window_handoff(2, &s_fb[0].x, n, kFlatFloats, semi, mask, depth, gate, line_mode, [&] {
    // The wide surface draws the quad-lines as their quads.
    gl_blend_state(semi);
    gl_mask_stencil_state(mask, s_mask_check);
    if (line_mode) glLineWidth((float)s_out_scale);
    gl_draw_arrays(prim, 0, n);
    marks([&] { gl_draw_arrays(prim, 0, n); });
  });
  gl_draw_end_state();
}

void flush_tex_batch_impl(void) {
  if (s_tb_n == 0) return;
  wide_stencil_ready();
  const int n = s_tb_n, depth = s_tb_depth, semi = s_tb_semi, gate = s_tb_gate, mask = s_tb_mask;
  const int b3d = (int)s_tb_b3d;
  s_tb_n = 0;
  const uint64_t t0 = plat_perf_counter();
  ++s_cw_batches;
  ++s_batch_total;
  ++s_cw_flush_depth;
  hr_begin(1);
  p_glUseProgram(s_tex_prog);
  p_glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, (s_tb_bank_tex && !s_tb_bank_live_clut) ? s_tb_bank_tex : s_raw_tex);
  p_glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, s_tb_hd_tex ? s_tb_hd_tex : s_up_tex);
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_tb_bank_tex ? s_tb_bank_tex : s_raw_tex);
  p_glUniform1i(s_uMaskset, s_tb_mask);
  p_glBindVertexArray(s_tex_vao);
  p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
  p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n * sizeof(GlTexVertex)), s_tb, GL_STREAM_DRAW);
  depth_apply_ex(depth, 1);
  tex_draw_passes_ex(n, semi, mask, s_mask_check, 1, b3d);
  depth_restore_ex(depth, 1, n);
  wide_window_handoff(1, &s_tb[0].x, n, kTexFloats, semi, mask, depth, gate, false,
                      [&] { tex_draw_passes_ex(n, semi, mask, s_mask_check, 0, b3d); });
  gl_draw_end_state();
  if (--s_cw_flush_depth == 0) {
    const uint64_t f = plat_perf_frequency();
    if (f) s_cw_flush_ms += (double)(plat_perf_counter() - t0) * 1000.0 / (double)f;
  }
}

void flush_line_batch(void) {
  if (!(s_fb_mode & 1) || s_fb_n <= 0) return;
  batch_site_count(kGlSitesFlat, kSiteLineFlush);
  flush_flat_batch_impl();
}

void gl_flush_batches(int flat_site, int tex_site) {
  if (s_fb_n > 0) {
    batch_site_count(kGlSitesFlat, flat_site);
    flush_flat_batch_impl();
  }
  if (s_tb_n > 0) {
    batch_site_count(kGlSitesTex, tex_site);
    flush_tex_batch_impl();
  }
}
