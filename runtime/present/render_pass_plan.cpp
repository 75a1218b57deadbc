// How many render passes may run in one guest frame and at which phases, what one costs, which generation slot a
// new plan writes, and which pair of images a presentation moment shows. Pure functions over plain records;
// planning allocates nothing (the candidate list lives on the stack). Guest thread.
#include <cmath>

#include "present/render_pass.h"

namespace {

// A plan writes at most 16 phases, so an array of 16 entries holds any result, however large
// max_count is.
constexpr int kMaxCandidates = 64, kMaxPhases = 16;

// Rounds to the nearest 1/65536 and keeps the result in 1..65535, the range render_transaction
// accepts for a render pass; 0.5 gives 32768.
uint16_t q16(double phase) {
  double v = std::floor(phase * 65536.0 + 0.5);
  if (v < 1) v = 1;
  if (v > 65535) v = 65535;
  return uint16_t(v);
}

bool finite_positive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

extern "C" {

int render_pass_plan_phases(const RenderPassPlan* plan, uint16_t* phases, uint32_t* out_candidates) {
  if (out_candidates) *out_candidates = 0;
  if (!plan || !phases || plan->max_count == 0 || !finite_positive(plan->window_length) ||
      !finite_positive(plan->flip_interval) || !std::isfinite(plan->first_flip) || !std::isfinite(plan->window_start))
    return 0;
  const double start = plan->window_start, len = plan->window_length, step = plan->flip_interval;
  double first = plan->first_flip;
  // Steps the flip grid to its first point strictly after the window start: flip 0, step 4 and
  // start 10 give (floor(2.5) + 1) * 4 = 12. A flip exactly on the start moves one step on.
  if (!(first > start)) first += (std::floor((start - first) / step) + 1) * step;
  const double end = start + len;
  if (!(first < end)) return 0;
  double cand[kMaxCandidates];
  int n_cand = 0;
  for (double t = first; t < end && n_cand < kMaxCandidates; t += step) {
    const double phase = (t - start) / len;
    // A flip within a ten-millionth of the window of its end is the end itself, moved inside by the rounding of the
    // two grids' sums: the next window's first flip, which the next guest frame shows, so a pass planned there
    // would never be shown in its own window (and, with one pass allowed, would take the place of the middle one).
    if (phase >= 1 - 1e-7) break;
    if (phase < 1.0 / 64) continue;
    cand[n_cand++] = phase;
  }
  if (!n_cand) return 0;
  if (out_candidates) *out_candidates = uint32_t(n_cand);
  int n = n_cand;
  if (uint32_t(n) > plan->max_count) n = int(plan->max_count);
  if (n > kMaxPhases) n = kMaxPhases;
  // A negative budget lifts the cost limit. Otherwise the budget buys whole passes, so 10 at a
  // cost of 3 allows 3; while the cost is still unknown (0), a positive budget allows one.
  if (!(plan->budget < 0)) {
    double allowed;
    if (plan->cost > 0)
      allowed = std::floor(plan->budget / plan->cost);
    else
      allowed = plan->budget > 0 ? 1 : 0;
    if (!(allowed > 0)) allowed = 0;
    if (allowed < n) n = int(allowed);
  }
  if (n <= 0) return 0;
  if (n == n_cand) {
    for (int i = 0; i < n; i++) phases[i] = q16(cand[i]);
    return n_cand;
  }
  // Takes the candidate at the middle of each of n equal shares: one pass out of 3 gets index 1,
  // two out of 5 get indexes 1 and 3.
  int written = 0, prev = -1;
  for (int j = 0; j < n; j++) {
    int idx = int(std::floor((j + 0.5) * n_cand / n));
    if (idx > n_cand - 1) idx = n_cand - 1;
    if (idx == prev) continue;
    prev = idx;
    phases[written++] = q16(cand[idx]);
  }
  return written;
}

// The result is never negative, so it cannot be taken for the unlimited budget of
// render_pass_plan_phases. Spare 4, prior 2 and fraction 0.5 in a window of 16 give 3.
double render_pass_budget(double spare, double prior, double window, double fraction) {
  if (!(window > 0) || !(fraction > 0)) return 0;
  const double b = ((spare > 0 ? spare : 0) + (prior > 0 ? prior : 0)) * (fraction < 1 ? fraction : 1);
  return b < window ? b : window;
}

// Flagged samples are dropped at most eight times in a row; the next one is taken even if flagged,
// so a run of flags cannot starve the model.
void render_pass_cost_add(RenderPassCostModel* m, double sample, int skip) {
  if (!m || !std::isfinite(sample) || sample < 0) return;
  if (skip && m->skipped_run < 8) {
    m->skipped_run++;
    return;
  }
  m->skipped_run = 0;
  m->plans_since_sample = 0;
  if (m->count < 3) {
    m->samples[m->count++] = sample;
    if (m->count == 3) {
      const double a = m->samples[0], b = m->samples[1], c = m->samples[2];
      // Median of three, so one outlier does not set the estimate: 2, 9 and 4 give max(2, min(9,
      // 4)) = 4.
      m->estimate = std::fmax(std::fmin(a, b), std::fmin(std::fmax(a, b), c));
      // Unless the new median is at least a quarter below the old estimate, the rewarm gained
      // little and the next one waits longer: 60 plans, then 120, 240, 480 and at most 960.
      if (m->estimate_before_rewarm > 0) {
        if (m->estimate <= 0.75 * m->estimate_before_rewarm)
          m->rewarm_interval = 0;
        else if (m->rewarm_interval == 0)
          m->rewarm_interval = 60;
        else
          m->rewarm_interval = 2 * (m->rewarm_interval < 480 ? m->rewarm_interval : 480);
        m->estimate_before_rewarm = 0;
      }
    }
    return;
  }
  m->estimate = m->estimate > 0 ? 0.25 * sample + 0.75 * m->estimate : sample;
}

double render_pass_cost_estimate(const RenderPassCostModel* m) { return m && m->count >= 3 ? m->estimate : 0; }

// Counts plans since the last accepted sample. After 30, or the longer rewarm interval, it drops
// the samples, so that the estimate reads 0 until three new ones arrive, and returns 1.
int render_pass_cost_note_plan(RenderPassCostModel* m) {
  if (!m || m->count < 3) return 0;
  m->plans_since_sample++;
  const uint32_t interval = m->rewarm_interval ? m->rewarm_interval : 30;
  if (m->plans_since_sample < interval) return 0;
  m->estimate_before_rewarm = m->estimate;
  m->count = 0;
  m->skipped_run = 0;
  m->plans_since_sample = 0;
  return 1;
}

double render_pass_ema(double old_value, double sample) {
  if (!std::isfinite(sample) || sample < 0) return old_value;
  return old_value > 0 ? 0.75 * old_value + 0.25 * sample : sample;
}

// Prefers the first slot neither shown nor in use; failing that, it takes the oldest one even
// though it is in use, but never the shown slot. -1 means no slot qualifies.
int render_pass_generation_write(int shown, uint32_t in_use, const uint64_t* ages, int count) {
  if (count <= 0) return -1;
  const int n = count < 32 ? count : 32;
  for (int i = 0; i < n; i++)
    if (i != shown && !(in_use & (1u << i))) return i;
  int best = -1;
  for (int i = 0; ages && i < n; i++)
    if (i != shown && (best < 0 || ages[i] < ages[best])) best = i;
  return best;
}

int render_pass_generation_oldest(uint32_t mask, const uint64_t* ages, int count) {
  int best = -1;
  const int n = count < 32 ? count : 32;
  for (int i = 0; ages && i < n; i++)
    if ((mask & (1u << i)) && (best < 0 || ages[i] < ages[best])) best = i;
  return best;
}

int render_pass_select(const uint16_t* phases, int count, double x, int* low, int* high, double* fraction) {
  if (!phases || count <= 0) return 0;
  int lo = 0, hi = 0;
  double f = 0;
  const double p = x * 65536.0;
  if (!(p > phases[0])) {
    lo = hi = 0;
  } else if (p >= phases[count - 1]) {
    lo = hi = count - 1;
  } else {
    int i = 1;
    while (i < count && !(p < phases[i])) i++;
    const double span = double(phases[i]) - double(phases[i - 1]);
    f = span != 0 ? (p - phases[i - 1]) / span : 0;
    if (f <= 1.0 / 256) {
      lo = hi = i - 1;
      f = 0;
    } else if (f >= 255.0 / 256) {
      lo = hi = i;
      f = 0;
    } else {
      lo = i - 1;
      hi = i;
    }
  }
  if (low) *low = lo;
  if (high) *high = hi;
  if (fraction) *fraction = f;
  return 1;
}

// render_pass_select would answer NaN with the first image, so NaN is refused here, as is a moment
// more than four windows on.
int render_pass_gen_select(const uint16_t* phases, int count, double x, int* low, int* high, double* fraction) {
  if (std::isnan(x) || x > 4) return 0;
  return render_pass_select(phases, count, x, low, high, fraction);
}

int render_pass_gen_select_mode(const uint16_t* phases, int count, double x, int hold, int* low, int* high,
                                double* fraction) {
  int lo = 0, hi = 0;
  double f = 0;
  if (!render_pass_gen_select(phases, count, x, &lo, &hi, &f)) return 0;
  if (hold) {
    hi = lo;
    f = 0;
  }
  if (low) *low = lo;
  if (high) *high = hi;
  if (fraction) *fraction = f;
  return 1;
}

// With flip set, the first two values must differ as a pair; without it they must be equal. The
// other three must match either way.
int render_pass_gen_flip_matches(int flip, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t b1,
                                 uint64_t b2, uint64_t b3, uint64_t b4, uint64_t b5) {
  if (a3 != b3 || a4 != b4 || a5 != b5) return 0;
  return (a1 == b1 && a2 == b2) != (flip != 0);
}

}  // extern "C"
