// The GL state every draw of the drawing core sets from the console's drawing state: the high-resolution target
// with the drawing-area scissor, blending for the four semi-transparency modes, the stencil bit that stands for
// the VRAM mask bit, the pass sequence of a textured batch, the bloom-source marks presentation's post effects
// read, the precise-depth test around a draw, and the widescreen backdrop class of a primitive. Called by the
// batch flushes, the immediate primitives and the queued-draw replay, on the thread that owns the GL context.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "gl/gl_draw.h"
#include "gl/gl_rt.h"
#include "gpu/gpu_ws.h"
#include "gpu/sw_renderer.h"
#include "gpu/ws_engine.h"
#include "present/render_pass_gl.h"

namespace {
// Holds the tolerance once it has been read. Stored values lie in 0 to 0.5, so a negative value
// can only mean that the next call has to read the environment.
float s_pgxp_depth_tol = -1.0f;  // -1 = not read yet

// Copies the bits rather than converting the number, so a constant written as a bit pattern
// reaches GL exactly.
float bits_float(uint32_t b) {
  float f;
  memcpy(&f, &b, sizeof f);
  return f;
}

// Write mask 1 confines the change to bit 0; bit 1 carries the bloom marks and must survive.
void stencil_always_replace_one() {
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  glStencilFunc(GL_ALWAYS, 1, 1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}

// Per-texel dual-source blending: the program's second output carries each texel's destination factor.
void dual_source_blend() {
  glEnable(GL_BLEND);
  p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  // Colour becomes source + destination * second output's alpha. Alpha is simply replaced, because
  // it carries the mask bit.
  p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
}

// With mask_set 0 the stencil isn't written at all, so the caller has to mark it stale for the
// main surface.
void dual_source_stencil(int mask_set) {
  if (mask_set)
    stencil_always_replace_one();
  else
    glDisable(GL_STENCIL_TEST);
}

// The semi-transparent texels of a single-mode batch: their bit 15 is set, so the mask bit becomes 1.
void second_pass_stencil(int mask_check) {
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  // The test passes only where bit 0 is 0, so inverting yields 1. GL_REPLACE would write the
  // reference value, which is 0 here.
  if (mask_check) {
    glStencilFunc(GL_EQUAL, 0, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
  } else {
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  }
}
}  // namespace

extern "C" {
uint64_t s_gl_draw_calls = 0;
}

void gl_draw_arrays(GLenum mode, int first, int count) {
  ++s_gl_draw_calls;
  glDrawArrays(mode, first, count);
}

// Drawing-area edges are inclusive VRAM pixels, narrowed to the open render pass and then scaled.
// With `scissor` 0 the test is enabled but the previous rectangle stays in force.
void hr_begin(int scissor) {
  const int s = s_hr_scale;
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glViewport(0, 0, 1024 * s, 512 * s);
  glEnable(GL_SCISSOR_TEST);
  if (!scissor) return;
  int x1 = s_area_x1, y1 = s_area_y1, x2 = s_area_x2, y2 = s_area_y2;
  if (s_pass_active) {
    if (s_pass_x > x1) x1 = s_pass_x;
    if (s_pass_y > y1) y1 = s_pass_y;
    if (s_pass_x + s_pass_w - 1 < x2) x2 = s_pass_x + s_pass_w - 1;
    if (s_pass_y + s_pass_h - 1 < y2) y2 = s_pass_y + s_pass_h - 1;
  }
  // An empty intersection gives size 0, since glScissor rejects negative sizes: edges 0 and 319
  // give 320, while 100 and 50 give -50, clamped to -1, hence 0.
  const int w = (x2 - x1 > -1 ? x2 - x1 : -1) + 1, h = (y2 - y1 > -1 ? y2 - y1 : -1) + 1;
  glScissor(x1 * s, y1 * s, w * s, h * s);
}

float gl_blend_constant(int mode) {
  if (mode == 3) return s_accurate_blend ? bits_float(0x3E808081u) : 0.25f;
  return s_accurate_blend ? bits_float(0x3F008081u) : 0.5f;
}

// Negative means opaque. With c the blend constant, mode 0 gives c*source + c*destination, 1 gives
// source + destination, 2 gives destination - source, and 3 gives c*source + destination. Alpha is
// overwritten by the source in each mode, so the mask bit is never blended.
void gl_blend_state(int semi) {
  if (semi < 0) {
    glDisable(GL_BLEND);
    return;
  }
  const int m = semi & 3;
  glEnable(GL_BLEND);
  p_glBlendEquationSeparate(m == 2 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
  if (m == 1 || m == 2) {
    p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    return;
  }
  const float c = gl_blend_constant(m);
  p_glBlendColor(c, c, c, c);
  if (m == 3)
    p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
  else
    p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
}

// With `check`, pixels whose bit 0 is 1 are rejected, and `set` flips the passing ones from 0 to
// 1. Without it, bit 0 is overwritten with `set`.
void gl_mask_stencil_state(int set, int check) {
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  if (check) {
    glStencilFunc(GL_EQUAL, 0, 1);
    glStencilOp(GL_KEEP, GL_KEEP, set ? GL_INVERT : GL_KEEP);
  } else {
    glStencilFunc(GL_ALWAYS, set ? 1 : 0, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  }
}

// Negative `semi` is opaque, 0 to 3 a single blend mode, and 4 a batch blended per texel in one
// dual-source draw. That draw can't be combined with the mask check, so 4 with mask_check takes
// the two-pass route. The textured program must be bound, as the uniforms go to the current
// program.
void tex_draw_passes_ex(int n, int semi, int mask_set, int mask_check, int main_surface, int b3d) {
  p_glUniform1i(s_uSemimode, semi > 0 ? semi : 0);
  const bool opaque = semi < 0;
  const bool mixed = semi == 4 && !mask_check;
  if (opaque) {
    glDisable(GL_BLEND);
    gl_mask_stencil_state(mask_set, mask_check);
    p_glUniform1i(s_uSemipass, 0);
    gl_draw_arrays(GL_TRIANGLES, 0, n);
    if (mask_check) {
      // The texels' own bit 15 reaches alpha; the stencil must learn it too.
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      glStencilFunc(GL_EQUAL, 0, 1);
      // A pixel flipped to 1 fails the test afterwards, so overlapping triangles can't flip it
      // back.
      glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
      p_glUniform1i(s_uSemipass, 2);
      gl_draw_arrays(GL_TRIANGLES, 0, n);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else if (main_surface && !mask_set) {
      // The draw wrote 0 to bit 0 everywhere, although texels with bit 15 set put a 1 in alpha.
      // Clearing the flag lets rebuild_mask_stencils bring the two back into line.
      s_stencil_valid = 0;
    }
  } else if (mixed) {
    dual_source_blend();
    dual_source_stencil(mask_set);
    p_glUniform1i(s_uSemipass, 0);
    gl_draw_arrays(GL_TRIANGLES, 0, n);
    if (main_surface && !mask_set) s_stencil_valid = 0;
  } else {
    const int mode = semi == 4 ? 0 : semi;
    // Texels without bit 15 go first, unblended; the second draw blends the rest.
    glDisable(GL_BLEND);
    gl_mask_stencil_state(mask_set, mask_check);
    p_glUniform1i(s_uSemipass, 1);
    gl_draw_arrays(GL_TRIANGLES, 0, n);
    gl_blend_state(mode);
    second_pass_stencil(mask_check);
    p_glUniform1i(s_uSemipass, 2);
    gl_draw_arrays(GL_TRIANGLES, 0, n);
  }
  // From here the batch is drawn again for stencil bit 1 alone, with colour writes off.
  if (!s_bcls_on || s_fg_drawing) return;
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glDisable(GL_BLEND);
  glEnable(GL_STENCIL_TEST);
  glStencilMask(2);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  // For opaque batches, b3d 0 only clears the mark, 1 only sets it, and another value clears and
  // then sets it. Semi-transparent batches never clear it.
  if (b3d != 1 && opaque) {
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    p_glUniform1i(s_tex_uBcls, 2);
    gl_draw_arrays(GL_TRIANGLES, 0, n);
  }
  if (!opaque || b3d) {
    glStencilFunc(GL_ALWAYS, 2, 0xFF);
    p_glUniform1i(s_tex_uBcls, 1);
    gl_draw_arrays(GL_TRIANGLES, 0, n);
  }
  p_glUniform1i(s_tex_uBcls, 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Blending and the pass uniform end as the early return above would have left them, so later
  // code sees the same values with or without marks.
  if (opaque) {
    glDisable(GL_BLEND);
    gl_mask_stencil_state(mask_set, mask_check);
    p_glUniform1i(s_uSemipass, mask_check ? 2 : 0);
  } else if (mixed) {
    dual_source_blend();
    dual_source_stencil(mask_set);
    p_glUniform1i(s_uSemipass, 0);
  } else {
    gl_blend_state(semi == 4 ? 0 : semi);
    second_pass_stencil(mask_check);
    p_glUniform1i(s_uSemipass, 2);
  }
}

// Closes the mark draws of untextured geometry: resets both uniforms, then restores colour writes,
// blending and the mask stencil. The geometry program must still be bound.
void bcls_end_geo(int semi, int mask_set, int mask_check) {
  p_glUniform1i(s_geo_uBcls, 0);
  p_glUniform1i(s_geo_uBadd, 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl_blend_state(semi);
  gl_mask_stencil_state(mask_set, mask_check);
}

// Unset or empty gives 0.02, "0.9" is capped to 0.5, and "-1" becomes 0.
float gl_pgxp_depth_tol(void) {
  if (s_pgxp_depth_tol < 0.0f) {
    const char* v = getenv("PSX_PGXP_DEPTH_TOL");
    float t = (v && v[0]) ? strtof(v, nullptr) : 0.02f;
    if (!(t >= 0.0f)) t = 0.0f;  // negative and not-a-number both mean no tolerance
    if (t > 0.5f) t = 0.5f;
    s_pgxp_depth_tol = t;
  }
  return s_pgxp_depth_tol;
}

void gl_pgxp_depth_tol_test_reread(void) { s_pgxp_depth_tol = -1.0f; }

// Mode 2 lays down depth only, mode 1 tests colour against existing depth with a bias and writes
// none, and 0 changes nothing. Follow the draw with depth_restore_ex, using the same arguments and
// program.
void depth_apply_ex(int mode, int textured) {
  if (mode == 2) {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  } else if (mode == 1) {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    p_glUniform1f(textured ? s_tex_uZbias : s_geo_uZbias, gl_pgxp_depth_tol());
  }
}

// For mode 1 this draws again, so the batch's `n` vertices must still be bound.
void depth_restore_ex(int mode, int textured, int n) {
  if (mode == 0) return;
  if (mode == 1) {
    p_glUniform1f(textured ? s_tex_uZbias : s_geo_uZbias, 0.0f);
    const bool stencil = glIsEnabled(GL_STENCIL_TEST), blend = glIsEnabled(GL_BLEND);
    // The colour draw may have just set bit 0; with the mask check on, those same pixels would now
    // be rejected and get no depth.
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_TRUE);
    if (textured) p_glUniform1i(s_uSemipass, 0);
    // Colour was tested against the biased depth; only this unbiased pass writes depth.
    gl_draw_arrays(GL_TRIANGLES, 0, n);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (stencil) glEnable(GL_STENCIL_TEST);
    if (blend) glEnable(GL_BLEND);
  }
  // Depth writes stay enabled because glClear obeys the depth mask; with the test disabled,
  // ordinary draws write no depth anyway.
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  if (mode == 2) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Returns 1 when the primitive should be stretched as backdrop. The first rule that applies
// decides: in phase mode neither the tag nor the x range is consulted. `xs` needs at least one
// entry.
int bd_prim_gate(const int32_t xs[], int count, int textured) {
  if (g_wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
  if (!textured && count == 2) return 0;
  if (!textured && gpu_ws_nw_flat_backdrop_enabled()) return 1;
  if (g_ws_bd_phase_mode) return psx_ws_prim_in_backdrop() ? 1 : 0;
  const int inner = g_wide_w - 2 * g_wide_off;
  if (inner <= 0) return 0;
  if (psx_ws_prim_is_tagged()) return 0;
  int lo = xs[0], hi = xs[0];
  for (int i = 1; i < count; ++i) {
    if (xs[i] < lo) lo = xs[i];
    if (xs[i] > hi) hi = xs[i];
  }
  // The whole primitive must fit the canonical width plus slack. With width 428, offset 54, base 0
  // and slack 8, `inner` is 320 and x from -8 to 328 qualifies; one starting at -20 doesn't.
  return (lo >= g_wide_cur_base - g_ws_bd_phase_thresh && hi <= g_wide_cur_base + inner + g_ws_bd_phase_thresh)
             ? 1
             : 0;
}

void gl_draw_end_state(void) {
  glDisable(GL_BLEND);
  p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  p_glBindVertexArray(0);
  p_glUseProgram(0);
  // This goes through the redirect, so while the present thread runs, 0 selects the current
  // present slot, not the window.
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
