// VRAM coherence state and its rules: rectangles, present-dirty tiles, the coherence ring, primitive marking, the
// sampling check, the 24-bit display policy, the two authority switches, restaging after a state load, and the
// context life-cycle hooks. Called by the GL back end, the drawing core, the host front end, the HD texture code and
// the context set-up, on the thread that owns the GL context.
//
// Index: state / rectangles, tiles, ring / primitive marking / sampling check / 24-bit display / authority
// switches and restaging / life cycle.
#include <stdlib.h>
#include <string.h>

#include "gl/gl_coherence.h"
#include "gl/gl_fill.h"
#include "gl/gl_hiw.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "hdtex/gpu_hd_textures.h"
#include "host/host_values.h"
#include "present/present_paths.h"

// ---- State -------------------------------------------------------------------------------------------------------
extern "C" {
int s_gpu_dirty = 0;
GlDirtyRect s_cpu_dirty = {};
GlDirtyRect s_pack_dirty = {};
GlDirtyRect s_stencil_stale = {};
GlDirtyRect s_d24_skip_fb = {};
uint64_t s_probe_dirty_marks = 0;
uint8_t s_hd_authority_pending = 0;
GlUploadRect s_up_rects[kGlUploadRects] = {};
int s_up_nrects = 0;
GlCohRecord s_coh_ring[kGlCohRing] = {};
uint64_t s_coh_seq = 0;
GlUploadDiag s_rt_up_diag = {};
GLuint s_raw_pbo = 0;
uint64_t s_scene_prims = 0, s_scene_prims_tex = 0, s_bdg_prims = 0;
}

namespace {
// Batch-flush site identifiers (flat, textured) of this file.
constexpr int kSiteHdModeBoth = 7043;
constexpr int kSiteSampleFlat = 3221, kSiteSampleTex = 3222;
constexpr int kSiteClutFlat = 3228, kSiteClutTex = 3229;
constexpr int kSiteD24Flat = 5761, kSiteD24Tex = 5762;

inline int clamp_i16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// Union without clamping, for corners already inside VRAM.
inline void grow(GlDirtyRect* r, int x1, int y1, int x2, int y2) {
  if (!r->valid) {
    *r = GlDirtyRect{x1, y1, x2, y2, 1};
    return;
  }
  if (x1 < r->x1) r->x1 = x1;
  if (y1 < r->y1) r->y1 = y1;
  if (x2 > r->x2) r->x2 = x2;
  if (y2 > r->y2) r->y2 = y2;
}

// The title's primitive in the fill ledger: a triangle by its area, a line by its length, never more than its box
// clipped to the drawing area (`box` VRAM pixels), at the scale of the VRAM surface.
void note_prim_fill(const int32_t xs[3], const int32_t ys[3], int n, uint64_t box) {
  uint64_t px;
  if (n == 2) {
    const int dx = abs(xs[1] - xs[0]), dy = abs(ys[1] - ys[0]);
    px = (uint64_t)(dx > dy ? dx : dy) + 1;
  } else {
    const int64_t twice = (int64_t)(xs[1] - xs[0]) * (ys[2] - ys[0]) - (int64_t)(xs[2] - xs[0]) * (ys[1] - ys[0]);
    px = (uint64_t)(twice < 0 ? -twice : twice) / 2;
  }
  if (px > box) px = box;
  const uint64_t s = (uint64_t)(s_hr_scale > 0 ? s_hr_scale : 1);
  gl_fill_note(kFillGuestDraw, 1024 * (int)s, 512 * (int)s, px * s * s);
}

inline bool skip_authority() { return s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up; }

// The render thread never skips: while the display is 24-bit the proxy runs everything on the emulation thread.
inline bool display_depth24_here() { return !(s_rth_on && rt_on_render_thread()) && gpu_display_is_depth24(); }
}  // namespace

// ---- Rectangles, tiles, ring -----------------------------------------------------------------------------------
void rect_add(GlDirtyRect* r, int x1, int y1, int x2, int y2) {
  if (!r) return;
  if (x2 > 1023) x2 = 1023;
  if (x1 < 0) x1 = 0;
  if (y2 > 511) y2 = 511;
  if (y1 < 0) y1 = 0;
  if (x1 > x2 || y1 > y2) return;
  grow(r, x1, y1, x2, y2);
}

int present_dirty_mark(int x1, int y1, int x2, int y2) {
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 > 1023) x2 = 1023;
  if (y2 > 511) y2 = 511;
  if (x1 > x2 || y1 > y2) return 0;
  const int c1 = x1 >> 4, c2 = x2 >> 4;
  const uint64_t mask = (~0ull >> (63 - c2)) & (~0ull << c1);
  for (int r = y1 >> 4; r <= (y2 >> 4); ++r) s_present_dirty[r] |= mask;
  return 1;
}

void coh_record(int kind, int x1, int y1, int x2, int y2) {
  GlCohRecord& e = s_coh_ring[s_coh_seq % kGlCohRing];
  e.frame = (uint32_t)s_frame_count;
  e.kind = (uint8_t)kind;
  e.pad0 = 0;
  e.x1 = (int16_t)clamp_i16(x1);
  e.y1 = (int16_t)clamp_i16(y1);
  e.x2 = (int16_t)clamp_i16(x2);
  e.y2 = (int16_t)clamp_i16(y2);
  e.pad1 = 0;
  ++s_coh_seq;
}

int gl_coh_cpu_authority(void) { return (s_cpu_auth_dual || s_hd_native_authority) ? 1 : 0; }

// ---- Primitive marking -------------------------------------------------------------------------------------------
// Runs once per GL primitive: a handful of compares, no GL, no allocation.
void mark_prim_dirty(const int32_t xs[3], const int32_t ys[3], int n) {
  ++s_scene_prims;
  ++s_bdg_prims;
  int minx = xs[0] < xs[1] ? xs[0] : xs[1], maxx = xs[0] < xs[1] ? xs[1] : xs[0];
  int miny = ys[0] < ys[1] ? ys[0] : ys[1], maxy = ys[0] < ys[1] ? ys[1] : ys[0];
  if (n != 2) {
    if (xs[2] < minx) minx = xs[2];
    if (xs[2] > maxx) maxx = xs[2];
    if (ys[2] < miny) miny = ys[2];
    if (ys[2] > maxy) maxy = ys[2];
  }
  // Sub-pixel vertices can cover part of the pixel past the integer maximum.
  if (s_pc_valid) {
    ++maxx;
    ++maxy;
  }
  const int ax1 = minx > s_area_x1 ? minx : s_area_x1, ax2 = maxx < s_area_x2 ? maxx : s_area_x2;
  const int ay1 = miny > s_area_y1 ? miny : s_area_y1, ay2 = maxy < s_area_y2 ? maxy : s_area_y2;
  const int cx1 = ax1 > 0 ? ax1 : 0, cx2 = ax2 < 1023 ? ax2 : 1023;
  const int cy1 = ay1 > 0 ? ay1 : 0, cy2 = ay2 < 511 ? ay2 : 511;
  const bool empty = cx1 > cx2 || cy1 > cy2;
  if (!empty) {
    grow(&s_pack_dirty, cx1, cy1, cx2, cy2);
    if (s_out_scale >= 2) grow(&s_stencil_stale, cx1, cy1, cx2, cy2);
  }
  if (!skip_authority()) {
    if (!empty) grow(&s_cpu_dirty, cx1, cy1, cx2, cy2);
    s_gpu_dirty = 1;
  }
  coh_record(kCohPrim, ax1, ay1, ax2, ay2);
  if (!empty && present_dirty_mark(cx1, cy1, cx2, cy2)) ++s_probe_dirty_marks;
  if (!empty) note_prim_fill(xs, ys, n, (uint64_t)(cx2 - cx1 + 1) * (uint64_t)(cy2 - cy1 + 1));
}

// ---- Sampling check ------------------------------------------------------------------------------------------------
void flush_pack_if_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y) {
  if (!s_pack_dirty.valid) return;
  const int px1 = s_pack_dirty.x1, py1 = s_pack_dirty.y1, px2 = s_pack_dirty.x2, py2 = s_pack_dirty.y2;
  if (page_x >= 0) {
    const int w = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    if (px1 < page_x + w && page_x <= px2 && py1 <= page_y + 255 && page_y <= py2) {
      gl_flush_batches(kSiteSampleFlat, kSiteSampleTex);
      pack_flush();
      return;
    }
  }
  if (depth == 0 || depth == 1) {
    const int len = depth == 0 ? 16 : 256;
    if (px1 < clut_x + len && clut_x <= px2 && py1 <= clut_y && clut_y <= py2) {
      gl_flush_batches(kSiteClutFlat, kSiteClutTex);
      pack_flush();
    }
  }
}

// ---- 24-bit display ----------------------------------------------------------------------------------------------
void depth24_mark_scanout_band(void) {
  if (s_rth_on && rt_on_render_thread()) return;
  if (!gpu_display_is_depth24()) return;
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  const int x = d.display_x & 1023, y = d.display_y & 511;
  // A 24-bit pixel is 1.5 VRAM words.
  int b = (3 * d.width + 1) >> 1;
  if (b < 8) b = 8;
  const int h = d.height > 1 ? d.height : 1;
  const int x2 = x + b >= 1024 ? 1023 : x + b - 1;
  const int y2 = y + h >= 512 ? 511 : y + h - 1;
  grow(&s_d24_skip_fb, x, y, x2, y2);
}

void depth24_upload_policy(void) {
  if (!s_raster_ok) return;
  const bool on_rth = s_rth_on && rt_on_render_thread();
  const bool d24 = !on_rth && gpu_display_is_depth24();
  if (!s_depth24_skip_up && d24) {
    // The CPU copy takes over all GL drawing so far; from now on movie frames are shown from it.
    ensure_cpu();
    s_up_nrects = 0;
    s_d24_skip_fb.valid = 0;
    s_depth24_skip_up = 1;
    return;
  }
  if (!(s_depth24_skip_up && (!d24 || on_rth))) return;
  s_depth24_skip_up = 0;
  if (s_d24_skip_fb.valid) {
    gl_flush_batches(kSiteD24Flat, kSiteD24Tex);
    hiw_flush_queue();
    // The movie's band never reached the GPU: clear it there so it reads as 0x0000 rather than stale drawing.
    const GlDirtyRect b = s_d24_skip_fb;
    const int s = s_hr_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glScissor(b.x1 * s, b.y1 * s, (b.x2 - b.x1 + 1) * s, (b.y2 - b.y1 + 1) * s);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    hiw_clear_rect(b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1, 0.0f, 0.0f, 0.0f);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glViewport(0, 0, 1024, 512);
    glScissor(b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1);
    // An unsigned-integer surface takes an integer clear; glClear's float colour is undefined on it.
    const GLuint zero[4] = {0, 0, 0, 0};
    p_glClearBufferuiv(GL_COLOR, 0, zero);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const int x1 = b.x1 > 0 ? b.x1 : 0, y1 = b.y1 > 0 ? b.y1 : 0;
    const int x2 = b.x2 < 1023 ? b.x2 : 1023, y2 = b.y2 < 511 ? b.y2 : 511;
    const bool empty = x1 > x2 || y1 > y2;
    if (!empty) grow(&s_pack_dirty, x1, y1, x2, y2);
    if (!gl_coh_cpu_authority()) {
      if (!empty) grow(&s_cpu_dirty, x1, y1, x2, y2);
      s_gpu_dirty = 1;
    }
    if (!empty && present_dirty_mark(x1, y1, x2, y2)) ++s_probe_dirty_marks;
    s_d24_skip_fb.valid = 0;
  }
  flush_cpu_upload();
  gpu_depth24_upload_span_reset();
  gl_renderer_invalidate_present();
}

// ---- Authority switches and restaging ---------------------------------------------------------------------------
int gl_renderer_restage_vram_after_savestate(void) {
  gl_rth_acquire("restage_vram_after_savestate");
  gpu_hd_textures_restage();
  if (!s_raster_ok || !s_vram) return 0;
  s_up_nrects = 0;
  s_d24_skip_fb.valid = 0;
  s_depth24_skip_up = 0;
  up_add(0, 0, 1023, 511);
  flush_cpu_upload();
  if (display_depth24_here()) {
    s_depth24_skip_up = 1;
    depth24_mark_scanout_band();
  }
  if (gl_coh_cpu_authority()) {
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
  }
  return gl_coh_cpu_authority();
}

int gl_renderer_set_cpu_auth_dual(int on) {
  gl_rth_acquire("set_cpu_auth_dual");
  s_cpu_auth_dual = on != 0;
  if (s_cpu_auth_dual) {
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
  }
  return s_cpu_auth_dual;
}

int gl_renderer_cpu_auth_dual(void) {
  gl_rth_acquire("cpu_auth_dual");
  return s_cpu_auth_dual;
}

void gl_renderer_set_hd_texture_mode(int on) {
  gl_rth_acquire("set_hd_texture_mode");
  s_hd_authority_pending = 0;
  const int want = on != 0;
  // An upload open on the render thread must finish against the mode it started in; the proxy calls again with 1
  // when it closes.
  if (want && !s_hd_native_authority && s_raster_ok && s_rth_a0_open) {
    s_hd_authority_pending = 1;
    return;
  }
  if (want == s_hd_native_authority) return;
  if (s_raster_ok) {
    gl_flush_batches(kSiteHdModeBoth, kSiteHdModeBoth);
    flush_cpu_upload();
    hiw_flush_queue();
    if (!want)
      gl_renderer_restage_vram_after_savestate();
    else
      ensure_cpu();
  }
  s_hd_native_authority = want;
  s_fg_broken = 1;
  s_gpu_dirty = 0;
  s_cpu_dirty.valid = 0;
  if (want) {
    s_selected_bank_tex = 0;
    s_selected_bank_live_clut = false;
  }
}

// ---- Life cycle ----------------------------------------------------------------------------------------------------
void gl_coh_reset_at_init(void) {
  s_pack_dirty.valid = 0;
  s_stencil_stale.valid = 0;
  s_up_nrects = 0;
  up_add(0, 0, 1023, 511);
  s_gpu_dirty = 0;
  s_cpu_dirty.valid = 0;
}

void gl_coh_release_at_shutdown(int has_context) {
  if (has_context && s_raw_pbo) p_glDeleteBuffers(1, &s_raw_pbo);
  s_raw_pbo = 0;
  s_depth24_skip_up = 0;
  s_d24_skip_fb.valid = 0;
}
