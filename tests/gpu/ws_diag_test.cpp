// Widescreen diagnostics: the census file, the backdrop-extent measurement and its veto, and the debug records.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gpu/ws_cull.h"
#include "ws_test_support.h"

namespace {
using gputest::gp0;
using wstest::set_frame;
using wstest::WsTest;

class WsDiag : public WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    // Opens the drawing area to all of video memory, 0 to 1023 by 0 to 511, so that it does not
    // limit the wide packets below.
    gp0({0xE3000000, 0xE4000000 | 1023 | (511u << 10)});
  }
  // The x mask stops the sign bits of a negative coordinate from spilling into y: xy(-30, 5) is
  // 0x0005FFE2.
  static uint32_t xy(int x, int y) { return ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFF); }
};

TEST_F(WsDiag, CensusDumpsTheFramesAskedFor) {
  gpu_ws_census_set(1);
  // The sequence is a running count, so the test compares against its value before the two
  // commands.
  const uint64_t before = gpu_ws_census_seq();
  set_frame(9000);
  gp0({0x20FFFFFF, xy(-30, 5), xy(10, 5), xy(0, 20)});
  // The census row for this 16 x 16 sprite has 12 for both xmin and xmax: the extent comes from
  // its one position, whereas the triangle above spans -30 to 10.
  gp0({0x64808080, xy(12, 34), 0, 0x00100010});
  gpu_ws_census_set(0);
  EXPECT_EQ(gpu_ws_census_seq(), before + 2);
  // mkstemp writes the final name into this array. The descriptor is closed at once because the
  // dump opens the file by its path.
  char path[] = "/tmp/ws_census_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(gpu_ws_census_dump(9000, 9000, path), 2);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n"
            "9000,0xFFFFFFFF,0,0,-30,5,-30,10,0,0x20,0\n"
            "9000,0xFFFFFFFF,0,0,12,34,12,12,0,0x64,0\n");
  EXPECT_EQ(gpu_ws_census_dump(1, 2, path), 0) << "only the header";
  // A failure to open the file returns -1, distinct from the 0 for a range without rows.
  EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFF, "/nonexistent-dir/x.csv"), -1);
  unlink(path);
}

TEST_F(WsDiag, BackdropThatStopsAtTheFourThreeEdgesVetoes) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "backdrop covers the margins" : "backdrop stops at the 4:3 edges");
    gpu_ws_reset_scene_state(1);
    // The backdrop must come before the scene in each frame. Four frames give four evaluations.
    for (uint64_t f = 100; f <= 103; ++f) {
      set_frame(f);
      // This sprite runs from -60 to 380 and so covers the widened range of -53 to 373. The other
      // stops at 0 and 320 and leaves both margins bare.
      if (wide)
        gp0({0x64808080, xy(-60, 0), 0, (240u << 16) | 440u});
      else
        gp0({0x64808080, xy(0, 0), 0, (240u << 16) | 320u});
      gp0({0x20FFFFFF, xy(0, 0), xy(10, 0), xy(0, 10)});  // the scene: ends the measurement
    }
    GpuWsDebugInfo d;
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.bd_evaluations, 4u);
    EXPECT_EQ(d.bd_full, 1);
    EXPECT_EQ(d.bd_short, wide ? 0 : 1);
    EXPECT_EQ(d.bd_veto, wide ? 0 : 1);
    EXPECT_EQ(d.bd_left_pct, wide ? 100 : 0);
    EXPECT_EQ(d.bd_reveal, 53);
  }
  set_frame(110);
  GpuWsDebugInfo d;
  gpu_ws_get_debug(&d);
  EXPECT_EQ(d.bd_veto, 0) << "the veto lapses seven frames after the last short frame";
}

TEST_F(WsDiag, DebugRecordAndSiteCounters) {
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, 1);
  GpuWsDebugInfo d;
  gpu_ws_get_debug(&d);
  EXPECT_EQ(d.configured, 1);
  EXPECT_EQ(d.active, 1);
  EXPECT_EQ(d.mode, 1);
  EXPECT_EQ(d.x_margin, 53);
  EXPECT_EQ(d.squash_num, 3);
  EXPECT_EQ(d.squash_den, 4);
  EXPECT_EQ(d.auto_ui_ot_rank, -1);
  // The test sets no frame itself; 5000 is what the fixture left.
  EXPECT_EQ(d.cur_frame, 5000u);

  const uint32_t addrs[1] = {0x80070000u}, words[1] = {0x00A6102A};
  const int32_t cos[1] = {922};
  // One site is registered, and the optional tables are passed as null with counts of 0.
  gpu_ws_set_aspect_cone(addrs, words, cos, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0x80060000u, nullptr, 0, 0,
                         0, nullptr, nullptr, nullptr);
  psx_ws_aspect_cone_result(0x70000, 0, 0x80080000u, 0, 100, 0);
  WsAspectConeSiteDebug s;
  // The lookup ignores the segment prefix, but the record reports the address as it was
  // registered, 0x80070000.
  ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(0xA0070000u, &s), 1);
  EXPECT_EQ(s.address, 0x80070000u);
  EXPECT_EQ(s.counters[0], 1u);
  EXPECT_EQ(s.counters[2], 1u) << "vanilla keep";
  EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x70004, &s), 0);
}

TEST_F(WsDiag, HistoriesAndCounters) {
  const uint64_t c0_before = gpu_get_c0_total();
  for (uint32_t i = 0; i < 300; ++i) {
    // Each readback covers a single pixel, so one read of GPUREAD drains it before the next
    // command is sent.
    gp0({0xC0000000, (i & 0x3FF), 0x00010001});
    gpu_read_gpuread();
  }
  ASSERT_EQ(gpu_get_c0_total(), c0_before + 300);
  EXPECT_EQ(gpu_get_c0_count(), 256u);
  int x = -1;
  ASSERT_EQ(gpu_get_c0_history(0, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            1);
  // Index 0 is the oldest record kept: of 300 readbacks the first 44 were overwritten, and x
  // equals the loop index. Index 256 is one past the end and returns 0.
  EXPECT_EQ(x, 44) << "the oldest kept is the 45th of the last 300 readbacks";
  EXPECT_EQ(
      gpu_get_c0_history(256, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(gpu_get_a0_history(128, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // Column 1024 is the first beyond video memory and reads as 0.
  EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
  int32_t area[6];
  gpu_get_draw_area(area);
  EXPECT_EQ(area[2], 1023);
  // The opcode is reduced to its low eight bits, so 0x1C0 reads the counter of 0xC0.
  EXPECT_EQ(gpu_get_opcode_count(0x1C0), gpu_get_opcode_count(0xC0));
  EXPECT_GE(gpu_get_opcode_count(0xC0), 300u);
}

}  // namespace
