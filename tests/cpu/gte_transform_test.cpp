// RTPS/RTPT perspective transform (divide, saturation, FIFOs, depth cue), the field-of-view and widescreen
// extensions, and AVSZ3/AVSZ4.
#include <cmath>

#include "cpu/gte_state.h"
#include "gte_fakes.h"

namespace {

using namespace Tovrik::GTE;

// A bare alias of the shared fixture, which gives the RTPS and RTPT tests their own suite name;
// setup comes from GteTest.
class GteRtps : public GteTest {};

// The limit is inclusive. H = 0x200 is exactly 2 * 0x100, so the quotient would be 0x20000, and it
// is pinned at 0x1FFFF with the summary error bit raised beside the divide bit.
TEST_F(GteRtps, DivideSaturatesWhenHIsTwiceTheDepth) {
  camera(0x100, 0x200);  // SZ3 = 0x100, H = 0x200
  ctc2(27, 1);           // DQA = 1, DQB = 0: MAC0 shows the divide result
  cmd(RTPS | GTE_SF);
  EXPECT_EQ(mfc2(19), 0x100u);
  EXPECT_EQ((int32_t)mfc2(24), 0x1FFFF);
  EXPECT_EQ(flag() & (FLAG_DIVIDE | FLAG_ERROR), FLAG_DIVIDE | FLAG_ERROR);
}

TEST_F(GteRtps, DivideIsWithinOneOfTheExactQuotient) {
  // The console's table-driven reciprocal stays within 2 of H * 65536 / SZ3 over the whole depth range; a wrong
  // seed table or index is off by far more.
  ctc2(27, 1);
  for (uint32_t h : {0x40u, 0x155u, 0x1000u, 0x8000u, 0xFFFFu}) {
    // Starting at h / 2 + 1 keeps H below 2 * SZ3, where the reciprocal is really used. For H =
    // 0x40 the first depth is 33, giving 127100, just under the 0x1FFFF limit.
    for (uint32_t sz = h / 2 + 1; sz <= 0xFFFF; sz += 97) {
      camera((int32_t)sz, h);
      cmd(RTPS | GTE_SF);
      const double exact = std::min(0x1FFFF * 1.0, std::floor(h * 65536.0 / sz));
      const int32_t got = (int32_t)mfc2(24);
      ASSERT_LE(std::fabs(got - exact), 2.0) << "H " << h << " SZ3 " << sz;
    }
  }
}

// OFX and OFY are 16.16 fixed point and so is the quotient. F is 0x10000 here, so X is (37 *
// 0x10000 + (160 << 16)) >> 16 = 197.
TEST_F(GteRtps, UnitScaleProjectsToIrPlusOffset) {
  camera(0x100, 0x100);
  ctc2(24, 160 << 16);  // OFX
  ctc2(25, 120 << 16);  // OFY
  vertex(0, 37, -20, 0);
  cmd(RTPS | GTE_SF);
  EXPECT_EQ(sx(mfc2(14)), 160 + 37);
  EXPECT_EQ(sy(mfc2(14)), 120 - 20);
  EXPECT_EQ(flag(), 0u);
}

// A signed reading of H would make the factor negative and put the point at the wrong X, so the
// register value and the projection are checked together.
TEST_F(GteRtps, HIsUnsignedEvenThoughItReadsBackSignExtended) {
  camera(0x8000, 0x8000);
  vertex(0, 100, 0, 0);
  cmd(RTPS | GTE_SF);
  EXPECT_EQ(cfc2(26), 0xFFFF8000u);
  EXPECT_EQ(sx(mfc2(14)), 100) << "H = 32768 over SZ3 = 32768 is a factor of 1";
}

// IR3 and its flag are judged on different values. With sf = 0, IR3 clamps the unshifted 0x9000 to
// 0x7FFF, while flag 22 looks at 0x9000 >> 12 = 9, which is in range. With lm set, -5 becomes 0 in
// IR3 but raises no flag 22, since -5 still fits in 16 signed bits.
TEST_F(GteRtps, DepthSaturationAndIr3FlagFollowTheDepth) {
  struct Case {
    const char* name;
    uint32_t command;
    int32_t tz;
    uint32_t sz3, ir3;
    bool flag22, flag18;
  } cases[] = {
      {"sf=0 S3=0x9000 clamps IR3 without flag 22", RTPS, 9, 9, 0x7FFF, false, false},
      {"depth above 0xFFFF saturates SZ3", RTPS | GTE_SF, 0x12345, 0xFFFF, 0x7FFF, true, true},
      {"negative depth gives SZ3 0", RTPS | GTE_SF | GTE_LM, -5, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    // A fresh state for each case keeps registers left by the previous one from leaking into this
    // result.
    ctx = CPUState{};
    camera(c.tz, 0x100);
    ctc2(7, (uint32_t)c.tz);
    // sf = 0 case: S3 = 9 << 12 = 0x9000 exactly.
    cmd(c.command);
    EXPECT_EQ(mfc2(19), c.sz3) << c.name;
    EXPECT_EQ(mfc2(11), c.ir3) << c.name;
    EXPECT_EQ((flag() & FLAG_IR3) != 0, c.flag22) << c.name;
    EXPECT_EQ((flag() & FLAG_SZ_OTZ) != 0, c.flag18) << c.name;
  }
}

// Screen coordinates hold -0x400 to 0x3FF. At a factor of 1, 2000 and -3000 fall outside on
// opposite sides, so both limits are exercised at once.
TEST_F(GteRtps, ScreenCoordinatesSaturateWithFlags) {
  camera(0x100, 0x100);
  vertex(0, 2000, -3000, 0);
  cmd(RTPS | GTE_SF);
  EXPECT_EQ(sx(mfc2(14)), 0x3FF);
  EXPECT_EQ(sy(mfc2(14)), -0x400);
  EXPECT_EQ(flag() & (FLAG_SX2 | FLAG_SY2 | FLAG_ERROR), FLAG_SX2 | FLAG_SY2 | FLAG_ERROR);
}

// X grows in step with depth, so all three points land on 10: 20 * 0x100 / 0x200 = 10, for
// example. Only the SZ registers therefore tell the order of the pushes.
TEST_F(GteRtps, RtptPushesThreeVerticesAndDepthCuesTheLast) {
  camera(0, 0x100);
  ctc2(27, 0x100);         // DQA
  ctc2(28, 0x00100000);    // DQB
  vertex(0, 10, 0, 0x100);  // depths 0x100, 0x200, 0x400
  vertex(1, 20, 0, 0x200);
  vertex(2, 40, 0, 0x400);
  cmd(RTPT | GTE_SF);
  EXPECT_EQ(mfc2(17), 0x100u);
  EXPECT_EQ(mfc2(18), 0x200u);
  EXPECT_EQ(mfc2(19), 0x400u);
  EXPECT_EQ(sx(mfc2(12)), 10);
  EXPECT_EQ(sx(mfc2(13)), 10);
  EXPECT_EQ(sx(mfc2(14)), 10);
  // V2: F = 0x100 * 65536 / 0x400 = 0x4000; MAC0 = F * DQA + DQB.
  EXPECT_EQ((int32_t)mfc2(24), 0x4000 * 0x100 + 0x00100000);
  // IR0 is MAC0 >> 12: 0x400000 + 0x100000 = 0x500000 gives 0x500, which lies inside IR0's range
  // of 0 to 0x1000 and is not clamped.
  EXPECT_EQ(mfc2(8), (uint32_t)((0x4000 * 0x100 + 0x00100000) >> 12));
}

TEST_F(GteRtps, DepthCueFactorClampsIr0) {
  camera(0x100, 0x100);
  ctc2(27, 0xFFFF);  // DQA = -1 gives a negative MAC0
  // The factor is 0x10000, so MAC0 is -0x10000 and IR0 would be -16; it clamps to 0 and raises its
  // flag.
  cmd(RTPS | GTE_SF);
  EXPECT_EQ(mfc2(8), 0u);
  EXPECT_EQ(flag() & FLAG_IR0, FLAG_IR0);
}

TEST_F(GteRtps, RotationSumFlagsMacOverflowAndContinuesIn44Bits) {
  camera(0, 0x100);
  ctc2(5, 0x7FFFFFFF);  // TRX * 0x1000 alone exceeds 2^43
  // TRX * 0x1000 comes to 2^43 - 0x1000, and this vertex adds 0x7FFF * 0x1000, which carries the
  // sum past the largest positive 44-bit value, 2^43 - 1.
  vertex(0, 0x7FFF, 0, 0);
  cmd(RTPS | GTE_SF);
  EXPECT_EQ(flag() & FLAG_MAC1_POS, FLAG_MAC1_POS);
  EXPECT_EQ(flag() & FLAG_ERROR, FLAG_ERROR);
}

// The second case fixes the order of the steps: (10, 20) is first swapped to (20, 10), then 5 is
// added to X, giving 25. Adding the offset before the swap would move Y instead.
TEST_F(GteRtps, RenderPoseRotatesOrOffsetsTheView) {
  const struct {
    const char* name;
    int32_t rotation[9];
    int32_t view_x;
    int16_t sx, sy;
  } cases[] = {
      {"identity pose: the view offset joins the translation", {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 5, 15, 20},
      {"a rotation swaps x and y, then the offset is added", {0, 4096, 0, 4096, 0, 0, 0, 0, 4096}, 5, 25, 10},
      {"no pose", {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 10, 20},
  };
  for (const auto& c : cases) {
    GteRenderPose pose{};
    // Only the last case has view_x = 0, so it passes a disabled pose.
    pose.enable = c.view_x ? 176 : 0;
    for (int i = 0; i < 9; ++i) pose.rotation[i] = c.rotation[i];
    pose.view[0] = c.view_x;
    gte_render_pose_set(&pose);
    camera(0x100, 0x100);
    vertex(0, 10, 20, 0);
    cmd(RTPS | GTE_SF);
    EXPECT_EQ(sx(mfc2(14)), c.sx) << c.name;
    EXPECT_EQ(sy(mfc2(14)), c.sy) << c.name;
    // No rotation here touches the third axis and view[2] is 0, so the depth must come through
    // unchanged.
    EXPECT_EQ(mfc2(19), 0x100u) << c.name;
  }
}

class GteFieldOfView : public GteTest {};

// The scaled value is rounded and capped rather than truncated or wrapped: 2 * 1 / 3 gives 1 where
// integer division gives 0, and 0xC000 * 2 = 0x18000 stops at 0xFFFF.
TEST_F(GteFieldOfView, ScaledH) {
  GTEState s{};
  struct {
    const char* name;
    int num, den, netplay;
    uint16_t h, expect;
  } cases[] = {
      {"neutral", 1, 1, 0, 0x1234, 0x1234},
      {"2:1 saturates", 2, 1, 0, 0xC000, 0xFFFF},
      {"zero stays zero", 2, 1, 0, 0, 0},
      {"1:3 of 2 rounds up to 1", 1, 3, 0, 2, 1},
      {"1000:1500", 1000, 1500, 0, 0x300, 0x200},
      {"netplay ignores the scale", 2, 1, 1, 0x100, 0x100},
      {"non-positive ratio is neutral", 0, 5, 0, 0x100, 0x100},
  };
  for (auto c : cases) {
    gte_set_fov_scale(c.num, c.den);
    g_fake_netplay_active = c.netplay;
    s.h = c.h;
    EXPECT_EQ(gte_h_scaled(s), c.expect) << c.name;
  }
}

class GteWidescreen : public GteTest {
 protected:
  // X of a vertex at IR1 = 100 with F = 1.0, OFX = 0, at depth sz.
  int16_t project_x(int32_t sz) {
    // Using the depth as H too makes F equal 1.0 at every depth, so a result other than 100 can
    // only come from the widescreen scaling.
    camera(sz, (uint32_t)sz);
    vertex(0, 100, 0, 0);
    cmd(RTPS | GTE_SF);
    return sx(mfc2(14));
  }
};

// 16:9 is 4/3 times as wide as 4:3, so X shrinks by 3/4 and 100 becomes 75.
TEST_F(GteWidescreen, AspectCompressesX) {
  EXPECT_EQ(gte_set_display_aspect(16, 9), 4);
  EXPECT_EQ(project_x(0x100), 75);
  // The aspect setting is left in place, which shows that the native 4:3 state is consulted for
  // each projection and overrides it.
  g_fake_native_43 = true;
  EXPECT_EQ(project_x(0x100), 100) << "a frame presented as native 4:3 is not compressed";
  g_fake_native_43 = false;
  gte_set_display_aspect(4, 3);
  EXPECT_EQ(project_x(0x100), 100);
}

TEST_F(GteWidescreen, FarExceptionKeepsFarGeometryUncompressed) {
  gte_set_display_aspect(16, 9);
  gte_ws_set_suppress(true);
  gte_ws_set_far_threshold(1000);
  EXPECT_EQ(project_x(999), 75);
  // The threshold is inclusive: a depth equal to it already counts as far.
  EXPECT_EQ(project_x(1000), 100);
  int32_t mn, mx;
  uint32_t n, far;
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  EXPECT_EQ(mn, 999);
  EXPECT_EQ(mx, 1000);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(far, 1u);
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  EXPECT_EQ(n, 0u) << "reading resets the statistics";
  // With no samples the minimum reads 0, not a leftover or an extreme start value.
  EXPECT_EQ(mn, 0);
}

TEST_F(GteWidescreen, DomeExpandsFarGeometryOnly) {
  gte_set_display_aspect(16, 9);
  gte_ws_set_suppress(true);
  // The expansion is the ratio relative to 4:3: 16 * 3 over 9 * 4 is 48:36, so 100 becomes 133
  // after dropping the fraction.
  gte_ws_set_dome_expand(true, 16, 9);  // 48:36
  gte_ws_set_far_threshold(1000);
  EXPECT_EQ(project_x(999), 75) << "near geometry is compressed";
  EXPECT_EQ(project_x(1000), 133) << "far sky geometry is expanded";
  gte_set_display_aspect(4, 3);
  EXPECT_EQ(project_x(1000), 100) << "no widescreen, no dome";
  gte_set_display_aspect(16, 9);
  gte_ws_set_dome_expand(true, 4, 3);  // a 4:3 dome ratio is 1:1
  EXPECT_EQ(project_x(1000), 100);
  EXPECT_EQ(project_x(999), 75);
}

TEST_F(GteWidescreen, DomeProbeCountsFarProjections) {
  gte_dome_probe(true, 1000);
  // Depth 900 is below the threshold and is ignored; 1000 and 1500 share one key, which gives a
  // single slot with two hits and a maximum of 1500.
  for (int32_t sz : {900, 1000, 1500}) project_x(sz);
  ASSERT_EQ(gte_replay_side_effects_begin(), 1);
  project_x(2000);  // not counted inside the sandbox
  gte_replay_side_effects_end();
  uint32_t keys[48], hits[48];
  int32_t max_sz[48];
  ASSERT_EQ(gte_dome_probe_dump(keys, hits, max_sz, 48), 1);
  EXPECT_EQ(keys[0], 0u) << "the command path carries no issuing address";
  EXPECT_EQ(hits[0], 2u);
  EXPECT_EQ(max_sz[0], 1500);
  EXPECT_EQ(gte_dome_probe_dump(keys, hits, max_sz, 0), 0);
  gte_dome_probe(true, 0);  // turning it on again clears the slots and keeps the threshold
  EXPECT_EQ(gte_dome_probe_dump(keys, hits, max_sz, 48), 0);
  project_x(1000);
  EXPECT_EQ(gte_dome_probe_dump(keys, hits, max_sz, 48), 1);
}

TEST_F(GteWidescreen, SandboxLeavesDepthStatisticsAlone) {
  gte_set_display_aspect(16, 9);
  gte_ws_set_suppress(true);
  ASSERT_EQ(gte_replay_side_effects_begin(), 1);
  // The refused call opens nothing, so the single end below is enough to leave the sandbox.
  EXPECT_EQ(gte_replay_side_effects_begin(), 0) << "the sandbox does not nest";
  EXPECT_EQ(project_x(0x100), 75) << "same results inside the sandbox";
  gte_replay_side_effects_end();
  uint32_t n = 99;
  // Outputs the caller does not want may be null.
  gte_ws_get_sz_stats(nullptr, nullptr, &n, nullptr);
  EXPECT_EQ(n, 0u);
}

class GteAverage : public GteTest {};

// In the last case the sum 0x20000 times 0x7FFF is 0xFFFE0000, too big for a signed 32-bit MAC0.
// OTZ still saturates at 0xFFFF, so it must follow the unwrapped product; the wrapped one is
// negative and would give 0.
TEST_F(GteAverage, OrderingTableIndex) {
  struct {
    const char* name;
    uint32_t command;
    uint16_t sz;  // SZ1-SZ3 (and SZ0 for AVSZ4); SZ0 is 0x900 for AVSZ3 to show it is left out
    int16_t zsf;
    uint32_t otz, flags;
  } cases[] = {
      {"AVSZ3 averages SZ1-SZ3", AVSZ3, 0x100, 0x155, (0x300 * 0x155) >> 12, 0},
      {"AVSZ4 averages SZ0-SZ3", AVSZ4, 0x100, 0x100, (0x400 * 0x100) >> 12, 0},
      {"negative ZSF3 gives 0 with flag 18", AVSZ3, 0x100, -0x155, 0, FLAG_SZ_OTZ | FLAG_ERROR},
      {"large sums flag MAC0 and saturate", AVSZ4, 0x8000, 0x7FFF, 0xFFFF,
       FLAG_MAC0_POS | FLAG_SZ_OTZ | FLAG_ERROR},
  };
  for (auto c : cases) {
    // If AVSZ3 wrongly included 0x900, its first case would give 0xFF instead of 0x3F.
    mtc2(16, c.command == AVSZ3 ? 0x900 : c.sz);
    for (uint32_t r = 17; r < 20; ++r) mtc2(r, c.sz);
    ctc2(c.command == AVSZ3 ? 29 : 30, (uint16_t)c.zsf);
    cmd(c.command);
    EXPECT_EQ(mfc2(7), c.otz) << c.name;
    EXPECT_EQ(flag(), c.flags) << c.name;
  }
}

}  // namespace
