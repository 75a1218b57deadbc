// HD movie frames through the 24-bit CPU-frame present: a movie root written here (one movie of three source frames,
// an FMVHD003 index of 8 x 8 luma signatures computed by this test, flat-coloured PNG frames), a source picture shown
// on a 24-bit display at the frame's LBA: once the decoders have its frame the window shows the HD frame fitted by its
// own aspect; on a 15-bit display the picture is shown as it is.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "gl/gl_sdl.h"
#include "hdtex/gpu_fmv_hd.h"
#include "host_fakes.h"
#include "present/present_paths.h"
#include "present/present_swap.h"
#include "present_fixture.h"
#include "support/test_tmp.h"

namespace {
namespace fs = std::filesystem;

// Source frame f: grey cells whose pattern moves far between neighbouring frames.
std::vector<uint32_t> source_picture(uint32_t f) {
  std::vector<uint32_t> p(320 * 240);
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) {
      const uint32_t v = ((uint32_t(x * 8 / 320) + uint32_t(y * 6 / 240) * 3 + f * 5) % 8) * 30;
      p[size_t(y) * 320 + x] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  return p;
}

// The 8 x 8 cell means of luma (77 R + 150 G + 29 B) >> 8 over the whole picture.
std::vector<uint8_t> signature(const std::vector<uint32_t>& p) {
  std::vector<uint8_t> cells;
  for (int j = 0; j < 8; j++)
    for (int i = 0; i < 8; i++) {
      uint64_t sum = 0, n = 0;
      for (int y = 240 * j / 8; y < 240 * (j + 1) / 8; y++)
        for (int x = 320 * i / 8; x < 320 * (i + 1) / 8; x++, n++) {
          const uint32_t px = p[size_t(y) * 320 + x];
          sum += (77 * ((px >> 16) & 255) + 150 * ((px >> 8) & 255) + 29 * (px & 255)) >> 8;
        }
      cells.push_back(uint8_t(sum / n));
    }
  return cells;
}

void put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; i++) b->push_back(uint8_t(v >> (8 * i)));
}

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool write_png(const fs::path& path, int w, int h, const uint8_t rgb[3]) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = rgb[0], px[i + 1] = rgb[1], px[i + 2] = rgb[2], px[i + 3] = 255;
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = uint32_t(w);
  img.height = uint32_t(h);
  img.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr) != 0;
}

const uint8_t kHd[3][3] = {{200, 30, 40}, {30, 180, 60}, {50, 60, 220}};

std::vector<uint32_t> s_window;
void before_swap() {
  int w = 0, h = 0;
  present_window_size(&w, &h);
  s_window = pres::read_colour(0, 0, 0, w, h);
}

TEST(PresentFmv, TwentyFourBitFrameShowsItsHdFrame) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
  pres::reset_host_fakes();
  const fs::path root = tovrik_test_dir() / "fmv";
  fs::create_directories(root / "clip" / "frames");
  ASSERT_TRUE(write_file(root / "liste.txt", {'c', 'l', 'i', 'p', '\n'}));
  std::vector<uint8_t> ix = {'F', 'M', 'V', 'H', 'D', '0', '0', '3'};
  put32(&ix, 3);
  for (uint32_t v : {8u, 8u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 100u, 400u}) put32(&ix, v);
  for (uint32_t f = 0; f < 3; f++) {
    const std::vector<uint8_t> s = signature(source_picture(f));
    ix.insert(ix.end(), s.begin(), s.end());
  }
  for (uint32_t lba : {100u, 200u, 300u}) put32(&ix, lba);
  ASSERT_TRUE(write_file(root / "clip" / "index.bin", ix));
  for (int f = 0; f < 3; f++) {
    char name[32];
    snprintf(name, sizeof name, "%06d.png", f);
    ASSERT_TRUE(write_png(root / "clip" / "frames" / name, 64, 48, kHd[f]));
  }
  gpu_fmv_hd_shutdown();
  setenv("PSX_FMV_HD_DIR", root.c_str(), 1);
  SDL_Window* win = glsdl_create_hidden_window(640, 480);
  ASSERT_NE(win, nullptr);
  ASSERT_EQ(glsdl_make_current(win, s_ctx), 1);
  s_win = win;
  g_present_test_before_swap = before_swap;
  gl_renderer_set_post_gamma(1.0f);
  gl_renderer_set_scanlines(0, 0.5f);
  gl_renderer_set_fmv_chroma_smoothing(0);

  const std::vector<uint32_t> picture = source_picture(1);
  const uint32_t grey = pres::rgba(int(picture[0] >> 16 & 255), int(picture[0] >> 8 & 255), int(picture[0] & 255),
                                   255);
  gl_renderer_note_present_depth24(0);
  gl_renderer_present(picture.data(), 320, 240, 0, 0, 0, 1000, 1, 0, 1, 100, 250, 1);
  EXPECT_EQ(s_window[size_t(479) * 640], grey) << "15-bit: the picture itself";

  gl_renderer_note_present_depth24(1);
  const uint32_t want = pres::rgba(kHd[1][0], kHd[1][1], kHd[1][2], 255);
  bool shown = false;
  for (int i = 0; i < 3000 && !shown; ++i) {
    gl_renderer_present(picture.data(), 320, 240, 0, 0, 0, 1000 + uint64_t(i), 2 + uint32_t(i), 0, 1, 100, 250, 1);
    shown = s_window[size_t(240) * 640 + 320] == want;
    if (!shown) {
      ASSERT_EQ(s_window[size_t(479) * 640], grey) << "until its HD frame is ready the picture is shown";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_TRUE(shown) << "frame 1's HD frame replaces the picture";
  EXPECT_EQ(s_window[0], want) << "the 4:3 HD frame fills the 4:3 window";

  g_present_test_before_swap = nullptr;
  gl_renderer_note_present_depth24(0);
  gpu_fmv_hd_shutdown();
  unsetenv("PSX_FMV_HD_DIR");
  s_win = gl_test_window();
  glsdl_make_current(s_win, s_ctx);
  glsdl_destroy_window(win);
}
}  // namespace
