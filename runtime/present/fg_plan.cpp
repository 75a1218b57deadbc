// Frame-generation planning: slot counts, the plan, due times, and the breaker, cost model, ceiling and pace
// records with the render thread's instances of them. The instances are render-thread only; the pace record is the
// guest thread's; the late flag and the published estimate are the atomics between the two.
#include "present/fg_plan.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "gl/gl_rt.h"
#include "present/fg_state.h"

int32_t s_fg_on = 0;
int32_t s_fg_force = 0;
int32_t s_fg_reproject = 0;
double s_fg_guest_hz = 59.94;
double s_fg_refresh_hz = 0.0;
int32_t s_fg_flip_vb = 1;
double s_fg_real_ema = 0.0;
uint64_t s_fg_hold_until = 0;
int32_t s_fg_pending_count = 0;
int32_t s_fg_last_planned = 0;
uint64_t s_fg_trips_late = 0, s_fg_trips_backed_up = 0, s_fg_trips_behind = 0;
uint64_t s_fg_ignored_late = 0, s_fg_ignored_bp = 0;
// Set on the guest thread and taken by fg_take_late_flag; it is a flag, not a count, so several
// late frames before a take read as one.
std::atomic<int32_t> s_fg_late_flag{0};
std::atomic<uint64_t> s_fg_published_estimate{0};

namespace {

// A time before any real clock value: a breaker holding it is not waiting, and fg_ceiling_get
// recognises it as "never changed".
constexpr double kNever = -1e30;
// A slot count n fits a guest frame when n present intervals cover this share of it (a display a little slower
// than the guest still shows one frame per guest frame).
constexpr double kSlotFit = 0.985;

FgBreaker s_breaker;
int32_t s_breaker_method = 0;  // method + 1 the breaker was initialised for; 0 = never
FgCostModel s_cost;
bool s_cost_ready = false;
FgCeiling s_ceiling;
bool s_ceiling_ready = false;
FgPace s_pace;  // guest thread

}  // namespace

double fg_guest_rate(void) { return s_fg_guest_hz > 1.0 ? s_fg_guest_hz : 59.94; }
// At 59.94 Hz a flip value of 2 gives about 33.4 ms; values below 1 count as 1, so the interval is
// never zero.
double fg_guest_interval_s(void) { return double(std::max(s_fg_flip_vb, 1)) / fg_guest_rate(); }

extern "C" {

// The smallest n that covers the interval. At 59.94 Hz guest and 144 Hz display an interval spans
// 2.40 refreshes, so n = 3. At 60.5 Hz it spans 1.009, and n = 1 covers 0.991 of it, enough not to
// ask for 2. Unknown rates give 0, and the result stops at 64.
int32_t fg_slots(double interval_s, double refresh_hz) {
  if (!(interval_s > 0.0) || !(refresh_hz > 0.0)) return 0;
  const double frames = interval_s * refresh_hz;
  for (int32_t n = 1; n <= 63; ++n)
    if (double(n) / frames >= kSlotFit) return n;
  return 64;
}

double fg_plan_hz(double interval_s, double refresh_hz) {
  if (!(interval_s > 0.0) || !(refresh_hz > 0.0)) return refresh_hz;
  return double(fg_slots(interval_s, refresh_hz)) / interval_s;
}

// Counts the in-between frames that fit both the display and the time left. With a 20 ms interval,
// 200 Hz and share 0.8, four presents leave room for 3; after 4 ms of real work 12 ms remain, and
// at 5 ms per frame 2 are planned.
int32_t fg_plan(double interval, double hz, double real, double gen, double share, int32_t ceiling) {
  if (!(interval > 0.0) || !(hz > 0.0) || ceiling <= 0) return 0;
  const double total = std::floor(hz * interval + 0.5);
  if (!(total >= 2.0)) return 0;
  const int32_t most = int32_t(std::min(total - 1.0, double(ceiling)));
  const double usable = interval * share - std::max(real, 0.0);
  if (!(usable > 0.0)) return 0;
  // With no cost known yet, at most one frame is planned, and only if a third of the budget is
  // left; its cost can then be measured.
  if (!(gen > 0.0)) return usable >= interval * share / 3.0 ? 1 : 0;
  const double n = std::floor(usable / gen);
  // Compared as doubles before the cast, since a tiny `gen` gives a quotient beyond int32_t.
  return n >= double(most) ? most : int32_t(std::max(n, 0.0));
}

double fg_step_s(double interval_s, double refresh_hz, int32_t frames) {
  if (refresh_hz > 0.0) return 1.0 / refresh_hz;
  // Without a refresh rate the interval is split evenly between the in-between frames and the real
  // one: 3 frames in 20 ms step by 5 ms.
  if (interval_s > 0.0 && frames > 0) return interval_s / double(frames + 1);
  return std::max(interval_s, 0.0);
}

uint64_t fg_next_due(uint64_t prev, uint64_t now, uint64_t step) {
  // Less than half a step late keeps the old grid; otherwise a new one starts at now. With step 10
  // and prev 100, now = 104 gives 110 and now = 105 gives 115. prev <= now is tested first so the
  // unsigned difference cannot wrap.
  if (prev != 0 && prev <= now && now - prev < step / 2) return prev + step;
  return now + step;
}

uint64_t fg_tick_slot(uint64_t due, uint64_t now, uint64_t step) {
  if (step == 0 || now <= due) return due;
  // The latest grid point not after now: due 100, step 10 and now 127 give 120.
  return due + (now - due) / step * step;
}

double fg_clock_phase(uint64_t elapsed_ns, uint64_t step_ns, uint64_t interval_ns) {
  if (interval_ns == 0) return 0.0;
  // The phase one step ahead. A step that lands on or just short of the interval's end wraps to 0:
  // with interval 16 and step 4, elapsed 4 gives 0.5 and elapsed 12 gives 0.
  const double q = (double(elapsed_ns) + double(step_ns)) / double(interval_ns);
  return q >= kSlotFit ? 0.0 : q;
}

void fg_breaker_init(FgBreaker* b, double base, double maximum, double window) {
  if (!b) return;
  *b = FgBreaker{kNever, 0.0, kNever, base, maximum, window, 0, ""};
}

double fg_breaker_trip(FgBreaker* b, double now, const char* reason) {
  if (!b) return 0.0;
  // A trip during a running backoff is still counted and its reason recorded, but the backoff is
  // neither extended nor doubled.
  ++b->trips;
  b->last_reason = reason ? reason : "";
  if (b->reopen_time > now) return b->reopen_time;
  // The window runs from the end of the last backoff, not from the trip. With base 0.5 and window
  // 2, a trip at 10 ends at 10.5; another at 12 waits 1.0, while one after 12.5 would start again
  // at 0.5.
  if (b->backoff > 0.0 && now - b->last_trip_end <= b->retrip_window)
    b->backoff = std::min(b->backoff * 2.0, b->max_backoff);
  else
    b->backoff = b->base_backoff;
  b->reopen_time = b->last_trip_end = now + b->backoff;
  return b->backoff;
}

// "Open" means free to run: 1 once the backoff has passed, and also for a null breaker.
int32_t fg_breaker_open(const FgBreaker* b, double now) { return !b || now >= b->reopen_time ? 1 : 0; }

void fg_cost_init(FgCostModel* m, double base_backoff, double max_backoff) {
  if (!m) return;
  *m = FgCostModel{};
  m->over_since = -1.0;
  m->backoff = m->base_backoff = base_backoff;
  m->max_backoff = max_backoff;
}

void fg_cost_cold(FgCostModel* m, int32_t n) {
  // The larger count wins, so overlapping requests do not add up.
  if (m) m->cold_remaining = std::max(m->cold_remaining, n);
}

void fg_cost_add(FgCostModel* m, double sample, double budget) {
  if (!m || !(sample > 0.0)) return;
  if (m->cold_remaining > 0) {
    --m->cold_remaining;
    ++m->cold_skipped;
    return;
  }
  ++m->samples;
  if (m->probing) {
    // A probe's sample replaces the estimate outright, since the old value is what was in doubt.
    // If it is still over budget, the wait before the next probe doubles up to the maximum;
    // otherwise it returns to the base.
    m->estimate = sample;
    m->probing = 0;
    m->backoff = budget > 0.0 && sample > budget ? std::min(m->backoff * 2.0, m->max_backoff) : m->base_backoff;
  } else if (m->estimate > 0.0) {
    // With an estimate of 2 ms a 50 ms spike counts as 8, which moves the average to 3.2 rather
    // than 11.6.
    if (m->clamp_spikes) sample = std::min(sample, 4.0 * m->estimate);
    m->estimate = 0.2 * sample + 0.8 * m->estimate;
  } else {
    m->estimate = sample;
  }
  if (budget <= 0.0 || budget >= m->estimate) m->over_since = -1.0;
}

double fg_cost_estimate(FgCostModel* m, double now, double budget) {
  if (!m || !(m->estimate > 0.0)) return 0.0;
  if (m->probing) {
    // The probe waits for fg_cost_add to deliver a sample. If none comes within the backoff, it is
    // dropped and the over-budget wait starts afresh.
    if (now - m->probe_time < m->backoff) return m->estimate;
    m->probing = 0;
    m->over_since = now;
  }
  if (budget > 0.0 && m->estimate > budget) {
    if (m->over_since < 0.0) {
      m->over_since = now;
      return m->estimate;
    }
    // Over budget for a whole backoff: a single call returns 0, which fg_plan takes as an unknown
    // cost, so that a new sample can correct an estimate that would otherwise block itself.
    if (now - m->over_since >= m->backoff) {
      m->over_since = m->probe_time = now;
      m->probing = 1;
      ++m->reprobes;
      return 0.0;
    }
    return m->estimate;
  }
  m->over_since = -1.0;
  return m->estimate;
}

int32_t fg_pace_note(FgPace* p, double now, double period, double tolerance) {
  if (!p || !(period > 0.0)) return 0;
  if (!p->started) {
    p->started = 1;
    p->expected = now + period;
    return 0;
  }
  // On-time frames advance `expected` by exact periods, so small delays add up until they exceed
  // the tolerance. A late report or a frame over a period early restarts the schedule from now.
  if (now > p->expected + tolerance) {
    p->expected = now + period;
    return 1;
  }
  if (now < p->expected - period)
    p->expected = now + period;
  else
    p->expected += period;
  return 0;
}

void fg_ceiling_init(FgCeiling* c, int32_t limit, double ramp_interval) {
  if (c) *c = FgCeiling{limit, limit, kNever, ramp_interval};
}

void fg_ceiling_trip(FgCeiling* c, int32_t n, double now) {
  if (!c || n <= 0) return;
  // Treating 1 as 2 keeps the ceiling at 1 or more. A trip at 4 frames lowers it to 3, and the min
  // keeps a trip from ever raising it.
  const int32_t m = std::max(n, 2);
  c->current = std::min(c->current, m - 1);
  c->last_change = now;
}

int32_t fg_ceiling_get(FgCeiling* c, double now) {
  if (!c) return 0;
  if (c->current >= c->limit) return c->current;
  if (!(c->ramp_interval > 0.0)) {
    c->current = c->limit;
    c->last_change = now;
    return c->current;
  }
  if (c->last_change < -1e29) {
    // Never changed since initialisation: there is no time to ramp from, so one step now starts the ramp.
    ++c->current;
    c->last_change = now;
  }
  if (now - c->last_change >= c->ramp_interval) {
    const double steps = std::floor((now - c->last_change) / c->ramp_interval);
    const int32_t raise = int32_t(std::min(steps, double(c->limit - c->current)));
    c->current += raise;
    // Advances only by the whole steps taken, so the remainder counts towards the next one.
    // Lowered to 2 at time 10 with a ramp of 2, the ceiling is 4 at time 15, and the next step is
    // due at 16.
    c->last_change += double(raise) * c->ramp_interval;
  }
  return c->current;
}

FgBreaker* fg_breaker_instance(void) {
  const int32_t method = (s_fg_reproject ? 1 : 0) + 1;
  // Changing the method starts a fresh breaker, dropping any running backoff and the trip count.
  // Reprojection gets the shorter waits, 0.1 to 1 second against 0.5 to 8.
  if (s_breaker_method != method) {
    if (method == 2)
      fg_breaker_init(&s_breaker, 0.1, 1.0, 1.0);
    else
      fg_breaker_init(&s_breaker, 0.5, 8.0, 2.0);
    s_breaker_method = method;
  }
  return &s_breaker;
}

FgCostModel* fg_cost_instance(void) {
  if (!s_cost_ready) {
    fg_cost_init(&s_cost, 2.0, 16.0);
    s_cost_ready = true;
  }
  // Refreshed on every call because the method can change after initialisation, while the estimate
  // is kept.
  s_cost.clamp_spikes = s_fg_reproject ? 1 : 0;
  return &s_cost;
}

FgCeiling* fg_ceiling_instance(void) {
  if (!s_ceiling_ready) {
    fg_ceiling_init(&s_ceiling, 15, 2.0);
    s_ceiling_ready = true;
  }
  return &s_ceiling;
}

double fg_trip(const char* reason) {
  FgBreaker* b = fg_breaker_instance();
  // Only the first letter is examined: "g" counts as late, anything else, null included, as backed
  // up.
  if (reason && reason[0] == 'g')
    ++s_fg_trips_late;
  else
    ++s_fg_trips_backed_up;
  const double now = double(rt_now_ns()) * 1e-9;
  const double backoff = fg_breaker_trip(b, now, reason);
  // Lowers the ceiling below the pending generation's frame count, or below the last plan when
  // nothing is pending; if both are zero it stays.
  fg_ceiling_trip(fg_ceiling_instance(), s_fg_pending_count > 0 ? s_fg_pending_count : s_fg_last_planned, now);
  return backoff;
}

void fg_guest_frame_boundary(double now) {
  if (!s_fg_on || !(s_fg_guest_hz > 1.0)) return;
  // The tolerance is two guest periods, about 33 ms at 59.94 Hz.
  if (fg_pace_note(&s_pace, now, 1.0 / s_fg_guest_hz, 2.0 / s_fg_guest_hz)) s_fg_late_flag.store(1);
}

// Reading and clearing in one atomic step means a flag set in between is not lost.
int32_t fg_take_late_flag(void) { return s_fg_late_flag.exchange(0); }

void fg_publish_estimate(double estimate_s) {
  // The double travels as its 64 bits, so a reader cannot see half a value. Relaxed order is
  // enough because no other data is published along with it.
  s_fg_published_estimate.store(std::bit_cast<uint64_t>(estimate_s), std::memory_order_relaxed);
}

double fg_published_estimate(void) {
  return std::bit_cast<double>(s_fg_published_estimate.load(std::memory_order_relaxed));
}

}  // extern "C"
