// Post-effect stages run on the window's back buffer (Mesa llvmpipe): a picture is put into the window, a player
// chain from a scratch file runs over a rectangle, and the window is read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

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
