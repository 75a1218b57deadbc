// Dynamic-resolution resources (the downscale, upscale and rescale programs and the 1x VRAM snapshot surface,
// built once per context), and the live internal-scale change and dynamic-resolution step that use them. Called
// by the context set-up, the host's live video settings, presentation's controller and the debug server.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gl/gl_dynres.h"
#include "gl/gl_rt.h"
#include "gl/gl_shaders.h"
#include "gl/gl_state.h"
#include "gl/gl_wide.h"
#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "platform/plat_time.h"
#include "present/present_surfaces.h"
#include "present/render_pass_gl.h"

// Changes the scale of the VRAM surface and the wide surfaces while keeping their picture. The
// gl_renderer_* entry points clamp a requested scale, then hand it to dyn_record_step for the
// render thread, run dyn_apply directly, or leave it in s_dyn_pending. dyn_apply drains queued
// drawing, copies the old contents aside, replaces the surfaces, redraws them and switches
// s_hr_scale near the end, so earlier steps can still address the old layout. s_alloc_scale is the
// ceiling; the functions here raise it from 0 once dyn_resources has succeeded, so dyn_apply takes
// a nonzero ceiling to mean that the programs and the snapshot surface exist.
int dyn_resources(void) {
  if (!s_dyn_tl_prog) {
    s_dyn_tl_prog = build_program_ex(kGlFullscreenVs, kGlDynDownFs, 0);
    if (!s_dyn_tl_prog) return 0;
    s_dyn_tl_uHr = p_glGetUniformLocation(s_dyn_tl_prog, "u_hr");
    s_dyn_tl_uS = p_glGetUniformLocation(s_dyn_tl_prog, "u_s");
  }
  if (!s_dyn_seed_prog) {
    s_dyn_seed_prog = build_program_ex(kGlFullscreenVs, kGlDynSeedFs, 0);
    if (!s_dyn_seed_prog) return 0;
    s_dyn_seed_uSrc = p_glGetUniformLocation(s_dyn_seed_prog, "u_src");
    s_dyn_seed_uS = p_glGetUniformLocation(s_dyn_seed_prog, "u_s");
  }
  if (!s_dyn_rs_prog) {
    s_dyn_rs_prog = build_program_ex(kGlFullscreenVs, kGlDynRescaleFs, 0);
    if (!s_dyn_rs_prog) return 0;
    s_dyn_rs_uSrc = p_glGetUniformLocation(s_dyn_rs_prog, "u_src");
    s_dyn_rs_uOld = p_glGetUniformLocation(s_dyn_rs_prog, "u_old");
    s_dyn_rs_uNew = p_glGetUniformLocation(s_dyn_rs_prog, "u_new");
    s_dyn_rs_uOff = p_glGetUniformLocation(s_dyn_rs_prog, "u_off");
    s_dyn_rs_uSrcOff = p_glGetUniformLocation(s_dyn_rs_prog, "u_src_off");
  }
  // The framebuffer is made last, so a nonzero name means that everything above exists too. After
  // a failure the next call builds just the pieces still at 0.
  if (s_dyn_tl_fbo) return 1;
  s_dyn_tl_tex = make_tex(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
  glBindTexture(GL_TEXTURE_2D, 0);
  GLuint fbo = 0;
  if (!make_fbo(&fbo, s_dyn_tl_tex, 0)) {
    if (fbo) p_glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &s_dyn_tl_tex);
    s_dyn_tl_tex = 0;
    s_dyn_tl_fbo = 0;
    return 0;
  }
  s_dyn_tl_fbo = fbo;
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_dyn_tl_fbo);
  // The scissor test also limits glClear; left on, it could keep part of the new texture
  // undefined.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return 1;
}

// ---- Live internal-scale change and dynamic resolution --------------------------------------------------------------
// The high-resolution surface and the wide surfaces are reallocated at a new scale and redrawn from the old ones:
// a 1x snapshot of all of VRAM reseeds the new surface, and the displayed and drawing areas are carried at full
// detail. Context-owner thread; the statistics are read by any thread under their byte spin lock.

extern "C" {
uint8_t s_dyn_rth_disp_valid = 0;
int32_t s_dyn_rth_disp[5] = {};
int g_gl_test_dyn_fail_alloc = 0;
}

namespace {
constexpr int kSiteDynFlat = 11293, kSiteDynTex = 11294;
constexpr uint16_t kRtOpDynStep = 36;
GlDynresStats s_dyn_stats = {};
std::atomic<uint8_t> s_dyn_stats_lock{0};
// -1 means the environment has not been read yet; after that the 0 or 1 is kept.
int s_dyn_timing = -1;

// The acquire here pairs with the release in stats_unlock, so whoever gets the lock sees the
// previous holder's writes in full. It is not recursive: calling count_failed, which locks for
// itself, while holding it would spin forever.
void stats_lock() {
  while (s_dyn_stats_lock.exchange(1, std::memory_order_acquire)) {
  }
}
void stats_unlock() { s_dyn_stats_lock.store(0, std::memory_order_release); }

void count_failed() {
  stats_lock();
  ++s_dyn_stats.failed;
  stats_unlock();
}

// The subtraction is unsigned, so b must not be earlier than a. At a frequency of 10,000,000, a
// difference of 25,000 ticks gives 2.5 ms.
double ms_between(uint64_t a, uint64_t b) {
  const uint64_t f = plat_perf_frequency();
  return f ? (double)(b - a) * 1000.0 / (double)f : 0.0;
}

bool timing() {
  if (s_dyn_timing < 0) {
    const char* e = getenv("PSX_DYNRES_TIMING");
    // A value is judged by its first character: unset, empty or starting with 0 is off, so "01" is
    // off as well.
    s_dyn_timing = (e && e[0] && e[0] != '0') ? 1 : 0;
  }
  return s_dyn_timing != 0;
}

// The caller binds the source texture and sets the uniforms first. Scissor, blending, stencil and
// colour mask are reset because each could drop or alter copied texels. Nothing is restored here;
// dyn_apply calls gl_draw_end_state once it has finished.
void full_screen(GLuint prog, GLuint fbo, int w, int h) {
  p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, w, h);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  p_glUseProgram(prog);
  p_glBindVertexArray(s_empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

struct Rect {
  int x, y, w, h;
};

// Clipped to VRAM; false when nothing remains.
bool clip(Rect* r) {
  // Moving the left edge to 0 takes the same amount off the width, so the right edge stays put: x
  // = -16, w = 320 becomes x = 0, w = 304.
  if (r->x < 0) {
    r->w += r->x;
    r->x = 0;
  }
  if (r->y < 0) {
    r->h += r->y;
    r->y = 0;
  }
  // A rectangle starting beyond the right edge gets a negative width here, which the final test
  // rejects.
  if (r->x + r->w > 1024) r->w = 1024 - r->x;
  if (r->y + r->h > 512) r->h = 512 - r->y;
  return r->w > 0 && r->h > 0;
}

// The table entries keep the deleted names, so the caller has to overwrite them straight
// afterwards.
void free_slot(int i) {
  if (s_wide_fbo[i]) p_glDeleteFramebuffers(1, &s_wide_fbo[i]);
  if (s_wide_tex[i]) glDeleteTextures(1, &s_wide_tex[i]);
  if (s_wide_rb[i]) p_glDeleteRenderbuffers(1, &s_wide_rb[i]);
}

// The largest scale at or below n that fits the GPU limit and the memory budget (1 when none of 2..n does).
int fit_scale(int n) {
  if (n < 2) return 1;
  for (int s = n; s >= 2; --s) {
    // A limit of 0 switches its test off. With a maximum dimension of 8192 and no budget, n = 10
    // fails at 10240, 9 fails at 9216, and 8 is returned. The budget test grows with the square of
    // the scale: 4 needs 64 MiB, 8 needs 256 MiB.
    const bool dim = s_gl_max_dim <= 0 || (int64_t)s * 1024 <= s_gl_max_dim;
    const bool mem = s_vram_budget == 0 || (uint64_t)s * (uint64_t)s * 4u * 1024u * 1024u <= s_vram_budget;
    if (dim && mem) return s;
  }
  return 1;
}

// glUniform writes to the program in use, so every program has to be made current before its shift
// is set.
void set_shift_uniforms(float shift) {
  p_glUseProgram(s_geo_prog);
  p_glUniform1f(s_geo_uShift, shift);
  p_glUseProgram(s_tex_prog);
  p_glUniform1f(s_tex_uShift, shift);
  p_glUseProgram(s_blit_prog);
  p_glUniform1f(s_uBlitShift, shift);
  p_glUseProgram(0);
}

// The wide slots' presented rows and column ranges to carry.
void wide_ranges(int* lo0, int* hi0, int* lo1, int* hi1) {
  // Here just the two side margins are carried. With g_wide_w = 448 and g_wide_off = 64 the ranges
  // are 0..64 and 384..448. Otherwise the first range is the full width and the second is empty,
  // which the callers skip by testing lo < hi.
  if (wide_center_copy_applies() && g_wide_off > 0 && g_wide_w - 2 * g_wide_off > 0) {
    *lo0 = 0;
    *hi0 = g_wide_off;
    *lo1 = g_wide_w - g_wide_off;
    *hi1 = g_wide_w;
  } else {
    *lo0 = 0;
    *hi0 = g_wide_w;
    *lo1 = *hi1 = 0;
  }
}

// Step 8c: a wide surface that could not be re-created keeps its storage; its rows are rescaled in place in
// 64-row bands ordered so that no band overwrites rows not yet read.
void rescale_in_place(int i, int old, int nw, int y0, int y1, const int lo[2], const int hi[2]) {
  if (y0 >= y1) return;
  if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, g_wide_w * old, 64 * old, "copy/stencil scratch",
                      &s_scratch_refused_logged))
    return;
  // Rounded up: 240 rows make 4 bands, the last one 48 rows high.
  const int bands = (y1 - y0 + 63) / 64;
  for (int k = 0; k < bands; ++k) {
    // Shrinking runs from the top, growing from the bottom. Going from 2x to 4x, the band at rows
    // 64..128 writes surface rows 256..512, which held guest rows 128..256; those bands have
    // already been moved.
    const int b = nw < old ? k : bands - 1 - k;
    const int by = y0 + 64 * b, rows = by + 64 <= y1 ? 64 : y1 - by;
    // The band goes through the scratch texture because sampling a texture while rendering into it
    // is undefined.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[i]);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(0, by * old, g_wide_w * old, (by + rows) * old, 0, 0, g_wide_w * old, rows * old,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    for (int r = 0; r < 2; ++r)
      if (lo[r] < hi[r]) dyn_rescale_rect(s_scratch_tex, lo[r] * old, 0, old, s_wide_fbo[i], lo[r], by, hi[r] - lo[r], rows, nw);
  }
}
}  // namespace

// Until the switch near the end, old describes how the surfaces are laid out. A result of 1 means
// the clamped scale is in place, which may be lower than the one asked for, so callers that need
// an exact scale compare s_hr_scale as well.
int dyn_apply(int scale) {
  const int old = s_hr_scale;
  if (!s_alloc_scale || !s_raster_ok || !s_ctx || s_hiw) {
    count_failed();
    return 0;
  }
  const int nw = scale < 1 ? 1 : scale > s_alloc_scale ? s_alloc_scale : scale;
  if (nw == old) return 1;
  // Surfaces cannot be swapped in the middle of a pass, so the clamped scale is left in
  // s_dyn_pending, replacing any earlier value.
  if (s_pass_active) {
    s_dyn_pending = nw;
    stats_lock();
    ++s_dyn_stats.deferred;
    stats_unlock();
    return 0;
  }
  const bool timed = timing();
  const uint64_t t0 = plat_perf_counter();
  // Queued work has to land in the old surfaces before they are copied; whatever stayed queued
  // would be absent from the snapshot and the carried rectangles.
  gl_flush_batches(kSiteDynFlat, kSiteDynTex);
  flush_cpu_upload();
  hiw_flush_queue();
  pack_flush();
  // Without glFinish the timestamps measure little more than command submission. It stalls the
  // GPU, so it runs only when timing is switched on.
  if (timed) glFinish();
  const uint64_t t1 = plat_perf_counter();

  // 1x snapshot of all of VRAM.
  glBindTexture(GL_TEXTURE_2D, s_hr_tex);
  p_glUseProgram(s_dyn_tl_prog);
  p_glUniform1i(s_dyn_tl_uHr, 0);
  p_glUniform1i(s_dyn_tl_uS, old);
  full_screen(s_dyn_tl_prog, s_dyn_tl_fbo, 1024, 512);

  // Carried rectangles: the display, then the drawing area unless it lies inside it.
  Rect rects[2];
  int nr = 0;
  bool disp_off;
  Rect disp{};
  // A replayed step uses the display rectangle recorded with it, because the live GPU state may
  // have moved on by then. On the render thread without such a record the display counts as off,
  // and just the drawing area can be carried.
  if (s_dyn_rth_disp_valid) {
    disp_off = s_dyn_rth_disp[0] != 0;
    disp = Rect{s_dyn_rth_disp[1], s_dyn_rth_disp[2], s_dyn_rth_disp[3], s_dyn_rth_disp[4]};
  } else if (s_rth_on && rt_on_render_thread()) {
    disp_off = true;
  } else {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    disp_off = g_gpu.display_disabled != 0;
    disp = Rect{d.display_x, d.display_y, d.width, d.height};
  }
  const bool have_disp = !disp_off && disp.w > 0 && disp.h > 0;
  if (have_disp) rects[nr++] = disp;
  // The area's corners are inclusive, hence the + 1: 0..319 is 320 wide. Crossed corners mean an
  // empty area.
  if (s_area_x1 <= s_area_x2 && s_area_y1 <= s_area_y2) {
    const Rect a{s_area_x1, s_area_y1, s_area_x2 - s_area_x1 + 1, s_area_y2 - s_area_y1 + 1};
    const bool inside = have_disp && a.x >= disp.x && a.y >= disp.y && a.x + a.w <= disp.x + disp.w &&
                        a.y + a.h <= disp.y + disp.h;
    if (!inside) rects[nr++] = a;
  }
  int kept = 0, sum_w = 0, max_h = 0;
  Rect carry[2];
  for (int i = 0; i < nr; ++i) {
    Rect r = rects[i];
    if (!clip(&r)) continue;
    // The rectangles lie side by side in the scratch texture, so widths add up while the height is
    // the maximum: 320 and 256 wide at 8x need 4608 columns. One that does not fit is skipped and
    // comes back from the 1x snapshot, with less detail.
    if (s_gl_max_dim > 0 && ((int64_t)(sum_w + r.w) * old > s_gl_max_dim || (int64_t)r.h * old > s_gl_max_dim))
      continue;
    carry[kept++] = r;
    sum_w += r.w;
    if (r.h > max_h) max_h = r.h;
  }
  if (kept && !stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, sum_w * old, max_h * old,
                              "copy/stencil scratch", &s_scratch_refused_logged))
    kept = 0;
  // The detail is parked in the scratch texture because the reseed may overwrite the very surface
  // it came from. The offset counts 1x columns, and the loop that draws the rectangles back must
  // advance it identically to find them.
  for (int i = 0, off = 0; i < kept; off += carry[i].w, ++i) {
    const Rect& r = carry[i];
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(r.x * old, r.y * old, (r.x + r.w) * old, (r.y + r.h) * old, off * old, 0,
                        (off + r.w) * old, r.h * old, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  if (timed) glFinish();
  const uint64_t t2 = plat_perf_counter();

  // New surface; a failure above every earlier allocation refuses the step, at or below it the larger one stays.
  GLuint tex = 0, rb = 0, fbo = 0;
  const bool fail = g_gl_test_dyn_fail_alloc != 0;
  if (!fail && hr_alloc_surface(nw, &tex, &rb, &fbo)) {
    p_glDeleteFramebuffers(1, &s_hr_fbo);
    glDeleteTextures(1, &s_hr_tex);
    p_glDeleteRenderbuffers(1, &s_hr_rb);
    s_hr_fbo = fbo;
    s_hr_tex = tex;
    s_hr_rb = rb;
    // s_hr_alloc is the scale the storage was made for, s_hr_scale the one in use. If a step from
    // 4x to 2x gets no new storage, the 4x surface stays and its first 2048x1024 texels are used.
    s_hr_alloc = nw;
    stats_lock();
    ++s_dyn_stats.hr_reallocs;
    stats_unlock();
  } else if (s_hr_alloc < nw) {
    // Nothing the picture depends on has changed yet: the old surface, its scale and the shifts
    // still belong together, so the step can simply be abandoned.
    count_failed();
    printf("tovrik: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", old, nw);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 0;
  }

  // Reseed from the snapshot, then the carried rectangles at full detail.
  glBindTexture(GL_TEXTURE_2D, s_dyn_tl_tex);
  p_glUseProgram(s_dyn_seed_prog);
  p_glUniform1i(s_dyn_seed_uSrc, 0);
  p_glUniform1i(s_dyn_seed_uS, nw);
  // This covers all of VRAM, so it has to come before the carried rectangles or it would wipe out
  // their detail.
  full_screen(s_dyn_seed_prog, s_hr_fbo, 1024 * nw, 512 * nw);
  if (timed) glFinish();
  const uint64_t t3 = plat_perf_counter();
  for (int i = 0, off = 0; i < kept; off += carry[i].w, ++i)
    dyn_rescale_rect(s_scratch_tex, off * old, 0, old, s_hr_fbo, carry[i].x, carry[i].y, carry[i].w, carry[i].h, nw);
  if (timed) glFinish();
  const uint64_t t4 = plat_perf_counter();

  // Wide surfaces.
  if (g_wide_w > 0) {
    int lo[2], hi[2];
    wide_ranges(&lo[0], &hi[0], &lo[1], &hi[1]);
    for (int i = 0; i < kGlWideSlots; ++i) {
      if (!s_wide_fbo[i]) continue;
      int y0 = s_dyn_wide_y0[i], y1 = s_dyn_wide_y1[i];
      // An empty row range is taken as unknown, and the full height is carried.
      if (y0 >= y1) {
        y0 = 0;
        y1 = 512;
      }
      GLuint wt = 0, wr = 0, wf = 0;
      const bool wfail = g_gl_test_dyn_fail_alloc != 0;
      if (!wfail && wide_alloc_surface(nw, &wt, &wr, &wf)) {
        // The slot's old texture is the source here, so it may be freed only after this loop.
        for (int r = 0; r < 2; ++r)
          if (lo[r] < hi[r]) dyn_rescale_rect(s_wide_tex[i], lo[r] * old, y0 * old, old, wf, lo[r], y0, hi[r] - lo[r], y1 - y0, nw);
        // The current target is matched by its old name, so it must be redirected before the
        // slot's entry is replaced.
        if (g_wide_cur == s_wide_fbo[i]) g_wide_cur = wf;
        free_slot(i);
        s_wide_fbo[i] = wf;
        s_wide_tex[i] = wt;
        s_wide_rb[i] = wr;
        s_wide_as[i] = nw;
        stats_lock();
        ++s_dyn_stats.wide_reallocs;
        stats_unlock();
      } else if (s_wide_as[i] < nw) {
        // The storage is too small for the new scale and no replacement was made, so the slot is
        // emptied and its picture given up; the step itself still succeeds.
        if (g_wide_cur == s_wide_fbo[i]) g_wide_cur = 0;
        free_slot(i);
        s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
        s_wide_base[i] = -1;
        s_wide_as[i] = 0;
      } else {
        // Its rows are at the old scale also when its storage is larger (an earlier step in place).
        rescale_in_place(i, old, nw, y0, y1, lo, hi);
      }
      s_wst_x0[i] = 0;
      s_wst_y0[i] = 0;
      s_wst_x1[i] = g_wide_w;
      s_wst_y1[i] = 512;
    }
  }

  // Scratch trim: a step to a small scale gives back the memory a large one needed.
  const int lw = nw < 3 ? 1024 * nw : (1024 * nw < 2048 ? 1024 * nw : 2048);
  const int lh = nw < 3 ? 512 * nw : (512 * nw < 2048 ? 512 * nw : 2048);
  if (s_scratch_tex && (s_scratch_w > lw || s_scratch_h > lh)) {
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, lw, lh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    s_scratch_w = lw;
    s_scratch_h = lh;
  }
  if (timed) glFinish();
  const uint64_t t5 = plat_perf_counter();

  // Switch.
  s_out_scale = s_hr_scale = nw;
  // Half a pixel at the new scale, in 1x units, less 1/64: 0.484375 at 1x, 0.234375 at 2x,
  // 0.109375 at 4x.
  s_shift_hi = s_shift_hr = 0.5f / (float)nw - 1.0f / 64.0f;
  set_shift_uniforms(s_shift_hr);
  s_stencil_valid = 0;
  // These bounds are inclusive and cover all of VRAM. The rebuild is done now only while mask
  // checking is on; otherwise glb_set_mask_bits does it when the check is enabled.
  rect_add(&s_stencil_stale, 0, 0, 1023, 511);
  if (s_mask_check) rebuild_mask_stencils();
  memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
  gl_draw_end_state();
  const uint64_t t6 = plat_perf_counter();

  stats_lock();
  ++s_dyn_stats.steps;
  s_dyn_stats.from_scale = old;
  s_dyn_stats.to_scale = nw;
  s_dyn_stats.total_ms = ms_between(t0, t6);
  s_dyn_stats.drain_ms = ms_between(t0, t1);
  // This span also includes the surface allocation and the reseed; the printed line splits it at
  // t2.
  s_dyn_stats.copy_ms = ms_between(t1, t3);
  s_dyn_stats.rects_back_ms = ms_between(t3, t4);
  s_dyn_stats.wide_ms = ms_between(t4, t5);
  s_dyn_stats.carried_rects = kept;
  stats_unlock();
  if (timed)
    printf("tovrik: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, rects back %.2f, "
           "wide %.2f)\n",
           old, nw, ms_between(t0, t6), ms_between(t0, t1), ms_between(t1, t2), ms_between(t2, t3),
           ms_between(t3, t4), ms_between(t4, t5));
  return 1;
}

// On 0 the caller carries on with the step itself. That is why the fallbacks here take the context
// over with gl_rth_acquire before returning 0.
int dyn_record_step(int scale) {
  if (!(s_rth_on && !rt_on_render_thread() && !rt_held())) return 0;
  // Movies are drawn on the emulation thread: the step runs there too.
  if (gpu_display_is_depth24()) {
    gl_rth_acquire("depth24");
    return 0;
  }
  // Compared with the scale last recorded, since the render thread may not have reached that step
  // yet and s_hr_scale could lag behind.
  if (scale == s_rthm_scale) return 1;
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  if (uint8_t* p = rt_cmd_begin(kRtOpDynStep, 0, 24)) {
    // Six 32-bit values fill the 24 bytes requested; the last five are in the order of
    // s_dyn_rth_disp.
    const int32_t v[6] = {scale, g_gpu.display_disabled ? 1 : 0, d.display_x, d.display_y, d.width, d.height};
    memcpy(p, v, sizeof v);
    rt_cmd_commit();
    s_rthm_scale = scale;
    return 1;
  }
  gl_rth_acquire("dyn_step");
  return 0;
}

int gl_renderer_set_dynamic_resolution(int on) {
  if (s_ctx && s_rth_on) gl_rth_acquire("set_dynamic_resolution");
  s_dyn_on = on != 0;
  if (!s_ctx || !s_raster_ok) return s_dyn_on;
  if (s_dyn_on) {
    if (s_alloc_scale || s_hiw || s_cpu_auth_dual || s_hr_scale <= 1) return s_alloc_scale;
    if (!dyn_resources()) return 0;
    // The present scale becomes the ceiling, so later steps move between it and 1. At 1x there
    // would be nothing to step down to, which is why that case is turned away above.
    s_alloc_scale = s_hr_scale;
    return s_alloc_scale;
  }
  // Switching off keeps the ceiling and asks for a return to it, so the picture does not stay at a
  // reduced scale.
  if (s_alloc_scale) s_dyn_pending = s_alloc_scale;
  return s_alloc_scale;
}

// s_alloc_scale can be nonzero with the switch off, after a live scale change for instance, so the
// switch is tested too.
int gl_renderer_dynamic_resolution_ceiling(void) { return (s_raster_ok && s_dyn_on) ? s_alloc_scale : 0; }

int gl_renderer_internal_scale_live_capable(void) {
  return (s_raster_ok && s_ctx && !s_hiw && !s_cpu_auth_dual) ? 1 : 0;
}

int gl_renderer_set_internal_scale_live(int scale) {
  gl_rth_acquire("set_internal_scale_live");
  if (!s_ctx || !s_raster_ok || s_hiw || s_cpu_auth_dual || s_pass_active) return 0;
  const int n = fit_scale(scale < 1 ? 1 : scale > 32 ? 32 : scale);
  int before = s_alloc_scale;
  if (!before) {
    if (!dyn_resources()) return 0;
    before = s_hr_scale;
  }
  // The ceiling has to move first because dyn_apply clamps to it: with a ceiling of 4, a change to
  // 6 would otherwise stop at 4. On failure it is put back.
  s_alloc_scale = n;
  if (!dyn_apply(n) || s_hr_scale != n) {
    s_alloc_scale = before;
    return 0;
  }
  // An older pending step would undo the new scale after a later present.
  s_dyn_pending = 0;
  s_rthm_scale = n;
  s_req_scale = n;
  return n;
}

int gl_renderer_step_internal_scale_now(int scale) {
  if (!s_alloc_scale || !s_raster_ok) return 0;
  const int n = scale < 1 ? 1 : scale > s_alloc_scale ? s_alloc_scale : scale;
  // For a recorded step, 1 means that it was queued, not that it has run.
  if (dyn_record_step(n)) return 1;
  s_dyn_pending = 0;
  return (dyn_apply(n) && s_hr_scale == n) ? 1 : 0;
}

int gl_renderer_request_internal_scale(int scale) {
  if (!s_alloc_scale || !s_raster_ok) return 0;
  const int n = scale < 1 ? 1 : scale > s_alloc_scale ? s_alloc_scale : scale;
  if (dyn_record_step(n)) return 1;
  // The latest request wins, and asking for the current scale cancels a waiting one: at 4x, a
  // request for 2 followed by one for 4 leaves nothing pending.
  s_dyn_pending = n == s_hr_scale ? 0 : n;
  return 1;
}

void gl_renderer_dynres_stats(GlDynresStats* out) {
  if (!out) return;
  stats_lock();
  *out = s_dyn_stats;
  stats_unlock();
  // While the render thread has the context, s_hr_scale is its to change, so the last recorded
  // scale is reported and pending reads 0.
  const bool remote = s_rth_on && !rt_on_render_thread() && !rt_held();
  out->scale = remote ? s_rthm_scale : s_raster_ok ? s_hr_scale : 0;
  out->ceiling = (s_raster_ok && s_dyn_on) ? s_alloc_scale : 0;
  out->pending = remote ? 0 : s_dyn_pending;
}

void gl_renderer_host_ledger(GlHostLedger* out) {
  if (out) *out = s_dyn_ledger;
}

void dyn_test_reread_env(void) { s_dyn_timing = -1; }

void dyn_test_reset_stats(void) {
  stats_lock();
  memset(&s_dyn_stats, 0, sizeof s_dyn_stats);
  stats_unlock();
}
