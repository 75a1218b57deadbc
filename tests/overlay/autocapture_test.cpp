// Automatic capture against a counting provider table, with the host frame counter and the millisecond clock set by
// the test: the pressure thresholds, the CD-ROM block, the cool-down, write and request retries, the futility
// back-off, the gate names, and the shutdown hand-over of an unwritten snapshot.
#include <atomic>
#include <chrono>
#include <thread>

#include "capture_fixture.h"
#include "cdrom_spu/cdrom_internal.h"
#include "host/host_values.h"
#include "overlay/code_provider.h"

namespace {

using namespace capfix;

// Drives overlay_autocapture_tick from the test thread and reads the outcome through the gate
// name, the job flag and the writer state. Tests add to cumulative pressure counters, tick_at
// moves the frame count and the clock before the step, and a started capture is written in the
// background while its job stays pending. The writer state goes from 1 (running) to 2 (finished)
// and returns to 0 when a tick joins it, so helpers wait first and tick second. The provider is
// asked in the tick that joins a stored write. Cool-down and back-off outlive a capture, so
// independent scenarios start with fresh().
std::atomic<uint64_t> s_now{100000};
uint64_t test_clock() { return s_now.load(); }

int s_accept = 1, s_busy = 0;
std::vector<uint64_t> s_request_frames;
// Logs the frame before answering, so refused requests are recorded too; the retry test reads its
// spacing from them.
int count_request() {
  s_request_frames.push_back(s_frame_count);
  return s_accept;
}
int count_busy() { return s_busy; }
const PsxCodeProvider kCounting = {"counting", nullptr, count_request, count_busy, nullptr};

class AutoCaptureTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    overlay_autocapture_set_clock(test_clock);
    overlay_autocapture_set_provider(&kCounting);
    fresh();
  }
  // The last write is waited for and joined while the test clock and provider are still installed,
  // because the joining tick may use both. The CD-ROM flag is a global and is cleared here in case
  // a test stopped early with it set.
  void TearDown() override {
    wait_writer();
    if (writer_state() == 2) overlay_autocapture_tick();  // joins the finished writer
    overlay_autocapture_set_provider(nullptr);
    overlay_autocapture_set_clock(nullptr);
    g_cdrom.reading = 0;
    CaptureTest::TearDown();
  }
  // Automatic capture from its first state, capture active, at frame 1000.
  void fresh() {
    // Both writers come to rest before the capture state they work with is reset. Tests also call
    // this between scenarios, so it must cope with a write still running.
    wait_writer();
    preserve_writer_stop();
    overlay_capture_reset_for_test();
    ASSERT_EQ(overlay_capture_set_path(path_.c_str()), 1);
    overlay_capture_set_enabled(1);
    activate();
    overlay_autocapture_set_enabled(1);
    s_accept = 1;
    s_busy = 0;
    s_request_frames.clear();
    s_frame_count = 1000;
    s_now = 100000;
  }
  static int writer_state() {
    int st = 0;
    overlay_autocapture_get_gates(nullptr, &st, nullptr, nullptr, nullptr, nullptr);
    return st;
  }
  static bool job_pending() {
    int job = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, &job, nullptr, nullptr, nullptr);
    return job != 0;
  }
  // Lets a running write finish (the state turns 2; the next tick joins it).
  static void wait_writer() {
    // Gives up after 4000 sleeps of 2 ms, about 8 s, and returns with the state still 1; callers
    // find out from their own checks.
    for (int i = 0; i < 4000 && writer_state() == 1; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The counters are running totals. Autocapture judges their growth since its last sample, so
  // tests add to them instead of setting them.
  static void pressure(uint64_t dispatches, uint64_t insns) {
    g_dirty_window_dispatches += dispatches;
    g_dirty_ram_insns_run += insns;
  }
  // Advances the frame counter (and the clock by `ms`) and runs one step.
  static void tick_at(uint64_t frames, uint64_t ms = 0) {
    // With ms left at 0 the clock stands still, so a cool-down can end by frames alone.
    s_frame_count += frames;
    s_now += ms;
    overlay_autocapture_tick();
  }
  // A capture that started: its write finishes and the next step joins it.
  void finish_capture() {
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // line.
    ASSERT_TRUE(job_pending());
    wait_writer();
    tick_at(1);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
  }
};

TEST_F(AutoCaptureTest, PressureBelowBothThresholdsStartsNothing) {
  struct {
    const char* name;
    uint64_t dispatches, insns;
    bool starts;
  } cases[] = {{"127 dispatches and 99999 instructions", 127, 99999, false},
               {"128 dispatches", 128, 0, true},
               {"100000 instructions", 0, 100000, true}};
  for (const auto& c : cases) {
    // A capture started by the previous case would hold this one back by its cool-down, hence the
    // reset per case.
    fresh();
    pressure(c.dispatches, c.insns);
    tick_at(120);
    // The gate reads "none" whether or not a capture started, so job_pending tells the two
    // outcomes apart.
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none") << c.name;
    EXPECT_EQ(job_pending(), c.starts) << c.name;
    uint64_t delta = 0;
    overlay_autocapture_get_status(nullptr, nullptr, &delta);
    EXPECT_EQ(delta, c.dispatches) << c.name;
    EXPECT_EQ(overlay_autocapture_last_insns_delta(), c.insns) << c.name;
    if (c.starts) finish_capture();
  }
}

TEST_F(AutoCaptureTest, ACdromLoadBlocksCaptureWhileTheCountersAdvance) {
  g_cdrom.reading = 1;
  pressure(200, 0);
  tick_at(120);
  EXPECT_FALSE(job_pending());
  g_cdrom.reading = 0;
  // The sample taken during the load consumed the first 200 dispatches. The second sample
  // therefore reports 200 and not 400, and the capture starts on the new pressure alone.
  pressure(200, 0);
  tick_at(120);
  EXPECT_TRUE(job_pending());
  uint64_t delta = 0;
  overlay_autocapture_get_status(nullptr, nullptr, &delta);
  EXPECT_EQ(delta, 200u) << "the blocked sample took its counts";
  finish_capture();
}

TEST_F(AutoCaptureTest, CaptureStartsAndItsBitmapsBeginANewEpoch) {
  exec_at(0x84000);
  pressure(128, 0);
  tick_at(120);
  ASSERT_TRUE(job_pending());
  EXPECT_FALSE(get_bit(g_dirty_ram_exec_pc_bitmap, 0x84000)) << "live bitmaps cleared once the snapshot was taken";
  finish_capture();
  EXPECT_EQ(py({"windows", path_.string()}), "0x80084000 4100 4 4100");
  // finish_capture ends on the joining tick, so the current frame is the one in which the finished
  // write led to the request, one frame after the snapshot.
  EXPECT_EQ(s_request_frames, (std::vector<uint64_t>{s_frame_count})) << "the key was asked for at once";
  uint32_t triggers = 0;
  overlay_autocapture_get_status(nullptr, &triggers, nullptr);
  EXPECT_EQ(triggers, 1u);
}

TEST_F(AutoCaptureTest, CoolDownEndsAfterThreeHundredFramesOrFiveSeconds) {
  pressure(128, 0);
  tick_at(120);
  finish_capture();  // frame 1121
  // The joining tick came one frame after the capture, so f0 is the capture's own frame, 1120.
  const uint64_t f0 = s_frame_count - 1;
  pressure(128, 0);
  tick_at(120, 1000);  // 121 frames after the capture
  EXPECT_FALSE(job_pending()) << "cool-down";
  pressure(128, 0);
  s_busy = 1;
  // Lands on frame 1420, exactly 300 after the capture: 1420 - 1241 = 179 frames to go. The
  // cool-down no longer holds here, which leaves the busy provider as the reason.
  tick_at(f0 + 300 - s_frame_count, 1000);
  EXPECT_FALSE(job_pending()) << "the compiler is busy";
  s_busy = 0;
  pressure(128, 0);
  // The clock has moved 3000 ms in total, below the 5000 ms limit, so it is the frame count that
  // lets this capture through.
  tick_at(120, 1000);
  EXPECT_TRUE(job_pending()) << "300 frames passed";
  finish_capture();

  fresh();
  pressure(128, 0);
  tick_at(120);
  finish_capture();
  pressure(128, 0);
  // The opposite case: 121 frames are far below 300, so the elapsed time alone ends the cool-down.
  tick_at(120, 5000);
  EXPECT_TRUE(job_pending()) << "5000 ms passed, 121 frames";
  finish_capture();
}

TEST_F(AutoCaptureTest, SameEvidenceAgainIsFutileAndBacksOffToOneHundredTwentyEight) {
  uint32_t backoff = 0, futile = 0;
  auto capture_with = [&](uint32_t off) {
    exec_at(off);
    pressure(128, 0);
    // The longest wait is 128 x 300 = 38400 frames, so this step clears every back-off the test
    // reaches.
    tick_at(100000);  // past any cool-down
    finish_capture();
    overlay_autocapture_get_futility(&backoff, &futile);
  };
  capture_with(0x84000);
  EXPECT_EQ(s_request_frames.size(), 1u);
  EXPECT_EQ(backoff, 1u);
  // The wait doubles with each futile capture and stays at 128 once there, while the futile count
  // keeps rising.
  const uint32_t expected[] = {2, 4, 8, 16, 32, 64, 128, 128};
  for (uint32_t i = 0; i < 8; i++) {
    const uint64_t frame = s_frame_count + 100000;
    capture_with(0x84000);
    EXPECT_EQ(backoff, expected[i]) << i;
    EXPECT_EQ(futile, i + 1);
    // The next capture waits backoff x 300 frames (or backoff x 5000 ms).
    pressure(128, 0);
    // The join already used one frame, so this stops one short of the limit: at back-off 2 it is 1
    // + 598 = 599 frames after the capture, and the clock does not move.
    tick_at(uint64_t(backoff) * 300 - 2, 0);
    EXPECT_FALSE(job_pending()) << i;
    (void)frame;
  }
  EXPECT_EQ(s_request_frames.size(), 1u) << "futile requests never reach the provider";
  // A newly executed address makes the evidence differ, so the provider is asked again.
  capture_with(0x90000);
  EXPECT_EQ(backoff, 1u) << "an accepted request resets the back-off";
  EXPECT_EQ(s_request_frames.size(), 2u);
}

TEST_F(AutoCaptureTest, ARefusedRequestIsRetriedAfterSixTwelveEighteenFrames) {
  s_accept = 0;
  pressure(128, 0);
  tick_at(120);
  finish_capture();
  const uint64_t g = s_frame_count;
  for (int i = 0; i < 40; i++) {
    tick_at(1);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "provider-pending");
  }
  // The first request comes with the join at g, and the gaps then grow by six: 6, 12 and 18
  // frames. The next gap is 24, so nothing more is due before g + 60 and the loop's 40 ticks see
  // four requests.
  EXPECT_EQ(s_request_frames, (std::vector<uint64_t>{g, g + 6, g + 18, g + 36}));
  s_accept = 1;
  // Jumps from g + 40 to g + 64, past the retry due at g + 60, so the request is made on this
  // tick.
  tick_at(24);
  EXPECT_EQ(s_request_frames.back(), g + 64);
  tick_at(1);
  EXPECT_STREQ(overlay_autocapture_gate_name(), "interval") << "the request was taken";
}

TEST_F(AutoCaptureTest, AFailedWriteIsRetriedAfterSixTwelveEighteenFrames) {
  // A plain file where the history directory belongs makes the write fail until it is removed.
  std::ofstream(history()) << "a file in the way";
  pressure(128, 0);
  ::testing::internal::CaptureStderr();
  tick_at(120);
  std::vector<uint64_t> gaps;
  for (int round = 0; round < 3; round++) {
    wait_writer();
    tick_at(1);
    ASSERT_STREQ(overlay_autocapture_gate_name(), "write-join");
    const uint64_t joined = s_frame_count;
    // The state stays non-zero from the start of an attempt until a tick joins it, so even a write
    // that fails at once is noticed here. The 100-frame bound ends the loop if no retry comes.
    while (writer_state() == 0 && s_frame_count < joined + 100) {
      tick_at(1);
      EXPECT_STREQ(overlay_autocapture_gate_name(), "write-retry");
    }
    gaps.push_back(s_frame_count - joined);
  }
  EXPECT_EQ(gaps, (std::vector<uint64_t>{6, 12, 18}));
  wait_writer();
  tick_at(1);  // the fourth attempt failed too
  ::testing::internal::GetCapturedStderr();
  fs::remove(history());
  // The fourth gap is 24 frames, counted from the join just made.
  tick_at(24);
  ASSERT_NE(writer_state(), 0) << "the fifth attempt started";
  wait_writer();
  tick_at(1);
  EXPECT_FALSE(job_pending()) << "the fifth attempt stored it";
  // The four failed attempts asked for nothing; the request waits for a stored capture.
  EXPECT_EQ(s_request_frames.size(), 1u);
}

TEST_F(AutoCaptureTest, GateNamesFollowTheOrderOfTheChecks) {
  EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
  tick_at(1);
  EXPECT_STREQ(overlay_autocapture_gate_name(), "none") << "the first sample";
  tick_at(1);
  EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
  EXPECT_EQ(overlay_autocapture_ms_since_sample(), 0u);
  s_now += 250;
  EXPECT_EQ(overlay_autocapture_ms_since_sample(), 250u);
  overlay_autocapture_set_enabled(0);
  // One frame after the last step the interval would hold as well, so "disabled" shows that this
  // check comes first.
  tick_at(1);
  EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
  overlay_autocapture_set_enabled(1);
  s_accept = 0;
  pressure(128, 0);
  tick_at(120);
  ASSERT_TRUE(job_pending());
  finish_capture();  // "write-join"
  tick_at(1);
  EXPECT_STREQ(overlay_autocapture_gate_name(), "provider-pending");
}

TEST_F(AutoCaptureTest, AtShutdownAnUnwrittenSnapshotGoesToThePreserveWriter) {
  overlay_capture_configure_history(1, nullptr, "G");
  std::ofstream(history()) << "a file in the way";
  exec_at(0x84000);
  pressure(128, 0);
  ::testing::internal::CaptureStderr();
  tick_at(120);
  wait_writer();
  tick_at(1);  // joined; the job waits for its retry
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(job_pending());
  // The path is free again before shutdown, so the preserve writer can store what the periodic
  // writer could not.
  fs::remove(history());
  overlay_autocapture_shutdown();
  EXPECT_TRUE(job_pending()) << "a job waiting for a retry is left for the next step";
  overlay_capture_wait_pending();
  EXPECT_FALSE(preserve_writer_running());
  EXPECT_EQ(py({"windows", path_.string()}), "0x80084000 4100 4 4100");
  EXPECT_NE(slurp(journal()).find("\"reason\":\"preserve-outgoing\""), std::string::npos);

  fresh();
  // The first half left a real directory here, which has to go before a plain file can take its
  // place.
  fs::remove_all(history());
  std::ofstream(history()) << "a file in the way";
  pressure(128, 0);
  ::testing::internal::CaptureStderr();
  tick_at(120);
  wait_writer();
  tick_at(1);
  // With the preserve writer stopped, shutdown cannot queue the snapshot: it reports the error and
  // the job is dropped.
  preserve_writer_stop();
  overlay_autocapture_shutdown();
  overlay_capture_wait_pending();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "tovrik: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n"),
            std::string::npos);
  EXPECT_FALSE(job_pending());
}

}  // namespace
