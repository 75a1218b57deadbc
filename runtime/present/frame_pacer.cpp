// The timing records of presentation: the wall-clock frame pacer, the interpolation schedule and the flip tracker.
// Pure operations over the caller's records; the pacer alone reads the clock (and sleeps). Called by the host frame
// once per vblank (the pacer) and by temporal blending and render passes (schedule, tracker) on their thread.
#include "present/frame_pacer.h"

#include <algorithm>
#include <cmath>

#include "core/host_time.h"

namespace {

uint64_t host_now(void*) { return psx_host_perf_counter(); }
uint64_t host_frequency(void*) { return psx_host_perf_frequency(); }
uint64_t host_wait(void*, uint64_t deadline, uint64_t f, uint64_t max_ticks) {
  return psx_host_wait_until(deadline, f, max_ticks);
}

const FramePacerClock kHostClock = {host_now, host_frequency, host_wait, nullptr};

// A pacer that fell this many periods behind its deadline starts afresh instead of racing to catch up.
constexpr uint64_t kCatchUpPeriods = 12;

double clamp01(double v) { return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0; }  // NaN gives 0

}  // namespace

extern "C" {

uint64_t frame_pacer_wait_on(FramePacer* pacer, double period_ms, const FramePacerClock* clock) {
  if (!pacer || !std::isfinite(period_ms) || !(period_ms > 0.0)) return 0;
  if (!clock) clock = &kHostClock;
  const uint64_t f = clock->frequency(clock->user);
  const double ticks = period_ms / 1000.0 * double(f);
  // A period under one tick paces nothing; one beyond 2^62 ticks (centuries) cannot be held in the grid.
  if (!(ticks >= 1.0) || ticks >= 4.6e18) return 0;
  const uint64_t period = uint64_t(ticks);
  const uint64_t now = clock->now(clock->user);
  const uint64_t deadline = pacer->deadline;
  if (deadline == 0 || (now >= deadline && now - deadline >= kCatchUpPeriods * period)) {
    pacer->deadline = now + period;
    return 0;
  }
  uint64_t slept = 0;
  if (now < deadline) slept = clock->wait_until(clock->user, deadline, f, period);
  pacer->deadline = deadline + period;
  return slept;
}

uint64_t frame_pacer_wait(FramePacer* pacer, double period_ms) {
  return frame_pacer_wait_on(pacer, period_ms, nullptr);
}

void frame_pacer_reset(FramePacer* pacer) {
  if (pacer) pacer->deadline = 0;
}

uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t longest) {
  if (deadline <= now || frequency == 0) return 0;
  const uint64_t left = std::min(deadline - now, longest);
  // left x 1000 overflows only for waits of thousands of years; such a wait is cut to the u32 range anyway.
  const uint64_t ms = left > UINT64_MAX / 1000 ? left / frequency * 1000 : left * 1000 / frequency;
  if (ms < 2) return 0;
  return ms - 1 > UINT32_MAX ? UINT32_MAX : uint32_t(ms - 1);
}

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s) {
  if (s) *s = FrameInterpolationSchedule{};
}

int32_t frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, uint64_t now, uint64_t frequency,
                                                 double src, double out, double from, double to) {
  if (!s) return 0;
  const double f = double(frequency);
  if (frequency == 0 || std::isnan(src) || !std::isfinite(out) || src < 1.0 || src > 1000.0 || out > 1000.0 ||
      src > out || f / src < 1.0 || f / out < 1.0) {
    *s = FrameInterpolationSchedule{};
    return 0;
  }
  const double S = f / src, P = f / out, t = double(now);
  const double old = s->next_present;
  if (!(old > 0.0) || old > t + S || t > old + 4.0 * S) {
    s->phase_start = t;
    s->next_present = t + S;
    s->next_slot = t + P;
  } else {
    s->phase_start = old;
    s->next_present = old + S;
  }
  s->phase_end = s->next_present;
  s->interval = P;
  s->blend_from = clamp01(from);
  s->blend_to = std::max(s->blend_from, clamp01(to));
  if (t >= s->next_slot + P) s->next_slot += std::floor((t - s->next_slot) / P) * P;
  return 1;
}

int32_t frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, uint64_t now, uint64_t frequency,
                                           double source_hz, double present_hz) {
  return frame_interpolation_schedule_begin_phase(s, now, frequency, source_hz, present_hz, 0.0, 1.0);
}

int32_t frame_interpolation_schedule_next(FrameInterpolationSchedule* s, uint64_t now, uint64_t* present_time,
                                          float* blend) {
  if (!s || !(s->interval > 0.0) || s->next_slot > s->phase_end + 0.5) return 0;
  const double c = s->next_slot;
  s->next_slot += s->interval;
  const double t = std::min(s->phase_end, std::max(double(now), c));
  const double span = s->phase_end - s->phase_start;
  const double q = span > 0.0 ? (t - s->phase_start) / span : 1.0;
  if (present_time) *present_time = uint64_t(t + 0.5);
  if (blend) *blend = float(s->blend_from + (s->blend_to - s->blend_from) * clamp01(q));
  return 1;
}

int32_t frame_interpolation_schedule_due(FrameInterpolationSchedule* s, uint64_t now, double latest,
                                         uint64_t* slot_time) {
  if (!s || !(s->interval > 0.0) || !(s->next_slot > 0.0)) return 0;
  const double t = double(now);
  const double P = s->interval;
  if (t >= s->next_slot + P && latest >= s->next_slot + P) {
    // Whole intervals missed are dropped while both now and the latest allowed time are past the next slot.
    const double k = std::floor((std::min(t, latest) - s->next_slot) / P);
    s->next_slot += k * P;
    while (s->next_slot + P <= t && s->next_slot + P <= latest) s->next_slot += P;  // rounding of k
  }
  if (s->next_slot > t || s->next_slot > latest) return 0;
  if (slot_time) *slot_time = uint64_t(s->next_slot + 0.5);
  return 1;
}

void frame_interpolation_schedule_consume(FrameInterpolationSchedule* s) {
  if (s && s->interval > 0.0) s->next_slot += s->interval;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s) {
  return s && s->phase_end > 0.0 ? uint64_t(s->phase_end + 0.5) : 0;
}

void frame_flip_tracker_reset(FrameFlipTracker* t) {
  if (t) *t = FrameFlipTracker{0, 1, 0};
}

int32_t frame_flip_is_new_frame(int32_t mode_changed, int32_t no_history, int32_t dirty, int32_t x, int32_t y,
                                int32_t prev_x, int32_t prev_y) {
  return (mode_changed || no_history || dirty || x != prev_x || y != prev_y) ? 1 : 0;
}

uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int32_t new_frame, double* phase_now, double* phase_next) {
  if (!t) {
    if (phase_now) *phase_now = 0.0;
    if (phase_next) *phase_next = 1.0;
    return 0;
  }
  if (t->vblanks_per_frame == 0) t->vblanks_per_frame = 1;
  uint32_t n;
  if (new_frame) {
    if (t->flips > 0) t->vblanks_per_frame = std::min<uint32_t>(std::max<uint32_t>(t->vblanks_since_flip, 1), 4);
    if (t->flips != UINT32_MAX) ++t->flips;
    t->vblanks_since_flip = 0;
    n = 0;
  } else {
    n = t->vblanks_since_flip;
  }
  const double per = double(t->vblanks_per_frame);
  if (phase_now) *phase_now = clamp01(double(n) / per);
  if (phase_next) *phase_next = clamp01(double(n + 1) / per);
  if (n <= 65534) t->vblanks_since_flip = n + 1;
  return n;
}

}  // extern "C"
