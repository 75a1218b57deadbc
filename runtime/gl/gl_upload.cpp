// CPU-to-GPU direction of VRAM coherence: the upload queue (up_add, up_add_transfer), the upload flush (conversion
// into s_conv, raw R16UI upload, two-pass stencil blit into the high-resolution surface), packing of the
// high-resolution surface into the raw image (or, in HD-texture mode, its refresh from the CPU copy) and the host's
// gl_renderer_flush_cpu_uploads. Called by the GL back end, the drawing core and the host front end on the thread
// that owns the GL context.
#include <string.h>

#include "gl/gl_fill.h"
#include "gl/gl_coherence.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "gl/gl_state.h"
#include "hdtex/gpu_hd_textures.h"
#include "platform/plat_env.h"
#include "platform/plat_time.h"

namespace {
constexpr int kSiteUploadFlat = 2516, kSiteUploadTex = 2517;
constexpr int kSiteHostFlat = 7094, kSiteHostTex = 7095;

// Once-read switches: -1 until first use.
int s_perf_diag = -1;
int s_pbo_upload = -1;

bool perf_diag() {
  if (s_perf_diag < 0) s_perf_diag = plat_env_set_not_zero("PSX_RUNTIME_PERF_DIAG");
  return s_perf_diag != 0;
}

bool pbo_upload() {
  if (s_pbo_upload < 0) s_pbo_upload = plat_env_set_not_zero("PSX_GL_PBO_UPLOAD");
  return s_pbo_upload != 0;
}

inline bool inside(const GlUploadRect& outer, int x1, int y1, int x2, int y2) {
  return outer.x1 <= x1 && outer.y1 <= y1 && x2 <= outer.x2 && y2 <= outer.y2;
}

// Two triangles covering native (x1, y1)-(x2, y2), end-exclusive corners.
void load_quad(float x1, float y1, float x2, float y2) {
  const float v[12] = {x1, y1, x2, y1, x2, y2, x1, y1, x2, y2, x1, y2};
  p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
  p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
}

// Stencil bit 0 takes the mask bit: pass 1 writes 0 where the mask bit is clear, pass 2 writes 1 where it is set.
void draw_two_stencil_passes(GLint pass_loc) {
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glStencilFunc(GL_ALWAYS, 0, 0xFF);
  p_glUniform1i(pass_loc, 1);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  p_glUniform1i(pass_loc, 2);
  glDrawArrays(GL_TRIANGLES, 0, 6);
}

void restore_after_blit() {
  glDisable(GL_BLEND);
  p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  p_glBindVertexArray(0);
  p_glUseProgram(0);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
}  // namespace

void gl_coh_test_reread_switches(void) { s_perf_diag = s_pbo_upload = -1; }

// ---- Queue -------------------------------------------------------------------------------------------------------
void up_add(int x1, int y1, int x2, int y2) {
  if (x2 < x1 || y2 < y1) return;
  if (x2 > 1023) x2 = 1023;
  if (y2 > 511) y2 = 511;
  // Every caller passes corners inside VRAM; a rectangle that is not is dropped before the flush could read outside
  // the CPU copy with it.
  if (x1 < 0 || y1 < 0 || x1 > x2 || y1 > y2) return;
  for (int i = 0; i < s_up_nrects; ++i) {
    GlUploadRect& e = s_up_rects[i];
    if (inside(e, x1, y1, x2, y2)) return;
    if (x1 <= e.x1 && y1 <= e.y1 && e.x2 <= x2 && e.y2 <= y2) {
      e = GlUploadRect{x1, y1, x2, y2};
      return;
    }
    if (e.y1 == y1 && e.y2 == y2 && e.x2 >= x1 - 1 && e.x1 <= x2 + 1) {
      if (x1 < e.x1) e.x1 = x1;
      if (x2 > e.x2) e.x2 = x2;
      return;
    }
    if (e.x1 == x1 && e.x2 == x2 && e.y2 >= y1 - 1 && e.y1 <= y2 + 1) {
      if (y1 < e.y1) e.y1 = y1;
      if (y2 > e.y2) e.y2 = y2;
      return;
    }
  }
  if (s_up_nrects >= kGlUploadRects) {
    if (s_raster_ok) flush_cpu_upload();
    // Without a pipeline (or a CPU copy to upload from) the queue stays full: one bounding rectangle loses nothing.
    if (s_up_nrects >= kGlUploadRects) {
      GlUploadRect b{x1, y1, x2, y2};
      for (int i = 0; i < s_up_nrects; ++i) {
        const GlUploadRect& e = s_up_rects[i];
        if (e.x1 < b.x1) b.x1 = e.x1;
        if (e.y1 < b.y1) b.y1 = e.y1;
        if (e.x2 > b.x2) b.x2 = e.x2;
        if (e.y2 > b.y2) b.y2 = e.y2;
      }
      s_up_rects[0] = b;
      s_up_nrects = 1;
      return;
    }
  }
  s_up_rects[s_up_nrects++] = GlUploadRect{x1, y1, x2, y2};
}

void up_add_transfer(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  x &= 1023;
  y &= 511;
  if (w > 1024) w = 1024;
  if (h > 512) h = 512;
  const int w1 = x + w <= 1024 ? w : 1024 - x;
  const int h1 = y + h <= 512 ? h : 512 - y;
  const int w2 = w - w1, h2 = h - h1;
  up_add(x, y, x + w1 - 1, y + h1 - 1);
  if (w2 > 0) up_add(0, y, w2 - 1, y + h1 - 1);
  if (h2 > 0) up_add(x, 0, x + w1 - 1, h2 - 1);
  if (w2 > 0 && h2 > 0) up_add(0, 0, w2 - 1, h2 - 1);
}

// ---- Upload flush --------------------------------------------------------------------------------------------------
// One 32-bit store per word (bytes R, G, B, A in memory order on this little-endian target) lets the compiler
// vectorise the loop; it runs over up to 1 MiB of words per flush.
void gl_upload_convert_rgba(const uint16_t* src, int src_pitch_words, int w, int h, uint8_t* dst) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "RGBA bytes are assembled as a little-endian word");
  for (int r = 0; r < h; ++r) {
    const uint16_t* s = src + (size_t)r * (size_t)src_pitch_words;
    uint8_t* row = dst + (size_t)r * (size_t)w * 4u;
    for (int c = 0; c < w; ++c) {
      const uint32_t p = s[c];
      const uint32_t v = ((p & 0x1Fu) << 3) | ((p & 0x3E0u) << 6) | ((p & 0x7C00u) << 9) | ((0u - (p >> 15)) << 24);
      memcpy(row + (size_t)c * 4u, &v, 4);
    }
  }
}

void flush_cpu_upload(void) {
  if (s_up_nrects <= 0 || !s_raster_ok || !s_vram || !s_conv) return;
  const bool diag = perf_diag();
  if (diag) {
    ++s_rt_up_diag.flushes;
    s_rt_up_diag.rects += (uint64_t)s_up_nrects;
  }
  gl_flush_batches(kSiteUploadFlat, kSiteUploadTex);
  hiw_flush_queue();
  GlUploadRect list[kGlUploadRects];
  const int n = s_up_nrects;
  memcpy(list, s_up_rects, sizeof(GlUploadRect) * (size_t)n);
  s_up_nrects = 0;

  p_glActiveTexture(GL_TEXTURE0);
  for (int i = 0; i < n; ++i) {
    const GlUploadRect& r = list[i];
    coh_record(kCohUpload, r.x1, r.y1, r.x2, r.y2);
    if (present_dirty_mark(r.x1, r.y1, r.x2, r.y2)) ++s_probe_dirty_marks;
    const int w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
    const uint16_t* src = s_vram + (size_t)r.y1 * 1024u + (size_t)r.x1;
    const uint64_t t0 = diag ? plat_perf_counter() : 0;
    gl_upload_convert_rgba(src, 1024, w, h, s_conv);
    const uint64_t t1 = diag ? plat_perf_counter() : 0;
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.x1, r.y1, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.x1, r.y1, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, src);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (diag) {
      s_rt_up_diag.pixels += (uint64_t)w * (uint64_t)h;
      s_rt_up_diag.convert_ticks += t1 - t0;
      s_rt_up_diag.upload_ticks += plat_perf_counter() - t1;
    }
  }

  // Blit at scale: every pixel takes the nearest upscaled colour, alpha its mask bit, stencil bit 0 its mask bit.
  const uint64_t tb = diag ? plat_perf_counter() : 0;
  const int s = s_hr_scale;
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glViewport(0, 0, 1024 * s, 512 * s);
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  p_glUseProgram(s_blit_prog);
  glBindTexture(GL_TEXTURE_2D, s_up_tex);
  p_glUniform1i(s_uBlitSrc, 0);
  p_glUniform1i(s_uBlitMaskset, 0);
  p_glUniform1i(s_uBlitSrcDiv, s);
  p_glUniform2i(s_uBlitSrcOff, 0, 0);
  p_glBindVertexArray(s_blit_vao);
  for (int i = 0; i < n; ++i) {
    const GlUploadRect& r = list[i];
    glScissor(r.x1 * s, r.y1 * s, (r.x2 - r.x1 + 1) * s, (r.y2 - r.y1 + 1) * s);
    load_quad((float)r.x1, (float)r.y1, (float)(r.x2 + 1), (float)(r.y2 + 1));
    draw_two_stencil_passes(s_uBlitPass);
    gl_fill_note(kFillUpload, 1024 * s, 512 * s, 2ull * (uint64_t)((r.x2 - r.x1 + 1) * s) * (uint64_t)((r.y2 - r.y1 + 1) * s));
  }
  p_glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  restore_after_blit();
  // Window mode: the displayed columns live in the tiles at the output scale, so they take the upload too.
  if (s_hiw && s_hiw_n > 0) {
    hiw_flush_queue();
    const int so = s_out_scale;
    for (int t = 0; t < s_hiw_n && t < kGlWindowTiles; ++t) {
      const GlWindowTile& tile = s_hiw_t[t];
      if (!tile.fbo) continue;
      bool begun = false;
      for (int i = 0; i < n; ++i) {
        const GlUploadRect& r = list[i];
        const int l = r.x1 > tile.x0 ? r.x1 : tile.x0, rr = r.x2 + 1 < tile.x1 ? r.x2 + 1 : tile.x1;
        if (l >= rr) continue;
        if (!begun) {
          begun = true;
          p_glBindFramebuffer(GL_FRAMEBUFFER, tile.fbo);
          glViewport(0, 0, (tile.x1 - tile.x0) * so, 512 * so);
          glEnable(GL_SCISSOR_TEST);
          glDisable(GL_BLEND);
          p_glUseProgram(s_blit_hi_prog);
          glBindTexture(GL_TEXTURE_2D, s_up_tex);
          p_glUniform1i(s_uBhSrc, 0);
          p_glUniform1i(s_uBhMaskset, 0);
          p_glUniform1i(s_uBhSrcDiv, so);
          p_glUniform2i(s_uBhSrcOff, tile.x0, 0);
          p_glUniform1f(s_uBhShift, s_shift_hi);
          p_glUniform1f(s_uBhXoff, (float)-tile.x0);
          p_glUniform1f(s_uBhXhalf, (float)(tile.x1 - tile.x0) * 0.5f);
          p_glBindVertexArray(s_blit_vao);
        }
        glScissor((l - tile.x0) * so, r.y1 * so, (rr - l) * so, (r.y2 - r.y1 + 1) * so);
        load_quad((float)l, (float)r.y1, (float)rr, (float)(r.y2 + 1));
        draw_two_stencil_passes(s_uBhPass);
        gl_fill_note(kFillUpload, (tile.x1 - tile.x0) * so, 512 * so,
                     2ull * (uint64_t)((rr - l) * so) * (uint64_t)((r.y2 - r.y1 + 1) * so));
      }
      if (begun) {
        p_glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        restore_after_blit();
      }
    }
  }
  if (diag) s_rt_up_diag.blit_ticks += plat_perf_counter() - tb;
}

void gl_renderer_flush_cpu_uploads(void) {
  gl_rth_acquire("flush_cpu_uploads");
  if (!s_raster_ok) return;
  gl_flush_batches(kSiteHostFlat, kSiteHostTex);
  flush_cpu_upload();
}

// ---- Packing -------------------------------------------------------------------------------------------------------
void pack_flush(void) {
  if (!s_raster_ok || !s_pack_dirty.valid || s_fg_drawing) return;
  hiw_flush_queue();
  const GlDirtyRect r = s_pack_dirty;
  coh_record(kCohPack, r.x1, r.y1, r.x2, r.y2);
  s_pack_dirty.valid = 0;
  const int w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;

  if (s_hd_native_authority) {
    // The CPU copy is authoritative: the raw image the textured program samples is refreshed from it.
    if (!s_vram) return;
    const uint16_t* src = s_vram + (size_t)r.y1 * 1024u + (size_t)r.x1;
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    bool done = false;
    if (pbo_upload()) {
      if (!s_raw_pbo) p_glGenBuffers(1, &s_raw_pbo);
      if (s_raw_pbo) {
        const size_t bytes = (size_t)(r.y2 - r.y1) * 2048u + (size_t)w * 2u;
        p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s_raw_pbo);
        p_glBufferData(GL_PIXEL_UNPACK_BUFFER, (GLsizeiptr)bytes, src, GL_STREAM_DRAW);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x1, r.y1, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
        p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        done = true;
      }
    }
    if (!done) glTexSubImage2D(GL_TEXTURE_2D, 0, r.x1, r.y1, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, src);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }

  // Each raw texel takes the pack of the top-left sample of its S x S block: one scissored full-screen draw.
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
  glViewport(0, 0, 1024, 512);
  glEnable(GL_SCISSOR_TEST);
  glScissor(r.x1, r.y1, w, h);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  p_glUseProgram(s_pack_prog);
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_hr_tex);
  p_glUniform1i(s_uPackHr, 0);
  p_glUniform1i(s_uPackScale, s_hr_scale);
  p_glBindVertexArray(s_empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  gl_fill_note(kFillPack, 1024, 512, (uint64_t)w * (uint64_t)h);
  p_glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glUseProgram(0);
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
