// Projective render and texture-correction switches: the precise-geometry enable rule, projection tracking, the
// projective scope of a render pass and the shaded-quad capture.
#include "psx_helpers.h"
#include "ws_test_support.h"
#include "psx_store_slow.h"

namespace {
using wstest::g_pgxp;
using wstest::WsTest;

// Turns the projective switches on and off against a fake tracker and checks both the engine's
// answers and the calls it makes. Tests start from a fresh PgxpFake, whose counters record the
// tracker calls and whose scope_ok decides whether a scope opens. TearDown puts the switches back
// because they are global and would leak into the next test. The scope test sets the render-pass
// flag and its store-slow mark together, and clears them together.
class WsProjective : public WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    g_pgxp = wstest::PgxpFake{};
  }
  void TearDown() override {
    psx_mod_set_render_projective(0);
    psx_mod_set_native_wide_projection_correction(0);
    gpu_texture_correction_set(false);
    gpu_render_projective_end();
    WsTest::TearDown();
  }
};

TEST_F(WsProjective, EachSwitchKeepsTheTrackerOnWhileAnotherNeedsIt) {
  psx_mod_set_native_wide_projection_correction(1);
  EXPECT_EQ(gputest::fakes().pgxp_enabled, 1);
  EXPECT_EQ(g_pgxp.tracking, 1);
  // Texture correction goes on and off while projection correction stays on, so a switch that
  // simply cleared the shared enable would fail the next check.
  gpu_texture_correction_set(true);
  gpu_texture_correction_set(false);
  EXPECT_EQ(gputest::fakes().pgxp_enabled, 1) << "projection correction still needs it";
  psx_mod_set_render_projective(1);
  psx_mod_set_render_projective(0);
  EXPECT_EQ(g_pgxp.tracking, 1) << "projection correction still tracks";
  psx_mod_set_native_wide_projection_correction(0);
  EXPECT_EQ(gputest::fakes().pgxp_enabled, 0);
  EXPECT_EQ(g_pgxp.tracking, 0);
  // Seeded with 7 so that reading 0 proves the call writes the count even with the correction off.
  uint64_t vertices = 7;
  EXPECT_EQ(gpu_ws_native_wide_projection_correction(&vertices), 0);
  EXPECT_EQ(vertices, 0u);
}

TEST_F(WsProjective, ScopeOpensOncePerPass) {
  EXPECT_EQ(gpu_render_projective_begin(), 1) << "not requested: nothing to open";
  EXPECT_EQ(g_pgxp.scope_begins, 0);
  psx_mod_set_render_projective(1);
  EXPECT_EQ(gpu_render_projective_begin(), 1);
  EXPECT_EQ(gpu_render_projective_begin(), 1);
  EXPECT_EQ(g_pgxp.scope_begins, 1);
  g_psx_render_pass_active = 1;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
  EXPECT_TRUE(gpu_render_projective_enabled());
  g_psx_render_pass_active = 0;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
  EXPECT_FALSE(gpu_render_projective_enabled()) << "outside a render pass";
  gpu_render_projective_end();
  gpu_render_projective_end();
  EXPECT_EQ(g_pgxp.scope_ends, 1);
  // The fake now returns false but still sets active to 1, so the failure has to be taken from the
  // return value.
  g_pgxp.scope_ok = false;
  EXPECT_EQ(gpu_render_projective_begin(), 0);
  g_psx_render_pass_active = 1;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
  EXPECT_FALSE(gpu_render_projective_enabled()) << "a failed open leaves the pass unprojected";
  g_psx_render_pass_active = 0;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
}

TEST_F(WsProjective, ShadedQuadCaptureStopsAtThirtyTwo) {
  // The drawing offset adds 10 to x, so vertices at x 0 and 16 are recorded as 10 and 26.
  gputest::gp0({0xE3000000, 0xE4000000 | 1023 | (511u << 10), 0xE5000000 | 10});
  gpu_arm_shaded_quad_capture();
  for (int i = 0; i < 40; ++i)
    gputest::gp0({0x38102030, 0x00000000, 0x00405060, 0x00000010, 0x00708090, 0x00100000, 0x00010203, 0x00100010});
  const void* buf = nullptr;
  ASSERT_EQ(gpu_get_shaded_quad_capture(&buf), 32);
  const int32_t* rec = static_cast<const int32_t*>(buf);
  // A record starts with four x, y pairs, so rec[2] is the second vertex's x and the colours begin
  // at rec[8].
  EXPECT_EQ(rec[0], 10) << "x after the drawing offset";
  EXPECT_EQ(rec[2], 26);
  EXPECT_EQ((uint32_t)rec[8], 0x102030u);
  EXPECT_EQ((uint32_t)rec[9], 0x405060u);
  gputest::gp0({0x38102030, 0x00000000, 0x00405060, 0x00000010, 0x00708090, 0x00100000, 0x00010203, 0x00100010});
  EXPECT_EQ(gpu_get_shaded_quad_capture(&buf), 32) << "disarmed";
}

}  // namespace
