// Software rasteriser: untextured primitives, pixel rules, fills, copies and lines on small hand-checked fixtures.
#include "gpu/sw_internal.h"
#include "gpu/sw_renderer.h"
#include "gpu_test_support.h"

using namespace gputest;

namespace {

// The pixels of a w x h window at (x0, y0) as text rows: '#' where the pixel equals `mark`, '.' elsewhere.
std::vector<std::string> coverage(int x0, int y0, int w, int h, uint16_t mark) {
  std::vector<std::string> rows;
  for (int y = y0; y < y0 + h; ++y) {
    std::string r;
    for (int x = x0; x < x0 + w; ++x) r += vram_at(x, y) == mark ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

TEST(SwTriangle, FlatTriangleCoverage) {
  reset_gpu_software();
  sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
  const std::vector<std::string> want = {"####..", "###...", "##....", "#.....", "......"};
  EXPECT_EQ(coverage(0, 0, 6, 5, 0x7FFF), want);
  // Same triangle given in another vertex order covers the same pixels.
  reset_gpu_software();
  sw_draw_flat_triangle(0, 4, 0, 0, 4, 0, 0x7FFF);
  EXPECT_EQ(coverage(0, 0, 6, 5, 0x7FFF), want);
  // All three vertices on one row draw nothing.
  reset_gpu_software();
  sw_draw_flat_triangle(0, 2, 3, 2, 5, 2, 0x7FFF);
  EXPECT_EQ(coverage(0, 0, 6, 5, 0x7FFF), std::vector<std::string>(5, "......"));
}

TEST(SwTriangle, DrawingAreaClipsSpans) {
  reset_gpu_software();
  sw_set_draw_area(1, 1, 2, 511);
  sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
  const std::vector<std::string> want = {"......", ".##...", ".#....", "......"};
  EXPECT_EQ(coverage(0, 0, 6, 4, 0x7FFF), want);
}

// The 8-bit colours over the triangle's plane at each pixel, rounded, then their top five bits.
TEST(SwTriangle, GouraudShadesTheEightBitColoursOverThePlane) {
  struct Case {
    const char* name;
    uint32_t c0, c1, c2;  // at (0, 0), (8, 0), (0, 8)
    int row0[8], row4[4];
  } cases[] = {
      // Red does not change with y, so row 4 repeats the start of row 0. x = 1: 31.875 rounds to 32 (5-bit 4; the
      // 5-bit colours would give trunc(31 / 8) = 3).
      {"red rises to the right", 0x000000, 0x0000FF, 0x000000, {0, 4, 8, 12, 16, 19, 23, 27}, {0, 4, 8, 12}},
      // x = 4: 127.5, a tie, rounds up to 128 (5-bit 16).
      {"red falls to the right", 0x0000FF, 0x000000, 0x0000FF, {31, 27, 23, 19, 16, 12, 8, 4}, {31, 27, 23, 19}},
      // 0xF8 is 31 in five bits, as 0xFF is, but shades in other steps.
      {"low bits of the colours count", 0x0000F8, 0x000000, 0x0000F8, {31, 27, 23, 19, 15, 11, 7, 3}, {31, 27, 23, 19}},
  };
  for (const auto& c : cases) {
    reset_gpu_software();
    sw_draw_gouraud_triangle(0, 0, c.c0, 8, 0, c.c1, 0, 8, c.c2);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(vram_at(x, 0) & 31, c.row0[x]) << c.name << ": row 0 x " << x;
    for (int x = 0; x < 4; ++x) EXPECT_EQ(vram_at(x, 4) & 31, c.row4[x]) << c.name << ": row 4 x " << x;
    EXPECT_EQ(vram_at(4, 4), 0) << c.name << ": the span ends before the edge";
  }
}

TEST(SwTriangle, PreciseRequestLivesForOneTriangle) {
  reset_gpu_software();
  sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
  sw_set_perspective_triangle(1, 1.f, 1.f, 1.f);
  sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 1);
  EXPECT_EQ(g_sw.precise_valid, 0);
  EXPECT_EQ(g_sw.perspective_valid, 0);
}

struct BlendCase {
  const char* name;
  int mode;
  uint16_t back, front, want;
};

TEST(SwPixelRule, BlendModesPerChannel) {
  const auto rgb = [](int r, int g, int b) { return (uint16_t)(r | (g << 5) | (b << 10)); };
  const BlendCase cases[] = {
      {"0 averages", 0, rgb(10, 20, 31), rgb(20, 11, 31), rgb(15, 15, 31)},
      {"1 adds and clamps at 31", 1, rgb(10, 20, 31), rgb(20, 11, 1), rgb(30, 31, 31)},
      {"2 subtracts and clamps at 0", 2, rgb(3, 20, 31), rgb(31, 11, 1), rgb(0, 9, 30)},
      {"3 adds a quarter", 3, rgb(10, 20, 30), rgb(8, 31, 31), rgb(12, 27, 31)},
      {"destination mask bit does not survive a blend", 0, (uint16_t)(0x8000 | rgb(2, 2, 2)), rgb(2, 2, 2),
       rgb(2, 2, 2)},
  };
  for (const auto& c : cases) {
    reset_gpu_software();
    vram_set(5, 5, c.back);
    sw_set_semi_transparency(1, c.mode);
    sw_draw_flat_rect(5, 5, 1, 1, c.front);
    EXPECT_EQ(vram_at(5, 5), c.want) << c.name;
    EXPECT_EQ(blend_pixels(c.back, c.front, c.mode), c.want) << c.name;
  }
}

TEST(SwPixelRule, MaskBitsGuardDrawsButNotFills) {
  reset_gpu_software();
  vram_set(0, 0, 0x8001);
  vram_set(1, 0, 0x0001);
  sw_set_mask_bits(0, 1);
  sw_draw_flat_rect(0, 0, 2, 1, 0x001F);
  EXPECT_EQ(vram_at(0, 0), 0x8001) << "checked pixel kept";
  EXPECT_EQ(vram_at(1, 0), 0x001F);
  sw_set_mask_bits(1, 1);
  sw_draw_flat_rect(1, 0, 1, 1, 0x0002);
  EXPECT_EQ(vram_at(1, 0), 0x8002) << "mask set forces bit 15";
  sw_fill_rect(0, 0, 16, 1, 0x0003);
  EXPECT_EQ(vram_at(0, 0), 0x0003) << "fills ignore the mask bits";
  EXPECT_EQ(vram_at(1, 0), 0x0003);
}

TEST(SwFill, WrapsAndIgnoresTheDrawingArea) {
  reset_gpu_software();
  sw_set_draw_area(100, 100, 200, 200);
  sw_fill_rect(1020, 510, 8, 3, 0x1234);
  for (int x : {1020, 1023, 0, 3})
    for (int y : {510, 511, 0}) EXPECT_EQ(vram_at(x, y), 0x1234) << x << "," << y;
  EXPECT_EQ(vram_at(4, 0), 0);
  EXPECT_EQ(vram_at(1019, 510), 0);
  sw_fill_rect(0, 300, 16, 0, 0x1234);
  EXPECT_EQ(vram_at(0, 300), 0) << "height 0 fills nothing";
}

TEST(SwCopy, RowsGoTopToBottomThroughARowBufferAndObeyTheMask) {
  reset_gpu_software();
  vram_set(0, 0, 0x0001);
  vram_set(0, 1, 0x0002);
  sw_copy_rect(0, 0, 0, 1, 1, 2);
  EXPECT_EQ(vram_at(0, 1), 0x0001);
  EXPECT_EQ(vram_at(0, 2), 0x0001) << "the new row 1 propagates into row 2";
  // Within one row a copy reads the row before writing it.
  for (int x = 0; x < 4; ++x) vram_set(x, 10, (uint16_t)(x + 1));
  sw_copy_rect(0, 10, 1, 10, 3, 1);
  EXPECT_EQ(vram_at(1, 10), 1);
  EXPECT_EQ(vram_at(2, 10), 2);
  EXPECT_EQ(vram_at(3, 10), 3);
  // Mask check keeps protected destination pixels; mask set marks the copied ones.
  vram_set(5, 20, 0x0007);
  vram_set(6, 20, 0x0008);
  vram_set(5, 21, 0x8000);
  sw_set_mask_bits(1, 1);
  sw_copy_rect(5, 20, 5, 21, 2, 1);
  EXPECT_EQ(vram_at(5, 21), 0x8000);
  EXPECT_EQ(vram_at(6, 21), 0x8008);
}

TEST(SwLine, BresenhamPointsAndShadedColours) {
  reset_gpu_software();
  sw_draw_line(5, 5, 5, 5, 0x7FFF);
  EXPECT_EQ(coverage(4, 4, 3, 3, 0x7FFF), (std::vector<std::string>{"...", ".#.", "..."}));
  reset_gpu_software();
  sw_draw_line(0, 0, 3, 1, 0x7FFF);
  EXPECT_EQ(coverage(0, 0, 5, 2, 0x7FFF), (std::vector<std::string>{"##...", "..##."}));
  reset_gpu_software();
  sw_draw_shaded_line(0, 0, 0, 4, 0, 31);
  const int want[5] = {0, 7, 15, 23, 31};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(vram_at(x, 0), want[x]) << "point " << x;
}

TEST(SwState, FaithfulModeHoldsTheFilterOff) {
  reset_gpu_software();
  sw_set_faithful_authority(1);
  sw_set_texture_filter(1);
  EXPECT_EQ(sw_texture_filter(), 0);
  EXPECT_EQ(sw_set_faithful_authority(0), 1);
  EXPECT_EQ(sw_texture_filter(), 1);
  sw_set_texture_filter(0);
}

}  // namespace
