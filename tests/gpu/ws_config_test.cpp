// Widescreen configuration: squash ratios, the side margin, the native-wide offset, the split local viewport and
// the width-site rewrite.
#include "ws_test_support.h"

namespace {
using wstest::WsTest;

// Handed to gpu_ws_set_native_scene_predicate as a test that answers yes every time, so that rows
// with present_43 set are measured as native 4:3 scenes.
int always(void) { return 1; }

// One margin scenario and the result it must give. The -2 in override_value is a marker of this
// table alone: -1 could not serve, because it is a real argument that lifts an override.
struct MarginCase {
  const char* name;
  int mode, num, den, width;
  int override_value;  // -2: leave the default
  bool manual_anchor, present_43;
  int cull_guard;
  int expect;
};

class WsConfig : public WsTest {};

TEST_F(WsConfig, SideMarginFollowsModeAspectAndOverrides) {
  // A 16:9 picture is 4/3 as wide as a 4:3 one, so 320 grows by 106.67 pixels, or 53 whole pixels
  // per side, and 368 grows by 122.67, or 61 per side. The guard goes on top of a computed margin
  // (53 + 7 = 60), but an override ignores it: 17 stays 17 with a guard of 5.
  const MarginCase cases[] = {
      {"stretch 16:9 on 320", 1, 16, 9, 320, -2, false, false, 0, 53},
      {"stretch 16:9 on 368", 1, 16, 9, 368, -2, false, false, 0, 61},
      {"stretch adds cull guard pixels", 1, 16, 9, 320, -2, false, false, 7, 60},
      {"stretch at native 4:3 drops to 0", 1, 16, 9, 320, -2, false, true, 0, 0},
      {"native-wide 16:9 on 320", 2, 16, 9, 320, -2, false, false, 0, 53},
      {"native-wide keeps its margin at native 4:3", 2, 16, 9, 320, -2, false, true, 3, 56},
      {"native-wide manual anchor doubles", 2, 16, 9, 320, -2, true, false, 0, 106},
      {"native-wide at 4:3 aspect has none", 2, 4, 3, 320, -2, false, false, 0, 0},
      {"override 0 forces 0", 2, 16, 9, 320, 0, false, false, 5, 0},
      {"override is returned without guard", 1, 16, 9, 320, 17, false, false, 5, 17},
      {"override -1 restores the computed margin", 2, 16, 9, 320, -1, false, false, 0, 53},
      {"mode off", 0, 16, 9, 320, -2, false, false, 0, 0},
  };
  for (const MarginCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows turn on different switches; starting from the reset keeps an override, anchor or
    // predicate of one row out of the next.
    gpu_ws_reset_for_tests();
    display(c.width);
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
    if (c.override_value != -2) gpu_ws_set_margin_override(c.override_value);
    gpu_ws_set_cull_guard_pixels(c.cull_guard);
    if (c.manual_anchor) gpu_ws_set_manual_view_anchor(1, 0);
    if (c.present_43) gpu_ws_set_native_scene_predicate(always);
    EXPECT_EQ(psx_ws_x_margin(), c.expect);
  }
}

// Every fixture relies on the reset: the mode and the split-viewport switch live outside the configuration block.
TEST_F(WsConfig, ResetTurnsTheModeAndTheSplitViewportOff) {
  gpu_ws_set_full_2d(1);
  // Both states are first made non-default, and the mode is asserted, so the zeros after the reset
  // show a real change.
  gpu_ws_configure(16, 9, 0, 0, 2);
  gpu_ws_set_netplay_local_viewport(1, 0);
  ASSERT_EQ(ws_mode(), 2);
  gpu_ws_reset_for_tests();
  // Full 2D goes back on so that the zero margin below speaks for the mode and not for this
  // switch.
  gpu_ws_set_full_2d(1);
  EXPECT_EQ(ws_mode(), 0);
  EXPECT_EQ(psx_ws_x_margin(), 0);
  EXPECT_EQ(g_ws_local_viewport.load(), 0);
}

TEST_F(WsConfig, LocalViewOnlyGivesNoMarginOutsideItsScope) {
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, 1);
  // With this switch on, the margin exists just while the local-view scope is open: the same
  // configuration gives 0 first and 53 once the scope is set to 1.
  gpu_ws_set_local_view_only(1);
  EXPECT_EQ(psx_ws_x_margin(), 0);
  gpu_ws_set_local_view_scope(1);
  EXPECT_EQ(psx_ws_x_margin(), 53);
  // With no activation guard set, the activation margin equals the side margin.
  EXPECT_EQ(psx_ws_activation_margin(), 53);
  gpu_ws_set_activation_guard_pixels(1000);  // clamped to 256
  EXPECT_EQ(psx_ws_activation_margin(), 53 + 256);
}

TEST_F(WsConfig, SquashRatioIsTheReducedAspectFraction) {
  // The ratio is 4:3 divided by the target aspect, in lowest terms: 16:9 gives (4 x 9) / (3 x 16)
  // = 36/48 = 3/4, and 21:9 gives 36/63 = 4/7. A 0:0 aspect falls back to 1/1, and mode 2 also
  // reports 1/1, since it widens the picture instead of squashing it.
  struct {
    int num, den, mode, xnum, xden;
  } cases[] = {{16, 9, 1, 3, 4}, {21, 9, 1, 4, 7}, {0, 0, 1, 1, 1}, {16, 9, 2, 1, 1}, {16, 10, 1, 5, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.num << ":" << c.den << " mode " << c.mode);
    gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
    int32_t xn = 0, xd = 0;
    gpu_ws_squash_ratio(&xn, &xd);
    EXPECT_EQ(xn, c.xnum);
    EXPECT_EQ(xd, c.xden);
  }
}

TEST_F(WsConfig, NativeWideOffsetFollowsTheFormula) {
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, 2);
  EXPECT_EQ(ws_nw_configured_offset(), 53);
  // The offset counts for both sides, hence 2 x 53 = 106 extra pixels.
  EXPECT_EQ(ws_nw_present_width(), 320 + 106);
  EXPECT_EQ(ws_nw_extra(), 106);
  // 21:9 on 320: (27 x 320 + 36) / 72 = 120 (the formula, not the 133 of a wide half-screen viewport).
  gpu_ws_configure(21, 9, 0, 0, 2);
  EXPECT_EQ(ws_nw_configured_offset(), 120);
  // At 4:3 the factor 3 x 4 - 4 x 3 is zero, and the rounding term alone is too small to yield a
  // pixel.
  gpu_ws_configure(4, 3, 0, 0, 2);
  EXPECT_EQ(ws_nw_configured_offset(), 0);
}

TEST_F(WsConfig, SplitLocalViewportLayout) {
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, 2);
  gpu_ws_set_netplay_local_viewport(1, 1);
  // The outputs start at -1, a value the layout does not produce here, to show that a refused call
  // leaves bx unwritten.
  int32_t bx = -1, vw = -1, pw = -1, ex = -1;
  EXPECT_FALSE(ws_local_viewport_layout(&bx, &vw, &pw, &ex)) << "no split screen seen yet";
  EXPECT_EQ(bx, -1);
  // Both halves must have been seen recently. An age of 3 still counts; an age of 9 further down
  // does not.
  g_split_recent_left_age = g_split_recent_right_age = 3;
  ASSERT_TRUE(ws_local_viewport_layout(&bx, &vw, &pw, &ex));
  // H = 160, E = 427 - 160 = 267, extra 133 per side, present 160 + 266.
  EXPECT_EQ(bx, 160);
  EXPECT_EQ(vw, 160);
  EXPECT_EQ(ex, 133);
  EXPECT_EQ(pw, 426);
  // While the split layout holds, the native-wide offset follows the half screen (133) and no
  // longer the full one (53), and the display width is reported as 160.
  EXPECT_EQ(ws_nw_configured_offset(), 133);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
  EXPECT_EQ(ws_disp_w(), 160);

  // The second argument picks the half: 1 gave the right one at base 160, 0 gives the left one at
  // base 0. Outputs that are not wanted may be null.
  gpu_ws_set_netplay_local_viewport(1, 0);
  ASSERT_TRUE(ws_local_viewport_layout(&bx, nullptr, nullptr, nullptr));
  EXPECT_EQ(bx, 0);

  // A state gate whose word matches none of its values keeps the layout off.
  const uint32_t values[2] = {7, 9};
  // The gate compares for equality with the listed values, not for a range: 8 lies between 7 and 9
  // and is refused. Its address 0x80001000 names the RAM word written at 0x1000.
  gpu_ws_set_local_viewport_state_gate(0x80001000u, values, 2);
  wstest::ram_write(0x1000, 8);
  EXPECT_FALSE(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr));
  wstest::ram_write(0x1000, 9);
  EXPECT_TRUE(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr));

  g_split_recent_right_age = 9;
  EXPECT_FALSE(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr));
  // The right half is made recent again, so the display depth is the one thing left that can
  // refuse the layout.
  g_split_recent_right_age = 0;
  display(320, true);
  EXPECT_FALSE(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr)) << "24-bit display";
}

TEST_F(WsConfig, WidthSiteRewriteWidensHalfTheDisplay) {
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, 1);
  // The two sites are looked up below through other segment prefixes, because the match ignores
  // those bits. The next instruction, four bytes on, must not match.
  const uint32_t sites[2] = {0x80012340u, 0xA0050000u};
  gpu_ws_set_local_viewport_width_sites(sites, 2);
  EXPECT_TRUE(psx_ws_is_local_viewport_width_site(0x00012340u));
  EXPECT_TRUE(psx_ws_is_local_viewport_width_site(0x80050000u));
  EXPECT_FALSE(psx_ws_is_local_viewport_width_site(0x80012344u));
  EXPECT_EQ(psx_ws_local_viewport_width(160), 160) << "no split screen";
  gpu_ws_set_netplay_local_viewport(1, 0);
  g_split_recent_left_age = g_split_recent_right_age = 0;
  EXPECT_EQ(psx_ws_local_viewport_width(160), 214);  // ceil(160 x 4 / 3)
  // The value 160 is replaced because it is exactly half of the 320 display; 161 and -160 pass
  // through unchanged.
  EXPECT_EQ(psx_ws_local_viewport_width(161), 161);
  EXPECT_EQ(psx_ws_local_viewport_width(-160), -160);
}

TEST_F(WsConfig, ManualViewAnchorIsClampedToTheOffset) {
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, 2);
  gpu_ws_set_manual_view_anchor(1, 500);
  EXPECT_TRUE(ws_view_enabled());
  int32_t v[5];
  ws_view_packet(v);
  // The first entry is the full extra width, 2 x 53. The third is the requested anchor of 500 cut
  // down to the offset of 53.
  EXPECT_EQ(v[0], 106);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 53);
}

}  // namespace
