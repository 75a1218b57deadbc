// The drawing core on a real context: the vertices untextured geometry writes (lines as quads above 1x, the alpha
// codes), batching and its breaks, limits and flush sites, texel bounds and filter codes of textured primitives, the
// HD replacement cache, the blend constants, the mask-bit stencil the passes leave and its rebuild, the drawing-area
// scissor and the depth tolerance. Calls enter through the core and the back end's setters.
#include <stdlib.h>

#include "draw_fixture.h"
#include "hdtex/gpu_hd_textures.h"

namespace {
const uint16_t kPage15 = 5 | (2 << 7);  // 15-bit texture page at VRAM x 320

class GlDraw : public ::testing::Test, public drw::DrawBase {
 protected:
  void TearDown() override {
    s_bcls_on = 0;
    g_wide_w = 0;
    g_wide_off = 0;
    g_wide_cur_base = 0;
    g_wide_cur = 0;
    s_tex_lod = 0;
    finish();
  }
  static void tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c, int semi = -1) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c, c, c};
    gpu_geometry(GL_TRIANGLES, xs, ys, cs, 3, semi);
  }
  static void line(int x0, int y0, int x1, int y1, uint16_t c) {
    const int32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const uint16_t cs[2] = {c, c};
    gpu_geometry(GL_LINES, xs, ys, cs, 2, -1);
  }
  static void ttri(int x, int y, int semi = -1) {
    const int32_t xs[3] = {x, x + 16, x}, ys[3] = {y, y, y + 16}, us[3] = {0, 16, 0}, vs[3] = {0, 0, 16};
    const float rgb[9] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    gpu_textured_triangle(xs, ys, us, vs, rgb, kPage15, 0, 480, 1, semi, nullptr);
    glb_clear_one_shot();
  }
  // Stencil bytes and colour alpha of a VRAM rectangle at the surface's scale, bottom row first as GL reads.
  static std::vector<uint8_t> read_stencil(int x, int y, int w, int h) {
    const int s = s_hr_scale;
    std::vector<uint8_t> st((size_t)w * h * s * s);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x * s, y * s, w * s, h * s, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return st;
  }
  static std::vector<uint8_t> read_alpha(int x, int y, int w, int h) {
    const int s = s_hr_scale;
    std::vector<uint8_t> rgba((size_t)w * h * s * s * 4), a((size_t)w * h * s * s);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glReadPixels(x * s, y * s, w * s, h * s, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (size_t i = 0; i < a.size(); ++i) a[i] = rgba[i * 4 + 3];
    return a;
  }
};

// ---- Untextured geometry ---------------------------------------------------------------------------------------
TEST_F(GlDraw, LinesBecomeQuadsAboveOneTimesScale) {
  start(2);
  line(10, 5, 20, 5, 0x7FFF);
  ASSERT_EQ(s_fb_n, 6);
  EXPECT_EQ(s_fb_mode, 0);
  const float want[6][2] = {{10, 5}, {21, 5}, {10, 6}, {21, 5}, {10, 6}, {21, 6}};  // P R Q, R Q S
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(s_fb[i].x, want[i][0]) << i;
    EXPECT_FLOAT_EQ(s_fb[i].y, want[i][1]) << i;
  }
  gl_flush_batches(1, 1);
  // A zero-length line is a one-pixel square: x-major, each end grown by half a pixel.
  line(40, 30, 40, 30, 0x001F);
  ASSERT_EQ(s_fb_n, 6);
  float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
  for (int i = 0; i < 6; ++i) {
    minx = fminf(minx, s_fb[i].x), maxx = fmaxf(maxx, s_fb[i].x);
    miny = fminf(miny, s_fb[i].y), maxy = fmaxf(maxy, s_fb[i].y);
  }
  EXPECT_FLOAT_EQ(minx, 40.0f);
  EXPECT_FLOAT_EQ(maxx, 41.0f);
  EXPECT_FLOAT_EQ(miny, 30.0f);
  EXPECT_FLOAT_EQ(maxy, 31.0f);
  gl_flush_batches(1, 1);
  std::vector<uint16_t> w(1);
  ASSERT_EQ(gl_renderer_fbo_peek(40, 30, 1, 1, w.data()), 1);
  EXPECT_EQ(w[0], 0x001F);
}

TEST_F(GlDraw, AlphaCodesAndBatchKeys) {
  start(1);
  s_dither_mode = 1;
  glb_set_dither(1);
  s_prim_shaded = true;
  tri(0, 0, 10, 0, 0, 10, 0x1234);
  EXPECT_EQ(s_fb[0].a, 262144.0f);
  glb_set_mask_bits(1, 0);
  tri(0, 0, 10, 0, 0, 10, 0x1234);
  EXPECT_EQ(s_fb_n, 3);  // a set-mask key change flushed the first: this batch starts over
  EXPECT_EQ(s_fb[0].a, 262145.0f);
  s_prim_shaded = false;
  gl_flush_batches(1, 1);
  tri(0, 0, 10, 0, 0, 10, 0x1234);  // flat: never the dither code
  EXPECT_EQ(s_fb[0].a, 1.0f);
  glb_set_mask_bits(0, 0);
  gl_flush_batches(1, 1);
  gl_batch_stats_reset();
  tri(0, 0, 10, 0, 0, 10, 0x1234);
  tri(20, 0, 30, 0, 20, 10, 0x4321);  // only the colour differs: one batch
  EXPECT_EQ(s_fb_n, 6);
  tri(40, 0, 50, 0, 40, 10, 0x4321, 1);  // the blend mode is part of the key
  EXPECT_EQ(s_fb_n, 3);
  EXPECT_EQ(batch_site_get(kGlSitesFlat, 4832), 1u);
  glb_set_dither(0);
  s_dither_mode = 0;
}

TEST_F(GlDraw, UntexturedPrimitivesKeepTheDrawingOrder) {
  start(1);
  ttri(100, 100);
  ASSERT_EQ(s_tb_n, 3);
  const int32_t xs[2] = {90, 130}, ys[2] = {105, 105};
  const uint16_t cs[2] = {0x001F, 0x7C00};
  s_prim_shaded = true;
  gpu_geometry(GL_LINES, xs, ys, cs, 2, -1);
  s_prim_shaded = false;
  EXPECT_EQ(s_tb_n, 0);
  EXPECT_EQ(batch_site_get(kGlSitesTex, 4662), 1u);
  std::vector<uint16_t> w(1);
  ASSERT_EQ(gl_renderer_fbo_peek(90, 105, 1, 1, w.data()), 1);
  // The line is over the triangle: red (within the step its interpolation may lose at the end point), no green or
  // blue, no mask bit (the texture's own words are elsewhere).
  EXPECT_GE(w[0] & 31, 30);
  EXPECT_EQ(w[0] & ~31, 0);
}

TEST_F(GlDraw, AnEmptyFlushMakesNoGlCall) {
  start(1);
  GLuint fbo = 0;
  ASSERT_TRUE(make_fbo(&fbo, s_up_tex, 0));
  p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glEnable(GL_BLEND);
  flush_flat_batch_impl();
  flush_tex_batch_impl();
  flush_line_batch();
  gl_flush_batches(1, 1);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ((GLuint)bound, fbo);  // every flush that draws ends on framebuffer 0 with blending off
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(s_batch_total, 0u);
  glDisable(GL_BLEND);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  p_glDeleteFramebuffers(1, &fbo);
}

// ---- Limits and breaks -------------------------------------------------------------------------------------------
TEST_F(GlDraw, BatchesFlushBeforeTheyOverflow) {
  start(1);
  for (int i = 0; i < 2730; ++i) tri(0, 0, 4, 0, 0, 4, 0x1111);
  EXPECT_EQ(s_fb_n, 8190);
  EXPECT_EQ(batch_site_get(kGlSitesFlat, 4834), 0u);
  tri(0, 0, 4, 0, 0, 4, 0x1111);
  EXPECT_EQ(s_fb_n, 3);
  EXPECT_EQ(batch_site_get(kGlSitesFlat, 4834), 1u);
  gl_flush_batches(1, 1);
  // Batched GL lines exist at 1x only for a wide target: any framebuffer stands in for one here.
  g_wide_cur = s_hr_fbo;
  for (int i = 0; i < 4094; ++i) line(0, 0, 5, 5, 0x2222);
  EXPECT_EQ(s_fb_n, 8188);
  line(0, 0, 5, 5, 0x2222);
  EXPECT_EQ(s_fb_n, 8190);
  line(0, 0, 5, 5, 0x2222);
  EXPECT_EQ(s_fb_n, 2);
  EXPECT_EQ(batch_site_get(kGlSitesFlat, 4688), 1u);
  flush_line_batch();
  EXPECT_EQ(s_fb_n, 0);
  EXPECT_EQ(batch_site_get(kGlSitesFlat, 4884), 1u);
  g_wide_cur = 0;
  for (int i = 0; i < 2730; ++i) ttri(0, 0);
  EXPECT_EQ(s_tb_n, 8190);
  ttri(0, 0);
  EXPECT_EQ(s_tb_n, 3);
  EXPECT_EQ(s_batch_reason[6], 1u);
  EXPECT_EQ(batch_site_get(kGlSitesTex, 5001), 1u);
}

TEST_F(GlDraw, QuadLinesFlushAbove8184) {
  start(2);
  for (int i = 0; i < 1365; ++i) line(0, 0, 5, 0, 0x3333);
  EXPECT_EQ(s_fb_n, 8190);
  line(0, 0, 5, 0, 0x3333);
  EXPECT_EQ(s_fb_n, 6);
  EXPECT_EQ(batch_site_get(kGlSitesFlat, 4735), 1u);
}

// Reason 1 (blend class) needs a batchable mod texture bank: without one every class that could differ from the
// batch's is one that may not join any batch (reason 0) or comes with a change of the mask check (which flushes).
TEST_F(GlDraw, EveryTexturedBreakCountsItsReason) {
  start(1);
  struct Row {
    int reason;
    void (*before)();  // state for the first primitive
    void (*change)();  // what changes before the second
    int semi_a, semi_b, x_b;
  };
  const Row rows[] = {
      {0, [] { glb_set_mask_bits(0, 1); }, [] {}, -1, 0, 40},  // semi-transparent under the check: not batchable
      {2, [] {}, [] { glb_set_mask_bits(1, 0); }, -1, -1, 40},
      {3, [] { glb_set_mask_bits(0, 1); }, [] { glb_set_texture_filter(1); }, -1, -1, 40},
      {4, [] { g_wide_w = 320, g_wide_off = 0, g_wide_cur_base = 0; }, [] {}, -1, -1, 400},
      {5, [] { glb_set_mask_bits(0, 1); }, [] { glb_set_texture_window(1); }, -1, -1, 40},
      {7,
       [] { s_bcls_on = 1; },
       [] {
         glb_set_precise_triangle(1, 40 << 16, 0, 56 << 16, 0, 40 << 16, 16 << 16);
         glb_set_depth_triangle(1, 100.0f, 100.0f, 100.0f);
       },
       -1, -1, 40},
  };
  for (const Row& r : rows) {
    gl_batch_stats_reset();
    r.before();
    ttri(0, 0, r.semi_a);
    r.change();
    ttri(r.x_b, 0, r.semi_b);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(s_batch_reason[k], k == r.reason ? 1u : 0u) << "row " << r.reason;
    EXPECT_EQ(batch_site_get(kGlSitesTex, 4999), 1u) << "row " << r.reason;
    gl_flush_batches(1, 1);
    glb_set_mask_bits(0, 0);
    glb_set_texture_filter(0);
    glb_set_texture_window(0);
    s_bcls_on = 0;
    g_wide_w = 0;
  }
  // The texture window alone does not break a batch while the check is off.
  gl_batch_stats_reset();
  ttri(0, 0);
  glb_set_texture_window(1);
  ttri(40, 0);
  EXPECT_EQ(s_tb_n, 6);
  glb_set_texture_window(0);
}

// ---- Textured primitives -------------------------------------------------------------------------------------------
TEST(GlDrawBounds, TexelBoundsFollowTheConsolesSampling) {
  struct Case {
    int32_t us[3], vs[3];
    int32_t lo, hi, u_after0;
  } cases[] = {
      {{0, 16, 0}, {0, 0, 16}, 0, 15, 0},        // left to right: 0..15
      {{16, 0, 16}, {0, 0, 16}, 1, 16, 17},      // mirrored: 1..16, u raised by 1
      {{250, 260, 250}, {0, 0, 16}, 0, 255, 250},  // across a 256-texel boundary: the whole page
  };
  for (const Case& c : cases) {
    const int32_t xs[3] = {0, 16, 0}, ys[3] = {0, 0, 16};
    int32_t us[3] = {c.us[0], c.us[1], c.us[2]}, vs[3] = {c.vs[0], c.vs[1], c.vs[2]}, lim[4];
    gl_uv_limits(xs, ys, us, vs, 0, lim);
    EXPECT_EQ(lim[0], c.lo) << c.us[0];
    EXPECT_EQ(lim[2], c.hi) << c.us[0];
    EXPECT_EQ(us[0], c.u_after0) << c.us[0];
  }
}

TEST_F(GlDraw, RectangleBoundsAndFilterCodes) {
  start(1);
  s_prim_rect = true;
  gpu_textured_rect(0, 0, 16, 16, 0, 0, 16, 16, 0, 480, kPage15, -1);
  s_prim_rect = false;
  ASSERT_EQ(s_tb_n, 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s_tb[i].lim_u0, 0.0f);
    EXPECT_EQ(s_tb[i].lim_v0, 0.0f);
    EXPECT_EQ(s_tb[i].lim_u1, 15.0f);
    EXPECT_EQ(s_tb[i].lim_v1, 15.0f);
  }
  gl_flush_batches(1, 1);
  glb_set_texture_filter(2);
  s_tex_lod = 1;
  gpu_textured_rect(0, 0, 16, 16, 0, 0, 16, 16, 0, 480, kPage15, -1);  // a sprite: no precise data
  EXPECT_EQ(s_tb[0].filter, 0.0f);
  gl_flush_batches(1, 1);
  glb_set_precise_triangle(1, 0, 0, 16 << 16, 0, 0, 16 << 16);
  ttri(0, 0);
  EXPECT_EQ(s_tb[0].filter, 18.0f);  // stable, with level of detail
  gl_flush_batches(1, 1);
  glb_set_texture_filter(0);
}

// ---- HD replacement cache --------------------------------------------------------------------------------------------
TEST_F(GlDraw, HdCacheBudgetStrideAndEviction) {
  start(1);
  const char* old = getenv("PSX_HD_GL_CACHE_MIB");
  const std::string keep = old ? old : "";
  setenv("PSX_HD_GL_CACHE_MIB", "100000", 1);
  hd_gl_cache_test_reread();
  EXPECT_EQ(hd_gl_cache_budget(), 16384ull << 20);
  setenv("PSX_HD_GL_CACHE_MIB", "10", 1);
  hd_gl_cache_test_reread();
  EXPECT_EQ(hd_gl_cache_budget(), 64ull << 20);
  gl_renderer_clear_hd_texture_cache();

  // Leases as the HD texture front end hands them over: 2048 x 2048 RGBA8 is 16 MiB, four fill the budget.
  std::vector<uint8_t> px((size_t)2048 * 2048 * 4 + 64, 0x80);
  auto lease = [&](uint64_t key, int32_t stride) {
    GpuHdTextureImage l{};
    l.pixels = px.data();
    l.width = l.height = 2048;
    l.stride = stride;
    l.key = key;
    l.generation = 7;
    l.texel_width = l.texel_height = 64;
    l.source = 1;
    return l;
  };
  GpuHdTextureImage wide = lease(99, 2048 * 4 + 16);
  EXPECT_EQ(hd_gl_cache_texture(&wide), 0u);  // a row stride above width x 4 is never cached (nor drawn)
  EXPECT_EQ(s_hd_gl_cache_bytes, 0u);
  uint32_t tex[4];
  for (int i = 0; i < 4; ++i) {
    GpuHdTextureImage l = lease(1 + i, 2048 * 4);
    tex[i] = hd_gl_cache_texture(&l);
    ASSERT_NE(tex[i], 0u) << i;
  }
  EXPECT_EQ(s_hd_gl_cache_bytes, 64ull << 20);
  GpuHdTextureImage first = lease(1, 2048 * 4);
  EXPECT_EQ(hd_gl_cache_texture(&first), tex[0]);  // a hit refreshes its stamp: key 2 is now the oldest
  gl_batch_stats_reset();
  ttri(0, 0);  // a pending batch is flushed before a texture goes
  GpuHdTextureImage fifth = lease(5, 2048 * 4);
  EXPECT_NE(hd_gl_cache_texture(&fifth), 0u);
  EXPECT_EQ(s_tb_n, 0);
  EXPECT_EQ(batch_site_get(kGlSitesTex, 3652), 1u);
  EXPECT_EQ(batch_site_get(kGlSitesFlat, 3652), 1u);
  EXPECT_EQ(s_hd_gl_cache_bytes, 64ull << 20);
  int found[6] = {};
  for (const GlHdCacheEntry& e : s_hd_gl_cache)
    if (e.tex && e.key < 6) found[e.key] = 1;
  EXPECT_EQ(found[1] + found[3] + found[4] + found[5], 4);
  EXPECT_EQ(found[2], 0);
  gl_renderer_clear_hd_texture_cache();
  if (old)
    setenv("PSX_HD_GL_CACHE_MIB", keep.c_str(), 1);
  else
    unsetenv("PSX_HD_GL_CACHE_MIB");
  hd_gl_cache_test_reread();
}

// ---- Passes --------------------------------------------------------------------------------------------------------
TEST_F(GlDraw, AccurateBlendConstantsAndDepthTolerance) {
  start(1);
  uint32_t b3, b0;
  const float c3 = gl_blend_constant(3), c0 = gl_blend_constant(0);
  memcpy(&b3, &c3, 4);
  memcpy(&b0, &c0, 4);
  EXPECT_EQ(b3, 0x3E808081u);
  EXPECT_EQ(b0, 0x3F008081u);
  s_accurate_blend = 0;
  EXPECT_EQ(gl_blend_constant(3), 0.25f);
  EXPECT_EQ(gl_blend_constant(0), 0.5f);
  s_accurate_blend = 1;
  const struct {
    const char* value;
    float tol;
  } tols[] = {{"1", 0.5f}, {"-3", 0.0f}, {"0.1", 0.1f}, {"", 0.02f}};
  for (const auto& t : tols) {
    setenv("PSX_PGXP_DEPTH_TOL", t.value, 1);
    gl_pgxp_depth_tol_test_reread();
    EXPECT_FLOAT_EQ(gl_pgxp_depth_tol(), t.tol) << t.value;
  }
  unsetenv("PSX_PGXP_DEPTH_TOL");
  gl_pgxp_depth_tol_test_reread();
}

TEST_F(GlDraw, OpaqueTexturedBatchUnderTheCheckMarksItsBit15Texels) {
  start(1);
  // A clear destination, a texture of words with and without bit 15 (0x0000 is see-through).
  coh::cpu_fill(100, 100, 131, 131, 0x0000);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) coh::at(320 + x, y) = coh::pattern(y * 977 + x * 31);
  up_add(320, 0, 351, 31);
  flush_cpu_upload();
  glb_set_mask_bits(0, 1);
  s_prim_rect = true;
  gpu_textured_rect(100, 100, 32, 32, 0, 0, 32, 32, 0, 480, kPage15, -1);
  s_prim_rect = false;
  gl_flush_batches(1, 1);
  const std::vector<uint8_t> st = read_stencil(100, 100, 32, 32);
  int bad = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint16_t t = coh::at(320 + x, y);
      bad += (st[y * 32 + x] & 1) != ((t & 0x8000) ? 1 : 0);
    }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(s_stencil_valid, 1);
}

TEST_F(GlDraw, WithoutTheCheckATexturedBatchMarksTheStencilStale) {
  start(1);
  glb_set_mask_bits(1, 0);
  ttri(100, 100);
  gl_flush_batches(1, 1);
  EXPECT_EQ(s_stencil_valid, 1);  // set-mask writes bit 15 into alpha and stencil alike
  glb_set_mask_bits(0, 0);
  ttri(100, 100);
  gl_flush_batches(1, 1);
  EXPECT_EQ(s_stencil_valid, 0);
}

TEST_F(GlDraw, AtScale2TheRebuildFollowsAlphaOverTheDrawnArea) {
  start(2);
  s_stencil_stale.valid = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) coh::at(320 + x, y) = coh::pattern(y * 613 + x * 7) | 1;  // nothing see-through
  up_add(320, 0, 351, 31);
  flush_cpu_upload();
  s_stencil_valid = 1;
  s_prim_rect = true;
  gpu_textured_rect(200, 200, 32, 32, 0, 0, 32, 32, 0, 480, kPage15, -1);
  s_prim_rect = false;
  gl_flush_batches(1, 1);
  EXPECT_EQ(s_stencil_valid, 0);
  ASSERT_TRUE(s_stencil_stale.valid);
  EXPECT_LE(s_stencil_stale.x1, 200);
  EXPECT_GE(s_stencil_stale.x2, 231);
  glb_set_mask_bits(0, 1);  // turning the check on rebuilds
  EXPECT_EQ(s_stencil_valid, 1);
  const std::vector<uint8_t> st = read_stencil(200, 200, 32, 32), a = read_alpha(200, 200, 32, 32);
  int bad = 0, marked = 0;
  for (size_t i = 0; i < st.size(); ++i) {
    bad += (st[i] & 1) != (a[i] >= 128 ? 1 : 0);
    marked += st[i] & 1;
  }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(marked, 0);
}

TEST_F(GlDraw, AnInvertedDrawingAreaDrawsNothing) {
  start(1);
  const std::vector<uint16_t> before = gl_words();
  glb_set_draw_area(150, 100, 50, 200);
  tri(0, 0, 400, 0, 0, 400, 0x7FFF);
  ttri(60, 120);
  const std::vector<uint16_t> after = gl_words();
  EXPECT_EQ(before, after);
  glb_set_draw_area(0, 0, 1023, 511);
}
}  // namespace
