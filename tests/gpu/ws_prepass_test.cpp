// The ordering-table UI prepass on hand-built tables: the UI slot, backing panels, validation while the list
// runs, the dense layout, glyph grouping, the node cap, and the render-pass checkpoint of the widescreen tables.
#include <vector>

#include "ws_test_support.h"

namespace {
using wstest::make_current;
using wstest::put_packet;
using wstest::WsTest;

// Link value that ends an ordering table.
constexpr uint32_t kEnd = 0xFFFFFF;
uint32_t xy(int x, int y) { return ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFF); }

// Puts the squash at 3/4 with automatic UI detection on, and limits the drawing area to a 320 x
// 240 frame. The node helpers write packets into RAM because the prepass walks the list there
// before anything is drawn.
class WsPrepass : public WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    gputest::gp0({0xE3000000, 0xE4000000 | 319 | (239u << 10)});
  }
  // Writes a textured sprite node at `addr` linking to `next`.
  static void sprite_node(uint32_t addr, int x, int y, int w, int h, uint32_t next, uint32_t clut = 0x7800) {
    // Four words follow the header: command, position, palette and size. Tests that validate such
    // a node therefore pass a count of 4, and the position lies 8 bytes past the node address.
    put_packet(addr, {0x64808080, xy(x, y), clut << 16, ((uint32_t)h << 16) | (uint32_t)w}, next);
  }
  static void flat_node(uint32_t addr, int x, int y, int w, int h, uint32_t next) {
    put_packet(addr, {0x60202020, xy(x, y), ((uint32_t)h << 16) | (uint32_t)w}, next);
  }
  // A node without commands starts a new slot of the table, which is how these tests separate the
  // scene from the UI.
  static void empty_node(uint32_t addr, uint32_t next) { put_packet(addr, {}, next); }
};

TEST_F(WsPrepass, CommandsBeforeTheFirstEmptyNodeAreNoCandidates) {
  sprite_node(0x10000, 10, 10, 16, 16, 0x10100);
  sprite_node(0x10100, 40, 10, 16, 16, 0x10200);
  empty_node(0x10200, kEnd);
  EXPECT_EQ(gpu_ws_prepass_linked_list(0x10000), 0);
  // This counts the nodes walked, not the candidates found, so it is 3 although the pass returns
  // 0.
  EXPECT_EQ(ws_ui_prepass_node_count(), 3);
}

TEST_F(WsPrepass, UiSlotKeepsItsItemsAndTheBackingPanelBelow) {
  empty_node(0x10000, 0x10100);                   // slot 0
  flat_node(0x10100, 100, 100, 60, 30, 0x10200);  // HUD frame enclosing the text: a backing panel
  flat_node(0x10200, 250, 10, 8, 8, 0x10300);     // unrelated, dropped
  empty_node(0x10300, 0x10400);                   // slot 1: the UI slot
  sprite_node(0x10400, 110, 110, 16, 16, 0x10500);
  put_packet(0x10500, {0x20FFFFFF, xy(0, 0), xy(319, 0), xy(0, 239)}, kEnd);  // too big
  // The two items are the sprite and the panel from the slot before it, which spans 100 to 160 by
  // 100 to 130 and so encloses the sprite at 110 to 126.
  ASSERT_EQ(gpu_ws_prepass_linked_list(0x10000), 2);
  EXPECT_EQ(ws_ui_reject_count(7), 1u) << "backing_panels";
  EXPECT_EQ(ws_ui_reject_count(5), 1u) << "rank";
  EXPECT_EQ(ws_ui_reject_count(3), 1u) << "too_big";
  int32_t x, w;
  // Items keep list order, so the panel comes first.
  ASSERT_TRUE(ws_ui_prepass_item(0, &x, &w, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(x, 100);
  EXPECT_EQ(w, 60);

  // The sprite is found at draw time and squashed about its group's anchor (the middle third: 160).
  make_current(0x10400);
  int32_t rx = 110, ry = 110, rw = 16, rh = 16;
  ASSERT_TRUE(ws_auto_ui_transform_rect(&rx, &ry, &rw, &rh));
  // R(110 - 160) is -37.5, rounded away from zero to -38, which puts x at 122.
  EXPECT_EQ(rx, 160 + (-150 - 2) / 4);
  EXPECT_EQ(rw, 12);
}

TEST_F(WsPrepass, ChangedListDropsThePass) {
  empty_node(0x10000, 0x10100);
  sprite_node(0x10100, 10, 10, 16, 16, 0x10200);
  sprite_node(0x10200, 40, 10, 16, 16, kEnd);
  ASSERT_EQ(gpu_ws_prepass_linked_list(0x10000), 2);
  // Unchanged nodes validate.
  gpu_ws_validate_linked_list_header(0x10100, wstest::ram_read(0x10100));
  // The count is the packet length in words, and this pair of calls must leave both candidates in
  // place.
  gpu_ws_validate_linked_list_node(0x10100, 4);
  EXPECT_EQ(ws_ui_prepass_count(), 2);

  wstest::ram_write(0x10108, xy(12, 10));  // one word of a recorded node changes
  // The node's words are compared with those seen by the prepass. Reason 5 stands for changed
  // contents.
  gpu_ws_validate_linked_list_node(0x10100, 4);
  EXPECT_EQ(ws_ui_stale_reason_count(5), 1u);
  EXPECT_EQ(ws_ui_prepass_count(), 0);
  make_current(0x10200);
  int32_t x = 40, y = 10, w = 16, h = 16;
  // The sprite at 0x10200 was not touched itself, but one changed node discards the whole pass.
  EXPECT_FALSE(ws_auto_ui_transform_rect(&x, &y, &w, &h)) << "no candidates for the rest of the frame";

  struct {
    const char* name;
    int reason;
  } cases[] = {{"header changed", 3}, {"count changed", 4}, {"not recorded", 2}, {"words at draw time", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round puts the node back as it was and runs a new prepass, since a dropped pass does
    // not return by itself.
    wstest::ram_write(0x10108, xy(10, 10));
    ASSERT_EQ(gpu_ws_prepass_linked_list(0x10000), 2);
    // This header keeps the length of 4 but ends the list where the recorded one linked to
    // 0x10200.
    if (c.reason == 3) gpu_ws_validate_linked_list_header(0x10100, 0x04FFFFFF);
    if (c.reason == 4) gpu_ws_validate_linked_list_node(0x10100, 3);
    if (c.reason == 2) gpu_ws_validate_linked_list_node(0x30000, 4);
    if (c.reason == 1) {
      // No validation call follows here: the change must be noticed by the transform itself when
      // the packet is drawn. The word is restored afterwards for later rounds.
      wstest::ram_write(0x10208, xy(41, 10));
      make_current(0x10200);
      EXPECT_FALSE(ws_auto_ui_transform_rect(&x, &y, &w, &h));
      wstest::ram_write(0x10208, xy(40, 10));
    }
    EXPECT_EQ(ws_ui_stale_reason_count(c.reason), c.reason == 5 ? 2u : 1u);
    EXPECT_EQ(ws_ui_prepass_count(), 0);
  }
}

TEST_F(WsPrepass, ThirtyTwoCandidatesMakeTheDenseLayout) {
  // 31 and 32 stand on both sides of the threshold for the dense layout.
  for (int n : {31, 32}) {
    SCOPED_TRACE(n);
    empty_node(0x10000, 0x10100);
    for (int i = 0; i < n; ++i) {
      // A node takes 20 bytes, so steps of 0x20 keep neighbours from overlapping.
      const uint32_t a = 0x10100 + 0x20 * (uint32_t)i;
      // Neighbours in a row are 28 pixels apart, beyond the joining distance of 24, and each has
      // its own palette value.
      sprite_node(a, 8 + (i % 8) * 36, 8 + (i / 8) * 20, 8, 8, i + 1 < n ? a + 0x20 : kEnd, 0x7800 + (uint32_t)i);
    }
    ASSERT_EQ(gpu_ws_prepass_linked_list(0x10000), n);
    EXPECT_EQ(ws_auto_ui_dense_flag(), n >= 32 ? 1 : 0);
    int32_t ax = 0;
    ws_ui_prepass_item(0, nullptr, nullptr, nullptr, nullptr, &ax, nullptr, nullptr);
    // The first sprite sits at x 8, in the left third, so without the dense layout its anchor is
    // 0.
    EXPECT_EQ(ax, n >= 32 ? 160 : 0) << "dense anchors everything at the centre";
  }
}

TEST_F(WsPrepass, GlyphsWithinTwentyFourPixelsJoinOneGroup) {
  for (int gap : {20, 30}) {
    SCOPED_TRACE(gap);
    // The first glyph ends at 10 + 8 = 18, so gap is the free space before the third record. The
    // second record has another key and lies between them in the list, which must not break the
    // group.
    WsUiGroupRecord r[3] = {{7, 10, 8, 100, 8, 0, 0}, {9, 300, 8, 20, 8, 0, 0}, {7, 18 + gap, 8, 100, 8, 0, 0}};
    ws_ui_group_assign(r, 3, 320, 0, 0);
    // root is the index of the group's first record; a record that joins no other is its own root.
    EXPECT_EQ(r[2].root, gap <= 24 ? 0u : 2u);
    EXPECT_EQ(r[1].root, 1u);
    EXPECT_EQ(r[0].anchor, 0) << "left third";
    EXPECT_EQ(r[1].anchor, 320) << "right third";
  }
  WsUiGroupRecord in_place[2] = {{7, 100, 8, 100, 8, 0, 0}, {7, 120, 8, 100, 8, 0, 0}};
  // With the last argument set, a group is squashed about its own middle: it spans 100 to 128, so
  // the anchor is 114.
  ws_ui_group_assign(in_place, 2, 320, 0, 1);
  EXPECT_EQ(in_place[1].anchor, 100 + (128 - 100) / 2);
}

TEST_F(WsPrepass, CyclicOrGarbageTablesStopAtTheNodeCap) {
  empty_node(0x10000, 0x10100);
  sprite_node(0x10100, 10, 10, 16, 16, 0x10000);  // a cycle
  // A table that runs into the cap gives no candidates, and its recorded nodes are dropped as
  // well.
  EXPECT_EQ(gpu_ws_prepass_linked_list(0x10000), 0);
  EXPECT_GE(ws_ui_reject_count(4), 1u) << "cap";
  EXPECT_EQ(ws_ui_prepass_node_count(), 0);
  // Garbage: every word of a RAM page links back into the page.
  for (uint32_t a = 0x40000; a < 0x41000; a += 4) wstest::ram_write(a, 0x00040000 | ((a * 7) & 0xFFC));
  // The top byte of these words is zero, so they read as empty nodes whose links stay inside the
  // page and never reach the end marker.
  EXPECT_EQ(gpu_ws_prepass_linked_list(0x40000), 0);
  EXPECT_GE(ws_ui_reject_count(4), 1u);
  EXPECT_EQ(ws_ui_prepass_node_count(), 0);
}

TEST_F(WsPrepass, RenderPassCheckpointCarriesTheTablesAndCandidates) {
  empty_node(0x10000, 0x10100);
  sprite_node(0x10100, 10, 10, 16, 16, kEnd);
  ASSERT_EQ(gpu_ws_prepass_linked_list(0x10000), 1);
  gpu_ws_tag_hud_prim(0x10100, 1);
  gpu_ws_set_gte_game_mode(1);
  ASSERT_TRUE(gpu_pass_checkpoint_save());
  // With full 2D off, the game mode depends on the GTE window, which the projection noted below
  // opens.
  gpu_ws_set_full_2d(0);
  EXPECT_FALSE(ws_game_mode());
  psx_ws_note_gte_project(3);  // the pass projects: gameplay by the GTE window
  EXPECT_TRUE(ws_game_mode());
  // Full 2D goes back on before the next prepass, matching the state in which the first one ran.
  gpu_ws_set_full_2d(1);

  // An empty table replaces the saved candidate list, and the reset below removes the HUD tag, so
  // the restore has both to bring back.
  empty_node(0x20000, kEnd);
  EXPECT_EQ(gpu_ws_prepass_linked_list(0x20000), 0);
  gpu_ws_reset_scene_state(1);  // clears the HUD anchors
  make_current(0x10100);
  EXPECT_FALSE(ws_explicit_hud_anchor_ex(nullptr, nullptr));

  gpu_pass_checkpoint_restore();
  // Switching full 2D off once more exposes the GTE state; had the projection stamp survived, this
  // would still report game mode.
  gpu_ws_set_full_2d(0);
  EXPECT_FALSE(ws_game_mode()) << "the scene stamps are rolled back with the pass";
  gpu_ws_set_full_2d(1);
  gpu_ws_set_gte_game_mode(0);
  EXPECT_EQ(ws_ui_prepass_count(), 1);
  make_current(0x10100);
  int side = 0;
  EXPECT_TRUE(ws_explicit_hud_anchor_ex(&side, nullptr));
  EXPECT_EQ(side, 1);
  gpu_ws_set_manual_view_anchor(0, 0);
  gpu_ws_configure(16, 9, 0, 0, 1);
  // The candidate index is rebuilt: the restored item is found again (the HUD anchor wins, so drop it first).
  gpu_ws_reset_scene_state(1);
  make_current(0x10100);
  int32_t x = 10, y = 10, w = 16, h = 16;
  EXPECT_TRUE(ws_auto_ui_transform_rect(&x, &y, &w, &h));
  // Validation of the restored nodes uses a rebuilt node order.
  ASSERT_EQ(ws_ui_prepass_count(), 1);
  // The length is still 4 but the link differs from the recorded end marker, so reason 3 applies.
  // Reporting it requires finding the node by address again.
  gpu_ws_validate_linked_list_header(0x10100, 0x04012345);
  EXPECT_EQ(ws_ui_stale_reason_count(3), 1u);
}

}  // namespace

namespace {
TEST_F(WsPrepass, SharedSplitScreenElementIsDrawnOncePerHalf) {
  gpu_ws_set_netplay_local_viewport(1, 0);
  // Both halves are recent enough for the split layout, the condition for drawing a shared element
  // twice.
  g_split_recent_left_age = g_split_recent_right_age = 2;
  empty_node(0x10000, 0x10100);
  sprite_node(0x10100, 150, 10, 20, 16, 0x10200);  // straddles the middle of the full screen
  sprite_node(0x10200, 10, 10, 16, 16, kEnd);
  ASSERT_EQ(gpu_ws_prepass_linked_list(0x10000), 2);
  // Drops earlier back-end calls, so the three draws counted below belong to the two packets.
  gputest::backend_calls().clear();
  wstest::run_packet(0x10100);
  wstest::run_packet(0x10200);
  const auto d = gputest::calls_starting("draw_");
  ASSERT_EQ(d.size(), 3u);
  // The sprite is 10 left of the full-screen centre, and R(-10) = -8. Placed about the half
  // centres 80 and 240, it lands at 72 and 232, with the width squashed from 20 to 15.
  EXPECT_EQ(d[0], "draw_textured_rect_scaled(72,10,15,16,0,0,20,16,0,480,0x000)");
  EXPECT_EQ(d[1], "draw_textured_rect_scaled(232,10,15,16,0,0,20,16,0,480,0x000)");
  // This sprite lies in the left third and is anchored at 0: R(10) = 8 and R(16) = 12.
  EXPECT_EQ(d[2], "draw_textured_rect_scaled(8,10,12,16,0,0,16,16,0,480,0x000)") << "not shared: drawn once";
}
}  // namespace
