// What render passes read of the blending presenter: its schedule, its capture size and the source rate for
// planning; whether blending takes their in-between images (on, not suspended, following guest flips), its hold
// and blend modes, and the slots due between two source intervals. Kept apart so a program that plays the
// presenter itself (the planning tests' double) links without this file. The thread owning the context.
#include <algorithm>

#include "platform/plat_time.h"
#include "present/blend.h"
#include "present/render_pass_gl.h"
#include "present/render_pass_internal.h"

extern "C" {
int render_pass_blend_schedule(double* interval, double* next_slot, double* next_present) {
  const FrameInterpolationSchedule& s = s_interp_schedule;
  if (interval) *interval = s.interval;
  if (next_slot) *next_slot = s.next_slot;
  if (next_present) *next_present = s.next_present;
  return s.interval > 0 ? 1 : 0;
}

void render_pass_blend_capture_size(int* w, int* h) {
  if (w) *w = s_interp_w;
  if (h) *h = s_interp_h;
}

double render_pass_blend_source_hz(void) { return s_interp_source_hz; }

int render_pass_blend_active(void) {
  return s_interp_enabled && !s_interp_suspended && s_interp_source == 1 ? 1 : 0;
}
int render_pass_blend_hold(void) { return s_interp_hold; }
int render_pass_blend_mode(void) { return s_interp_blend_mode; }

int render_pass_blend_present_due(double window_end, double* now) {
  if (!(s_interp_source_hz > 0)) return 0;
  const uint64_t freq = plat_perf_frequency();
  // A slot stays due until one source frame past its interval's end; later ones are the next interval's. The half
  // interval keeps a slot that meets `window_end` out, whichever way the two grids' rounding falls.
  const double latest = std::min(s_interp_schedule.phase_end + double(freq) / s_interp_source_hz,
                                 window_end - 0.5 * s_interp_schedule.interval);
  uint64_t slot = 0;
  if (!frame_interpolation_schedule_due(&s_interp_schedule, plat_perf_counter(), latest, &slot)) return 0;
  if (now) *now = double(slot);
  return 1;
}
void render_pass_blend_consume(void) { frame_interpolation_schedule_consume(&s_interp_schedule); }
}
