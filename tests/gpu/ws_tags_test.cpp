// Primitive tags: lifetime, content guard, refusals, the replacement rule of full probe windows, native-wide
// handling of screen and sprite tags, roles and the backdrop class.
#include <cmath>

#include "gpu/ws_internal.h"
#include "ws_test_support.h"

namespace {
using wstest::make_current;
using wstest::put_packet;
using wstest::set_frame;
using wstest::WsTest;

// Tags packets in fake RAM by address, then asks the lookups which tag the current packet carries.
// A typical test writes a packet, sets the frame, tags the packet and calls make_current, because
// a lookup compares the current command words and frame with what was stored. Tags answer in the
// frame they were made and in the next two. Counters such as ws_hud_tag_stats run on through a
// test, so a later check includes the earlier steps.
constexpr uint32_t kSprite = 0x64808080;  // textured variable rectangle
void put_sprite(uint32_t addr, uint32_t u = 0, uint32_t w = 16) {
  put_packet(addr, {kSprite, 0x00100010, 0x00000000 | u, 0x00100000 | w});
}

class WsTags : public WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    gpu_ws_set_full_2d(1);
  }
  // Gives the raw table result: 1 for a live tag, 0 for no entry, -1 for an expired one and -2
  // when the words differ from those tagged. The packet is made current first because its words
  // feed the comparison.
  static int hud_lookup(uint32_t addr) {
    make_current(addr);
    return ws_hud_anchor_lookup_result_ex(WS_TABLE_HUD, psx_gpu_packet_key(addr + 4), g_gpu.gp0_words_needed, nullptr,
                                          nullptr);
  }
};

TEST_F(WsTags, MarksLiveForThreeFramesAndGuardTheirWords) {
  EXPECT_EQ(ws::packet_guard(nullptr, 0), ws::kGuardEmpty);
  gpu_ws_configure(16, 9, 0, 0, 1);
  put_sprite(0x2000);
  set_frame(100);
  gpu_ws_tag_hud_prim(0x80002000u, 1);
  for (uint64_t f = 100; f <= 102; ++f) {
    set_frame(f);
    make_current(0x2000);
    int side = 0;
    EXPECT_TRUE(ws_explicit_hud_anchor_ex(&side, nullptr)) << "frame " << f;
    EXPECT_EQ(side, 1);
  }
  // The tag's age is now 103 - 100 = 3, the first at which it no longer answers.
  set_frame(103);
  make_current(0x2000);
  EXPECT_FALSE(ws_explicit_hud_anchor_ex(nullptr, nullptr));
  EXPECT_EQ(ws_hud_tag_stats.stale, 1u);
  EXPECT_EQ(ws_hud_tag_stats.hit, 3u);

  // The same address holding other words: a guard mismatch, counted.
  set_frame(200);
  gpu_ws_tag_hud_prim(0x2000, -1);
  put_sprite(0x2000, 4);
  EXPECT_EQ(hud_lookup(0x2000), -2);
  make_current(0x2000);
  EXPECT_FALSE(ws_explicit_hud_anchor_ex(nullptr, nullptr));
  EXPECT_EQ(ws_hud_tag_stats.guard_mismatch, 1u);
}

TEST_F(WsTags, RefusedTagsStoreNothing) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  struct {
    const char* name;
    uint32_t u, w;
    int period;
  } repeats[] = {
      {"period 0", 0, 16, 0}, {"period 4097", 0, 16, 4097}, {"U + w = 257", 241, 16, 8}, {"accepted", 240, 16, 8}};
  for (const auto& c : repeats) {
    SCOPED_TRACE(c.name);
    // Starts the case without tags from the one before; full 2D and the mode are then set again
    // after the reset.
    gpu_ws_reset_for_tests();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    // The texture span has to fit 256 columns: 240 + 16 = 256 is accepted, 241 + 16 = 257 is not.
    put_sprite(0x3000, c.u, c.w);
    gpu_ws_tag_repeat_rect(0x3000, c.period);
    make_current(0x3000);
    EXPECT_EQ(ws_repeat_rect_tag_lookup(0, 0x3004, 4), std::string(c.name) == "accepted" ? 8 : 0);
  }
  put_packet(0x4000, {0x28000000, 0, 0x00000010, 0x00100000, 0x00100010});
  // NaN compares false with any number, so a plain pair of "too small" and "too large" tests would
  // let it through; hence its own case.
  for (float scale : {0.5f, 65.0f, std::nanf(""), 2.0f}) {
    SCOPED_TRACE(scale);
    gpu_ws_reset_for_tests();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_tag_radial_screen_mask_quad(0x4000, scale);
    make_current(0x4000);
    EXPECT_EQ(ws_radial_lookup(0x4004, 5, nullptr), scale == 2.0f ? 1 : 0);
  }
  // HUD tags in stretch mode with a 4:3 aspect (squash 1:1) are rejected and counted.
  gpu_ws_configure(4, 3, 0, 0, 1);
  put_sprite(0x2000);
  gpu_ws_tag_hud_prim(0x2000, 1);
  EXPECT_EQ(ws_hud_tag_stats.tag_calls, 1u);
  EXPECT_EQ(ws_hud_tag_stats.tag_rejected, 1u);
  EXPECT_EQ(hud_lookup(0x2000), 0);
  // Unaligned or unreadable packets are rejected too.
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_tag_hud_prim(0x2002, 1);
  gpu_ws_tag_hud_prim(0x9000, 1);  // zero words: not a drawing command
  EXPECT_EQ(ws_hud_tag_stats.tag_rejected, 3u);
}

TEST_F(WsTags, NinthKeyOnOneHomeSlotReplacesTheLastOldSlotElseHome) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  auto addr = [](int k) { return 0x10000u + (uint32_t)k * 0x4000u; };  // all keys share one home slot
  for (int k = 0; k < 11; ++k) put_sprite(addr(k));
  for (int k = 0; k < 8; ++k) {
    // Keys 3 and 5 are stamped 100 and so are three frames old at frame 103, while the other six
    // are fresh. Eight keys fill the probe window before key 8 arrives.
    set_frame(k == 3 || k == 5 ? 100 : 103);
    gpu_ws_tag_hud_prim(addr(k), 1);
  }
  set_frame(103);
  gpu_ws_tag_hud_prim(addr(8), 1);
  EXPECT_EQ(hud_lookup(addr(8)), 1);
  EXPECT_EQ(hud_lookup(addr(5)), 0) << "the last slot at least three frames old is the victim";
  EXPECT_EQ(hud_lookup(addr(3)), -1) << "an earlier old slot stays";
  // Refreshes the seven surviving old keys; key 8 dates from this same frame, so no expired slot
  // is left for key 9.
  for (int k : {0, 1, 2, 3, 4, 6, 7}) gpu_ws_tag_hud_prim(addr(k), 1);
  gpu_ws_tag_hud_prim(addr(9), 1);
  EXPECT_EQ(hud_lookup(addr(9)), 1);
  // Key 0 went into the empty table first, so it holds the home slot and is the one lost.
  EXPECT_EQ(hud_lookup(addr(0)), 0) << "all fresh: the home slot is overwritten";
  for (int k : {1, 2, 3, 4, 6, 7, 8}) EXPECT_EQ(hud_lookup(addr(k)), 1) << k;
}

TEST_F(WsTags, NativeWideIgnoresScreenTagsButCountsSpriteTags) {
  put_sprite(0x5000);
  gpu_ws_configure(16, 9, 0x80006000u, 0, 1);
  gpu_ws_tag_screen_prim(0x5000, 40);
  make_current(0x5000);
  int32_t anchor = 0;
  EXPECT_TRUE(psx_ws_prim_is_tagged());
  EXPECT_TRUE(ws_tagged_anchor(&anchor));
  EXPECT_EQ(anchor, 40);

  gpu_ws_configure(16, 9, 0x80006000u, 0, 2);
  make_current(0x5000);
  EXPECT_FALSE(psx_ws_prim_is_tagged()) << "screen tag in native-wide mode";

  // The low half is the anchor: 0xFFF6 is -10 as a signed 16-bit value. The nonzero high half
  // would show up if the whole word were used.
  wstest::ram_write(0x6000, 0x1234FFF6);  // anchor x = -10
  CPUState cpu{};
  for (uint32_t a0 : {0x80005000u, 0x80005004u}) {  // the header or the first command word
    SCOPED_TRACE(a0);
    gpu_ws_reset_for_tests();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0x80006000u, 0, 2);
    cpu.gpr[4] = a0;
    psx_ws_sprite_tag(&cpu);
    make_current(0x5000);
    EXPECT_TRUE(psx_ws_prim_is_tagged());
  }
  // Changes the mode without tagging again: the sprite tag from the loop's last round is still
  // live and yields its anchor.
  gpu_ws_configure(16, 9, 0x80006000u, 0, 1);
  make_current(0x5000);
  EXPECT_TRUE(ws_tagged_anchor(&anchor));
  EXPECT_EQ(anchor, -10);
}

TEST_F(WsTags, RoleTagsKeepTheOtherRoleOnlyWithinOneFrame) {
  put_sprite(0x7000);
  set_frame(10);
  gpu_ws_tag_world_primitive(0x7000, 1);
  // Both tags fall in frame 10, so the two roles are held side by side. Of -5 just the sign
  // counts, giving side -1.
  gpu_ws_tag_hud_primitive(0x7000, -5);
  make_current(0x7000);
  EXPECT_TRUE(ws_tagged_world_primitive());
  EXPECT_EQ(ws_tagged_hud_side(), -1);
  set_frame(11);
  gpu_ws_tag_hud_primitive(0x7000, 1);
  EXPECT_FALSE(ws_tagged_world_primitive()) << "a HUD tag of a later frame clears the world flag";
  EXPECT_EQ(ws_tagged_hud_side(), 1);
  set_frame(14);
  EXPECT_EQ(ws_tagged_hud_side(), 0) << "expired";
}

TEST_F(WsTags, BackdropClass) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  put_packet(0x8000, {0x20102030, 0x00000000, 0x00000040, 0x00400000});                // opaque flat triangle
  put_packet(0x8100, {0x22102030, 0x00000000, 0x00000040, 0x00400000});                // semi-transparent
  put_packet(0x8200, {0x24808080, 0, 0, 0x00000040, 0x00100000, 0x00400000, 0x1000});  // textured triangle
  gpu_ws_tag_background_prim(0x8000);
  gpu_ws_tag_background_prim(0x8100);
  EXPECT_EQ(ws_background_tag_stats.tag_calls, 2u);
  EXPECT_EQ(ws_background_tag_stats.tag_rejected, 1u);
  EXPECT_TRUE(gpu_ws_background_stretch_active());
  EXPECT_TRUE(gpu_ws_background_requires_full_composite());
  make_current(0x8000);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
  EXPECT_EQ(ws_background_tag_stats.hit, 1u);
  make_current(0x8100);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);

  gpu_ws_set_nw_textured_edges(1, 150);
  make_current(0x8200);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 2);
  gpu_ws_tag_world_primitive(0x8200, 1);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "a world primitive is never backdrop";
  gpu_ws_set_nw_textured_edges(0, 0);

  // Phase backdrop: everything before the frame's first gouraud polygon.
  gpu_ws_set_nw_phase_backdrop(1);
  set_frame(6000);
  make_current(0x8100);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
  // Asked twice to show that a query does not end the phase; noting command 0x30, a gouraud
  // triangle, does.
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
  ws_exec_note(0x30);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
  set_frame(6001);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);

  // The debug gate answers alone and counts its matches for the frame.
  g_dbg_mode = 8;  // not textured
  make_current(0x8200);
  // The phase rule is still on and would answer 1 in this frame, so the 0 shows that the debug
  // gate overrides it.
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
  make_current(0x8100);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
  g_dbg_mode = 1;
  g_dbg_lo = 0x8000;
  // The range is compared with the first command word's address: 0x8100 + 4 = 0x8104 equals the
  // upper bound and still matches, 0x8204 does not.
  g_dbg_hi = 0x8104;
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
  make_current(0x8200);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
  g_dbg_mode = 0;
  EXPECT_EQ(psx_ws_dbg_gate_frame_snapshot(), 0u);
  // One match came in mode 8 and one in mode 1; the two misses add nothing.
  EXPECT_EQ(g_dbg_match_n, 2u);
}

TEST_F(WsTags, LookupsSeeATagMadeBetweenTwoQueriesOfOnePacket) {
  gpu_ws_configure(16, 9, 0x80006000u, 0, 1);
  put_sprite(0x5000);
  // Made current once for the whole test, so a result remembered for this packet must neither hide
  // the tags added below nor outlive the reset and the expiry.
  make_current(0x5000);
  EXPECT_FALSE(psx_ws_prim_is_tagged());
  EXPECT_FALSE(ws_explicit_hud_anchor_ex(nullptr, nullptr));
  gpu_ws_tag_screen_prim(0x5000, 12);
  gpu_ws_tag_hud_prim(0x5000, -1);
  EXPECT_TRUE(psx_ws_prim_is_tagged());
  int side = 0;
  EXPECT_TRUE(ws_explicit_hud_anchor_ex(&side, nullptr));
  EXPECT_EQ(side, -1);
  gpu_ws_reset_scene_state(0);  // clears the HUD anchors, keeps the screen tags
  EXPECT_FALSE(ws_explicit_hud_anchor_ex(nullptr, nullptr));
  EXPECT_TRUE(psx_ws_prim_is_tagged());
  // SetUp left the frame at 5000, so the screen tag is now three frames old.
  set_frame(5003);
  EXPECT_FALSE(psx_ws_prim_is_tagged()) << "expired";
}

}  // namespace
