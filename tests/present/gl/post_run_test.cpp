// Post-effect stages run on the window's back buffer (Mesa llvmpipe): a picture is put into the window, a player
// chain from a scratch file runs over a rectangle, and the window is read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gl/gl_backend.h"
#include "gl/gl_draw.h"
#include "present/post_stages.h"
#include "present/present_paths.h"
#include "present_fixture.h"
#include "support/test_tmp.h"

namespace {

constexpr int kW = 64, kH = 48;

uint32_t texel(int x, int y) { return pres::rgba(x * 4, y * 5, (x * 7 + y * 3) & 255, 255); }

class PostRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    if (!s_ctx) {
      ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
    }
    unsetenv("PSX_POST_SHADER");
    unsetenv("PSX_BLOOM");
    gl_renderer_set_bloom(0.0f);
    gl_renderer_set_post_aa(0);
    dir_ = tovrik_test_dir();
    int ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    ASSERT_GE(ww, kW);
    ASSERT_GE(wh, kH);
    src_ = pres::surface(kW, kH, false, texel);
    paint();
  }
  void TearDown() override {
    gl_renderer_set_post_shader(nullptr);
    pres::release(src_);
  }
  void paint() {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_.fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    p_glBlitFramebuffer(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  void chain(const std::string& text) {
    const auto p = dir_ / "c.pfx";
    std::ofstream(p, std::ios::binary) << text;
    gl_renderer_set_post_shader(p.c_str());
  }
  std::vector<uint32_t> window() { return pres::read_colour(0, 0, 0, kW, kH); }
  std::filesystem::path dir_;
  pres::Surface src_;
};

int channel(uint32_t px, int c) { return static_cast<int>(px >> (8 * c) & 255); }

TEST_F(PostRun, InvertingPassGivesExactlyOneMinusTheSource) {
  const auto before = window();
  for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(before[i], texel(i % kW, i / kW)) << i;
  std::ofstream(dir_ / "inv.glsl") << "void main() { o = vec4(1.0 - texture(u_tex, v_uv).rgb, 1.0); }\n";
  chain("pfx 1\npass inv\n shader inv.glsl\n input u_tex source\n");
  ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
  postfx_present(1, 1, 0, 0, kW, kH);
  const auto after = window();
  for (int i = 0; i < kW * kH; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(channel(after[i], c), 255 - channel(before[i], c)) << i << " " << c;
}

TEST_F(PostRun, NarrowRectangleRunsNothing) {
  std::ofstream(dir_ / "k.glsl") << "void main() { o = vec4(0.0, 0.0, 0.0, 1.0); }\n";
  chain("pfx 1\npass k\n shader k.glsl\n");
  const auto before = window();
  postfx_present(1, 1, 0, 0, 7, 40);
  postfx_present(1, 1, -4, 0, 11, 40);  // clipped to 7 wide
  EXPECT_EQ(window(), before);
  EXPECT_EQ(s_pfx[1].gl[0].prog, 0u);
}

TEST_F(PostRun, HistoryIsBlackFirstAndAfterAResize) {
  std::ofstream(dir_ / "h.glsl") << "void main() { o = vec4(texture(u_h, v_uv).rgb + vec3(0.25), 1.0); }\n";
  chain("pfx 1\npass a\n shader h.glsl\n input u_h history\n");
  postfx_present(1, 1, 0, 0, kW, kH);
  EXPECT_NEAR(channel(window()[kW * 10 + 10], 0), 64, 1);
  postfx_present(1, 1, 0, 0, kW, kH);
  EXPECT_NEAR(channel(window()[kW * 10 + 10], 0), 128, 1);
  postfx_present(1, 0, 0, 0, kW, kH);  // a generated frame reads history but does not feed it
  postfx_present(1, 1, 0, 0, kW, kH);
  EXPECT_NEAR(channel(window()[kW * 10 + 10], 0), 191, 1);
  postfx_present(1, 1, 0, 0, kW - 8, kH);  // resized: black again
  EXPECT_NEAR(channel(window()[kW * 10 + 10], 0), 64, 1);
}

TEST_F(PostRun, ScaledPassFeedsTheLastAndDeclaredUniformsLink) {
  // Pass one at half size writes a constant from its own uniform declaration; the last pass reads it back.
  std::ofstream(dir_ / "half.glsl") << "uniform float u_thr;\nvoid main() { o = vec4(u_thr, 0.0, u_size.x / 64.0, 1.0); }\n";
  std::ofstream(dir_ / "copy.glsl") << "void main() { o = texture(u_p, v_uv); }\n";
  chain("pfx 1\npass half\n shader half.glsl\n scale 0.5\n uniform u_thr 0.5\npass out\n shader copy.glsl\n"
        " input u_p previous\n");
  ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
  postfx_present(1, 1, 0, 0, kW, kH);
  EXPECT_EQ(s_pfx[1].gl[0].out_w, kW / 2);
  const auto px = window()[kW * 20 + 20];
  EXPECT_NEAR(channel(px, 0), 128, 1);
  EXPECT_NEAR(channel(px, 2), 128, 1);  // u_size of the half pass is 32
  psx_host_set_post_uniform("u_thr", 1.0f, 0, 0, 0);  // the live value wins
  postfx_present(1, 1, 0, 0, kW, kH);
  EXPECT_EQ(channel(window()[kW * 20 + 20], 0), 255);
  psx_host_set_post_uniform("u_thr", 0.5f, 0, 0, 0);
}

TEST_F(PostRun, FailingPassTurnsTheEffectOffAndKeepsThePicture) {
  std::ofstream(dir_ / "bad.glsl") << "void main() { this is not glsl }\n";
  chain("pfx 1\npass broken\n shader bad.glsl\n");
  const auto before = window();
  testing::internal::CaptureStdout();
  postfx_present(1, 1, 0, 0, kW, kH);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tovrik: post effect '" + std::string(s_pfx[1].chain.name) +
                     "' pass 'broken' did not compile; effect off\n"),
            std::string::npos)
      << out;
  EXPECT_STREQ(s_pfx_user_status, "pass 'broken' did not compile");
  EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
  EXPECT_EQ(window(), before);
}

}  // namespace

namespace {

TEST_F(PostRun, MaskIsOneWhereTheSurfaceCarriesStencilTwo) {
  if (!s_hr_fbo || !s_hr_rb) GTEST_SKIP() << "no high-resolution surface";
  const int S = s_hr_scale > 0 ? s_hr_scale : 1;
  ASSERT_EQ(S, 1);
  // Blocks of 16: value 2 on a checkerboard, 0 elsewhere; a 1 bit alone is not the mark.
  pres::plant_stencil(s_hr_fbo, kW, kH, 16, [](int bx, int by) { return (bx + by) % 2 ? 2 : 1; });
  std::ofstream(dir_ / "m.glsl") << "void main() { o = vec4(vec3(texture(u_m, v_uv).r), 1.0); }\n";
  chain("pfx 1\npass m\n shader m.glsl\n input u_m mask\n");
  ASSERT_EQ(s_bcls_on, 1);
  // No view noted since start-up: the chain is skipped and the window keeps its picture.
  const auto before = window();
  postfx_present(1, 1, 0, 0, kW, kH);
  EXPECT_EQ(window(), before);
  postfx_note_source(s_hr_fbo, s_hr_tex, 1024.0f, 512.0f, 0, 0, kW, kH);
  postfx_present(1, 1, 0, 0, kW, kH);
  const auto px = window();
  for (int wy = 0; wy < kH; ++wy)
    for (int wx = 0; wx < kW; ++wx) {
      const int sy = kH - 1 - wy;  // the view's top row lands at the window's top
      const int want = ((wx / 16 + sy / 16) % 2) ? 255 : 0;
      ASSERT_EQ(channel(px[wy * kW + wx], 0), want) << wx << "," << wy;
    }
  // A generated frame without a noted view keeps the last real frame's mask.
  paint();
  postfx_present(0, 0, 0, 0, kW, kH);
  EXPECT_EQ(window(), px);
}

}  // namespace

namespace {

// Every built-in shader compiles on the driver: bloom (with a noted view for its mask) then fxaa_hq, then fxaa;
// a generated frame reuses bloom's seven glow passes and gets no anti-aliasing.
TEST_F(PostRun, BuiltinPresetsCompileAndRunInOrder) {
  if (!s_hr_fbo || !s_hr_rb) GTEST_SKIP() << "no high-resolution surface";
  pres::plant_stencil(s_hr_fbo, kW, kH, 16, [](int, int) { return 2; });
  gl_renderer_set_bloom(1.0f);
  const uint64_t bloom0 = s_bloom_passes, aa0 = s_paa_passes, reused0 = s_pfx_reused;
  testing::internal::CaptureStdout();
  for (int mode : {2, 1}) {
    gl_renderer_set_post_aa(mode);
    paint();
    postfx_note_source(s_hr_fbo, s_hr_tex, 1024.0f, 512.0f, 0, 0, kW, kH);
    postfx_present(1, 1, 0, 0, kW, kH);
  }
  postfx_present(0, 0, 0, 0, kW, kH);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("did not compile"), std::string::npos) << out;
  for (int s : {0, 2, 3}) EXPECT_EQ(s_pfx[s].failed, 0) << s;
  EXPECT_EQ(s_bloom_passes - bloom0, 3u);
  EXPECT_EQ(s_paa_passes - aa0, 2u);
  EXPECT_EQ(s_pfx_reused - reused0, 7u);
  gl_renderer_set_bloom(0.0f);
  gl_renderer_set_post_aa(0);
}

}  // namespace

namespace {

// Depth reads 256 / (1 - d) - 256 for 3D pixels and 0 for 2D ones (d = 0.5); a depth-only chain needs no mask.
TEST_F(PostRun, DepthIsTheScreenDepthOfTheNotedView) {
  if (!s_hr_fbo || !s_hr_rb) GTEST_SKIP() << "no high-resolution surface";
  const double d = 0.75;
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, kW / 2, kH);
  glClearDepth(d);
  glClear(GL_DEPTH_BUFFER_BIT);
  glScissor(kW / 2, 0, kW / 2, kH);
  glClearDepth(0.5);
  glClear(GL_DEPTH_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glClearDepth(1.0);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  std::ofstream(dir_ / "d.glsl") << "void main() { o = vec4(texture(u_d, v_uv).r / 1024.0, 0.0, 0.0, 1.0); }\n";
  chain("pfx 1\npass d\n shader d.glsl\n input u_d depth\n");
  ASSERT_TRUE(s_pfx_depth_on);
  postfx_note_source(s_hr_fbo, s_hr_tex, 1024.0f, 512.0f, 0, 0, kW, kH);
  postfx_present(1, 1, 0, 0, kW, kH);
  const auto px = window();
  const double sz = 256.0 / (1.0 - d) - 256.0;  // 768
  EXPECT_NEAR(channel(px[kW * 10 + 5], 0), sz / 1024.0 * 255.0, 1.5);
  EXPECT_EQ(channel(px[kW * 10 + kW - 5], 0), 0);
}

}  // namespace

namespace {

// Bilinear sampling with clamp-to-edge of a w x h single-channel picture at uv, as the driver filters.
double bilinear(const std::vector<double>& img, int w, int h, double u, double v) {
  const double x = u * w - 0.5, y = v * h - 0.5;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  auto at = [&](int i, int j) {
    i = std::min(std::max(i, 0), w - 1);
    j = std::min(std::max(j, 0), h - 1);
    return img[static_cast<size_t>(j) * w + i];
  };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// Half size squares the picture, full size inverts it: the window equals the CPU's two filtered steps within 2/255.
// Red and green are the smooth ramps of the picture (blue wraps, where the driver's 8-bit filter weights across a
// jump of 255 are worth more than the bound).
TEST_F(PostRun, TwoPassChainMatchesTheCpuResult) {
  std::ofstream(dir_ / "sq.glsl") << "void main() { vec3 c = texture(u_s, v_uv).rgb; o = vec4(c * c, 1.0); }\n";
  std::ofstream(dir_ / "inv2.glsl") << "void main() { o = vec4(1.0 - texture(u_p, v_uv).rgb, 1.0); }\n";
  chain("pfx 1\npass sq\n shader sq.glsl\n scale 0.5\n input u_s source\npass inv\n shader inv2.glsl\n"
        " input u_p previous\n");
  ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
  postfx_present(1, 1, 0, 0, kW, kH);
  const auto px = window();
  const int hw = kW / 2, hh = kH / 2;
  int worst = 0;
  for (int c = 0; c < 2; ++c) {
    std::vector<double> src(kW * kH), half(hw * hh);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) src[y * kW + x] = channel(texel(x, y), c) / 255.0;
    for (int j = 0; j < hh; ++j)
      for (int i = 0; i < hw; ++i) {
        const double v = bilinear(src, kW, kH, (i + 0.5) / hw, (j + 0.5) / hh);
        half[j * hw + i] = std::round(v * v * 255.0) / 255.0;  // the pass's RGBA8 output
      }
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double want = 255.0 * (1.0 - bilinear(half, hw, hh, (x + 0.5) / kW, (y + 0.5) / kH));
        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(channel(px[y * kW + x], c) - want))));
      }
  }
  EXPECT_LE(worst, 2);
}

// The renderer itself marks the mask: a triangle drawn with a screen depth (3D) while a chain reads the mask gives
// 1 under it; a 2D triangle beside it and the untouched rest give 0.
TEST_F(PostRun, ThreeDimensionalDrawMarksTheMask) {
  if (!s_hr_fbo || !s_hr_rb || s_hr_scale != 1) GTEST_SKIP() << "no 1x high-resolution surface";
  pres::plant_stencil(s_hr_fbo, kW, kH, 16, [](int, int) { return 0; });
  std::ofstream(dir_ / "m3.glsl") << "void main() { o = vec4(vec3(texture(u_m, v_uv).r), 1.0); }\n";
  chain("pfx 1\npass m\n shader m3.glsl\n input u_m mask\n");
  ASSERT_EQ(s_bcls_on, 1);
  glb_set_draw_area(0, 0, 1023, 511);
  glb_set_semi_transparency(0, 0);
  glb_set_mask_bits(0, 0);
  glb_set_precise_triangle(1, 4 << 16, 4 << 16, 28 << 16, 4 << 16, 4 << 16, 28 << 16);
  glb_set_depth_triangle(1, 100.0f, 100.0f, 100.0f);
  glb_draw_flat_triangle(4, 4, 28, 4, 4, 28, 0x7FFF);
  glb_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
  glb_set_depth_triangle(0, 0, 0, 0);
  glb_draw_flat_triangle(36, 4, 60, 4, 36, 28, 0x001F);
  gl_flush_batches(1, 1);
  paint();
  postfx_note_source(s_hr_fbo, s_hr_tex, 1024.0f, 512.0f, 0, 0, kW, kH);
  postfx_present(1, 1, 0, 0, kW, kH);
  const auto px = window();
  auto mask_at = [&](int vx, int vy) { return channel(px[(kH - 1 - vy) * kW + vx], 0); };  // VRAM row vy
  EXPECT_EQ(mask_at(8, 8), 255) << "under the 3D triangle";
  EXPECT_EQ(mask_at(20, 6), 255);
  EXPECT_EQ(mask_at(40, 8), 0) << "under the 2D triangle";
  EXPECT_EQ(mask_at(26, 26), 0) << "beside the 3D triangle";
  EXPECT_EQ(mask_at(10, 40), 0);
}

}  // namespace

namespace {

// The centre view covers its share of the output: columns offset / total to (w + offset) / total take its mask; a
// share that rounds to no column adds nothing.
TEST_F(PostRun, CentreViewFillsItsSpanOfTheMask) {
  if (!s_hr_fbo || !s_hr_rb || s_hr_scale != 1) GTEST_SKIP() << "no 1x high-resolution surface";
  pres::plant_stencil(s_hr_fbo, 160, kH, 16, [](int bx, int) { return bx >= 6 && bx < 9 ? 2 : 0; });
  std::ofstream(dir_ / "mc.glsl") << "void main() { o = vec4(vec3(texture(u_m, v_uv).r), 1.0); }\n";
  chain("pfx 1\npass m\n shader mc.glsl\n input u_m mask\n");
  struct Case {
    int offset, w, total, x0, x1;
  } cases[] = {{16, 32, 64, 16, 48}, {10, 1, 1000, 0, 0}};
  for (const Case& c : cases) {
    paint();
    postfx_note_source(s_hr_fbo, s_hr_tex, 1024.0f, 512.0f, 0, 0, kW, kH);
    postfx_note_center(s_hr_fbo, s_hr_tex, 1024.0f, 512.0f, 100, 0, c.w, kH, c.offset, c.total);
    postfx_present(1, 1, 0, 0, kW, kH);
    const auto px = window();
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(channel(px[kW * 20 + x], 0), x >= c.x0 && x < c.x1 ? 255 : 0) << c.offset << " column " << x;
  }
  // The centre alone, without a noted source, is no noted view: the last mask stays.
  const auto before = window();
  paint();
  postfx_note_center(s_hr_fbo, s_hr_tex, 1024.0f, 512.0f, 100, 0, 32, kH, 16, 64);
  postfx_present(1, 1, 0, 0, kW, kH);
  EXPECT_EQ(window(), before);
}

}  // namespace
