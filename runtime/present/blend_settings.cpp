// The switches of temporal blending (rates, mode, source, suspension), what they forget when they change, whether
// blending owns the presentation cadence, and its diagnostics. Suspension recorded while the render thread records
// reaches it as command 30, so the render thread's own state changes only when it replays that command.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "gl/gl_state.h"
#include "platform/plat_time.h"
#include "present/blend.h"
#include "present/xr.h"

extern "C" {
// s_interp_enabled holds the checked result, not the request. s_interp_blend_mode and
// s_interp_hold exclude each other: mode 1 sets the first, mode 2 the second, and both at 0 mean
// the linear blend.
int s_interp_enabled = 0, s_interp_blend_mode = 0, s_interp_hold = 0, s_interp_source = 0, s_interp_diag = 0,
    s_interp_xr_gated = 0;
// Atomic because gl_renderer_interpolation_owns_cadence reads it without a gl_rth_acquire.
std::atomic<int> s_interp_suspended{0};
double s_interp_host_hz = 0, s_interp_target_hz = 0, s_interp_source_hz = 0;
int s_interp_w = 0, s_interp_h = 0, s_interp_src_w = 0, s_interp_src_h = 0, s_interp_valid = 0, s_interp_cur = 0,
    s_interp_prev = 0, s_interp_source_path = -1, s_interp_origin_x = -1, s_interp_origin_y = -1,
    s_interp_linear = 0, s_interp_force_4_3 = 0;
double s_interp_phase_lo = 0.0, s_interp_phase_hi = 1.0;
FrameInterpolationSchedule s_interp_schedule = {};
FrameFlipTracker s_interp_flip = {0, 1, 0};
uint64_t s_interp_captures = 0, s_interp_duplicates = 0, s_interp_swaps = 0, s_intervals_since_plan = 0,
         s_idle_ticks_accum = 0, s_present_ticks_accum = 0;
double s_present_cost_ema = 0;

// Sizes of 0, path -1 and origin -1 stand for "nothing captured yet". The capture, duplicate and
// swap totals stay, so the diagnostics keep counting across a reset.
void interp_forget_history(void) {
  s_interp_valid = 0;
  s_interp_w = s_interp_h = s_interp_src_w = s_interp_src_h = 0;
  s_interp_source_path = -1;
  frame_interpolation_schedule_reset(&s_interp_schedule);
  frame_flip_tracker_reset(&s_interp_flip);
  s_interp_origin_x = s_interp_origin_y = -1;
  s_interp_phase_lo = 0.0;
  s_interp_phase_hi = 1.0;
  pass_gen_forget();
}

// Drops history on a change in either direction, so frames from before an XR session never blend
// with those after it. Steady state costs only the comparison.
int interp_xr_check(void) {
  const int active = psx_openxr_session_active() ? 1 : 0;
  if (active != s_interp_xr_gated) {
    interp_forget_history();
    s_interp_xr_gated = active;
  }
  return active;
}

int gl_renderer_set_interpolation(int enable, double host, double rate, double guest, int mode) {
  gl_rth_acquire("set_interpolation");
  // A positive rate wins over host, and guest is the floor: host 59.9, rate 0 and guest 60 give
  // 60, while host 144 and guest 50 give 144.
  const double target = guest > (rate > 0 ? rate : host) ? guest : (rate > 0 ? rate : host);
  // Out-of-range rates switch blending off instead of being clamped: rate 2000 turns it off. NaN
  // fails these comparisons too.
  const int on = enable != 0 && guest >= 1 && guest <= 1000 && target >= guest && target <= 1000 ? 1 : 0;
  const char* d = std::getenv("PSX_GL_INTERP_DIAG");
  s_interp_diag = d && *d && *d != '0' ? 1 : 0;
  const double t = on ? target : 0, g = on ? guest : 0;
  // Must run before the new values are stored, since it compares against the old ones. A change of
  // mode alone keeps the history.
  if (on != s_interp_enabled || g != s_interp_source_hz || t != s_interp_target_hz) interp_forget_history();
  s_interp_enabled = on;
  s_interp_host_hz = host;
  s_interp_target_hz = t;
  s_interp_source_hz = g;
  s_interp_blend_mode = mode == 1;
  s_interp_hold = mode == 2;
  int n;
  if (on)
    n = std::printf("tovrik: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the "
                    "render thread (%s; no motion vectors)\n",
                    t, g,
                    mode == 2   ? "hold, in-between frames from render passes"
                    : mode == 1 ? "change-adaptive blend"
                                : "linear blend");
  else
    n = std::printf("tovrik: GL temporal frame blending disabled (host %.1f Hz)\n", host);
  std::fflush(stdout);
  return n;
}

int gl_renderer_set_interpolation_blend(int mode) {
  gl_rth_acquire("set_interpolation_blend");
  s_interp_blend_mode = mode == 1;
  s_interp_hold = mode == 2;
  return s_interp_hold;
}

// While recording is possible the flag is only queued and nothing here changes yet; otherwise it
// is applied at once.
void gl_renderer_set_interpolation_suspended(int suspended) {
  if (rth_recording_possible()) {
    uint8_t* p = rt_cmd_begin(kRthInterpSuspend, 0, 4);
    if (!p) return;
    const int32_t v = suspended ? 1 : 0;
    std::memcpy(p, &v, sizeof v);
    rt_cmd_commit();
    return;
  }
  const int s = suspended ? 1 : 0;
  // Repeating the current state keeps the history; only a real change drops it.
  if (s != s_interp_suspended) interp_forget_history();
  s_interp_suspended = s;
}

void gl_renderer_set_interpolation_source(int source) {
  gl_rth_acquire("set_interpolation_source");
  // Only entering or leaving source 1 matters: going from 0 to 2 keeps the history, from 0 to 1
  // drops it.
  if ((source == 1) != (s_interp_source == 1)) interp_forget_history();
  s_interp_source = source;
  if (source == 1 && s_interp_enabled) {
    std::printf("tovrik: GL temporal blending follows guest frame flips (flip-aware source)\n");
    std::fflush(stdout);
  }
}

// Asking has a side effect: interp_xr_check comes before the suspension test, so an XR change
// drops the history even while suspended. With blending off or no context, that check is not
// reached.
int gl_renderer_interpolation_owns_cadence(void) {
  if (!s_ctx || !s_interp_enabled) return 0;
  return !interp_xr_check() && !s_interp_suspended ? 1 : 0;
}

// Each output pointer may be null and is then skipped.
void gl_renderer_interpolation_source_diag(int32_t* source, uint32_t* flips, uint64_t* captures,
                                           uint64_t* duplicates) {
  gl_rth_acquire("interpolation_source_diag");
  if (source) *source = s_interp_source;
  if (flips) *flips = s_interp_flip.flips;
  if (captures) *captures = s_interp_captures;
  if (duplicates) *duplicates = s_interp_duplicates;
}

void gl_renderer_interpolation_diag(uint32_t* enabled, int32_t* suspended, int32_t* valid, double* host_hz,
                                    double* target_hz, uint64_t* swaps) {
  gl_rth_acquire("interpolation_diag");
  if (enabled) *enabled = uint32_t(s_interp_enabled);
  if (suspended) *suspended = s_interp_suspended;
  if (valid) *valid = s_interp_valid;
  if (host_hz) *host_hz = s_interp_host_hz;
  if (target_hz) *target_hz = s_interp_target_hz;
  if (swaps) *swaps = s_interp_swaps;
}

uint64_t gl_renderer_perf_ticks(void) { return plat_perf_counter(); }
uint64_t gl_renderer_perf_frequency(void) { return plat_perf_frequency(); }
}
