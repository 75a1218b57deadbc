// NCLIP: the console's signed area; the exact-sign, zero-positive and statistics services without PGXP; and the
// remembered precise winding with PGXP screen shadows.
#include "cpu/gte_state.h"
#include "gte_fakes.h"
#include "pgxp_fixture.h"

namespace {

using namespace Tovrik::GTE;

class GteNclip : public GteTest {
 protected:
  int32_t nclip(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    mtc2(15, (uint16_t)x0 | ((uint32_t)(uint16_t)y0 << 16));
    mtc2(15, (uint16_t)x1 | ((uint32_t)(uint16_t)y1 << 16));
    mtc2(15, (uint16_t)x2 | ((uint32_t)(uint16_t)y2 << 16));
    cmd(NCLIP);
    return (int32_t)mfc2(24);
  }
};

TEST_F(GteNclip, SignedArea) {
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
  EXPECT_EQ(st[0].calls, 3u);
  EXPECT_EQ(st[0].c3, 3u) << "each call counted as undecided";
  EXPECT_EQ(st[0].c2, 0u);
  int sign = 5;
  EXPECT_FALSE(gte_nclip_native_wide_sign(100, &sign));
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
  EXPECT_EQ(calls, 257u);
  gte_nclip_stats_reset();
  EXPECT_EQ(gte_nclip_site_stats(nullptr, 1000), 0);
  gte_nclip_dropped(&site_dropped, nullptr);
  EXPECT_EQ(site_dropped, 0u);
}

// Precise winding: the screen FIFO registers and their PGXP shadows set directly, depths consistent with H.
class GteNclipPrecise : public PgxpTest {
 protected:
  void SetUp() override {
    PgxpTest::SetUp();
    g_fake_precise_nclip = true;
    pgxp_set_tolerance(-1);
    ctc2(26, 0x100);
    for (uint32_t r = 17; r < 20; ++r) ctx.cop2_data[r] = 0x100;
  }
  // Screen words and precise x (16.16) of three vertices; precise y is the integer y.
  int32_t nclip(const int16_t (&v)[3][2], const int32_t (&px)[3]) {
    for (int i = 0; i < 3; ++i) {
      const uint32_t w = sxy_word(v[i][0], v[i][1]);
      ctx.cop2_data[12 + i] = w;
      pgxp_test_seed_gte_sxy(i, w, px[i], v[i][1] * 65536, 0x100, true);
    }
    ctx.cop2_data[15] = ctx.cop2_data[14];
    cmd(NCLIP);
    return (int32_t)mfc2(24);
  }
};

TEST_F(GteNclipPrecise, ZeroAreaTakesThePreciseWinding) {
  const int16_t v[3][2] = {{0, 0}, {5, 5}, {10, 10}};
  ASSERT_EQ(nclip(v, {0, fx(5.0) + 0x100, fx(10.0)}), 0) << "culling off: MAC0 stays the console's";
  EXPECT_EQ(gte_nclip_exact_sign(0, 0x80030000), 1) << "MAC0 of the last NCLIP: the precise sign";
  EXPECT_EQ(gte_nclip_exact_sign(5, 0x80030000), 1) << "another value: its own sign";
  EXPECT_TRUE(gte_nclip_zero_positive(false, 0x80030004));
  EXPECT_FALSE(gte_nclip_zero_positive(true, 0x80030004)) << "already decided";
  uint64_t hits = 0;
  gte_nclip_precise_stats(&hits, nullptr, nullptr);
  EXPECT_EQ(hits, 1u);
  mtc2(8, 0);
  EXPECT_FALSE(gte_nclip_zero_positive(false, 0x80030004)) << "a register write clears the zero-safe latch";
}

TEST_F(GteNclipPrecise, SaturatedVertexOffersTheNativeWideSign) {
  const int16_t v[3][2] = {{1023, 0}, {0, 10}, {0, -10}};
  const int32_t mac0 = nclip(v, {fx(1100.0), 0, 0});
  int sign = 0;
  ASSERT_TRUE(gte_nclip_native_wide_sign(mac0, &sign));
  EXPECT_EQ(sign, 1);
  EXPECT_FALSE(gte_nclip_native_wide_sign(mac0 + 1, &sign)) << "only for the MAC0 it was computed for";
  gte_precision_timeline_invalidate();
  EXPECT_FALSE(gte_nclip_native_wide_sign(mac0, &sign)) << "an invalidation makes it stale";

  nclip(v, {fx(1100.0), 0, 0});
  nclip(v, {fx(1023.0), 0, 0});  // not beyond the edge: no saturated vertex
  EXPECT_FALSE(gte_nclip_native_wide_sign(mac0, &sign));
  EXPECT_TRUE(gte_nclip_native_wide_previous_sign(mac0, &sign)) << "the NCLIP before still offers it";
}

}  // namespace
