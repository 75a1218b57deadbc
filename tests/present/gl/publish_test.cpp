// The per-present publication: the frame's backdrop counters move to the debug server's copies and restart, the
// current wide target is described, and a frame drawn with precise depth asks for a depth clear (reason 4).
#include "present/present_surfaces.h"

#include "present_fixture.h"

namespace {
TEST(Publish, BackdropCountersMoveAndPreciseDepthAsksForAClear) {
  s_bdg_applied = 3;
  s_bdg_prims = 41;
  g_wide_cur = 9;
  g_wide_cur_base = 320;
  g_wide_w = 368;
  g_wide_off = 24;
  s_depth_used = true;
  s_depth_need_clear = true;
  s_depth_need_reason = 1;
  gl_perf_present_enter();
  EXPECT_EQ(g_bdg_applied, 3);
  EXPECT_EQ(g_bdg_prims, 41);
  EXPECT_EQ(s_bdg_applied, 0);
  EXPECT_EQ(s_bdg_prims, 0u);
  EXPECT_EQ(g_bdg_clearx, -999999);
  EXPECT_EQ(g_bdg_cur, 1);
  EXPECT_EQ(g_bdg_base, 320);
  EXPECT_EQ(g_bdg_w, 368);
  EXPECT_EQ(g_bdg_off, 24);
  EXPECT_FALSE(s_depth_need_clear) << "a clear is requested";
  EXPECT_EQ(s_depth_need_reason, 4u);

  // Without precise depth nothing is requested; without a current wide target none is described.
  s_depth_used = false;
  s_depth_need_clear = true;
  s_depth_need_reason = 1;
  g_wide_cur = 0;
  gl_perf_present_enter();
  EXPECT_TRUE(s_depth_need_clear);
  EXPECT_EQ(s_depth_need_reason, 1u);
  EXPECT_EQ(g_bdg_cur, 0);
  EXPECT_EQ(g_bdg_applied, 0);
  g_wide_cur_base = g_wide_w = g_wide_off = 0;
  s_depth_need_clear = false;
  s_depth_need_reason = 0;
}
}  // namespace
