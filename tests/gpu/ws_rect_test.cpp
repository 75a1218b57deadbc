// GP0 rectangles with the widescreen work: size limits, HUD sprite squash, tiling of tagged strips, margin
// repeats with texture alignment and their piece limit, and the mirrored background-layer host sprite.
#include "ws_test_support.h"

namespace {
using gputest::backend_calls;
using gputest::calls_starting;
using gputest::gp0;
using wstest::put_packet;
using wstest::run_packet;
using wstest::WsTest;

// Sends GP0 rectangles and polygons and compares the recorded back-end calls, as text, with the
// expected geometry. Commands sent through gp0 carry no address; those that need a tag are written
// to fake RAM with put_packet, tagged by address and replayed with run_packet. The last argument
// of gpu_ws_configure picks the mode: at 16:9, mode 1 squashes x by 3/4 about an anchor, while
// mode 2 keeps the scale and adds a 53-pixel margin on both sides.
uint32_t xy(int x, int y) { return ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFF); }

class WsRect : public WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    gpu_ws_set_full_2d(1);
    gp0({0xE3000000, 0xE4000000 | 319 | (239u << 10)});
    backend_calls().clear();
  }
  static std::vector<std::string> draws() {
    std::vector<std::string> out;
    for (const auto& c : backend_calls())
      if (c.rfind("draw_", 0) == 0) out.push_back(c);
    return out;
  }
};

TEST_F(WsRect, SizeFieldsAndDegenerateRectangles) {
  // Width 2048 and height 512 come out as 1023 and 511, and the red value 0x1F becomes 0x1F >> 3 =
  // 3.
  gp0({0x60000000 | 0x1F, xy(0, 0), 0x02000800});
  gp0({0x64808080, xy(0, 0), 0, 0x00000010});  // h = 0
  gp0({0x78FFFFFF, xy(600, 400)});             // outside, still sent (the back end clips)
  const auto d = draws();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0], "draw_flat_rect(0,0,1023,511,0x0003)");
  EXPECT_EQ(d[1], "draw_flat_rect(600,400,16,16,0x7fff)");
}

TEST_F(WsRect, HudSpriteSquashPicksTheOneToOneOrTheScaledCall) {
  gp0({0x74808080, xy(300, 20), 0x00001020});
  gpu_ws_configure(16, 9, 0, 1, 1);
  gp0({0x74808080, xy(300, 20), 0x00001020});
  // The anchor is the right edge: 320 - (320 - 300) * 3/4 = 305, and the width of 40 becomes 30.
  gp0({0x64808080, xy(300, 40), 0x00000000, 0x00100028});  // 40 x 16 at x 300
  const auto d = draws();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], "draw_textured_rect(300,20,8,8,32,16,0,0,0x000)");
  EXPECT_EQ(d[1], "draw_textured_rect_scaled(305,20,6,8,32,16,40,24,0,0,0x000)");
  EXPECT_EQ(d[2], "draw_textured_rect_scaled(305,40,30,16,0,0,40,16,0,0,0x000)");
}

TEST_F(WsRect, TaggedElementScalesAboutItsAnchor) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  for (int x : {100, -100}) {
    put_packet(0x2000, {0x64808080, xy(x, 0), 0, 0x0010000A});
    gpu_ws_tag_screen_prim(0x2000, 0);
    run_packet(0x2000);
  }
  const auto d = draws();
  ASSERT_EQ(d.size(), 1u) << "the left one lies outside the drawing area";
  // With anchor 0, x becomes 100 * 3/4 = 75 and the width of 7.5 is drawn as 8.
  EXPECT_EQ(d[0], "draw_textured_rect_scaled(75,0,8,16,0,0,10,16,0,0,0x000)");
}

TEST_F(WsRect, TiledStripCoversTheViewUnlessItNeedsOver128Tiles) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  put_packet(0x2000, {0x64808080, xy(0, 50), 0x00000000, 0x00080010});
  gpu_ws_tag_tiled_strip(0x2000, 0, 16, 16);
  run_packet(0x2000);
  auto d = draws();
  // 26 tiles would end at 416, short of 426; the 27th ends at 432.
  ASSERT_EQ(d.size(), 27u) << "tiles 0..26 reach 426 unsquashed pixels";
  EXPECT_EQ(d[0], "draw_textured_rect_scaled(0,50,12,8,0,0,16,8,0,0,0x000)");
  backend_calls().clear();
  // A 1-pixel step would need over 400 tiles, past the limit of 128. The new tag replaces the old
  // one at the same address.
  gpu_ws_tag_tiled_strip(0x2000, 0, 1, 1);
  run_packet(0x2000);
  d = draws();
  ASSERT_EQ(d.size(), 1u) << "drawn untiled, scaled about the tag's anchor";
  EXPECT_EQ(d[0], "draw_textured_rect_scaled(0,50,12,8,0,0,16,8,0,0,0x000)");
}

TEST_F(WsRect, MarginRepeatsKeepTheTextureAligned) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  ASSERT_EQ(draw_area_wide_x_margin(), 53);
  put_packet(0x2000, {0x64808080, xy(0, 10), 0x00000020, 0x00080010});  // 16 x 8 at x 0, U0 32
  gpu_ws_tag_repeat_rect(0x2000, 32);
  run_packet(0x2000);
  const auto d = draws();
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[0], "draw_textured_rect(0,10,16,8,32,0,0,0,0x000)");
  // The copy at -64 is cut at the view's left edge, -53: 11 of its 16 pixels go, 5 remain, and u
  // moves from 32 to 43.
  EXPECT_EQ(d[1], "draw_textured_rect(-53,10,5,8,43,0,0,0,0x000)") << "clipped piece advances u";
  EXPECT_EQ(d[2], "draw_textured_rect(-32,10,16,8,32,0,0,0,0x000)");
  EXPECT_EQ(d[3], "draw_textured_rect(320,10,16,8,32,0,0,0,0x000)");
  EXPECT_EQ(d[4], "draw_textured_rect(352,10,16,8,32,0,0,0,0x000)");

  backend_calls().clear();
  // A 16-pixel piece reaches into a 53-pixel margin from 53 + 16 - 1 = 68 start positions, hence
  // 136 for both sides.
  gpu_ws_tag_repeat_rect(0x2000, 1);  // 136 pieces: none at all
  run_packet(0x2000);
  EXPECT_EQ(draws().size(), 1u);
}

TEST_F(WsRect, MirroredHostSpriteRunsItsTexelsBackwards) {
  g_bg2d_host_base = 0x80030000u;
  g_bg2d_host_size = 0x100;
  put_packet(0x30000, {0x7C808080, xy(40, 40), 0x00000020});
  // The marker lies at offset 0x1C, past the three command words, so both runs draw the same
  // packet and differ just in the marker.
  wstest::ram_write(0x3001C, 0xD14A4248);  // host marker with the mirror bit
  run_packet(0x30000);
  wstest::ram_write(0x3001C, 0x514A4247);
  run_packet(0x30000);
  const auto d = draws();
  ASSERT_EQ(d.size(), 2u);
  // u starts at 32 + 15 = 47 and runs down to the exclusive end 31.
  EXPECT_EQ(d[0], "draw_textured_rect_scaled(40,40,16,16,47,0,31,16,0,0,0x000)");
  EXPECT_EQ(d[1], "draw_textured_rect(40,40,16,16,32,0,0,0,0x000)");
}

}  // namespace

namespace {
class WsPoly : public WsRect {};

TEST_F(WsPoly, PolygonsFollowHudAnchorsAndFullScreenQuadsWiden) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  put_packet(0x2000, {0x20FFFFFF, xy(256, 16), xy(288, 16), xy(256, 32)});
  gpu_ws_tag_hud_prim(0x2000, 1);
  run_packet(0x2000);
  gp0({0x20FFFFFF, xy(256, 16), xy(288, 16), xy(256, 32)});  // no address: no anchor
  gpu_ws_configure(16, 9, 0, 0, 2);
  gp0({0x28000000, xy(0, 0), xy(320, 0), xy(0, 240), xy(320, 240)});
  const auto d = draws();
  ASSERT_EQ(d.size(), 3u);
  // Side 1 anchors at the right edge: x 256 gives 320 - 64 * 3/4 = 272 and 288 gives 296, while y
  // is untouched.
  EXPECT_EQ(d[0], "draw_flat_triangle(272,16,296,16,272,32,0x7fff)");
  EXPECT_EQ(d[1], "draw_flat_triangle(256,16,288,16,256,32,0x7fff)");
  EXPECT_EQ(d[2], "draw_flat_rect(-53,0,426,240,0x0000)");
}
}  // namespace
