// Projection capture and replay through the GTE projection hook.
#include "cpu/pgxp_projection.h"
#include "psx_helpers.h"
#include "psx_store_slow.h"
#include "gte_fakes.h"

namespace {

class PgxpProjection : public GteTest {
 protected:
  PsxProjectionSet* set = nullptr;
  void SetUp() override {
    // The base fixture prepares the CPU state that the commands run on, so it comes up before the
    // set and goes down after it.
    GteTest::SetUp();
    set = psx_projection_create(16);
    ASSERT_NE(set, nullptr);
    ctx.gpr[31] = 0x80040010;
  }
  void TearDown() override {
    psx_projection_destroy(set);
    GteTest::TearDown();
  }
  // RTPS of vertex (100, 0, 0) with translation x = tx at unit scale: SX = tx + 100.
  int16_t rtps(int32_t tx) {
    camera(0x100, 0x100);
    // Translation x is set after camera(), so the value given here is the one the command uses.
    ctc2(5, (uint32_t)tx);
    vertex(0, 100, 0, 0);
    cmd(RTPS | GTE_SF);
    return sx(mfc2(14));
  }
  void captured_frame(std::initializer_list<int32_t> txs, double max_distance = 1000) {
    psx_projection_capture_begin(set);
    for (int32_t tx : txs) rtps(tx);
    // Ending a capture compares it with the one before, so a test needs two frames before anything
    // can be blended. The default bound of 1000 lets the usual step of 10 through.
    psx_projection_capture_end(set, 1, max_distance);
  }
  PsxProjectionStats stats() {
    PsxProjectionStats s;
    psx_projection_stats(set, &s);
    return s;
  }
};

TEST_F(PgxpProjection, ReplayBlendsTowardThePreviousFrame) {
  captured_frame({0});
  captured_frame({10});
  EXPECT_EQ(stats().blendable, 1u);
  EXPECT_EQ(stats().moving, 1u);
  // Replay starts only inside a render pass. The flag and its slow-store mark are set together so
  // that both describe the same state.
  g_psx_render_pass_active = 1;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
  // The factor is 16.16, so 0x8000 is one half: translation 0 + (10 - 0) / 2 = 5, and with the
  // vertex at 100 the result is 105.
  psx_projection_replay_begin(set, 0x8000);
  EXPECT_EQ(rtps(10), 105) << "half-way between translations 0 and 10";
  EXPECT_EQ((int32_t)cfc2(5), 10) << "the live matrix is restored after the command";
  EXPECT_EQ(stats().replayed, 1u);
  psx_projection_replay_end(set);
  // The hook pointer has to be cleared at the end, or later commands would still go through this
  // set.
  EXPECT_EQ(g_psx_projection_command.load(), nullptr);
}

TEST_F(PgxpProjection, IdenticalProjectionsMatchOneToOneInOrder) {
  captured_frame({0, 0});
  captured_frame({10, 10});
  g_psx_render_pass_active = 1;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
  psx_projection_replay_begin(set, 0x8000);
  // Both records hold the same projection, so matching by content alone could pick the first one
  // twice. Each is used up when it matches, and the third command runs with its live translation,
  // 10 + 100 = 110.
  EXPECT_EQ(rtps(10), 105);
  EXPECT_EQ(rtps(10), 105);
  EXPECT_EQ(rtps(10), 110) << "a third finds no unused record";
  EXPECT_EQ(stats().replayed, 2u);
}

TEST_F(PgxpProjection, FactorOneChangesNothing) {
  captured_frame({0});
  captured_frame({10});
  g_psx_render_pass_active = 1;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
  psx_projection_replay_begin(set, 0x10000);
  EXPECT_EQ(rtps(10), 110);
  psx_projection_replay_end(set);
  // Unclamped, a factor of 2.0 would extrapolate to translation 20 and give 120.
  psx_projection_replay_begin(set, 0x20000);  // clamped to 1.0
  EXPECT_EQ(rtps(10), 110);
}

TEST_F(PgxpProjection, TranslationBeyondTheBoundIsNeverReplaced) {
  captured_frame({0}, 100);
  // The step of 500 exceeds the bound of 100, as on a camera cut, where an in-between position
  // would show a place that neither frame had.
  captured_frame({500}, 100);
  EXPECT_EQ(stats().rejected, 1u);
  g_psx_render_pass_active = 1;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
  psx_projection_replay_begin(set, 0x8000);
  EXPECT_EQ(rtps(500), 600);
  EXPECT_EQ(stats().replayed, 0u);
}

TEST_F(PgxpProjection, ReplayOutsideARenderPassDoesNothing) {
  captured_frame({0});
  captured_frame({10});
  // The render pass flag is not yet set, so begin installs no hook and the command gives the live
  // 110. Setting the flag first would turn this into an ordinary replay.
  psx_projection_replay_begin(set, 0x8000);
  EXPECT_EQ(g_psx_projection_command.load(), nullptr);
  EXPECT_EQ(rtps(10), 110);
  g_psx_render_pass_active = 1;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
  psx_projection_capture_begin(set);
  EXPECT_EQ(g_psx_projection_command.load(), nullptr) << "capture is refused inside a render pass";
}

TEST_F(PgxpProjection, OverflowLeavesTheCaptureNotReady) {
  PsxProjectionSet* small = psx_projection_create(1);
  // The fixture's set is destroyed before the pointer is replaced, and TearDown then frees the
  // small one; each set is destroyed exactly once.
  psx_projection_destroy(set);
  set = small;
  captured_frame({0});
  // Two commands against a capacity of one record: the second cannot be stored, which marks the
  // whole capture as unusable for the next frame too.
  captured_frame({1, 2});
  EXPECT_EQ(stats().overflow, 1u);
  EXPECT_EQ(stats().unmatched, 1u) << "an overflowing capture matches nothing";
  captured_frame({3});
  EXPECT_EQ(stats().unmatched, 1u) << "the previous capture was not ready";
  EXPECT_EQ(stats().blendable, 0u);
  EXPECT_EQ(psx_projection_create(0), nullptr);
  EXPECT_EQ(psx_projection_create(0x40001), nullptr);
}

TEST_F(PgxpProjection, SessionResetForgetsEverySet) {
  captured_frame({0});
  captured_frame({10});
  // Without the reset these two captures would replay as 105. The set itself stays allocated and
  // is still destroyed in TearDown.
  psx_projection_reset_session();
  g_psx_render_pass_active = 1;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
  psx_projection_replay_begin(set, 0x8000);
  EXPECT_EQ(rtps(10), 110);
}

}  // namespace
