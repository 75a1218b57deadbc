// The on-screen display's pictures on a stepped clock: what a notification keeps, the picture's size for one to
// three lines, expiry across the 32-bit wrap and the present it still owes, the status line under a notification,
// unchanged diagnostics, the volume bar's picture and the "?" cell; and the SDL drawing's scale and margin on a
// software renderer. Test thread only.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host_sdl.h"
#include "host/osd.h"

namespace {

uint32_t s_now = 0;
uint32_t clock_now() { return s_now; }

class Osd : public ::testing::Test {
 protected:
  void SetUp() override {
    host_osd_reset_for_test();
    host_osd_set_clock(clock_now);
    s_now = 1000;
  }
  void TearDown() override { host_osd_reset_for_test(); }
};

struct Pic {
  const uint32_t* px = nullptr;
  int32_t w = 0, h = 0;
  int shown = 0;
  uint32_t at(int x, int y) const { return px[y * w + x]; }
  // The w x h cell at (x, y) as one vector.
  std::vector<uint32_t> cell(int x, int y, int cw, int ch) const {
    std::vector<uint32_t> out;
    for (int r = y; r < y + ch; ++r)
      for (int c = x; c < x + cw; ++c) out.push_back(at(c, r));
    return out;
  }
};

Pic image() {
  Pic p;
  p.shown = host_osd_image(&p.px, &p.w, &p.h);
  return p;
}

Pic volume() {
  Pic p;
  p.shown = host_osd_volume_image(&p.px, &p.w, &p.h);
  return p;
}

std::string notification() {
  char text[200];
  host_osd_notification(text, sizeof text, nullptr);
  return text;
}

}  // namespace

TEST_F(Osd, PicturesSizesAndWhatTheyKeep) {
  const std::string hundred(100, 'N'), seventy(70, 'D');
  host_osd_push(hundred.c_str(), 3000);
  EXPECT_EQ(notification(), hundred.substr(0, 63));
  Pic p = image();
  ASSERT_EQ(p.shown, 1);
  EXPECT_EQ(p.w, 1016);
  EXPECT_EQ(p.h, 24);

  EXPECT_EQ(host_osd_set_diagnostics(seventy.c_str(), "second line"), 1);
  p = image();
  EXPECT_EQ(p.w, 1016) << "the 70 characters are cut to 63";
  EXPECT_EQ(p.h, 56) << "a notification and two diagnostics lines";
  EXPECT_EQ(p.at(0, 0), 0xFF202020u);
  EXPECT_EQ(host_osd_set_diagnostics(seventy.c_str(), "second line"), 0) << "the same lines again change nothing";
  EXPECT_EQ(host_osd_set_diagnostics(nullptr, nullptr), 0) << "both empty: nothing shown";
  EXPECT_EQ(host_osd_needs_present(), 1) << "the notification is still live";

  // A notification hides the status line; when it expires, the status line returns.
  host_osd_set_status("STATUS");
  host_osd_push("NOTE", 500);
  p = image();
  EXPECT_EQ(p.w, 16 * 4 + 8);
  s_now += 500;
  p = image();
  ASSERT_EQ(p.shown, 1);
  EXPECT_EQ(p.w, 16 * 6 + 8) << "the status line is back";
  host_osd_set_status(nullptr);
  EXPECT_EQ(image().shown, 0);
  EXPECT_EQ(host_osd_needs_present(), 1) << "one more present removes the status line";
  host_osd_present_done();
  EXPECT_EQ(host_osd_needs_present(), 0);

  // A notification of several lines keeps four of them, each cut to 63 characters, one under the other.
  host_osd_push(("ONE\n" + seventy + "\nTHREE\nFOUR\nFIVE").c_str(), 500);
  EXPECT_EQ(notification().substr(0, 4 + 63 + 1), "ONE\n" + seventy.substr(0, 63) + "\n");
  EXPECT_EQ(notification().substr(4 + 63 + 1), "THREE\nFOUR") << "the fifth line dropped";
  p = image();
  EXPECT_EQ(p.w, 1016);
  EXPECT_EQ(p.h, 72) << "four lines: the fifth is dropped";
  const std::vector<uint32_t> fourth = p.cell(4, 4 + 48, 16, 16);
  EXPECT_NE(std::count(fourth.begin(), fourth.end(), 0xFFFFFFFFu), 0) << "the fourth line's F drawn";
  s_now += 500;

  // Nothing for null or empty texts.
  const uint32_t pushes = host_osd_pushes();
  host_osd_push(nullptr, 100);
  host_osd_push("", 100);
  EXPECT_EQ(host_osd_pushes(), pushes);
}

TEST_F(Osd, ExpiryAcrossTheTickWrapAndTheLastPresent) {
  for (const uint32_t start : {1000u, 0xFFFFFC00u}) {
    SCOPED_TRACE(start);
    host_osd_reset_for_test();
    host_osd_set_clock(clock_now);
    s_now = start;
    host_osd_push("PUSHED", 0);  // 0 ms: the default 2000
    s_now = start + 1999;
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(notification(), "PUSHED");
    s_now = start + 2000;
    EXPECT_EQ(host_osd_needs_present(), 1) << "gone, with one more present owed";
    EXPECT_EQ(notification(), "");
    EXPECT_EQ(image().shown, 0);
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 0);
  }
}

TEST_F(Osd, VolumeBarPicture) {
  EXPECT_EQ(host_volume_get(), 100);
  EXPECT_EQ(volume().shown, 0);
  EXPECT_EQ(host_volume_adjust(-150), 0);
  Pic v = volume();
  ASSERT_EQ(v.shown, 1);
  ASSERT_EQ(v.w, 32);
  ASSERT_EQ(v.h, 240);
  int fill = 0;
  for (int i = 0; i < 32 * 240; ++i) fill += v.px[i] == 0xFFFFFFFFu;
  EXPECT_EQ(fill, 0) << "volume 0 has no fill";

  EXPECT_EQ(host_volume_adjust(50), 50);
  v = volume();
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool frame = y < 4 || y >= 236 || x < 4 || x >= 28;
      const bool filled = !frame && y >= 120 && y <= 235;
      const uint32_t want = frame ? 0xFFE0E0E0u : filled ? 0xFFFFFFFFu : 0xFF202020u;
      ASSERT_EQ(v.at(x, y), want) << x << "," << y;
    }
  s_now += 1999;
  EXPECT_EQ(host_osd_needs_present(), 1);
  s_now += 1;
  EXPECT_EQ(host_osd_needs_present(), 1) << "the expired bar owes one more present";
  EXPECT_EQ(volume().shown, 0);
  host_osd_present_done();
  EXPECT_EQ(host_osd_needs_present(), 0);
  EXPECT_EQ(host_osd_show_volume(150, 10), int(s_now + 10));
  host_volume_set(-3);
  EXPECT_EQ(host_volume_get(), 0);
}

TEST_F(Osd, CharactersWithoutAGlyphDrawTheQuestionMarkCell) {
  // Each character is a 16 x 16 cell from (4 + 16k, 4); lower case draws as upper case.
  host_osd_push("?\t\xC3" "aA", 1000);
  const Pic p = image();
  ASSERT_EQ(p.w, 16 * 5 + 8);
  const std::vector<uint32_t> question = p.cell(4, 4, 16, 16);
  EXPECT_EQ(p.cell(20, 4, 16, 16), question) << "a tab";
  EXPECT_EQ(p.cell(36, 4, 16, 16), question) << "byte 0xC3";
  EXPECT_EQ(p.cell(52, 4, 16, 16), p.cell(68, 4, 16, 16)) << "a as A";
  EXPECT_NE(p.cell(68, 4, 16, 16), question);
  int white = 0;
  for (uint32_t c : question) white += c == 0xFFFFFFFFu;
  EXPECT_GT(white, 0);
}

TEST_F(Osd, SdlDrawingScaleAndMargin) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  host_osd_push("A", 60000);  // a 24 x 24 picture
  const struct {
    int w, h, scale;
  } cases[] = {{640, 480, 1}, {1920, 1080, 2}, {400, 4320, 8}, {400, 9000, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_FillRect(surface, nullptr, 0xFF0000FFu);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(r, nullptr);
    host_osd_draw_sdl(r);
    SDL_RenderPresent(r);
    const auto px = [&](int x, int y) {
      return static_cast<const uint32_t*>(surface->pixels)[size_t(y) * size_t(surface->pitch / 4) + size_t(x)];
    };
    const int m = 8 * c.scale, side = 24 * c.scale;
    EXPECT_EQ(px(m, m), 0xFF202020u) << "the picture's corner at the margin";
    EXPECT_EQ(px(m + side - 1, m + side - 1), 0xFF202020u);
    EXPECT_EQ(px(m - 1, m), 0xFF0000FFu);
    EXPECT_EQ(px(m + side, m), 0xFF0000FFu);
    EXPECT_EQ(px(m, m + side), 0xFF0000FFu);
    host_sdl_destroy_renderer(r);  // the host's own, so that the cached textures go with the renderer
    SDL_FreeSurface(surface);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
