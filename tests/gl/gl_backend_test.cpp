// GL_BACKEND on a real context: the fill's wrap segments and colour basis, the mask-check stencil rebuild, the
// one-shot perspective input, the authority gate, the render-pass write guard, the VRAM copy (overlap, wrap cuts,
// mask bits, scratch refusal), the 24-bit upload skip, and GP0 command streams written through the GPU front end
// into SW_BACKEND and GL_BACKEND from the same start, compared word for word.
#include "draw_fixture.h"
#include "gl/gl_backend.h"
#include "gpu/gpu_backend.h"
#include "present/render_pass_gl.h"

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
  const int max_dim = s_gl_max_dim;
  s_gl_max_dim = 8;  // the journal cannot make the copy it would keep of the write, so every write is refused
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
  s_gl_max_dim = max_dim;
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
// A stream with the edges its primitives draw and the bounds the comparator holds it to (0, 0: equal word for word).
struct Stream {
  const char* name;
  std::vector<uint32_t> words;
  std::vector<drw::Seg> edges;
  int max_edge = 0, max_step = 0;
  // Above scale 1 a textured polygon's pixel samples its texels at its centre's place on the native grid, so a
  // block's top-left sample may take the neighbouring texel of its native pixel (two steps once modulated): such a
  // stream is compared there with the software back end drawing at the same scale.
  bool same_scale = false;
};

uint32_t vtx(int x, int y) { return (uint32_t)(y & 0xFFFF) << 16 | (uint32_t)(x & 0xFFFF); }

// Builds a stream after the state every scene starts from (no offset, the whole VRAM as the drawing area).
struct Gp0 {
  Stream s;
  Gp0(const char* name, int max_edge, int max_step) {
    s.name = name;
    s.max_edge = max_edge;
    s.max_step = max_step;
    put({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u, 0xE6000000u});
  }
  void put(std::initializer_list<uint32_t> w) {
    for (uint32_t x : w) s.words.push_back(x);
  }
  void edge(int x0, int y0, int x1, int y1) { s.edges.push_back(drw::Seg{(float)x0, (float)y0, (float)x1, (float)y1}); }
  void tri_edges(const int* xy, int n) {  // n = 3 or 4 vertices as (x, y) pairs; a quad is (0 1 2) and (1 2 3)
    edge(xy[0], xy[1], xy[2], xy[3]);
    edge(xy[2], xy[3], xy[4], xy[5]);
    edge(xy[4], xy[5], xy[0], xy[1]);
    if (n == 4) {
      edge(xy[2], xy[3], xy[6], xy[7]);
      edge(xy[6], xy[7], xy[4], xy[5]);
    }
  }
  // Flat polygon: cmd 0x20 (tri) or 0x28 (quad), | 2 for semi-transparency.
  void flat(uint32_t cmd, uint32_t bgr, std::initializer_list<int> xy) {
    const std::vector<int> v(xy);
    s.words.push_back(cmd << 24 | bgr);
    for (size_t i = 0; i < v.size(); i += 2) s.words.push_back(vtx(v[i], v[i + 1]));
    tri_edges(v.data(), (int)v.size() / 2);
  }
  // Gouraud polygon: cmd 0x30 / 0x38; (x, y, bgr) triples.
  void gouraud(uint32_t cmd, std::initializer_list<int> xyc) {
    const std::vector<int> v(xyc);
    std::vector<int> xy;
    for (size_t i = 0; i < v.size(); i += 3) {
      s.words.push_back((i == 0 ? cmd << 24 : 0u) | (uint32_t)v[i + 2]);
      s.words.push_back(vtx(v[i], v[i + 1]));
      xy.push_back(v[i]);
      xy.push_back(v[i + 1]);
    }
    tri_edges(xy.data(), (int)xy.size() / 2);
  }
  // Textured polygon: cmd 0x24 / 0x2C (| 1 raw, | 2 semi); (x, y, u, v) quadruples.
  void textured(uint32_t cmd, uint32_t bgr, uint16_t clut, uint16_t page, std::initializer_list<int> xyuv) {
    const std::vector<int> v(xyuv);
    std::vector<int> xy;
    s.words.push_back(cmd << 24 | bgr);
    for (size_t i = 0, k = 0; i < v.size(); i += 4, ++k) {
      s.words.push_back(vtx(v[i], v[i + 1]));
      const uint32_t hi = k == 0 ? (uint32_t)clut << 16 : k == 1 ? (uint32_t)page << 16 : 0u;
      s.words.push_back(hi | (uint32_t)(v[i + 3] << 8 | v[i + 2]));
      xy.push_back(v[i]);
      xy.push_back(v[i + 1]);
    }
    tri_edges(xy.data(), (int)xy.size() / 2);
  }
  // Monochrome polyline (0x48) or shaded polyline (0x58) when the colours differ; (x, y, bgr) triples.
  void polyline(bool shaded, std::initializer_list<int> xyc) {
    const std::vector<int> v(xyc);
    for (size_t i = 0; i < v.size(); i += 3) {
      if (i == 0)
        s.words.push_back((shaded ? 0x58u : 0x48u) << 24 | (uint32_t)v[2]);
      else if (shaded)
        s.words.push_back((uint32_t)v[i + 2]);
      s.words.push_back(vtx(v[i], v[i + 1]));
      if (i > 0) edge(v[i - 3], v[i - 2], v[i], v[i + 1]);
    }
    s.words.push_back(0x55555555u);
  }
  void line(uint32_t cmd, uint32_t c0, int x0, int y0, uint32_t c1, int x1, int y1) {
    if (cmd & 0x10)
      put({cmd << 24 | c0, vtx(x0, y0), c1, vtx(x1, y1)});
    else
      put({cmd << 24 | c0, vtx(x0, y0), vtx(x1, y1)});
    edge(x0, y0, x1, y1);
  }
  void upload(int x, int y, int w, int h, uint16_t (*texel)(int x, int y)) {
    put({0xA0000000u, vtx(x, y), (uint32_t)(h << 16 | w)});
    std::vector<uint16_t> px;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) px.push_back(texel(i, j));
    if (px.size() & 1) px.push_back(0);
    for (size_t i = 0; i < px.size(); i += 2) s.words.push_back(px[i] | (uint32_t)px[i + 1] << 16);
  }
};

uint16_t seeded(int x, int y) { return coh::pattern(7 + y * 33 + x) ^ (uint16_t)(coh::pattern(21 + x * 3 + y) & 0x8000); }
// Neighbouring texels one step apart, so that interpolated texel positions stay within the colour-step class.
uint16_t ramp(int x, int y) { return (uint16_t)(((x / 4) & 31) | (((y / 4) & 31) << 5) | (8 << 10)); }

std::vector<Stream> streams() {
  std::vector<Stream> out;
  {
    Gp0 g("upload", 0, 0);
    g.upload(40, 30, 33, 17, seeded);
    out.push_back(g.s);
  }
  {
    Gp0 g("fills", 0, 0);
    g.put({0x02123456u, (10u << 16) | 1008u, (20u << 16) | 32u, 0x02ABCDEFu, (500u << 16) | 64u, (30u << 16) | 64u});
    out.push_back(g.s);
  }
  {
    Gp0 g("copies", 0, 0);
    g.put({0x80000000u, (10u << 16) | 100u, (10u << 16) | 101u, (8u << 16) | 64u, 0x80000000u, (40u << 16) | 1000u,
           (60u << 16) | 10u, (8u << 16) | 48u, 0xE6000003u, 0x80000000u, (100u << 16) | 0u, (140u << 16) | 300u,
           (16u << 16) | 128u});
    out.push_back(g.s);
  }
  {
    Gp0 g("flat and sprite scenes", 0, 0);
    for (uint32_t m = 0; m < 4; ++m)
      g.put({0xE1000000u | (m << 5) | 5u | (2u << 7), 0x62000000u | (0x40u + m * 0x30u) << 8 | 0x80u,
             ((20u + m * 60u) << 16) | 400u, (50u << 16) | 80u, 0x67808080u, ((20u + m * 60u) << 16) | 500u,
             (20u << 8) | 10u, (40u << 16) | 64u, 0x60102030u, ((30u + m * 60u) << 16) | 700u, (20u << 16) | 40u});
    g.put({0xE6000001u, 0x600000FFu, (300u << 16) | 400u, (30u << 16) | 60u, 0xE6000002u, 0x6000FF00u,
           (290u << 16) | 380u, (60u << 16) | 120u, 0xE6000000u});
    out.push_back(g.s);
  }
  {
    // GL's coverage rule differs on edges only (80 words at every scale, of 5000 edge pixels).
    Gp0 g("flat triangles and quads", 400, 0);
    g.flat(0x20, 0x0000F8, {10, 10, 200, 30, 60, 180});
    g.flat(0x28, 0xF8F800, {300, 50, 420, 60, 280, 200, 430, 190});
    g.put({0xE1000000u | (1u << 5)});
    g.flat(0x22, 0x181818, {100, 100, 330, 120, 180, 260});
    g.put({0xE1000000u | (3u << 5)});
    g.flat(0x2A, 0x402010, {600, 20, 760, 20, 600, 140, 760, 140});
    g.put({0xE1000000u, 0xE6000001u});
    g.flat(0x20, 0x808080, {500, 400, 700, 300, 650, 500});
    g.put({0xE6000002u});
    g.flat(0x28, 0x0000F8, {480, 280, 720, 280, 480, 510, 720, 510});  // over marked and start-image words
    g.put({0xE6000000u});
    out.push_back(g.s);
  }
  {
    // Shaded along y only and brightening downwards, where both round the same way (see the drawing-core
    // fixtures): edges (820 words) and float against fixed-point interpolation (19500 of 80000 words).
    Gp0 g("gouraud triangles and quads", 1600, 25000);
    g.gouraud(0x30, {10, 10, 0x000000, 10, 200, 0xF8F8F8, 200, 200, 0xF8F8F8});
    g.gouraud(0x30, {300, 20, 0x080808, 300, 220, 0xF800F8, 500, 220, 0xF800F8});
    g.put({0xE1000000u});
    g.gouraud(0x32, {100, 250, 0x181818, 100, 450, 0xB0B0B0, 330, 450, 0xB0B0B0});
    g.gouraud(0x38, {600, 100, 0x100800, 800, 100, 0x100800, 600, 200, 0xF0F000, 800, 200, 0xF0F000});
    out.push_back(g.s);
  }
  {
    // Modulated textured triangles and quads over a one-step ramp at (640, 0): edges (140 words) and steps from
    // interpolated texel positions (1500 of 49000 words).
    Gp0 g("textured triangles and quads", 500, 4000);
    g.s.same_scale = true;
    g.upload(640, 0, 64, 64, ramp);
    const uint16_t page = 10 | (2 << 7);
    g.textured(0x24, 0x808080, 0, page, {20, 20, 0, 0, 180, 40, 60, 0, 50, 200, 0, 60});
    g.textured(0x24, 0x4064C8, 0, page, {300, 30, 0, 0, 420, 30, 63, 0, 300, 150, 0, 63});
    g.textured(0x25, 0x808080, 0, page, {500, 30, 0, 0, 620, 30, 63, 0, 500, 150, 0, 63});
    g.textured(0x2C, 0x808080, 0, page, {100, 300, 0, 0, 228, 300, 63, 0, 100, 428, 0, 63, 228, 428, 63, 63});
    out.push_back(g.s);
  }
  {
    // Every line pixel lies on its own segment: at scale 1 the end points and the colour steps of the shaded
    // lines (615 of 1940 words); above it the top-left sample of a block can fall on the neighbouring row (1800).
    Gp0 g("lines and polylines", 2200, 100);
    g.line(0x40, 0xF8F8F8, 10, 10, 0xF8F8F8, 300, 10);
    g.line(0x50, 0xF80000, 10, 20, 0x0000F8, 300, 120);
    g.line(0x40, 0x00F800, 400, 300, 0, 350, 100);
    g.put({0xE1000000u | (1u << 5)});
    g.line(0x52, 0x202020, 20, 300, 0x808080, 600, 320);
    g.put({0xE1000000u});
    g.line(0x40, 0xF8F8F8, 700, 200, 0, 700, 200);
    g.polyline(false, {50, 400, 0x00F8F8, 150, 350, 0x00F8F8, 250, 450, 0x00F8F8, 260, 380, 0x00F8F8});
    g.polyline(true, {600, 400, 0x0000F8, 800, 420, 0x00F800, 900, 500, 0xF80000});
    out.push_back(g.s);
  }
  return out;
}

class GlBackendStreams : public ::testing::TestWithParam<int>, public drw::DrawBase {
 protected:
  void SetUp() override {
    start(GetParam());
    sw_renderer_rebind_vram(coh::vram());
  }
  void TearDown() override {
    s_cpu_auth_dual = 0;
    s_hd_native_authority = 0;
    gr_use_table_for_tests(nullptr, 0);
    finish();
  }
  // The stream into SW_BACKEND from the start image: its VRAM.
  static std::vector<uint16_t> software(const Stream& st) {
    coh::reset_state();
    sw_renderer_rebind_vram(coh::vram());
    gr_use_table_for_tests(nullptr, 0);
    for (uint32_t w : st.words) gpu_write_gp0(w);
    return std::vector<uint16_t>(coh::vram(), coh::vram() + drw::kWords);
  }
  // The reference of a stream at this scale: the software VRAM, or for a same-scale stream above scale 1 the top-left
  // sample of each block of the software back end's own high-resolution image.
  std::vector<uint16_t> reference(const Stream& st) const {
    const int S = GetParam();
    if (S == 1 || !st.same_scale) return software(st);
    sw_renderer_set_scale(S);
    int w = 0, h = 0;
    uint16_t* hr = sw_hires_surface(&w, &h);
    std::vector<uint16_t> out;
    EXPECT_TRUE(hr != nullptr && w == 1024 * S && h == 512 * S) << st.name;
    if (hr != nullptr && w == 1024 * S && h == 512 * S) {
      // The shadow starts as the start image, as the OpenGL target does.
      coh::reset_state();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) hr[(size_t)y * w + x] = coh::vram()[(y / S) * 1024 + x / S];
      out = software(st);
      for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) out[y * 1024 + x] = hr[(size_t)y * S * w + (size_t)x * S];
    }
    sw_renderer_set_scale(1);
    return out;
  }
  // The same stream into GL_BACKEND from the same start, in the authority mode given (0, dual raster, HD-native).
  static void opengl(const Stream& st, int mode) {
    coh::reset_state();
    s_cpu_auth_dual = mode == 1;
    s_hd_native_authority = mode == 2;
    gr_use_table_for_tests(&GL_BACKEND, 1);
    for (uint32_t w : st.words) gpu_write_gp0(w);
    gl_flush_batches(1, 1);
  }
  static void expect_within(const Stream& st, const std::vector<uint16_t>& got, const std::vector<uint16_t>& want,
                            const char* what) {
    const drw::Classes c = drw::classify(got, want, st.edges);
    EXPECT_EQ(c.fail, 0) << st.name << ", " << what << " at scale " << GetParam() << ": first failing word at "
                         << c.first_fail_x << "," << c.first_fail_y << " GL 0x" << std::hex << c.fail_gl
                         << " software 0x" << c.fail_sw;
    EXPECT_LE(c.edge, st.max_edge) << st.name << ", " << what << " at scale " << GetParam();
    EXPECT_LE(c.step, st.max_step) << st.name << ", " << what << " at scale " << GetParam();
  }
};

// At scales 2 and 4 the transfer reads back the packed image: the top-left sample of each block.
TEST_P(GlBackendStreams, DrawAsTheSoftwareBackEnd) {
  for (const Stream& st : streams()) {
    const std::vector<uint16_t> sw = reference(st);
    opengl(st, 0);
    std::vector<uint16_t> gl(drw::kWords);
    glb_vram_transfer_out(0, 0, 1024, 512, gl.data());
    gr_use_table_for_tests(nullptr, 0);
    expect_within(st, gl, sw, "transfer");
    const std::vector<uint16_t> pk = coh::peek_all();
    expect_within(st, pk, sw, "peek");
  }
}

// The high-resolution read of the drawn image, every S-th pixel of every S-th row, carries the same colours (the
// read is opaque: bit 15 is the software image's own).
TEST_P(GlBackendStreams, HighResolutionReadReducesToTheSoftwareImage) {
  const int S = GetParam();
  std::vector<uint32_t> img((size_t)1024 * S * 512 * S);
  for (const Stream& st : streams()) {
    const std::vector<uint16_t> sw = reference(st);
    opengl(st, 0);
    int ow = 0, oh = 0;
    ASSERT_EQ(gl_renderer_read_display_hires(0, 0, 1024, 512, img.data(), (int)img.size(), &ow, &oh),
              (int)img.size());
    ASSERT_EQ(ow, 1024 * S);
    ASSERT_EQ(oh, 512 * S);
    gr_use_table_for_tests(nullptr, 0);
    std::vector<uint16_t> gl(drw::kWords);
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 1024; ++x) {
        const uint32_t p = img[(size_t)y * S * ow + (size_t)x * S];
        ASSERT_EQ(p >> 24, 0xFFu);
        gl[y * 1024 + x] = (uint16_t)(((p >> 19) & 31) | ((p >> 11) & 31) << 5 | ((p >> 3) & 31) << 10 |
                                      (sw[y * 1024 + x] & 0x8000));
      }
    expect_within(st, gl, sw, "high-resolution read");
  }
}

// Dual raster keeps the CPU copy exact with no read-back; HD-native authority keeps it exact as well and the GPU
// image equal to it where the scene is exact.
TEST_P(GlBackendStreams, AuthorityModesKeepTheCpuCopyExact) {
  for (int mode = 1; mode <= 2; ++mode)
    for (const Stream& st : streams()) {
      const std::vector<uint16_t> sw = software(st);
      const uint64_t seq = s_coh_seq;
      opengl(st, mode);
      const char* what = mode == 1 ? "dual raster" : "HD-native authority";
      uint64_t reads = 0;
      for (uint64_t i = seq; i < s_coh_seq; ++i) reads += s_coh_ring[i % kGlCohRing].kind == kCohReadBack;
      EXPECT_EQ(reads, 0u) << st.name << ", " << what;
      const std::vector<uint16_t> cpu(coh::vram(), coh::vram() + drw::kWords);
      int diff = 0, first = -1;
      for (int i = 0; i < drw::kWords; ++i)
        if (cpu[i] != sw[i] && diff++ == 0) first = i;
      EXPECT_EQ(diff, 0) << st.name << ", " << what << " at scale " << GetParam() << ": first at " << (first & 1023)
                         << "," << (first >> 10);
      if (mode == 2) expect_within(st, coh::peek_all(), cpu, "HD-native peek");
      gr_use_table_for_tests(nullptr, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GlBackendStreams, ::testing::Values(1, 2, 4));
}  // namespace
