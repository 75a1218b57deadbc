// Software rasteriser texturing: texel fetch, CLUTs, the texture window, modulation, blending, bilinear weights and
// the textured primitives.
#include "gpu/sw_internal.h"
#include "gpu/sw_renderer.h"
#include "gpu_test_support.h"

using namespace gputest;

namespace {

uint16_t rgb(int r, int g, int b) { return (uint16_t)(r | (g << 5) | (b << 10)); }
// Texture page 1 (x 64) at y 0, 15-bit depth; 4-bit CLUT pages use the same base.
constexpr uint16_t kPage15 = 0x101, kPage4 = 0x001;

TEST(SwTexture, FourBitClutZeroIsTransparentAndBlackWithBit15IsDrawn) {
  reset_gpu_software();
  vram_set(64, 0, 0x0010);   // indices: u=0 -> 0, u=1 -> 1
  vram_set(0, 500, 0x0000);  // CLUT entry 0: transparent
  vram_set(1, 500, 0x8000);  // CLUT entry 1: opaque black
  vram_set(200, 200, 0x1234);
  vram_set(201, 200, 0x1234);
  sw_draw_textured_rect(200, 200, 2, 1, 0, 0, 0, 500, kPage4);
  EXPECT_EQ(vram_at(200, 200), 0x1234);
  EXPECT_EQ(vram_at(201, 200), 0x8000);
}

TEST(SwTexture, EightBitIndicesAndTheTextureWindow) {
  reset_gpu_software();
  vram_set(64, 0, 0x0201);  // 8-bit: u=0 -> index 1, u=1 -> index 2
  vram_set(1, 500, rgb(1, 0, 0));
  vram_set(2, 500, rgb(2, 0, 0));
  EXPECT_EQ(texel_fetch(0, 0, 0x081, 0, 500), rgb(1, 0, 0));
  EXPECT_EQ(texel_fetch(1, 0, 0x081, 0, 500), rgb(2, 0, 0));
  for (int u = 0; u < 16; ++u) vram_set(64 + u, 0, (uint16_t)(0x100 + u));
  sw_set_texture_window(1u | (1u << 10));  // mask x 1, offset x 1 (8-texel units)
  for (int u = 0; u < 8; ++u) EXPECT_EQ(texel_fetch(u, 0, kPage15, 0, 0), 0x108 + u) << "u " << u;
  sw_set_texture_window(0);
}

TEST(SwTexture, ModulationAndRawTexture) {
  struct Case {
    const char* name;
    int mod, raw;
    uint16_t want;
  } cases[] = {
      {"128 is neutral", 128, 0, rgb(20, 4, 0)},
      {"255 saturates 20 to 31", 255, 0, rgb(31, 7, 0)},
      {"64 halves", 64, 0, rgb(10, 2, 0)},
      {"raw ignores modulation", 255, 1, rgb(20, 4, 0)},
  };
  for (const auto& c : cases) {
    reset_gpu_software();
    vram_set(64, 0, rgb(20, 4, 0));
    sw_set_color_modulation(c.mod, c.mod, c.mod, c.raw);
    sw_draw_textured_rect(10, 10, 1, 1, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(vram_at(10, 10), c.want) << c.name;
  }
}

TEST(SwTexture, BlendingAppliesOnlyToTexelsWithBit15) {
  reset_gpu_software();
  vram_set(64, 0, rgb(10, 10, 10));
  vram_set(65, 0, (uint16_t)(0x8000 | rgb(10, 10, 10)));
  vram_set(10, 10, rgb(5, 5, 5));
  vram_set(11, 10, rgb(5, 5, 5));
  sw_set_semi_transparency(1, 1);
  sw_draw_textured_rect(10, 10, 2, 1, 0, 0, 0, 0, kPage15);
  EXPECT_EQ(vram_at(10, 10), rgb(10, 10, 10)) << "opaque texel";
  EXPECT_EQ(vram_at(11, 10), 0x8000 | rgb(15, 15, 15)) << "semi-transparent texel adds and keeps bit 15";
}

TEST(SwTexture, PlainRectanglesAreNeverMirroredScaledOnesAre) {
  reset_gpu_software();
  for (int u = 0; u < 17; ++u) vram_set(64 + u, 0, (uint16_t)(u + 1));
  sw_draw_textured_rect(0, 10, 4, 1, 0, 0, 0, 0, kPage15);
  sw_draw_textured_rect_scaled(0, 11, 4, 1, 4, 0, 0, 1, 0, 0, kPage15);
  sw_draw_textured_rect_scaled(0, 12, 32, 1, 0, 0, 16, 1, 0, 0, kPage15);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(vram_at(x, 10), x + 1) << "plain x " << x;
    EXPECT_EQ(vram_at(x, 11), 5 - x) << "mirrored x " << x;  // u = 4, 3, 2, 1
  }
  for (int x = 0; x < 32; ++x) EXPECT_EQ(vram_at(x, 12), x / 2 + 1) << "doubled x " << x;
}

TEST(SwTexture, TexturedTriangleSamplesAndDegenerateOnesClearRequests) {
  reset_gpu_software();
  for (int u = 0; u < 8; ++u) vram_set(64 + u, 0, (uint16_t)(u + 1));
  sw_draw_textured_triangle(0, 0, 0, 0, 4, 0, 4, 0, 0, 4, 0, 0, 0, 0, kPage15);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(vram_at(x, 0), x + 1) << "row 0 x " << x;
  EXPECT_EQ(vram_at(0, 2), 1);
  EXPECT_EQ(vram_at(1, 2), 2);
  EXPECT_EQ(vram_at(2, 2), 0);

  sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
  sw_draw_textured_triangle(0, 20, 0, 0, 2, 22, 0, 0, 4, 24, 0, 0, 0, 0, kPage15);  // collinear
  EXPECT_EQ(g_sw.precise_valid, 0);
  EXPECT_EQ(vram_at(2, 22), 0);
}

// On native pixels u runs over the plane, rounded with halves down: texel 0 to 1 across 8 pixels shows texel 1 past
// the middle, and a polygon that doubles its texels shows each on two pixels, as a sprite does. At scale 2 each hi-res pixel samples at its centre's place on the native grid: a texel-for-pixel triangle fills
// each native pixel's 2 x 2 block with its texel, as a sprite does, and the stretched one steps where u passes 1/2,
// half-way through native pixel 4 (its left half samples 3.75, its right half 4.25).
TEST(SwTexture, TrianglesSampleTheRoundedPlaneAtEveryScale) {
  reset_gpu_software();
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) vram_set(64 + u, v, (uint16_t)(u + 1));  // u + 1 in every row
  sw_draw_textured_triangle(0, 0, 0, 0, 8, 0, 1, 0, 0, 8, 0, 0, 0, 0, kPage15);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(vram_at(x, 0), x < 5 ? 1 : 2) << "native x " << x;
  sw_draw_textured_triangle(0, 4, 0, 4, 16, 4, 8, 4, 0, 12, 0, 12, 0, 0, kPage15);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(vram_at(x, 4), x / 2 + 1) << "doubled x " << x;

  sw_renderer_set_scale(2);
  int w = 0, h = 0;
  const uint16_t* hr = sw_hires_surface(&w, &h);
  ASSERT_NE(hr, nullptr);
  sw_draw_textured_triangle(100, 0, 0, 0, 108, 0, 8, 0, 100, 8, 0, 8, 0, 0, kPage15);
  sw_draw_textured_rect(100, 20, 8, 8, 0, 0, 0, 0, kPage15);
  sw_draw_textured_triangle(200, 0, 0, 0, 208, 0, 1, 0, 200, 8, 0, 0, 0, 0, kPage15);
  for (int X = 0; X < 14; ++X) {
    EXPECT_EQ(hr[(size_t)2 * w + 200 + X], X / 2 + 1) << "texel for pixel, hi-res x " << X;
    EXPECT_EQ(hr[(size_t)2 * w + 200 + X], hr[(size_t)40 * w + 200 + X]) << "as the sprite, hi-res x " << X;
    EXPECT_EQ(hr[(size_t)400 + X], X < 9 ? 1 : 2) << "stretched, hi-res x " << X;
  }
  sw_renderer_set_scale(1);
}

TEST(SwTexture, ShadedTexturedTriangleModulatesPerVertexColour) {
  reset_gpu_software();
  for (int u = 0; u < 8; ++u) vram_set(64 + u, 0, rgb(16, 16, 16));
  // Every vertex 0x404040 (5-bit 8): texel 16 x 8 / 16 = 8.
  sw_draw_shaded_textured_triangle(0, 0, 0, 0, 0x404040, 4, 0, 4, 0, 0x404040, 0, 4, 0, 0, 0x404040, 0, 0, kPage15,
                                   0);
  EXPECT_EQ(vram_at(1, 0), rgb(8, 8, 8));
}

TEST(SwTexture, BilinearWeightsAndLimits) {
  reset_gpu_software();
  vram_set(64 + 4, 0, rgb(10, 0, 0));
  vram_set(64 + 5, 0, rgb(20, 0, 0));
  vram_set(64 + 6, 0, rgb(30, 0, 0));
  sw_rect_uv_limits(0, 256, 0, 256);
  // Fraction 0 in u: the texel and its left neighbour weigh 128 each; v exactly centred (fraction 128).
  EXPECT_EQ(texel_fetch_bilinear(5.0f, 0.5f, kPage15, 0, 0), rgb(15, 0, 0));
  // Fraction 128 in both: the texel alone.
  EXPECT_EQ(texel_fetch_bilinear(5.5f, 0.5f, kPage15, 0, 0), rgb(20, 0, 0));
  // A transparent neighbour gets no weight.
  vram_set(64 + 4, 0, 0);
  EXPECT_EQ(texel_fetch_bilinear(5.0f, 0.5f, kPage15, 0, 0), rgb(20, 0, 0));
  // Limits keep the filter inside the sampled texels: u clamped to 5..5 never sees 6.
  sw_rect_uv_limits(5, 6, 0, 1);
  EXPECT_EQ(texel_fetch_bilinear(5.9f, 0.5f, kPage15, 0, 0), rgb(20, 0, 0));
}

TEST(SwTexture, UvLimitsOfTriangles) {
  reset_gpu_software();
  const int x[3] = {0, 16, 0}, y[3] = {0, 0, 16}, u[3] = {0, 16, 0}, v[3] = {0, 0, 16};
  sw_tri_uv_limits(x, y, u, v);
  const int32_t* lim = sw_uv_limits();
  EXPECT_EQ(lim[0], 0);
  EXPECT_EQ(lim[1], 0);
  EXPECT_EQ(lim[2], 15) << "u grows with x: the far texel is never sampled";
  EXPECT_EQ(lim[3], 15);
  const int um[3] = {250, 260, 250};
  sw_tri_uv_limits(x, y, um, v);
  EXPECT_EQ(lim[0], 0);
  EXPECT_EQ(lim[2], 255) << "crossing a page boundary covers the whole axis";
}

}  // namespace
