// Texture replacement end to end on llvmpipe: GP0 words through the real GPU port into the OpenGL back end at
// internal scale 2, a Beetle-style pack of a real PNG named by zlib's crc32, and the drawn pixels read back at the
// internal resolution.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <vector>

#include "gl/coh_fixture.h"
#include "gl/gl_backend.h"
#include "gpu/gpu_backend.h"
#include "hdtex/hdtex_fixture.h"
#include "hdtex/gpu_hd_textures.h"
#include "support/test_tmp.h"

// The coherence fixture resets what the renderer's netplay question answers; these tests never run netplay.
int g_coh_test_netplay = 0;
extern "C" int psx_netplay_active(void) { return g_coh_test_netplay; }

namespace {
namespace fs = std::filesystem;

constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u;  // RGBA8 bytes R, G, B, A little-endian
constexpr uint16_t kGreen = 0x03E0;                          // the texture's own colour (palette entry 1)

uint32_t crc_words(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> b;
  for (uint16_t w : words) {
    b.push_back(uint8_t(w));
    b.push_back(uint8_t(w >> 8));
  }
  return uint32_t(crc32(0, b.data(), uInt(b.size())));
}

struct Scene {
  std::vector<uint16_t> texture = std::vector<uint16_t>(16 * 64, 0x1111);  // every texel palette entry 1
  std::vector<uint16_t> palette = std::vector<uint16_t>(16, 0);
  Scene() { palette[1] = kGreen; }
};

// A 128 x 128 checkerboard of 4 x 4-pixel cells, red at the top left.
void write_checkerboard(const fs::path& file) {
  std::vector<uint8_t> rgba(128 * 128 * 4);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const uint32_t c = ((x / 4 + y / 4) & 1) ? kBlue : kRed;
      memcpy(&rgba[size_t(y * 128 + x) * 4], &c, 4);
    }
  ASSERT_TRUE(hdfix::write_png(file, 128, 128, rgba));
}

void upload_words(int x, int y, int w, int h, const std::vector<uint16_t>& words) {
  gpu_write_gp0(0xA0000000u);
  gpu_write_gp0(uint32_t(y) << 16 | uint32_t(x));
  gpu_write_gp0(uint32_t(h) << 16 | uint32_t(w));
  for (size_t i = 0; i < words.size(); i += 2)
    gpu_write_gp0(uint32_t(words[i]) | (i + 1 < words.size() ? uint32_t(words[i + 1]) << 16 : 0u));
}

// The texture at (640, 0) (texture page 10, 4-bit), its palette at (0, 480), drawn raw as a 64 x 64 sprite at
// the origin.
void draw_sprite() {
  gpu_write_gp0(0xE3000000u);
  gpu_write_gp0(0xE4000000u | 511u << 10 | 1023u);
  gpu_write_gp0(0xE5000000u);
  gpu_write_gp0(0xE2000000u);
  gpu_write_gp0(0xE100000Au);
  gpu_write_gp0(0x65808080u);
  gpu_write_gp0(0);
  gpu_write_gp0(uint32_t(480 * 64) << 16);
  gpu_write_gp0(64u << 16 | 64u);
  gl_flush_batches(1, 1);
}

class HdTexturesGl : public ::testing::Test {
 protected:
  fs::path dir;
  char msg[512] = {0};
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(2), 1) << gl_test_log();
    coh::reset_state();
    gpu_hd_textures_bind_vram(coh::vram());
    gr_use_table_for_tests(&GL_BACKEND, 1);
    dir = tovrik_test_dir();
  }
  void TearDown() override {
    gpu_hd_textures_shutdown();
    gr_use_table_for_tests(nullptr, 0);
    s_hd_native_authority = 0;
  }
  std::vector<uint32_t> read_back() {
    std::vector<uint32_t> px(128 * 128);
    int w = 0, h = 0;
    EXPECT_GT(gl_renderer_read_display_hires(0, 0, 64, 64, px.data(), int(px.size()), &w, &h), 0);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    return px;
  }
  static int colour_of(uint32_t argb) {
    const int r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    if (r > 200 && g < 60 && b < 60) return 'r';
    if (b > 200 && r < 60 && g < 60) return 'b';
    if (g > 200 && r < 60 && b < 60) return 'g';
    return '?';
  }
  // 1 when every cell's 2 x 2 centre has the checkerboard colour.
  static bool checkerboard(const std::vector<uint32_t>& px, std::string* why) {
    for (int cy = 0; cy < 32; ++cy)
      for (int cx = 0; cx < 32; ++cx)
        for (int k = 0; k < 4; ++k) {
          const int x = cx * 4 + 1 + (k & 1), y = cy * 4 + 1 + (k >> 1);
          const int want = ((cx + cy) & 1) ? 'b' : 'r';
          const int got = colour_of(px[size_t(y) * 128 + x]);
          if (got != want) {
            *why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + char(got);
            return false;
          }
        }
    return true;
  }
};

TEST_F(HdTexturesGl, BeetlePackReplacesTheSpriteUntilTheTextureChanges) {
  Scene s;
  const fs::path pack = dir / "pack";
  fs::create_directories(pack);
  char name[64];
  snprintf(name, sizeof name, "%08x-%08x.png", crc_words(s.texture), crc_words(s.palette));
  write_checkerboard(pack / name);
  ASSERT_EQ(gpu_hd_textures_configure(pack.c_str(), 1, 0, msg, sizeof msg), 1) << msg;
  upload_words(0, 480, 16, 1, s.palette);
  upload_words(640, 0, 16, 64, s.texture);
  draw_sprite();
  std::string why;
  const std::vector<uint32_t> px = read_back();
  EXPECT_TRUE(checkerboard(px, &why)) << why;
  for (uint32_t p : px) ASSERT_NE(colour_of(p), 'g') << "the texture's own colour shows";
  GpuHdTextureDiag d;
  gpu_hd_textures_get_diag(&d);
  EXPECT_EQ(d.matched_draws, 2u);
  EXPECT_EQ(d.ready_draws, 2u);
  EXPECT_EQ(d.applied_draws, 2u);
  EXPECT_EQ(d.gl_uploads, 1u);
  draw_sprite();
  gpu_hd_textures_get_diag(&d);
  EXPECT_EQ(d.applied_draws, 4u);
  EXPECT_EQ(d.gl_uploads, 1u);

  // One word of the texture changes: the upload no longer hashes to the replacement.
  upload_words(640, 0, 1, 1, {0x1111});
  draw_sprite();
  for (uint32_t p : read_back()) {
    const int c = colour_of(p);
    ASSERT_TRUE(c != 'r' && c != 'b') << "still replaced";
  }
}

TEST_F(HdTexturesGl, ReplacementsOffDrawsTheTexturesOwnColour) {
  Scene s;
  const fs::path pack = dir / "pack";
  fs::create_directories(pack);
  char name[64];
  snprintf(name, sizeof name, "%08x-%08x.png", crc_words(s.texture), crc_words(s.palette));
  write_checkerboard(pack / name);
  ASSERT_EQ(gpu_hd_textures_configure(pack.c_str(), 0, 0, msg, sizeof msg), 1) << msg;
  upload_words(0, 480, 16, 1, s.palette);
  upload_words(640, 0, 16, 64, s.texture);
  draw_sprite();
  for (uint32_t p : read_back()) ASSERT_EQ(colour_of(p), 'g');
}

}  // namespace
