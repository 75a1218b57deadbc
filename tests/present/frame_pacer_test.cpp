// The frame pacer's one-deadline rule on a fake clock: the first wait only sets a baseline, an early frame sleeps
// to its deadline, a late one catches up without sleeping, twelve periods behind starts afresh; and a short run on
// the real clock lasts its periods.
#include <gtest/gtest.h>

#include <vector>

#include "platform/plat_time.h"
#include "present/frame_pacer.h"

namespace {

// A clock of 1000 ticks per millisecond that advances only when the test or a sleep moves it.
struct FakeClock {
  uint64_t now = 1'000'000;
  std::vector<uint64_t> sleeps;  // the deadlines slept to
};

FramePacerClock clock_of(FakeClock* c) {
  return FramePacerClock{[](void* u) { return static_cast<FakeClock*>(u)->now; },
                         [](void*) -> uint64_t { return 1'000'000; },
                         [](void* u, uint64_t deadline) {
                           FakeClock* f = static_cast<FakeClock*>(u);
                           f->sleeps.push_back(deadline);
                           if (deadline > f->now) f->now = deadline;
                         },
                         nullptr};
}

TEST(FramePacer, OneDeadlineTwelvePeriodRule) {
  struct Case {
    const char* name;
    uint64_t late_by;     // ticks past the deadline when the second wait comes (0: on time, before it)
    bool sleeps;          // the second wait sleeps
    uint64_t next_after;  // the deadline after the second wait, relative to the first deadline
  } cases[] = {
      {"early: sleeps to the deadline, next one period on", 0, true, 10'000},
      {"a little late: no sleep, no drift", 3'000, false, 10'000},
      {"eleven periods late: still caught up", 110'000, false, 10'000},
      {"twelve periods late: a new baseline", 120'000, false, 120'000 + 10'000},
  };
  for (const Case& c : cases) {
    FakeClock fake;
    FramePacerClock clock = clock_of(&fake);
    clock.user = &fake;
    FramePacer pacer{0};
    EXPECT_EQ(frame_pacer_wait_on(&pacer, 10.0, &clock), 0u) << c.name << ": the first wait sets the baseline";
    EXPECT_TRUE(fake.sleeps.empty()) << c.name;
    const uint64_t first = pacer.deadline;
    EXPECT_EQ(first, fake.now + 10'000) << c.name;
    fake.now = c.late_by ? first + c.late_by : first - 4'000;
    const uint64_t slept = frame_pacer_wait_on(&pacer, 10.0, &clock);
    EXPECT_EQ(!fake.sleeps.empty(), c.sleeps) << c.name;
    if (c.sleeps) {
      EXPECT_EQ(fake.sleeps[0], first) << c.name;
      EXPECT_EQ(slept, 4'000u) << c.name;
    }
    EXPECT_EQ(pacer.deadline, first + c.next_after) << c.name;
  }
}

TEST(FramePacer, NothingWithoutAPeriodOrAPacer) {
  FakeClock fake;
  FramePacerClock clock = clock_of(&fake);
  clock.user = &fake;
  FramePacer pacer{0};
  EXPECT_EQ(frame_pacer_wait_on(&pacer, 0.0, &clock), 0u);
  EXPECT_EQ(frame_pacer_wait_on(&pacer, -5.0, &clock), 0u);
  EXPECT_EQ(pacer.deadline, 0u) << "a period of 0 or less leaves the pacer alone";
  EXPECT_EQ(frame_pacer_wait_on(nullptr, 10.0, &clock), 0u);
  frame_pacer_wait_on(&pacer, 10.0, &clock);
  EXPECT_NE(pacer.deadline, 0u);
  frame_pacer_reset(&pacer);
  EXPECT_EQ(pacer.deadline, 0u);
}

TEST(FramePacer, TenWaitsOnTheRealClockLastNinePeriods) {
  FramePacer pacer{0};
  const uint64_t t0 = plat_perf_counter();
  for (int i = 0; i < 10; ++i) frame_pacer_wait(&pacer, 2.0);
  const double ms = double(plat_perf_counter() - t0) * 1000.0 / double(plat_perf_frequency());
  EXPECT_GE(ms, 17.9) << "nine sleeps of 2 ms after the baseline (a lower bound only)";
}

}  // namespace
