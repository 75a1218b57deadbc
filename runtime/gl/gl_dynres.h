// Live internal-scale change and dynamic resolution (gl_dynres.cpp): the switches and queries the host front end,
// presentation's controller and the debug server use, and the step itself. Steps run on the thread that owns the
// GL context; the statistics may be read from any thread.
#pragma once
#include <stdint.h>

#include "gl/gl_state.h"
#include "gl/gl_rth.h"

extern "C" {

// scale, ceiling and pending are filled only in the copy handed out.
struct GlDynresStats {
  int32_t scale, ceiling, pending, reserved0;
  uint64_t steps, deferred, failed;
  int32_t from_scale, to_scale;
  double total_ms, drain_ms, copy_ms, rects_back_ms, wide_ms;
  int32_t carried_rects, reserved1;
  uint64_t hr_reallocs, wide_reallocs;
};
static_assert(sizeof(GlDynresStats) == 112, "dynamic-resolution statistics layout");

extern uint8_t s_dyn_rth_disp_valid;  // set while the render thread replays a recorded step
extern int32_t s_dyn_rth_disp[5];     // {display off, x, y, w, h} when that step was recorded
// Test seam: every surface allocation of a step fails (0 = never).
extern int g_gl_test_dyn_fail_alloc;

// Returns the ceiling (or, without a context, the stored switch); 0 when unavailable.
int gl_renderer_set_dynamic_resolution(int on);
int gl_renderer_dynamic_resolution_ceiling(void);
int gl_renderer_internal_scale_live_capable(void);
// Changes the scale now (clamped to the GPU limit and budget) and makes it the ceiling; the new scale or 0.
int gl_renderer_set_internal_scale_live(int scale);
// Steps between 1 and the ceiling now (1 on success) or after the next present (1 when accepted).
int gl_renderer_step_internal_scale_now(int scale);
int gl_renderer_request_internal_scale(int scale);
void gl_renderer_dynres_stats(GlDynresStats* out);
// Records the step for the render thread; 1 when recorded. Without the render thread's recording 0.
int dyn_record_step(int scale);
// Applies a step on the context-owner thread; 1 done (or nothing to do), 0 refused or deferred.
int dyn_apply(int scale);
void dyn_test_reread_env(void);   // test seam: PSX_DYNRES_TIMING is read again
void dyn_test_reset_stats(void);  // test seam: the statistics start from zero

}  // extern "C"
