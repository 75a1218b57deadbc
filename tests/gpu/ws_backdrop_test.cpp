// Backdrop rewriting: the x rewrite in both modes, the value rewrite modes with their ring records, the site list
// cap and the JSON texts of the ring and the UI groups.
#include <string>

#include "gpu/ws_cull.h"
#include "ws_test_support.h"

namespace {
using wstest::WsTest;

// The backdrop state outlives a single test, so it is reset on both sides: after the base
// fixture's set-up and before its tear-down.
class WsBackdrop : public WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    gpu_ws_backdrop_reset_for_tests();
    gpu_ws_set_full_2d(1);
  }
  void TearDown() override {
    gpu_ws_backdrop_reset_for_tests();
    WsTest::TearDown();
  }
};

// Distances from the centre, x 160, grow by 4/3 in mode 2 and shrink to 3/4 in mode 1; mode 0
// changes nothing. The input's low half is read as signed: 0xFFF6 is -10, 170 left of the centre,
// which becomes 226 left, so -66.
TEST_F(WsBackdrop, XRewriteSpreadsFromOrSquashesTowardTheCentre) {
  const struct {
    int mode;
    int32_t in, out;
  } cases[] = {{2, 0, -53}, {2, 320, 373}, {2, 160, 160}, {2, 0xFFF6, -66}, {1, 0, 40}, {1, 320, 280}, {0, 17, 17}};
  for (const auto& c : cases) {
    gpu_ws_configure(16, 9, 0, 0, c.mode);
    EXPECT_EQ(psx_ws_backdrop_x(c.in), c.out) << "mode " << c.mode << " x " << c.in;
  }
}

TEST_F(WsBackdrop, ValueRewriteModesAndTheirRing) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  EXPECT_EQ(psx_ws_backdrop_value(1000, 1, 640), 1000) << "automatic backdrop off";
  gpu_ws_set_auto_hooks(0, 1);
  EXPECT_TRUE(psx_ws_backdrop_preload());
  gpu_ws_set_adaptive_backdrop_preload(1);
  EXPECT_EQ(psx_ws_backdrop_value(1000, 1, 640), 1106) << "h = ceil(53 x 640 / 320)";
  // The size of the width counts, not its sign: 640 again gives 106, and a second argument of 0
  // subtracts it, so 50 - 106 is held at 0.
  EXPECT_EQ(psx_ws_backdrop_value(50, 0, -640), 0) << "clamped at 0";
  // A margin of -1 sends the value to the largest signed 16-bit number instead of adding a
  // distance.
  g_ws_bd_margin = -1;
  EXPECT_EQ(psx_ws_backdrop_value(1000, 1, 640), 0x7FFF);
  // With the flag set the margin is taken as it is, not scaled by the width: 1000 - 7 = 993. The
  // flag serves one call and is then cleared.
  g_ws_bd_margin = 7;
  g_ws_bd_from_interp = 1;
  EXPECT_EQ(psx_ws_backdrop_value(1000, 0, 640), 993);
  EXPECT_EQ(g_ws_bd_from_interp, 0);

  char buf[4096];
  const int n = psx_ws_backdrop_ring_json(buf, sizeof buf);
  const std::string json(buf, (size_t)n);
  // Searching backwards from position 0 is a starts-with test. Only three of the five calls above
  // left a record.
  EXPECT_EQ(json.rfind("\"seq\":3,\"n\":3,\"ents\":[{\"f\":5000,\"pc\":\"00000000\",\"k\":2,\"wc\":640,\"o\":1000,"
                       "\"fin\":1106,",
                       0),
            0u)
      << json;
  EXPECT_EQ(json.back(), ']');

  char small[150];
  const int total = psx_ws_backdrop_ring_json(small, sizeof small);
  EXPECT_STREQ(small, "\"seq\":3,\"n\":3,\"ents\":[]") << "no room for records";
  // The result is the length written, not the length a full text would have needed.
  EXPECT_EQ(total, (int)std::string(small).size());
}

TEST_F(WsBackdrop, SitesBeyondSixteenAreIgnored) {
  uint32_t sites[20];
  for (uint32_t i = 0; i < 20; ++i) sites[i] = 0x80010000u + 4 * i;
  psx_ws_set_backdrop_sites(sites, 20);
  // Index 15 is the last site kept. The 0xA0 address is the uncached mirror of the 0x80 one, so
  // sites match whatever segment they are reached through.
  EXPECT_TRUE(psx_ws_is_backdrop_site(0xA0010000u + 4 * 15));
  EXPECT_FALSE(psx_ws_is_backdrop_site(0x80010000u + 4 * 16));
  // A null list empties the table, whatever count comes with it.
  psx_ws_set_backdrop_sites(nullptr, 5);
  EXPECT_FALSE(psx_ws_is_backdrop_site(0x80010000u));
}

TEST_F(WsBackdrop, UiGroupsJsonHeader) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_set_auto_ui_squash(1);
  char buf[2048];
  const int n = psx_ws_ui_groups_json(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, (size_t)n),
            "\"active\":1,\"squash\":1,\"dense\":0,\"rank\":-1,\"disp_x\":0,\"disp_w\":320,\"join_gap\":24,"
            "\"rejected\":{\"opcode\":0,\"not_axis\":0,\"degenerate\":0,\"too_big\":0,\"cap\":0,\"rank\":0,"
            "\"stale\":0},\"stale_why\":[0,0,0,0,0],\"stale_addr\":\"0x00000000\",\"backing_panels\":0,"
            "\"enclosed_parts\":0,\"n\":0,\"rank_dropped\":[],\"items\":[]");
}

}  // namespace
