// Cull-site lists and hooks: the explicit list store, the identity at margin 0, the widened hooks at margin 53,
// keyed sites, the NCLIP branch decision, the plugin NCLIP setters, and the view-angle and aspect-cone geometry.
#include "gpu/ws_cull.h"

#include <vector>

#include "gpu/ws_internal.h"
#include "ws_test_support.h"

namespace {
using wstest::WsTest;

// The site lists and the NCLIP fake are state shared by the whole process, so they are cleared on
// top of what the base fixture does. Tear-down runs in reverse order, with the base fixture last.
class WsCull : public WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    gpu_ws_cull_reset_for_tests();
    // A fresh fake drops signs and flags set by an earlier test, which would otherwise steer the
    // branch decisions.
    wstest::g_nclip = wstest::NclipFake{};
    gpu_ws_set_full_2d(1);
  }
  void TearDown() override {
    gpu_ws_cull_reset_for_tests();
    WsTest::TearDown();
  }
  static void margin53() {
    gpu_ws_configure(16, 9, 0, 0, 1);
    ASSERT_EQ(psx_ws_x_margin(), 53);
  }
};

TEST_F(WsCull, ExplicitListsKeepTheFirst256AndOneEntryPerPhysicalAddress) {
  std::vector<uint32_t> sites;
  // The addresses run downward, so the first 256 given are the highest ones: index 255 is offset 4
  // x 44 and index 256 is offset 4 x 43. A store that sorted before cutting would keep the wrong
  // end and fail here.
  for (uint32_t i = 0; i < 300; ++i) sites.push_back(0x80010000u + 4 * (299 - i));
  testing::internal::CaptureStderr();
  gpu_ws_set_cull_screen_x_sites(sites.data(), 300);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[widescreen] screen_x_sites: 300 sites exceed the interpreter cap of 256; sites past the cap stay "
            "vanilla in interpreted code\n");
  EXPECT_TRUE(psx_ws_is_cull_screen_x_site(0x00010000u + 4 * 299)) << "the first given";
  EXPECT_TRUE(psx_ws_is_cull_screen_x_site(0xA0010000u + 4 * 44));
  EXPECT_FALSE(psx_ws_is_cull_screen_x_site(0x80010000u + 4 * 43)) << "past the cap";

  // The first three entries are one physical address under three segment prefixes. The gap at
  // 0x20004 must stay a miss although both neighbours are listed.
  const uint32_t dup[4] = {0x80020000u, 0xA0020000u, 0x00020000u, 0x80020008u};
  gpu_ws_set_depth_cull_sites(dup, 4);
  EXPECT_TRUE(psx_ws_is_cull_depth_site(0xA0020000u));
  EXPECT_TRUE(psx_ws_is_cull_depth_site(0x00020008u));
  EXPECT_FALSE(psx_ws_is_cull_depth_site(0x00020004u));
}

TEST_F(WsCull, HooksAreTheIdentityAtMarginZeroAndWidenAtFiftyThree) {
  // The lambdas capture nothing, so they convert to plain function pointers, and one table can be
  // run at both margins with the same arguments.
  struct Hook {
    const char* name;
    int32_t (*fn)();
    int32_t at0, at53;
  };
  // Bounds move outward by the margin: 330 < 320 fails but 330 < 373 holds, and -20 is no longer
  // left of an edge at -53. The LUI immediate becomes 1 + 53 = 54, while an immediate of 0 stays
  // 0. The depth bound grows by 4/3 and the plane normal shrinks by 3/4. An edge of 160, in the
  // middle of the screen, does not move.
  const Hook hooks[] = {
      {"clip_edge_x 0", [] { return psx_ws_clip_edge_x(0, 320); }, 0, -53},
      {"clip_edge_x 320", [] { return psx_ws_clip_edge_x(320, 320); }, 320, 373},
      {"clip_edge_x 160", [] { return psx_ws_clip_edge_x(160, 320); }, 160, 160},
      {"xclip_bound", [] { return psx_ws_xclip_bound(300); }, 300, 0x7FFFFFFF},
      {"slti", [] { return psx_ws_cull_slti(330, 320); }, 0, 1},
      {"slti_lower", [] { return psx_ws_cull_slti_lower(-10, 0x28420000); }, 1, 0},
      {"bltz", [] { return psx_ws_cull_bltz(-20); }, 1, 0},
      {"bgez", [] { return psx_ws_cull_bgez(-20); }, 0, 1},
      {"lui_hi of 0", [] { return psx_ws_cull_lui_hi(0x3C010000); }, 0, 0},
      {"lui_hi of 1", [] { return psx_ws_cull_lui_hi(0x3C010001); }, 0x10000, 54 << 16},
      {"screen_x_bound", [] { return psx_ws_screen_x_bound(-5); }, -5, -58},
      {"sltiu", [] { return psx_ws_cull_sltiu(-10, 320); }, 0, 1},
      {"depth_bound", [] { return psx_ws_depth_bound(1000); }, 1000, 1333},
      {"plane_nx", [] { return psx_ws_plane_nx(1000); }, 1000, 750},
      {"keep_result", [] { return psx_ws_cull_keep_result(0, 1); }, 0, 1},
      {"masked_reject", [] { return psx_ws_masked_reject(0x10, 0x01); }, 1, 0},
      {"cull_scale", [] { return psx_ws_cull_scale(100, 160); }, 100, 133},
      {"player_x_bound", [] { return psx_ws_player_x_bound(320); }, 320, 426},
  };
  for (const Hook& h : hooks) {
    // Mode 0 is how the margin becomes 0, and there each hook must return what the unmodified
    // comparison or value would give.
    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(h.fn(), h.at0) << h.name << " at margin 0";
  }
  margin53();
  for (const Hook& h : hooks) EXPECT_EQ(h.fn(), h.at53) << h.name << " at margin 53";
  // Scaling saturates at both ends of the 32-bit range. A wrapped product would change sign and
  // turn the cull test around.
  EXPECT_EQ(psx_ws_cull_scale(0x7FFFFFF0, 1), 0x7FFFFFFF);
  EXPECT_EQ(psx_ws_cull_scale(-0x7FFFFFF0, 1), -0x7FFFFFFF - 1);
}

TEST_F(WsCull, KeyedSitesMatchAddressAndWord) {
  margin53();
  const uint32_t addr[1] = {0x80030000u};
  // The two words differ in their last digit alone, SLT against SLTU, so a lookup with the wrong
  // one shows that the word is part of the key.
  const uint32_t slt[1] = {0x0085102A}, sltu[1] = {0x0085102B};
  // Operand 1 selects rt as the side to scale, and the half width of 160 belongs to the scaling.
  const int32_t operand[1] = {1}, half[1] = {160};
  int32_t out = -1;
  gpu_ws_set_cull_scale_sites(addr, slt, operand, half, 1);
  EXPECT_FALSE(psx_ws_cull_scale_site(0x30000, 0x0085102B, 150, 100, &out)) << "another word at the address";
  ASSERT_TRUE(psx_ws_cull_scale_site(0xA0030000u, 0x0085102A, 150, 100, &out));
  EXPECT_EQ(out, 0) << "rt 100 scaled to 133: 150 < 133 is false";
  // A new list replaces the old one, so the same address now answers to the SLTU word.
  gpu_ws_set_cull_scale_sites(addr, sltu, operand, half, 1);
  // As an unsigned number, -1 is the largest value and cannot be below 133. With 120 the scaled
  // bound decides: 120 < 133 holds where 120 < 100 would not.
  ASSERT_TRUE(psx_ws_cull_scale_site(0x30000, 0x0085102B, -1, 100, &out));
  EXPECT_EQ(out, 0) << "SLTU compares unsigned";
  ASSERT_TRUE(psx_ws_cull_scale_site(0x30000, 0x0085102B, 120, 100, &out));
  EXPECT_EQ(out, 1);

  const int32_t forced[1] = {1};
  // The computed result 0 is overruled by the forced value 1 stored with the site.
  gpu_ws_set_cull_keep_sites(addr, slt, forced, 1);
  ASSERT_TRUE(psx_ws_cull_keep_site(0x30000, 0x0085102A, 0, &out));
  EXPECT_EQ(out, 1);

  const uint32_t masks[1] = {0x0F};
  gpu_ws_set_masked_reject_sites(addr, slt, masks, 1);
  bool taken = true;
  // 0x30 shares no bit with the mask 0x0F, so the reject branch is dropped although the plain
  // decision was to take it. The variable starts as true, which makes a missing write show up.
  ASSERT_TRUE(psx_ws_masked_reject_site(0x30000, 0x0085102A, 0x30, true, &taken));
  EXPECT_FALSE(taken);

  gpu_ws_set_packed_x_sites(addr, sltu, 1);
  // The coordinate sits in the upper half of the word: 0xFFE0 is -32, which lies right of the
  // widened edge at -53. Compared as plain unsigned words, it would be far above the bound.
  ASSERT_TRUE(psx_ws_cull_packed_x_site(0x30000, 0x0085102B, 0xFFE00000u, 320u << 16, &out));
  EXPECT_EQ(out, 1) << "x -32 lies inside the widened band";
}

TEST_F(WsCull, TooManyMaskedRejectSitesStopTheProgram) {
  std::vector<uint32_t> v(300, 0);
  // The setter ends the process with code 1, so it runs in a death test. Unlike the screen-x list,
  // this one is not cut down to the first 256.
  EXPECT_EXIT(gpu_ws_set_masked_reject_sites(v.data(), v.data(), v.data(), 300), testing::ExitedWithCode(1),
              "tovrik: invalid masked reject site count 300");
}

TEST_F(WsCull, NclipBranchUsesThePreciseSignAndCountsRescues) {
  margin53();
  gpu_ws_set_precise_nclip(1);
  const uint32_t zero_addr[1] = {0x80040000u}, zero_word[1] = {0x18400005};  // BLEZ v0
  ASSERT_EQ(psx_mod_set_native_wide_nclip_zero_sites(zero_addr, zero_word, 1), 1);
  // The integer value 0 would take BLEZ, but the fake reports the precise result as positive, so
  // the branch is not taken. Overturning the plain decision is what counts as a rescue.
  wstest::g_nclip.zero_positive = true;
  EXPECT_FALSE(psx_ws_nclip_branch(0x40000, 0x18400005, 0, true));
  EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 1u);

  const uint32_t addr[1] = {0x80040010u}, word[1] = {0x1C400005};  // BGTZ v0
  // Storing an accepted list sets the rescue counter back to zero.
  ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(addr, word, 1), 1);
  EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);
  wstest::g_nclip.known = true;
  // The precise sign 1 outweighs the integer value -3, so BGTZ is taken against the plain
  // decision.
  wstest::g_nclip.sign = 1;
  EXPECT_TRUE(psx_ws_nclip_branch(0x40010, 0x1C400005, -3, false));
  EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 1u);
  // This flag makes an already listed site use the previous sign, here -1. The outcome then agrees
  // with the plain decision.
  ASSERT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x40010, 0x1C400005), 1);
  wstest::g_nclip.previous_sign = -1;
  EXPECT_FALSE(psx_ws_nclip_branch(0x40010, 0x1C400005, -3, false));

  // A bad list is refused whole, with a message, and the stored list, flags and counter stay.
  const uint32_t bad_addr[2] = {0x40020, 0x40031}, bad_word[2] = {0x18400005, 0x18400005};
  // In both lists the first pair is acceptable, so storing entries one by one would leave a trace.
  // The second address is not a multiple of four, and the second word here is zero, not a branch.
  const uint32_t not_branch[2] = {0x1C400005, 0x00000000};
  testing::internal::CaptureStderr();
  EXPECT_EQ(psx_mod_set_native_wide_nclip_zero_sites(bad_addr, bad_word, 2), 0);
  EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(bad_addr, not_branch, 2), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix, so the rest of the message may change freely.
  EXPECT_EQ(err.rfind("tovrik: mod rejected ", 0), 0u) << err;
  EXPECT_FALSE(psx_ws_nclip_branch(0x40010, 0x1C400005, -3, true)) << "previous flag kept";
  EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 2u);
  gpu_ws_configure(16, 9, 0, 0, 0);
  EXPECT_TRUE(psx_ws_nclip_branch(0x40010, 0x1C400005, -3, true)) << "margin 0";
}

TEST_F(WsCull, SxyFoldNeedsEveryFoldAndTheConsumer) {
  margin53();
  const int32_t verts[1] = {3};
  // There are four slots per site; the vertex count of 3 leaves the last one as zero padding.
  const uint32_t folds[4] = {0x80050000u, 0x80050008u, 0x80050010u, 0},
                 words[4] = {0x00851024, 0x00C21024, 0x00E21024, 0};
  const int32_t regs[4] = {5, 6, 7, 0};
  const uint32_t consumer[1] = {0x80050018u}, consumer_word[1] = {0x04400003};
  gpu_ws_set_sxy_cull_sites(verts, folds, words, regs, consumer, consumer_word, 1);
  // The lookup reads the instructions through psx_read_word, so the folds and the consumer must
  // really be in RAM.
  for (int i = 0; i < 3; ++i) wstest::ram_write(folds[i], words[i]);
  wstest::ram_write(0x50018, 0x04400003);
  // The address is the second fold, so the answer is the second register, 6. An answer of 0 means
  // that no site applies.
  EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x50008, 0x00C21024, psx_read_word), 6);
  wstest::ram_write(0x50018, 0);
  EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x50008, 0x00C21024, psx_read_word), 0) << "consumer differs";
  // The first operand carries the sign bit of earlier vertices. Shifted by 53, -16 becomes 37 and
  // clears the bit, while -256 becomes -203 and keeps it.
  EXPECT_EQ(psx_ws_cull_sxy_and(0x8000, 0xFFF0), 0x0000) << "x -16 is inside the widened left edge";
  EXPECT_EQ(psx_ws_cull_sxy_and(0x8000, 0xFF00), 0x8000) << "x -256 stays culled";
}

TEST_F(WsCull, ViewAngleAndAspectCone) {
  // With 4096 units to the turn, 512 is 45 degrees: its tangent 1 times (160 + 53) / 160 is 1.331,
  // whose angle of about 53.1 degrees is 604. Results stop at 1023, just short of a quarter turn,
  // and a negative angle gives that limit as well.
  const struct {
    int32_t angle, m, expect;
  } angles[] = {{512, 0, 512}, {512, 53, 604}, {1000, 160, 1012}, {2000, 53, 1023}, {0, 53, 0}, {-5, 53, 1023}};
  for (const auto& a : angles)
    EXPECT_EQ(psx_ws_widen_angle_q12(a.angle, a.m), a.expect) << a.angle << " with m " << a.m;

  // Cone of cosine 0.9 (about 26 degrees) looking along +z.
  EXPECT_TRUE(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 922, 0));
  // Coordinates come in the order x, z, y, with the forward vector scaled by 4096 and the cosine
  // by 1024, which is why 1024 itself is out of range.
  EXPECT_FALSE(psx_ws_aspect_cone_contains(0, -1000, 0, 0, 4096, 0, 922, 53)) << "behind the camera";
  EXPECT_FALSE(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 0, 4096, 922, 53)) << "forward straight up";
  // The slope 560/1000 = 0.56 exceeds the cone's tangent of about 0.48, but not the widened 0.64.
  // The widening applies to x alone.
  EXPECT_FALSE(psx_ws_aspect_cone_contains(560, 1000, 0, 0, 4096, 0, 922, 0)) << "outside the 4:3 cone";
  EXPECT_TRUE(psx_ws_aspect_cone_contains(560, 1000, 0, 0, 4096, 0, 922, 53)) << "inside the widened cone";
  EXPECT_FALSE(psx_ws_aspect_cone_contains(0, 1000, 560, 0, 4096, 0, 922, 53)) << "vertically not widened";
  EXPECT_FALSE(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 1024, 0)) << "cosine out of range";
}

TEST_F(WsCull, AutomaticScreenCullDetection) {
  const uint32_t w_imms[1] = {320}, h_imms[1] = {240};
  gpu_ws_set_cull_imms(w_imms, 1, h_imms, 1);
  // The low halves of the two compare words hold the registered limits, 0x140 = 320 and 0xF0 =
  // 240.
  const uint32_t slti_w = 0x28A20140, sltiu_h = 0x2CA200F0, bltz = 0x04400003, addu = 0x00851021, subu = 0x00851023,
                 nop = 0;
  const uint32_t fn[3] = {nop, slti_w, sltiu_h};
  EXPECT_FALSE(psx_ws_func_has_screen_cull(fn, 3)) << "detection off";
  gpu_ws_set_auto_hooks(1, 0);
  EXPECT_TRUE(psx_ws_func_has_screen_cull(fn, 3));
  // Cutting the length to 2 hides the height test; a width test alone does not mark a function as
  // a screen cull.
  EXPECT_FALSE(psx_ws_func_has_screen_cull(fn, 2)) << "no height test";
  // The index points at the instruction under test. From SUBU to SLTI a distance of two
  // instructions is accepted and three is not.
  const struct {
    const char* name;
    uint32_t w[6];
    int index;
    bool expect;
  } cases[] = {
      {"BLTZ then SLTI against the width", {bltz, slti_w, nop, nop, nop, nop}, 0, true},
      {"ADDU, BLTZ, SUBU of the same operands, SLTI", {addu, bltz, subu, nop, slti_w, nop}, 1, true},
      {"SUBU too far from the SLTI", {addu, bltz, subu, nop, nop, slti_w}, 1, false},
      {"not a BLTZ", {slti_w, slti_w, nop, nop, nop, nop}, 0, false},
      {"ADDU into another register", {0x00851821, bltz, subu, slti_w, nop, nop}, 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(psx_ws_cull_bltz_at(c.w, 6, c.index), c.expect) << c.name;
  EXPECT_TRUE(psx_ws_is_cull_w_imm(320));
  // 240 was registered as a height, and the width check must not accept it.
  EXPECT_FALSE(psx_ws_is_cull_w_imm(240));
}

}  // namespace
