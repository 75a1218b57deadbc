// Frame-generation planning on a synthetic clock: slot counts and the plan, due times and phases, the breaker's
// back-off, the cost model's cold samples, re-probes and spike cap, the ceiling's trip and ramp, the pace note,
// and the render thread's instances (breaker per method, trips counted by cause, the late flag).
#include <gtest/gtest.h>

#include "present/fg_plan.h"
#include "present/fg_state.h"

namespace {

TEST(FgPlan, SlotsPlanAndDueTimes) {
  // Slots round up, with a little tolerance: 144 / 60 = 2.4 gives 3, but 60 / 59.94 = 1.001 still
  // gives 1.
  EXPECT_EQ(fg_slots(1.0 / 60, 144), 3);
  EXPECT_EQ(fg_slots(1.0 / 60, 60), 1);
  EXPECT_EQ(fg_slots(1.0 / 59.94, 60), 1);
  EXPECT_EQ(fg_slots(1.0 / 30, 144), 5);
  EXPECT_EQ(fg_slots(0, 144), 0);
  EXPECT_EQ(fg_slots(1.0 / 60, 0), 0);
  EXPECT_EQ(fg_slots(100.0, 1000), 64) << "more than 63 slots";
  // Three slots in each 1/60 s make 180 Hz.
  EXPECT_DOUBLE_EQ(fg_plan_hz(1.0 / 60, 144), 180.0);
  EXPECT_DOUBLE_EQ(fg_plan_hz(0, 144), 144.0) << "refresh unchanged on a bad interval";

  const double iv = 1.0 / 60;
  EXPECT_EQ(fg_plan(iv, 60, 0, 0.001, 0.85, 15), 0) << "one slot only";
  EXPECT_EQ(fg_plan(iv, 89, 0, 0.001, 0.85, 15), 0) << "1.48 slots round to 1";
  EXPECT_EQ(fg_plan(iv, 90, 0, 0.001, 0.85, 15), 1) << "1.5 slots round to 2";
  // The usable time is 0.85 x 16.67 = 14.17 ms, less 2 ms for the real frame. Twelve frames of 1
  // ms would fit, but one of the three slots belongs to the real frame.
  EXPECT_EQ(fg_plan(iv, 180, 0.002, 0.001, 0.85, 15), 2) << "bounded by total - 1";
  EXPECT_EQ(fg_plan(iv, 180, 0.002, 0.001, 0.85, 1), 1) << "bounded by the ceiling";
  EXPECT_EQ(fg_plan(iv, 180, 0.002, 0.01, 0.85, 15), 1) << "the usable time fits one";
  EXPECT_EQ(fg_plan(iv, 180, 0.02, 0.001, 0.85, 15), 0) << "the real frame uses it all";
  EXPECT_EQ(fg_plan(iv, 180, 0.002, 0.001, 0.85, 0), 0);
  // Unknown cost: one frame exactly when a third of 0.85 x interval is left.
  const double budget = iv * 0.85;
  EXPECT_EQ(fg_plan(iv, 180, budget - budget / 3, 0, 0.85, 15), 1);
  // One nanosecond less than a third of the budget is already too little.
  EXPECT_EQ(fg_plan(iv, 180, budget - budget / 3 + 1e-9, 0, 0.85, 15), 0);

  EXPECT_DOUBLE_EQ(fg_clock_phase(0, 985, 1000), 0.0) << "0.985 reads as 0";
  // A time before the reference wraps round: (300 - 500) / 1000 = -0.2 reads as 0.8.
  EXPECT_DOUBLE_EQ(fg_clock_phase(500, 300, 1000), 0.8);
  EXPECT_DOUBLE_EQ(fg_clock_phase(5, 5, 0), 0.0);
  EXPECT_EQ(fg_next_due(1000, 1400, 1000), 2000u) << "keeps the phase";
  EXPECT_EQ(fg_next_due(1000, 1500, 1000), 2500u) << "half a step late resynchronises";
  EXPECT_EQ(fg_next_due(0, 5, 10), 15u);
  EXPECT_EQ(fg_next_due(2000, 1500, 1000), 2500u) << "a due time ahead resynchronises";
  // The slot a frame is swapped into: its due time until a whole step has passed.
  const struct {
    uint64_t due, now, step, slot;
    const char* what;
  } slots[] = {{1000, 1000, 500, 1000, "on time"},
               {1000, 1499, 500, 1000, "late within the step"},
               {1000, 1750, 500, 1500, "a step and a half late: the next slot"},
               {1000, 900, 500, 1000, "before the due time"},
               {1000, 5000, 0, 1000, "no step"}};
  // Whole steps past the due time move the slot on: 750 / 500 is one whole step, so 1000 becomes
  // 1500.
  for (const auto& c : slots) EXPECT_EQ(fg_tick_slot(c.due, c.now, c.step), c.slot) << c.what;
  EXPECT_DOUBLE_EQ(fg_step_s(1.0 / 60, 0, 2), 1.0 / 180);
  // Three even steps would last 1/180 s each; with a 144 Hz refresh given, the step is the longer
  // 1/144 s.
  EXPECT_DOUBLE_EQ(fg_step_s(1.0 / 60, 144, 2), 1.0 / 144);
  EXPECT_DOUBLE_EQ(fg_step_s(1.0 / 60, 0, 0), 1.0 / 60);
  EXPECT_DOUBLE_EQ(fg_step_s(-1, 0, 2), 0.0);
}

TEST(FgPlan, BreakerBacksOffDoublesAndForgets) {
  FgBreaker b;
  fg_breaker_init(&b, 0.5, 8.0, 2.0);  // redraw
  // Open means that generation may run; a trip closes the breaker until reopen_time.
  EXPECT_TRUE(fg_breaker_open(&b, 0.0));
  EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 10.0, "queue backed up"), 0.5);
  EXPECT_FALSE(fg_breaker_open(&b, 10.4));
  // The return value has two meanings: an accepted trip gives the length of the wait, a refused
  // one the time at which the breaker reopens. The refused trip is still counted and its reason
  // kept.
  EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 10.2, "again"), 10.5) << "refused: the reopen time, not extended";
  EXPECT_DOUBLE_EQ(b.reopen_time, 10.5);
  EXPECT_EQ(b.trips, 2);
  EXPECT_STREQ(b.last_reason, "again");
  EXPECT_TRUE(fg_breaker_open(&b, 10.5));
  EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 11.5, "x"), 1.0) << "1.5 s after the first: a repeat";
  EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 16.5, "x"), 0.5) << "5 s later: isolated";
  double t = 20.0, last = 0;
  for (int i = 0; i < 8; ++i) {
    last = fg_breaker_trip(&b, t, "x");
    // Each trip comes 0.5 s after the last wait ended. It must count as a repeat even when the
    // trip before it is more than 2 s back, or the wait would fall back to 0.5 and never reach 8.
    t += last + 0.5;
  }
  EXPECT_DOUBLE_EQ(last, 8.0) << "never above the maximum";

  fg_breaker_init(&b, 0.1, 1.0, 1.0);  // reprojection
  EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 0.0, "x"), 0.1);
  EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 0.5, "x"), 0.2);
  EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 1.0, "x"), 0.4);
  EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 1.5, "x"), 0.8);
  // Doubling 0.8 would give 1.6, so the maximum of 1.0 applies.
  EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 2.5, "x"), 1.0);
}

TEST(FgPlan, CostModelColdSamplesReprobesAndSpikes) {
  FgCostModel m;
  fg_cost_init(&m, 2.0, 16.0);
  fg_cost_cold(&m, 2);
  // A smaller request does not add to the pending one or cut it short: 2 stays 2, not 3 or 1.
  fg_cost_cold(&m, 1);
  EXPECT_EQ(m.cold_remaining, 2);
  fg_cost_add(&m, 0.050, 0.01);
  fg_cost_add(&m, 0.050, 0.01);
  EXPECT_EQ(m.cold_skipped, 2);
  EXPECT_EQ(m.samples, 0);
  // Zero means unknown, the same value fg_plan takes as an unknown cost.
  EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 0, 0.01), 0.0) << "unknown";
  fg_cost_add(&m, -1, 0.01);
  EXPECT_EQ(m.samples, 0) << "a non-positive sample is ignored";
  fg_cost_add(&m, 0.004, 0.01);
  EXPECT_DOUBLE_EQ(m.estimate, 0.004) << "the first sample becomes the estimate";
  fg_cost_add(&m, 0.104, 0.01);
  EXPECT_NEAR(m.estimate, 0.2 * 0.104 + 0.8 * 0.004, 1e-12) << "redraw: spikes are not capped";

  // Over budget for the back-off: a re-probe; the next sample replaces the estimate even far below it.
  const double est = m.estimate;
  // The estimate is 0.024 against a budget of 0.01. This first call over budget starts the clock
  // at 1.0, so the re-probe is due at 1.0 + 2.0 = 3.0.
  EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 1.0, 0.01), est);
  EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 2.9, 0.01), est);
  EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 3.0, 0.01), 0.0) << "re-probe now";
  EXPECT_EQ(m.reprobes, 1);
  EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 3.5, 0.01), est) << "the probe is outstanding";
  // Averaged in, this sample would leave the estimate at about 0.019, still over budget; replacing
  // it lets one good probe end the wait.
  fg_cost_add(&m, 0.001, 0.01);
  EXPECT_DOUBLE_EQ(m.estimate, 0.001);
  EXPECT_FALSE(m.probing);
  EXPECT_DOUBLE_EQ(m.backoff, 2.0);
  EXPECT_DOUBLE_EQ(m.over_since, -1.0);
  // A probe that still comes out over budget doubles the back-off.
  m.estimate = 0.05;
  // Called only to start the over-budget clock at 10.0, which makes the probe due at 12.0.
  fg_cost_estimate(&m, 10.0, 0.01);
  EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 12.0, 0.01), 0.0);
  fg_cost_add(&m, 0.05, 0.01);
  EXPECT_DOUBLE_EQ(m.backoff, 4.0);
  EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 13.0, 0.0), 0.05) << "no budget: never over";

  fg_cost_init(&m, 2.0, 16.0);
  m.clamp_spikes = 1;  // reprojection
  fg_cost_add(&m, 0.001, 0);
  // The sample of 1.0 counts as 4 x 0.001 = 0.004, so the average rises to 0.0016 only.
  fg_cost_add(&m, 1.0, 0);
  EXPECT_NEAR(m.estimate, 0.2 * 0.004 + 0.8 * 0.001, 1e-12) << "capped at 4 x the estimate";
}

TEST(FgPlan, CeilingTripsAndRamps) {
  struct Case {
    int n, expect;
  } cases[] = {{1, 1}, {2, 1}, {5, 4}, {20, 15}, {0, 15}, {-3, 15}};
  // A trip at n frames lowers the ceiling to n - 1, but not below 1: 5 gives 4, while 20 would
  // give 19 and stays at 15. Zero or a negative count says nothing about n and changes nothing.
  for (const Case& c : cases) {
    FgCeiling ce;
    fg_ceiling_init(&ce, 15, 2.0);
    fg_ceiling_trip(&ce, c.n, 100.0);
    EXPECT_EQ(ce.current, c.expect) << c.n;
  }
  FgCeiling ce;
  fg_ceiling_init(&ce, 15, 2.0);
  fg_ceiling_trip(&ce, 5, 100.0);
  fg_ceiling_trip(&ce, 12, 100.0);
  EXPECT_EQ(ce.current, 4) << "a trip never raises";
  EXPECT_EQ(fg_ceiling_get(&ce, 101.9), 4);
  EXPECT_EQ(fg_ceiling_get(&ce, 102.0), 5);
  // The steps fall on 102, 104, 106 and 108 whenever the value is asked for, so at 107 two more
  // have passed since 102 and the next is only 1 s away.
  EXPECT_EQ(fg_ceiling_get(&ce, 107.0), 7) << "one per whole 2 s";
  EXPECT_EQ(fg_ceiling_get(&ce, 108.0), 8) << "the ramp keeps its grid";
  EXPECT_EQ(fg_ceiling_get(&ce, 1000.0), 15);
}

TEST(FgPlan, PaceNoteFlagsLateBoundaries) {
  FgPace p{};
  EXPECT_FALSE(fg_pace_note(&p, 1.0, 0.0, 0.1)) << "no period";
  EXPECT_FALSE(p.started);
  EXPECT_FALSE(fg_pace_note(&p, 1.0, 0.1, 0.2)) << "the first call only sets the expectation";
  EXPECT_DOUBLE_EQ(p.expected, 1.1);
  EXPECT_FALSE(fg_pace_note(&p, 1.1, 0.1, 0.2));
  EXPECT_DOUBLE_EQ(p.expected, 1.2);
  // Expected at 1.2, so 0.25 late against a tolerance of 0.2. The next expectation counts from the
  // actual time, 1.45 + 0.1, so one late frame does not mark the following ones late too.
  EXPECT_TRUE(fg_pace_note(&p, 1.45, 0.1, 0.2)) << "more than the tolerance late";
  EXPECT_DOUBLE_EQ(p.expected, 1.55);
  EXPECT_FALSE(fg_pace_note(&p, 1.3, 0.1, 0.2)) << "early by more than a period resynchronises";
  EXPECT_DOUBLE_EQ(p.expected, 1.4);
}

TEST(FgPlan, RenderThreadInstancesTripByMethodAndCause) {
  // The breaker and cost model are shared, and asking for them after the method has changed sets
  // them up again with that method's values.
  s_fg_reproject = 1;
  EXPECT_DOUBLE_EQ(fg_breaker_instance()->base_backoff, 0.1);
  EXPECT_EQ(fg_cost_instance()->clamp_spikes, 1);
  s_fg_reproject = 0;
  EXPECT_DOUBLE_EQ(fg_breaker_instance()->base_backoff, 0.5) << "re-initialised for the new method";
  EXPECT_EQ(fg_cost_instance()->clamp_spikes, 0);
  // The counters live as long as the process, so the checks below compare with their values from
  // here rather than with zero.
  const uint64_t late = s_fg_trips_late, backed = s_fg_trips_backed_up;
  s_fg_pending_count = 0;
  s_fg_last_planned = 5;
  // The reason text decides which counter goes up. With nothing pending, the last planned 5 lowers
  // the ceiling to 4 at most.
  EXPECT_DOUBLE_EQ(fg_trip("guest late"), 0.5);
  EXPECT_EQ(s_fg_trips_late, late + 1);
  EXPECT_LE(fg_ceiling_instance()->current, 4) << "the last planned count lowers the ceiling";
  s_fg_pending_count = 2;
  fg_trip("queue backed up");
  EXPECT_EQ(s_fg_trips_backed_up, backed + 1);
  // Two pending frames lower it to 2 - 1 = 1, although the last planned count is still 5.
  EXPECT_EQ(fg_ceiling_instance()->current, 1) << "the generation in progress counts first";
  EXPECT_EQ(fg_breaker_instance()->trips, 2);

  fg_publish_estimate(0.0031);
  EXPECT_DOUBLE_EQ(fg_published_estimate(), 0.0031);

  s_fg_on = 1;
  s_fg_guest_hz = 60;
  // Clears a flag that may be left from before, so the reads below report only this test's
  // boundaries.
  fg_take_late_flag();
  fg_guest_frame_boundary(1.0);
  fg_guest_frame_boundary(1.0 + 1.0 / 60);
  EXPECT_EQ(fg_take_late_flag(), 0);
  // Expected at about 1.033 s, so this boundary is 0.167 s late, ten periods at 60 Hz.
  fg_guest_frame_boundary(1.2);
  EXPECT_EQ(fg_take_late_flag(), 1);
  EXPECT_EQ(fg_take_late_flag(), 0) << "read and cleared";
  // The switch is global and would otherwise stay on for tests that run later.
  s_fg_on = 0;
}

}  // namespace
