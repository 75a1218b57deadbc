// Scratch growth and mask-stencil rebuilding shared by the VRAM surface, the window tiles and the native-wide
// surfaces: stage_tex_grow, rebuild_target_stencil_tiled and the per-slot wst_rebuild. Called by presentation's
// stencil rebuild, the wide-surface code and dynamic resolution. Context-owner thread.
#include <stdio.h>

#include "gl/gl_fill.h"
#include "gl/gl_state.h"

namespace {
// GL keeps error flags until they are read and hands back one per call, so this loops until none
// is left. Otherwise an older error would be taken for a failed allocation in stage_tex_grow.
void drain_errors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}
}  // namespace

// Grows each side separately and never shrinks: a 1024x512 texture asked for 600x800 becomes
// 1024x800. The stored size changes only on success, and growing discards the texels.
int stage_tex_grow(GLuint tex, int32_t* w, int32_t* h, int need_w, int need_h, const char* what, int32_t* logged) {
  if (!w || !h) return 0;
  if (*w >= need_w && *h >= need_h) return 1;
  const int old_w = *w, old_h = *h;
  const int nw = old_w > need_w ? old_w : need_w;
  const int nh = old_h > need_h ? old_h : need_h;
  // A limit of 0 switches the size check off; an empty size or texture name 0 is refused without
  // any GL call.
  bool refused = nw <= 0 || nh <= 0 || !tex || (s_gl_max_dim > 0 && (nw > s_gl_max_dim || nh > s_gl_max_dim));
  if (!refused) {
    GLint keep = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &keep);
    drain_errors();
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (glGetError() != GL_NO_ERROR) {
      refused = true;
      // The failed call may have cost the texture its storage, so the old size is allocated again
      // to keep *w and *h true. The old texels are not brought back.
      if (old_w > 0 && old_h > 0)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, old_w, old_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, (GLuint)keep);
  }
  if (refused) {
    if (!logged || !*logged)
      printf("tovrik: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", what ? what : "scratch", nw, nh,
             s_gl_max_dim, old_w, old_h);
    if (logged) *logged = 1;
    return 0;
  }
  *w = nw;
  *h = nh;
  return 1;
}

// Copies the target's colour to the scratch texture tile by tile, then draws from that copy into
// the target's stencil, because sampling a texture while rendering to it is undefined. A
// 5000-pixel width runs as tiles of 2048, 2048 and 904.
void rebuild_target_stencil_tiled(GLuint fbo, int target_w, int target_h, int x, int y, int w, int h) {
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int x1 = x + w > target_w ? target_w : x + w, y1 = y + h > target_h ? target_h : y + h;
  if (x0 >= x1 || y0 >= y1 || !s_scratch_tex || !s_scratch_fbo || !s_stencil_prog) return;
  w = x1 - x0;
  h = y1 - y0;
  const int tw = w < 2048 ? w : 2048, th = h < 2048 ? h : 2048;
  if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, tw, th, "copy/stencil scratch",
                      &s_scratch_refused_logged))
    return;
  p_glUseProgram(s_stencil_prog);
  p_glUniform1i(s_uStencilSrc, 0);
  p_glBindVertexArray(s_empty_vao);
  p_glActiveTexture(GL_TEXTURE0);
  for (int ty = y0; ty < y1; ty += th) {
    const int ch = y1 - ty < th ? y1 - ty : th;
    for (int tx = x0; tx < x1; tx += tw) {
      const int cw = x1 - tx < tw ? x1 - tx : tw;
      p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
      p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
      // Blits obey the scissor, and the previous tile left its own enabled; the copy to (0,0)
      // would be clipped by it.
      glDisable(GL_SCISSOR_TEST);
      p_glBlitFramebuffer(tx, ty, tx + cw, ty + ch, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glViewport(0, 0, target_w, target_h);
      glEnable(GL_SCISSOR_TEST);
      // The scissor confines both the clear and the full draw to this tile, so finished neighbours
      // keep their stencil.
      glScissor(tx, ty, cw, ch);
      glDisable(GL_BLEND);
      glEnable(GL_STENCIL_TEST);
      glStencilMask(1);
      glClearStencil(0);
      glClear(GL_STENCIL_BUFFER_BIT);
      // Only the stencil operation acts: texels with the mask bit (alpha >= 0.5) survive and set bit 0.
      glStencilFunc(GL_ALWAYS, 1, 0xFF);
      glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
      // Target pixel (tx, ty) was copied to scratch texel (0, 0), so the shader needs the tile
      // origin.
      p_glUniform2i(s_uStencilOff, tx, ty);
      glDrawArrays(GL_TRIANGLES, 0, 3);
      gl_fill_note(kFillStencil, target_w, target_h, 3ull * (uint64_t)cw * (uint64_t)ch);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
  }
  p_glUniform2i(s_uStencilOff, 0, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  p_glBindVertexArray(0);
  p_glUseProgram(0);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The references edit the slot's stored dirty rectangle, in unscaled pixels. With W=426, m=53 and
// a dirty range of 0..426, a split call rebuilds 0..53 and 373..426 and leaves 53..373 dirty.
void wst_rebuild(int slot, int split) {
  if (slot < 0 || slot >= kGlWideSlots) return;
  int &x0 = s_wst_x0[slot], &y0 = s_wst_y0[slot], &x1 = s_wst_x1[slot], &y1 = s_wst_y1[slot];
  if (x0 >= x1 || y0 >= y1) return;
  const int m = g_wide_off, W = g_wide_w, S = s_out_scale;
  const GLuint fbo = s_wide_fbo[slot];
  auto part = [&](int px0, int px1) {
    if (fbo) rebuild_target_stencil_tiled(fbo, W * S, 512 * S, px0 * S, y0 * S, (px1 - px0) * S, (y1 - y0) * S);
  };
  if (split && 0 < m && m < W - m) {
    const int lx1 = x1 < m ? x1 : m;
    if (x0 < lx1) part(x0, lx1);
    const int rx0 = W - m > x0 ? W - m : x0;
    if (rx0 < x1) part(rx0, x1);
    // The centre is copied from the VRAM surface before it is shown; its stencil stays stale until then.
    if (x0 < W - m && m < x1) {
      x0 = x0 > m ? x0 : m;
      x1 = x1 < W - m ? x1 : W - m;
      return;
    }
  } else {
    part(x0, x1);
  }
  // An all-zero rectangle counts as empty, so the next call returns early.
  x0 = y0 = x1 = y1 = 0;
}
