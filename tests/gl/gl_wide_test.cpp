// Native-wide surfaces on llvmpipe: surface lifetime across widths and targets, clears and margin clears, the
// feedback copy, stale-stencil tracking, both read-backs, the fast centre, backdrop-class batching, the software
// back end's wide surfaces drawn alike (directly and through the front end in native-wide mode), and projected
// triangles clipped in homogeneous space.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "draw_fixture.h"
#include "gl/gl_backend.h"
#include "gl/gl_hiw.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "gpu/ws_engine.h"
#include "support/guest_machine.h"
#include "support/gl_fixture.h"

namespace {
constexpr int kW = 368, kOff = 24;  // 320 columns of display plus 24 on each side

class GlWide : public ::testing::Test, public drw::DrawBase {
 protected:
  void up(int scale) {
    start(scale);
    s_wide_fast = 0;  // surfaces show their own centre unless a test asks for the fast mode
    s_ws_ablate = 0;
    g_ws_bd_stretch_on = 0;
    glb_wide_set_view(0, 0, 0, 0);
    glb_wide_configure(kW, kOff);
  }
  void SetUp() override { up(1); }
  void TearDown() override {
    glb_wide_configure(0, 0);
    g_ws_bd_stretch_on = 0;
    s_wide_fast = 1;
    finish();
  }
  // The whole surface of a target as 32-bit BGRA words (alpha as stored).
  std::vector<uint32_t> dump(int target, int* w = nullptr, int* h = nullptr) {
    std::vector<uint32_t> px((size_t)kW * 512 * s_out_scale * s_out_scale);
    int ow = 0, oh = 0;
    EXPECT_EQ(glb_wide_dump_full(px.data(), (int)px.size(), &ow, &oh, target), (int)px.size());
    if (w) *w = ow;
    if (h) *h = oh;
    return px;
  }
  // An ARGB word (BGRA bytes) as the 15-bit colour (red in the low bits).
  static int rgb5(uint32_t v) { return (int)(((v >> 19) & 31) | ((v >> 11) & 31) << 5 | ((v >> 3) & 31) << 10); }
  static uint16_t word5(uint32_t v) { return (uint16_t)rgb5(v); }
  int stale_slot0_empty() { return s_wst_x0[0] >= s_wst_x1[0] || s_wst_y0[0] >= s_wst_y1[0]; }
};

// 15-bit colours the surfaces show back.
constexpr uint16_t kRed = 0x001F, kBlue = 0x7C00, kGreen = 0x03E0;

TEST_F(GlWide, WidthChangeDeletesSurfacesExtraColumnsAloneKeepThem) {
  glb_wide_set_target(0);
  const GLuint f = g_wide_cur;
  ASSERT_NE(f, 0u);
  EXPECT_EQ(s_wide_base[0], 0);
  glb_wide_configure(kW, 16);
  EXPECT_EQ(s_wide_fbo[0], f);
  EXPECT_EQ(g_wide_off, 16);
  glb_wide_configure(kW + 32, 16);
  for (int i = 0; i < kGlWideSlots; ++i) EXPECT_EQ(s_wide_fbo[i], 0u);
  EXPECT_EQ(g_wide_cur, 0u);
  glb_wide_configure(0, 0);
  EXPECT_EQ(g_wide_w, 0);
  EXPECT_EQ(wide_fbo_for(0), 0u);
}

TEST_F(GlWide, FifthTargetHasNoSurfaceAndDrawsReachVramOnly) {
  for (int t : {0, 256, 512, 768}) {
    glb_wide_set_target(t);
    EXPECT_NE(g_wide_cur, 0u) << t;
  }
  glb_wide_set_target(320);
  EXPECT_EQ(g_wide_cur, 0u);
  drw::Dual d;
  d.flat_tri(10, 10, 60, 10, 10, 60, kRed);
  const std::vector<uint16_t> gl = gl_words();
  EXPECT_EQ(gl[20 * 1024 + 20] & 0x7FFF, kRed);
}

TEST_F(GlWide, MarginClearPaintsOnlyTheStripsAndNothingWithoutExtraColumns) {
  up(2);
  glb_wide_configure(kW, 0);
  glb_wide_clear_margins(0, 0, 512, kRed, 3);
  EXPECT_EQ(s_wide_fbo[0], 0u) << "a margin clear without margins made a surface";
  glb_wide_configure(kW, kOff);
  glb_wide_clear(0, 0, 512, kGreen);
  glb_wide_clear_margins(0, 10, 20, kRed, 3);
  int w = 0, h = 0;
  const std::vector<uint32_t> px = dump(0, &w, &h);
  ASSERT_EQ(w, 2 * kW);
  ASSERT_EQ(h, 1024);
  const int t = 2 * kOff;
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool strip = y >= 20 && y < 60 && (x < t || x >= w - t);
      if (word5(px[(size_t)y * w + x]) != (strip ? kRed : kGreen)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(GlWide, ClearSetsMaskBitAsAlphaAndStencil) {
  glb_wide_clear(0, 0, 512, 0x8000 | kBlue);
  const std::vector<uint32_t> px = dump(0);
  EXPECT_EQ(px[100] >> 24, 0xFFu);
  EXPECT_EQ(word5(px[100]), kBlue);
}

TEST_F(GlWide, FeedbackCopiesOtherTargetsOnlyAndKeepsWhereTheSourceIsBlack) {
  glb_wide_clear(0, 0, 512, 0);      // source: word 0x0000 everywhere
  glb_wide_clear(320, 0, 512, kBlue);  // destination
  glb_wide_set_target(320);
  glb_wide_feedback_rect(0, 0, 0, 320, 0, 64, 64, 128, 128, 128, 1, -1);
  std::vector<uint32_t> px = dump(320);
  EXPECT_EQ(word5(px[(size_t)10 * kW + kOff + 10]), kBlue) << "transparent source word overwrote";
  glb_wide_clear(0, 0, 512, kRed);
  glb_wide_feedback_rect(320, 0, 0, 320, 0, 64, 64, 128, 128, 128, 1, -1);  // from the current target: nothing
  px = dump(320);
  EXPECT_EQ(word5(px[(size_t)10 * kW + kOff + 10]), kBlue);
  glb_wide_set_target(320);
  glb_wide_feedback_rect(0, 0, 0, 320, 0, 64, 64, 128, 128, 128, 1, -1);
  px = dump(320);
  EXPECT_EQ(word5(px[(size_t)10 * kW + kOff + 10]), kRed);
  EXPECT_EQ(word5(px[(size_t)10 * kW + kOff + 70]), kBlue);
  // The copied rectangle's stencil went stale.
  const int slot = wide_slot_of_fbo(g_wide_cur);
  ASSERT_GE(slot, 0);
  EXPECT_LE(s_wst_x0[slot], kOff);
  EXPECT_GE(s_wst_x1[slot], kOff + 64);
}

TEST_F(GlWide, RepeatedModulatedFeedbackDoesNotDrift) {
  glb_wide_clear(0, 0, 512, 0);
  // A ramp of 5-bit values in the source, copied back and forth ten times at modulation 128.
  glb_wide_set_target(0);
  for (int k = 0; k < 32; ++k) glb_wide_clear_margins(0, k, 1, (uint16_t)(k | k << 5 | k << 10), 1);
  glb_wide_set_target(320);
  glb_wide_feedback_rect(0, -kOff, 0, 320 - kOff, 0, kOff, 32, 128, 128, 128, 0, -1);
  const std::vector<uint32_t> first = dump(320);
  for (int i = 0; i < 10; ++i) {
    glb_wide_set_target(0);
    glb_wide_feedback_rect(320, 320 - kOff, 0, -kOff, 0, kOff, 32, 128, 128, 128, 0, -1);
    glb_wide_set_target(320);
    glb_wide_feedback_rect(0, -kOff, 0, 320 - kOff, 0, kOff, 32, 128, 128, 128, 0, -1);
  }
  const std::vector<uint32_t> later = dump(320);
  for (int y = 0; y < 32; ++y) {
    EXPECT_EQ(word5(first[(size_t)y * kW + 5]), (uint16_t)(y | y << 5 | y << 10)) << y;
    EXPECT_EQ(word5(later[(size_t)y * kW + 5]), word5(first[(size_t)y * kW + 5])) << y;
  }
}

TEST_F(GlWide, NoteDrawMarksTheBoxWithItsMargin) {
  glb_wide_set_target(0);
  struct Case {
    float x, y;
    int x0, y0, x1, y1;
  } cases[] = {{10, 10, 8, 8, 13, 13}, {1, 1, 0, 0, 4, 4}};
  for (const Case& c : cases) {
    s_wst_x0[0] = s_wst_y0[0] = s_wst_x1[0] = s_wst_y1[0] = 0;
    const float v[18] = {c.x, c.y, 0, 0, 0, 0, c.x, c.y, 0, 0, 0, 0, c.x, c.y, 0, 0, 0, 0};
    wst_note_draw(g_wide_cur, v, 3, 6, 0, 1.0f, 0.0f, 0);
    EXPECT_EQ(s_wst_x0[0], c.x0);
    EXPECT_EQ(s_wst_y0[0], c.y0);
    EXPECT_EQ(s_wst_x1[0], c.x1);
    EXPECT_EQ(s_wst_y1[0], c.y1);
  }
  s_wst_x0[0] = s_wst_y0[0] = s_wst_x1[0] = s_wst_y1[0] = 0;
  const float v[6] = {50, 50, 0, 0, 0, 0};
  wst_note_draw(g_wide_cur, v, 1, 6, 0, 1.0f, 0.0f, 1);  // mask checking: nothing goes stale
  EXPECT_TRUE(stale_slot0_empty());
}

TEST_F(GlWide, FullStencilSwitchKeepsWideStencilReadyFromRebuilding) {
  up(2);  // the centre is the surface's own (fast mode off): the stale box is rebuilt here
  glb_wide_set_target(0);
  for (const char* env : {"1", "0"}) {
    setenv("PSX_GL_WIDE_STENCIL_FULL", env, 1);
    wide_test_reread_env();
    wst_add(0, 10, 10, 50, 50);
    s_mask_check = true;
    wide_stencil_ready();
    s_mask_check = false;
    EXPECT_EQ(stale_slot0_empty(), env[0] == '0') << env;
  }
  unsetenv("PSX_GL_WIDE_STENCIL_FULL");
  wide_test_reread_env();
}

TEST_F(GlWide, DisplayReadCountsRowsAtScaleAndRefusesOutsideOrShortPitch) {
  up(2);
  glb_wide_clear(0, 0, 512, kRed);
  const int W = 2 * kW;
  std::vector<uint32_t> out((size_t)W * 64, 0);
  EXPECT_EQ(glb_render_wide_display(out.data(), W * 4, 0, 500, 20), W * 24);
  EXPECT_EQ(out[0] >> 24, 0xFFu);
  EXPECT_EQ(glb_render_wide_display(out.data(), W * 4, 0, 600, 20), 0);
  EXPECT_EQ(glb_render_wide_display(out.data(), W * 4 - 4, 0, 0, 10), 0);
  EXPECT_EQ(glb_render_wide_display(out.data(), W * 4, 320, 0, 10), 0) << "no surface for that target";
  int w = 0, h = 0;
  EXPECT_EQ(glb_wide_dump_full(out.data(), 0, &w, &h, 0), 0);
  EXPECT_EQ(glb_wide_dump_full(out.data(), W * 10 + 5, &w, &h, 0), W * 10);
  EXPECT_EQ(h, 10);
}

TEST_F(GlWide, SurfaceOverTheLimitIsRefusedOncePerWidth) {
  const int keep = s_gl_max_dim;
  s_gl_max_dim = 300;
  struct Run {
    static void refuse(void*) {
      glb_wide_set_target(0);
      glb_wide_set_target(320);
    }
  };
  std::string out = gl_test_capture_stdout(Run::refuse, nullptr);
  EXPECT_EQ(g_wide_cur, 0u);
  const std::string line = "tovrik: GL native-wide surface 368x512 at 1x exceeds the GPU limit 300; presenting 4:3\n";
  EXPECT_EQ(out, line);
  out = gl_test_capture_stdout(Run::refuse, nullptr);
  EXPECT_EQ(out, "");
  glb_wide_configure(400, kOff);
  out = gl_test_capture_stdout(Run::refuse, nullptr);
  EXPECT_NE(out.find("surface 400x512"), std::string::npos) << out;
  s_gl_max_dim = keep;
}

TEST_F(GlWide, FastModeSkipsCentreBatchesAndCopiesTheCentreFromVram) {
  s_wide_fast = 1;
  glb_wide_clear(0, 0, 512, kGreen);
  glb_wide_set_target(0);
  drw::Dual d;
  d.flat_tri(10, 10, 100, 10, 10, 100, kRed);  // inside the 4:3 centre: VRAM only
  gl_flush_batches(1, 1);
  hiw_flush_queue();
  // The surface itself (without the centre copy) still holds the clear where the triangle lies.
  std::vector<uint32_t> raw((size_t)kW * 512);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_wide_cur);
  glReadPixels(0, 0, kW, 512, GL_BGRA, GL_UNSIGNED_BYTE, raw.data());
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  EXPECT_EQ(word5(raw[(size_t)20 * kW + kOff + 20]), kGreen);
  d.flat_tri(-10, 200, 100, 200, 10, 300, kBlue);  // one vertex outside: drawn into the wide surface too
  gl_flush_batches(1, 1);
  hiw_flush_queue();
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_wide_cur);
  glReadPixels(0, 0, kW, 512, GL_BGRA, GL_UNSIGNED_BYTE, raw.data());
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  EXPECT_EQ(word5(raw[(size_t)210 * kW + kOff - 5]), kBlue);
  // The presented picture: centre columns equal the VRAM surface's, strips as drawn.
  std::vector<uint32_t> shown((size_t)kW * 512);
  ASSERT_EQ(glb_render_wide_display(shown.data(), kW * 4, 0, 0, 512), kW * 512);
  const std::vector<uint16_t> vram = gl_words();
  int wrong = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 320; ++x)
      if (word5(shown[(size_t)y * kW + kOff + x]) != (vram[(size_t)y * 1024 + x] & 0x7FFF)) ++wrong;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(word5(shown[(size_t)5 * kW + 3]), kGreen);
  EXPECT_EQ(word5(shown[(size_t)210 * kW + kOff - 5]), kBlue);
}

TEST_F(GlWide, BackdropClassBreaksTexturedBatches) {
  g_ws_bd_stretch_on = 1;
  glb_wide_set_target(0);
  drw::Dual d;
  const uint64_t before = s_batch_reason[4];
  d.tex_tri(10, 10, 0, 0, 50, 10, 40, 0, 10, 50, 0, 40, 0, 480, 0x0188);    // inside the canonical width: class 1
  d.tex_tri(300, 10, 0, 0, 340, 10, 40, 0, 300, 50, 0, 40, 0, 480, 0x0188);  // beyond it: class 0
  EXPECT_EQ(s_batch_reason[4], before + 1);
  gl_flush_batches(1, 1);
}

TEST_F(GlWide, FullWidthRectangleClearsTheMargins) {
  glb_wide_clear(0, 0, 512, kGreen);
  glb_wide_set_target(0);
  glb_draw_flat_rect(0, 0, 320, 240, kRed);
  const std::vector<uint32_t> px = dump(0);
  EXPECT_EQ(word5(px[(size_t)10 * kW + 2]), kRed);
  EXPECT_EQ(word5(px[(size_t)10 * kW + kW - 2]), kRed);
  EXPECT_EQ(word5(px[(size_t)300 * kW + 2]), kGreen);
  EXPECT_EQ(gl_words()[10 * 1024 + 10] & 0x7FFF, kRed);
}

// The software back end's wide surface and this one, drawn with the same calls at scale 1, show equal 5-bit
// colours wherever the drawing core's classes call the VRAM words equal (away from edges).
TEST_F(GlWide, DrawsTheWideSurfaceAsTheSoftwareBackEnd) {
  s_wide_fast = 0;  // every primitive is drawn into both wide surfaces
  sw_wide_configure(kW, kOff);
  for (int buf : {0, 320}) {
    glb_wide_clear(buf, 0, 512, 0x1234);
    sw_wide_clear(buf, 0, 512, 0x1234);
    glb_wide_set_target(buf);
    sw_wide_set_target(buf);
    drw::Dual d;
    d.flat_tri(buf - 20, 10, buf + 150, 30, buf + 40, 200, kRed);
    // Shaded along y only and brightening downwards, where both rasterisers round alike (the drawing core's
    // own Gouraud scene).
    d.gouraud_tri(buf + 200, 20, 0x0421, buf + 200, 220, 0x7FFF, buf + 350, 220, 0x7FFF);
    glb_draw_flat_rect(buf, 230, 320, 10, 0x2108);
    sw_draw_flat_rect(buf, 230, 320, 10, 0x2108);
    gl_flush_batches(1, 1);
    std::vector<uint32_t> g = dump(buf), s(g.size());
    int w = 0, h = 0;
    ASSERT_EQ(sw_wide_dump_full(s.data(), (int)s.size(), &w, &h, buf), kW * 512);
    std::vector<uint16_t> gw(drw::kWords, 0), sw(drw::kWords, 0);
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < kW; ++x) {
        gw[(size_t)y * 1024 + x] = word5(g[(size_t)y * kW + x]);
        sw[(size_t)y * 1024 + x] = word5(s[(size_t)y * kW + x]);
      }
    // Edges in wide-local columns.
    for (drw::Seg& e : d.edges) {
      e.x0 += (float)(kOff - buf);
      e.x1 += (float)(kOff - buf);
    }
    const drw::Classes c = drw::classify(gw, sw, d.edges);
    EXPECT_EQ(c.fail, 0) << buf << ": first at " << c.first_fail_x << "," << c.first_fail_y << " gl " << c.fail_gl
                         << " sw " << c.fail_sw;
    EXPECT_LE(c.edge, 2000) << buf;
    EXPECT_LE(c.step, 500) << buf;
  }
  sw_wide_configure(0, 0);
}

// ---- Projected triangles -------------------------------------------------------------------------------------------
GlProjectedVertex pv(double sx, double sy, double w, double u, double v) {
  return GlProjectedVertex{sx * w, sy * w, w, u, v, 0.5, 0.5, 0.5};
}

TEST_F(GlWide, ProjectedBehindTheNearPlaneDrawsNothing) {
  glb_wide_set_target(0);
  const GlProjectedVertex v[3] = {pv(10, 10, 0.5, 0, 0), pv(50, 10, 0.9, 8, 0), pv(10, 50, 0.99, 0, 8)};
  gl_renderer_draw_projected_triangle(v, 0x0188, 0, 480, 0, -1, 1);
  EXPECT_EQ(s_tb_n, 0);
  EXPECT_FALSE(s_pc_valid || s_pq_valid || s_projected_uv_valid);
}

TEST_F(GlWide, ProjectedInsideDrawsOnePieceWithItsOwnVertices) {
  glb_wide_set_target(0);
  const GlProjectedVertex v[3] = {pv(10, 10, 2, 0, 0), pv(50, 10, 4, 8, 0), pv(10, 50, 8, 0, 8)};
  gl_renderer_draw_projected_triangle(v, 0x0188, 0, 480, 0, -1, 1);
  ASSERT_EQ(s_tb_n, 3);
  const float xs[3] = {10, 50, 10}, ys[3] = {10, 10, 50}, q[3] = {0.5f, 0.25f, 0.125f};
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(s_tb[k].x, xs[k]);
    EXPECT_FLOAT_EQ(s_tb[k].y, ys[k]);
    EXPECT_FLOAT_EQ(s_tb[k].q, q[k]);
  }
  gl_flush_batches(1, 1);
}

TEST_F(GlWide, ProjectedCrossingTheLeftEdgeIsCutWithPerspectiveTexels) {
  glb_wide_set_target(0);
  glb_set_draw_area(0, 0, 319, 239);
  // The widened area starts at x = -kOff (extra columns left of the target); clip plane at -kOff - 1.
  const double w0 = 1.5, w1 = 6.0;
  const GlProjectedVertex v[3] = {pv(-200, 20, w0, 0, 0), pv(100, 20, w1, 64, 0), pv(100, 120, w1, 64, 64)};
  gl_renderer_draw_projected_triangle(v, 0x0188, 0, 480, 0, -1, 1);
  ASSERT_GE(s_tb_n, 6);  // a quadrilateral: two pieces
  const float cut = (float)(-kOff - 1);
  int on_cut = 0;
  for (int i = 0; i < s_tb_n; ++i) {
    EXPECT_GE(s_tb[i].x, cut - 1e-3f);
    if (fabsf(s_tb[i].x - cut) > 1e-3f || fabsf(s_tb[i].y - 20.0f) > 1e-3f) continue;
    // On the top edge (y 20), the perspective-correct u at this screen x.
    const double s = ((double)cut - -200.0) / 300.0;
    const double u = (s * 64.0 / w1) / ((1 - s) / w0 + s / w1);
    EXPECT_NEAR(s_tb[i].u, u, 1e-3);
    ++on_cut;
  }
  EXPECT_GT(on_cut, 0);
  gl_flush_batches(1, 1);
}

TEST_F(GlWide, ProjectiveSupportNeedsAWideTargetAndNoCpuAuthority) {
  EXPECT_EQ(gl_renderer_projective_supported(), 0);
  glb_wide_set_target(0);
  EXPECT_EQ(gl_renderer_projective_supported(), 1);
  s_cpu_auth_dual = 1;
  EXPECT_EQ(gl_renderer_projective_supported(), 0);
  s_cpu_auth_dual = 0;
  const uint64_t n = gl_renderer_wide_triangle_recovery_count();
  gl_renderer_note_wide_triangle_recovery(1);
  gl_renderer_note_wide_triangle_recovery(0);
  EXPECT_EQ(gl_renderer_wide_triangle_recovery_count(), n + 1);
  glb_wide_disable_target();
  gl_renderer_note_wide_triangle_recovery(1);
  EXPECT_EQ(gl_renderer_wide_triangle_recovery_count(), n + 1);
}
}  // namespace

// The differential through the front end: the widescreen engine in native-wide 16:9 (53 extra columns a side) over a
// GP0 stream that draws two display buffers side by side (fill, a triangle crossing both 4:3 edges, the drawing
// core's Gouraud scene, a full-width rectangle), once on the software back end and once on GL_BACKEND at scale 1.
// Both wide surfaces, compared as 5-bit RGB, are equal but for the drawing core's edge and colour-step classes.
namespace {
constexpr int kNwW = 426, kNwOff = 53;

void nw_frame(bool gl, drw::Dual& d) {
  for (uint32_t buf : {0u, 320u}) {
    if (gl)
      glb_wide_clear((int)buf, 0, 512, 0x1234);
    else
      sw_wide_clear((int)buf, 0, 512, 0x1234);
  }
  for (uint32_t buf : {0u, 320u}) {
    gpu_write_gp1(0x05000000u | buf);
    for (uint32_t w : {0xE3000000u | buf, 0xE4000000u | (239u << 10) | (buf + 319u), 0xE5000000u | buf})
      gpu_write_gp0(w);
    for (uint32_t w : {0x02404040u, buf, (240u << 16) | 320u}) gpu_write_gp0(w);
    const auto xy = [](int x, int y) { return ((uint32_t)(y & 0x7FF) << 16) | (uint32_t)(x & 0x7FF); };
    for (uint32_t w : {0x200000F8u, xy(-20, 10), xy(150, 30), xy(40, 200)}) gpu_write_gp0(w);
    for (uint32_t w : {0x30080808u, xy(200, 20), 0x00F8F8F8u, xy(200, 220), 0x00F8F8F8u, xy(310, 220)})
      gpu_write_gp0(w);
    for (uint32_t w : {0x60424242u, xy(0, 230), (10u << 16) | 320u}) gpu_write_gp0(w);
    // The edges in the compared images' columns: wide-local x, buffer 1 from column 512.
    const int32_t o = kNwOff + (buf ? 512 : 0);
    const int32_t tx[3] = {o - 20, o + 150, o + 40}, ty[3] = {10, 30, 200};
    const int32_t gx[3] = {o + 200, o + 200, o + 310}, gy[3] = {20, 220, 220};
    d.tri_edges(tx, ty);
    d.tri_edges(gx, gy);
  }
}

TEST(GlWideFrontEnd, NativeWideFramesDrawAsTheSoftwareBackEnd) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  tovrik_boot_guest_machine();
  gpu_init();
  gr_set_backend(0);
  ASSERT_EQ(gl_test_renderer_restart(1), 1) << gl_test_log();
  coh::reset_state();
  s_wide_fast = 0;
  // The backdrop stretch classes primitives apart on the two back ends (the software one only those the engine
  // marks): it is not part of the drawing core's comparison.
  g_ws_bd_stretch_on = 0;
  gpu_write_gp1(0x03000000u);  // display on
  psx_mod_set_world_scene_predicate(+[] { return 1; });
  const auto run = [](bool gl, std::vector<uint16_t>* out, drw::Dual& d) {
    gr_use_table_for_tests(gl ? &GL_BACKEND : nullptr, gl ? 1 : 0);
    gpu_ws_configure(16, 9, 0, 0, 2);
    ASSERT_EQ(gpu_ws_configured_x_reveal(), kNwOff);
    nw_frame(gl, d);
    if (gl) gl_flush_batches(1, 1);
    for (int k = 0; k < 2; ++k) {
      std::vector<uint32_t> px((size_t)kNwW * 512);
      int w = 0, h = 0;
      const int n = gl ? glb_wide_dump_full(px.data(), (int)px.size(), &w, &h, 320 * k)
                       : sw_wide_dump_full(px.data(), (int)px.size(), &w, &h, 320 * k);
      ASSERT_EQ(n, kNwW * 512) << "buffer " << k << (gl ? " on GL" : " in software");
      // Each buffer's surface in its own half of a VRAM-sized image, so the comparator's edges can name both.
      for (int y = 0; y < 512; ++y)
        for (int x = 0; x < kNwW; ++x) {
          const uint32_t v = px[(size_t)y * kNwW + x];
          (*out)[(size_t)y * 1024 + 512 * k + x] =
              (uint16_t)(((v >> 19) & 31) | ((v >> 11) & 31) << 5 | ((v >> 3) & 31) << 10);
        }
    }
    gpu_ws_configure(4, 3, 0, 0, 0);
  };
  std::vector<uint16_t> sw(drw::kWords, 0), gl(drw::kWords, 0);
  drw::Dual d, unused;
  run(true, &gl, unused);
  run(false, &sw, d);
  gr_use_table_for_tests(nullptr, 0);
  psx_mod_set_world_scene_predicate(nullptr);
  const drw::Classes c = drw::classify(gl, sw, d.edges);
  EXPECT_EQ(c.fail, 0) << "first at " << c.first_fail_x << "," << c.first_fail_y << " gl " << std::hex << c.fail_gl
                       << " sw " << c.fail_sw;
  EXPECT_LE(c.edge, 400);
  EXPECT_LE(c.step, 200);
  // Both drew the strips beyond the 4:3 edges: the triangle's left part and the full-width rectangle's margins.
  EXPECT_EQ(gl[(size_t)30 * 1024 + kNwOff - 10], 0x001F);
  EXPECT_EQ(gl[(size_t)235 * 1024 + 512 + 2], 0x2108);
  s_wide_fast = 1;
  g_ws_bd_stretch_on = 1;
  glb_wide_configure(0, 0);
  coh::reset_state();
}
}  // namespace
