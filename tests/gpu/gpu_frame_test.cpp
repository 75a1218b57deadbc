// One small frame drawn end to end through GP0/GP1 words, as a DMA list would deliver them, into the software
// rasteriser, checked at hand-computed pixel values; its VRAM hash is kept beside them only as a regression guard.
#include "gpu_test_support.h"

using namespace gputest;

namespace {

uint64_t vram_fnv() {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(gpu_get_vram());
  uint64_t h = 0xCBF29CE484222325ull;
  for (int i = 0; i < gpu_get_vram_bytes(); ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

TEST(GpuFrame, SmallSceneThroughTheWholePath) {
  reset_gpu_software();
  const uint32_t gp1[] = {0x00000000, 0x08000001, 0x05000000, 0x06C60260, 0x07040010, 0x03000000};
  for (uint32_t w : gp1) gpu_write_gp1(w);
  const uint32_t words[] = {
      0xE100000A,                                  // texture page x 10 (VRAM x 640), 4-bit, blend mode 0
      0xE3000000, 0xE4000000u | (239u << 10) | 319u,  // drawing area 320 x 240
      0xE5000000u | (4u << 11) | 8u,               // drawing offset (8, 4)
      0x02400000, 0x00000000, (240u << 16) | 320u,  // clear to blue 8
      // 4-bit texture: 4 x 2 VRAM pixels at (640, 0), every pixel holding indices 0, 1, 2, 3.
      0xA0000000, 640u, (2u << 16) | 4u, 0x32103210, 0x32103210, 0x32103210, 0x32103210,
      // CLUT at (0, 480): transparent, red, green, blue.
      0xA0000000, (480u << 16), (1u << 16) | 16u, 0x001F0000, 0x7C0003E0, 0, 0, 0, 0, 0, 0,
      0x20FFFFFF, (10u << 16) | 10u, (10u << 16) | 20u, (20u << 16) | 10u,  // white triangle
      0x64808080, (40u << 16) | 40u, (480u << 22), (2u << 16) | 8u,           // 8 x 2 sprite from the texture
      0x620000F8, (100u << 16) | 100u, (4u << 16) | 4u,                       // semi-transparent red square
      0x4000FF00, (50u << 16) | 200u, (50u << 16) | 203u,                     // green line
  };
  for (uint32_t w : words) gpu_write_gp0(w);

  const uint16_t blue8 = 8 << 10;
  struct Probe {
    const char* what;
    int x, y;
    uint16_t want;
  } probes[] = {
      {"background", 0, 0, blue8},
      {"triangle top-left corner (offset applied)", 18, 14, 0x7FFF},
      {"triangle right end of row 0", 27, 14, 0x7FFF},
      {"right of the triangle", 28, 14, blue8},
      {"triangle bottom row excluded", 18, 24, blue8},
      {"sprite texel index 0 is transparent", 48, 44, blue8},
      {"sprite index 1 red", 49, 44, 0x001F},
      {"sprite index 2 green", 50, 44, 0x03E0},
      {"sprite index 3 blue", 51, 45, 0x7C00},
      {"sprite ends after 8 columns", 56, 44, blue8},
      {"semi-transparent red averages with blue 8", 108, 104, (uint16_t)(15 | (4 << 10))},
      {"line start", 208, 54, 0x03E0},
      {"line end", 211, 54, 0x03E0},
      {"past the line", 212, 54, blue8},
  };
  for (const auto& p : probes) EXPECT_EQ(vram_at(p.x, p.y), p.want) << p.what;

  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  ASSERT_EQ(d.width, 320);
  ASSERT_EQ(d.height, 240);
  std::vector<uint32_t> frame((size_t)d.width * d.height);
  ASSERT_EQ(gr_render_display(frame.data(), d.width * 4, d.display_x, d.display_y, d.width, d.height), 320 * 240);
  EXPECT_EQ(frame[14 * 320 + 18], 0xFFFFFFFFu);
  EXPECT_EQ(frame[44 * 320 + 49], 0xFFFF0000u);
  EXPECT_EQ(frame[0], 0xFF000042u) << "blue 8 expands to 0x42";

  EXPECT_EQ(vram_fnv(), 8159780669447240453ull) << "regression guard only: update when a hand-checked value above changes";
}

}  // namespace
