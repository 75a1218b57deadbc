// The stereo shed policy: before each stereo pair, whether to skip it and keep the last published pair on screen,
// from a moving average of the pair cost against a budget, in bounded streaks with a probe pair between them. The
// render-pair code of the presentation owns one session instance and reaches it through the pointer-less calls of
// present/stereo.h, which stereo_shed.cpp defines on it. Main (guest) thread only, no lock.
#pragma once
#include <stdint.h>

struct StereoShedPolicy {
  int32_t enabled;      // 0: no pair is ever shed
  double budget_ms;     // 0 for a budget of 0 or less
  double probe_ms;      // longest streak before a probe pair is rendered
  uint32_t max_streak;  // most pairs shed in one streak
  double hysteresis;    // shedding stops below budget x hysteresis
  double avg_ms;        // moving average of the pair cost
  int32_t shedding, reseed;
  uint32_t streak_sheds;
  uint64_t streak_start_ms, last_pair_ms;
  int32_t have_last_pair;
  uint64_t pairs_noted, total_sheds;
};

// Each call does nothing (answers 0) for a null policy. Times are host milliseconds (psx_host_mono_ms).
// Zeroes the policy, then enabled 1, probe 250 ms, streak 8, hysteresis 0.9.
void stereo_shed_policy_init(StereoShedPolicy* p);
// PSX_STEREO_SHED (empty or "0..." off), PSX_STEREO_SHED_PROBE_MS (10..5000), PSX_STEREO_SHED_MAX_STREAK (1..240),
// PSX_STEREO_SHED_HYSTERESIS (0.5..1.0); an unset variable leaves its field.
void stereo_shed_policy_configure_from_env(StereoShedPolicy* p);
void stereo_shed_policy_set_budget(StereoShedPolicy* p, double budget_ms);
// Back to idle with no average; the settings, budget, last published pair and total sheds stay.
void stereo_shed_policy_reset(StereoShedPolicy* p);
// 1 when the next pair is to be shed.
int stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now_ms);
// One rendered pair's cost into the average; a published pair's time becomes the last pair's.
void stereo_shed_policy_note_pair(StereoShedPolicy* p, double cost_ms, uint64_t now_ms, int published);
uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p);
uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now_ms);
double stereo_shed_policy_avg_ms(const StereoShedPolicy* p);
uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now_ms);

// The session instance the render-pair code reaches through presentation's report table (debug_attach fills it in
// with these): a session start initialises, configures and resets it.
extern "C" {
void stereo_shed_policy_init(void);
void stereo_shed_policy_configure_from_env(void);
void stereo_shed_policy_reset(void);
void stereo_shed_policy_set_budget(double ms);
int stereo_shed_policy_should_shed(uint64_t now_ms);
void stereo_shed_policy_note_pair(double ms, uint64_t start_ms, int success);
uint64_t stereo_shed_policy_streak_sheds(void);
uint32_t stereo_shed_policy_streak_ms(uint64_t now_ms);
int stereo_shed_policy_shedding(void);
double stereo_shed_policy_avg_ms(void);
uint64_t stereo_shed_policy_pair_age_ms(uint64_t now_ms);
}
