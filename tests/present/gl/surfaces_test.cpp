// Surface allocation (the VRAM surface and widescreen targets) and the integer rescale of a dynamic-resolution
// step, read back against the values the allocation and the rescale formula give. Renderer on llvmpipe.
#include "present/present_surfaces.h"

#include "present_fixture.h"

namespace {
using pres::has;

// SetUp's fatal assertions keep a test body from running without a window and a renderer. TearDown
// ends with an error check, so a GL error left pending by a test is reported against that test.
class Surfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
  }
  void TearDown() override {
    // The width is a global that the wide-target test sets, and it must not carry over into a
    // later test, including when an assertion ends that test early.
    g_wide_w = 0;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
};

// Queries level 0 through the 2D binding point and leaves texture 0 bound there, so a caller can't
// rely on its own binding afterwards.
GLint tex_level(GLuint tex, GLenum what) {
  GLint v = 0;
  glBindTexture(GL_TEXTURE_2D, tex);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &v);
  glBindTexture(GL_TEXTURE_2D, 0);
  return v;
}

TEST_F(Surfaces, HighResolutionSurfaceAtScale4IsCompleteWithClearedDepthAndStencil) {
  GLuint tex = 0, rb = 0, fbo = 0;
  ASSERT_EQ(hr_alloc_surface(4, &tex, &rb, &fbo), 1);
  EXPECT_NE(tex, 0u);
  EXPECT_NE(rb, 0u);
  EXPECT_NE(fbo, 0u);
  EXPECT_EQ(s_last_fbo_status, (GLenum)GL_FRAMEBUFFER_COMPLETE);
  // The surface covers 1024 x 512 guest texels, so scale 4 gives 4096 x 2048.
  EXPECT_EQ(tex_level(tex, GL_TEXTURE_WIDTH), 4096);
  EXPECT_EQ(tex_level(tex, GL_TEXTURE_HEIGHT), 2048);
  EXPECT_EQ(tex_level(tex, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
  const std::vector<uint32_t> ds = pres::read_depth_stencil(fbo, 0, 0, 4096, 2048);
  size_t wrong = 0;
  for (uint32_t v : ds) wrong += v != 0xFFFFFF00u;  // depth 1.0 in the high 24 bits, stencil 0
  EXPECT_EQ(wrong, 0u) << "texels whose depth is not 1.0 or whose stencil is not 0";
  p_glDeleteFramebuffers(1, &fbo);
  p_glDeleteRenderbuffers(1, &rb);
  glDeleteTextures(1, &tex);
}

TEST_F(Surfaces, HighResolutionSurfaceBeyondTheGpuLimitFailsWithEveryNameZero) {
  GLint max_tex = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex);
  // The smallest scale whose width exceeds the limit: with a maximum of 16384, 16384 / 1024 + 1 =
  // 17, and 17 * 1024 = 17408.
  const int scale = max_tex / 1024 + 1;
  // Non-zero starting values show that the failing call itself writes the zeros.
  GLuint tex = 7, rb = 7, fbo = 7;
  EXPECT_EQ(hr_alloc_surface(scale, &tex, &rb, &fbo), 0) << "scale " << scale;
  EXPECT_EQ(tex, 0u);
  EXPECT_EQ(rb, 0u);
  EXPECT_EQ(fbo, 0u);
  EXPECT_EQ(hr_alloc_surface(0, &tex, &rb, &fbo), 0);
  EXPECT_EQ(hr_alloc_surface(1, nullptr, &rb, &fbo), 0);
}

TEST_F(Surfaces, WideTargetIsClearedAndCountedAndAnIncompleteOneSaysSo) {
  g_wide_w = 368;
  // The counter is global and earlier tests may have raised it, so only its growth is compared.
  const uint64_t before = s_cw_fbo_creates;
  GLuint tex = 0, rb = 0, fbo = 0;
  ASSERT_EQ(wide_alloc_surface(2, &tex, &rb, &fbo), 1);
  EXPECT_EQ(s_cw_fbo_creates, before + 1);
  EXPECT_EQ(tex_level(tex, GL_TEXTURE_WIDTH), 736);
  EXPECT_EQ(tex_level(tex, GL_TEXTURE_HEIGHT), 1024);
  const std::vector<uint32_t> c = pres::read_colour(fbo, 0, 0, 736, 1024);
  const std::vector<uint8_t> st = pres::read_stencil(fbo, 0, 0, 736, 1024);
  size_t wrong = 0;
  for (size_t i = 0; i < c.size(); ++i) wrong += c[i] != 0 || st[i] != 0;
  EXPECT_EQ(wrong, 0u) << "texels not (0, 0, 0, 0) with stencil 0";
  p_glDeleteFramebuffers(1, &fbo);
  p_glDeleteRenderbuffers(1, &rb);
  glDeleteTextures(1, &tex);

  // No width: the attachments have no storage, so the framebuffer is incomplete.
  g_wide_w = 0;
  // The callback receives a single void*, so the three names and the result travel in one struct.
  // The starting 5s and -1 can't pass for the expected zeros.
  struct Call {
    GLuint tex, rb, fbo;
    int ok;
  } call{5, 5, 5, -1};
  const std::string out = gl_test_capture_stdout(
      [](void* p) {
        auto* c = static_cast<Call*>(p);
        c->ok = wide_alloc_surface(2, &c->tex, &c->rb, &c->fbo);
      },
      &call);
  EXPECT_EQ(call.ok, 0);
  EXPECT_EQ(call.tex + call.rb + call.fbo, 0u);
  // The counter also rises for the attempt that ends incomplete.
  EXPECT_EQ(s_cw_fbo_creates, before + 2);
  char want[64];
  // The expected text uses the status recorded by the call above, so it has to be built after that
  // call. The comparison is exact: any additional output fails too.
  snprintf(want, sizeof want, "tovrik: GL FBO incomplete (0x%X)\n", (unsigned)s_last_fbo_status);
  EXPECT_NE(s_last_fbo_status, (GLenum)GL_FRAMEBUFFER_COMPLETE);
  EXPECT_EQ(out, want);
}

// ---- Rescale ------------------------------------------------------------------------------------------------
// A texel that names its own position, so every output texel tells which old texel it came from.
uint32_t position_texel(int x, int y) { return pres::rgba(x, y, (x >> 8) | (y >> 8) << 4, 255); }

// One case enlarges by a non-integer ratio (2 to 3), the other shrinks (2 to 1).
struct RescaleCase {
  const char* name;
  int old_scale, new_scale;
};

TEST_F(Surfaces, RescaleTakesExactlyTheTexelTheFormulaNames) {
  // Guest rectangle (5, 3) 40 x 20 of a 64 x 32 guest area; the source offset moves it by (1, 2) old texels.
  const int gx = 5, gy = 3, gw = 40, gh = 20, sx_off = 1, sy_off = 2;
  for (const RescaleCase& rc : {RescaleCase{"2x to 3x", 2, 3}, RescaleCase{"2x to 1x", 2, 1}}) {
    SCOPED_TRACE(rc.name);
    const int o = rc.old_scale, n = rc.new_scale;
    pres::Surface old_s = pres::surface(64 * o + 8, 32 * o + 8, false, position_texel);
    // The fill differs from every position texel in its alpha (9 against 255), so a write outside
    // the target rectangle shows up.
    pres::Surface dst = pres::surface(64 * n, 32 * n, true, [](int, int) { return pres::rgba(9, 9, 9, 9); });
    // Whatever state a caller left must not reach the draw.
    p_glBindFramebuffer(GL_FRAMEBUFFER, dst.fbo);
    // The scissor leaves one pixel writable, the blend function keeps the destination colour, and
    // the stencil function rejects every fragment.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_ONE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NEVER, 0, 0xFF);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    dyn_rescale_rect(old_s.tex, gx * o + sx_off, gy * o + sy_off, o, dst.fbo, gx, gy, gw, gh, n);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    // The functions outlast the disabled tests, so they return to GL's defaults for whatever draws
    // next.
    glBlendFunc(GL_ONE, GL_ZERO);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    const std::vector<uint32_t> got = pres::read_colour(dst.fbo, 0, 0, dst.w, dst.h);
    int wrong = 0;
    for (int y = 0; y < dst.h; ++y)
      for (int x = 0; x < dst.w; ++x) {
        const int dx = x - gx * n, dy = y - gy * n;
        uint32_t want = pres::rgba(9, 9, 9, 9);
        if (dx >= 0 && dy >= 0 && dx < gw * n && dy < gh * n) {
          // Splits the offset into a guest texel and a position inside it. From 2x to 3x, output x
          // = 20 gives dx = 5, bx = 1, rx = 2, so the source column is 5 * 2 + 1 + 1 * 2 + 2 * 2 /
          // 3 = 14. Integer division maps rx 0, 1, 2 to 0, 0, 1. From 2x to 1x, rx stays 0 and the
          // first texel of each pair is taken.
          const int bx = dx / n, by = dy / n, rx = dx - bx * n, ry = dy - by * n;
          want = position_texel(gx * o + sx_off + bx * o + rx * o / n, gy * o + sy_off + by * o + ry * o / n);
        }
        const uint32_t have = got[(size_t)y * dst.w + x];
        // The increment runs on every mismatch, so the count stays complete while just the first
        // four are printed.
        if (have != want && wrong++ < 4)
          ADD_FAILURE() << "output texel (" << x << ", " << y << ") is 0x" << std::hex << have << ", want 0x" << want;
      }
    EXPECT_EQ(wrong, 0);
    pres::release(old_s);
    pres::release(dst);
  }
}
}  // namespace
