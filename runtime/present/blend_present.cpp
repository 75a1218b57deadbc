// Capturing guest frames for temporal blending and presenting their mixes: a capture copies the displayed rectangle
// (scaled once on the GPU only when window mode caps it at the window's fitted area) into the older of two
// textures; each source interval then presents the schedule's slots, each one full-screen draw of the blend
// program, waiting for every present time. The thread owning the context.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "core/host_time.h"
#include "gl/gl_fill.h"
#include "gl/gl_state.h"
#include "platform/plat_time.h"
#include "present/blend.h"
#include "present/png_write.h"
#include "present/present_hook_calls.h"
#include "present/present_paths.h"
#include "present/render_pass_gl.h"
#include "present/render_pass_internal.h"

namespace {

GLuint s_interp_fbo = 0;

// The window size and the fit of a blended picture in it: 4:3 when forced, else the display aspect.
void window_fit(int force_4_3, int* ww, int* wh, int* fx, int* fy, int* fw, int* fh) {
  *ww = *wh = 0;
  present_window_size(ww, wh);
  if (force_4_3)
    present_fit(*ww, *wh, 4, 3, fx, fy, fw, fh);
  else
    present_fit(*ww, *wh, s_aspect_num, s_aspect_den, fx, fy, fw, fh);
}

// Capture size of an sw x sh source: its own, except that window mode never captures more than the window's fit.
void capture_size(int sw, int sh, int force_4_3, int* cw, int* ch) {
  *cw = sw;
  *ch = sh;
  if (!(s_hiw && s_win)) return;
  int ww, wh, fx, fy, fw, fh;
  window_fit(force_4_3, &ww, &wh, &fx, &fy, &fw, &fh);
  if (int64_t(fw) * fh < int64_t(sw) * sh) {
    *cw = fw;
    *ch = fh;
  }
}

void define_textures(int w, int h) {
  for (GLuint& t : s_interp_tex) {
    if (!t) glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    present_tex_params(GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Copies (sx, sy, sw, sh) of the read framebuffer into `tex`, scaled to cw x ch when the sizes differ.
void copy_into(GLuint src_fbo, GLuint tex, int sx, int sy, int sw, int sh, int cw, int ch, int linear) {
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
  if (cw == sw && ch == sh) {
    glBindTexture(GL_TEXTURE_2D, tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, sx, sy, sw, sh);
    glBindTexture(GL_TEXTURE_2D, 0);
  } else {
    if (!s_interp_fbo) p_glGenFramebuffers(1, &s_interp_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_interp_fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    p_glBlitFramebuffer(sx, sy, sx + sw, sy + sh, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
  }
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_fill_note(kFillFrameGen, cw, ch, (uint64_t)cw * (uint64_t)ch);
}

void cadence_diag(uint64_t now, uint64_t freq) {
  static uint64_t t0 = 0, captures0 = 0, swaps0 = 0;
  if (!t0) {
    t0 = now;
    captures0 = s_interp_captures;
    swaps0 = s_interp_swaps;
    return;
  }
  const double sec = double(now - t0) / double(freq);
  if (!s_interp_diag || sec < 5.0) return;
  std::printf("tovrik: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
              double(s_interp_captures - captures0) / sec, double(s_interp_swaps - swaps0) / sec);
  std::fflush(stdout);
  t0 = now;
  captures0 = s_interp_captures;
  swaps0 = s_interp_swaps;
}

}  // namespace

extern "C" {

void interp_gl_forget(void) {
  s_interp_fbo = 0;
  interp_forget_history();
}

int interp_capture(uint32_t fbo, int x, int y, int w, int h, int filter, int force_4_3, int path, int origin_x,
                   int origin_y, int dirty) {
  if (!s_interp_enabled) return 0;
  const int xr = interp_xr_check();
  if (w <= 0 || h <= 0 || !fbo || xr || s_interp_suspended) return 0;
  const int scale = s_out_scale > 0 ? s_out_scale : 1;
  const int sw = w * scale, sh = h * scale;
  int cw, ch;
  capture_size(sw, sh, force_4_3, &cw, &ch);
  const bool changed = cw != s_interp_w || ch != s_interp_h || sw != s_interp_src_w || sh != s_interp_src_h ||
                       path != s_interp_source_path || (force_4_3 != 0) != (s_interp_force_4_3 != 0);
  if (s_interp_source == 1) {
    const int fresh = frame_flip_is_new_frame(changed, s_interp_valid == 0, dirty, origin_x, origin_y,
                                              s_interp_origin_x, s_interp_origin_y);
    s_interp_origin_x = origin_x;
    s_interp_origin_y = origin_y;
    frame_flip_tracker_vblank(&s_interp_flip, fresh, &s_interp_phase_lo, &s_interp_phase_hi);
    if (!fresh) {
      ++s_interp_duplicates;
      return 1;
    }
    pass_gen_flip_arrived(origin_x, origin_y, path, cw, ch);
  } else {
    s_interp_phase_lo = 0.0;
    s_interp_phase_hi = 1.0;
  }
  if (changed) {
    s_interp_valid = 0;
    s_interp_w = cw;
    s_interp_h = ch;
    s_interp_src_w = sw;
    s_interp_src_h = sh;
    s_interp_source_path = path;
    s_interp_force_4_3 = force_4_3 != 0;
    s_interp_cur = s_interp_prev = 0;
    define_textures(cw, ch);
  }
  const int slot = s_interp_valid == 0 ? 0 : s_interp_valid == 1 ? (s_interp_cur == 0 ? 1 : 0) : s_interp_prev;
  copy_into(fbo, s_interp_tex[slot], x * scale, y * scale, sw, sh, cw, ch, filter == 1);
  if (s_interp_valid) s_interp_prev = s_interp_cur;
  s_interp_valid = s_interp_valid ? 2 : 1;
  s_interp_cur = slot;
  s_interp_linear = filter == 1;
  s_interp_captures++;
  return 2;
}

void hold_publish_interpolated(int result, uint32_t fbo, int x, int y, int w, int h, int force_4_3, int filter) {
  if (result == 2) {
    hold_publish(s_interp_tex[s_interp_cur], s_interp_w, s_interp_h, force_4_3, filter);
    return;
  }
  if (!s_ctx || !fbo || w <= 0 || h <= 0) return;
  const int scale = s_out_scale > 1 ? s_out_scale : 1;
  const int sw = w * scale, sh = h * scale;
  int cw, ch;
  capture_size(sw, sh, force_4_3, &cw, &ch);
  hold_ensure_tex(cw, ch);
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, hold_framebuffer());
  p_glBlitFramebuffer(x * scale, y * scale, x * scale + sw, y * scale + sh, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT,
                      filter == 1 && (cw != sw || ch != sh) ? GL_LINEAR : GL_NEAREST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_fill_note(kFillHold, cw, ch, (uint64_t)cw * (uint64_t)ch);
  hold_publish(0, cw, ch, force_4_3, filter);
}

void interp_present_source_interval(void) {
  const uint64_t freq = plat_perf_frequency();
  auto begin = [&] {
    return frame_interpolation_schedule_begin_phase(&s_interp_schedule, plat_perf_counter(), freq, s_interp_source_hz,
                                                    s_interp_target_hz, s_interp_phase_lo, s_interp_phase_hi);
  };
  if (!begin()) return;
  // A frame entered more than a source interval late continues a grid whose phase has already passed: no slot is
  // left, and the frame would never be shown. It starts a new grid instead.
  if (s_interp_schedule.next_slot > s_interp_schedule.phase_end + 0.5) {
    frame_interpolation_schedule_reset(&s_interp_schedule);
    if (!begin()) return;
  }
  ++s_intervals_since_plan;
  render_pass_note_source_interval();
  // A promoted generation is timed from the first slot this interval presents, normally one present interval after
  // its start: there it shows the frame it opened on (image 0), and its passes follow at the later slots at their
  // phases. Timed from the start itself, the slots (the first one interval in, the last on the interval's end)
  // would all fall at or past a pass's phase: every refresh would show a pass and none the guest's frame. A frame
  // that arrived so late that the schedule dropped that slot is timed from the slot left, so it too shows first.
  const double first_slot = s_interp_schedule.next_slot;
  pass_gen_promote(first_slot, first_slot + (s_interp_schedule.phase_end - s_interp_schedule.phase_start));
  uint64_t t = 0;
  float alpha = 0;
  while (frame_interpolation_schedule_next(&s_interp_schedule, plat_perf_counter(), &t, &alpha)) {
    const uint64_t waited = psx_host_wait_until(t, freq, freq);
    s_idle_ticks_accum += waited;
    render_pass_note_idle_ticks(waited);
    if (s_dyn_on) s_dyn_ledger.wait_ticks += waited;
    latency_ring_mark(2);
    if (!pass_gen_present(double(t)))
      interp_present_pair(s_interp_tex[s_interp_prev], s_interp_tex[s_interp_cur], s_interp_hold ? 1.0 : alpha,
                          s_interp_blend_mode);
    latency_ring_mark(3);
  }
  cadence_diag(plat_perf_counter(), freq);
}

int interp_present_pair(uint32_t prev_tex, uint32_t cur_tex, double alpha, int blend_mode) {
  if (!s_ctx || !s_interp_enabled) return 0;
  const int xr = interp_xr_check();
  if (xr || s_interp_suspended || !s_interp_valid) return 0;
  const uint64_t t0 = plat_perf_counter();
  int ww, wh, fx, fy, fw, fh;
  window_fit(s_interp_force_4_3, &ww, &wh, &fx, &fy, &fw, &fh);
  present_clear_margins(ww, wh, fx, fy, fw, fh);
  present_bezel(ww, wh, fx, fy, fw, fh);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(fx, fy, fw, fh);
  const GLint f = s_interp_linear ? GL_LINEAR : GL_NEAREST;
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, prev_tex);
  present_tex_params(f);
  p_glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, cur_tex);
  present_tex_params(f);
  p_glUseProgram(s_interp_prog);
  present_uniform_i(s_interp_uPrev, 0);
  present_uniform_i(s_interp_uCurr, 1);
  present_uniform_f(s_interp_uAlpha, float(alpha));
  present_uniform_i(s_interp_uBlendMode, blend_mode);
  present_uniform_f(s_interp_uGamma, s_present_gamma);
  if (s_interp_uUvRect >= 0) p_glUniform4f(s_interp_uUvRect, 0, 0, 1, 1);
  const int src_h = s_interp_src_h;
  const bool lines = s_scanline_on && src_h > 0 && fh > 0;
  present_uniform_i(s_interp_uScanline, lines ? 1 : 0);
  if (lines) {
    present_uniform_f(s_interp_uScanlineStrength, s_scanline_strength);
    present_uniform_f(s_interp_uScanlineLines, float(src_h));
    present_uniform_f(s_interp_uScanlineScale, float(fh) / float(src_h));
  }
  present_draw_triangle();
  present_fill_window(kFillFrameGen, fx, fy, fw, fh);
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glUseProgram(0);
  p_glBindVertexArray(0);
  pres_record(kPresentBlend, 0, 0, s_interp_w, s_interp_h, fx, fy, fw, fh);
  const uint64_t swap0 = plat_perf_counter();
  gl_swap_with_osd();
  const uint64_t t1 = plat_perf_counter();
  ++s_interp_swaps;
  const uint64_t ticks = t1 - t0;
  s_present_ticks_accum += ticks;
  s_present_cost_ema = render_pass_ema(s_present_cost_ema, double(ticks));
  render_pass_note_present_ticks(ticks);
  render_pass_note_present_cost(double(ticks));
  if (s_dyn_on) {
    s_dyn_ledger.present_ticks += ticks - (t1 - swap0);
    ++s_dyn_ledger.presents;
  }
  return 1;
}

int interp_dump_generation(const char* folder, uint64_t generation, const uint32_t* textures, const uint32_t* phases,
                           int count, int w, int h) {
  if (!folder || !*folder || !textures || !phases || count <= 0 || w <= 0 || h <= 0) return 0;
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  GLuint fbo = 0;
  p_glGenFramebuffers(1, &fbo);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  int written = 0;
  for (int i = 0; i < count; ++i) {
    p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    char path[640];
    const int n = std::snprintf(path, sizeof path, "%s/g%03llu_%02u_a%05u.png", folder,
                                static_cast<unsigned long long>(generation), unsigned(i), unsigned(phases[i]));
    if (n <= 0 || size_t(n) >= sizeof path) break;
    if (png_write_rgb_file(path, rgb.data(), w, h, nullptr)) ++written;
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  p_glDeleteFramebuffers(1, &fbo);
  return written;
}

}  // extern "C"
