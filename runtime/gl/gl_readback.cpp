// GPU-to-CPU direction of VRAM coherence and the readers built on it: the lazy read-back ensure_cpu (with the host's
// and debug server's gl_renderer_sync_cpu), the high-resolution display read and capture, the FBO peek (direct and
// deferred), the VRAM diff and the coherence-ring readers. Called by the GL back end, the host front end and the
// debug server; each gl_renderer_ entry first takes the GL context (the acquire prologue).
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "gl/gl_fill.h"
#include "gl/gl_coherence.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "gl/gl_state.h"
#include "gpu/sw_renderer.h"
#include "state/netplay.h"

namespace {
// Brings pixels from the GPU's VRAM surfaces to CPU memory. Each reader first draws the queued
// batches and uploads pending CPU writes; the raw 16-bit readers then run pack_flush and read
// s_raw_fbo, while the display read takes colours from the high-resolution surface. ensure_cpu
// alone updates s_vram and clears the dirty state; peeks and the diff leave both as they are.
constexpr int kSiteEnsureFlat = 3259, kSiteEnsureTex = 3260;
constexpr int kSiteDisplayFlat = 6509, kSiteDisplayTex = 6510;
constexpr int kSitePeekFlat = 6521, kSitePeekTex = 6522;
constexpr int kSiteDiffFlat = 6531, kSiteDiffTex = 6532;
constexpr uint16_t kOpFboPeek = 34;
constexpr uint32_t kSampleEvery = 977;
constexpr int kMaxSamples = 8;

bool peek_rect_ok(int x, int y, int w, int h) {
  return w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= 1024 && y + h <= 512;
}

struct FboPeekPayload {
  int32_t x, y, w, h;
  uint64_t out;
};
static_assert(sizeof(FboPeekPayload) == 24, "opcode 34 payload");

// A row_length of 0 packs rows tightly, 1024 keeps VRAM's stride. Alignment 2 matters for odd
// widths: three pixels are 6 bytes, which the usual alignment of 4 would pad to 8. The pack
// settings return to 4 and 0, and the read framebuffer is left at 0, not at the caller's binding.
void read_raw(int x, int y, int w, int h, int row_length, uint16_t* out) {
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
  glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}
}  // namespace

// ---- Read-back -----------------------------------------------------------------------------------------------------
void ensure_cpu(void) {
  if (!s_raster_ok || !s_gpu_dirty) return;
  // The render thread works on its private copy; the emulation side reads only after taking the context.
  if (s_rth_on && rt_on_render_thread()) return;
  if (s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up || psx_netplay_active()) {
    // The software raster kept the CPU copy complete; under netplay it must never depend on this GPU.
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
    return;
  }
  if (!s_vram) return;
  // The order matters: draws and uploads have to land before pack_flush, which refreshes the
  // surface that read_raw reads.
  gl_flush_batches(kSiteEnsureFlat, kSiteEnsureTex);
  flush_cpu_upload();
  pack_flush();
  int x = 0, y = 0, w = 1024, h = 512;
  // The rectangle bounds what the CPU copy lacks, with inclusive corners: x1 = 64 and x2 = 127
  // give a width of 64. Without a valid one the whole VRAM is read.
  if (s_cpu_dirty.valid) {
    x = s_cpu_dirty.x1;
    y = s_cpu_dirty.y1;
    w = s_cpu_dirty.x2 - s_cpu_dirty.x1 + 1;
    h = s_cpu_dirty.y2 - s_cpu_dirty.y1 + 1;
  }
  // The offset and the 1024 stride put each row in its own place; x = 64, y = 2 starts at word
  // 2112.
  read_raw(x, y, w, h, 1024, s_vram + (size_t)y * 1024u + (size_t)x);
  gl_fill_note(kFillReadback, 1024, 512, (uint64_t)w * (uint64_t)h);
  s_gpu_dirty = 0;
  s_cpu_dirty.valid = 0;
  coh_record(kCohReadBack, x, y, x + w - 1, y + h - 1);
}

void gl_renderer_sync_cpu(void) {
  gl_rth_acquire("sync_cpu");
  ensure_cpu();
}

// ---- High-resolution display read ------------------------------------------------------------------------------
int gl_read_display_argb(int x, int y, int w, int h, uint32_t* out, int pitch_bytes, int out_capacity_pixels,
                         uint32_t* out_w, int32_t* out_h) {
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || !out || !s_raster_ok || !s_ctx || x + w > 1024 || y + h > 512) return 0;
  const int s = s_out_scale > 0 ? s_out_scale : 1;
  const int64_t W = (int64_t)w * s, H = (int64_t)h * s;
  // A 320x240 area at scale 4 is 1280x960: it needs a pitch of at least 5120 bytes and room for
  // 1228800 pixels, which is also the return value.
  if ((int64_t)out_capacity_pixels < W * H || pitch_bytes % 4 != 0 || (int64_t)pitch_bytes < 4 * W) return 0;
  gl_flush_batches(kSiteDisplayFlat, kSiteDisplayTex);
  flush_cpu_upload();
  GLuint src = s_hr_fbo;
  int rx = x;
  if (s_hiw) {
    hiw_flush_queue();
    if (s_hiw_n <= 0) return 0;
    const GlWindowTile* t = nullptr;
    // One tile must hold the full width; an area that straddles two tiles is refused, and x
    // becomes relative to the tile found.
    for (int i = 0; i < s_hiw_n && i < kGlWindowTiles; ++i)
      if (s_hiw_t[i].x0 <= x && x + w <= s_hiw_t[i].x1) {
        t = &s_hiw_t[i];
        break;
      }
    if (!t) return 0;
    src = t->fbo;
    rx = x - t->x0;
  }
  if (!src) return 0;
  GLint keep_fb = 0, keep_pbo = 0, keep_len = 0, keep_align = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &keep_fb);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &keep_pbo);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &keep_len);
  glGetIntegerv(GL_PACK_ALIGNMENT, &keep_align);
  // With a pack buffer bound, GL would take `out` as an offset into that buffer instead of an
  // address.
  p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
  glPixelStorei(GL_PACK_ROW_LENGTH, pitch_bytes / 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(rx * s, y * s, (GLsizei)W, (GLsizei)H, GL_BGRA, GL_UNSIGNED_BYTE, out);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)keep_fb);
  p_glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)keep_pbo);
  glPixelStorei(GL_PACK_ROW_LENGTH, keep_len);
  glPixelStorei(GL_PACK_ALIGNMENT, keep_align);
  // Alpha holds the mask bit on the surface; a display image is opaque.
  const size_t stride = (size_t)pitch_bytes / 4u;
  for (int64_t r = 0; r < H; ++r) {
    uint32_t* row = out + (size_t)r * stride;
    for (int64_t c = 0; c < W; ++c) row[c] |= 0xFF000000u;
  }
  if (out_w) *out_w = (uint32_t)W;
  if (out_h) *out_h = (int32_t)H;
  return (int)(W * H);
}

// The GPU read is tried first; if it is ruled out or gives 0, the software renderer draws from the
// CPU copy, which ensure_cpu must bring up to date beforehand. No capacity is checked, so `out`
// must hold h times the scale rows of pitch_bytes.
int gl_renderer_capture_display_hires(uint32_t* out, int pitch_bytes, int x, int y, int w, int h) {
  gl_rth_acquire("capture_display_hires");
  const int s = s_out_scale > 0 ? s_out_scale : 1;
  if (h <= 0 || w <= 0 || !out || (int64_t)pitch_bytes < 4 * (int64_t)w * s) return 0;
  depth24_upload_policy();
  if (pitch_bytes > 0 && pitch_bytes % 4 == 0 && s_raster_ok && !s_depth24_skip_up) {
    const int n = gl_read_display_argb(x, y, w, h, out, pitch_bytes, INT_MAX, nullptr, nullptr);
    if (n > 0) return n;
  }
  ensure_cpu();
  return sw_render_display_hires(out, pitch_bytes, x, y, w, h);
}

// ---- FBO peek --------------------------------------------------------------------------------------------------
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out) {
  gl_rth_acquire("fbo_peek");
  if (!s_raster_ok || !s_ctx || !out || !peek_rect_ok(x, y, w, h)) return 0;
  gl_flush_batches(kSitePeekFlat, kSitePeekTex);
  flush_cpu_upload();
  // Marking the area forces it to be packed again even if nothing had marked it.
  rect_add(&s_pack_dirty, x, y, x + w - 1, y + h - 1);
  pack_flush();
  coh_record(kCohPeek, x, y, x + w - 1, y + h - 1);
  read_raw(x, y, w, h, 0, out);
  return 1;
}

// While recording, 1 means only that the peek is queued: `out` is not filled yet and must stay
// valid until the record has run. Bad arguments are refused at once, before anything is recorded.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* out) {
  if (!rth_record_mode()) return gl_renderer_fbo_peek(x, y, w, h, out);
  if (!s_raster_ok || !s_ctx || !out || !peek_rect_ok(x, y, w, h)) return 0;
  uint8_t* p = rt_cmd_begin(kOpFboPeek, 0, sizeof(FboPeekPayload));
  // A ring that cannot take the record would leave the caller waiting for a peek that never comes: peek now.
  if (!p) return gl_renderer_fbo_peek(x, y, w, h, out);
  const FboPeekPayload pl{x, y, w, h, (uint64_t)(uintptr_t)out};
  memcpy(p, &pl, sizeof pl);
  rt_cmd_commit();
  return 1;
}

// ---- VRAM diff -----------------------------------------------------------------------------------------------------
int gl_renderer_vram_diff(const int32_t region[4], uint32_t* out_count, int32_t bbox[4], int32_t samples_xy[8][2],
                          uint16_t samples_words[8][2]) {
  // Returns 0 when refused or out of memory, else 1 plus the number of samples. ensure_cpu is not
  // called, so words drawn by the GPU and not yet read back count as differences.
  gl_rth_acquire("vram_diff");
  if (!s_raster_ok || !s_ctx || !s_vram || !region) return 0;
  const int x1 = region[0], y1 = region[1], x2 = region[2], y2 = region[3];
  // The comparison indexes both copies with these corners: a region outside VRAM or inverted is refused.
  if (x1 < 0 || y1 < 0 || x2 > 1023 || y2 > 511 || x1 > x2 || y1 > y2) return 0;
  uint16_t* gpu = static_cast<uint16_t*>(malloc(1024u * 512u * 2u));
  if (!gpu) return 0;
  gl_flush_batches(kSiteDiffFlat, kSiteDiffTex);
  flush_cpu_upload();
  rect_add(&s_pack_dirty, 0, 0, 1023, 511);
  pack_flush();
  coh_record(kCohDiff, 0, 0, 1023, 511);
  read_raw(0, 0, 1024, 512, 0, gpu);
  uint32_t count = 0;
  // The box starts inverted and is handed out that way when nothing differs.
  int bx1 = 1024, by1 = 512, bx2 = -1, by2 = -1, ns = 0;
  for (int y = y1; y <= y2; ++y) {
    const uint16_t* g = gpu + (size_t)y * 1024u;
    const uint16_t* c = s_vram + (size_t)y * 1024u;
    for (int x = x1; x <= x2; ++x) {
      if (g[x] == c[x]) continue;
      ++count;
      if (x < bx1) bx1 = x;
      if (y < by1) by1 = y;
      if (x > bx2) bx2 = x;
      if (y > by2) by2 = y;
      // Takes differences 1, 978, 1955 and so on, up to the eighth at 6840, which spreads the
      // samples over a large mismatch.
      if (count % kSampleEvery == 1 && ns < kMaxSamples) {
        if (samples_xy) {
          samples_xy[ns][0] = x;
          samples_xy[ns][1] = y;
        }
        if (samples_words) {
          samples_words[ns][0] = g[x];
          samples_words[ns][1] = c[x];
        }
        ++ns;
      }
    }
  }
  free(gpu);
  if (out_count) *out_count = count;
  if (bbox) {
    bbox[0] = bx1;
    bbox[1] = by1;
    bbox[2] = bx2;
    bbox[3] = by2;
  }
  return 1 + ns;
}

// ---- Coherence ring readers --------------------------------------------------------------------------------------
uint64_t gl_renderer_coh_total(void) {
  gl_rth_acquire("coh_total");
  return s_coh_seq;
}

int gl_renderer_coh_get(uint64_t index, GlCohRecord* out) {
  gl_rth_acquire("coh_get");
  // The first index test keeps the unsigned subtraction from wrapping. With kGlCohRing + 5 records
  // written, index 5 is the oldest still held and index 4 is refused.
  if (!out || index >= s_coh_seq || s_coh_seq - index > kGlCohRing) return 0;
  *out = s_coh_ring[index % kGlCohRing];
  return 1;
}
