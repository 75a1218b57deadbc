// Frame generation's GL resources on the render thread: the copies of the high-resolution and widescreen surfaces
// the redraw draws into, the kept real frame that a sequence shows at its end, the nearest-neighbour blit between
// framebuffers, and the composition of a generated picture onto the window the way a real present draws it.
#include <stdio.h>
#include <string.h>

#include "gl/gl_fill.h"
#include "gl/gl_rt.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "present/fg_plan.h"
#include "present/fg_tick.h"
#include "present/post_stages.h"
#include "present/present_paths.h"
#include "present/present_surfaces.h"
#include "present/present_swap.h"

// Zero means not made. While it replays, make_frame puts these names in place of the back end's
// live ones and restores those afterwards, so the surfaces must not be freed or remade in between.
GLuint s_fg_hr_fbo = 0, s_fg_hr_tex = 0, s_fg_hr_rb = 0, s_fg_w_fbo = 0, s_fg_w_tex = 0, s_fg_w_rb = 0;
GLuint s_fg_real_fbo = 0, s_fg_real_tex = 0;
int32_t s_fg_real_w = 0, s_fg_real_h = 0, s_fg_real_kept = 0, s_fg_capture_real = 0;

namespace {
// Set only after an allocation succeeds and zeroed before each attempt, so a failed surface is
// tried again on the next call.
int s_hr_made = 0, s_w_made = 0, s_w_width = 0;  // scale (and wide width) each surface was made for; 0 = none

// Zeroes the names after deleting them, so dropping twice is harmless. The kept real frame has no
// renderbuffer and passes a zero in its place.
void drop(GLuint* fbo, GLuint* tex, GLuint* rb) {
  if (*fbo) p_glDeleteFramebuffers(1, fbo);
  if (*tex) glDeleteTextures(1, tex);
  if (*rb) p_glDeleteRenderbuffers(1, rb);
  *fbo = *tex = *rb = 0;
}
}  // namespace

extern "C" {

void fg_surface_warm(uint32_t fbo) {
  p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  // A scissor left on would limit the clear to its rectangle, and a partial stencil mask would
  // leave stencil bits unwritten.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glClearStencil(0);
  glClearDepth(1.0);
  glStencilMask(0xFF);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glFlush();
  // The first generations into a new surface pay for its first touch: not what a generation costs.
  fg_cost_cold(fg_cost_instance(), 2);
}

// Remakes a surface only when its scale or wide width no longer matches; a scale of 0 or less
// counts as 1. fg_tick calls this before it starts its timer query, so that making a surface is
// not measured as part of a generation. Without `with_wide` an existing wide surface is left as it
// is.
int fg_surfaces_ensure(int with_wide) {
  const int S = s_hr_scale > 0 ? s_hr_scale : 1;
  if (s_hr_made != S || !s_fg_hr_fbo) {
    drop(&s_fg_hr_fbo, &s_fg_hr_tex, &s_fg_hr_rb);
    s_hr_made = 0;
    if (!hr_alloc_surface(S, &s_fg_hr_tex, &s_fg_hr_rb, &s_fg_hr_fbo)) return 0;
    s_hr_made = S;
    fg_surface_warm(s_fg_hr_fbo);
  }
  if (with_wide && (s_w_made != S || s_w_width != g_wide_w || !s_fg_w_fbo)) {
    drop(&s_fg_w_fbo, &s_fg_w_tex, &s_fg_w_rb);
    s_w_made = s_w_width = 0;
    if (g_wide_w <= 0 || !wide_alloc_surface(S, &s_fg_w_tex, &s_fg_w_rb, &s_fg_w_fbo)) return 0;
    s_w_made = S;
    s_w_width = g_wide_w;
    fg_surface_warm(s_fg_w_fbo);
  }
  return 1;
}

void fg_surfaces_free(void) {
  drop(&s_fg_hr_fbo, &s_fg_hr_tex, &s_fg_hr_rb);
  drop(&s_fg_w_fbo, &s_fg_w_tex, &s_fg_w_rb);
  GLuint none = 0;
  drop(&s_fg_real_fbo, &s_fg_real_tex, &none);
  s_hr_made = s_w_made = s_w_width = 0;
  s_fg_real_w = s_fg_real_h = s_fg_real_kept = 0;
}

// Both rectangles have the same size, so pixels are copied one to one. blit_scaled passes native
// units times the scale: columns 10 to 30 moved by 320 at scale 4 read from 1320, write to 40 and
// are 80 wide. Only colour is copied, and framebuffer 0 is left bound with the scissor off.
void fg_blit2(uint32_t src_fbo, uint32_t dst_fbo, int sx, int sy, int dx, int dy, int w, int h) {
  if (w <= 0 || h <= 0) return;
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst_fbo);
  p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Reads the picture from the window's own framebuffer, so it has to run before the swap, after
// which those contents are undefined. The texture is remade only when the window size changes.
// Returns 0 for an empty window or an incomplete framebuffer.
int fg_keep_real(void) {
  int ww, wh;
  present_window_size(&ww, &wh);
  if (ww <= 0 || wh <= 0) return 0;
  if (!s_fg_real_fbo || s_fg_real_w != ww || s_fg_real_h != wh) {
    GLuint none = 0;
    drop(&s_fg_real_fbo, &s_fg_real_tex, &none);
    glGenTextures(1, &s_fg_real_tex);
    glBindTexture(GL_TEXTURE_2D, s_fg_real_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, ww, wh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    present_tex_params(GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glGenFramebuffers(1, &s_fg_real_fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_fg_real_fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_fg_real_tex, 0);
    const GLenum st = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (st != GL_FRAMEBUFFER_COMPLETE) {
      printf("tovrik: GL FBO incomplete (0x%X)\n", st);
      drop(&s_fg_real_fbo, &s_fg_real_tex, &none);
      s_fg_real_w = s_fg_real_h = 0;
      return 0;
    }
    s_fg_real_w = ww;
    s_fg_real_h = wh;
  }
  fg_blit2(0, s_fg_real_fbo, 0, 0, 0, 0, ww, wh);
  gl_fill_note(kFillFrameGen, ww, wh, (uint64_t)ww * (uint64_t)wh);
  s_fg_real_kept = 1;
  return 1;
}

// Every way fg_tick ends a sequence comes through here. Pending is cleared first, so the sequence
// ends even when no picture was kept; clearing the kept flag shows each kept picture once at most.
void fg_present_real(void) {
  s_fg_pending = 0;
  if (!s_fg_real_kept) return;
  s_fg_real_kept = 0;
  int ww, wh;
  present_window_size(&ww, &wh);
  // The copy keeps its old size and starts at the bottom left corner. A 1280x720 picture in a
  // window grown to 1920x1080 leaves the right and top uncovered, hence the clear to black.
  if (ww != s_fg_real_w || wh != s_fg_real_h) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, ww, wh);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  fg_blit2(s_fg_real_fbo, 0, 0, 0, 0, 0, s_fg_real_w, s_fg_real_h);
  // Set before the swap, so fg_presented_flips already gives this picture's number while it is
  // being shown.
  s_fg_shown_flips = s_fg_held_flip;
  present_swap_kept();
  s_fg_real.fetch_add(1);
  s_fg_due = fg_next_due(s_fg_due, rt_now_ns(), s_fg_step_ns);
}

// A `wide_fbo` of 0 selects the high-resolution surface. There a nonzero `v1` fits the picture to
// 4:3; wide pictures ignore `v1` and use the set aspect.
void fg_compose(const FgRecordedFrame* f, uint32_t wide_fbo, uint32_t wide_tex, int32_t v0, int32_t v1) {
  int ww, wh, fx, fy, fw, fh;
  present_window_size(&ww, &wh);
  const bool wide = wide_fbo != 0;
  if (!wide && v1)
    present_fit(ww, wh, 4, 3, &fx, &fy, &fw, &fh);
  else
    present_fit(ww, wh, s_aspect_num, s_aspect_den, &fx, &fy, &fw, &fh);
  // make_frame sets s_fg_reprojected_now just around this call when the warp was accepted. That
  // warp wrote straight into the wide surface, and the base copy into the high-resolution one was
  // skipped.
  if (wide && !s_fg_reprojected_now) wide_blit_center(wide_fbo, f->display[0]);
  present_clear_margins(ww, wh, fx, fy, fw, fh);
  const int S = s_hr_scale > 0 ? s_hr_scale : 1;
  if (wide) {
    // The wide surface holds a single buffer, so its columns start at 0, while the 1024x512
    // surface keeps the buffer at its own column: one at 320 is read from 320 there. Rows start at
    // display[1] in both.
    present_target_quad(wide_tex, (float)g_wide_w, 512.0f, 0, f->display[1], g_wide_w, f->display[3], v0, fx, fy, fw,
                        fh, 1, 1, S);
  } else {
    present_bezel(ww, wh, fx, fy, fw, fh);
    present_target_quad(s_fg_hr_tex, 1024.0f, 512.0f, f->display[0], f->display[1], f->display[2], f->display[3], v0,
                        fx, fy, fw, fh, 1, 1, f->output_scale > 0 ? f->output_scale : S);
  }
  if (postfx_any_on()) postfx_present(0, 0, fx, fy, fw, fh);
}

}  // extern "C"
