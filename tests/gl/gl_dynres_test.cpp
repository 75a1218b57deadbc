// Live internal-scale change and dynamic resolution on llvmpipe: steps that change nothing, the carried rectangles,
// the GPU-limit clamp, pending and deferred steps, allocation failures above and below the earlier allocation,
// refusals, the carry of the displayed image across 2 -> 4 -> 2 with the packed 1x VRAM unchanged, and the timing
// and start-up lines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "coh_fixture.h"
#include "gl/gl_backend.h"
#include "gl/gl_draw.h"
#include "gl/gl_dynres.h"
#include "gl/gl_wide.h"
#include "present/render_pass_gl.h"
#include "support/gl_fixture.h"

namespace {
class GlDynres : public ::testing::Test {
 protected:
  void up(int scale) {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(scale), 1) << gl_test_log();
    coh::reset_state();
    s_dyn_pending = 0;
    dyn_test_reset_stats();
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), scale);
  }
  void SetUp() override { up(4); }
  void TearDown() override {
    g_gl_test_dyn_fail_alloc = 0;
    s_pass_active = 0;
    gl_renderer_set_dynamic_resolution(0);
    s_dyn_on = 0;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    gl_test_renderer_restart(1);
    coh::reset_state();
  }
  GlDynresStats stats() {
    GlDynresStats s{};
    gl_renderer_dynres_stats(&s);
    return s;
  }
  static std::vector<uint32_t> hr(int x, int y, int w, int h) { return coh::hr_bgra(x, y, w, h); }
};

TEST_F(GlDynres, StepToTheCurrentScaleChangesNothing) {
  EXPECT_EQ(gl_renderer_step_internal_scale_now(4), 1);
  EXPECT_EQ(stats().steps, 0u);
  EXPECT_EQ(s_hr_scale, 4);
}

TEST_F(GlDynres, CarriedRectanglesFollowTheDisplayAndTheDrawingArea) {
  // Display 320 x 240 at (0, 0) (the fixture's), drawing area inside it: one rectangle.
  glb_set_draw_area(0, 0, 319, 239);
  ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
  GlDynresStats s = stats();
  EXPECT_EQ(s.carried_rects, 1);
  EXPECT_EQ(s.from_scale, 4);
  EXPECT_EQ(s.to_scale, 2);
  EXPECT_EQ(s_hr_scale, 2);
  EXPECT_EQ(s_out_scale, 2);
  // Drawing area beside the display: two.
  glb_set_draw_area(512, 0, 831, 239);
  ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
  EXPECT_EQ(stats().carried_rects, 2);
  // Display off: only the drawing area.
  gpu_write_gp1(0x03000001);
  ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
  EXPECT_EQ(stats().carried_rects, 1);
  gpu_write_gp1(0x03000000);
  glb_set_draw_area(0, 0, 1023, 511);
}

TEST_F(GlDynres, CarryKeepsTheDisplayedImageAndThePackedVram) {
  // Fine detail at 4x: one-sub-pixel checks inside the display, which only the carried rectangle keeps.
  const std::vector<uint16_t> packed = coh::peek_all();
  ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
  std::vector<uint32_t> at2 = hr(0, 0, 320, 240);
  ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
  const std::vector<uint32_t> at4 = hr(0, 0, 320, 240);
  int wrong = 0;
  for (int y = 0; y < 480 * 2; ++y)
    for (int x = 0; x < 640 * 2; ++x)
      if (at4[(size_t)y * 1280 + x] != at2[(size_t)(y / 2) * 640 + x / 2]) ++wrong;
  EXPECT_EQ(wrong, 0) << "2x image upscaled by nearest sampling";
  ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
  EXPECT_EQ(hr(0, 0, 320, 240), at2);
  EXPECT_EQ(coh::peek_all(), packed) << "the packed 1x VRAM is unchanged word for word";
}

TEST_F(GlDynres, WideSurfacesAreCarriedAndGoStale) {
  glb_wide_configure(368, 24);
  glb_wide_clear(0, 0, 512, 0x001F);
  glb_wide_set_target(0);
  ASSERT_NE(g_wide_cur, 0u);
  ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
  EXPECT_EQ(s_wide_as[0], 2);
  EXPECT_EQ(g_wide_cur, s_wide_fbo[0]);
  EXPECT_EQ(s_wst_x1[0], 368);
  EXPECT_EQ(stats().wide_reallocs, 1u);
  std::vector<uint32_t> px(368 * 2 * 1024);
  int w = 0, h = 0;
  ASSERT_GT(glb_wide_dump_full(px.data(), (int)px.size(), &w, &h, 0), 0);
  EXPECT_EQ(px[(size_t)100 * w + 4] & 0xFFFFFFu, 0xF80000u) << "the strip kept its colour";
  glb_wide_configure(0, 0);
}

// A wide surface that cannot be re-created keeps its 4x storage and is rescaled in place in 64-row bands: top to
// bottom on the way down, bottom to top on the way up, so no band overwrites rows not yet read. The presented rows
// 0..499 make the last band 52 rows. The rows are read at the old scale, not at the storage's.
TEST_F(GlDynres, WideSurfaceRescaledInPlaceBandByBand) {
  const int keep_fast = s_wide_fast;
  s_wide_fast = 0;  // the whole width is carried, not just the strips
  glb_wide_configure(368, 24);
  const struct {
    int y, h;
    uint16_t colour;
  } rows[] = {{0, 512, 0x001F}, {200, 100, 0x03E0}, {450, 62, 0x7C00}};
  for (const auto& r : rows) glb_wide_clear(0, r.y, r.h, r.colour);
  const auto want = [](int y) -> uint32_t { return y >= 450 ? 0xF8u : y >= 200 && y < 300 ? 0xF800u : 0xF80000u; };
  s_dyn_wide_y0[0] = 0;
  s_dyn_wide_y1[0] = 500;
  const GLuint fbo = s_wide_fbo[0];
  // In place down and up, down again, then a new surface drawn from rows the larger storage holds at 2x.
  const struct {
    int scale, fail;
  } steps[] = {{2, 1}, {4, 1}, {2, 1}, {4, 0}};
  for (const auto& [scale, fail] : steps) {
    g_gl_test_dyn_fail_alloc = fail;
    ASSERT_EQ(gl_renderer_step_internal_scale_now(scale), 1);
    EXPECT_EQ(s_wide_fbo[0] == fbo, fail != 0) << "the storage is kept only when no new one could be made";
    EXPECT_EQ(s_wide_as[0], 4);
    EXPECT_EQ(s_wst_y1[0], 512) << "the whole surface goes stale";
    std::vector<uint32_t> px((size_t)368 * 512 * scale * scale);
    int w = 0, h = 0;
    ASSERT_EQ(glb_wide_dump_full(px.data(), (int)px.size(), &w, &h, 0), (int)px.size());
    int wrong = 0, first = -1;
    for (int y = 0; y < 500 * scale; ++y)
      for (int x = 0; x < w; ++x)
        if ((px[(size_t)y * w + x] & 0xFFFFFFu) != want(y / scale) && wrong++ == 0) first = y;
    EXPECT_EQ(wrong, 0) << "at " << scale << "x, first in pixel row " << first;
  }
  EXPECT_EQ(stats().wide_reallocs, 1u);
  g_gl_test_dyn_fail_alloc = 0;
  s_dyn_wide_y1[0] = 0;
  glb_wide_configure(0, 0);
  s_wide_fast = keep_fast;
}

TEST_F(GlDynres, LiveScaleIsClampedToTheGpuLimitAndBecomesTheCeiling) {
  const int keep = s_gl_max_dim;
  s_gl_max_dim = 4096;
  EXPECT_EQ(gl_renderer_set_internal_scale_live(8), 4);
  EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 4);
  EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 2);
  EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 2);
  EXPECT_EQ(s_req_scale, 2);
  s_gl_max_dim = keep;
}

TEST_F(GlDynres, SwitchingOffBelowTheCeilingLeavesItPending) {
  ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
  EXPECT_EQ(gl_renderer_set_dynamic_resolution(0), 4);
  EXPECT_EQ(s_dyn_pending, 4);
  EXPECT_EQ(gl_renderer_request_internal_scale(2), 1);
  EXPECT_EQ(s_dyn_pending, 0) << "a request for the current scale clears it";
}

TEST_F(GlDynres, RenderPassDefersTheStep) {
  s_pass_active = 1;
  EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 0);
  s_pass_active = 0;
  EXPECT_EQ(s_dyn_pending, 2);
  EXPECT_EQ(stats().deferred, 1u);
  EXPECT_EQ(s_hr_scale, 4);
}

TEST_F(GlDynres, AllocationFailureRefusesAboveEveryEarlierScaleAndReusesTheLargerSurface) {
  g_gl_test_dyn_fail_alloc = 1;
  // At or below the 4x allocation the larger surface stays, drawn in its top-left part.
  ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
  EXPECT_EQ(s_hr_scale, 2);
  EXPECT_EQ(s_hr_alloc, 4);
  ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
  // Above every earlier allocation: refused with the line, nothing changed.
  s_alloc_scale = 8;
  struct Run {
    static void step(void* r) { *(int*)r = gl_renderer_step_internal_scale_now(8); }
  };
  int r = -1;
  const std::string out = gl_test_capture_stdout(Run::step, &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(out, "tovrik: dynamic resolution 4x -> 8x refused (the surface could not be allocated)\n");
  EXPECT_EQ(s_hr_scale, 4);
  EXPECT_EQ(stats().failed, 1u);
  s_alloc_scale = 4;
}

TEST_F(GlDynres, LiveScaleRefusedInAPassOrWithDualRaster) {
  s_pass_active = 1;
  EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 0);
  s_pass_active = 0;
  s_cpu_auth_dual = 1;
  EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 0);
  EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 0);
  s_cpu_auth_dual = 0;
  EXPECT_EQ(s_hr_scale, 4);
}

TEST_F(GlDynres, TimingLinePrintsThePhases) {
  setenv("PSX_DYNRES_TIMING", "1", 1);
  dyn_test_reread_env();
  struct Run {
    static void step(void*) { gl_renderer_step_internal_scale_now(2); }
  };
  const std::string out = gl_test_capture_stdout(Run::step, nullptr);
  unsetenv("PSX_DYNRES_TIMING");
  dyn_test_reread_env();
  EXPECT_EQ(out.rfind("tovrik: dynamic resolution 4x -> 2x in ", 0), 0u) << out;
  EXPECT_NE(out.find("(drain "), std::string::npos);
  EXPECT_NE(out.find(", wide "), std::string::npos);
}
}  // namespace

namespace {
// Window mode (VRAM at 1x, the displayed columns in tiles): no live scale change, no dynamic resolution, no step;
// the scales stay as they are.
TEST(GlDynresWindowMode, LiveScaleAndStepsAreRefused) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  setenv("PSX_GL_HIRES_WINDOW", "1", 1);
  ASSERT_EQ(gl_test_renderer_restart(2), 1) << gl_test_log();
  unsetenv("PSX_GL_HIRES_WINDOW");
  ASSERT_EQ(s_hiw, 1);
  coh::reset_state();
  dyn_test_reset_stats();
  EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 0);
  EXPECT_EQ(gl_renderer_set_internal_scale_live(4), 0);
  EXPECT_EQ(gl_renderer_set_internal_scale_live(1), 0);
  EXPECT_EQ(gl_renderer_set_dynamic_resolution(1), 0) << "unavailable";
  EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
  EXPECT_EQ(gl_renderer_step_internal_scale_now(1), 0);
  EXPECT_EQ(dyn_apply(4), 0);
  GlDynresStats st{};
  gl_renderer_dynres_stats(&st);
  EXPECT_EQ(st.steps, 0u);
  EXPECT_EQ(st.failed, 1u) << "the refused step counted";
  EXPECT_EQ(s_out_scale, 2);
  EXPECT_EQ(s_hr_scale, 1);
  EXPECT_EQ(s_alloc_scale, 0);
  EXPECT_EQ(s_req_scale, 2);
  gl_renderer_set_dynamic_resolution(0);
  s_dyn_on = 0;
  gl_test_renderer_restart(1);
  coh::reset_state();
}

TEST(GlDynresStart, RequestedBeforeTheContextBuildsTheLevels) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  gl_test_renderer_down();
  gl_renderer_set_dynamic_resolution(1);
  ASSERT_EQ(gl_test_renderer_restart(2), 1);
  EXPECT_NE(gl_test_log().find("tovrik: GL dynamic resolution: levels 1x..2x (surfaces allocated at the level, "
                               "ceiling 2x)\n"),
            std::string::npos)
      << gl_test_log();
  EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 2);
  gl_renderer_set_dynamic_resolution(0);
  s_dyn_on = 0;
  s_dyn_pending = 0;
  gl_test_renderer_restart(1);
  coh::reset_state();
}
}  // namespace
