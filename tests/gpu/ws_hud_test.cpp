// Screen-space transforms: rounding of the squash, the sprite thirds rule, explicit HUD anchors, full-screen
// widening, native-wide HUD shifts, radial masks, feedback spans and the axis-aligned quad test.
#include "gpu/ws_internal.h"
#include "ws_test_support.h"

namespace {
using wstest::make_current;
using wstest::put_packet;
using wstest::WsTest;

// Tests start with a source address of -1, which belongs to no packet; tags take effect after
// make_current has selected the tagged address.
class WsHud : public WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    gpu_ws_set_full_2d(1);
    g_gpu.gp0_cmd_source_addr = -1;
  }
};

TEST_F(WsHud, SquashRoundsHalfAwayFromZero) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  // R multiplies by 3/4. The ties decide the rounding: 2 gives 1.5 and becomes 2, and -2 gives
  // -1.5 and becomes -2, so mirrored coordinates stay mirrored.
  const struct {
    int32_t v, r;
  } cases[] = {{-3, -2}, {3, 2}, {-2, -2}, {2, 2}, {-1, -1}, {0, 0}, {-20, -15}, {100, 75}, {-100, -75}};
  for (const auto& c : cases) EXPECT_EQ(ws::R(c.v), c.r) << "R(" << c.v << ")";
}

TEST_F(WsHud, SpriteThirdsRuleAnchorsToTheNearestEdge) {
  gpu_ws_configure(16, 9, 0, 1, 1);
  // The distance to the anchor is squashed and the anchor stays put: 320 + R(300 - 320) = 305, 0 +
  // R(8) = 6 and 160 + R(150 - 160) = 152.
  const struct {
    const char* name;
    int32_t x, w, x_out, w_out;
  } cases[] = {
      {"right third anchors at the right edge", 300, 40, 305, 30},
      {"left third anchors at the left edge", 8, 16, 6, 12},
      {"middle third anchors at the centre", 150, 20, 152, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t x = c.x, y = 10, h = 16;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, c.w, &h), c.w_out);
    EXPECT_EQ(x, c.x_out);
    EXPECT_EQ(y, 10);
  }
  gpu_ws_configure(16, 9, 0, 0, 1);
  int32_t x = 300, y = 0, h = 16;
  // A return of 0 means that no transform applies, and the caller's coordinates are left as they
  // were.
  EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 40, &h), 0) << "HUD sprite squash off";
  EXPECT_EQ(x, 300);
}

TEST_F(WsHud, ExplicitAnchorSquashesAboutItsEdge) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  put_packet(0x2000, {0x28FFFFFF, 0x00100100, 0x00100120, 0x00200100, 0x00200120});
  // Side 1 ties the quad to the right edge at 320, which a thirds rule would not need to be asked
  // about.
  gpu_ws_tag_hud_prim(0x2000, 1);
  make_current(0x2000);
  int32_t xs[4] = {256, 288, 256, 288}, ys[4] = {16, 16, 32, 32};
  ASSERT_TRUE(ws_auto_ui_transform_part(xs, ys, 4));
  // With R = 3/4 this is 320 - 48 = 272, and the next corner is 320 - 24 = 296. Vertical
  // coordinates do not change.
  EXPECT_EQ(xs[0], 320 + ws::R(256 - 320));
  EXPECT_EQ(xs[1], 320 + ws::R(288 - 320));
  EXPECT_EQ(ys[2], 32);
  // A projected mark only translates: the element keeps its squashed size about the centre.
  gpu_ws_tag_hud_prim_projected(0x2000, -1);
  int32_t px[4] = {10, 20, 10, 20};
  // The new tag replaces the earlier one for this address, so the same packet is now shifted as a
  // whole.
  ASSERT_TRUE(ws_auto_ui_transform_part(px, ys, 4));
  const int32_t shift = ws_projected_hud_shift(0);
  // That is -160 + 120 = -40, which takes x from 10 to -30 without changing the width.
  EXPECT_EQ(shift, (0 - 160) - (0 - ws::R(160)));
  EXPECT_EQ(px[0], 10 + shift);
  int32_t x = 10, y = 0, w = 0, h = 5;
  EXPECT_FALSE(ws_auto_ui_transform_rect(&x, &y, &w, &h)) << "width 0";
  EXPECT_EQ(x, 10);
}

TEST_F(WsHud, FullScreenRectangleWidensByTheOffset) {
  // This aspect gives a whole offset: (57 x 320 + 192) / 384 = 48.
  gpu_ws_configure(83, 48, 0, 0, 2);
  ASSERT_EQ(ws_nw_configured_offset(), 48);
  int32_t x = 0, y = 0, w = 320, h = 240;
  // The rectangle has no tag, so the UI transform must decline and leave the values intact for the
  // full-screen step that follows.
  EXPECT_FALSE(ws_auto_ui_transform_rect(&x, &y, &w, &h));
  ASSERT_TRUE(ws_expand_fullscreen_rect(&x, &y, &w, &h));
  EXPECT_EQ(x, -48);
  EXPECT_EQ(y, 0);
  // Both sides gain the offset: 320 + 2 x 48 = 416. The height stays as it is.
  EXPECT_EQ(w, 416);
  EXPECT_EQ(h, 240);
  int32_t sx = 10, sy = 0, sw = 300, sh = 240;
  EXPECT_FALSE(ws_expand_fullscreen_rect(&sx, &sy, &sw, &sh)) << "does not cover the frame";
}

TEST_F(WsHud, NativeWideHudCornersShiftOutward) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  EXPECT_EQ(ws_nw_hud_shift(300, 20), 0) << "corners off";
  gpu_ws_set_nw_hud_corners(1);
  // The position and width pick the third: right moves by +53, left by -53 and the middle stays.
  EXPECT_EQ(ws_nw_hud_shift(300, 20), 53);
  EXPECT_EQ(ws_nw_hud_shift(0, 20), -53);
  EXPECT_EQ(ws_nw_hud_shift(150, 20), 0);
  int32_t xs[3] = {290, 300, 310};
  // The vertices move together by one shift taken from their common extent, which keeps the shape:
  // 290 + 53 = 343.
  ws_nw_hud_shift_vertices(xs, 3);
  EXPECT_EQ(xs[0], 343);
}

TEST_F(WsHud, RadialMaskScalesAboutTheCentre) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  put_packet(0x4000, {0x28000000, 0x00000000, 0x00000140, 0x00F00000, 0x00F00140});
  // The tag is written again for each scale. Scale 1 still reports a transform although nothing
  // moves; scale 2 about (160, 120) sends x 0 to -160 and y 240 to 360.
  for (float scale : {1.0f, 2.0f}) {
    gpu_ws_tag_radial_screen_mask_quad(0x4000, scale);
    make_current(0x4000);
    int32_t xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    ASSERT_TRUE(ws_nw_radial_mask_transform(xs, ys)) << scale;
    EXPECT_EQ(xs[0], scale == 1.0f ? 0 : -160);
    EXPECT_EQ(ys[3], scale == 1.0f ? 240 : 360);
  }
}

TEST_F(WsHud, FeedbackSpansAndAxisAlignedQuads) {
  int32_t out[6];
  // Two strips of 8 pixels flank the rectangle, at 100 - 8 = 92 and 100 + 50 = 150, and each
  // source lies 640 further on. Each strip fills three entries of out.
  ASSERT_EQ(ws_feedback_rect_spans(0, 320, 640, 100, 50, 8, out), 2);
  EXPECT_EQ(out[0], 92);
  EXPECT_EQ(out[1], 732);
  EXPECT_EQ(out[3], 150);
  EXPECT_EQ(out[4], 790);
  // The left strip would cover -28 to -20, outside the view, so the right one at -20 + 50 = 30
  // moves up to the first slot.
  ASSERT_EQ(ws_feedback_rect_spans(0, 320, 640, -20, 50, 8, out), 1) << "only the right end inside";
  EXPECT_EQ(out[0], 30);
  EXPECT_EQ(ws_feedback_rect_spans(0, 0, 640, 10, 50, 8, out), 0);

  // Vertex order does not matter as long as the four corners are distinct and enclose an area. In
  // the last row (0, 0) appears twice and (10, 5) is absent.
  const struct {
    const char* name;
    int32_t xs[4], ys[4];
    bool expect;
  } quads[] = {
      {"Z order", {0, 10, 0, 10}, {0, 0, 5, 5}, true},      {"clockwise", {0, 10, 10, 0}, {0, 0, 5, 5}, true},
      {"rotated", {5, 10, 0, 5}, {0, 5, 5, 10}, false},     {"zero width", {3, 3, 3, 3}, {0, 0, 5, 5}, false},
      {"corner twice", {0, 10, 0, 0}, {0, 0, 5, 0}, false},
  };
  for (const auto& q : quads) EXPECT_EQ(ws_axis_aligned_quad(q.xs, q.ys), q.expect) << q.name;
}

TEST_F(WsHud, StretchedPrimitiveMapsItsSourceSpan) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  put_packet(0x6000, {0x28FFFFFF, 0x00000000, 0x00000140, 0x00100000, 0x00100140});
  // The last two arguments anchor the two ends of the span separately: the left end at 0 and the
  // right end at 320, so neither end moves.
  gpu_ws_tag_stretched_prim(0x6000, 0, 320, 0, 320);
  make_current(0x6000);
  int32_t xs[4] = {0, 320, 160, 80};
  ASSERT_TRUE(ws_screen_transform_quad(xs));
  // [0, 320] maps onto [0 + R(0), 320 + R(0)]: unchanged ends, the same linear map between.
  EXPECT_EQ(xs[0], 0);
  EXPECT_EQ(xs[1], 320);
  EXPECT_EQ(xs[2], 160);
  // With both ends anchored at 0, the span shrinks to 240 and its middle lands at 120.
  gpu_ws_tag_stretched_prim(0x6000, 0, 320, 0, 0);
  int32_t ys[4] = {0, 320, 160, 80};
  ASSERT_TRUE(ws_screen_transform_quad(ys));
  EXPECT_EQ(ys[1], 240);  // R = 0 + R(320) = 240
  EXPECT_EQ(ys[2], 120);
}

}  // namespace

namespace {
// The back-end table takes plain function pointers, which cannot carry a test object, so the
// recorded calls go into this file-level list.
std::vector<std::string> s_wide_calls;
void rec_view(int e, int s, int l, int r) {
  s_wide_calls.push_back(testing::PrintToString(std::vector<int>{e, s, l, r}));
}
// Margin clears go into the same list, so an unexpected one would upset the count in the test
// below.
void rec_clear(int id, int y, int h, uint16_t, int sides) {
  s_wide_calls.push_back("clear " + testing::PrintToString(std::vector<int>{id, y, h, sides}));
}

TEST_F(WsHud, ManualViewReachesTheBackEndWithEveryDrawingCommand) {
  // A copy is changed, so the recording table shared with other tests keeps its own entries.
  GpuRenderBackend table = gputest::RECORDING_BACKEND;
  table.wide_set_view = rec_view;
  table.wide_clear_margins = rec_clear;
  gr_use_table_for_tests(&table, 0);
  s_wide_calls.clear();
  gpu_write_gp1(0x05000000);  // display buffer at x 0: a tracked frame-buffer base
  gputest::gp0({0xE3000000, 0xE4000000 | 319 | (239u << 10)});
  gpu_ws_configure(16, 9, 0, 0, 2);
  gpu_ws_set_manual_view_anchor(1, 20);
  // Calls made while configuring are dropped; what counts is what the next two commands cause.
  s_wide_calls.clear();
  gputest::gp0({0x20FFFFFF, 0x00000000, 0x00000010, 0x00100000});
  gputest::gp0({0xE1000000});  // not a drawing command
  ASSERT_EQ(s_wide_calls.size(), 1u);
  EXPECT_EQ(s_wide_calls[0], "{ 1, 20, 0, 0 }");
  // The table is a local variable, so it must be taken out before the test returns.
  gr_use_table_for_tests(nullptr, 0);
}
}  // namespace
