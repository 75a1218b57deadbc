// Precise-geometry depth and seams on a real context: the depth-clear policy and its reasons, the near test, seam
// widths and expansion, the far depth code, the triangle log and its marker file, and two overlapping opaque
// triangles drawn nearer first that stay ordered by depth (and by order with depth off).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "draw_fixture.h"
#include "gl/gl_backend.h"
#include "gl/gl_renderer.h"
#include "present/present_surfaces.h"

namespace {

uint32_t bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}
float from_bits(uint32_t u) {
  float f;
  memcpy(&f, &u, sizeof f);
  return f;
}

class GlPgxpDepth : public ::testing::Test, public drw::DrawBase {
 protected:
  void SetUp() override {
    start(1);
    reset_depth();
  }
  void TearDown() override {
    gl_renderer_set_pgxp_depth(0);
    gl_renderer_set_pgxp_seam(0);
    gl_renderer_set_pgxp_color_perspective(0);
    unsetenv("PSX_PGXP_TRI_LOG");
    pgxp_depth_test_reread();
    finish();
  }
  static void reset_depth() {
    gl_flush_batches(1, 1);
    s_depth_used = false;
    s_depth_need_clear = false;  // a clear requested, as at start-up
    s_depth_need_reason = 0;
    s_depth_last_avg = 0.0f;
    memset(s_depth_clear_reason, 0, sizeof s_depth_clear_reason);
    s_depth_tris = s_depth_clears = s_seam_tris = 0;
  }
  // A flat triangle with precise vertices and the depths given, through the back end's entries.
  static void tri(int x0, int y0, int x1, int y1, int x2, int y2, float z0, float z1, float z2, uint16_t c) {
    glb_set_precise_triangle(1, x0 << 16, y0 << 16, x1 << 16, y1 << 16, x2 << 16, y2 << 16);
    glb_set_depth_triangle(1, z0, z1, z2);
    glb_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
  }
};

TEST_F(GlPgxpDepth, ClearsByReason) {
  gl_renderer_set_pgxp_depth(1);
  tri(10, 10, 60, 10, 10, 60, 2000, 2000, 2000, 0x001F);  // first after start: reason 0 pending
  uint64_t r[5];
  gl_renderer_pgxp_depth_clear_reasons(r);
  EXPECT_EQ(r[0], 1u);
  EXPECT_EQ(s_depth_clears, 1u);
  // 2000 then 7000 (a jump away of the default 4096 or more) clears before the second; 7000 then 2000 does not.
  tri(10, 10, 60, 10, 10, 60, 7000, 7000, 7000, 0x001F);
  gl_renderer_pgxp_depth_clear_reasons(r);
  EXPECT_EQ(r[3], 1u);
  tri(10, 10, 60, 10, 10, 60, 2000, 2000, 2000, 0x001F);
  gl_renderer_pgxp_depth_clear_reasons(r);
  EXPECT_EQ(r[3], 1u);
  EXPECT_EQ(s_depth_clears, 2u);
  // Once depth was used: a fill, then a change of drawing area, each asks for a clear with its reason.
  glb_fill_rect(500, 300, 16, 16, 0x1234);
  tri(10, 10, 60, 10, 10, 60, 2000, 2000, 2000, 0x001F);
  glb_set_draw_area(0, 0, 1000, 500);
  glb_set_draw_area(0, 0, 1000, 500);  // the same area again asks nothing
  tri(10, 10, 60, 10, 10, 60, 2000, 2000, 2000, 0x001F);
  tri(10, 10, 60, 10, 10, 60, 2000, 2000, 2000, 0x001F);
  gl_renderer_pgxp_depth_clear_reasons(r);
  EXPECT_EQ(r[2], 1u);
  EXPECT_EQ(r[1], 1u);
  // A presented frame asks for one too (presentation's per-present step).
  gl_perf_present_enter();
  tri(10, 10, 60, 10, 10, 60, 2000, 2000, 2000, 0x001F);
  tri(10, 10, 60, 10, 10, 60, 2000, 2000, 2000, 0x001F);
  gl_renderer_pgxp_depth_clear_reasons(r);
  EXPECT_EQ(r[4], 1u);
  uint64_t tris = 0, clears = 0, seams = 9;
  gl_renderer_pgxp_render_stats(&tris, &clears, &seams);
  EXPECT_EQ(tris, 8u);
  EXPECT_EQ(clears, 5u);
  EXPECT_EQ(seams, 0u);
  glb_set_draw_area(0, 0, 1023, 511);
}

TEST_F(GlPgxpDepth, NearVerticesSemiTransparencyAndNoDepthAreNotDepthTested) {
  ASSERT_EQ(gl_test_renderer_restart(4), 1);
  start(4);
  reset_depth();
  gl_renderer_set_pgxp_depth(1);
  gl_renderer_set_pgxp_seam(2);
  tri(10, 10, 60, 10, 10, 60, 2000, 500, 2000, 0x001F);  // one vertex nearer than 1024
  EXPECT_EQ(s_depth_tris, 0u);
  EXPECT_EQ(s_seam_tris, 0u);
  glb_set_semi_transparency(1, 0);
  tri(10, 10, 60, 10, 10, 60, 2000, 2000, 2000, 0x001F);
  glb_set_semi_transparency(0, 0);
  EXPECT_EQ(s_depth_tris, 0u);
  glb_set_precise_triangle(1, 10 << 16, 10 << 16, 60 << 16, 10 << 16, 10 << 16, 60 << 16);
  glb_set_depth_triangle(1, 2000, NAN, 2000);  // not a depth
  glb_draw_flat_triangle(10, 10, 60, 10, 10, 60, 0x001F);
  EXPECT_EQ(s_depth_tris, 0u);
  tri(10, 10, 60, 10, 10, 60, 2000, 2000, 2000, 0x001F);
  EXPECT_EQ(s_depth_tris, 1u);
  EXPECT_EQ(s_seam_tris, 1u);
  gl_renderer_set_pgxp_seam(0);
  ASSERT_EQ(gl_test_renderer_restart(1), 1);
  start(1);
}

TEST_F(GlPgxpDepth, SeamWidthsAndExpansion) {
  const int keep = s_out_scale;
  const struct {
    int mode, scale;
    float width;
  } cases[] = {{1, 4, 0.25f}, {2, 4, 0.5f}, {1, 1, 0.0f}, {2, 1, 0.0f}, {0, 4, 0.0f}};
  for (const auto& c : cases) {
    gl_renderer_set_pgxp_seam(c.mode);
    s_out_scale = c.scale;
    EXPECT_FLOAT_EQ(pgxp_seam_width(), c.width) << c.mode << " at " << c.scale;
  }
  s_out_scale = keep;
  // A right triangle pushed out by 0.25: each edge moves 0.25 along its outward normal.
  float xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10}, bary[9];
  const uint64_t before = s_seam_tris;
  ASSERT_EQ(seam_expand(xs, ys, 0.25f, bary), 1);
  EXPECT_FLOAT_EQ(ys[0], -0.25f);  // edge 0-1 (y = 0) now at y = -0.25
  EXPECT_FLOAT_EQ(ys[1], -0.25f);
  EXPECT_FLOAT_EQ(xs[0], -0.25f);  // edge 2-0 (x = 0) now at x = -0.25
  EXPECT_FLOAT_EQ(xs[2], -0.25f);
  EXPECT_NEAR(xs[1] + ys[1], 10.0f + 0.25f * sqrtf(2.0f), 1e-4f);  // the hypotenuse x + y = 10 moved out too
  EXPECT_EQ(s_seam_tris, before + 1);
  // The barycentrics reproduce the new positions from the old ones.
  const float ox[3] = {0, 10, 0}, oy[3] = {0, 0, 10};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(bary[3 * k] * ox[0] + bary[3 * k + 1] * ox[1] + bary[3 * k + 2] * ox[2], xs[k], 1e-4f);
    EXPECT_NEAR(bary[3 * k] * oy[0] + bary[3 * k + 1] * oy[1] + bary[3 * k + 2] * oy[2], ys[k], 1e-4f);
  }
  // A zero-area triangle and a zero width are never expanded.
  float dx[3] = {0, 5, 10}, dy[3] = {0, 5, 10};
  EXPECT_EQ(seam_expand(dx, dy, 0.5f, bary), 0);
  EXPECT_EQ(seam_expand(xs, ys, 0.0f, bary), 0);
  EXPECT_EQ(s_seam_tris, before + 1);
  EXPECT_EQ(dx[1], 5.0f);
}

TEST_F(GlPgxpDepth, AttributesExtrapolateLinearlyOrByWeight) {
  // New vertex 0 at weights (1.5, -0.25, -0.25) of the old ones.
  const float bary[9] = {1.5f, -0.25f, -0.25f, 0, 1, 0, 0, 0, 1};
  float attr[6] = {1, 0, 0, 0, 0, 0};  // stride 2, one component used of 2
  seam_attr(bary, attr, 2, 2, nullptr);
  EXPECT_FLOAT_EQ(attr[0], 1.5f);
  // Weighted: (1.5 x 2 x 1) / (1.5 x 2 - 0.25 - 0.25).
  float a2[3] = {1, 0, 0};
  const float w[3] = {2, 1, 1};
  seam_attr(bary, a2, 1, 1, w);
  EXPECT_FLOAT_EQ(a2[0], 1.2f);
  // Weights whose blend vanishes fall back to the linear value.
  float a3[3] = {1, 0, 0};
  const float w0[3] = {1, 3, 3};
  seam_attr(bary, a3, 1, 1, w0);
  EXPECT_FLOAT_EQ(a3[0], 1.5f);
}

TEST_F(GlPgxpDepth, FarDepthsKeepTheirValueAndClampHigh) {
  // The far code: flags in the low bits of the pattern of z + 2, the sign set for untextured vertices.
  const float f = depth_code_flat(70000.0f, 1, 1);
  ASSERT_LT(f, -1.5f);
  EXPECT_EQ(bits(-f) & 7u, 1u | 4u);
  EXPECT_NEAR(from_bits(bits(-f) & ~7u) - 2.0f, 70000.0f, 0.05f);
  const float t = depth_code_tex(70000.0f);
  ASSERT_GT(t, 1.5f);
  EXPECT_NEAR(from_bits(bits(t) & ~7u) - 2.0f, 70000.0f, 0.05f);
  EXPECT_EQ(depth_code_tex(2000.0f), -2000.0f);
  EXPECT_EQ(depth_code_tex(0.0f), 1.0f);
  EXPECT_EQ(depth_code_flat(2000.0f, 1, 0), 1.0f + 4000.0f);
  gl_renderer_set_pgxp_color_perspective(1);
  EXPECT_EQ(depth_code_tex(2000.0f), -(2000.0f + 65536.0f));
  EXPECT_EQ(depth_code_flat(0.0f, 0, 1), 262144.0f);
  gl_renderer_set_pgxp_color_perspective(0);
  // Expanded depths: a far vertex lifts the clamp from 65535 to 2147483648.
  const float bary[9] = {1.5f, -0.25f, -0.25f, 0, 1, 0, 0, 0, 1};
  float z[3] = {70000.0f, 60000.0f, 60000.0f};
  seam_depths(bary, z);
  EXPECT_GT(z[0], 70000.0f);
  float n[3] = {65000.0f, 60000.0f, 60000.0f};
  seam_depths(bary, n);
  EXPECT_EQ(n[0], 65535.0f);
}

TEST_F(GlPgxpDepth, TriangleLogFollowsItsMarker) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tovrik-gl-trilog";
  std::filesystem::create_directories(dir);
  const std::string log = (dir / "tri.log").string(), marker = log + ".on";
  std::filesystem::remove(log);
  std::filesystem::remove(marker);
  setenv("PSX_PGXP_TRI_LOG", log.c_str(), 1);
  pgxp_depth_test_reread();
  gl_renderer_set_pgxp_depth(1);
  tri(10, 10, 60, 10, 10, 60, 2000, 2000, 2000, 0x001F);  // no marker: nothing written
  EXPECT_FALSE(std::filesystem::exists(log));
  std::ofstream(marker).put('\n');
  reset_depth();
  tri(10, 12, 60, 10, 10, 60, 2000, 3000, 4000, 0x001F);
  glb_set_semi_transparency(1, 1);
  glb_draw_flat_triangle(1, 2, 3, 4, 5, 6, 0x7FFF);
  glb_set_semi_transparency(0, 0);
  std::filesystem::remove(marker);
  tri(10, 10, 60, 10, 10, 60, 2000, 2000, 2000, 0x001F);  // marker gone: the log is closed
  std::ifstream in(log);
  std::string l1, l2, l3, l4;
  std::getline(in, l1);
  std::getline(in, l2);
  std::getline(in, l3);
  EXPECT_FALSE((bool)std::getline(in, l4)) << l4;
  EXPECT_EQ(l1, "C");
  EXPECT_EQ(l2, "G 1 -1 1 10.000 12.000 2000.0 60.000 10.000 3000.0 10.000 60.000 4000.0 area 0 0 1023 511");
  EXPECT_EQ(l3, "G 0 1 0 1.000 2.000 0.0 3.000 4.000 0.0 5.000 6.000 0.0 area 0 0 1023 511");
  std::filesystem::remove_all(dir);
}

// Two overlapping opaque triangles in two batches, the nearer drawn first: with depth on at scale 2 it stays in front
// over its whole area; with depth off the later one covers it, as on the console.
TEST_F(GlPgxpDepth, TheNearerTriangleStaysInFront) {
  ASSERT_EQ(gl_test_renderer_restart(2), 1);
  start(2);
  for (int on = 1; on >= 0; --on) {
    reset_depth();
    gl_renderer_set_pgxp_depth(on);
    tri(100, 100, 200, 100, 100, 200, 2000, 2000, 2000, 0x001F);  // near, red
    // The colour pass of a batch writes no depth (only its second pass does): depth orders batches, not the
    // triangles inside one.
    gl_flush_batches(1, 1);
    tri(90, 90, 220, 90, 90, 220, 5000, 5000, 5000, 0x7C00);      // far (no depth jump), blue, covers it
    const std::vector<uint16_t> w = gl_words();
    EXPECT_EQ(w[120 * 1024 + 120], on ? 0x001F : 0x7C00) << "depth " << on;
    EXPECT_EQ(w[150 * 1024 + 140], on ? 0x001F : 0x7C00) << "depth " << on;
    EXPECT_EQ(w[95 * 1024 + 95], 0x7C00);  // outside the near one
  }
  ASSERT_EQ(gl_test_renderer_restart(1), 1);
  start(1);
}

}  // namespace
