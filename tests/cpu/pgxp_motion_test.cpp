// Motion tracking: frame pairing under limits, rotation and angle blending, write-back and capacity.
#include <cstring>

#include "cpu/pgxp_motion.h"
#include "gte_fakes.h"
#include "core/machine_hook_calls.h"

namespace {

constexpr uint32_t M = 0x100, ANG = 0x200;

class PgxpMotion : public ::testing::Test {
 protected:
  PsxMotionSet* set = nullptr;
  void SetUp() override {
    // Blending writes back into guest memory, so each test starts from zeroed RAM and sees only
    // what it placed there itself.
    std::memset(g_fake_guest_ram, 0, sizeof g_fake_guest_ram);
    // Room for four entries: one is enough for the blending tests, and the capacity test fills all
    // four before it expects a refusal.
    set = psx_motion_set_create(4);
    ASSERT_NE(set, nullptr);
  }
  void TearDown() override { psx_motion_set_destroy(set); }

  static void put_matrix(uint32_t at, const int16_t m[9], int32_t tx) {
    // Value-initialised so that the translations not set here stay 0 and both frames of a pair
    // differ only in rotation and x.
    PSXMotionMatrix mm{};
    std::memcpy(mm.m, m, sizeof mm.m);
    mm.t[0] = tx;
    psx_motion_write_matrix(at, &mm, true);
  }
  static void put_angles(uint32_t at, uint16_t a) {
    for (int i = 0; i < 3; ++i) psx_mod_write_half(at + 2 * i, a);
  }
  // One guest frame tracking `type` at `at`; returns the pair count.
  uint32_t frame(uint32_t tag, int type, uint32_t at, PsxMotionLimits lim = {0, 0}) {
    // The order matters: begin opens the frame under its tag, track adds the entry, and prepare
    // pairs it with the frame before. A test therefore calls this twice and expects pairs only
    // from the second call.
    psx_motion_begin(set, tag);
    EXPECT_TRUE(psx_motion_track(set, type, at, 7));
    return psx_motion_prepare(set, &lim, nullptr);
  }
};

constexpr int16_t IDENTITY[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
constexpr int16_t ROT_Z90[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};

TEST_F(PgxpMotion, QuarterTurnBlendsToFortyFiveDegrees) {
  put_matrix(M, IDENTITY, 0);
  EXPECT_EQ(frame(1, PSX_MOTION_MATRIX, M), 0u);
  put_matrix(M, ROT_Z90, 100);
  ASSERT_EQ(frame(2, PSX_MOTION_MATRIX, M), 1u);
  PSXMotionMatrix out;
  ASSERT_EQ(psx_motion_blend_at(set, PSX_MOTION_MATRIX, M, 0.5, &out), 1);
  // Halfway through a quarter turn is 45 degrees: 4096 * cos 45 = 2896.3, hence the tolerance of
  // 1. Averaging the elements instead would give (4096 + 0) / 2 = 2048 and shrink the matrix.
  EXPECT_NEAR(out.m[0], 2896, 1);
  EXPECT_NEAR(out.m[1], -2896, 1);
  EXPECT_NEAR(out.m[3], 2896, 1);
  EXPECT_NEAR(out.m[4], 2896, 1);
  EXPECT_EQ(out.m[8], 4096);
  EXPECT_EQ(out.t[0], 50);

  psx_motion_apply(set, 0.5);
  PSXMotionMatrix back;
  psx_motion_read_matrix(M, &back);
  EXPECT_EQ(std::memcmp(&back, &out, sizeof back), 0) << "apply writes the same blend into guest memory";
}

TEST_F(PgxpMotion, AnglesBlendTheShortWayRound) {
  put_angles(ANG, 4090);
  frame(1, PSX_MOTION_ANGLES, ANG);
  // From 4090 to 10 is 16 units forward across the 4096 wrap, so the end point counts as 4106 and
  // the midpoint is (4090 + 4106) / 2 = 4098.
  put_angles(ANG, 10);
  ASSERT_EQ(frame(2, PSX_MOTION_ANGLES, ANG), 1u);
  int32_t out[3];
  ASSERT_EQ(psx_motion_blend_at(set, PSX_MOTION_ANGLES, ANG, 0.5, out), 1);
  EXPECT_EQ(out[0], 4098) << "through 4096, not through 2048";
  psx_motion_apply(set, 0.5);
  // The blend result is left unwrapped in 32 bits, while the halfword written to the guest is
  // reduced to one turn: 4098 - 4096 = 2.
  EXPECT_EQ(psx_mod_read_half(ANG), 2);
}

TEST_F(PgxpMotion, AngleLimitAppliesToBackwardTurnsToo) {
  // The limit is in radians: 10 units of a 4096-unit turn are about 0.0153. Steps of 5 units pass
  // and steps of 50 do not, whichever way they go.
  const PsxMotionLimits ten_units{0, 10 * 2 * 3.14159265358979 / 4096};
  struct {
    const char* name;
    uint16_t from, to;
    uint32_t pairs;
  } cases[] = {
      {"forward within the limit", 100, 105, 1},
      {"backward within the limit", 100, 95, 1},
      {"backward beyond the limit", 100, 50, 0},
      {"forward beyond the limit", 100, 150, 0},
  };
  for (auto c : cases) {
    // Without this the first frame of a case would follow the last frame of the case before it.
    psx_motion_invalidate(set);
    put_angles(ANG, c.from);
    frame(1, PSX_MOTION_ANGLES, ANG, ten_units);
    put_angles(ANG, c.to);
    EXPECT_EQ(frame(2, PSX_MOTION_ANGLES, ANG, ten_units), c.pairs) << c.name;
  }
}

TEST_F(PgxpMotion, FrameTagsMustBeOneToEightApart) {
  psx_mod_write_word(M, 5);
  // The first frame has tag 10, so the distances are 1, 8, 9 and 0: both ends of the accepted
  // range and the first value outside each.
  struct { uint32_t second_tag, pairs; } cases[] = {{11, 1}, {18, 1}, {19, 0}, {10, 0}};
  for (auto c : cases) {
    psx_motion_invalidate(set);
    frame(10, PSX_MOTION_WORD, M);
    PsxMotionStats st{};
    psx_motion_begin(set, c.second_tag);
    psx_motion_track(set, PSX_MOTION_WORD, M, 7);
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &st), c.pairs) << "tag " << c.second_tag;
    // The single entry is either paired or counted as unpartnered, so the two numbers add up to 1.
    EXPECT_EQ(st.unpartnered, 1 - c.pairs);
  }
}

TEST_F(PgxpMotion, TrackingBeyondCapacityFails) {
  psx_motion_begin(set, 1);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(psx_motion_track(set, PSX_MOTION_WORD, M + 4 * i, i));
  EXPECT_FALSE(psx_motion_track(set, PSX_MOTION_WORD, M + 16, 9));
  EXPECT_FALSE(psx_motion_track(set, 8, M, 0)) << "unknown type";
  PsxMotionStats st{};
  psx_motion_prepare(set, nullptr, &st);
  // Refused calls leave the entry count at the four that were accepted.
  EXPECT_EQ(st.entries, 4u);
}

TEST_F(PgxpMotion, MatrixBlendOfEqualMatricesIsTheMatrix) {
  PSXMotionMatrix a{};
  std::memcpy(a.m, ROT_Z90, sizeof a.m);
  a.t[2] = -300;
  PSXMotionMatrix out;
  for (double t : {0.0, 0.3, 1.0}) {
    ASSERT_TRUE(psx_motion_blend_matrix(&a, &a, t, 1.2, &out));
    EXPECT_EQ(std::memcmp(&out, &a, sizeof a), 0) << "t " << t;
  }
  PSXMotionMatrix b{};
  std::memcpy(b.m, IDENTITY, sizeof b.m);
  // The older matrix comes first and the newer second; the turn between them is pi / 2 = 1.571
  // rad.
  EXPECT_FALSE(psx_motion_blend_matrix(&b, &a, 0.5, 1.2, &out)) << "a quarter turn exceeds a 1.2 rad limit";
  EXPECT_EQ(std::memcmp(&out, &a, sizeof a), 0) << "failure gives the newer matrix";
}

}  // namespace
