// The fast widescreen centre: the centre columns of a wide target come from the VRAM surface (from the window tiles
// in window mode), the slot's stale-stencil box widens to the centre band, and nothing is copied when the mode is
// off, a sub-view shifts the wide drawing, or (on the render thread, from the recorded answer) the background needs
// a full composite. Renderer on llvmpipe at 2x.
#include "present/present_surfaces.h"

#include "present_fixture.h"

namespace {
constexpr int kWideW = 368, kOff = 24, kInner = kWideW - 2 * kOff, kBase = 64, kS = 2;

uint32_t vram_texel(int x, int y) { return pres::rgba(x, y, x >> 8 | (y >> 8) << 4, 255); }

class WideCentre : public ::testing::Test {
 protected:
  void bring_up(bool window_mode) {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(pres::renderer_at(kS, window_mode), 1) << gl_test_log();
    const int vw = 1024 * s_hr_scale, vh = 512 * s_hr_scale;
    std::vector<uint32_t> px((size_t)vw * vh);
    for (int y = 0; y < vh; ++y)
      for (int x = 0; x < vw; ++x) px[(size_t)y * vw + x] = vram_texel(x, y);
    pres::upload(s_hr_tex, 0, 0, vw, vh, px);
    g_wide_w = kWideW;
    g_wide_off = kOff;
    ASSERT_EQ(wide_alloc_surface(kS, &s_wide_tex[0], &s_wide_rb[0], &s_wide_fbo[0]), 1);
    s_wide_base[0] = kBase;
  }
  void TearDown() override {
    p_glDeleteFramebuffers(1, &s_wide_fbo[0]);
    p_glDeleteRenderbuffers(1, &s_wide_rb[0]);
    glDeleteTextures(1, &s_wide_tex[0]);
    s_wide_fbo[0] = s_wide_rb[0] = s_wide_tex[0] = 0;
    s_wide_base[0] = -1;
    s_wst_x0[0] = s_wst_y0[0] = s_wst_x1[0] = s_wst_y1[0] = 0;
    g_wide_w = g_wide_off = 0;
    s_wide_fast = 1;
    view_enabled = 0;
    s_rths_bg_full = 0;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    gl_test_renderer_down();  // the next test chooses its own mode
  }
  // Texels of the wide target that differ from what a centre copy from `centre(x, y)` (VRAM surface texels at
  // the target's scale) leaves, the side bands still transparent black.
  int centre_mismatches(const std::function<uint32_t(int, int)>& centre) {
    const int w = kWideW * kS, h = 512 * kS;
    const std::vector<uint32_t> px = pres::read_colour(s_wide_fbo[0], 0, 0, w, h);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool in_centre = x >= kOff * kS && x < (kOff + kInner) * kS;
        const uint32_t want = in_centre ? centre(x - kOff * kS, y) : 0;
        const uint32_t have = px[(size_t)y * w + x];
        if (have != want && wrong++ < 3)
          ADD_FAILURE() << "wide texel (" << x << ", " << y << ") is 0x" << std::hex << have << ", want 0x" << want;
      }
    return wrong;
  }
  int untouched() { return centre_mismatches([](int, int) { return 0u; }); }
};

// The centre texel at target column cx (from the band's left edge), row y, when copied at full scale.
uint32_t from_hr(int cx, int y) { return vram_texel(kBase * kS + cx, y); }

TEST_F(WideCentre, CentreColumnsComeFromTheVramSurfaceAndTheirStencilGoesStale) {
  bring_up(false);
  wide_blit_center(s_wide_fbo[0], kBase);
  EXPECT_EQ(centre_mismatches(from_hr), 0);
  EXPECT_EQ(s_wst_x0[0], kOff);
  EXPECT_EQ(s_wst_x1[0], kWideW - kOff);
  EXPECT_EQ(s_wst_y0[0], 0);
  EXPECT_EQ(s_wst_y1[0], 512);

  // An existing box widens to take the band in.
  s_wst_x0[0] = 2;
  s_wst_x1[0] = 30;
  s_wst_y0[0] = 100;
  s_wst_y1[0] = 120;
  wide_blit_center(s_wide_fbo[0], kBase);
  EXPECT_EQ(s_wst_x0[0], 2);
  EXPECT_EQ(s_wst_x1[0], kWideW - kOff);
  EXPECT_EQ(s_wst_y0[0], 0);
  EXPECT_EQ(s_wst_y1[0], 512);
}

TEST_F(WideCentre, NothingIsCopiedWhenTheCentreIsNotTheVramSurfaces) {
  bring_up(false);
  s_wide_fast = 0;
  wide_blit_center(s_wide_fbo[0], kBase);
  EXPECT_EQ(untouched(), 0) << "fast centre off";
  s_wide_fast = 1;
  view_enabled = 1;
  wide_blit_center(s_wide_fbo[0], kBase);
  EXPECT_EQ(untouched(), 0) << "sub-view on";
  view_enabled = 0;
  EXPECT_EQ(s_wst_x1[0], 0) << "no stale box either";

  // On the render thread the recorded answers decide, not the widescreen engine's live ones.
  ASSERT_EQ(pres::render_thread_start(), 1);
  s_rths_bg_full = 1;
  pres::on_render_thread([](void*) { wide_blit_center(s_wide_fbo[0], kBase); }, nullptr);
  rt_stop();
  EXPECT_EQ(untouched(), 0) << "recorded full-composite background";
  ASSERT_EQ(pres::render_thread_start(), 1);
  s_rths_bg_full = 0;
  pres::on_render_thread([](void*) { wide_blit_center(s_wide_fbo[0], kBase); }, nullptr);
  rt_stop();
  EXPECT_EQ(centre_mismatches(from_hr), 0) << "recorded plain background";
}

TEST_F(WideCentre, InWindowModeTheCentreComesFromTheTileAndBringsTheStencil) {
  bring_up(true);
  ASSERT_EQ(s_hr_scale, 1);
  s_bcls_on = 1;
  wide_blit_center(s_wide_fbo[0], kBase);
  s_bcls_on = 0;
  ASSERT_EQ(s_hiw_n, 1) << "the tile for the displayed columns was made";
  EXPECT_EQ(s_hiw_t[0].x0, kBase);
  EXPECT_EQ(s_hiw_t[0].x1, kBase + kInner);
  // The tile is the 1x surface at 2x (nearest), so the centre is too.
  EXPECT_EQ(centre_mismatches([](int cx, int y) { return vram_texel(kBase + cx / kS, y / kS); }), 0);
  const std::vector<uint8_t> st = pres::read_stencil(s_wide_fbo[0], kOff * kS, 0, kInner * kS, 512 * kS);
  size_t set = 0;
  for (uint8_t v : st) set += v & 1;
  EXPECT_EQ(set, st.size()) << "the tile's stencil (its mask bits, all set here) came along";
}
}  // namespace
