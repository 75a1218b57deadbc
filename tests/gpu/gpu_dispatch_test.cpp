// The dispatch layer: back-end selection, optional slots and what it tells the HD-texture system.
#include "gpu/gpu_vram_dirty.h"
#include "gpu_test_support.h"

using namespace gputest;

namespace {

TEST(GpuDispatch, VulkanRequestFallsBackToSoftwareWithItsMessage) {
  reset_gpu_software();
  testing::internal::CaptureStdout();
  gr_set_backend(2);
  const std::string out = testing::internal::GetCapturedStdout();
  // The em dash is written as its three UTF-8 bytes. The space after \x94 ends the escape; an f
  // directly behind it would be read as another hex digit.
  EXPECT_EQ(out, "tovrik: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n");
  EXPECT_EQ(gr_backend(), 0);
  EXPECT_EQ(gr_current(), &SW_BACKEND);
}

TEST(GpuDispatch, OptionalSlotsAreSkipped) {
  reset_gpu_software();
  uint32_t px[4] = {1, 2, 3, 4};
  EXPECT_EQ(gr_wide_supported(), 1);
  // A return of 0 has to leave the caller's buffer alone, which is why px starts with nonzero
  // values.
  EXPECT_EQ(gr_render_wide_display(px, 16, 0, 0, 1), 0) << "no wide surfaces configured";
  EXPECT_EQ(px[0], 1u);
  gr_set_dither(1);  // null in the software table: nothing happens
  gr_set_depth_triangle(1, 1.f, 1.f, 1.f);
  gr_use_table_for_tests(&RECORDING_BACKEND, 0);
  EXPECT_EQ(gr_wide_supported(), 0);
  EXPECT_EQ(gr_wide_dump_full(px, 4, nullptr, nullptr, 0), 0);
  gr_use_table_for_tests(nullptr, 0);
}

TEST(GpuDispatch, CopiesAndFillsReportToHdTextures) {
  // With the note slot the layer reports through it; without, it calls the HD-texture system itself.
  reset_gpu_recording();
  fakes().hd_active = 1;
  // The recorded order matters as much as the arguments: the copy's note comes before the copy,
  // while the fill has one note before it and one after. The copy's note carries the rectangle
  // 3,4,5,6 first and the point 1,2 last.
  gr_copy_rect(1, 2, 3, 4, 5, 6);
  // Columns 1020 to 1027 run past the 1024-wide VRAM, and the note still carries x 1020 and width
  // 8 unsplit.
  gr_fill_rect(1020, 0, 8, 2, 0);
  const std::vector<std::string> want = {"hd_texture_note(3,3,4,5,6,1,2)", "copy_rect(1,2,3,4,5,6)",
                                         "hd_texture_note(4,0,0,0,0,0,0)", "fill_rect(1020,0,8,2,0x0000)",
                                         "hd_texture_note(0,1020,0,8,2,0,0)"};
  EXPECT_EQ(backend_calls(), want);

  reset_gpu_software();
  fakes().hd_active = 1;
  // Here the copy is bracketed by a begin and an end call, and an upload reports once at begin and
  // once at commit.
  gr_copy_rect(1, 2, 3, 4, 5, 6);
  gr_vram_upload_begin(0, 0, 4, 4);
  gr_vram_upload_commit(0, 0, 4, 4, gpu_get_vram());
  const std::vector<std::string> hd = {"begin_copy(1,2,3,4,5,6)", "end_copy", "begin_upload(0,0,4,4)",
                                       "track_upload(0,0,4,4)"};
  EXPECT_EQ(fakes().hd_calls, hd);
}

TEST(GpuDispatch, DrawInvalidationIsClippedToTheDrawingArea) {
  reset_gpu_software();
  fakes().hd_active = 1;
  // The area's right and bottom edges are inclusive. The rectangle below spans 15 to 24, so
  // columns 15 to 20 remain, which makes 6 and not 5.
  gr_set_draw_area(10, 10, 20, 20);
  gr_draw_line(0, 0, 5, 5, 0x7FFF);       // wholly outside: no report
  gr_draw_flat_rect(15, 15, 10, 10, 0);   // clipped to 15..20
  EXPECT_EQ(fakes().hd_calls, std::vector<std::string>{"invalidate(15,15,6,6)"});
}

TEST(GpuDispatch, ObservedUvRectangles) {
  // Expected extents are inclusive. Width 10 from u 250 reaches 259, which wraps to 3, so the
  // range becomes 0 to 255; from u 0 it ends at 9. The triangle's u of 16 lies on its far edge,
  // leaving 15 as the last texel.
  reset_gpu_software();
  fakes().hd_dump = 1;
  struct Case {
    const char* name;
    void (*draw)();
    std::string want;
  } cases[] = {
      {"sprite crossing 256 covers the whole axis", [] { gr_draw_textured_rect(0, 0, 10, 4, 250, 0, 0, 0, 0); },
       "observe(0x000,0,0,0,0,255,3,0x00000,0)"},
      {"sprite inside the page", [] { gr_draw_textured_rect(0, 0, 10, 4, 0, 0, 0, 0, 0); },
       "observe(0x000,0,0,0,0,9,3,0x00000,0)"},
      {"affine triangle whose u grows with x drops its far texel",
       [] { gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0); },
       "observe(0x000,0,0,0,0,15,15,0x00000,0)"},
  };
  for (const auto& c : cases) {
    // Calls accumulate across draws, so without this the second case would also see the first
    // one's report.
    fakes().hd_calls.clear();
    c.draw();
    EXPECT_EQ(fakes().hd_calls, std::vector<std::string>{c.want}) << c.name;
  }
}

TEST(GpuVramDirty, TrackingRowsAndBaseline) {
  gpu_vram_dirty_set_tracking(0);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512u) << "off: every row counts as dirty";
  EXPECT_EQ(gpu_vram_dirty_any(), 1);
  gpu_vram_dirty_set_tracking(1);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512u) << "on without a baseline";
  gpu_vram_dirty_clear();
  EXPECT_EQ(gpu_vram_dirty_any(), 0);
  // Four rows from 510 wrap to 510, 511, 0 and 1. Row 510 is bit 62 of word 7, since 7 * 64 + 62 =
  // 510, and rows 0 and 1 are the low two bits of word 0.
  gpu_vram_dirty_mark_rows(510, 4);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 4u);
  const uint64_t* m = gpu_vram_dirty_mask();
  EXPECT_EQ(m[0], 0x3ull);
  EXPECT_EQ(m[7], 0x3ull << 62);
  // Writers mark through the tracking flag: a fill marks its rows.
  reset_gpu_software();
  // Cleared after the reset, so that the count below holds rows 100 and 101 of the fill alone.
  gpu_vram_dirty_clear();
  gr_fill_rect(0, 100, 16, 2, 0);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 2u);
  gpu_vram_dirty_mark_rect(0, 0, 1, 512);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512u) << "a whole-height mark withdraws the baseline";
  gpu_vram_dirty_set_tracking(0);
}

}  // namespace
