// The flash guard over uniform frames, limit 12: a cut softened for two frames, a flashing burst held down with
// one event, a flash that keeps the fade going; byte 3 carried through; the guard off at limit 0; the statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recomp_flash_guard.h"

namespace {

// Feeds small frames to a flash guard state and compares the bytes that come back with expected
// sequences. The order of calls matters, because a frame is judged against what was shown before
// it: the first one is the reference and passes, and a later one that differs too much is pulled
// back towards it. Guard owns the state and destroys it at the end of its scope, also when an
// ASSERT leaves the test early. The helper through runs a uniform frame through the guard in place
// and reduces it to one number, and join turns a run of those numbers into text.
struct Guard {
  RecompFlashGuard* g = recomp_flash_guard_create();
  ~Guard() { recomp_flash_guard_destroy(g); }
};

constexpr int kW = 8, kH = 4;

// A uniform frame of colour byte `v` (all three channels) and byte 3 `a`, through the guard: the output's colour
// byte, after checking the frame stayed uniform and kept its byte 3.
int through(RecompFlashGuard* g, int v, int a, int* result) {
  // The multiplication copies v into the three low bytes: v = 0x0B with a = 0x07 gives 0x070B0B0B.
  // Both must lie in 0 to 255, or they spill into neighbouring bytes.
  std::vector<uint32_t> f(kW * kH, uint32_t(a) << 24 | uint32_t(v) * 0x010101u);
  *result = recomp_flash_guard_apply(g, f.data(), kW, kH, kW * 4);
  for (uint32_t p : f) {
    EXPECT_EQ(p >> 24, uint32_t(a)) << "byte 3 is the input's";
    EXPECT_EQ(p & 0xFFFFFF, f[0] & 0xFFFFFF) << "a uniform frame stays uniform";
  }
  return int(f[0] & 0xFF);
}

std::string join(const std::vector<int>& v) {
  std::string s;
  for (int x : v) {
    if (!s.empty()) s += ' ';
    s += std::to_string(x);
  }
  return s;
}

TEST(FlashGuard, UniformSequencesAtLimitTwelve) {
  std::vector<int> burst_in, burst_out;
  // Even frames are 0 and odd ones 255, which comes out as 11. The 0 that follows is only 11 away
  // from that output, so it passes at limit 12.
  for (int i = 0; i < 12; ++i) burst_in.push_back(i % 2 ? 255 : 0), burst_out.push_back(i % 2 ? 11 : 0);
  // Once 0, 255, 0 has counted as a flash, the steady 255 climbs by 11 from 11 to 231, then to
  // 243, from where 255 is 12 away and passes. That is 3 + 21 + 1 = 25 outputs, and plain 255
  // fills the other 8 of the 33.
  std::vector<int> fade_in = {0, 255, 0}, fade_out = {0, 11, 0};
  for (int i = 0; i < 30; ++i) fade_in.push_back(255);
  for (int v = 11; v <= 231; v += 11) fade_out.push_back(v);
  fade_out.push_back(243);
  for (size_t i = fade_out.size(); i < fade_in.size(); ++i) fade_out.push_back(255);
  const struct {
    const char* name;
    std::vector<int> in, out;
    uint64_t events;
  } table[] = {
      {"a cut is softened for two frames, then passes", {0, 255, 255, 255}, {0, 11, 22, 255}, 0},
      {"alternating black and white is one flash", burst_in, burst_out, 1},
      {"after a flash the fade goes on until within the limit", fade_in, fade_out, 1},
      {"a still picture is never altered", {90, 90, 90, 90}, {90, 90, 90, 90}, 0},
  };
  for (const auto& c : table) {
    Guard g;
    ASSERT_NE(g.g, nullptr);
    ASSERT_EQ(recomp_flash_guard_get_limit(g.g), 12);
    std::vector<int> out;
    uint64_t altered = 0;
    for (size_t i = 0; i < c.in.size(); ++i) {
      int r = 0;
      // Byte 3 differs from frame to frame (0, 7, 14 and so on), so a byte taken from an earlier
      // frame would fail the check in through.
      out.push_back(through(g.g, c.in[i], int(i * 7 % 256), &r));
      // The result is 1 for an altered frame and 0 for one that passed, so the sum must equal the
      // limited statistic.
      altered += uint64_t(r);
    }
    EXPECT_EQ(join(out), join(c.out)) << c.name;
    RecompFlashGuardStats st;
    recomp_flash_guard_get_stats(g.g, &st);
    EXPECT_EQ(st.events, c.events) << c.name;
    EXPECT_EQ(st.frames, c.in.size()) << c.name;
    EXPECT_EQ(st.limited, altered) << c.name;
  }
}

TEST(FlashGuard, LimitResetAndStatistics) {
  Guard g;
  recomp_flash_guard_set_limit(g.g, 0);
  int r = 0;
  through(g.g, 0, 255, &r);
  EXPECT_EQ(through(g.g, 255, 255, &r), 255) << "limit 0 changes nothing";
  EXPECT_EQ(r, 0);
  RecompFlashGuardStats st;
  recomp_flash_guard_get_stats(g.g, &st);
  EXPECT_EQ(st.frames, 0u) << "and counts no frame";

  // Limits are clamped to 0 to 255. The -4 ends as 0, which switches the guard off, so 12 has to
  // be set again before the frames below.
  recomp_flash_guard_set_limit(g.g, 300);
  EXPECT_EQ(recomp_flash_guard_get_limit(g.g), 255);
  recomp_flash_guard_set_limit(g.g, -4);
  EXPECT_EQ(recomp_flash_guard_get_limit(g.g), 0);
  recomp_flash_guard_set_limit(g.g, 12);
  // The first 0 passes, so the 255 shown at limit 0 left no reference behind. Then 255 comes out
  // as 11 and the last 0 is close enough to pass: three frames, one altered, and a largest input
  // change of 255.
  for (int v : {0, 255, 0}) through(g.g, v, 255, &r);
  recomp_flash_guard_get_stats(g.g, &st);
  EXPECT_EQ(st.frames, 3u);
  EXPECT_EQ(st.limited, 1u);
  EXPECT_EQ(st.events, 1u);
  EXPECT_EQ(st.max_delta, 255u);
  EXPECT_EQ(st.active, 1u) << "the alert window is open";

  recomp_flash_guard_reset(g.g);
  EXPECT_EQ(through(g.g, 255, 255, &r), 255) << "after a reset the next frame is the reference";
  EXPECT_EQ(recomp_flash_guard_get_limit(g.g), 12) << "the limit stays";
  recomp_flash_guard_get_stats(g.g, &st);
  EXPECT_EQ(st.frames, 4u) << "the statistics stay";
  EXPECT_EQ(st.active, 0u);

  std::vector<uint32_t> f(kW * kH, 0);
  // A row of 8 pixels needs 32 bytes, so a stride of 31 is refused.
  EXPECT_EQ(recomp_flash_guard_apply(g.g, f.data(), kW, kH, kW * 4 - 1), 0);
  EXPECT_EQ(recomp_flash_guard_apply(g.g, nullptr, kW, kH, kW * 4), 0);
  EXPECT_EQ(recomp_flash_guard_apply(nullptr, f.data(), kW, kH, kW * 4), 0);
  EXPECT_EQ(recomp_flash_guard_apply(g.g, f.data(), 0, kH, kW * 4), 0);
  // The fields start at 9, so zeros can only come from the call itself.
  st = RecompFlashGuardStats{9, 9, 9, 9, 9};
  recomp_flash_guard_get_stats(nullptr, &st);
  EXPECT_EQ(st.frames + st.limited + st.events + st.max_delta + st.active, 0u) << "a null state's stats are zero";
  recomp_flash_guard_get_stats(g.g, nullptr);
  recomp_flash_guard_set_limit(nullptr, 5);
  EXPECT_EQ(recomp_flash_guard_get_limit(nullptr), 0);
  recomp_flash_guard_reset(nullptr);
  recomp_flash_guard_destroy(nullptr);
}

TEST(FlashGuard, PaddedRowsAndAChangedSize) {
  Guard g;
  // A row is 16 bytes of pixels and 8 of padding. The stride counts bytes and is a multiple of 4,
  // so each row starts on a whole pixel.
  const int w = 4, h = 2, stride = 24;
  std::vector<uint8_t> a(stride * h, 0xCD), b(stride * h, 0xCD);
  for (int y = 0; y < h; ++y) {
    std::memset(&a[size_t(y) * stride], 0x00, w * 4);
    std::memset(&b[size_t(y) * stride], 0xFF, w * 4);
  }
  EXPECT_EQ(recomp_flash_guard_apply(g.g, reinterpret_cast<uint32_t*>(a.data()), w, h, stride), 0);
  EXPECT_EQ(recomp_flash_guard_apply(g.g, reinterpret_cast<uint32_t*>(b.data()), w, h, stride), 1);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < stride; ++i) {
      // On a little-endian machine byte 3 of a pixel is the fourth in memory, hence i % 4 == 3; it
      // keeps its 0xFF while the colour bytes drop to 11.
      const uint8_t want = i >= w * 4 ? 0xCD : i % 4 == 3 ? 0xFF : 11;
      EXPECT_EQ(b[size_t(y) * stride + i], want) << "row " << y << " byte " << i;
    }
  // The last output was 11, so white would be held down again here if the old frame still counted.
  std::vector<uint32_t> small(2 * 2, 0xFFFFFFFFu);
  EXPECT_EQ(recomp_flash_guard_apply(g.g, small.data(), 2, 2, 8), 0) << "a new size starts over";
  EXPECT_EQ(small[0], 0xFFFFFFFFu);
}

}  // namespace
