// The present decision on the software presenter (SDL's software renderer on an offscreen window): a display that
// switches off, a 224-line frame centred in 480, the present ring's kinds, smooth-60 on 30 fps content and the
// 24-bit movie cut-over.
#include <SDL.h>

#include <vector>

#include "gl/gl_renderer.h"
#include "host/frame/frame_fixture.h"
#include "host/host_frame.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_values.h"
#include "host/host_video.h"
#include "state/lobby.h"

using namespace frametest;

namespace {

// Drives the present path one call at a time and reads the outcome from the present count, the
// newest ring record and the presenter's held rectangles. The fixture adds a 640 x 480 software
// presenter to the SDL set-up, and a case then fills the display before it presents. The smooth-60
// case needs no window: it hands plain pixel arrays to smooth_60_present, and resets the state
// itself.
class HostPresent : public SdlVideo {
 protected:
  void SetUp() override {
    SdlVideo::SetUp();
    std::string error;
    ASSERT_TRUE(open_presenter(640, 480, &error)) << error;
  }
};

// The total counts records written, so the newest is at total - 1, wrapped to the ring's size.
// Needs at least one present beforehand.
const PresentRingRecord& last_record() { return s_pres_ring[(s_pres_ring_total - 1) % kPresentRingSize]; }

TEST_F(HostPresent, DisplayOffPresentsOneBlackFrameThenNothingUntilALoad) {
  show_filled_display(240, 0x001F);
  gpu_write_gp1(0x03000001);  // display off
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(host_present_frame());
  EXPECT_EQ(presented(), 1) << "one black frame for the whole display-off period";
  EXPECT_STREQ(present_ring_kind_name(last_record().kind), "blank");
  EXPECT_EQ(last_record().presented_width, 0);
  // The flag lasts for one present: the first call below raises the count to 2, the second leaves
  // it there.
  s_force_present_after_load = true;
  host_present_frame();
  EXPECT_EQ(presented(), 2) << "a load forces one more";
  host_present_frame();
  EXPECT_EQ(presented(), 2);
  // Switching on and presenting a picture (count 3) ends the off period, which is what entitles
  // the next one to a black frame of its own.
  gpu_write_gp1(0x03000000);
  host_present_frame();
  EXPECT_EQ(presented(), 3);
  gpu_write_gp1(0x03000001);
  host_present_frame();
  host_present_frame();
  EXPECT_EQ(presented(), 4) << "a new display-off period gets its own black frame";
}

TEST_F(HostPresent, A224LineFrameIsDrawn448TallCentred) {
  // 224 lines doubled are 448, and (480 - 448) / 2 = 16 rows are left above the picture.
  show_filled_display(224, 0x7C00);
  ASSERT_TRUE(host_present_frame());
  EXPECT_EQ(presented(), 1);
  ASSERT_TRUE(s_sw_hold_valid);
  EXPECT_EQ(s_sw_hold_src.w, 320);
  EXPECT_EQ(s_sw_hold_src.h, 224);
  EXPECT_EQ(s_sw_hold_dst.x, 0);
  EXPECT_EQ(s_sw_hold_dst.w, 640);
  EXPECT_EQ(s_sw_hold_dst.h, 448);
  EXPECT_EQ(s_sw_hold_dst.y, 16);
  EXPECT_EQ(sdl_pixel_buf[0], 0xFF0000FFu) << "blue 31 scanned out at scale 1";
  EXPECT_EQ(last_record().lines, 224);
  EXPECT_EQ(last_record().display_width, 320);
}

TEST_F(HostPresent, RingKindsNative43AndCanonical) {
  show_filled_display(240, 0x7FFF);
  // Widescreen is engaged, yet the frame is recorded as native43 rather than wide.
  g_ws_engaged = 1;
  host_present_frame();
  EXPECT_STREQ(present_ring_kind_name(last_record().kind), "native43") << "the 4:3 hold before the title starts";
  EXPECT_EQ(last_record().frame, uint32_t(s_frame_count));
  g_ws_engaged = 0;
  host_present_frame();
  EXPECT_STREQ(present_ring_kind_name(last_record().kind), "canonical") << "widescreen off";
  EXPECT_EQ(last_record().presented_width, 320);
  EXPECT_EQ(last_record().fallback, 0);
  // The names are looked up by number; one outside the known kinds gives "unknown" instead of
  // reading past the names.
  EXPECT_STREQ(present_ring_kind_name(2), "wide");
  EXPECT_STREQ(present_ring_kind_name(9), "unknown");
}

TEST(HostPresentSmooth60, ThirtyFpsContentGetsAnInBetweenFrame) {
  smooth_60_reset();
  g_smooth_60fps = 1;
  // mid is the average per channel: 0x10 and 0x20 give 0x18, 0x20 and 0x30 give 0x28, 0x30 and
  // 0x40 give 0x38.
  const uint32_t a = 0xFF102030u, b = 0xFF203040u, mid = 0xFF182838u;
  // smooth_60_present works in place, so the pixel returned is the one shown. Each call starts
  // from a fresh image.
  auto present = [](uint32_t colour, int w = 8, int h = 4) {
    std::vector<uint32_t> img(size_t(w) * h, colour);
    smooth_60_present(img.data(), w, h, 1);
    return img[0];
  };
  // Each colour comes twice, as 30 fps content does at 60 Hz. The first b is replaced by the blend
  // and the second shown untouched, so the motion gains a step without extra presents.
  std::vector<uint32_t> shown;
  for (uint32_t c : {a, a, b, b}) shown.push_back(present(c));
  EXPECT_EQ(shown, (std::vector<uint32_t>{a, a, mid, b})) << "a, a, (a+b)/2, b";
  EXPECT_EQ(present(a, 16, 4), a) << "the first frame after a size change is never blended";
  EXPECT_EQ(present(a, 16, 4), a);
  EXPECT_EQ(present(0xFFFFFFFFu, 16, 4), 0xFFFFFFFFu) << "a scene cut is shown as it is";
  // 32 pixels are the 8 x 4 image; the final 0 marks the frame as ineligible.
  std::vector<uint32_t> img(32, a);
  smooth_60_present(img.data(), 8, 4, 0);
  EXPECT_FALSE(g_smooth_60_state.valid) << "an ineligible frame resets the state";
  g_smooth_60fps = 0;
}

TEST_F(HostPresent, A24BitMovieAfterAGapBlanksTwoScanOuts) {
  show_filled_display(240, 0x7FFF);
  gpu_write_gp1(0x08000011);  // 24-bit
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  ASSERT_EQ(info.depth24, 1);
  std::vector<uint32_t> out(size_t(info.width) * info.frame_height);
  // A call uses up one pending blank. VRAM is filled with 0x7FFF, so a black first pixel can come
  // from the cut-over alone.
  auto black = [&] {
    depth24_stage_scanout(&info, out.data(), info.width);
    return out[0] == 0xFF000000u;
  };
  // The arguments are 24-bit display, MDEC busy now, and MDEC busy within the last 30 vblanks.
  depth24_cutover_step(0, 0, 0);  // a 15-bit display before the movie
  depth24_cutover_step(1, 1, 1);  // the movie starts
  EXPECT_EQ(s_d24_cutover_blank, 2);
  EXPECT_TRUE(black());
  EXPECT_TRUE(black());
  EXPECT_FALSE(black()) << "two scan-outs only";
  // The third argument stays 1 through the pause, so the restart below does not arm the blank
  // again.
  depth24_cutover_step(1, 0, 1);  // MDEC idle for less than 30 vblanks
  depth24_cutover_step(1, 1, 1);  // and back
  EXPECT_EQ(s_d24_cutover_blank, 0) << "a movie restarting within 30 vblanks is not blanked";
  EXPECT_FALSE(black());
  // With the third argument at 0 the gap counts as a long one, and the next start sets the counter
  // back to 2.
  depth24_cutover_step(1, 0, 0);  // more than 30 vblanks without MDEC
  depth24_cutover_step(1, 1, 1);
  EXPECT_EQ(s_d24_cutover_blank, 2) << "after a gap of 30 vblanks it is";
}

}  // namespace
