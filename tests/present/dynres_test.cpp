// The two dynamic-resolution controllers on a synthetic 60 Hz clock: scripted runs of phases (so many vblanks at a
// given load) with the level and decision text expected after each, the up-block and down-block doublings driven
// through real steps, and the samples that must never move the level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "present/dynres.h"

namespace {

constexpr double kB = 1.0 / 60;  // the vblank budget

// Drives the controller on a made-up clock. Time and controller state carry over from one run to
// the next, so consecutive calls form one continuous history.
struct Res {
  DynresController c{};
  double t = 100.0;
  Res(int lo, int hi, int start) { dynres_init(&c, nullptr, lo, hi, start); }
  // `n` vblanks busy for `load` of their budget, the first `late` of them taking 1.2 budgets of wall time.
  int run(int n, double load, int late = 0) {
    int level = c.level;
    for (int i = 0; i < n; ++i) {
      t += kB;
      // Lateness is wall time and load is busy time, and the two are set independently: a vblank
      // can be late at a low load or on time at a high one.
      const DynresSample s{kB, i < late ? 1.2 * kB : kB, load * kB, 0};
      level = dynres_sample(&c, t, &s);
    }
    return level;
  }
};

// The same kind of clock for the render-thread controller, whose samples also carry a count of
// measured frames and the time spent blocked on a full queue.
struct Rt {
  DynrtController c{};
  double t = 100.0;
  Rt(int lo, int hi, int start) { dynrt_init(&c, nullptr, lo, hi, start); }
  // `n` vblanks each with one measured render-thread frame costing `cost` budgets; `bp` budgets of back-pressure,
  // `elapsed` budgets of wall time, and only every `measure_every`-th vblank measured.
  int run(int n, double cost, double bp = 0, double elapsed = 1.0, int measure_every = 1) {
    int level = c.level;
    for (int i = 0; i < n; ++i) {
      t += kB;
      // Counted from the start of each run, so the first vblank is always measured. With
      // measure_every at 3, a 15-frame window holds 5 measured frames; the others report a count
      // and cost of 0.
      const bool m = i % measure_every == 0;
      const DynrtSample s{kB, elapsed * kB, m ? 1 : 0, m ? cost * kB : 0.0, bp * kB, 0, 0.0};
      level = dynrt_sample(&c, t, &s);
    }
    return level;
  }
};

TEST(Dynres, ScriptedPhases) {
  struct Phase {
    int frames;
    double load;
    int late;
    int level;          // expected after the phase
    const char* text;   // expected decision text
  };
  // The phases of a script run in order on one controller. The scripted load does not react to the
  // level, so a step down never lowers it; the not-bound script relies on that to make its step
  // fail and be undone.
  struct Script {
    const char* name;
    int start;
    std::vector<Phase> phases;
  } scripts[] = {
      {"a window is 30 frames; two 0.93 windows step down", 4,
       {{29, 0.93, 0, 4, "start"}, {1, 0.93, 0, 4, "start"}, {30, 0.93, 0, 3, "busy for two windows"}}},
      {"a first 0.95 window with one late frame does not step", 4, {{30, 0.95, 1, 4, "start"}}},
      {"1.2 with late frames from 4 predicts 0.885 at 3 and 0.66 at 2: target 2", 4,
       {{30, 1.2, 30, 2, "busy with late frames"}}},
      {"calm headroom for 3 s steps up", 2, {{180, 0.3, 0, 2, "start"}, {1, 0.3, 0, 3, "headroom"}}},
      {"not-bound: the step down is undone 1 s after the failed evaluation", 4,
       {{60, 0.93, 0, 3, "busy for two windows"},
        {60, 0.93, 0, 3, "down step did not lower the load (not resolution-bound)"},
        {60, 0.93, 0, 4, "undo"},
        {600, 0.93, 0, 4, "undo"}}},
  };
  for (const Script& s : scripts) {
    Res r(1, 8, s.start);
    for (size_t i = 0; i < s.phases.size(); ++i) {
      const Phase& p = s.phases[i];
      EXPECT_EQ(r.run(p.frames, p.load, p.late), p.level) << s.name << ", phase " << i;
      // The decision text stays until another decision replaces it, so an unchanged text also
      // shows that nothing was decided in that phase.
      EXPECT_STREQ(r.c.decision, p.text) << s.name << ", phase " << i;
    }
  }
  Res r(1, 8, 4);
  EXPECT_EQ(r.run(29, 0.5), 4);
  EXPECT_EQ(r.c.windows, 0u);
  r.run(1, 0.5);
  EXPECT_EQ(r.c.windows, 1u) << "30 frames of 1/60 s close a window";
  // Both predictions fit a load of which 0.4 is fixed and 0.6 follows the area: 1.2 x (0.4 + 0.6 x
  // 9/16) = 0.885 for level 3, and 1.2 x (0.4 + 0.6 x 4/16) = 0.66 for level 2.
  EXPECT_NEAR(dynres_predict(&r.c, 1.2, 4, 3), 0.885, 1e-12);
  EXPECT_NEAR(dynres_predict(&r.c, 1.2, 4, 2), 0.66, 1e-12);
  // Level 0 is outside the range, so the load comes back unchanged.
  EXPECT_DOUBLE_EQ(dynres_predict(&r.c, 1.2, 0, 2), 1.2);
}

TEST(Dynres, GapHoldsForOneSecond) {
  Res r(1, 8, 4);
  // Twenty late vblanks leave a 30-frame window open, which gives the gap something to discard.
  r.run(20, 0.95, 20);
  r.t += kB;
  const DynresSample gap{kB, 4.5 * kB, kB, 0};
  EXPECT_EQ(dynres_sample(&r.c, r.t, &gap), 4);
  EXPECT_STREQ(r.c.decision, "gap");
  EXPECT_DOUBLE_EQ(r.c.hold_until, r.t + 1.0);
  EXPECT_EQ(r.c.window_resets, 1u) << "the window is discarded";
  // 59 vblanks last 0.98 s, just inside the one-second hold, so even a load of 1.5 moves nothing.
  EXPECT_EQ(r.run(59, 1.5, 59), 4);
  EXPECT_EQ(r.c.windows, 0u) << "nothing counts during the hold";
  EXPECT_EQ(r.run(90, 1.2, 90), 2) << "after the hold the controller decides again";
}

TEST(Dynres, UpBlocksDoubleOnEachQuickStepDown) {
  Res r(1, 4, 2);
  std::vector<double> blocks;
  for (int cycle = 0; cycle < 6; ++cycle) {
    // The bound of 400 s is well above the longest block of 160 s, so the loop ends by reaching
    // level 3 unless the controller is stuck. Single-vblank runs stop it at the exact step.
    for (int i = 0; i < 400 * 60 && r.c.level != 3; ++i) r.run(1, 0.3);
    ASSERT_EQ(r.c.level, 3) << "cycle " << cycle;
    for (int i = 0; i < 10 * 60 && r.c.level != 2; ++i) r.run(1, 1.1, 1);
    ASSERT_EQ(r.c.level, 2) << "cycle " << cycle;
    // Read at the very vblank of the step down, so the time remaining is the whole length of the
    // new block.
    blocks.push_back(dynres_up_blocked_s(&r.c, 3, r.t));
  }
  // Doubles from 10 s and stops at 160 s, which the sixth cycle confirms.
  const double want[] = {10, 20, 40, 80, 160, 160};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(blocks[i], want[i], 1e-6) << "cycle " << i;
  EXPECT_EQ(r.c.up_blocks, 6u);
  // Levels outside the range, such as -1 and 33, answer 0, and so does a block that has already
  // run out.
  EXPECT_EQ(dynres_up_blocked_s(&r.c, -1, r.t), 0.0);
  EXPECT_EQ(dynres_up_blocked_s(&r.c, 33, r.t), 0.0);
  EXPECT_EQ(dynres_up_blocked_s(&r.c, 3, r.t + 1000), 0.0);
}

TEST(Dynres, DownBlocksDoubleAfterEachUndo) {
  Res r(1, 8, 4);
  std::vector<double> blocks;
  std::vector<double> undo_delays;
  double failed_at = 0;
  const char* last = r.c.decision;
  for (int i = 0; i < 2000 * 60 && blocks.size() < 6; ++i) {
    r.run(1, 0.93);
    // Compares pointers, not text: a change of decision shows as a different string pointer. The
    // same decision twice in a row would go unnoticed, but a failed step and the next one have
    // other decisions between them.
    if (r.c.decision == last) continue;
    last = r.c.decision;
    const std::string d = last;
    if (d == "down step did not lower the load (not resolution-bound)") {
      blocks.push_back(r.c.down_blocked_until - r.t);
      failed_at = r.t;
    } else if (d == "undo") {
      undo_delays.push_back(r.t - failed_at);
    }
  }
  // The sixth event comes 480 s after the fifth, more than the 300 s memory: the back-off restarts.
  const double want[] = {30, 60, 120, 240, 480, 30};
  ASSERT_EQ(blocks.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(blocks[i], want[i], 1e-6) << i;
  for (double d : undo_delays) {
    // The small allowance absorbs rounding from adding 1/60 over and over.
    EXPECT_GE(d, 1.0 - 1e-6);
    EXPECT_LT(d, 1.25) << "the first window that closes at least 1 s after";
  }
  // The loop stops at the sixth failed step, before its undo can happen, so there are five undos
  // for six blocks.
  EXPECT_EQ(r.c.undos, 5u);
  EXPECT_EQ(undo_delays.size(), 5u);
}

TEST(Dynres, ForcedBadSamplesAndInert) {
  Res r(1, 8, 4);
  EXPECT_EQ(dynres_force(&r.c, 6), 6);
  EXPECT_STREQ(r.c.decision, "forced");
  EXPECT_EQ(r.run(300, 1.5, 300), 6);
  EXPECT_EQ(dynres_force(&r.c, 40), 8) << "clamped to the maximum";
  // Zero releases the force and keeps the current level; automatic control then goes on from
  // there.
  EXPECT_EQ(dynres_force(&r.c, 0), 8);
  EXPECT_STREQ(r.c.decision, "force released");
  EXPECT_EQ(r.run(120, 1.5, 120), 3) << "free again: from 8 at 1.5, 3 is predicted at 0.77";

  Res b(1, 8, 4);
  // A budget of zero, a negative budget and a sample with its last field set must all be ignored,
  // as must a null sample.
  const DynresSample zero{0, kB, kB, 0}, neg{-kB, kB, kB, 0}, skip{kB, 5 * kB, 2 * kB, 1};
  for (int i = 0; i < 200; ++i) {
    // The clock still advances, 3.3 s in all, so samples that were wrongly counted would have time
    // to close windows.
    b.t += kB;
    EXPECT_EQ(dynres_sample(&b.c, b.t, nullptr), 4);
    EXPECT_EQ(dynres_sample(&b.c, b.t, &zero), 4);
    EXPECT_EQ(dynres_sample(&b.c, b.t, &neg), 4);
    EXPECT_EQ(dynres_sample(&b.c, b.t, &skip), 4);
  }
  EXPECT_EQ(b.c.windows, 0u);

  // With equal limits there is nowhere to go: the start of 7 is clamped to 3, and neither overload
  // nor idle time moves it.
  Res inert(3, 3, 7);
  EXPECT_EQ(inert.c.level, 3);
  EXPECT_EQ(inert.run(600, 1.5, 600), 3);
  EXPECT_EQ(inert.run(600, 0.1), 3);

  DynresController c;
  // Limits and start are brought into range: 0 becomes 1, 99 becomes 32, and a start of -5 becomes
  // the minimum.
  dynres_init(&c, nullptr, 0, 99, -5);
  EXPECT_EQ(c.max_level, 32);
  EXPECT_EQ(c.min_level, 1);
  EXPECT_EQ(c.level, 1);
  EXPECT_STREQ(c.decision, "start");
  // A negative cost is ignored and the initial 0.004 s stays. The report of 0.014 s below moves
  // the value to 0.007 s and does not simply replace it.
  dynres_note_step_cost(&c, -1);
  EXPECT_DOUBLE_EQ(c.step_cost_s, 0.004);
  dynres_note_step_cost(&c, 0.014);
  EXPECT_DOUBLE_EQ(c.step_cost_s, 0.007);
}

TEST(Dynrt, ScriptedPhases) {
  struct Phase {
    int frames;
    double cost, bp, elapsed;
    int measure_every;
    int level;
    const char* text;
  };
  // In the last script the cost falls only from 0.9 to 0.82 after each step. The first shortfall
  // counts as a strike and keeps level 3; the second takes back both steps at once, from 2 to 4,
  // and the following 5 s show that further steps down are blocked.
  struct Script {
    const char* name;
    int lo, start;
    bool descent;
    std::vector<Phase> phases;
  } scripts[] = {
      {"a window is 15 frames; a full queue steps at once", 1, 4, false,
       {{14, 0.5, 0.1, 1, 1, 4, "start"}, {1, 0.5, 0.1, 1, 1, 3, "queue full (render thread behind)"}}},
      {"cost over the interval steps at once", 1, 4, false,
       {{15, 1.05, 0, 1, 1, 3, "render cost over the interval"}}},
      {"cost over budget steps on the second window", 1, 4, false,
       {{15, 0.9, 0, 1, 1, 4, "start"}, {15, 0.9, 0, 1, 1, 3, "render cost over budget"}}},
      {"over budget at the floor", 2, 2, false, {{15, 1.05, 0, 1, 1, 2, "over budget at the floor"}}},
      {"a slow guest with a cheap render is guest-bound", 1, 4, false,
       {{15, 0.5, 0, 1.1, 1, 4, "guest-bound (no step)"}}},
      {"an armed descent steps by area", 1, 8, true,
       {{15, 1.5, 0, 1, 1, 5, "fast descent (predicted from area)"}}},
      {"a window with under half its frames measured decides nothing", 1, 4, false,
       {{15, 2.0, 0.5, 1, 3, 4, "start"}}},
      {"calm headroom for 3 s steps up", 1, 4, false, {{179, 0.3, 0, 1, 1, 4, "start"}, {1, 0.3, 0, 1, 1, 5, "headroom"}}},
      {"two down steps that remove too little are undone", 1, 4, false,
       {{30, 0.9, 0, 1, 1, 3, "render cost over budget"},
        {30, 0.82, 0, 1, 1, 3, "down step removed less than predicted (one strike)"},
        {30, 0.9, 0, 1, 1, 2, "render cost over budget"},
        {30, 0.82, 0, 1, 1, 4, "two down steps did not lower the cost: undone, down steps blocked"},
        {300, 0.9, 0, 1, 1, 4, "two down steps did not lower the cost: undone, down steps blocked"}}},
  };
  for (const Script& s : scripts) {
    Rt r(s.lo, 8, s.start);
    // Armed before the first sample, so the first full window can already drop several levels,
    // from 8 to 5 in that script.
    if (s.descent) dynrt_arm_descent(&r.c);
    for (size_t i = 0; i < s.phases.size(); ++i) {
      const Phase& p = s.phases[i];
      EXPECT_EQ(r.run(p.frames, p.cost, p.bp, p.elapsed, p.measure_every), p.level) << s.name << ", phase " << i;
      EXPECT_STREQ(r.c.decision, p.text) << s.name << ", phase " << i;
    }
  }
  Rt r(1, 8, 4);
  r.run(15, 2.0, 0, 1, 3);
  // A window with too few measured frames still counts as a window, so both counters read 1.
  EXPECT_EQ(r.c.no_decision_windows, 1u);
  EXPECT_EQ(r.c.windows, 1u);

  DynrtController c;
  dynrt_init(&c, nullptr, 1, 8, 8);
  EXPECT_EQ(dynrt_descent_target(&c, 1.5, 8), 5) << "5^2 x 1.5 / 64 = 0.59 <= 0.78 < 6^2 x 1.5 / 64";
  EXPECT_EQ(dynrt_descent_target(&c, 100, 8), 1) << "none fits: the minimum";
  EXPECT_EQ(dynrt_descent_target(&c, 1.5, 1), 1) << "at the minimum: unchanged";
  c.params.descent_time_s = 0;
  dynrt_arm_descent(&c);
  EXPECT_FALSE(c.descent_armed) << "a descent time of 0 disables fast descent";
}

TEST(Dynrt, GapHoldForceAndBadSamples) {
  Rt r(1, 8, 4);
  // Ten samples leave the 15-frame window open, so no decision has been made when the two long
  // samples arrive.
  r.run(10, 1.05);
  r.t += kB;
  // Of 5 budgets of wall time, 4.5 were spent blocked on the queue, leaving 0.5 unexplained. The
  // next sample has the same wall time without the blocking and is taken as a gap.
  const DynrtSample waited{kB, 5 * kB, 1, 0.5 * kB, 4.5 * kB, 0, 0};
  dynrt_sample(&r.c, r.t, &waited);
  EXPECT_STREQ(r.c.decision, "start") << "time blocked on the queue is not a gap";
  const DynrtSample gap{kB, 5 * kB, 1, 0.5 * kB, 0, 0, 0};
  dynrt_sample(&r.c, r.t, &gap);
  EXPECT_STREQ(r.c.decision, "gap");
  EXPECT_DOUBLE_EQ(r.c.hold_until, r.t + 1.0);
  EXPECT_EQ(r.run(59, 1.05), 4) << "held";
  // The hold covers 60 vblanks, 59 of which are gone. One more ends it and 15 fill a window, whose
  // cost of 1.05 steps down at once.
  EXPECT_EQ(r.run(16, 1.05), 3);

  EXPECT_EQ(dynrt_force(&r.c, 7), 7);
  EXPECT_STREQ(r.c.decision, "forced");
  EXPECT_EQ(r.run(300, 1.5, 0.5), 7);
  // A negative level releases the force here.
  dynrt_force(&r.c, -1);
  EXPECT_STREQ(r.c.decision, "force released");

  Rt b(1, 8, 4);
  // Both samples carry a cost of 2 budgets, which would force a step down if either were counted.
  const DynrtSample zero{0, kB, 1, 2 * kB, 0, 0, 0}, skip{kB, kB, 1, 2 * kB, kB, 1, 0};
  for (int i = 0; i < 200; ++i) {
    b.t += kB;
    EXPECT_EQ(dynrt_sample(&b.c, b.t, nullptr), 4);
    EXPECT_EQ(dynrt_sample(&b.c, b.t, &zero), 4);
    EXPECT_EQ(dynrt_sample(&b.c, b.t, &skip), 4);
  }
  EXPECT_EQ(b.c.windows, 0u);
  Rt inert(5, 5, 5);
  EXPECT_EQ(inert.run(600, 1.5, 0.5), 5);
  EXPECT_EQ(inert.run(600, 0.1), 5);
  EXPECT_EQ(dynrt_up_blocked_s(&inert.c, -1, 0), 0.0);
  EXPECT_EQ(dynrt_up_blocked_s(&inert.c, 33, 0), 0.0);
}

}  // namespace
