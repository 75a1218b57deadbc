// The drawing state a recorded frame keeps, written back into the renderer and read again (no context needed).
#include <gtest/gtest.h>
#include <string.h>

#include "present/fg_geometry.h"

#include "gl/gl_draw.h"
#include "gl/gl_state.h"

namespace {

TEST(FgFrames, DrawingStateRoundTrip) {
  int32_t saved[FG_STATE_WORDS];
  fg_state_capture(saved);
  const int saved_wide = g_wide_cur != 0;
  int32_t st[FG_STATE_WORDS];
  for (int i = 0; i < FG_STATE_WORDS; ++i) st[i] = i == 18 ? 1 : i + 1;
  st[2] = st[3] = st[11] = 1;
  s_pc_valid = s_pq_valid = s_projected_uv_valid = s_pz_valid = true;
  fg_state_apply(st, 0);
  EXPECT_FALSE(s_pc_valid || s_pq_valid || s_projected_uv_valid || s_pz_valid);
  EXPECT_EQ(s_area_x2, 15);
  EXPECT_EQ(view_pad_right, 24);
  int32_t back[FG_STATE_WORDS];
  fg_state_capture(back);
  st[18] = 0;  // the wide flag comes from the argument, and no wide surface exists here
  EXPECT_EQ(memcmp(st, back, sizeof st), 0);
  fg_state_apply(saved, saved_wide);  // the renderer's statics are shared with the tests that follow
}

}  // namespace
