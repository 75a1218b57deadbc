// Mod texture banks on a real context, with a recording fake in place of the mod runtime's pixels: selection and
// its refusals, forgetting ranges, a banked sprite drawn from the bank's texels and palette (or the live VRAM
// palette) while VRAM stays as it was, and a failed upload that caches nothing.
#include "draw_fixture.h"
#include "gl/gl_backend.h"
#include "gl/gl_renderer.h"

namespace {

constexpr int kW = 1024, kH = 512;
std::vector<uint16_t> s_bank(kW * kH, 0x1111);
int s_calls = 0;
bool s_fail = false;

const uint16_t* fake_pixels(uint64_t, int32_t* w, int32_t* h) {
  ++s_calls;
  if (s_fail) return nullptr;
  *w = kW;
  *h = kH;
  return s_bank.data();
}

class GlBanks : public ::testing::Test, public drw::DrawBase {
 protected:
  void SetUp() override {
    start(1);
    s_bank[480 * kW + 1] = 0x7C00;  // palette entry 1 of the CLUT at (0, 480)
    s_calls = 0;
    s_fail = false;
    g_gl_bank_pixels_for_tests = fake_pixels;
  }
  void TearDown() override {
    gl_renderer_select_texture_bank(0);
    gl_renderer_forget_texture_bank_range(1, 65535);
    g_gl_bank_pixels_for_tests = nullptr;
    s_hd_native_authority = 0;
    s_cpu_auth_dual = 0;
    finish();
  }
  static uint16_t drawn(int x, int y) {
    gl_flush_batches(1, 1);
    uint16_t w = 0;
    EXPECT_EQ(gl_renderer_fbo_peek(x, y, 1, 1, &w), 1);
    return w;
  }
};

TEST_F(GlBanks, SelectionAndItsRefusals) {
  EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
  EXPECT_EQ(gl_renderer_select_texture_bank(7), 1);
  EXPECT_NE(s_selected_bank_tex, 0u);
  EXPECT_EQ(s_calls, 1);
  EXPECT_EQ(gl_renderer_select_texture_bank(0x10007), 1);  // the id is the low 16 bits: cached, not fetched again
  EXPECT_EQ(s_calls, 1);
  EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
  EXPECT_EQ(s_selected_bank_tex, 0u);
  // HD-native authority: every non-zero selection fails, bank 0 still succeeds.
  s_hd_native_authority = 1;
  EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
  EXPECT_EQ(gl_renderer_select_texture_bank(7), 0);
  EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(7), 0);
  EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
  s_hd_native_authority = 0;
  // Dual raster refuses banks too (no netplay profile requires them).
  s_cpu_auth_dual = 1;
  EXPECT_EQ(gl_renderer_select_texture_bank(7), 0);
  s_cpu_auth_dual = 0;
}

TEST_F(GlBanks, ForgettingRanges) {
  ASSERT_EQ(gl_renderer_select_texture_bank(65535), 1);
  ASSERT_EQ(gl_renderer_select_texture_bank(0), 1);
  gl_renderer_forget_texture_bank_range(65535, 2);  // past the last id: nothing
  EXPECT_NE(s_bank_tex[65535], 0u);
  gl_renderer_forget_texture_bank_range(0, 1);  // id 0: nothing
  gl_renderer_forget_texture_bank_range(65535, 0);
  EXPECT_NE(s_bank_tex[65535], 0u);
  gl_renderer_forget_texture_bank_range(65535, 1);
  EXPECT_EQ(s_bank_tex[65535], 0u);
  // Forgetting the selected bank leaves none selected: the next sprite samples VRAM.
  const uint16_t p15 = 10 | (2 << 7);
  ASSERT_EQ(gl_renderer_select_texture_bank(3), 1);
  gl_renderer_forget_texture_bank_range(2, 5);
  EXPECT_EQ(s_selected_bank_tex, 0u);
  EXPECT_EQ(s_bank_tex[3], 0u);
  coh::cpu_fill(640, 0, 647, 7, 0x2222);
  flush_cpu_upload();
  glb_set_color_modulation(128, 128, 128, 1);
  glb_draw_textured_rect(100, 100, 8, 8, 0, 0, 0, 480, p15);
  EXPECT_EQ(drawn(103, 103), 0x2222);
}

TEST_F(GlBanks, BankedSpritesDrawTheBanksTexelsAndPalette) {
  coh::at(1, 480) = 0x001F;  // VRAM's own palette entry 1 differs from the bank's
  up_add(1, 480, 1, 480);
  flush_cpu_upload();
  const std::vector<uint16_t> vram_before = coh::peek_all();
  glb_set_color_modulation(128, 128, 128, 1);
  const uint16_t p15 = 10 | (2 << 7), p4 = 10;
  ASSERT_EQ(gl_renderer_select_texture_bank(9), 1);
  glb_draw_textured_rect(100, 100, 8, 8, 0, 0, 0, 480, p15);
  glb_draw_textured_rect(200, 100, 8, 8, 0, 0, 0, 480, p4);
  ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(9), 1);
  glb_draw_textured_rect(300, 100, 8, 8, 0, 0, 0, 480, p4);
  ASSERT_EQ(gl_renderer_select_texture_bank(0), 1);
  EXPECT_EQ(drawn(103, 103), 0x1111);  // the bank's 15-bit texel
  EXPECT_EQ(drawn(203, 103), 0x7C00);  // index 1 through the bank's palette
  EXPECT_EQ(drawn(303, 103), 0x001F);  // index 1 through the live VRAM palette
  // VRAM outside the three sprites is as it was, the texture page and palette included.
  const std::vector<uint16_t> after = coh::peek_all();
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 1024; ++x) {
      const bool sprite = y >= 100 && y < 108 && (x / 100 >= 1 && x / 100 <= 3) && x % 100 < 8;
      if (!sprite) {
        ASSERT_EQ(after[y * 1024 + x], vram_before[y * 1024 + x]) << x << "," << y;
      }
    }
}

TEST_F(GlBanks, AFailedUploadCachesNothingAndTheNextSelectionRetries) {
  s_fail = true;
  EXPECT_EQ(gl_renderer_select_texture_bank(12), 0);
  EXPECT_EQ(s_bank_tex[12], 0u);
  EXPECT_EQ(s_selected_bank_tex, 0u);
  s_fail = false;
  EXPECT_EQ(gl_renderer_select_texture_bank(12), 1);
  EXPECT_EQ(s_calls, 2);
  EXPECT_NE(s_bank_tex[12], 0u);
}

}  // namespace
