// Stereo and local pairs on the renderer's side: each eye's transaction stages its picture into the filling pair,
// a pair with both eyes becomes the published one the present path shows, and armed dumps write published pairs
// as PNG files. A plugin can read a staged pair back as RGBA rows. Guest thread with the GL context.
#include "present/stereo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_coherence.h"
#include "gl/gl_rt.h"
#include "gl/gl_state.h"
#include "core/psx_devices.h"
#include "present/png_write.h"
#include "present/present_paths.h"
#include "present/present_surfaces.h"
#include "present/xr.h"
#include "present/render_pass_gl.h"

namespace {

constexpr int kSiteEyeFlat = 12601, kSiteEyeTex = 12602;

// Two slots used in turn: s_pair[s_cur] is the published pair, the other one is being filled.
// Publishing only flips s_cur, so no pixels are copied and the shown pair stays intact while the
// next one is staged. s_valid says whether the published slot counts, and s_mode is 0 off, 1
// stereo or 2 local pair.
StereoPairStage s_pair[2];
int s_cur = 0, s_valid = 0, s_mode = 0;
uint64_t s_presents = 0;
GLuint s_rb_fbo = 0, s_rb_tex = 0;
GLuint s_local_shared_fbo = 0, s_local_shared_tex = 0;  // the picture a local pair shows twice

StereoPairStage& staging() { return s_pair[s_cur ^ 1]; }
void guard(const char* reason) { gl_rth_acquire(reason); }

// A path that can't be opened is skipped silently, and dump_pair still counts the pair as dumped.
void write_png(const char* path, const uint8_t* rgb, int w, int h) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return;
  png_write_rgb(f, rgb, uint32_t(w), uint32_t(h));
  std::fclose(f);
}

// Writes left, right and side-by-side images. The left eye's size serves for both eyes because
// gl_renderer_stereo_publish refuses pairs whose eyes differ in size.
void dump_pair(const StereoPairStage& p) {
  const int w = p.eye_w[0], h = p.eye_h[0];
  const size_t eye = size_t(w) * h * 3;
  uint8_t* l = static_cast<uint8_t*>(std::malloc(eye));
  uint8_t* r = static_cast<uint8_t*>(std::malloc(eye));
  uint8_t* sbs = static_cast<uint8_t*>(std::malloc(eye * 2));
  // If an allocation or a readback fails, nothing is written and the armed count stays, so the
  // next published pair is tried instead.
  if (l && r && sbs && pass_read_rgb(p.eye_tex[0], w, h, l) && pass_read_rgb(p.eye_tex[1], w, h, r)) {
    const size_t row = size_t(w) * 3;
    for (int y = 0; y < h; y++) {
      // Each output row is a left row followed by a right row. At w = 320 a row is 960 bytes, so
      // for y = 1 the left half starts at byte 1920 and the right half at 2880.
      std::memcpy(sbs + 2 * row * y, l + row * y, row);
      std::memcpy(sbs + 2 * row * y + row, r + row * y, row);
    }
    char path[512];
    const unsigned long long id = (unsigned long long)p.pair_id;
    std::snprintf(path, sizeof path, "%s/p%06llu_%s.png", s_stereo_dump_folder, id, "left");
    write_png(path, l, w, h);
    std::snprintf(path, sizeof path, "%s/p%06llu_%s.png", s_stereo_dump_folder, id, "right");
    write_png(path, r, w, h);
    std::snprintf(path, sizeof path, "%s/p%06llu_sbs.png", s_stereo_dump_folder, id);
    write_png(path, sbs, w * 2, h);
    // The record array holds 100 entries; pairs beyond that would still be written as images but
    // leave no record.
    if (s_stereo_nrecords < 100) {
      StereoCaptureRecord& c = s_stereo_records[s_stereo_nrecords++];
      c.pair_id = p.pair_id;
      c.guest_cycle = p.guest_cycle;
      c.width = uint32_t(w);
      c.height = uint32_t(h);
      std::memcpy(c.view, p.view, sizeof c.view);
    }
    s_stereo_dumps_left--;
  }
  std::free(l);
  std::free(r);
  std::free(sbs);
}

}  // namespace

extern "C" {

// A pair whose textures the renderer shutdown deleted is no pair.
const StereoPairStage* stereo_current_pair(void) {
  return s_valid && s_pair[s_cur].eye_tex[0] ? &s_pair[s_cur] : nullptr;
}
int gl_renderer_stereo_mode(void) { return s_mode; }
void gl_renderer_stereo_count_present(void) { s_presents++; }

// Opens one eye's transaction and notes its rectangle in the filling pair. When the transaction is
// refused, the rectangle stays as it was. Each successful begin needs a gl_renderer_stereo_end,
// which restores the transaction.
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse) {
  guard("stereo_begin");
  if (!transaction_begin(x, y, w, h, 0, 0, reuse, 1)) return 0;
  stereo_stage_rect(x, y, w, h);
  return 1;
}

void stereo_stage_rect(int x, int y, int w, int h) {
  StereoPairStage& p = staging();
  p.x = x;
  p.y = y;
  p.w = w;
  p.h = h;
}

// Ends an eye's transaction, copying its picture into the filling pair first if commit is set. The
// transaction is restored on both paths. A discarded eye returns 1; a commit with a bad eye index,
// an oversized picture or a GL error returns 0.
int gl_renderer_stereo_end(int eye, int commit) {
  guard("stereo_end");
  if (!s_pass_active) return 0;
  // Batched draws must reach the high-resolution framebuffer before the blit, or the staged eye
  // would lack them.
  gl_flush_batches(kSiteEyeFlat, kSiteEyeTex);
  const int s = s_hr_scale;
  if (eye < 2 && eye >= 0 && commit && render_pass_eye_fits(s, s_pass_w, s_pass_h)) {
    StereoPairStage& p = staging();
    const int w = s * s_pass_w, h = s * s_pass_h;
    int ok = pass_make_color_fbo(&p.eye_fbo[eye], &p.eye_tex[eye], w, h, GL_RGBA8, 0);
    if (ok) {
      // Clears an error left by earlier calls so that the check after the blit doesn't blame this
      // copy for it.
      glGetError();
      p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
      p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, p.eye_fbo[eye]);
      // The pass rectangle is in VRAM units and the source is scaled by s. With s = 2, a 320 x 240
      // pass at (0, 256) is read from (0, 512) to (640, 992) and lands at the eye texture's
      // origin, pixel for pixel.
      p_glBlitFramebuffer(s_pass_x * s, s_pass_y * s, s_pass_x * s + w, s_pass_y * s + h, 0, 0, w, h,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
      p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
      ok = glGetError() == GL_NO_ERROR;
    }
    // The eye's bit is set only after a good copy, so a failed one can't complete the pair.
    if (ok) {
      p.eye_w[eye] = w;
      p.eye_h[eye] = h;
      p.mask |= 1u << eye;
    }
    transaction_restore_ex(0);
    return ok;
  }
  transaction_restore_ex(0);
  return !commit;
}

// Needed before the first eye of a new pair: publishing flips the slots without clearing a mask,
// so the slot to be filled next can still carry 3 from an older pair, and its old eyes would count
// as staged.
void gl_renderer_stereo_stage_reset(void) {
  guard("stereo_stage_reset");
  staging().mask = 0;
}

// Needs both eyes at equal size; otherwise it returns 0 and the previous pair stays published.
// Null views leave the slot's earlier view values in place.
int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t cycle, const int32_t views[2][3]) {
  guard("stereo_publish");
  StereoPairStage& p = staging();
  if (p.mask != 3u || p.eye_w[0] != p.eye_w[1] || p.eye_h[0] != p.eye_h[1]) return 0;
  p.pair_id = pair_id;
  p.guest_cycle = cycle;
  if (views) std::memcpy(p.view, views, sizeof p.view);
  s_cur ^= 1;
  s_valid = 1;
  // s_cur has already flipped, so this dumps the pair just published.
  if (s_stereo_dumps_left > 0 && s_stereo_dump_folder[0]) dump_pair(s_pair[s_cur]);
  return 1;
}

// Reads the filling pair, so it has to run before publish flips the slots. Each eye is scaled from
// its staged size to w x h in a scratch target, and both are then read in one call. dst must hold
// w * 2h * 4 bytes.
int gl_renderer_stereo_stage_readback_pair(int w, int h, uint8_t* dst) {
  guard("capture_readback_pair");
  const StereoPairStage& p = staging();
  if (w < 1 || w > 1024 || h < 1 || h > 512 || !dst || p.mask != 3u) return 0;
  if (!pass_make_color_fbo(&s_rb_fbo, &s_rb_tex, w, 2 * h, GL_RGBA8, 0)) return 0;
  GLint rfb = 0, dfb = 0, tex = 0, pack_align = 0, pack_buf = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &rfb);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &dfb);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack_align);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  // The scissor test clips blits too, and would cut the eyes to whatever rectangle was last set.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_rb_fbo);
  for (int e = 0; e < 2; e++) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p.eye_fbo[e]);
    // With h = 240 the left eye fills rows 0 to 239 and the right eye rows 240 to 479.
    p_glBlitFramebuffer(0, 0, p.eye_w[e], p.eye_h[e], 0, e * h, w, e * h + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_rb_fbo);
  // With a pack buffer bound, GL would take dst as an offset into that buffer rather than as a
  // memory address.
  p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // Keeps rows tightly packed: at alignment 8, a 3-pixel row of 12 bytes would be padded to 16.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, 2 * h, GL_RGBA, GL_UNSIGNED_BYTE, dst);
  glPixelStorei(GL_PACK_ALIGNMENT, pack_align);
  p_glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_buf));
  glBindTexture(GL_TEXTURE_2D, GLuint(tex));
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(rfb));
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(dfb));
  if (scissor) glEnable(GL_SCISSOR_TEST);
  if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
  return 1;
}

// Accepts 0 and 1 only; mode 2 is set through gl_renderer_local_pair_set_presentation. A change of
// mode drops the published pair and both masks, so a pair made for one mode is never shown in
// another. Setting the same mode again keeps them.
int gl_renderer_stereo_set_presentation(int mode) {
  guard("stereo_set_presentation");
  if (mode != 0 && mode != 1) return 0;
  if (mode != s_mode) {
    s_valid = 0;
    s_pair[0].mask = s_pair[1].mask = 0;
  }
  s_mode = mode;
  return 1;
}

// A zero flag sets mode 0 whatever was on before, so it also switches stereo off.
int gl_renderer_local_pair_set_presentation(int flag) {
  guard("local_pair_set_presentation");
  const int mode = flag ? 2 : 0;
  if (mode != s_mode) {
    s_valid = 0;
    s_pair[0].mask = s_pair[1].mask = 0;
  }
  s_mode = mode;
  return 1;
}

// Drops the pairs' validity but keeps their textures for later staging, and disarms any pending
// dumps.
void gl_renderer_stereo_reset(void) {
  guard("stereo_reset");
  s_valid = 0;
  s_pair[0].mask = s_pair[1].mask = 0;
  s_mode = 0;
  s_stereo_dumps_left = 0;
  s_stereo_nrecords = 0;
  s_presents = 0;
}

// Pair fields read 0 while nothing is published. staged_mask comes from the filling slot, the rest
// of the pair data from the published one.
void gl_renderer_stereo_diag(StereoDiag* out) {
  guard("stereo_diag");
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  const StereoPairStage& p = s_pair[s_cur];
  out->pair_id = s_valid ? p.pair_id : 0;
  out->guest_cycle = s_valid ? p.guest_cycle : 0;
  out->presents = s_presents;
  out->valid = uint32_t(s_valid);
  out->staged_mask = s_pair[s_cur ^ 1].mask;
  out->mode = uint32_t(s_mode);
  out->width = s_valid ? uint32_t(p.eye_w[0]) : 0;
  out->height = s_valid ? uint32_t(p.eye_h[0]) : 0;
}



void local_pair_present_shared(int* x, int* y, int* w, int* h) {
  // With no fresh pair to show, both players still get their half: the one picture is shown twice at 8:3.
  if (s_mode != 2 || s_pass_active || !s_ctx || !s_win || !x || !y || !w || !h) return;
  int ww, wh;
  present_window_size(&ww, &wh);
  // The rectangle must lie wholly inside the window, since pixels copied from outside the
  // framebuffer are undefined.
  if (*x < 0 || *y < 0 || *w <= 0 || *h <= 0 || *x + *w > ww || *y + *h > wh) return;
  // Made like every pass surface, so the renderer's shutdown releases it with them.
  if (!pass_make_color_fbo(&s_local_shared_fbo, &s_local_shared_tex, *w, *h, GL_RGBA8, 0)) return;
  // The picture is copied out of the window's own framebuffer before the clear below wipes it.
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, s_local_shared_tex);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, *x, *y, *w, *h);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The copied size is kept because *w and *h are about to become the fitted rectangle.
  const int cw = *w, ch = *h;
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // glClear obeys the scissor test, so a leftover scissor would leave parts of the old picture
  // around the two halves.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glViewport(0, 0, ww, wh);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Fits by width first, then by height. A 1920 x 1080 window gives 1920 x 720 at y = 180; a 1920
  // x 600 one would need 720 rows, so it becomes 1600 x 600 at x = 160.
  int fw = ww, fh = ww * 3 / 8;
  if (fh > wh) {
    fh = wh;
    fw = wh * 8 / 3;
  }
  *x = (ww - fw) / 2;
  *y = (wh - fh) / 2;
  *w = fw;
  *h = fh;
  // The right half takes fw - half, so an odd width leaves no gap: 1601 splits into 800 and 801.
  const int half = fw / 2;
  present_target_quad(s_local_shared_tex, float(cw), float(ch), 0, 0, cw, ch, 0, *x, *y, half, fh, 0, 0, 1);
  present_target_quad(s_local_shared_tex, float(cw), float(ch), 0, 0, cw, ch, 0, *x + half, *y, fw - half, fh, 0, 0,
                      1);
}

// Fresh means at most 24 vblanks old, inclusive. The first test also keeps the unsigned
// subtraction from wrapping when the clock is behind the pair's stamp.
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now, uint64_t vblank_cycles) {
  return now >= pair_cycle && now - pair_cycle <= 24u * vblank_cycles;
}

// A pair matches the presented rectangle by its size alone; where it lies is the pair's own x and y.
int stereo_present_pair(int /*x*/, int /*y*/, int w, int h) {
  const StereoPairStage* p = stereo_current_pair();
  if (!p || !s_mode || s_pass_active) return 0;
  if (!render_pass_stereo_pair_fresh(p->guest_cycle, psx_cycle_count, g_psx_vblank_cycles)) return 0;
  // The eye width must also match the current scale: a 320-wide pair staged at scale 2 is 640 wide
  // and is turned down once the scale is 3, until a new pair is published.
  if (p->w != w || p->h != h || p->eye_w[0] != s_hr_scale * w) return 0;
  if (s_mode == 2 ? gl_renderer_local_pair_unavailable() : gl_renderer_stereo_unavailable()) return 0;
  int ww, wh, fx, fy, fw, fh;
  present_window_size(&ww, &wh);
  gl_perf_present_enter();
  // 1 left eye alone, 3 right eye alone, anything else both side by side.
  const int m = s_mode != 2 && xr_mirror_active() ? xr_mirror_mode() : 2;
  const int one = m == 1 ? 0 : m == 3 ? 1 : -1;
  // A single eye is fitted by its own pixel size, a local pair as two 4:3 pictures (8:3), and
  // stereo at twice the configured aspect's width, so 16:9 becomes 32:9.
  if (one >= 0)
    present_fit(ww, wh, p->eye_w[one], p->eye_h[one], &fx, &fy, &fw, &fh);
  else if (s_mode == 2)
    present_fit(ww, wh, 8, 3, &fx, &fy, &fw, &fh);
  else
    present_fit(ww, wh, 2 * s_aspect_num, s_aspect_den, &fx, &fy, &fw, &fh);
  present_clear_margins(ww, wh, fx, fy, fw, fh);
  if (one >= 0) {
    present_target_quad(p->eye_tex[one], float(p->eye_w[one]), float(p->eye_h[one]), 0, 0, p->eye_w[one],
                        p->eye_h[one], 0, fx, fy, fw, fh, 1, 1, 1);
  } else {
    const int half = fw / 2;
    present_target_quad(p->eye_tex[0], float(p->eye_w[0]), float(p->eye_h[0]), 0, 0, p->eye_w[0], p->eye_h[0], 0, fx,
                        fy, half, fh, 1, 1, 1);
    present_target_quad(p->eye_tex[1], float(p->eye_w[1]), float(p->eye_h[1]), 0, 0, p->eye_w[1], p->eye_h[1], 0,
                        fx + half, fy, fw - half, fh, 1, 1, 1);
  }
  pres_record(kPresentStereo, p->x, p->y, w, h, fx, fy, fw, fh);
  hold_capture_drawable();
  present_swap_counted();
  s_presents++;
  // The corners are inclusive, hence the - 1: x = 0 with w = 320 ends at 319.
  present_dirty_rect(p->x, p->y, p->x + w - 1, p->y + h - 1, 0);
  present_count_forced();
  s_last_present_path = kPresentStereo;
  return 1;
}

}  // extern "C"
