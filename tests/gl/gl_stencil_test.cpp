// Mask-stencil rebuilding from colour alpha (in tiles through the copy scratch), the wide slots' split rebuild that
// leaves the centre stale, and scratch growth with its one-time refusal. Renderer at scale 1 on llvmpipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/gl_state.h"
#include "support/gl_fixture.h"

namespace {
// Plain GL handles with no destructor; each test must hand its surface to release().
struct Surface {
  GLuint tex = 0, rb = 0, fbo = 0;
  int w = 0, h = 0;
};

// Colour with alpha 255 where mask(x, y), stencil filled with `stencil`.
template <class Mask>
Surface surface(int w, int h, int stencil, Mask mask) {
  Surface s;
  s.w = w;
  s.h = h;
  std::vector<uint8_t> px((size_t)w * h * 4, 0x40);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[((size_t)y * w + x) * 4 + 3] = mask(x, y) ? 255 : 0;
  s.tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glGenRenderbuffers(1, &s.rb);
  p_glBindRenderbuffer(GL_RENDERBUFFER, s.rb);
  p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
  EXPECT_EQ(make_fbo(&s.fbo, s.tex, s.rb), 1);
  p_glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  // glClear obeys the scissor test and the stencil write mask, so both are opened first; otherwise
  // part of the surface or some bits could keep undefined contents.
  glDisable(GL_SCISSOR_TEST);
  glStencilMask(0xFF);
  glClearStencil(stencil);
  glClear(GL_STENCIL_BUFFER_BIT);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return s;
}

// Returns one stencil byte per pixel, in the row order of the upload. The 24_8 format packs depth
// into the upper 24 bits and stencil into the low 8, hence the 0xFF mask.
std::vector<uint8_t> read_stencil(const Surface& s) {
  std::vector<uint32_t> ds((size_t)s.w * s.h);
  p_glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, s.w, s.h, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, ds.data());
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  std::vector<uint8_t> st(ds.size());
  for (size_t i = 0; i < ds.size(); ++i) st[i] = (uint8_t)(ds[i] & 0xFF);
  return st;
}

void release(Surface& s) {
  p_glDeleteFramebuffers(1, &s.fbo);
  p_glDeleteRenderbuffers(1, &s.rb);
  glDeleteTextures(1, &s.tex);
  s = Surface{};
}

class GlStencil : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
  }
  // GL keeps an error flag until it is read, so this one check catches an error raised anywhere in
  // the test.
  void TearDown() override { EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR); }
};

TEST_F(GlStencil, RebuildSetsBitZeroFromAlphaInTilesAndKeepsTheRest) {
  // Wider than one 2048-pixel tile, so the rectangle is rebuilt in two columns of tiles.
  auto mask = [](int x, int y) { return (x + y) % 3 == 0; };
  // Starting from 0x03 shows both effects: bit 0 must be cleared where alpha is 0, and bit 1 must
  // survive.
  Surface s = surface(2100, 24, 0x03, mask);
  rebuild_target_stencil_tiled(s.fbo, s.w, s.h, 10, 2, 2070, 18);
  const std::vector<uint8_t> st = read_stencil(s);
  int wrong = 0;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      // The rectangle is half-open: 10 + 2070 = 2080 and 2 + 18 = 20. Inside it, pixel (10, 2) has
      // sum 12 and alpha 255, so it stays 0x03, while (11, 2) has sum 13 and becomes 0x02.
      const bool inside = x >= 10 && x < 2080 && y >= 2 && y < 20;
      const uint8_t want = inside ? (uint8_t)(0x02 | (mask(x, y) ? 1 : 0)) : 0x03;
      // Every mismatch is counted, but only the first five are printed.
      if (st[(size_t)y * s.w + x] != want && wrong++ < 5)
        ADD_FAILURE() << "stencil at (" << x << ", " << y << ") is " << int(st[(size_t)y * s.w + x]) << ", want "
                      << int(want);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(s_scratch_w, 2048);  // grown to one tile
  // A rectangle clipped away entirely changes nothing.
  rebuild_target_stencil_tiled(s.fbo, s.w, s.h, 3000, 0, 10, 10);
  EXPECT_EQ(read_stencil(s), st);
  release(s);
}

TEST_F(GlStencil, WideSplitRebuildLeavesTheCentreStale) {
  const int keep_w = g_wide_w, keep_off = g_wide_off;
  // With 64 columns and 8 extra on each side, the centre spans columns 8 to 55.
  g_wide_w = 64;
  g_wide_off = 8;
  // Alpha is set everywhere and the stencil starts at 0, so a 1 marks exactly the pixels that were
  // rebuilt.
  Surface s = surface(64, 512, 0, [](int, int) { return true; });
  // Slot 0 borrows this framebuffer. The slot is zeroed before release() so that the renderer does
  // not keep a deleted name.
  s_wide_fbo[0] = s.fbo;
  s_wst_x0[0] = 0, s_wst_y0[0] = 0, s_wst_x1[0] = 64, s_wst_y1[0] = 16;

  wst_rebuild(0, 1);
  std::vector<uint8_t> st = read_stencil(s);
  EXPECT_EQ(st[5 * 64 + 3], 1) << "left strip rebuilt";
  EXPECT_EQ(st[5 * 64 + 60], 1) << "right strip rebuilt";
  EXPECT_EQ(st[5 * 64 + 30], 0) << "centre left stale";
  EXPECT_EQ(st[20 * 64 + 3], 0) << "rows below the rectangle untouched";
  // The stale rectangle shrinks from columns 0..64 to the centre's 8..56 and keeps its rows, so
  // the later full rebuild knows what is left.
  EXPECT_EQ(s_wst_x0[0], 8);
  EXPECT_EQ(s_wst_x1[0], 56);
  EXPECT_EQ(s_wst_y1[0], 16);

  wst_rebuild(0, 0);
  st = read_stencil(s);
  EXPECT_EQ(st[5 * 64 + 30], 1) << "centre rebuilt";
  EXPECT_GE(s_wst_x0[0], s_wst_x1[0]) << "rectangle emptied";

  s_wide_fbo[0] = 0;
  release(s);
  g_wide_w = keep_w;
  g_wide_off = keep_off;
}

// Arguments and result of one stage_tex_grow call, bundled because the stdout capture passes its
// callback a single pointer.
struct Grow {
  GLuint tex;
  int32_t w, h, logged;
  int need_w, need_h, result;
};
void grow(void* p) {
  auto* g = static_cast<Grow*>(p);
  g->result = stage_tex_grow(g->tex, &g->w, &g->h, g->need_w, g->need_h, "copy/stencil scratch", &g->logged);
}

TEST_F(GlStencil, ScratchGrowthRefusesOnceBeyondTheLimit) {
  const int keep = s_gl_max_dim;
  // Lowering the limit makes the 4096 request fail whatever the real GPU allows.
  s_gl_max_dim = 2048;
  // The result starts at -1, so the 0 expected below must have been written by the call.
  Grow g{make_tex(GL_RGBA8, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE), 16, 16, 0, 4096, 16, -1};
  glBindTexture(GL_TEXTURE_2D, 0);
  std::string out = gl_test_capture_stdout(grow, &g);
  EXPECT_EQ(g.result, 0);
  EXPECT_EQ(out, "tovrik: GL copy/stencil scratch 4096x16 refused (GPU limit 2048); kept at 16x16\n");
  EXPECT_EQ(g.logged, 1);
  EXPECT_EQ(gl_test_capture_stdout(grow, &g), "") << "refused quietly the second time";
  EXPECT_EQ(g.w, 16);

  // The refusal left the 16x16 texture in use, and a request within the limit still succeeds. Each
  // axis takes the larger of the old and needed size: 100 wide, and 16 high although only 8 is
  // asked for.
  g.need_w = 100;
  g.need_h = 8;  // never shrinks: 100 x 16
  EXPECT_EQ(gl_test_capture_stdout(grow, &g), "");
  EXPECT_EQ(g.result, 1);
  EXPECT_EQ(g.w, 100);
  EXPECT_EQ(g.h, 16);
  // w and h in the struct are only bookkeeping, so the size is also read from the texture itself.
  GLint w = 0, h = 0;
  glBindTexture(GL_TEXTURE_2D, g.tex);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 16);
  glDeleteTextures(1, &g.tex);
  s_gl_max_dim = keep;
}
}  // namespace
