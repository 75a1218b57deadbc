// Rebuilding the mask-bit stencil of every target from the alpha (mask) bit of its colour, after a scale change or
// when mask state made it stale: the VRAM surface, the window tiles and the widescreen targets. Called by dynamic
// resolution and by the renderer's mask-bit state changes, on the thread that owns the GL context.
#include <stdlib.h>

#include "gl/gl_fill.h"
#include "gl/gl_coherence.h"
#include "present/present_surfaces.h"

namespace {
// PSX_GL_WIDE_STENCIL_FULL "1": every wide target's stencil is rebuilt whole, never just its stale box. Read once.
bool wide_stencil_full() {
  static const bool on = [] {
    const char* v = getenv("PSX_GL_WIDE_STENCIL_FULL");
    return v && v[0] == '1';
  }();
  return on;
}

void empty_wide_boxes() {
  for (int i = 0; i < kGlWideSlots; ++i) s_wst_x0[i] = s_wst_y0[i] = s_wst_x1[i] = s_wst_y1[i] = 0;
}

// The stale box of the VRAM surface (inclusive VRAM corners) in every tile it overlaps, at the tiles' scale.
void rebuild_tiles_in(int x0, int y0, int x1, int y1) {
  const int k = s_out_scale;
  for (int i = 0; i < s_hiw_n && i < kGlWindowTiles; ++i) {
    const GlWindowTile& t = s_hiw_t[i];
    const int lo = x0 > t.x0 ? x0 : t.x0, hi = x1 + 1 < t.x1 ? x1 + 1 : t.x1;
    if (lo >= hi || !t.fbo) continue;
    rebuild_target_stencil_tiled(t.fbo, (t.x1 - t.x0) * k, 512 * k, (lo - t.x0) * k, y0 * k, (hi - lo) * k,
                                 (y1 - y0 + 1) * k);
  }
}
}  // namespace

void rebuild_target_stencil(GLuint fbo, int w, int h) {
  if (!fbo || w <= 0 || h <= 0 || !s_scratch_tex || !s_scratch_fbo || !s_stencil_prog) return;
  if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, w, h, "copy/stencil scratch",
                      &s_scratch_refused_logged)) {
    // The scratch cannot hold the whole target: rebuild it in pieces instead of leaving it stale.
    rebuild_target_stencil_tiled(fbo, w, h, 0, 0, w, h);
    return;
  }
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
  glDisable(GL_SCISSOR_TEST);
  p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, w, h);
  glDisable(GL_BLEND);
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  glClearStencil(0);
  glClear(GL_STENCIL_BUFFER_BIT);
  // Only the stencil operation acts: texels with the mask bit (alpha >= 0.5) survive the program and set bit 0.
  glStencilFunc(GL_ALWAYS, 1, 1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  p_glUseProgram(s_stencil_prog);
  p_glUniform1i(s_uStencilSrc, 0);
  p_glUniform2i(s_uStencilOff, 0, 0);
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
  p_glBindVertexArray(s_empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // The colour copied into the scratch, the stencil cleared, the stencil pass.
  gl_fill_note(kFillStencil, w, h, 3ull * (uint64_t)w * (uint64_t)h);
  p_glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glUseProgram(0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_STENCIL_TEST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void rebuild_mask_stencils(void) {
  if (s_stencil_valid || !s_raster_ok) return;
  hiw_flush_queue();
  const int h = s_hr_scale;
  if (s_out_scale <= 1) {
    rebuild_target_stencil(s_hr_fbo, 1024 * h, 512 * h);
    for (int i = 0; i < kGlWideSlots; ++i)
      if (s_wide_fbo[i]) rebuild_target_stencil(s_wide_fbo[i], s_out_scale * g_wide_w, 512 * h);
    empty_wide_boxes();
  } else {
    const GlDirtyRect& b = s_stencil_stale;
    if (b.valid) {
      rebuild_target_stencil_tiled(s_hr_fbo, 1024 * h, 512 * h, b.x1 * h, b.y1 * h, (b.x2 - b.x1 + 1) * h,
                                   (b.y2 - b.y1 + 1) * h);
      if (s_hiw) rebuild_tiles_in(b.x1, b.y1, b.x2, b.y2);
    }
    const bool full = wide_stencil_full();
    const int centre_only = !full && wide_center_copy_applies();
    for (int i = 0; i < kGlWideSlots; ++i) {
      if (!s_wide_fbo[i]) continue;
      if (full && g_wide_w > 0) {
        if (s_wst_x1[i] <= s_wst_x0[i] || s_wst_y1[i] <= s_wst_y0[i]) {
          s_wst_x0[i] = s_wst_y0[i] = 0;
          s_wst_x1[i] = g_wide_w;
          s_wst_y1[i] = 512;
        } else {
          if (s_wst_x0[i] > 0) s_wst_x0[i] = 0;
          if (s_wst_y0[i] > 0) s_wst_y0[i] = 0;
          if (s_wst_x1[i] < g_wide_w) s_wst_x1[i] = g_wide_w;
          if (s_wst_y1[i] <= 511) s_wst_y1[i] = 512;
        }
      }
      wst_rebuild(i, centre_only);
    }
  }
  s_stencil_stale.valid = 0;
  s_stencil_valid = 1;
}
