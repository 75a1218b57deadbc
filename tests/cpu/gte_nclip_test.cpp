// NCLIP: the console's signed area, and the exact-sign, zero-positive and statistics services without PGXP.
#include "cpu/gte_state.h"
#include "gte_fakes.h"

namespace {

using namespace Tovrik::GTE;

// Feeds screen triangles to NCLIP and then queries the sign services, which keep one statistics
// record per key. Those records outlive a command, so the exact counts below rely on the fixture's
// reset before each test.
class GteNclip : public GteTest {
 protected:
  int32_t nclip(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    // Each write to register 15 pushes the screen FIFO, so after three writes the points sit in
    // SXY0, SXY1 and SXY2 in argument order.
    mtc2(15, (uint16_t)x0 | ((uint32_t)(uint16_t)y0 << 16));
    mtc2(15, (uint16_t)x1 | ((uint32_t)(uint16_t)y1 << 16));
    mtc2(15, (uint16_t)x2 | ((uint32_t)(uint16_t)y2 << 16));
    cmd(NCLIP);
    return (int32_t)mfc2(24);
  }
};

TEST_F(GteNclip, SignedArea) {
  // In the overflow case both edges are 65535 long: 65535 * 65535 = 0xFFFE0001 is above the signed
  // 32-bit maximum, so MAC0 keeps the low word, which reads as -131071.
  struct {
    const char* name;
    int16_t v[6];
    int32_t mac0;
    uint32_t flag;
  } cases[] = {
      {"counter-clockwise", {0, 0, 10, 0, 0, 10}, 100, 0},
      {"reversed order", {0, 10, 10, 0, 0, 0}, -100, 0},
      {"degenerate", {0, 0, 5, 5, 10, 10}, 0, 0},
      {"overflow wraps with flag 16", {-32768, -32768, 32767, -32768, -32768, 32767}, (int32_t)0xFFFE0001u,
       FLAG_MAC0_POS | FLAG_ERROR},
  };
  for (auto c : cases) {
    EXPECT_EQ(nclip(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]), c.mac0) << c.name;
    EXPECT_EQ(flag(), c.flag) << c.name;
  }
}

TEST_F(GteNclip, ExactSignWithoutPreciseWindingIsThePlainSign) {
  nclip(0, 0, 10, 0, 0, 10);
  gte_nclip_exact_set_enabled(false);
  EXPECT_EQ(gte_nclip_exact_sign(100, 0x80010000), 1);
  EXPECT_EQ(gte_nclip_exact_sign(-7, 0x80010000), -1);
  gte_nclip_exact_set_enabled(true);
  EXPECT_EQ(gte_nclip_exact_sign(0, 0x80010000), 0) << "no precise winding was recorded";
  GteNclipStat st[4];
  ASSERT_EQ(gte_nclip_site_stats(st, 4), 1);
  EXPECT_EQ(st[0].key, 0x80010000u);
  // The two calls made while the exact sign was disabled are counted too; the NCLIP command itself
  // adds nothing.
  EXPECT_EQ(st[0].calls, 3u);
  EXPECT_EQ(st[0].c3, 3u) << "each call counted as undecided";
  EXPECT_EQ(st[0].c2, 0u);
  int sign = 5;
  EXPECT_FALSE(gte_nclip_native_wide_sign(100, &sign));
  // The 5 is a marker: a refused query must leave the caller's variable alone.
  EXPECT_EQ(sign, 5);
}

TEST_F(GteNclip, ZeroIsNotTakenAsFrontFacingAfterARegisterWrite) {
  ASSERT_EQ(nclip(0, 0, 5, 5, 10, 10), 0);
  mtc2(8, 0);
  EXPECT_FALSE(gte_nclip_zero_positive(false, 0x80020000));
  GteNclipStat st;
  ASSERT_EQ(gte_nclip_site_stats(&st, 1), 1);
  EXPECT_EQ(st.c3, 1u) << "counted as undecided";
}

TEST_F(GteNclip, SiteTableDropsThe257thKey) {
  for (uint32_t k = 1; k <= 257; ++k) gte_nclip_exact_sign(1, k * 4);
  uint32_t site_dropped = 0, func_dropped = 0;
  gte_nclip_dropped(&site_dropped, &func_dropped);
  EXPECT_EQ(site_dropped, 1u);
  EXPECT_EQ(func_dropped, 0u);
  EXPECT_EQ(gte_nclip_site_stats(nullptr, 1000), 256);
  gte_nclip_exact_sign(1, 4);  // a known key is still found in a full table
  GteNclipStat all[256];
  gte_nclip_site_stats(all, 256);
  uint32_t calls = 0;
  for (auto& r : all) calls += r.calls;
  // 256 first calls plus the repeat of key 4; the call with the dropped key 1028 is in no record.
  EXPECT_EQ(calls, 257u);
  gte_nclip_stats_reset();
  EXPECT_EQ(gte_nclip_site_stats(nullptr, 1000), 0);
  gte_nclip_dropped(&site_dropped, nullptr);
  EXPECT_EQ(site_dropped, 0u);
}

}  // namespace
