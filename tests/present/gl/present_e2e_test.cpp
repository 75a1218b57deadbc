// End to end on llvmpipe: a test card of fills and image uploads written through the GPU front end (GP0) into
// GL_BACKEND at scale 1, shown by gl_renderer_present_vram in a window twice the display size with nearest
// sampling, and taken through the screenshot path: the PNG equals the software back end's scan-out of the same
// stream (its displayed VRAM words in the GL surface's colour basis), resampled by the present program's mapping
// (each window pixel centre onto the texel its coordinate falls in). Presenting reads nothing back: no read-back record (coherence kind 7) is added per presented frame.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "host_fakes.h"
#include "present/present_paths.h"
#include "png_read.h"
#include "present_fixture.h"
#include "support/test_tmp.h"

// The fake mailbox's request (present_paths_test.cpp).
namespace pres {
void request_shot(const std::string& path);
}

namespace {

// The display: 15-bit 320 x 240 at (0, 0), NTSC.
void display_320x240() {
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x06000000 | (0xC60u << 12) | 0x260u);
  gpu_write_gp1(0x07000000 | (256u << 10) | 16u);
  gpu_write_gp1(0x08000001);
  gpu_write_gp1(0x03000000);  // display on
}

uint32_t bgr(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

// Fills in several colours, then two image uploads of a per-pixel pattern.
std::vector<uint32_t> test_card_stream() {
  std::vector<uint32_t> s;
  auto fill = [&](uint32_t colour, int x, int y, int w, int h) {
    s.push_back(0x02000000u | colour);
    s.push_back(uint32_t(y) << 16 | uint32_t(x));
    s.push_back(uint32_t(h) << 16 | uint32_t(w));
  };
  fill(bgr(0, 0, 0), 0, 0, 320, 240);
  fill(bgr(248, 0, 0), 16, 16, 96, 64);
  fill(bgr(0, 248, 0), 128, 16, 96, 64);
  fill(bgr(0, 0, 248), 224, 96, 80, 112);
  fill(bgr(200, 200, 48), 0, 208, 320, 32);
  auto upload = [&](int x, int y, int w, int h) {
    s.push_back(0xA0000000u);
    s.push_back(uint32_t(y) << 16 | uint32_t(x));
    s.push_back(uint32_t(h) << 16 | uint32_t(w));
    for (int i = 0; i < w * h; i += 2) {
      auto px = [&](int k) { return uint32_t(((k * 7) ^ (k / w * 3)) & 0x7FFF); };
      s.push_back(px(i) | px(i + 1) << 16);
    }
  };
  upload(20, 100, 64, 48);
  upload(150, 120, 33, 17);
  return s;
}

int readbacks_since(uint64_t seq) {
  int n = 0;
  for (uint64_t i = seq; i < gl_renderer_coh_total(); ++i) {
    GlCohRecord r;
    if (gl_renderer_coh_get(i, &r) && r.kind == kCohReadBack) ++n;
  }
  return n;
}
}  // namespace

TEST(PresentEndToEnd, VramPresentShowsTheSoftwareScanOut) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  ASSERT_EQ(gl_test_renderer_restart(1), 1) << gl_test_log();
  pres::reset_host_fakes();
  SDL_Window* win = glsdl_create_hidden_window(640, 480);
  ASSERT_NE(win, nullptr);
  ASSERT_EQ(glsdl_make_current(win, s_ctx), 1);
  s_win = win;
  pres::plain_picture();
  const std::vector<uint32_t> stream = test_card_stream();

  // Software back end first: its VRAM scanned out.
  uint16_t* vram = gpu_get_vram();
  memset(vram, 0, 1024 * 512 * 2);
  s_vram = vram;
  sw_renderer_rebind_vram(vram);
  gr_use_table_for_tests(nullptr, 0);
  display_320x240();
  for (uint32_t w : stream) gpu_write_gp0(w);
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  ASSERT_EQ(info.width, 320);
  ASSERT_EQ(info.height, 240);
  // The software VRAM's displayed words in the GL surface's colour basis (accurate: k x 8; else k x 255 / 31).
  std::vector<uint32_t> scan(320 * 240);
  auto level = [](int k) { return s_accurate_blend ? k * 8 : int(std::lround(k * 255.0 / 31.0)); };
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint16_t v = vram[size_t(y) * 1024 + x];
      scan[size_t(y) * 320 + x] = uint32_t(level(v & 31)) << 16 | uint32_t(level(v >> 5 & 31)) << 8 |
                                  uint32_t(level(v >> 10 & 31));
    }

  // The same stream on GL_BACKEND from the same start, presented from the GL surfaces three times.
  memset(vram, 0, 1024 * 512 * 2);
  gl_coh_reset_at_init();
  flush_cpu_upload();
  gr_use_table_for_tests(&GL_BACKEND, 1);
  for (uint32_t w : stream) gpu_write_gp0(w);
  const uint64_t seq = gl_renderer_coh_total();
  const std::string path = (tovrik_test_dir() / "e2e.png").string();
  present_test_reread_env();
  pres::request_shot(path);
  for (int frame = 0; frame < 3; ++frame) gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(readbacks_since(seq), 0) << "presenting GL frames reads nothing back";
  gr_use_table_for_tests(nullptr, 0);

  int w = 0, h = 0;
  const std::vector<uint8_t> rgb = pres::decode_png(path, &w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  int diff = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const double tx = 0.5 + (x + 0.5) / 640 * 319, ty = 0.5 + (y + 0.5) / 480 * 239;
      const uint32_t want = scan[size_t(ty) * 320 + size_t(tx)];
      const uint8_t* got = &rgb[(size_t(y) * 640 + x) * 3];
      if (got[0] != (want >> 16 & 255) || got[1] != (want >> 8 & 255) || got[2] != (want & 255)) {
        if (diff++ == 0) {
          first_x = x, first_y = y;
          ADD_FAILURE() << std::hex << "got " << int(got[0]) << " " << int(got[1]) << " " << int(got[2]) << " want "
                        << want;
        }
      }
    }
  EXPECT_EQ(diff, 0) << "first at " << first_x << "," << first_y;
  s_win = gl_test_window();
  glsdl_make_current(s_win, s_ctx);
  glsdl_destroy_window(win);
}
