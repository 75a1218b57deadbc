// Host spans and frame stamps: the 50 us threshold, saturation, the windows of both rings and their commands, the
// empty sampler's profile, records written by many threads read whole, and the guest range-list parser.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>
#include <vector>

#include "debug/debug_client.h"

// host_span_get fills this through a pointer, so field order and widths must match the recorder's
// own struct: 8 + 4 + 4 + 4 + 2 + 2 = 24 bytes. Nothing checks that at build time.
struct HostSpan {
  uint64_t start_us;
  uint32_t dur_us, frame;
  int32_t arg;
  uint16_t kind, on_emu_thread;
};
extern "C" {
// Names with C linkage carry no parameter types, so a signature that differs from the definition
// still links.
void host_span_record(int32_t kind, uint64_t start_us, uint64_t dur_us, int32_t arg);
uint64_t host_span_total(void);
int host_span_get(uint64_t seq, HostSpan* out);
void host_frame_stamp(uint32_t frame, uint32_t value, uint32_t extra);
uint64_t host_frame_stamp_total(void);
int psx_debug_parse_trace_ranges(const char* text, uint32_t* out, int capacity);
}

namespace {
nlohmann::json ask(const std::string& line) {
  // Parsing without exceptions turns a malformed reply into a discarded value, and the check below
  // then names the request.
  nlohmann::json j = nlohmann::json::parse(debug_test_server().request(line), nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << line;
  return j;
}
}  // namespace

TEST(DebugHostSpans, ThresholdSaturationAndRing) {
  const uint64_t t0 = host_span_total();
  // One microsecond short of the threshold: dropped without using a sequence number.
  host_span_record(16, 1000, 49, 7);
  EXPECT_EQ(host_span_total(), t0);
  host_span_record(16, 1000, 50, 7);
  EXPECT_EQ(host_span_total(), t0 + 1);
  // The duration needs 33 bits and is stored as the largest 32-bit value.
  host_span_record(3, 2000, 0x1FFFFFFFFull, -2);
  HostSpan s{};
  ASSERT_EQ(host_span_get(t0 + 1, &s), 1);
  EXPECT_EQ(s.dur_us, 4294967295u);
  EXPECT_EQ(s.arg, -2);
  EXPECT_EQ(host_span_get(t0 + 2, &s), 0);  // not written yet
  // A count of 0 still returns one event, the one at "from".
  nlohmann::json r = ask("{\"cmd\":\"host_span_ring\",\"n\":0,\"from\":" + std::to_string(t0) + "}");
  ASSERT_EQ(r["events"].size(), 1u);
  // The two fields the test cannot predict are taken from the reply itself.
  EXPECT_EQ(r["events"][0], (nlohmann::json{t0, "disc_read", 1000, 50, r["events"][0][4], r["events"][0][5], 7}));
  EXPECT_TRUE(ask("{\"cmd\":\"host_span_ring\",\"from\":99999999}")["events"].empty());
  // With the two spans above, 65538 have been written since t0, so the oldest one kept is t0 + 2.
  for (int i = 0; i < 65536; ++i) host_span_record(1, 0, 60, i);
  EXPECT_EQ(host_span_get(t0, &s), 0);  // older than the last 65536
  nlohmann::json p = ask("{\"cmd\":\"host_profile\",\"top\":5}");
  EXPECT_EQ(p["supported"], 0);
  EXPECT_EQ(p["samples"], 0);
  EXPECT_EQ(p["image_base"], "0x0");
  EXPECT_TRUE(p["top"].empty() && p["modules"].empty());
}

TEST(DebugHostSpans, FrameStampsKeepTheNewest131072) {
  const uint64_t base = host_frame_stamp_total();
  for (uint32_t f = 0; f < 200000; ++f) host_frame_stamp(f, f * 3, 0);
  ASSERT_EQ(base, 0u);  // this test's process takes no other stamps
  nlohmann::json r = ask("{\"cmd\":\"frame_wall_ring\",\"n\":2}");
  EXPECT_EQ(r["total"], 200000);
  // 200000 - 131072 = 68928. As the total started at 0, a stamp's sequence number equals its frame
  // number.
  EXPECT_EQ(r["oldest"], 68928);
  EXPECT_EQ(r["from"], 68928);
  // The stamps come as one flat array, six numbers each: the frame is at 0 and 6, the first
  // stamp's value at 2.
  EXPECT_EQ(r["stride"], 6);
  ASSERT_EQ(r["f"].size(), 12u);
  EXPECT_EQ(r["f"][0], 68928);
  EXPECT_EQ(r["f"][2], 68928 * 3);
  EXPECT_EQ(r["f"][6], 68929);
}

// Eight writers race over the ring while a reader checks that every record it can read is one writer's whole record.
TEST(DebugHostSpans, SpansFromManyThreadsNeverTorn) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w)
    writers.emplace_back([w, &stop] {
      for (int i = 0; i < 20000 && !stop; ++i) {
        // Different for each writer and step, and the start and duration are derived from it, so a
        // record mixed from two writers does not add up.
        const int32_t arg = w * 1000000 + i;
        // At least 50 us, so no span falls under the threshold.
        host_span_record(2, uint64_t(arg) * 7, 50 + uint64_t(arg % 1000), arg);
      }
    });
  uint64_t checked = 0, torn = 0;
  for (int round = 0; round < 200; ++round) {
    const uint64_t total = host_span_total();
    // Looks at the newest 512 records, where the writers are most likely at work.
    for (uint64_t seq = total > 512 ? total - 512 : 0; seq < total; ++seq) {
      HostSpan s{};
      // A record that cannot be read whole is skipped, not counted as torn; so are the other kinds
      // earlier tests left.
      if (!host_span_get(seq, &s) || s.kind != 2) continue;
      ++checked;
      if (s.start_us != uint64_t(s.arg) * 7 || s.dur_us != 50 + uint32_t(s.arg % 1000)) ++torn;
    }
  }
  // The threads hold a reference to stop and must be joined before it goes away.
  stop = true;
  for (auto& t : writers) t.join();
  // Without this the test would pass if no record had been read.
  EXPECT_GT(checked, 0u);
  EXPECT_EQ(torn, 0u) << "of " << checked;
}

TEST(DebugHostSpans, ParsesTraceRanges) {
  struct Case {
    const char* name;
    const char* text;
    int capacity;
    int expect;
  };
  // The result is the number of pairs, -1 for malformed text or -2 when a pair does not fit.
  const Case cases[] = {
      {"one pair", "0x80010000,0x80020000", 4, 1},
      {"two pairs with spaces", " 16 , 32 ; 0x40,0x50 ", 4, 2},
      {"empty", "   ", 4, 0},
      {"trailing semicolon", "0x80010000,0x80020000;", 4, -1},
      {"equal bounds", "16,16", 4, -1},
      {"minus sign", "-1,16", 4, -1},
      {"missing second", "16,", 4, -1},
      {"no room", "16,32", 0, -2},
      {"second pair has no room", "16,32;48,64", 1, -2},
  };
  for (const Case& c : cases) {
    // Capacity counts pairs, so the largest one used, 4, needs eight numbers.
    uint32_t out[8] = {};
    EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, out, c.capacity), c.expect) << c.name;
    // Selects the one-pair row, whose bounds must come back as physical addresses.
    if (c.expect == 1 && c.text[0] == '0') {
      EXPECT_EQ(out[0], 0x00010000u);
      EXPECT_EQ(out[1], 0x00020000u);
    }
  }
  uint32_t out[2];
  EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, out, 1), -1);
  // A negative capacity is a bad argument, -1, while 0 is a valid one with no room, -2.
  EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", out, -1), -1);
}
