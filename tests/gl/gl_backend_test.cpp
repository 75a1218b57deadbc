// GL_BACKEND on a real context: the fill's wrap segments and colour basis, the mask-check stencil rebuild, the
// one-shot perspective input, the authority gate, the render-pass write guard, the VRAM copy (overlap, wrap cuts,
// mask bits, scratch refusal), the 24-bit upload skip, and GP0 command streams written through the GPU front end
// into SW_BACKEND and GL_BACKEND from the same start, compared word for word.
#include "draw_fixture.h"
#include "gl/gl_backend.h"
#include "gpu/gpu_backend.h"

namespace {
const uint16_t kPage15 = 5 | (2 << 7);

class GlBackend : public ::testing::Test, public drw::DrawBase {
 protected:
  void SetUp() override {
    start(1);
    sw_renderer_rebind_vram(coh::vram());  // the back end keeps the software rasteriser on the CPU copy
  }
  void TearDown() override {
    s_pass_active = 0;
    s_cpu_auth_dual = 0;
    gr_use_table_for_tests(nullptr, 0);
    finish();
  }
  static std::vector<uint16_t> peek(int x, int y, int w, int h) {
    std::vector<uint16_t> out((size_t)w * h);
    EXPECT_EQ(gl_renderer_fbo_peek(x, y, w, h, out.data()), 1);
    return out;
  }
  static uint64_t kinds_since(uint64_t seq, int kind) {
    uint64_t n = 0;
    for (uint64_t i = seq; i < s_coh_seq; ++i) n += s_coh_ring[i % kGlCohRing].kind == kind;
    return n;
  }
};

TEST_F(GlBackend, FillWrapsAtTheRightEdgeAndMarksBothParts) {
  memset(s_present_dirty, 0, sizeof s_present_dirty);
  const std::vector<uint16_t> before = peek(0, 40, 1024, 1);
  glb_fill_rect(1016, 40, 16, 8, 0x1234);
  const std::vector<uint16_t> row = peek(0, 40, 1024, 1);
  for (int x = 0; x < 1024; ++x) {
    const bool in = x >= 1016 || x < 8;
    EXPECT_EQ(row[x], in ? 0x1234 : before[x]) << x;
  }
  // The wrapped columns changed too: their tiles are marked as well as those at 1016..1023.
  EXPECT_TRUE(s_present_dirty[40 / 16] & (1ull << 63));
  EXPECT_TRUE(s_present_dirty[40 / 16] & 1ull);
  EXPECT_FALSE(s_present_dirty[40 / 16] & 2ull);
}

TEST_F(GlBackend, FillColourBasisClearsTheMaskBit) {
  for (int accurate = 1; accurate >= 0; --accurate) {
    s_accurate_blend = accurate;
    glb_fill_rect(64, 64, 16, 16, 0x7FFF);
    uint8_t px[4] = {};
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glReadPixels(70, 70, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const uint8_t want = accurate ? 248 : 255;
    EXPECT_EQ(px[0], want);
    EXPECT_EQ(px[1], want);
    EXPECT_EQ(px[2], want);
    EXPECT_EQ(px[3], 0);
  }
  s_accurate_blend = 1;
}

TEST_F(GlBackend, TurningTheCheckOnRebuildsTheStencilOnce) {
  s_stencil_valid = 0;
  glb_set_mask_bits(0, 1);
  EXPECT_EQ(s_stencil_valid, 1);  // rebuilt
  s_stencil_valid = 0;
  glb_set_mask_bits(1, 1);  // on again: no rebuild
  EXPECT_EQ(s_stencil_valid, 0);
  glb_set_mask_bits(0, 0);  // off: none either
  EXPECT_EQ(s_stencil_valid, 0);
  s_stencil_valid = 1;
}

TEST_F(GlBackend, APerspectiveTriangleWithAZeroWeightIsAffine) {
  glb_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
  EXPECT_FALSE(s_pq_valid);
  glb_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 480, kPage15);
  ASSERT_EQ(s_tb_n, 3);
  EXPECT_EQ(s_tb[0].q, 0.0f);
  glb_set_perspective_triangle(1, 1.0f, 0.5f, 2.0f);
  glb_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 480, kPage15);
  EXPECT_EQ(s_tb[4].q, 0.5f);
  EXPECT_FALSE(s_pq_valid);  // one-shot: cleared after the triangle
}

TEST_F(GlBackend, DualRasterDrawsBothUnlessARenderPassIsOpen) {
  s_cpu_auth_dual = 1;
  glb_draw_flat_triangle(200, 200, 260, 200, 200, 260, 0x03E0);
  EXPECT_EQ(coh::at(205, 205), 0x03E0);  // the software raster drew into the CPU copy
  EXPECT_EQ(peek(205, 205, 1, 1)[0], 0x03E0);
  s_pass_active = 1;
  s_pass_x = 0, s_pass_y = 0, s_pass_w = 1024, s_pass_h = 512;
  glb_draw_flat_triangle(300, 200, 360, 200, 300, 260, 0x7C00);
  EXPECT_NE(coh::at(305, 205), 0x7C00);  // only GL drew
  EXPECT_EQ(peek(305, 205, 1, 1)[0], 0x7C00);
}

TEST(GlBackendPolicy, ClassifyCases) {
  const struct {
    int blend, check, bank, cls, high;
  } cases[] = {{-1, 1, 1, -1, 0}, {3, 0, 0, 4, 0}, {2, 0, 0, 2, 1}};
  for (const auto& c : cases) {
    const uint64_t k = gl_batch_classify(c.blend, c.check, c.bank);
    EXPECT_EQ((int)(int32_t)(uint32_t)k, c.cls);
    EXPECT_EQ((int)(k >> 32), c.high);
  }
  EXPECT_STREQ(GL_BACKEND.name, "opengl");
  EXPECT_EQ(GL_BACKEND.hd_texture_note, nullptr);
  EXPECT_EQ(GL_BACKEND.vram_upload_open, nullptr);
  EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
}

TEST_F(GlBackend, RefusedPassWritesArePrintedEightTimes) {
  s_pass_active = 1;
  s_pass_x = 0, s_pass_y = 0, s_pass_w = 64, s_pass_h = 64;
  s_pass_refused = 0;
  const std::vector<uint16_t> before = peek(500, 300, 16, 16);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 9; ++i) glb_fill_rect(500, 300, 16, 16, 0x7FFF);
  const std::string err = ::testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t p = 0; (p = err.find("tovrik: render pass refused fill 500,300 16x16 outside 0,0 64x64\n", p)) !=
                     std::string::npos;
       ++p)
    ++lines;
  EXPECT_EQ(lines, 8u);
  EXPECT_EQ(s_pass_refused, 9u);
  EXPECT_EQ(peek(500, 300, 16, 16), before);  // nothing written on either side
  s_pass_active = 0;
}

TEST_F(GlBackend, CopyReadsTheWholeSourceFirst) {
  const std::vector<uint16_t> src = peek(100, 50, 64, 4);
  glb_copy_rect(100, 50, 101, 50, 64, 4);
  const std::vector<uint16_t> dst = peek(101, 50, 64, 4);
  EXPECT_EQ(dst, src);  // shifted, no smear
}

TEST_F(GlBackend, CopyCutsAtEachWrap) {
  uint64_t seq = s_coh_seq;
  const std::vector<uint16_t> src = peek(1000, 10, 24, 1), tail = peek(0, 10, 16, 1);
  glb_copy_rect(1000, 10, 200, 20, 40, 1);  // the source wraps, the destination does not
  EXPECT_EQ(kinds_since(seq, kCohCopySrc), 2u);
  std::vector<uint16_t> want = src;
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(peek(200, 20, 40, 1), want);
  seq = s_coh_seq;
  glb_copy_rect(1000, 30, 1010, 40, 40, 1);  // both wrap, at different offsets
  EXPECT_EQ(kinds_since(seq, kCohCopySrc), 3u);
  EXPECT_EQ(kinds_since(seq, kCohCopyDst), 3u);
}

TEST_F(GlBackend, CopyUnderTheMaskCheckKeepsMarkedDestinations) {
  const std::vector<uint16_t> src = peek(0, 100, 128, 8), dst0 = peek(300, 100, 128, 8);
  for (int set = 0; set < 2; ++set) {
    const std::vector<uint16_t> d0 = peek(300, 100 + set * 20, 128, 8);
    glb_set_mask_bits(set, 1);
    glb_copy_rect(0, 100, 300, 100 + set * 20, 128, 8);
    const std::vector<uint16_t> d = peek(300, 100 + set * 20, 128, 8);
    for (size_t i = 0; i < d.size(); ++i) {
      const uint16_t want = (d0[i] & 0x8000) ? d0[i] : (uint16_t)(src[i] | (set ? 0x8000 : 0));
      ASSERT_EQ(d[i], want) << "set " << set << " word " << i;
    }
    glb_set_mask_bits(0, 0);
  }
  (void)dst0;
}

TEST_F(GlBackend, CopyWithTooLargeAScratchIsRefusedOnce) {
  ASSERT_EQ(gl_test_renderer_restart(4), 1);
  coh::reset_state();
  const int keep = s_gl_max_dim;
  s_gl_max_dim = 2048;
  s_scratch_refused_logged = 0;
  const std::vector<uint16_t> before = peek(0, 0, 1024, 512);
  struct Arg {
  } arg;
  const std::string out = gl_test_capture_stdout(
      [](void*) {
        glb_copy_rect(0, 0, 10, 10, 1024, 512);
        glb_copy_rect(0, 0, 20, 20, 1024, 512);
      },
      &arg);
  s_gl_max_dim = keep;
  EXPECT_NE(out.find("tovrik: GL copy/stencil scratch 4096x2048 refused (GPU limit 2048); kept at 2048x2048\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("refused", out.find("refused") + 1), std::string::npos) << out;  // once
  EXPECT_EQ(peek(0, 0, 1024, 512), before);
  ASSERT_EQ(gl_test_renderer_restart(1), 1);
  start(1);
}

TEST_F(GlBackend, MovieFramesIntoA24BitDisplayAreNotQueued) {
  coh::set_display(true);  // 320 x 240 at (0, 0), 24-bit
  flush_cpu_upload();
  depth24_upload_policy();
  ASSERT_EQ(s_depth24_skip_up, 1);
  std::vector<uint16_t> frame((size_t)1024 * 512, 0x4321);
  s_up_nrects = 0;
  glb_vram_transfer_in(0, 0, 480, 240, frame.data());
  EXPECT_EQ(s_up_nrects, 0);  // not queued
  ASSERT_TRUE(s_d24_skip_fb.valid);
  EXPECT_EQ(s_d24_skip_fb.x2, 479);  // the band: 320 x 3 / 2 words by 240 lines
  EXPECT_EQ(s_d24_skip_fb.y2, 239);
  glb_vram_transfer_in(0, 0, 1024, 512, frame.data());
  EXPECT_GT(s_up_nrects, 0);  // the whole of VRAM is queued
  coh::set_display(false);
  depth24_upload_policy();
}

// ---- GP0 streams through the front end into both back ends -------------------------------------------------------
struct Stream {
  const char* name;
  std::vector<uint32_t> words;
};

std::vector<uint32_t> upload_words(int x, int y, int w, int h, uint32_t seed) {
  std::vector<uint32_t> v = {0xA0000000u, (uint32_t)(y << 16 | x), (uint32_t)(h << 16 | w)};
  for (int i = 0; i < (w * h + 1) / 2; ++i) v.push_back(coh::pattern((int)(seed + i)) | (uint32_t)coh::pattern((int)(seed * 3 + i)) << 16);
  return v;
}

std::vector<Stream> streams() {
  const uint32_t area[] = {0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u, 0xE6000000u};
  auto with = [&](std::initializer_list<uint32_t> body) {
    std::vector<uint32_t> v(area, area + 4);
    v.insert(v.end(), body);
    return v;
  };
  std::vector<Stream> s;
  std::vector<uint32_t> up = with({});
  const std::vector<uint32_t> u = upload_words(40, 30, 33, 17, 7);
  up.insert(up.end(), u.begin(), u.end());
  s.push_back({"upload", up});
  s.push_back({"fills", with({0x02123456u, (10u << 16) | 1008u, (20u << 16) | 32u, 0x02ABCDEFu, (500u << 16) | 64u,
                              (30u << 16) | 64u})});
  s.push_back({"copies", with({0x80000000u, (10u << 16) | 100u, (10u << 16) | 101u, (8u << 16) | 64u, 0x80000000u,
                               (40u << 16) | 1000u, (60u << 16) | 10u, (8u << 16) | 48u, 0xE6000003u, 0x80000000u,
                               (100u << 16) | 0u, (140u << 16) | 300u, (16u << 16) | 128u})});
  std::vector<uint32_t> rects = with({});
  for (uint32_t m = 0; m < 4; ++m) {
    const uint32_t e1[] = {0xE1000000u | (m << 5) | 5u | (2u << 7), 0x62000000u | (0x40u + m * 0x30u) << 8 | 0x80u,
                           ((20u + m * 60u) << 16) | 400u, (50u << 16) | 80u, 0x67808080u, ((20u + m * 60u) << 16) | 500u,
                           (20u << 8) | 10u, (40u << 16) | 64u, 0x60102030u,
                           ((30u + m * 60u) << 16) | 700u, (20u << 16) | 40u};
    rects.insert(rects.end(), e1, e1 + 11);
  }
  const uint32_t masked[] = {0xE6000001u, 0x600000FFu, (300u << 16) | 400u, (30u << 16) | 60u, 0xE6000002u,
                             0x6000FF00u, (290u << 16) | 380u, (60u << 16) | 120u, 0xE6000000u};
  rects.insert(rects.end(), masked, masked + 9);
  s.push_back({"flat and sprite scenes", rects});
  return s;
}

class GlBackendStreams : public ::testing::TestWithParam<int>, public drw::DrawBase {
 protected:
  void SetUp() override {
    start(GetParam());
    sw_renderer_rebind_vram(coh::vram());
  }
  void TearDown() override {
    gr_use_table_for_tests(nullptr, 0);
    finish();
  }
};

// At scales 2 and 4 the CPU copy the transfer reads back is the packed image: the top-left sample of each block.
TEST_P(GlBackendStreams, DrawAsTheSoftwareBackEnd) {
  for (const Stream& st : streams()) {
    // Software.
    coh::reset_state();
    sw_renderer_rebind_vram(coh::vram());
    gr_use_table_for_tests(nullptr, 0);
    for (uint32_t w : st.words) gpu_write_gp0(w);
    std::vector<uint16_t> sw(coh::vram(), coh::vram() + drw::kWords);
    // OpenGL, from the same start.
    coh::reset_state();
    gr_use_table_for_tests(&GL_BACKEND, 1);
    for (uint32_t w : st.words) gpu_write_gp0(w);
    std::vector<uint16_t> gl(drw::kWords);
    glb_vram_transfer_out(0, 0, 1024, 512, gl.data());
    gr_use_table_for_tests(nullptr, 0);
    int diff = 0, first = -1;
    for (int i = 0; i < drw::kWords; ++i)
      if (gl[i] != sw[i] && diff++ == 0) first = i;
    EXPECT_EQ(diff, 0) << st.name << " at scale " << GetParam() << ": first at " << (first & 1023) << ","
                       << (first >> 10) << " GL 0x" << std::hex << (first >= 0 ? gl[first] : 0) << " software 0x"
                       << (first >= 0 ? sw[first] : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, GlBackendStreams, ::testing::Values(1, 2, 4));
}  // namespace
