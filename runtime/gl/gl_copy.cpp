// The VRAM-to-VRAM copy of GL_BACKEND (GP0 80h) at internal resolution: the source is read whole into the copy
// scratch before anything is written, so overlapping and wrapping copies behave as on the console, and the write
// honours the mask bits through two stencil-gated passes. Called through the back-end table on the thread that
// owns the GL context. In window mode the copy is mirrored into the window tiles, at the output scale wherever the
// source columns are themselves in a tile.
#include <string.h>

#include "gl/gl_fill.h"
#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gpu/sw_renderer.h"
#include "present/render_pass_gl.h"

namespace {
constexpr int kSiteCopyFlat = 4421, kSiteCopyTex = 4422;

// Ascending cut offsets within the copy length n where the source (at s) or the destination (at d) wraps at
// `limit`, ending with n. Returns the count (1..3).
int cuts(int s, int d, int n, int limit, int out[3]) {
  const int room_s = limit - s, room_d = limit - d;
  int k = 0;
  if (room_s < n) {
    if (s != d && room_d < n) {
      out[k++] = room_s < room_d ? room_s : room_d;
      out[k++] = room_s < room_d ? room_d : room_s;
    } else {
      out[k++] = room_s;
    }
  } else if (!(s == d || room_d >= n)) {
    out[k++] = room_d;
  }
  out[k++] = n;
  return k;
}

void load_quad(float x1, float y1, float x2, float y2) {
  const float v[12] = {x1, y1, x2, y1, x2, y2, x1, y1, x2, y2, x1, y2};
  p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
  p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
}

// Source pixels with bit 15 clear, then those with it set; the fragment alpha carries the written bit 15, so the
// stencil's bit 0 follows it.
void two_mask_passes(GLint pass_loc) {
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  for (int pass = 1; pass <= 2; ++pass) {
    if (s_mask_check) {
      glStencilFunc(GL_EQUAL, 0, 1);
      glStencilOp(GL_KEEP, GL_KEEP, (pass == 2 || s_mask_set) ? GL_INVERT : GL_KEEP);
    } else {
      glStencilFunc(GL_ALWAYS, (pass == 2 || s_mask_set) ? 1 : 0, 1);
      glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    p_glUniform1i(pass_loc, pass);
    gl_draw_arrays(GL_TRIANGLES, 0, 6);
  }
}

int s_hiw_copy_refused_logged = 0;

// Step 5a of the copy: one segment (destination dx0, dy0; source sx0, sy0; width x height; at (a, c) in the copy
// scratch) mirrored into the window tiles. Destination columns whose source lies in a tile take it at the output
// scale; the others take the upscaled 1x pixels of the copy scratch.
void window_mirror(int a, int c, int sx0, int sy0, int dx0, int dy0, int width, int height) {
  hiw_flush_queue();
  if (s_hiw_n <= 0 || width <= 0 || height <= 0) return;
  const int N = s_out_scale, n = s_hiw_n < kGlWindowTiles ? s_hiw_n : kGlWindowTiles;
  int lo = 1 << 30, hi = -1;
  for (int t = 0; t < n; ++t) {
    const int l = s_hiw_t[t].x0 > dx0 ? s_hiw_t[t].x0 : dx0;
    const int r = s_hiw_t[t].x1 < dx0 + width ? s_hiw_t[t].x1 : dx0 + width;
    if (l < r) {
      lo = l < lo ? l : lo;
      hi = r > hi ? r : hi;
    }
  }
  if (lo >= hi) return;
  const int K = s_gl_max_dim > 0 ? (s_gl_max_dim / N > 1 ? s_gl_max_dim / N : 1) : hi - lo;
  const int off = sx0 - dx0;
  const int chunks = (hi - lo + K - 1) / K;
  static uint8_t flags[1024];
  for (int k = 0; k < chunks; ++k) {
    const int ci = off < 0 ? chunks - 1 - k : k;  // source left of the destination: right to left
    const int p = lo + ci * K, q = p + K < hi ? p + K : hi;
    memset(flags + p, 0, (size_t)(q - p));
    const bool scratch = s_hiw_scratch_fbo &&
                         stage_tex_grow(s_hiw_scratch_tex, &s_hiw_scratch_w, &s_hiw_scratch_h, (q - p) * N,
                                        height * N, "high-resolution copy scratch", &s_hiw_copy_refused_logged);
    if (scratch) {
      for (int t = 0; t < n; ++t) {
        const GlWindowTile& tile = s_hiw_t[t];
        const int l = tile.x0 > p + off ? tile.x0 : p + off, r = tile.x1 < q + off ? tile.x1 : q + off;
        if (l >= r || !tile.fbo) continue;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, tile.fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hiw_scratch_fbo);
        glDisable(GL_SCISSOR_TEST);
        p_glBlitFramebuffer((l - tile.x0) * N, sy0 * N, (r - tile.x0) * N, (sy0 + height) * N, (l - off - p) * N, 0,
                            (r - off - p) * N, height * N, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        memset(flags + (l - off), 1, (size_t)(r - l));
      }
    }
    for (int t = 0; t < n; ++t) {
      const GlWindowTile& tile = s_hiw_t[t];
      const int l = tile.x0 > p ? tile.x0 : p, r = tile.x1 < q ? tile.x1 : q;
      if (l >= r || !tile.fbo) continue;
      p_glBindFramebuffer(GL_FRAMEBUFFER, tile.fbo);
      glViewport(0, 0, (tile.x1 - tile.x0) * N, 512 * N);
      glEnable(GL_SCISSOR_TEST);
      glDisable(GL_BLEND);
      p_glUseProgram(s_blit_hi_prog);
      p_glActiveTexture(GL_TEXTURE0);
      p_glUniform1i(s_uBhSrc, 0);
      p_glUniform1i(s_uBhMaskset, s_mask_set ? 1 : 0);
      p_glUniform1f(s_uBhShift, s_shift_hi);
      p_glUniform1f(s_uBhXoff, (float)-tile.x0);
      p_glUniform1f(s_uBhXhalf, (float)(tile.x1 - tile.x0) * 0.5f);
      p_glBindVertexArray(s_blit_vao);
      for (int want = 0; want < 2; ++want) {
        if (want == 0) {
          glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
          p_glUniform1i(s_uBhSrcDiv, N);
          p_glUniform2i(s_uBhSrcOff, tile.x0 - dx0 + a, c - dy0);
        } else {
          glBindTexture(GL_TEXTURE_2D, s_hiw_scratch_tex);
          p_glUniform1i(s_uBhSrcDiv, 1);
          p_glUniform2i(s_uBhSrcOff, (tile.x0 - p) * N, -N * dy0);
        }
        for (int x = l; x < r;) {
          int e = x;
          while (e < r && flags[e] == flags[x]) ++e;
          if (flags[x] == want) {
            glScissor((x - tile.x0) * N, dy0 * N, (e - x) * N, height * N);
            load_quad((float)x, (float)dy0, (float)e, (float)(dy0 + height));
            two_mask_passes(s_uBhPass);
          }
          x = e;
        }
      }
      glBindTexture(GL_TEXTURE_2D, 0);
      gl_draw_end_state();
    }
  }
}
}  // namespace

int glb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  const int refused = pass_refuse_write("copy", dst_x & 1023, dst_y & 511, w, h);
  if (refused) return refused;
  if (!s_raster_ok) {
    depth24_upload_policy();
    sw_copy_rect(src_x, src_y, dst_x, dst_y, w, h);
    return 0;
  }
  // The authority gate, untextured form.
  depth24_upload_policy();
  if (s_depth24_skip_up || ((s_hd_native_authority || s_cpu_auth_dual) && !s_pass_active && !s_fg_drawing)) {
    const int old = sw_faithful_authority();
    if (s_hd_native_authority) sw_set_faithful_authority(1);
    sw_copy_rect(src_x, src_y, dst_x, dst_y, w, h);
    sw_set_faithful_authority(old);
  }
  if (w < 1 || h < 1) return 0;
  gl_flush_batches(kSiteCopyFlat, kSiteCopyTex);
  flush_cpu_upload();

  const int sx = src_x & 1023, sy = src_y & 511, dx = dst_x & 1023, dy = dst_y & 511;
  const int W = w < 1024 ? w : 1024, H = h < 512 ? h : 512;
  int xc[3], yc[3];
  const int nx = cuts(sx, dx, W, 1024, xc), ny = cuts(sy, dy, H, 512, yc);
  const int S = s_hr_scale;
  if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, W * S, H * S, "copy/stencil scratch",
                      &s_scratch_refused_logged))
    return 0;

  // Read phase: the whole source, unwrapped, at the scratch's origin.
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
  glDisable(GL_SCISSOR_TEST);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const int a = i ? xc[i - 1] : 0, b = xc[i], c = j ? yc[j - 1] : 0, d = yc[j];
      const int px = (src_x + a) & 1023, py = (src_y + c) & 511;
      p_glBlitFramebuffer(px * S, py * S, (px + b - a) * S, (py + d - c) * S, a * S, c * S, b * S, d * S,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

  // Write phase.
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glViewport(0, 0, 1024 * S, 512 * S);
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  p_glUseProgram(s_blit_prog);
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
  p_glUniform1i(s_uBlitSrc, 0);
  p_glUniform1i(s_uBlitMaskset, s_mask_set ? 1 : 0);
  p_glUniform1i(s_uBlitSrcDiv, 1);
  p_glBindVertexArray(s_blit_vao);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const int a = i ? xc[i - 1] : 0, b = xc[i], c = j ? yc[j - 1] : 0, d = yc[j];
      const int qx = (dst_x + a) & 1023, qy = (dst_y + c) & 511;
      glScissor(qx * S, qy * S, (b - a) * S, (d - c) * S);
      p_glUniform2i(s_uBlitSrcOff, S * (a - qx), S * (c - qy));
      load_quad((float)qx, (float)qy, (float)(qx + b - a), (float)(qy + d - c));
      two_mask_passes(s_uBlitPass);
    }
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl_draw_end_state();
  // The source read into the scratch, then the two mask passes of the write.
  gl_fill_note(kFillGuestCopy, 1024 * S, 512 * S, 3ull * (uint64_t)(W * S) * (uint64_t)(H * S));

  // The window mirror and the bookkeeping, per segment.
  const bool authority = s_hd_native_authority || s_cpu_auth_dual || s_depth24_skip_up;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const int a = i ? xc[i - 1] : 0, b = xc[i], c = j ? yc[j - 1] : 0, d = yc[j];
      const int qx = (dst_x + a) & 1023, qy = (dst_y + c) & 511, px = (src_x + a) & 1023, py = (src_y + c) & 511;
      if (s_hiw && s_hiw_n > 0) window_mirror(a, c, px, py, qx, qy, b - a, d - c);
      if (b <= a || d <= c) continue;
      const int qx2 = qx + b - a - 1, qy2 = qy + d - c - 1;
      rect_add(&s_pack_dirty, qx, qy, qx2, qy2);
      if (!authority) rect_add(&s_cpu_dirty, qx, qy, qx2, qy2);
      coh_record(kCohCopySrc, px, py, px + b - a - 1, py + d - c - 1);
      coh_record(kCohCopyDst, qx, qy, qx2, qy2);
      if (present_dirty_mark(qx, qy, qx2, qy2)) ++s_probe_dirty_marks;
    }
  if (!authority) s_gpu_dirty = 1;
  return 0;
}

void glb_copy_rect_slot(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  glb_copy_rect(src_x, src_y, dst_x, dst_y, w, h);
}
