// The render thread's replay: gl_rth_exec decodes one ring record and performs the GL_BACKEND operation (or the
// renderer function) the recording side deferred, in ring order with the context current. Around it, the cost of
// each guest frame on the render thread: CPU time from the first record to the frame's opcode 37, less the time
// the thread slept or swapped, and GPU time from timer queries read one or more frames late so the thread never
// stalls on them. gl_rth_ctx is the ring's context callback. Render thread, except where noted.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "gl/gl_backend.h"
#include "gl/gl_dynres.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_rth_words.h"
#include "gl/gl_sdl.h"
#include "gl/gl_state.h"

#include "present/blend.h"
#include "present/dynres.h"
#include "present/fg_state.h"
#include "present/present_commands.h"

extern "C" {
int s_rthx_prim = 0, s_rthx_tagged = 0, s_rthx_backdrop = 0;
int s_rths_flat_bd = 0;
uint64_t s_rth_presents_stale = 0;
}

namespace {
// Cost counters: written here with atomic adds, read by the emulation thread.
std::atomic<uint64_t> c_frames{0}, c_cost{0}, c_cpu{0}, c_gpu{0}, c_gpu_frames{0}, c_dropped{0};
std::atomic<int> s_rthf_want{0};

// Window state (render thread only).
bool s_rthf_open = false, s_rthf_taint = false, s_rthf_has_q = false, s_rthf_paused = false;
int s_rthf_qok = -1;
uint64_t s_rthf_t0 = 0, s_rthf_idle0 = 0, s_rthf_swap0 = 0, s_rthf_excl = 0;
uint64_t s_rthf_pause_t0 = 0, s_rthf_pause_swap = 0;  // when the pause began; the swap time then
GLuint s_rthf_q[8][4] = {};
int s_rthf_nseg[8] = {};
uint64_t s_rthf_slot_cpu[8] = {};
uint64_t s_rthf_head = 0, s_rthf_tail = 0;
bool s_present_skipped = false;

void ema(double* e, double v) { *e = *e > 0.0 ? 0.9 * *e + 0.1 * v : v; }
}  // namespace
double s_fg_real_gpu_ema = 0.0;
namespace {

bool gpu_timing(void) {
  if (s_rthf_qok < 0) {
    s_rthf_qok = 0;
    if (p_glGenQueries && p_glBeginQuery && p_glEndQuery && p_glGetQueryObjectui64v) {
      const char* e = getenv("PSX_DYNRES_GPU_TIMER");
      if (!e || e[0] != '0') {
        p_glGenQueries(32, &s_rthf_q[0][0]);
        s_rthf_qok = 1;
      }
    }
  }
  return s_rthf_qok == 1;
}

void window_open(void) {
  const bool q = gpu_timing();
  s_rthf_open = true;
  s_rthf_taint = false;
  s_rthf_paused = false;
  s_rthf_excl = 0;
  s_rthf_t0 = rt_now_ns();
  s_rthf_idle0 = rt_render_idle_ns();
  s_rthf_swap0 = s_rthf_swap_ns;
  s_rthf_has_q = q && s_rthf_head - s_rthf_tail < 8;
  if (s_rthf_has_q) {
    const int slot = (int)(s_rthf_head & 7);
    s_rthf_nseg[slot] = 1;
    p_glBeginQuery(GL_TIME_ELAPSED, s_rthf_q[slot][0]);
  }
}

void collect(void) {
  while (s_rthf_tail < s_rthf_head) {
    const int slot = (int)(s_rthf_tail & 7);
    GLuint64 avail = 0;
    p_glGetQueryObjectui64v(s_rthf_q[slot][s_rthf_nseg[slot] - 1], GL_QUERY_RESULT_AVAILABLE, &avail);
    if (!avail) break;
    uint64_t gpu = 0;
    for (int i = 0; i < s_rthf_nseg[slot]; ++i) {
      GLuint64 v = 0;
      p_glGetQueryObjectui64v(s_rthf_q[slot][i], GL_QUERY_RESULT, &v);
      gpu += v;
    }
    const uint64_t cpu = s_rthf_slot_cpu[slot];
    c_cpu.fetch_add(cpu);
    c_gpu.fetch_add(gpu);
    c_gpu_frames.fetch_add(1);
    c_cost.fetch_add(cpu > gpu ? cpu : gpu);
    c_frames.fetch_add(1);
    ema(&s_fg_real_ema, cpu / 1e9);
    ema(&s_fg_real_gpu_ema, gpu / 1e9);
    ++s_rthf_tail;
  }
}

void window_close(void) {
  s_rthf_open = false;
  if (s_rthf_taint) {
    if (s_rthf_has_q) p_glEndQuery(GL_TIME_ELAPSED);
    if (s_rthf_has_q) ++s_rthf_head;
    s_rthf_tail = s_rthf_head;
    c_dropped.fetch_add(1);
    return;
  }
  const uint64_t now = rt_now_ns();
  const uint64_t excluded = (rt_render_idle_ns() - s_rthf_idle0) + (s_rthf_swap_ns - s_rthf_swap0) + s_rthf_excl;
  const uint64_t span = now - s_rthf_t0;
  const uint64_t cpu = span > excluded ? span - excluded : 0;
  if (s_rthf_has_q) {
    p_glEndQuery(GL_TIME_ELAPSED);
    s_rthf_slot_cpu[s_rthf_head & 7] = cpu;
    ++s_rthf_head;
  } else {
    c_cpu.fetch_add(cpu);
    c_cost.fetch_add(cpu);
    c_frames.fetch_add(1);
    ema(&s_fg_real_ema, cpu / 1e9);
  }
  if (s_rthf_qok == 1) collect();
}

using rth_rec::f32;
using rth_rec::words;
using rth_rec::z16;

void present(uint16_t op, const uint8_t* p) {
  // Behind by two frames: every second present is dropped (never two in a row) so the thread catches up.
  const bool behind = rt_frames_ahead() >= 2 && !s_present_skipped;
  if (const int fg = s_fg_on ? rth_fg_present(op, p, behind ? 1 : 0) : 0) {
    if (fg == 2) s_present_skipped = false;  // held for a planned sequence: it counts as shown
    return;
  }
  if (behind) {
    s_present_skipped = true;
    ++s_rth_presents_stale;
    return;
  }
  s_present_skipped = false;
  rth_present_payload(op, reinterpret_cast<const PresentCommandPayload*>(p));
}

void dispatch(const RtCommandHeader* h, const uint8_t* p) {
  const GpuRenderBackend& B = GL_BACKEND;
  switch (h->opcode) {
    case kRthSemi: { int32_t w[2]; words(p, w); B.set_semi_transparency(w[0], w[1]); break; }
    case kRthMask: { int32_t w[2]; words(p, w); B.set_mask_bits(w[0], w[1]); break; }
    case kRthTexWindow: { int32_t w[1]; words(p, w); B.set_texture_window((uint32_t)w[0]); break; }
    case kRthColorMod: { int32_t w[4]; words(p, w); B.set_color_modulation(w[0], w[1], w[2], w[3]); break; }
    case kRthPrecise: {
      int32_t w[7]; words(p, w);
      B.set_precise_triangle(w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
      break;
    }
    case kRthPerspective: {
      int32_t w[4]; words(p, w);
      B.set_perspective_triangle(w[0], f32(w[1]), f32(w[2]), f32(w[3]));
      break;
    }
    case kRthFill: { int32_t w[5]; words(p, w); B.fill_rect(w[0], w[1], w[2], w[3], z16(w[4])); break; }
    case kRthCopy: { int32_t w[6]; words(p, w); B.copy_rect(w[0], w[1], w[2], w[3], w[4], w[5]); break; }
    case kRthFlatTri: {
      int32_t w[7]; words(p, w);
      B.draw_flat_triangle(w[0], w[1], w[2], w[3], w[4], w[5], z16(w[6]));
      break;
    }
    case kRthGouraudTri: {
      int32_t w[9]; words(p, w);
      B.draw_gouraud_triangle(w[0], w[1], (uint32_t)w[2], w[3], w[4], (uint32_t)w[5], w[6], w[7], (uint32_t)w[8]);
      break;
    }
    case kRthTexTri: {
      int32_t w[15]; words(p, w);
      B.draw_textured_triangle(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], z16(w[12]),
                               z16(w[13]), z16(w[14]));
      break;
    }
    case kRthShadedTexTri: {
      int32_t w[19]; words(p, w);
      B.draw_shaded_textured_triangle(w[0], w[1], w[2], w[3], (uint32_t)w[4], w[5], w[6], w[7], w[8], (uint32_t)w[9],
                                      w[10], w[11], w[12], w[13], (uint32_t)w[14], z16(w[15]), z16(w[16]),
                                      z16(w[17]), w[18]);
      break;
    }
    case kRthFlatRect: { int32_t w[5]; words(p, w); B.draw_flat_rect(w[0], w[1], w[2], w[3], z16(w[4])); break; }
    case kRthTexRect: {
      int32_t w[9]; words(p, w);
      B.draw_textured_rect(w[0], w[1], w[2], w[3], w[4], w[5], z16(w[6]), z16(w[7]), z16(w[8]));
      break;
    }
    case kRthTexRectScaled: {
      int32_t w[11]; words(p, w);
      B.draw_textured_rect_scaled(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], z16(w[8]), z16(w[9]),
                                  z16(w[10]));
      break;
    }
    case kRthLine: { int32_t w[5]; words(p, w); B.draw_line(w[0], w[1], w[2], w[3], z16(w[4])); break; }
    case kRthShadedLine: {
      int32_t w[6]; words(p, w);
      B.draw_shaded_line(w[0], w[1], z16(w[2]), w[3], w[4], z16(w[5]));
      break;
    }
    case kRthVramWrite: { int32_t w[3]; words(p, w); B.vram_write(w[0], w[1], z16(w[2])); break; }
    case kRthTransferIn: {
      int32_t w[4]; words(p, w);
      B.vram_transfer_in(w[0], w[1], w[2], w[3],
                         h->payload_bytes > 16 ? reinterpret_cast<const uint16_t*>(p + 16) : nullptr);
      break;
    }
    case kRthDrawArea: { int32_t w[4]; words(p, w); B.set_draw_area(w[0], w[1], w[2], w[3]); break; }
    case kRthDrawOffset: { int32_t w[2]; words(p, w); B.set_draw_offset(w[0], w[1]); break; }
    case kRthWideConfigure: { int32_t w[2]; words(p, w); B.wide_configure(w[0], w[1]); break; }
    case kRthWideView: {
      int32_t w[4]; words(p, w);  // recorded as enabled, pad left, pad right, shift
      B.wide_set_view(w[0], w[3], w[1], w[2]);
      break;
    }
    case kRthWideTarget: { int32_t w[1]; words(p, w); B.wide_set_target(w[0]); break; }
    case kRthWideDisable: B.wide_disable_target(); break;
    case kRthWideClear: { int32_t w[4]; words(p, w); B.wide_clear(w[0], w[1], w[2], z16(w[3])); break; }
    case kRthWideClearMargins: {
      int32_t w[5]; words(p, w);
      B.wide_clear_margins(w[0], w[1], w[2], z16(w[3]), w[4]);
      break;
    }
    case kRthProjected: {
      // The one record copied out: the vertices are doubles, which the ring aligns only to 16 bytes anyway.
      GlProjectedVertex v[3];
      memcpy(v, p, sizeof v);
      int32_t w[6];
      memcpy(w, p + sizeof v, sizeof w);
      gl_renderer_draw_projected_triangle(v, z16(w[0]), z16(w[1]), z16(w[2]), w[3], w[4], w[5]);
      break;
    }
    case kRthDynStep: {
      int32_t w[6]; words(p, w);
      // The front end may already be a frame ahead: the step carries the display it was recorded with.
      memcpy(s_dyn_rth_disp, w + 1, sizeof s_dyn_rth_disp);
      s_dyn_rth_disp_valid = 1;
      dyn_apply(w[0]);
      s_dyn_rth_disp_valid = 0;
      break;
    }
    case kRthWideRecovery: { int32_t w[1]; words(p, w); gl_renderer_note_wide_triangle_recovery(w[0]); break; }
    case kRthInterpSuspend: { int32_t w[1]; words(p, w); gl_renderer_set_interpolation_suspended(w[0]); break; }
    case kRthPresentVram:
    case kRthPresentWide: present(h->opcode, p); break;
    case kRthWsMode: {
      int32_t w[3]; words(p, w);
      s_rths_flat_bd = w[0], s_rths_vp_w = w[1], s_rths_bg_full = w[2];
      break;
    }
    case kRthFboPeek: {
      int32_t w[4]; words(p, w);
      uint64_t addr;
      memcpy(&addr, p + 16, 8);
      gl_renderer_fbo_peek(w[0], w[1], w[2], w[3], reinterpret_cast<uint16_t*>((uintptr_t)addr));
      break;
    }
    case kRthDepthTri: {
      int32_t w[4]; words(p, w);
      B.set_depth_triangle(w[0], f32(w[1]), f32(w[2]), f32(w[3]));
      break;
    }
    case kRthHdNote: {
      int32_t w[7]; words(p, w);
      hd_note_exec(w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
      break;
    }
    case kRthDither: { int32_t w[1]; words(p, w); B.set_dither(w[0]); break; }
    case kRthWideFeedback: {
      int32_t w[12]; words(p, w);
      B.wide_feedback_rect(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
      break;
    }
    default: break;  // 35, the frame-generation source and anything above 42
  }
}
}  // namespace

extern "C" {
void gl_rth_exec(void*, const RtCommandHeader* h, const uint8_t* payload) {
  s_rthx_prim = h->sub & 1;
  s_rthx_tagged = (h->sub >> 1) & 1;
  s_rthx_backdrop = (h->sub >> 2) & 3;
  if (h->opcode == kRthFrameCost) {
    if (s_rthf_open) window_close();
    return;
  }
  if (!s_rthf_open && (s_rthf_want.load(std::memory_order_relaxed) || s_fg_on)) window_open();
  if (s_rthf_open && s_fg_on) rth_fg_capture(h, payload);
  dispatch(h, payload);
  s_rthx_prim = 0;
}

void gl_rth_ctx(void*, int bind) {
  if (bind) {
    glsdl_make_current(s_win, s_ctx);
    return;
  }
  if (rt_on_render_thread() && s_fg_on) {
    rth_fg_handover();
    s_fg_broken = 1;
  }
  glFlush();
  glsdl_make_current(s_win, nullptr);
  // A hand-over inside a frame spoils its timing.
  if (rt_on_render_thread() && s_rthf_open) s_rthf_taint = true;
}

int rth_measure_wanted(void) { return s_rthf_want.load(std::memory_order_relaxed); }

int gl_renderer_render_thread_measure(int on) { return s_rthf_want.exchange(on != 0 ? 1 : 0); }

void gl_renderer_render_thread_costs(RtFrameCosts* out) {
  if (!out) return;
  out->frames = c_frames.load();
  out->cost_ns = c_cost.load();
  out->cpu_ns = c_cpu.load();
  out->gpu_ns = c_gpu.load();
  out->gpu_frames = c_gpu_frames.load();
  out->dropped = c_dropped.load();
}

void gl_renderer_dynrt_costs(DynrtSample* out) {
  // Totals at the last call: the sample is the difference. Measurement that was off (or someone else's before the
  // first call) gives a baseline only.
  static RtFrameCosts s_last{};
  static uint64_t s_last_generation_ns = 0, s_last_wait_ns = 0;
  static bool s_primed = false;
  if (!out) return;
  *out = DynrtSample{};
  RtFrameCosts now{};
  gl_renderer_render_thread_costs(&now);
  const uint64_t generation_ns = s_fg_gen_cost_ns.load(std::memory_order_relaxed), wait_ns = rt_wait_ns();
  const bool measuring = gl_renderer_render_thread_measure(1) != 0;
  if (measuring && s_primed) {
    out->measured = int32_t(now.frames - s_last.frames);
    out->generation = double(generation_ns - s_last_generation_ns) * 1e-9;
    out->cost = double(now.cost_ns - s_last.cost_ns) * 1e-9 + out->generation;
    out->backpressure = double(wait_ns - s_last_wait_ns) * 1e-9;
  }
  s_primed = true;
  s_last = now;
  s_last_generation_ns = generation_ns;
  s_last_wait_ns = wait_ns;
}

void rth_costs_release(void) {
  if (s_rthf_qok == 1 && p_glDeleteQueries) p_glDeleteQueries(32, &s_rthf_q[0][0]);
  rth_costs_reset();
}

void rth_costs_reset(void) {
  // The queries belonged to an earlier context; the decision is taken again on the next window.
  s_rthf_qok = -1;
  s_rthf_open = s_rthf_taint = s_rthf_has_q = s_rthf_paused = false;
  s_rthf_head = s_rthf_tail = 0;
  s_present_skipped = false;
}

int rth_frame_timing_pause(void) {
  if (!s_rthf_open || s_rthf_paused) return 0;
  s_rthf_paused = true;
  s_rthf_pause_t0 = rt_now_ns();
  s_rthf_pause_swap = s_rthf_swap_ns;
  // Only one time-elapsed query may run: the frame's segment ends here, the next begins at the resume.
  if (s_rthf_has_q) p_glEndQuery(GL_TIME_ELAPSED);
  return 1;
}

void rth_frame_timing_resume(void) {
  if (!s_rthf_paused) return;
  s_rthf_paused = false;
  s_rthf_excl += rt_now_ns() - s_rthf_pause_t0;
  // The pause already covers the swaps made meanwhile; counting them again would exclude them twice.
  s_rthf_swap_ns = s_rthf_pause_swap;
  if (!s_rthf_has_q) return;
  const int slot = (int)(s_rthf_head & 7);
  if (s_rthf_nseg[slot] < 4) {
    p_glBeginQuery(GL_TIME_ELAPSED, s_rthf_q[slot][s_rthf_nseg[slot]++]);
    return;
  }
  // No segment left: the last one starts over, so the frame's GPU time would be short.
  s_rthf_taint = true;
  p_glBeginQuery(GL_TIME_ELAPSED, s_rthf_q[slot][3]);
}

}
