// Displayed-pixel readout, 24-bit staging and the display colour table.
#include "gpu/color_lut.h"
#include "gpu/gpu_state.h"
#include "gpu_test_support.h"

using namespace gputest;

namespace {

TEST(ColorLut, KindNamesAreExactLowerCase) {
  int kind = 9;
  EXPECT_EQ(screen_kind_from_name("CRT", &kind), 0);
  // A rejected name leaves the output as it was, so the caller's earlier value survives.
  EXPECT_EQ(kind, 9);
  EXPECT_EQ(screen_kind_from_name(nullptr, &kind), 0);
  EXPECT_EQ(screen_kind_from_name("trinitron", &kind), 1);
  EXPECT_EQ(kind, 3);
}

TEST(ColorLut, BlackLevelsAndPassthrough) {
  struct Case {
    const char* name;
    int kind;
    uint8_t black;
  } cases[] = {{"crt", 1, 13}, {"trinitron (linear sRGB branch)", 3, 7}, {"composite", 2, 29}};
  for (const auto& c : cases) {
    const ColorLutParams p = {c.kind, -1.0, 0};
    ColorLut* lut = color_lut_create(&p);
    ASSERT_NE(lut, nullptr);
    uint8_t r, g, b;
    // Colour 0 is the probe because a screen kind lifts black above zero; all three channels must
    // rise equally.
    color_lut_map555(lut, 0, &r, &g, &b);
    EXPECT_EQ(r, c.black) << c.name;
    EXPECT_EQ(g, c.black) << c.name;
    EXPECT_EQ(b, c.black) << c.name;
    uint8_t r2, g2, b2;
    color_lut_map555(lut, 0x8000, &r2, &g2, &b2);
    EXPECT_EQ(r2, r) << c.name << ": bit 15 does not matter";
    EXPECT_EQ(color_lut_is_passthrough(lut), 0);
    color_lut_destroy(lut);
  }
  ColorLut* pass = color_lut_create(nullptr);
  ASSERT_NE(pass, nullptr);
  EXPECT_EQ(color_lut_is_passthrough(pass), 1);
  uint8_t r, g, b;
  color_lut_map555(pass, 0x7FFF, &r, &g, &b);
  // The sum 765 is 3 * 255, so full 5-bit intensity reaches 255. A plain shift left by three would
  // stop at 248 per channel and give 744.
  EXPECT_EQ(r + g + b, 765);
  color_lut_map555(pass, 0x0001, &r, &g, &b);
  EXPECT_EQ(r, 8);
  EXPECT_EQ(g, 0);
  color_lut_destroy(pass);
}

GpuDisplayInfo display24(int display_x, int height = 1) {
  GpuDisplayInfo d = {};
  d.display_x = display_x;
  d.width = 320;
  d.height = height;
  d.frame_height = height;
  d.depth24 = 1;
  return d;
}

TEST(GpuDepth24, RowLengthsAndBytes) {
  reset_gpu_software();
  vram_set(0, 0, 0x2211);  // bytes 11 22 33 44 ...: pixel 0 = (0x11, 0x22, 0x33)
  vram_set(1, 0, 0x4433);
  std::vector<uint32_t> row(700, 1);
  GpuDisplayInfo d = display24(0);
  // A VRAM line is 1024 halfwords, or 2048 bytes. 682 pixels take 2046 of them, and another would
  // need a byte beyond the line. The limit passed here is 700, so the structure's width of 320
  // does not shorten the row.
  EXPECT_EQ(gpu_depth24_present_row(&d, 0, row.data(), 700), 682) << "the last pixel ends at byte 2045";
  EXPECT_EQ(row[0], 0xFF112233u);
  // The buffer was filled with 1, so opaque black here shows that the tail past the last whole
  // pixel is written too.
  EXPECT_EQ(row[682], 0xFF000000u);
  // Column 1023 leaves two bytes on the line, less than one 3-byte pixel.
  d = display24(1023);
  EXPECT_EQ(gpu_depth24_present_row(&d, 0, row.data(), 700), 0);
  EXPECT_EQ(row[0], 0xFF000000u) << "display_x 1023 gives a black row";
  uint8_t r, g, b;
  gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0);
}

TEST(GpuDepth24, TrailingCutFollowsTheUploadSpan) {
  reset_gpu_software();
  gpu_write_gp1(0x08000010);  // 24-bit display
  // With the whole line white, a black output pixel can come only from the cut. From column 100
  // there are 1848 bytes, enough for 616 pixels, so the line's end does not interfere with the 320
  // wanted.
  for (int x = 0; x < 1024; ++x) vram_set(x, 0, 0xFFFF);
  GpuDisplayInfo d = display24(100);
  std::vector<uint32_t> out(320);
  // The span is (200 - 100) * 2 = 200 bytes, and 200 / 3 gives pixels 0 to 65.
  g_gpu.s_d24_upload_x1 = 200;  // uploads covered columns up to 100 pixels right of display_x: 200 bytes
  EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), 320, 8), 1);
  EXPECT_EQ(out[65], 0xFFFFFFFFu);
  EXPECT_EQ(out[66], 0xFF000000u) << "200 bytes hold 66 whole pixels";
  // Zero stands for no known span, leaving 320 - 8 = 312 visible pixels.
  g_gpu.s_d24_upload_x1 = 0;  // span unknown: only the margin is cut
  EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), 320, 8), 1);
  EXPECT_EQ(out[311], 0xFFFFFFFFu);
  EXPECT_EQ(out[312], 0xFF000000u);
  // An offset as large as the frame height leaves no picture rows: the result is 0 and the output
  // is still blackened.
  d.top_offset = d.frame_height;
  EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), 320, 8), 0);
  EXPECT_EQ(out[0], 0xFF000000u);
}

TEST(GpuDisplayPixel, FifteenBitReadoutAndScreenKind) {
  reset_gpu_software();
  GpuDisplayInfo d = {};
  d.display_x = 1020;
  vram_set(1020, 0, 0x7FFF);
  vram_set(0, 0, 0x0001);
  gpu_set_screen_kind(7);  // unknown kinds mean raw
  uint8_t r, g, b;
  gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
  EXPECT_EQ(r + g + b, 765);
  // Column 1020 + 4 is read from column 0, whose value 0x0001 expands to red 8.
  EXPECT_EQ(gpu_display_pixel_argb(&d, 4, 0), 0xFF080000u) << "x wraps at 1024";
  gpu_set_screen_kind(1);
  gpu_display_pixel_rgb(&d, 4, 0, &r, &g, &b);
  EXPECT_EQ(g, 13) << "crt black lift";
  // The screen kind outlives the test, so raw output is put back for whatever runs next.
  gpu_set_screen_kind(0);
}

}  // namespace
