// Mask-stencil rebuilding over the VRAM surface and the widescreen targets: stencil bit 0 follows the colour's mask
// bit (alpha >= 0.5) where the stencil was stale, planted values elsewhere survive, and a second call finds nothing
// to do. Renderer on llvmpipe at scales 1 and 2.
#include "present/present_surfaces.h"

#include "present_fixture.h"

namespace {
// Alphas on both sides of 0.5 (127 is below it, 128 above), plus the extremes.
int alpha_at(int x, int y) {
  static const int kAlphas[5] = {127, 128, 0, 255, 128};
  return kAlphas[(x * 7 + y * 3) % 5];
}
int mask_bit(int x, int y) { return alpha_at(x, y) >= 128 ? 1 : 0; }
// Bit 1 set (a rebuild keeps it) and bit 0 alternating in 64-pixel blocks, so that inside every block a rebuild has
// bits to set and bits to clear.
constexpr int kBlock = 64;
int planted_block(int bx, int by) { return 2 | ((bx + by) & 1); }
int planted(int x, int y) { return planted_block(x / kBlock, y / kBlock); }
void plant(GLuint fbo, int w, int h) { pres::plant_stencil(fbo, w, h, kBlock, planted_block); }

void fill_alpha(GLuint tex, int w, int h) {
  std::vector<uint32_t> px((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[(size_t)y * w + x] = pres::rgba(x, y, 40, alpha_at(x, y));
  pres::upload(tex, 0, 0, w, h, px);
}

// Counts texels whose stencil is not what `want` gives, reporting the first few.
int stencil_mismatches(GLuint fbo, int w, int h, const std::function<int(int, int)>& want, const char* what) {
  const std::vector<uint8_t> st = pres::read_stencil(fbo, 0, 0, w, h);
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int have = st[(size_t)y * w + x], need = want(x, y);
      if (have != need && wrong++ < 3)
        ADD_FAILURE() << what << ": stencil at (" << x << ", " << y << ") is " << have << ", want " << need;
    }
  return wrong;
}

class Stencils : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int i = 0; i < kGlWideSlots; ++i) {
      if (s_wide_fbo[i]) {
        p_glDeleteFramebuffers(1, &s_wide_fbo[i]);
        p_glDeleteRenderbuffers(1, &s_wide_rb[i]);
        glDeleteTextures(1, &s_wide_tex[i]);
      }
      s_wide_fbo[i] = s_wide_rb[i] = s_wide_tex[i] = 0;
      s_wst_x0[i] = s_wst_y0[i] = s_wst_x1[i] = s_wst_y1[i] = 0;
    }
    g_wide_w = g_wide_off = 0;
    s_stencil_valid = 1;
    s_stencil_stale.valid = 0;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
};

TEST_F(Stencils, AtScale1TheWholeSurfaceAndEveryWideTargetFollowTheMaskBitOnce) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
  fill_alpha(s_hr_tex, 1024, 512);
  plant(s_hr_fbo, 1024, 512);
  g_wide_w = 368;
  g_wide_off = 24;
  ASSERT_EQ(wide_alloc_surface(1, &s_wide_tex[1], &s_wide_rb[1], &s_wide_fbo[1]), 1);
  fill_alpha(s_wide_tex[1], 368, 512);
  plant(s_wide_fbo[1], 368, 512);
  s_wst_x0[1] = 10;
  s_wst_x1[1] = 20;
  s_wst_y1[1] = 30;
  s_stencil_valid = 0;

  rebuild_mask_stencils();
  EXPECT_EQ(s_stencil_valid, 1);
  EXPECT_EQ(s_wst_x1[1], 0) << "the wide slot's stale box is emptied";
  auto rebuilt = [](int x, int y) { return 2 | mask_bit(x, y); };
  EXPECT_EQ(stencil_mismatches(s_hr_fbo, 1024, 512, rebuilt, "VRAM surface"), 0);
  EXPECT_EQ(stencil_mismatches(s_wide_fbo[1], 368, 512, rebuilt, "wide target"), 0);

  // Already valid: a second call touches nothing.
  plant(s_hr_fbo, 1024, 512);
  rebuild_mask_stencils();
  EXPECT_EQ(stencil_mismatches(s_hr_fbo, 1024, 512, planted, "after a second call"), 0);
}

TEST_F(Stencils, AboveScale1OnlyTheStaleBoxIsRebuilt) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  ASSERT_EQ(pres::renderer_at(2, false), 1) << gl_test_log();
  ASSERT_EQ(s_out_scale, 2);
  fill_alpha(s_hr_tex, 2048, 1024);
  plant(s_hr_fbo, 2048, 1024);
  s_stencil_stale = GlDirtyRect{100, 50, 163, 113, 1};  // inclusive guest corners
  s_stencil_valid = 0;

  rebuild_mask_stencils();
  EXPECT_EQ(s_stencil_valid, 1);
  EXPECT_EQ(s_stencil_stale.valid, 0);
  auto want = [](int x, int y) {
    const bool inside = x >= 200 && x < 328 && y >= 100 && y < 228;
    return inside ? 2 | mask_bit(x, y) : planted(x, y);
  };
  EXPECT_EQ(stencil_mismatches(s_hr_fbo, 2048, 1024, want, "VRAM surface at 2x"), 0);
}
}  // namespace
