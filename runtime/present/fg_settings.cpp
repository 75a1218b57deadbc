// Frame generation's outside face: the switches and method, the source command the GPU front end records for each
// precise triangle, the rates and holds the host feeds in, the counters and costs it reads back, the share of a
// guest frame left for the real frame, and the status record of the debug server. Setters, configure, hold, counts
// and costs run on the guest thread; what they hand to the render thread goes through atomics or the ring.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "present/fg_plan.h"
#include "present/fg_state.h"
#include "present/fg_reproj.h"
#include "present/fg_tick.h"
#include "present/fg_wire.h"
#include "present/present_swap.h"


namespace {
std::atomic<const char*> s_hold_reason{nullptr};  // handed over by the guest thread
std::atomic<const char*> s_last_hold{nullptr};     // taken at a real frame; read by the status writer

// Looks at the first character only: 1 and 10 both switch it on, while an unset variable leaves it
// off.
bool env_force() {
  const char* v = getenv("PSX_FRAME_GEN_FORCE");
  return v && v[0] == '1';
}

// Both setters forget every recorded frame: a sequence must never span a method or an on/off change.
void history_reset() {
  rth_fg_reset();
  s_fg_partial = 0;
  if (FgHistory* h = fg_tick_history()) {
    for (FgRecordedFrame& f : h->frames) f.valid = 0;
    // The frame being recorded is emptied as well as marked invalid, and it takes the present draw
    // state as its new starting point, because recording goes on in it without a fresh start.
    FgRecordedFrame& cur = h->frames[h->current];
    cur.bytes_used = 0;
    cur.cmd_count = 0;
    fg_prims_reset(&cur.prims);
    fg_state_capture(cur.draw_state);
    h->pending_newer = h->pending_older = -1;
  }
}

uint64_t hold_until_load() { return std::atomic_ref<uint64_t>(s_fg_hold_until).load(); }
}  // namespace

extern "C" {

// Acquires before touching flags or surfaces. The releases make GL calls, so they run only when a
// context exists. The environment switch is read again on each call, and the return value is the
// stored 0 or 1.
int gl_renderer_set_frame_generation(int on) {
  gl_rth_acquire("frame_generation");
  s_fg_on = on ? 1 : 0;
  s_fg_force = env_force() ? 1 : 0;
  if (!s_fg_on && s_ctx) {
    fg_surfaces_free();
    rp_free();
  }
  history_reset();
  return s_fg_on;
}

int gl_renderer_frame_generation(void) { return s_fg_on; }

// Only 1 selects reprojection; other values mean redrawing. Setting the method already in use
// returns early and keeps the history, while leaving reprojection releases its GL objects first.
void gl_renderer_set_frame_generation_method(int method) {
  gl_rth_acquire("frame_generation_method");
  const int32_t reproject = method == 1 ? 1 : 0;
  if (reproject == s_fg_reproject) return;
  if (s_fg_reproject && s_ctx) rp_free();
  s_fg_reproject = reproject;
  history_reset();
}

int gl_renderer_frame_generation_method(void) { return s_fg_reproject ? 1 : 0; }

// Packs 12 bytes of hashes, 24 of interleaved x and y, 36 of view positions and 12 of distances,
// 84 in total. The size given to rt_cmd_begin and the copy offsets must change together. If no
// space is returned, the triangle simply goes without a source record.
void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view[9], const uint32_t dist[3],
                           const int32_t sx[3], const int32_t sy[3]) {
  if (!s_fg_on || !rth_recording_possible()) return;
  uint8_t* p = rt_cmd_begin(kRthFgSource, 0, 84);
  if (!p) return;
  int32_t xy[6] = {sx[0], sy[0], sx[1], sy[1], sx[2], sy[2]};
  memcpy(p, hashes, 12);
  memcpy(p + 12, xy, 24);
  memcpy(p + 36, view, 36);
  memcpy(p + 72, dist, 12);
  rt_cmd_commit();
}

// A refresh rate of zero, below zero or NaN is stored as 0, meaning unknown. A guest rate of 1 or
// less is ignored, so the last good one stays.
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz) {
  std::atomic_ref<double>(s_fg_refresh_hz).store(refresh_hz > 0.0 ? refresh_hz : 0.0);
  if (guest_hz > 1.0) std::atomic_ref<double>(s_fg_guest_hz).store(guest_hz);
}

// Reprojection ignores holds of kind 1 and cuts longer ones to 50 ms, so 0.2 s becomes 0.05 s. A
// time of zero or less means 100 ms with either method.
void gl_renderer_frame_gen_hold(int kind, double seconds) {
  if (!s_fg_on || (kind == 1 && s_fg_reproject)) return;
  s_hold_reason.exchange(kind == 1 ? "dynres over budget" : "dynres stepped down");
  if (s_fg_reproject && seconds > 0.05) seconds = 0.05;
  const uint64_t until = rt_now_ns() + (seconds > 0.0 ? (uint64_t)(seconds * 1e9) : 100000000ull);
  std::atomic_ref<uint64_t> hold(s_fg_hold_until);
  uint64_t cur = hold.load();
  // Only ever moves the end of the hold later. With a hold running until 500 ms, a request ending
  // at 300 ms leaves the loop at once. A failed exchange reloads cur, so the comparison is made
  // against the newest value.
  while (cur < until && !hold.compare_exchange_weak(cur, until)) {
  }
}

void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real) {
  if (generated) *generated = s_fg_generated.load();
  if (real) *real = s_fg_real.load();
}

// The sequence is odd between the two increments, which tells the reader that the pair is half
// written. Two writers at the same time would make it even too early, so calls must not overlap.
void fg_costs_publish(uint64_t cost_ns) {
  // The renderer's own cost record (its planning step collects the timer queries into the same one).
  s_fg_gen_cost_seq.fetch_add(1);
  s_fg_gen_measured.fetch_add(1);
  s_fg_gen_cost_ns.fetch_add(cost_ns);
  s_fg_gen_cost_seq.fetch_add(1);
}

// Retries until the sequence is even and unchanged around both loads, so measured and cost_ns
// belong together. generated is read outside that pair and may already be ahead of them.
void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* measured, uint64_t* cost_ns) {
  uint64_t m, c;
  for (;;) {
    const uint64_t s = s_fg_gen_cost_seq.load();
    if (s & 1) continue;
    m = s_fg_gen_measured.load();
    c = s_fg_gen_cost_ns.load();
    if (s_fg_gen_cost_seq.load() == s) break;
  }
  if (generated) *generated = s_fg_generated.load();
  if (measured) *measured = m;
  if (cost_ns) *cost_ns = c;
}

double gl_renderer_frame_gen_real_share(void) {
  const double est = fg_published_estimate();
  const double refresh = std::atomic_ref<double>(s_fg_refresh_hz).load();
  const double guest = std::atomic_ref<double>(s_fg_guest_hz).load();
  // A result of 1 reserves nothing, which fits when generation cannot run, a guest frame spans
  // fewer than two vblanks, or no cost estimate exists yet.
  if (!s_fg_on || !rt_running() || s_fg_flip_vb < 2 || !(est > 0.0)) return 1.0;
  const double interval = s_fg_flip_vb / (guest > 1.0 ? guest : 59.94);
  const int32_t slots = fg_slots(interval, refresh);
  if (slots < 2) return 1.0;
  const double swap = std::atomic_ref<double>(s_fg_swap_ema).load();
  // Keeps 15 percent of the interval spare and takes off the cost of each generated slot. Two
  // vblanks at 59.94 Hz last 33.37 ms; with 2 slots, an estimate of 4 ms and a swap of 1 ms,
  // (28.36 - 5) / 33.37 gives 0.70. Costs that eat up the interval still leave the real frame
  // 0.35.
  const double share = (0.85 * interval - (est + swap) * (slots - 1)) / interval;
  return std::clamp(share, 0.35, 1.0);
}

// The exchange takes each reason once, and without a new one the last reason stays readable. Both
// pointers only ever refer to string literals, so no thread has to free them.
void fg_take_hold_reason(void) {
  if (const char* r = s_hold_reason.exchange(nullptr)) s_last_hold.store(r);
}
const char* fg_last_hold(void) {
  const char* r = s_last_hold.load();
  return r ? r : "";
}

// Writes the members without the enclosing braces, which the caller has to supply. A full buffer
// cuts the text but keeps it terminated, and the result is the length actually held: 150
// characters into a size of 100 return 99.
int gl_renderer_frame_gen_json(char* buf, uint64_t size) {
  if (!buf || size == 0) return 0;
  uint64_t at = 0;
  auto put = [&](const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf reports the full length even when it truncates, so at can pass size. Later calls
    // then get one byte at the end and write only the terminator.
    const int n = vsnprintf(buf + (at < size ? at : size - 1), at < size ? size - at : 1, fmt, ap);
    va_end(ap);
    if (n > 0) at += (uint64_t)n;
  };
  const double now_s = (double)rt_now_ns() * 1e-9;
  FgBreaker* brk = fg_breaker_instance();
  FgCostModel* cost = fg_cost_instance();
  FgCeiling* ceil = fg_ceiling_instance();
  // Nonzero means that generation may run, whatever the name suggests; only at 0 is the time left
  // until reopening reported.
  const int32_t allow = fg_breaker_open(brk, now_s);
  const double breaker_s = allow ? 0.0 : brk->reopen_time - now_s;
  const uint64_t hold = hold_until_load(), now_ns = rt_now_ns();
  // Compared before subtracting, because an expired hold would wrap around in unsigned arithmetic.
  const double held_s = hold > now_ns ? (double)(hold - now_ns) * 1e-9 : 0.0;
  const FgCamFit& fit = g_fg_cam_fit;
  uint64_t pairs = 0, inliers = 0;
  int main = -1;
  for (uint32_t v = 0; v < fit.views && v < FG_MAX_VIEWS; ++v) {
    pairs += fit.view[v].pairs;
    inliers += fit.view[v].inliers;
    // The view with the most samples stands for the camera in the angle and shift below; on a tie
    // the earlier one stays.
    if (main < 0 || fit.view[v].samples > fit.view[main].samples) main = (int)v;
  }
  double angle = 0.0, shift = 0.0;
  if (main >= 0) {
    const FgCamView& cv = fit.view[main];
    // rot[0] is the scalar part of a unit quaternion, so 0.5 gives 2 * 60 = 120 degrees. The
    // absolute value treats q and -q as the same rotation, and the cap at 1 keeps rounding from
    // turning acos into NaN.
    angle = 2.0 * acos(std::min(fabs(cv.rot[0]), 1.0)) * 180.0 / M_PI;
    shift = sqrt(cv.trans[0] * cv.trans[0] + cv.trans[1] * cv.trans[1] + cv.trans[2] * cv.trans[2]);
  }
  using ull = unsigned long long;
  put("\"enabled\":%d,\"active\":%d,\"forced\":%d,", s_fg_on, rt_running() && s_fg_on && allow ? 1 : 0, s_fg_force);
  put("\"generated\":%llu,\"real\":%llu,\"flips\":%llu,\"dups\":%llu,", (ull)s_fg_generated.load(),
      (ull)s_fg_real.load(), (ull)s_fg_flips, (ull)s_fg_dups);
  put("\"flushed\":%llu,\"not_planned\":%llu,\"last_n\":%d,\"slots\":%d,\"flip_vblanks\":%d,", (ull)s_fg_flushed,
      (ull)s_fg_skipped_plan, s_fg_last_planned, s_fg_last_slots, s_fg_flip_vb);
  put("\"refresh_hz\":%.1f,\"real_ms\":%.3f,\"gen_ms\":%.3f,\"gen_cpu_ms\":%.3f,\"gen_gpu_ms\":%.3f,",
      std::atomic_ref<double>(s_fg_refresh_hz).load(), s_fg_real_ema * 1000.0, cost->estimate * 1000.0,
      s_fg_gen_cpu_ms, s_fg_gen_gpu_ms);
  put("\"swap_ms\":%.3f,\"match_ms\":%.3f,\"prims\":%u,\"views\":%u,\"pairs\":%llu,\"inliers\":%llu,",
      std::atomic_ref<double>(s_fg_swap_ema).load() * 1000.0, (double)g_fg_gen.match_ns / 1e6, fit.primitives, fit.views, (ull)pairs,
      (ull)inliers);
  put("\"src_triangles\":%llu,\"breaker_s\":%.2f,\"trips\":%d,\"last_trip\":\"%s\",", (ull)s_fg_src_seen,
      breaker_s, brk->trips, brk->last_reason ? brk->last_reason : "");
  put("\"held_s\":%.2f,\"last_hold\":\"%s\",\"swaps\":%llu,", held_s, fg_last_hold(), (ull)s_swaps_total);
  put("\"gen_samples\":%d,\"gen_cold\":%d,\"gen_probes\":%d,\"ignored_late\":%llu,\"ignored_bp\":%llu,",
      cost->samples, cost->cold_skipped, cost->reprobes, (ull)s_fg_ignored_late, (ull)s_fg_ignored_bp);
  put("\"real_cpu_ms\":%.3f,\"real_gpu_ms\":%.3f,\"ceiling\":%d,", s_fg_real_ema * 1000.0,
      s_fg_real_gpu_ema * 1000.0, fg_ceiling_get(ceil, now_s));
  put("\"trips_late\":%llu,\"trips_backed_up\":%llu,\"trips_behind\":%llu,", (ull)s_fg_trips_late,
      (ull)s_fg_trips_backed_up, (ull)s_fg_trips_behind);
  put("\"place_camera\":%u,\"place_object\":%u,\"place_neighbour\":%u,\"place_unchanged\":%u,", fit.with_camera,
      fit.with_own_match, fit.like_neighbours, fit.unchanged);
  put("\"skip_unplaced\":%llu,\"rp_older\":%llu,\"pz_scale\":%.4f,\"cam_angle_deg\":%.3f,\"cam_shift\":%.1f,",
      (ull)s_fg_skip_unplaced, (ull)s_rp_older_frames, (double)s_rp_pzs_last, angle, shift);
  put("\"clamped\":%u,\"guessed\":%u,\"verdict_ok\":%d,\"rejected\":%llu,\"reject_why\":\"%s\",", fit.clamped,
      fit.guessed, fit.ok, (ull)s_fg_rejected, s_fg_reject_why);
  put("\"noplan_why\":\"%s\",\"rp_ms\":[%.3f,%.3f,%.3f],\"rp_zn\":%llu,", s_fg_noplan_why, 0.0, s_rp_t_z, s_rp_t_w,
      (ull)s_rp_zn);
  put("\"reprojected\":%llu,\"reproject_fallback\":%llu,\"reproject\":%d,", (ull)s_rp_frames, (ull)s_rp_fallback,
      s_fg_reproject);
  put("\"np\":[%llu,%llu,%llu,%llu],", (ull)s_fg_np_brk, (ull)s_fg_np_stale, (ull)s_fg_np_held, (ull)s_fg_np_room);
  put("\"end_ahead\":%llu,\"end_bp\":%llu,\"end_phase\":%llu", (ull)s_fg_end_ahead, (ull)s_fg_end_bp,
      (ull)s_fg_end_phase);
  return (int)(at < size ? at : size - 1);
}

}  // extern "C"
