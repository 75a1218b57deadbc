// Video telemetry: present counts, the consistency of snapshots against a writer, the cadence analysis and its JSON,
// the configuration record, the ring getters' bounds and the stack profile's text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/host_frame.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/video_telemetry.h"
#include "state/lobby.h"

namespace {

// Feeds the video telemetry hand-made times and values, and checks what comes back against numbers
// worked out by hand. The telemetry lives in one set of globals, so the fixture clears it before
// and after each test, and counts can be compared exactly. Most tests pass explicit timestamps
// instead of sleeping, then read the cadence, its JSON or a snapshot. The snapshot test is the one
// that runs a second thread, to catch a reader mixing two compositions.
class VideoTelemetry : public ::testing::Test {
 protected:
  void SetUp() override { video_telemetry_reset_for_test(); }
  void TearDown() override { video_telemetry_reset_for_test(); }
  // Presents at the given times (microseconds), all successful.
  static void presents(const std::vector<uint64_t>& times) {
    // The first time is only the baseline, so n rising times give n - 1 intervals.
    for (uint64_t t : times) psx_video_telemetry_present_at(1, t);
  }
  // A nonzero reset reports the current figures first and then asks for the reset.
  static PsxVideoCadence cadence(int window_ms, int reset = 0) {
    PsxVideoCadence c;
    psx_video_telemetry_cadence(window_ms, reset, &c);
    return c;
  }
};

TEST_F(VideoTelemetry, CadenceOverTheNewestIntervalsThatFitTheWindow) {
  // Times are in microseconds but the window is in milliseconds, 0 meaning no limit; swaps counts
  // intervals, not presents.
  struct Case {
    const char* name;
    std::vector<uint64_t> times;
    int window_ms;
    uint32_t swaps, p50, hitches, max;
  };
  // Window case: the newest interval of 16 ms fits in 20 ms, a second would make 32 ms. Hitch
  // cases: the sorted intervals 10, 10, 10, 16 have the median 10, and a hitch must be above 1.5
  // times that, written without fractions as 2 x 16 > 3 x 10. Last case: the earlier time 50 gives
  // no interval but becomes the new baseline, so 150 yields 100 and not 50.
  const Case cases[] = {
      {"three presents a frame apart, no window", {0, 16667, 33334}, 0, 2, 16667, 0, 16667},
      {"16 ms intervals in a 20 ms window: one interval", {0, 16000, 32000, 48000}, 20, 1, 16000, 0, 16000},
      {"32 > 3 x 10: one hitch", {0, 10, 20, 30, 46}, 0, 4, 10, 1, 16},
      {"30 is not above 3 x 10: no hitch", {0, 10, 20, 30, 45}, 0, 4, 10, 0, 15},
      {"an equal or earlier time is no interval", {100, 100, 50, 150}, 0, 1, 100, 0, 100},
  };
  for (const Case& c : cases) {
    // Without this the intervals of the case before would be counted too.
    video_telemetry_reset_for_test();
    presents(c.times);
    const PsxVideoCadence r = cadence(c.window_ms);
    EXPECT_EQ(r.valid, 1) << c.name;
    EXPECT_EQ(r.swaps, c.swaps) << c.name;
    EXPECT_EQ(r.p50_us, c.p50) << c.name;
    EXPECT_EQ(r.hitches, c.hitches) << c.name;
    EXPECT_EQ(r.max_us, c.max) << c.name;
  }
  video_telemetry_reset_for_test();
  presents({0, 16667, 33334});
  const PsxVideoCadence r = cadence(0);
  // Intervals over their span, not presents over it: 2 x 1000000 / 33334, just under 60.
  EXPECT_DOUBLE_EQ(r.fps, 2000000.0 / 33334.0);
  EXPECT_DOUBLE_EQ(r.span_ms, 33.334);
  EXPECT_EQ(r.mean_us, 16667u);
}

TEST_F(VideoTelemetry, PercentilesIndexTheSortedIntervals) {
  // 100 intervals of 1..100 us given newest-first-unsorted: p95 = sorted[94], p99 = sorted[98], mean 50.
  uint64_t t = 0;
  psx_video_telemetry_present_at(1, t);
  // The present above is the baseline; the gaps then shrink from 100 to 1, so the percentiles come
  // out right only if the intervals are sorted.
  for (int k = 100; k >= 1; --k) psx_video_telemetry_present_at(1, t += uint64_t(k));
  const PsxVideoCadence r = cadence(0);
  EXPECT_EQ(r.swaps, 100u);
  // Index 100 / 2 = 50 of the sorted values, the upper of the two middle ones.
  EXPECT_EQ(r.p50_us, 51u);
  EXPECT_EQ(r.p95_us, 95u);
  EXPECT_EQ(r.p99_us, 99u);
  // 5050 / 100 = 50.5, cut to a whole number.
  EXPECT_EQ(r.mean_us, 50u);
  EXPECT_EQ(r.hitches, 24u) << "77..100 are above 1.5 x 51";
}

TEST_F(VideoTelemetry, CadenceJsonOfTwoEqualIntervals) {
  presents({1000, 17667, 34334});
  char buf[512];
  const int n = psx_video_telemetry_cadence_json(0, 0, buf, sizeof buf);
  // A run of members without enclosing braces. The span of 33334 us rounds to 33.3, and 59.9988
  // fps rounds to 60.00.
  const std::string want =
      "\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":2,\"span_ms\":33.3,\"fps\":60.00,"
      "\"mean_us\":16667,\"p50_us\":16667,\"p95_us\":16667,\"p99_us\":16667,\"max_us\":16667,\"hitches\":0";
  EXPECT_EQ(std::string(buf), want);
  EXPECT_EQ(n, int(want.size()));
  // Eight bytes hold seven characters and the terminator, while the return value still counts the
  // whole text.
  EXPECT_EQ(psx_video_telemetry_cadence_json(0, 0, buf, 8), int(want.size())) << "the length the text needs";
  EXPECT_EQ(std::string(buf), want.substr(0, 7));
}

TEST_F(VideoTelemetry, AResetDropsTheIntervalAcrossItAndStartsTheCountAgain) {
  presents({0, 16667, 33334});
  EXPECT_EQ(cadence(0, 1).swaps, 2u) << "the reset request reports what was there";
  const PsxVideoCadence pending = cadence(0);
  EXPECT_EQ(pending.valid, 1);
  EXPECT_EQ(pending.swaps, 0u) << "a pending reset shows no intervals";
  // This is 16666 us after the last present before the reset; it becomes the new baseline instead
  // of an interval.
  psx_video_telemetry_present_at(1, 50000);
  EXPECT_EQ(cadence(0).swaps, 0u) << "the present after the reset stores nothing";
  psx_video_telemetry_present_at(1, 60000);
  const PsxVideoCadence after = cadence(0);
  EXPECT_EQ(after.swaps, 1u);
  EXPECT_EQ(after.p50_us, 10000u) << "measured from the present after the reset";
}

TEST_F(VideoTelemetry, CountsAndStatusOfPresents) {
  presents({0, 16667});
  PsxVideoTelemetry t;
  psx_video_telemetry_snapshot(&t);
  EXPECT_EQ(t.presents, 2u);
  EXPECT_EQ(t.errors, 0u);
  // Presents alone do not make a snapshot valid; that takes a composition.
  EXPECT_EQ(t.valid, 0) << "nothing composed yet";
  psx_video_telemetry_present_at(0, 40000);
  psx_video_telemetry_snapshot(&t);
  EXPECT_EQ(t.presents, 2u) << "a failed present counts only as an error";
  EXPECT_EQ(t.errors, 1u);
  EXPECT_EQ(t.status_available, 1);
  EXPECT_EQ(cadence(0).swaps, 1u) << "and leaves the cadence alone";
  psx_video_telemetry_present_at(-1, 50000);
  psx_video_telemetry_snapshot(&t);
  EXPECT_EQ(t.presents, 3u) << "a present without a status is a success";
  EXPECT_EQ(t.status_available, 0);
  // Arguments are presenter kind, scale, then width and height of source, drawable and
  // destination.
  psx_video_telemetry_compose(2, 3, 640, 480, 1280, 960, 1200, 900);
  psx_video_telemetry_snapshot(&t);
  EXPECT_EQ(t.valid, 1);
  EXPECT_EQ(t.presenter_kind, 2);
  EXPECT_EQ(t.scale, 3);
  EXPECT_EQ(t.src_w, 640);
  EXPECT_EQ(t.drawable_h, 960);
  EXPECT_EQ(t.dst_w, 1200);
  EXPECT_EQ(t.dst_h, 900);
}

TEST_F(VideoTelemetry, SnapshotsAgainstAWriterAreConsistent) {
  std::atomic<bool> stop{false};
  psx_video_telemetry_compose(0, 0, 0, 0, 0, 0, 0, 0);  // a composition exists before the reader starts
  // Each composition carries one number in all eight fields, so two different fields in a snapshot
  // prove that it was torn.
  std::thread writer([&] {
    for (int v = 1; !stop.load(std::memory_order_relaxed); ++v) psx_video_telemetry_compose(v, v, v, v, v, v, v, v);
  });
  int valid = 0, torn = 0;
  // A writer preempted inside a composition leaves the word odd for a whole time slice, and every snapshot then
  // gives up: past 10^6 snapshots the reader goes on (10 s at most) until it has taken valid ones.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int k = 0; k < 1000000 || (valid == 0 && std::chrono::steady_clock::now() < limit); ++k) {
    PsxVideoTelemetry t;
    psx_video_telemetry_snapshot(&t);
    // A snapshot that gave up is neither torn nor valid and must not enter either count.
    if (!t.valid) continue;
    ++valid;
    const int32_t f[8] = {t.presenter_kind, t.scale, t.src_w, t.src_h, t.drawable_w, t.drawable_h, t.dst_w, t.dst_h};
    for (int i = 1; i < 8; ++i)
      if (f[i] != f[0]) {
        ++torn;
        break;
      }
  }
  // Has to come before the join, since the writer loops until it sees the flag.
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0) << "a valid snapshot mixes two compositions";
  // Without a valid snapshot the check for torn ones would pass having compared nothing.
  EXPECT_GT(valid, 0);
}

TEST_F(VideoTelemetry, RingGettersServeOnlyTheNewestRecords) {
  // The last argument is the sequence number itself, so a record shows which commit wrote it.
  for (uint32_t k = 0; k < PSX_PRESENT_RING_SIZE + 3; ++k) present_ring_commit(1, 320, 240, int(k & 0x7FFF));
  const uint64_t total = present_ring_total();
  ASSERT_EQ(total, PSX_PRESENT_RING_SIZE + 3u);
  PresentRingRecord r{};
  EXPECT_EQ(present_ring_get(total - 4097, &r), 0);
  ASSERT_EQ(present_ring_get(total - 4096, &r), 1);
  EXPECT_EQ(r.presented_width, uint16_t(total - 4096)) << "the record written with that sequence";
  EXPECT_EQ(present_ring_get(total, &r), 0);
  // That record is still held, so the refusal comes from the null pointer alone.
  EXPECT_EQ(present_ring_get(total - 1, nullptr), 0);

  // The read flag alternates, so a getter that is off by one returns the wrong value.
  for (uint32_t k = 0; k < PSX_LOAD_TRANSITION_RING_SIZE + 2; ++k) load_transition_note(k & 1, false, false);
  const uint64_t lt = load_transition_total();
  ASSERT_EQ(lt, PSX_LOAD_TRANSITION_RING_SIZE + 2u);
  DebugLoadTransition d{};
  EXPECT_EQ(load_transition_get(lt - 513, &d), 0);
  ASSERT_EQ(load_transition_get(lt - 512, &d), 1);
  EXPECT_EQ(d.read, uint8_t((lt - 512) & 1));
  EXPECT_EQ(load_transition_get(lt, &d), 0);
}

TEST_F(VideoTelemetry, StackProfileText) {
  // Five samples, then the newest value at frame 100 (not a sample frame).
  stack_profile_note(0, 30);
  for (uint32_t f = 128; f <= 512; f += 128) stack_profile_note(f, 10);
  // Updates "now" without adding a sample; the maximum stays 30 from frame 0.
  stack_profile_note(100, 20);
  char small[100];
  // The 71 characters before the closing brackets leave 29 of the 100 bytes; count still reports
  // the five samples held.
  EXPECT_EQ(stack_profile_json(small, sizeof small), 73);
  EXPECT_EQ(std::string(small),
            "{\"now\":{\"f\":100,\"kb\":20},\"max_kb\":30,\"stride\":128,\"count\":5,\"samples\":[]}")
      << "the head alone leaves less than 48 characters of room: no sample";

  video_telemetry_reset_for_test();
  // Of 600 samples the newest 512 stay, so the oldest is k = 600 - 512 = 88 with 88 % 50 = 38 kb.
  // The newest is k = 599, frame 76672, with 49 kb.
  for (uint32_t k = 0; k < 600; ++k) stack_profile_note(k * 128, k % 50);
  std::vector<char> big(24576);
  const int n = stack_profile_json(big.data(), int(big.size()));
  const std::string text(big.data());
  ASSERT_EQ(n, int(text.size()));
  EXPECT_NE(text.find("\"count\":512,\"samples\":[{\"f\":" + std::to_string(88 * 128) + ",\"kb\":38}"),
            std::string::npos)
      << "oldest kept sample first: " << text.substr(0, 120);
  const std::string tail = ",{\"f\":76672,\"kb\":49}]}";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << "newest last";
  int samples = 0;
  // Starting at 10 skips the same pattern inside "now", which begins at index 7.
  for (size_t at = text.find("{\"f\":", 10); at != std::string::npos; at = text.find("{\"f\":", at + 1)) ++samples;
  EXPECT_EQ(samples, 512);
}

TEST_F(VideoTelemetry, ConfigurationRecord) {
  // The fixture resets only the telemetry, so these globals are saved here and put back at the
  // end. Checks in between stay EXPECT, because a failing ASSERT would return before the restore.
  const int env = g_video_internal_res_env, num = g_video_aspect_num, den = g_video_aspect_den;
  const uint8_t engaged = g_ws_engaged;
  g_video_internal_res_env = -2;
  g_video_aspect_num = 16;
  g_video_aspect_den = 9;
  PsxVideoConfigTelemetry c{};
  // The flag works in reverse: nonzero holds 4:3, so even a 16:9 aspect reports no widescreen.
  g_ws_engaged = 1;
  psx_video_config_telemetry(&c);
  EXPECT_EQ(c.ir_request, -1) << "automatic";
  EXPECT_EQ(c.aspect_num, 16);
  EXPECT_EQ(c.aspect_den, 9);
  EXPECT_EQ(c.widescreen, 0) << "held at 4:3 before the title's code starts";
  g_ws_engaged = 0;
  psx_video_config_telemetry(&c);
  EXPECT_EQ(c.widescreen, 1);
  psx_video_config_telemetry(nullptr);
  g_video_internal_res_env = env;
  g_video_aspect_num = num;
  g_video_aspect_den = den;
  g_ws_engaged = engaged;
}

}  // namespace
