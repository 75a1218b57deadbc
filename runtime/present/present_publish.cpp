// The per-present publication step: the frame's widescreen backdrop counters for the debug server, the depth clear
// a presented frame asks for, and the close of the widescreen gate diagnostics' frame. Called by every present
// (skipped ones included), on the thread that owns the GL context.
#include "gl/gl_coherence.h"
#include "gl/gl_rt.h"
#include "gpu/ws_engine.h"
#include "present/present_surfaces.h"

extern "C" {
int32_t g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_clearx = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0,
        g_bdg_off = 0;
}

void gl_perf_present_enter(void) {
  g_bdg_applied = s_bdg_applied;
  g_bdg_prims = (int32_t)s_bdg_prims;
  s_bdg_applied = 0;
  s_bdg_prims = 0;
  g_bdg_clearx = -999999;  // no clear column is tracked: the debug server shows the "none" value
  g_bdg_cur = g_wide_cur ? 1 : 0;
  g_bdg_base = g_wide_cur_base;
  g_bdg_w = g_wide_w;
  g_bdg_off = g_wide_off;
  // The next frame's depth-tested triangles must not test against this frame's depths.
  if (s_depth_used) {
    s_depth_need_clear = false;
    s_depth_need_reason = 4;
  }
  if (!rt_on_render_thread()) psx_ws_dbg_gate_frame_snapshot();
}
