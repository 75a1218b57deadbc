// The present entries and their bookkeeping: the window fit, the five ways to present (CPU frame, VRAM surfaces,
// widescreen target, blank, held frame), the skip rule over the present-dirty map, the present ring with its
// optional probe pixels, the held window copy, invalidation and the probe counters. Every path ends in pres_record,
// hold_capture_drawable and the composition's gl_swap_with_osd; the VRAM and wide paths also take a pending
// dynamic-resolution step at their tail. Emulation thread (guarded), or the render thread replaying a present.
//
// Contents: state; fit and dirty map; ring; held frame; tail; CPU frame; VRAM; wide; blank; held; invalidate; probe.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "core/machine_hook_calls.h"
#include "gl/gl_coherence.h"
#include "gl/gl_dynres.h"
#include "gl/gl_fill.h"
#include "gl/gl_rt.h"
#include "gl/gl_sdl.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "hdtex/gpu_fmv_hd.h"
#include "hdtex/gpu_hd_textures.h"
#include "host/host_values.h"
#include "host/osd.h"
#include "host/video_telemetry.h"
#include "present/blend.h"
#include "present/post_stages.h"
#include "present/present_commands.h"
#include "present/present_hook_calls.h"
#include "present/present_paths.h"
#include "present/render_pass_gl.h"
#include "present/present_surfaces.h"
#include "present/stereo.h"
#include "present/xr.h"

extern "C" {
// ---- State ----------------------------------------------------------------------------------------------------------
int32_t s_force_present_remaining = 0;
static std::atomic<int32_t> s_force_present_asked{0};  // asked from another thread, taken by the next present
uint64_t s_probe_skip = 0, s_probe_swap = 0;
int32_t s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
int32_t s_present_crop_dx = 0, s_present_crop_dy = 0, s_present_crop_w = 0, s_present_crop_h = 0;
int32_t s_hold_kind = 0;
// The replayed present's overlay is read by every present and the composition; it is defined with them so that the
// present path does not need the command recorder.
ReplayedOverlay s_rth_ov = {};
}

struct HoldImage {
  GLuint tex;
  int w, h;
};
static HoldImage s_hold_image = {0, 0, 0};
static int s_hold_force_4_3 = 0, s_hold_linear = 0;
static GLuint s_hold_tex = 0, s_hold_fbo = 0;
static int s_hold_tw = 0, s_hold_th = 0;
// The held frame of a VRAM or widescreen present (kind 3): the displayed texels, copied to the same place of a texture
// the size of the source's, and how the present drew them, so that showing it again draws the same window image
// from the same texture coordinates. A present keeps it instead of a window-sized copy whenever nothing but the
// picture was drawn into the window (no post effects, no local-pair duplicate).
struct HoldSource {
  GLuint tex, fbo;
  int tw, th;  // texels, the source texture's size
  float units_w, units_h;
  int sx, sy, sw, sh, linear, scale;
  int win_w, win_h, fx, fy, fw, fh, num, den;
  int scanline_on;
  float scanline_strength;
};
static HoldSource s_hold_src = {};
// Whether the present now being recorded drew more than its picture into the window (set by pres_record).
static bool s_pres_window_extra = false;
static GLuint s_fmvhd_tex = 0;
static int s_fmvhd_w = 0, s_fmvhd_h = 0;
static uint64_t s_fmvhd_serial = 0;
// The present ring lives in namespace pres: the host front end keeps a ring of its own decisions under the same
// global name. gl_renderer_pres_total and gl_renderer_pres_get read it.
namespace pres {
PresentRecord s_pres_ring[kPresentRingSize];
uint64_t s_pres_seq = 0;
}  // namespace pres
using pres::s_pres_seq;
static int s_probe_env = -1;  // PSX_GL_PRESENT_PROBE, read at the first record
extern "C" {
int32_t s_fill_src_w = 0, s_fill_src_h = 0, s_fill_src_scale = 1;
}

void present_window_size(int* w, int* h) {
  *w = *h = 0;
  if (s_win) glsdl_window_pixels(s_win, w, h);
}

static bool may_use_gl_here() { return s_rth_on != 1 || rt_on_render_thread() || rt_held(); }

// Rows [y0, y1) and the column mask of [x0, x1) clamped to VRAM; false when empty.
static bool tile_span(int x, int y, int w, int h, int* r0, int* r1, uint64_t* mask) {
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int x1 = x + w > 1024 ? 1024 : x + w, y1 = y + h > 512 ? 512 : y + h;
  if (x1 <= x0 || y1 <= y0) return false;
  const int c0 = x0 >> 4, c1 = (x1 - 1) >> 4;
  *mask = (c1 - c0 == 63) ? ~0ull : ((1ull << (c1 - c0 + 1)) - 1) << c0;
  *r0 = y0 >> 4;
  *r1 = (y1 - 1) >> 4;
  return true;
}

bool present_tiles_dirty(int x, int y, int w, int h) {
  int r0, r1;
  uint64_t mask;
  if (!tile_span(x, y, w, h, &r0, &r1, &mask)) return false;
  for (int r = r0; r <= r1; ++r)
    if (s_present_dirty[r] & mask) return true;
  return false;
}

bool present_rows_dirty(int y0, int y1) {  // rows [y0, y1)
  if (y0 < 0) y0 = 0;
  if (y1 > 512) y1 = 512;
  for (int r = y0 >> 4; y1 > y0 && r <= (y1 - 1) >> 4; ++r)
    if (s_present_dirty[r]) return true;
  return false;
}

void present_clear_rows(int y0, int y1) {
  if (y0 < 0) y0 = 0;
  if (y1 > 512) y1 = 512;
  for (int r = y0 >> 4; y1 > y0 && r <= (y1 - 1) >> 4; ++r) s_present_dirty[r] = 0;
}

void present_count_forced() {
  if (s_force_present_remaining > 0) --s_force_present_remaining;
}

static void clear_window() {
  int ww, wh;
  present_window_size(&ww, &wh);
  present_clear_margins(ww, wh, 0, 0, 0, 0);  // an empty picture: all of the window is margin
}

// Whether the on-screen display forbids a skip: a replayed present carries the flag it was recorded with.
static bool osd_needs_present() {
  if (rt_on_render_thread() && s_rth_ov.active) return s_rth_ov.osd_needs_present != 0;
  return host_osd_needs_present() != 0;
}

bool present_cadence_forbids_skip() {
  return osd_needs_present() || psx_present_vsync_owns_cadence() || psx_present_every_vblank() ||
         gl_renderer_interpolation_owns_cadence();
}

static void swap_and_count(int path) {
  present_swap_counted();
  present_count_forced();
  s_last_present_path = path;
}


static void set_scanlines(int lines, int drawn_h) {
  const bool on = s_scanline_on && lines > 0 && drawn_h > 0;
  present_uniform_i(s_present_uScanline, on ? 1 : 0);
  if (!on) return;
  present_uniform_f(s_present_uScanlineStrength, s_scanline_strength);
  present_uniform_f(s_present_uScanlineLines, (float)lines);
  present_uniform_f(s_present_uScanlineScale, (float)drawn_h / (float)lines);
}


// The CPU frame's picture, `lines` source lines drawn `drawn_h` pixels tall, with the present program as set up, or
// through the plain program when no effect applies, or the scanline program when scanlines and gamma are the only
// ones (the same picture each time); (l, t, r, b) is its texture rectangle.
static void draw_cpu_picture(int sharp, int lines, int drawn_h, float l, float t, float r, float b) {
  const bool scan = s_scanline_on && lines > 0 && drawn_h > 0;
  GLint uv = -1;
  if (present_effects_off(sharp, 0, scan, s_present_gamma)) {
    p_glUseProgram(s_present_plain_prog);
    present_uniform_i(s_present_plain_uTex, 0);
    uv = s_present_plain_uUvRect;
  } else if (sharp == 0 && s_present_lines_prog) {
    uv = present_use_lines_program(scan, (float)lines, scan ? (float)drawn_h / (float)lines : 1.0f, s_present_gamma);
  }
  if (uv >= 0) p_glUniform4f(uv, l, t, r, b);
  present_draw_triangle();
}

// Uploads w x h words into `tex`, allocating its storage anew only when the size changed.
static void upload_frame(GLuint tex, int* tw, int* th, const void* px, int w, int h, GLenum format) {
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (*tw == w && *th == h) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, px);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, format, GL_UNSIGNED_BYTE, px);
    *tw = w;
    *th = h;
  }
}

extern "C" {
// ---- Fit and dirty map ----------------------------------------------------------------------------------------------
void present_fit(int win_w, int win_h, int num, int den, int* x, int* y, int* w, int* h) {
  if (num <= 0 || den <= 0) num = 4, den = 3;
  int fh = (int)((int64_t)win_w * den / num), fw = win_w;
  if (fh > win_h) {
    fh = win_h;
    fw = (int)((int64_t)win_h * num / den);
  }
  *w = fw;
  *h = fh;
  *x = (win_w - fw) / 2;
  *y = (win_h - fh) / 2;
}

void present_dirty_rect(int x0, int y0, int x1, int y1, int set) {
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > 1023) x1 = 1023;
  if (y1 > 511) y1 = 511;
  if (x1 < x0 || y1 < y0) return;
  const int c0 = x0 >> 4, c1 = x1 >> 4;
  const uint64_t mask = (c1 - c0 == 63) ? ~0ull : ((1ull << (c1 - c0 + 1)) - 1) << c0;
  for (int r = y0 >> 4; r <= (y1 >> 4); ++r) {
    if (set)
      s_present_dirty[r] |= mask;
    else
      s_present_dirty[r] &= ~mask;
  }
  if (set) ++s_probe_dirty_marks;
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
  gl_rth_acquire("present_rect_dirty");
  if (w <= 0 || h <= 0 || !s_raster_ok) return 0;
  return present_tiles_dirty(x, y, w, h) ? 1 : 0;
}

// ---- Ring -----------------------------------------------------------------------------------------------------------
void pres_record(int path, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
  int ww, wh;
  present_window_size(&ww, &wh);
  psx_video_telemetry_compose(2, s_out_scale, sw, sh, ww, wh, dw, dh);
  const bool post = (path == 0 || path == 1 || path == 4) && postfx_any_on();
  if (post) postfx_present(path != 4, 1, dx, dy, dw, dh);
  if (path != kPresentStereo) local_pair_present_shared(&dx, &dy, &dw, &dh);
  s_pres_window_extra = post || gl_renderer_stereo_mode() == 2;
  xr_native_surface_note(path, dx, dy, dw, dh);
  if (s_probe_env < 0) {
    const char* v = getenv("PSX_GL_PRESENT_PROBE");
    s_probe_env = v && v[0] == '1';
  }
  // The ledger of the frame this present shows measures it against the picture shown: the VRAM rectangle at the
  // internal scale, a CPU frame at its own size.
  s_fill_src_w = sw;
  s_fill_src_h = sh;
  s_fill_src_scale = path == kPresentVram || path == kPresentWide || path == kPresentStereo ? s_out_scale : 1;
  PresentRecord& r = pres::s_pres_ring[s_pres_seq & (kPresentRingSize - 1)];
  memset(&r, 0, sizeof r);
  r.frame = (uint32_t)s_frame_count;
  r.ticks_ms = glsdl_ticks_ms();
  r.path = (uint8_t)path;
  if (s_probe_env) r.gl_error = (uint16_t)glGetError();
  const int v[8] = {sx, sy, sw, sh, dx, dy, dw, dh};
  for (int i = 0; i < 4; ++i) r.src[i] = (uint16_t)v[i], r.dst[i] = (uint16_t)v[4 + i];
  if (s_probe_env && dw > 0 && dh > 0) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(s_pt_on ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(dx + dw / 2, dy + dh / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, r.win_rgb);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
  }
  if (s_probe_env && path == kPresentVram && sw > 0 && sh > 0 && s_hr_fbo) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels((sw / 2 + sx) * s_hr_scale, (sh / 2 + sy) * s_hr_scale, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, r.vram_rgb);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    r.vram_read = 1;
  }
  ++s_pres_seq;
}

// The readers take the context back first, so the writer (a present replayed on the render thread) is parked.
uint64_t gl_renderer_pres_total(void) {
  gl_rth_acquire("pres_total");
  return s_pres_seq;
}

int gl_renderer_pres_get(uint64_t seq, PresentRecord* out) {
  gl_rth_acquire("pres_get");
  if (!out || seq >= s_pres_seq || s_pres_seq - seq > (uint64_t)kPresentRingSize) return 0;
  *out = pres::s_pres_ring[seq & (kPresentRingSize - 1)];
  return 1;
}

// ---- Held frame -------------------------------------------------------------------------------------------------
void hold_ensure_tex(int w, int h) {
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (!s_hold_tex) glGenTextures(1, &s_hold_tex);
  if (!s_hold_fbo) p_glGenFramebuffers(1, &s_hold_fbo);
  if (w == s_hold_tw && h == s_hold_th) return;
  glBindTexture(GL_TEXTURE_2D, s_hold_tex);
  present_tex_params(GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
  p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  s_hold_tw = w;
  s_hold_th = h;
}

void hold_capture_drawable(void) {
  int ww, wh;
  present_window_size(&ww, &wh);
  if (!s_ctx || ww <= 0 || wh <= 0) return;
  hold_ensure_tex(ww, wh);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, s_hold_tex);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, ww, wh);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_fill_note(kFillHold, ww, wh, (uint64_t)ww * (uint64_t)wh);
  s_hold_kind = 1;
  s_hold_image = {s_hold_tex, s_hold_tw, s_hold_th};
  s_hold_force_4_3 = s_hold_linear = 0;
}

void hold_capture_source(GLuint src_fbo, GLuint src_tex, float units_w, float units_h, int sx, int sy, int sw, int sh,
                         int linear, int scale, int fx, int fy, int fw, int fh, int num, int den) {
  int ww, wh;
  present_window_size(&ww, &wh);
  if (s_pres_window_extra || !src_fbo || !src_tex || units_w <= 0 || units_h <= 0 || sw <= 0 || sh <= 0 ||
      ww <= 0 || wh <= 0)
    return hold_capture_drawable();
  GLint tw = 0, th = 0;
  glBindTexture(GL_TEXTURE_2D, src_tex);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  glBindTexture(GL_TEXTURE_2D, 0);
  HoldSource& h = s_hold_src;
  if (tw <= 0 || th <= 0) return hold_capture_drawable();
  if (!h.tex || h.tw != tw || h.th != th) {
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!h.tex) glGenTextures(1, &h.tex);
    glBindTexture(GL_TEXTURE_2D, h.tex);
    present_tex_params(GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    h.tw = h.th = 0;
    if (glGetError() != GL_NO_ERROR) return hold_capture_drawable();  // no room: the window copy still works
    if (!h.fbo) p_glGenFramebuffers(1, &h.fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, h.fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, h.tex, 0);
    const bool complete = p_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) return hold_capture_drawable();
    h.tw = tw;
    h.th = th;
  }
  // The texels the picture samples: its texture rectangle is inset by half a texel, so even the linear filter and the
  // area resolve (clamped to that rectangle) never weigh a texel outside it.
  const double kx = tw / (double)units_w, ky = th / (double)units_h;
  int x0 = (int)(sx * kx), y0 = (int)(sy * ky);
  int x1 = (int)((sx + sw) * kx + 0.999999), y1 = (int)((sy + sh) * ky + 0.999999);
  x0 = x0 < 0 ? 0 : x0;
  y0 = y0 < 0 ? 0 : y0;
  x1 = x1 > tw ? tw : x1;
  y1 = y1 > th ? th : y1;
  if (x1 <= x0 || y1 <= y0) return hold_capture_drawable();
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, h.fbo);
  p_glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_fill_note(kFillHold, tw, th, (uint64_t)(x1 - x0) * (uint64_t)(y1 - y0));
  h.units_w = units_w;
  h.units_h = units_h;
  h.sx = sx, h.sy = sy, h.sw = sw, h.sh = sh, h.linear = linear, h.scale = scale;
  h.win_w = ww, h.win_h = wh, h.fx = fx, h.fy = fy, h.fw = fw, h.fh = fh, h.num = num, h.den = den;
  h.scanline_on = s_scanline_on;
  h.scanline_strength = s_scanline_strength;
  s_hold_kind = 3;
  s_hold_image = {h.tex, tw, th};
}

// Draws the kept source as its present did: the window cleared, the bezel, the picture at the same fit (fitted
// anew by the same aspect when the window changed size) with the scanlines it was shown with.
static void hold_show_source(int ww, int wh) {
  const HoldSource& h = s_hold_src;
  int x = h.fx, y = h.fy, w = h.fw, hh = h.fh;
  if (ww != h.win_w || wh != h.win_h) present_fit(ww, wh, h.num, h.den, &x, &y, &w, &hh);
  present_bezel(ww, wh, x, y, w, hh);
  const int lines = s_scanline_on;
  const float strength = s_scanline_strength;
  s_scanline_on = h.scanline_on;
  s_scanline_strength = h.scanline_strength;
  present_target_quad(h.tex, h.units_w, h.units_h, h.sx, h.sy, h.sw, h.sh, h.linear, x, y, w, hh, 1, 1, h.scale);
  s_scanline_on = lines;
  s_scanline_strength = strength;
}

void hold_drop(void) {
  s_hold_kind = 0;
  s_hold_image = {0, 0, 0};
}

void hold_publish(GLuint tex, int w, int h, int force_4_3, int linear) {
  s_hold_kind = 2;
  s_hold_image = tex ? HoldImage{tex, w, h} : HoldImage{s_hold_tex, s_hold_tw, s_hold_th};
  s_hold_force_4_3 = force_4_3 != 0;
  s_hold_linear = linear == 1;
}

GLuint hold_framebuffer(void) { return s_hold_fbo; }

// Context gone (renderer shutdown): every name here belonged to it.
void present_gl_shutdown_state(void) {
  hold_drop();
  s_hold_tex = s_hold_fbo = 0;
  s_hold_tw = s_hold_th = 0;
  s_hold_src = HoldSource{};
  s_fmvhd_tex = 0;
  s_fmvhd_w = s_fmvhd_h = 0;
  s_fmvhd_serial = 0;
  s_present_w = s_present_h = 0;
  s_bezel_tex = 0;
  s_last_present_path = kPresentNone;
  interp_gl_forget();
  present_compose_forget();
}

void present_gl_shutdown_objects(int has_context) {
  render_pass_gl_release(has_context);
  if (!has_context) return;
  if (s_hold_fbo) p_glDeleteFramebuffers(1, &s_hold_fbo);
  if (s_hold_tex) glDeleteTextures(1, &s_hold_tex);
  if (s_hold_src.fbo) p_glDeleteFramebuffers(1, &s_hold_src.fbo);
  if (s_hold_src.tex) glDeleteTextures(1, &s_hold_src.tex);
  s_hold_src = HoldSource{};
  if (s_fmvhd_tex) glDeleteTextures(1, &s_fmvhd_tex);
  s_hold_tex = s_hold_fbo = s_fmvhd_tex = 0;
  present_compose_release();
}

// ---- Tail ---------------------------------------------------------------------------------------------------------
// A dynamic-resolution step requested while presenting could not run then; it runs once GL may be used here.
void present_tail(void) {
  if (!s_dyn_pending || !may_use_gl_here()) return;
  const int n = s_dyn_pending;
  s_dyn_pending = 0;
  dyn_apply(n);
}

// ---- CPU frame ------------------------------------------------------------------------------------------------------
void gl_renderer_present(const uint32_t* pixels, int width, int height, int filter, int force_4_3, int visible_width,
                         uint64_t cycles, uint32_t frame, uint32_t fmv_epoch, uint32_t cd_generation,
                         int32_t cd_start_lba, int32_t cd_delivered_lba, uint32_t mdec_decodes) {
  gl_rth_acquire("present");
  if (!s_ctx || !s_raster_ok) return;
  FmvHdFrame hd = {nullptr, 0, 0, 0};
  bool use_hd = false;
  if (s_present_d24 || s_present_movie) {
    FmvHdQuery q = {cycles, frame, fmv_epoch, cd_generation, cd_start_lba, cd_delivered_lba, (int32_t)mdec_decodes, 0};
    use_hd = pixels && gpu_fmv_hd_lookup(pixels, width, height, visible_width, &q, &hd) && hd.pixels &&
             hd.width > 0 && hd.height > 0;
  } else {
    gpu_fmv_hd_reset_tracking();
  }
  int ww, wh;
  present_window_size(&ww, &wh);
  interp_forget_history();
  int x, y, dw, dh, sw = width, sh = height;
  p_glUseProgram(s_present_prog);
  p_glActiveTexture(GL_TEXTURE0);
  present_uniform_i(s_present_uTex, 0);
  present_uniform_f(s_present_uGamma, s_present_gamma);
  present_uniform_i(s_present_uChroma, 0);
  if (use_hd) {
    present_fit(ww, wh, hd.width, hd.height, &x, &y, &dw, &dh);
    if (!s_fmvhd_tex) glGenTextures(1, &s_fmvhd_tex);
    glBindTexture(GL_TEXTURE_2D, s_fmvhd_tex);
    present_tex_params(GL_LINEAR);
    if (hd.width != s_fmvhd_w || hd.height != s_fmvhd_h || hd.serial != s_fmvhd_serial)
      upload_frame(s_fmvhd_tex, &s_fmvhd_w, &s_fmvhd_h, hd.pixels, hd.width, hd.height, GL_RGBA);
    s_fmvhd_serial = hd.serial;
    sw = hd.width;
    sh = hd.height;
    present_uniform_i(s_present_uSharp, 0);
    set_scanlines(sh, dh);
    // The whole frame edge to edge: the viewport's edges are the frame's, so pixel centres fall on texel centres at
    // 1:1 and clamp-to-edge keeps the border; a rect inset by half a texel would blur every edge under linear.
    if (s_present_uUvRect >= 0) p_glUniform4f(s_present_uUvRect, 0.0f, 0.0f, 1.0f, 1.0f);
    present_clear_margins(ww, wh, x, y, dw, dh);
    glViewport(x, y, dw, dh);
    draw_cpu_picture(0, sh, dh, 0.0f, 0.0f, 1.0f, 1.0f);
    present_fill_window(kFillCompose, x, y, dw, dh);
  } else {
    if (force_4_3)
      present_fit(ww, wh, 4, 3, &x, &y, &dw, &dh);
    else
      present_fit(ww, wh, s_aspect_num, s_aspect_den, &x, &y, &dw, &dh);
    if (height >= 1 && height <= 191) {
      const int nh = dh * height / 240 > 1 ? dh * height / 240 : 1;
      y += (dh - nh) / 2;
      dh = nh;
    }
    float right = width > 0 ? 1.0f - 0.5f / width : 1.0f;
    if (visible_width > 0 && visible_width < width) {
      dw = (int)((int64_t)dw * visible_width / width) > 1 ? (int)((int64_t)dw * visible_width / width) : 1;
      right = (float)visible_width / width - 0.5f / width;
    }
    const int m = filter ? s_fmv_filter_cfg - 1 : -1;
    glBindTexture(GL_TEXTURE_2D, s_present_tex);
    const GLint f = m < 0 ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    if (pixels && width > 0 && height > 0)
      upload_frame(s_present_tex, &s_present_w, &s_present_h, pixels, width, height, GL_BGRA);
    const int sharp = m > 0 && width > 0 && height > 0 ? m : 0;
    present_uniform_i(s_present_uSharp, sharp);
    if (sharp > 0) {
      present_uniform_2f(s_present_uTexSize, (float)width, (float)height);
      present_uniform_2f(s_present_uSharpScale, (float)dw / width, (float)dh / height);
    }
    set_scanlines(height, dh);
    const bool whole = width > 0 && height > 0;
    const float uv[4] = {whole ? 0.5f / width : 0.0f, whole ? 0.5f / height : 0.0f, whole ? right : 1.0f,
                         whole ? 1.0f - 0.5f / height : 1.0f};
    if (s_present_uUvRect >= 0) p_glUniform4f(s_present_uUvRect, uv[0], uv[1], uv[2], uv[3]);
    present_clear_margins(ww, wh, x, y, dw, dh);
    glViewport(x, y, dw, dh);
    if (s_fmv_chroma && s_present_d24) {
      present_uniform_i(s_present_uChroma, 1);
      present_uniform_2f(s_present_uTexSize, (float)width, (float)height);
      ++s_fmv_chroma_frames;
      present_draw_triangle();
      present_uniform_i(s_present_uChroma, 0);
    } else {
      draw_cpu_picture(sharp, height, dh, uv[0], uv[1], uv[2], uv[3]);
    }
    present_fill_window(kFillCompose, x, y, dw, dh);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glUseProgram(0);
  pres_record(kPresentCpu, 0, 0, sw, sh, x, y, dw, dh);
  hold_capture_drawable();
  swap_and_count(kPresentCpu);
}

// ---- Blank ----------------------------------------------------------------------------------------------------------
void gl_renderer_present_blank(void) {
  gl_rth_acquire("present_blank");
  if (!s_ctx) return;
  int ww, wh;
  present_window_size(&ww, &wh);
  interp_forget_history();
  clear_window();
  pres_record(kPresentBlank, 0, 0, 0, 0, 0, 0, ww, wh);
  hold_capture_drawable();
  swap_and_count(kPresentBlank);
}

// ---- Held frame -----------------------------------------------------------------------------------------------------
int gl_renderer_present_hold_last(void) {
  gl_rth_acquire("present_hold_last");
  if (!s_ctx || !s_win || s_hold_kind == 0 || !s_hold_image.tex) return 0;
  int ww, wh;
  present_window_size(&ww, &wh);
  if (ww <= 0 || wh <= 0) return 0;
  clear_window();
  const HoldImage img = s_hold_image;
  int x = 0, y = 0, w = ww, h = wh;
  if (s_hold_kind == 1) {
    if (img.w > 0 && img.h > 0 && (int64_t)wh * img.w != (int64_t)ww * img.h) {
      if ((int64_t)ww * img.h > (int64_t)wh * img.w) {
        w = (int)((int64_t)wh * img.w / img.h) > 1 ? (int)((int64_t)wh * img.w / img.h) : 1;
        x = (ww - w) / 2;
      } else {
        h = (int)((int64_t)ww * img.h / img.w) > 1 ? (int)((int64_t)ww * img.h / img.w) : 1;
        y = (wh - h) / 2;
      }
    }
    present_target_quad(img.tex, (float)img.w, (float)img.h, 0, 0, img.w, img.h, 0, x, y, w, h, 0, 0, 1);
  } else if (s_hold_kind == 3) {
    hold_show_source(ww, wh);
  } else {
    if (s_hold_force_4_3)
      present_fit(ww, wh, 4, 3, &x, &y, &w, &h);
    else
      present_fit(ww, wh, s_aspect_num, s_aspect_den, &x, &y, &w, &h);
    present_target_quad(img.tex, (float)img.w, (float)img.h, 0, 0, img.w, img.h, s_hold_linear, x, y, w, h, 1, 1, 1);
    local_pair_present_shared(&x, &y, &w, &h);
    hold_capture_drawable();
  }
  gpu_timeline_note(6, 4, 0);
  present_swap_counted();
  return 1;
}

// ---- Invalidate and probe ---------------------------------------------------------------------------------------
void gl_renderer_invalidate_present(void) {
  gl_rth_acquire("invalidate_present");
  memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
  s_last_present_path = kPresentNone;
  s_force_present_remaining = 8;
  hold_drop();
  interp_forget_history();
}

void gl_renderer_present_force_next(void) {
  // Taking the context from the running render thread would break frame generation's history, and the shot asked
  // for would then show a disturbed sequence: the request waits for the render thread's next present instead.
  if (rt_running() && !rt_on_render_thread()) {
    s_force_present_asked.store(1);
    return;
  }
  gl_rth_acquire("present_force_next");
  if (s_force_present_remaining < 1) s_force_present_remaining = 1;
}

void present_take_forced_request(void) {
  if (s_force_present_asked.exchange(0) && s_force_present_remaining < 1) s_force_present_remaining = 1;
}

void gl_renderer_present_probe_reset(void) {
  gl_rth_acquire("present_probe_reset");
  s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0;
}

void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int32_t* forced) {
  gl_rth_acquire("present_probe_take");
  if (skips) *skips = s_probe_skip, s_probe_skip = 0;
  if (swaps) *swaps = s_probe_swap, s_probe_swap = 0;
  if (dirty_marks) *dirty_marks = s_probe_dirty_marks, s_probe_dirty_marks = 0;
  if (forced) *forced = s_force_present_remaining;
}

void present_test_reread_env(void) {
  s_probe_env = -1;
  present_compose_reread_env();
}
}
