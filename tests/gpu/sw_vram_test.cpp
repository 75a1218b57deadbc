// Software back end VRAM access, scan-out, the hi-res shadow and the wide surfaces.
#include <vector>

#include "gpu/sw_internal.h"
#include "gpu/sw_renderer.h"
#include "gpu_test_support.h"

using namespace gputest;

namespace {

// Red sits in the low five bits of a VRAM pixel but in the high colour byte of the ARGB word, so
// 0x001F becomes 0xFFFF0000. Bit 15 does not reach the output: 0x8000 is plain opaque black.
TEST(SwScanout, ConversionAndWrap) {
  reset_gpu_software();
  const struct {
    uint16_t pixel;
    uint32_t argb;
  } conv[] = {{0x7FFF, 0xFFFFFFFF}, {0x8000, 0xFF000000}, {0x001F, 0xFFFF0000}, {0x0001, 0xFF080000},
              {0x7C00, 0xFF0000FF}};
  for (const auto& c : conv) EXPECT_EQ(sw_pixel_argb(c.pixel), c.argb) << std::hex << c.pixel;
  const uint16_t cols[4] = {0x001F, 0x03E0, 0x7C00, 0x7FFF};
  vram_set(1022, 7, cols[0]);
  vram_set(1023, 7, cols[1]);
  vram_set(0, 7, cols[2]);
  vram_set(1, 7, cols[3]);
  uint32_t out[8] = {};
  // The pitch is in bytes: 16 holds the four 32-bit pixels of this row. Columns 1022 and 1023 are
  // followed by 0 and 1 of the same row 7, not of row 8.
  EXPECT_EQ(gr_render_display(out, 16, 1022, 7, 4, 1), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], sw_pixel_argb(cols[i])) << "column " << i;
  EXPECT_EQ(gr_render_display(out, 16, 0, 0, 0, 1), 0);
}

TEST(SwHires, WholeVramUploadAtScale2IsVramDoubled) {
  reset_gpu_software();
  // The scale is set after the reset, which returns it to 1, and before the upload, so that the
  // transfer has a shadow to write to.
  sw_renderer_set_scale(2);
  ASSERT_EQ(sw_renderer_scale(), 2);
  std::vector<uint16_t> img(1024 * 512);
  // Bits 16 to 31 of the product differ between neighbouring pixels, so an upload shifted by one
  // column shows up as mismatches.
  for (size_t i = 0; i < img.size(); ++i) img[i] = (uint16_t)(i * 2654435761u >> 16);
  gr_vram_transfer_in(0, 0, 1024, 512, img.data());
  int w, h;
  const uint16_t* hr = sw_hires_surface(&w, &h);
  ASSERT_NE(hr, nullptr);
  ASSERT_EQ(w, 2048);
  ASSERT_EQ(h, 1024);
  // Mismatches are counted and checked once, because an expectation per pixel could print two
  // million failures.
  int mismatches = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mismatches += hr[(size_t)y * w + x] != img[(y / 2) * 1024 + x / 2];
  EXPECT_EQ(mismatches, 0);
  // Drawing lands in the shadow at twice the size.
  sw_draw_flat_rect(3, 3, 1, 1, 0x1234);
  // Native pixel (3, 3) covers columns and rows 6 and 7 of the shadow.
  for (int y = 6; y < 8; ++y)
    for (int x = 6; x < 8; ++x) EXPECT_EQ(hr[(size_t)y * w + x], 0x1234);
  uint32_t out[4 * 2];
  // Position and size are given in native pixels, the result in hi-res ones: 2 x 1 at scale 2 is 4
  // x 2, hence 8 pixels and a pitch of 4 x 4 bytes.
  EXPECT_EQ(gr_render_display_hires(out, 16, 3, 3, 2, 1), 8);
  EXPECT_EQ(out[0], sw_pixel_argb(0x1234));
  sw_renderer_set_scale(1);
  EXPECT_EQ(sw_hires_surface(nullptr, nullptr), nullptr);
}

TEST(SwWide, AtMostFourTargetsAndDrawingReachesTheCurrentOne) {
  reset_gpu_software();
  // 400 is the native 320 plus 40 extra columns on each side.
  sw_wide_configure(400, 40);
  for (int id : {0, 320, 640, 960}) EXPECT_NE(sw_wide_set_target(id), nullptr) << id;
  EXPECT_EQ(sw_wide_set_target(100), nullptr) << "a fifth target gets no surface";
  sw_draw_flat_rect(10, 10, 1, 1, 0x1111);
  EXPECT_EQ(vram_at(10, 10), 0x1111) << "VRAM is still drawn";
  // Back to target 0: native x 10 lands at wide x 10 + 40.
  uint16_t* surf = sw_wide_set_target(0);
  ASSERT_NE(surf, nullptr);
  sw_draw_flat_rect(10, 20, 1, 1, 0x2222);
  EXPECT_EQ(surf[20 * 400 + 50], 0x2222);
  // Same width, new extra columns: the surfaces and their contents are kept.
  sw_wide_configure(400, 30);
  // The stored pixel stays at wide x 50, although native x 10 would now land at 10 + 30 = 40:
  // changing the margin does not move what is already drawn.
  EXPECT_EQ(sw_wide_set_target(0), surf);
  EXPECT_EQ(surf[20 * 400 + 50], 0x2222);
  // The full dump needs room for the whole surface.
  std::vector<uint32_t> dump(400 * 512);
  int w = 0, h = 0;
  // One entry too few gives 0 rather than a partial dump.
  EXPECT_EQ(sw_wide_dump_full(dump.data(), (int)dump.size() - 1, &w, &h, 0), 0);
  EXPECT_EQ(sw_wide_dump_full(dump.data(), (int)dump.size(), &w, &h, 0), 400 * 512);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(dump[20 * 400 + 50], sw_pixel_argb(0x2222));
  sw_wide_configure(0, 0);
}

// A width without a surface must not stop drawing into VRAM. 4096 still gets a surface and 5000
// does not.
TEST(SwWide, OversizedWidthsGetNoSurface) {
  reset_gpu_software();
  sw_wide_configure(5000, 2000);
  EXPECT_EQ(sw_wide_set_target(0), nullptr);
  EXPECT_EQ(sw_wide_width(), 5000) << "the configured width is kept";
  sw_draw_flat_rect(1, 1, 1, 1, 0x0001);
  EXPECT_EQ(vram_at(1, 1), 0x0001);
  sw_wide_configure(4096, 0);
  EXPECT_NE(sw_wide_set_target(0), nullptr);
  sw_wide_configure(0, 0);
}

TEST(SwWide, ClearsAndMargins) {
  reset_gpu_software();
  sw_wide_configure(100, 10);
  uint16_t* surf = sw_wide_set_target(0);
  ASSERT_NE(surf, nullptr);
  sw_wide_clear(0, 2, 1, 0x0005);
  EXPECT_EQ(surf[2 * 100 + 0], 0x0005);
  EXPECT_EQ(surf[2 * 100 + 99], 0x0005);
  EXPECT_EQ(surf[3 * 100], 0);
  // With a last argument of 2 only the right margin is painted. At width 100 with 10 extra columns
  // that is x 90 to 99; x 9 is the last column of the left margin and x 89 the last native one.
  sw_wide_clear_margins(0, 4, 1, 0x0007, 2);
  EXPECT_EQ(surf[4 * 100 + 9], 0);
  EXPECT_EQ(surf[4 * 100 + 90], 0x0007);
  EXPECT_EQ(surf[4 * 100 + 89], 0);
  uint32_t row[100];
  EXPECT_EQ(sw_render_wide_display(row, 400, 0, 4, 1), 100);
  EXPECT_EQ(row[95], sw_pixel_argb(0x0007));
  sw_wide_configure(0, 0);
}

}  // namespace
