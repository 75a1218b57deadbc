// The interpolation schedule and the flip tracker on synthetic ticks: the rates a begin accepts, when a begin
// continues the old grid or restarts at now, how slots are taken and dropped, and the blend phases the tracker
// gives for sources that hold each frame for several vblanks.
#include <gtest/gtest.h>

#include <cmath>

#include "present/frame_pacer.h"

namespace {

// 1.44 MHz: a 60 Hz source interval is 24000 ticks, a 144 Hz present interval 10000.
constexpr uint64_t kF = 1'440'000;
constexpr double kS = 24'000, kP = 10'000;
// The start is nonzero, so no time in a begun schedule can be mistaken for the zeros of a cleared
// one.
constexpr uint64_t kT0 = 5'000'000;

// Compares with exact zeros and no tolerance, so even a tiny leftover from an earlier begin fails
// the check.
bool cleared(const FrameInterpolationSchedule& s) {
  return s.next_present == 0 && s.next_slot == 0 && s.phase_start == 0 && s.phase_end == 0 && s.interval == 0 &&
         s.blend_from == 0 && s.blend_to == 0;
}

TEST(FrameInterpolationSchedule, BeginAcceptsOnlyASourceSlowerThanThePresent) {
  FrameInterpolationSchedule s{};
  ASSERT_EQ(frame_interpolation_schedule_begin(&s, kT0, kF, 60, 144), 1);
  EXPECT_DOUBLE_EQ(s.interval, kP);
  EXPECT_DOUBLE_EQ(s.phase_end - s.phase_start, kS);
  EXPECT_DOUBLE_EQ(s.phase_start, double(kT0));
  // The first slot is one present interval after the start, at 5010000, not at the start itself.
  EXPECT_DOUBLE_EQ(s.next_slot, kT0 + kP);
  EXPECT_DOUBLE_EQ(s.blend_from, 0.0);
  EXPECT_DOUBLE_EQ(s.blend_to, 1.0);
  EXPECT_EQ(frame_interpolation_schedule_end(&s), kT0 + 24'000u);

  // Each row breaks the accepted 60 to 144 setup in its own way. In the last one, 100 ticks per
  // second make a 144 Hz interval of 100 / 144, about 0.69, which is less than one tick.
  struct Bad {
    double src, out;
    uint64_t f;
  } bad[] = {{144, 60, kF}, {0.5, 144, kF}, {NAN, 144, kF}, {60, INFINITY, kF}, {60, 1001, kF},
             {1001, 1001, kF}, {60, 144, 0}, {60, 144, 100}};
  for (const Bad& b : bad) {
    // A good begin first fills the fields with nonzero values; without it the cleared check would
    // pass on a schedule that was already empty.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, kT0, kF, 60, 144), 1);
    EXPECT_EQ(frame_interpolation_schedule_begin(&s, kT0, b.f, b.src, b.out), 0) << b.src << " " << b.out;
    EXPECT_TRUE(cleared(s)) << b.src << " " << b.out << ": a failed begin clears the schedule";
  }
  EXPECT_EQ(frame_interpolation_schedule_begin(nullptr, kT0, kF, 60, 144), 0);

  // Blend range clamped, never inverted.
  ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, kT0, kF, 60, 144, 0.7, 0.2), 1);
  // The end 0.2 lies below the start 0.7 and is raised to it, so the whole phase blends at 0.7.
  EXPECT_DOUBLE_EQ(s.blend_from, 0.7);
  EXPECT_DOUBLE_EQ(s.blend_to, 0.7);
  ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, kT0, kF, 60, 144, NAN, 3.0), 1);
  // A NaN start becomes 0 and an end of 3.0 is cut to 1, which gives the same range as a plain
  // begin.
  EXPECT_DOUBLE_EQ(s.blend_from, 0.0);
  EXPECT_DOUBLE_EQ(s.blend_to, 1.0);
}

// The old phase ends at 5024000. Four intervals later is 5120000, which still continues the grid,
// so the limit is inclusive; five later is 5144000, which restarts it.
TEST(FrameInterpolationSchedule, ABeginContinuesWithinFourIntervalsAndRestartsLater) {
  struct Case {
    double after;  // source intervals after the old phase end at which the next begin comes
    bool continues;
  } cases[] = {{0.0, true}, {3.0, true}, {4.0, true}, {5.0, false}};
  for (const Case& c : cases) {
    FrameInterpolationSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, kT0, kF, 60, 144), 1);
    const double old_end = s.phase_end;
    const uint64_t now = uint64_t(old_end + c.after * kS);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, now, kF, 60, 144), 1);
    if (c.continues) {
      // Continuing joins the new phase to the old end whatever now is. In the 4.0 case it runs
      // from 5024000 to 5048000, although now is already 5120000.
      EXPECT_DOUBLE_EQ(s.phase_start, old_end) << c.after;
      EXPECT_DOUBLE_EQ(s.phase_end, old_end + kS) << c.after;
    } else {
      EXPECT_DOUBLE_EQ(s.phase_start, double(now)) << c.after;
      EXPECT_DOUBLE_EQ(s.next_slot, now + kP) << c.after;
    }
    EXPECT_LE(s.next_slot, double(now) + kP) << c.after << ": the slot grid never lags now by an interval";
  }
}

TEST(FrameInterpolationSchedule, NextTakesOneSlotPerIntervalUntilThePhaseEnds) {
  FrameInterpolationSchedule s{};
  ASSERT_EQ(frame_interpolation_schedule_begin(&s, kT0, kF, 60, 144), 1);
  uint64_t t = 0;
  float blend = -1;
  ASSERT_EQ(frame_interpolation_schedule_next(&s, kT0, &t, &blend), 1);
  EXPECT_EQ(t, kT0 + 10'000u);
  EXPECT_FLOAT_EQ(blend, float(kP / kS));
  // The second slot was at 20000 but is taken at 22000. The blend follows the time really
  // presented, 22000 / 24000 or about 0.917, not the slot's 20000 / 24000.
  ASSERT_EQ(frame_interpolation_schedule_next(&s, kT0 + 22'000, &t, &blend), 1);
  EXPECT_EQ(t, kT0 + 22'000u) << "a slot taken late presents at now";
  EXPECT_FLOAT_EQ(blend, float(22'000 / kS));
  EXPECT_EQ(frame_interpolation_schedule_next(&s, kT0 + 23'000, &t, &blend), 0) << "the third slot lies past the end";
  // Both outputs may be null; the call still just reports that no slot is left.
  EXPECT_EQ(frame_interpolation_schedule_next(&s, kT0 + 23'000, nullptr, nullptr), 0);

  frame_interpolation_schedule_reset(&s);
  EXPECT_TRUE(cleared(s));
  EXPECT_EQ(frame_interpolation_schedule_next(&s, kT0, &t, &blend), 0) << "off after a reset";
  EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
  frame_interpolation_schedule_reset(nullptr);
}

TEST(FrameInterpolationSchedule, DueDropsMissedSlotsAndRespectsTheLatestTime) {
  FrameInterpolationSchedule s{};
  ASSERT_EQ(frame_interpolation_schedule_begin(&s, kT0, kF, 30, 144), 1);  // a 48000-tick phase, room for 4 slots
  uint64_t slot = 0;
  EXPECT_EQ(frame_interpolation_schedule_due(&s, kT0 + 5'000, 1e18, &slot), 0) << "not yet due";
  // At 35000 the slots at 10000, 20000 and 30000 have all passed, and the newest of them is kept.
  // The limit of 1e18 is far beyond these ticks, so it has no effect here.
  ASSERT_EQ(frame_interpolation_schedule_due(&s, kT0 + 35'000, 1e18, &slot), 1);
  EXPECT_EQ(slot, kT0 + 30'000u) << "the slots at 10000 and 20000 were missed and dropped";
  ASSERT_EQ(frame_interpolation_schedule_due(&s, kT0 + 35'000, 1e18, &slot), 1) << "due stays until consumed";
  // Only consume moves on to the next slot, 40000, which is why the same query at 35000 now finds
  // nothing due.
  frame_interpolation_schedule_consume(&s);
  EXPECT_EQ(frame_interpolation_schedule_due(&s, kT0 + 35'000, 1e18, &slot), 0);
  EXPECT_EQ(frame_interpolation_schedule_due(&s, kT0 + 45'000, double(kT0 + 39'000), &slot), 0)
      << "the slot at 40000 lies after the latest allowed time";
  // By 60000 the slots at 40000, 50000 and 60000 have all come, but the last lies after the limit
  // of 52000, so 50000 is kept. That is past the phase end at 48000: due is bounded by the limit
  // passed in, not by the phase.
  ASSERT_EQ(frame_interpolation_schedule_due(&s, kT0 + 60'000, double(kT0 + 52'000), &slot), 1);
  EXPECT_EQ(slot, kT0 + 50'000u) << "missed slots are dropped only up to the latest allowed time";
  EXPECT_EQ(frame_interpolation_schedule_due(nullptr, kT0, 1e18, &slot), 0);
}

TEST(FrameFlipTracker, PhasesFollowTheVblanksPerSourceFrame) {
  FrameFlipTracker t;
  frame_flip_tracker_reset(&t);
  EXPECT_EQ(t.vblanks_per_frame, 1u);
  double now = -1, next = -1;
  // A source that flips every 2 vblanks.
  EXPECT_EQ(frame_flip_tracker_vblank(&t, 1, &now, &next), 0u);
  EXPECT_EQ(t.vblanks_per_frame, 1u) << "the first flip only counts";
  EXPECT_EQ(frame_flip_tracker_vblank(&t, 0, &now, &next), 1u);
  // One vblank had passed since the last flip, so this flip measures a frame of 1 + 1 = 2 vblanks.
  // The phases then advance by 1/2 per vblank.
  EXPECT_EQ(frame_flip_tracker_vblank(&t, 1, &now, &next), 0u);
  EXPECT_EQ(t.vblanks_per_frame, 2u);
  EXPECT_DOUBLE_EQ(now, 0.0);
  EXPECT_DOUBLE_EQ(next, 0.5);
  EXPECT_EQ(frame_flip_tracker_vblank(&t, 0, &now, &next), 1u);
  EXPECT_DOUBLE_EQ(now, 0.5);
  EXPECT_DOUBLE_EQ(next, 1.0);
  // A source that stays 7 vblanks is capped at 4.
  for (int i = 0; i < 5; ++i) frame_flip_tracker_vblank(&t, 0, &now, &next);
  // Six vblanks after the flip the raw phase would be 6 / 2 = 3.
  EXPECT_DOUBLE_EQ(now, 1.0) << "phases clamp at 1 past the expected length";
  frame_flip_tracker_vblank(&t, 1, &now, &next);
  EXPECT_EQ(t.vblanks_per_frame, 4u);
  EXPECT_EQ(t.flips, 3u);

  // Without a tracker the outputs are still written, as the full range from 0 to 1, so a caller
  // never reads stale phases.
  EXPECT_EQ(frame_flip_tracker_vblank(nullptr, 1, &now, &next), 0u);
  EXPECT_DOUBLE_EQ(now, 0.0);
  EXPECT_DOUBLE_EQ(next, 1.0);
  // Starts both counters at their ceilings and the frame length at 0, a value that would otherwise
  // be a divisor of zero for the phases.
  FrameFlipTracker sat{65535, 0, UINT32_MAX};
  EXPECT_EQ(frame_flip_tracker_vblank(&sat, 0, &now, &next), 65535u);
  EXPECT_EQ(sat.vblanks_since_flip, 65535u) << "saturates";
  EXPECT_EQ(sat.vblanks_per_frame, 1u) << "a count of 0 becomes 1";
  // One more flip must leave the count at its maximum; wrapping would turn it into 0.
  frame_flip_tracker_vblank(&sat, 1, nullptr, nullptr);
  EXPECT_EQ(sat.flips, UINT32_MAX);
}

// Any of the first three arguments being nonzero makes a new frame, and the result is 1 even for a
// 2. Otherwise the last four are compared as two pairs, and a difference in either half, such as
// 5, 7 against 5, 6, is enough.
TEST(FrameFlipTracker, NewFrameOnChangeOrMove) {
  EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 5, 6, 5, 6), 0);
  EXPECT_EQ(frame_flip_is_new_frame(1, 0, 0, 5, 6, 5, 6), 1);
  EXPECT_EQ(frame_flip_is_new_frame(0, 1, 0, 5, 6, 5, 6), 1);
  EXPECT_EQ(frame_flip_is_new_frame(0, 0, 2, 5, 6, 5, 6), 1);
  EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 5, 7, 5, 6), 1);
  EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 4, 6, 5, 6), 1);
}

}  // namespace
