// The stereo shed policy's functions, and the session instance the render-pair code reaches through the
// pointer-less calls (present/stereo.h): a session start initialises, configures and resets it. Main (guest)
// thread only.
#include "debug/stereo_shed.h"

#include <cmath>
#include <cstdlib>
#include <cstring>


namespace {

StereoShedPolicy s_shed;

// A floating-point setting clamped to lo..hi; a value that is not a number takes lo.
double env_clamped(const char* v, double lo, double hi) {
  const double d = std::strtod(v, nullptr);
  if (!(d >= lo)) return lo;
  return d > hi ? hi : d;
}

}  // namespace

void stereo_shed_policy_init(StereoShedPolicy* p) {
  if (!p) return;
  std::memset(p, 0, sizeof *p);
  p->enabled = 1;
  p->probe_ms = 250.0;
  p->max_streak = 8;
  p->hysteresis = 0.9;
}

void stereo_shed_policy_configure_from_env(StereoShedPolicy* p) {
  if (!p) return;
  if (const char* v = std::getenv("PSX_STEREO_SHED")) p->enabled = *v && *v != '0';
  if (const char* v = std::getenv("PSX_STEREO_SHED_PROBE_MS")) p->probe_ms = env_clamped(v, 10, 5000);
  if (const char* v = std::getenv("PSX_STEREO_SHED_MAX_STREAK")) {
    const long long n = std::strtoll(v, nullptr, 0);
    p->max_streak = n < 1 ? 1 : n > 240 ? 240 : uint32_t(n);
  }
  if (const char* v = std::getenv("PSX_STEREO_SHED_HYSTERESIS")) p->hysteresis = env_clamped(v, 0.5, 1.0);
}

void stereo_shed_policy_set_budget(StereoShedPolicy* p, double budget_ms) {
  if (p) p->budget_ms = budget_ms > 0 ? budget_ms : 0;
}

void stereo_shed_policy_reset(StereoShedPolicy* p) {
  if (!p) return;
  p->avg_ms = 0;
  p->shedding = p->reseed = 0;
  p->streak_sheds = 0;
  p->streak_start_ms = 0;
  p->pairs_noted = 0;
}

int stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now_ms) {
  if (!p || !p->enabled) return 0;
  if (p->avg_ms > p->budget_ms) {
    if (!p->shedding) {
      p->shedding = 1;
      p->streak_sheds = 0;
      p->streak_start_ms = now_ms;
    }
  } else if (p->avg_ms < p->budget_ms * p->hysteresis) {
    p->shedding = 0;
    p->streak_sheds = 0;
    return 0;
  } else if (!p->shedding) {
    return 0;  // between the bounds (or not comparable) with no streak to continue
  }
  const uint64_t since = now_ms >= p->streak_start_ms ? now_ms - p->streak_start_ms : 0;
  if (p->streak_sheds < p->max_streak && double(since) < std::trunc(p->probe_ms)) {
    ++p->streak_sheds;
    ++p->total_sheds;
    return 1;
  }
  // The streak has used its allowance: this pair is rendered as a probe while shedding stays on.
  p->reseed = 1;
  p->streak_sheds = 0;
  p->streak_start_ms = now_ms;
  return 0;
}

void stereo_shed_policy_note_pair(StereoShedPolicy* p, double cost_ms, uint64_t now_ms, int published) {
  if (!p) return;
  if (cost_ms < 0) cost_ms = 0;
  if (p->reseed) {
    p->reseed = 0;
    p->avg_ms = cost_ms;
    if (cost_ms <= p->budget_ms) {
      p->shedding = 0;
      p->streak_sheds = 0;
    }
  } else {
    p->avg_ms = p->pairs_noted ? 0.9 * p->avg_ms + 0.1 * cost_ms : cost_ms;
  }
  ++p->pairs_noted;
  if (published) {
    p->last_pair_ms = now_ms;
    p->have_last_pair = 1;
  }
}

uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p) { return p ? p->streak_sheds : 0; }

uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now_ms) {
  if (!p || !p->shedding || now_ms < p->streak_start_ms) return 0;
  const uint64_t d = now_ms - p->streak_start_ms;
  return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(d);
}

double stereo_shed_policy_avg_ms(const StereoShedPolicy* p) { return p ? p->avg_ms : 0; }

uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now_ms) {
  if (!p || !p->have_last_pair || now_ms < p->last_pair_ms) return 0;
  return now_ms - p->last_pair_ms;
}

// The render-pair code's session instance.
extern "C" {
void stereo_shed_policy_init(void) { stereo_shed_policy_init(&s_shed); }
void stereo_shed_policy_configure_from_env(void) { stereo_shed_policy_configure_from_env(&s_shed); }
void stereo_shed_policy_reset(void) { stereo_shed_policy_reset(&s_shed); }
void stereo_shed_policy_set_budget(double ms) { stereo_shed_policy_set_budget(&s_shed, ms); }
int stereo_shed_policy_should_shed(uint64_t now_ms) { return stereo_shed_policy_should_shed(&s_shed, now_ms); }
void stereo_shed_policy_note_pair(double ms, uint64_t start_ms, int success) {
  stereo_shed_policy_note_pair(&s_shed, ms, start_ms, success);
}
uint64_t stereo_shed_policy_streak_sheds(void) { return stereo_shed_policy_streak_sheds(&s_shed); }
uint32_t stereo_shed_policy_streak_ms(uint64_t now_ms) { return stereo_shed_policy_streak_ms(&s_shed, now_ms); }
int stereo_shed_policy_shedding(void) { return s_shed.shedding; }
double stereo_shed_policy_avg_ms(void) { return stereo_shed_policy_avg_ms(&s_shed); }
uint64_t stereo_shed_policy_pair_age_ms(uint64_t now_ms) { return stereo_shed_policy_pair_age_ms(&s_shed, now_ms); }
}
