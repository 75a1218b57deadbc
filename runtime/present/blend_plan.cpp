// What render-pass planning reads of the blending presenter: its schedule, its capture size and the source rate.
// Kept apart so a program that plays the presenter itself (the planning tests' double) links without this file.
// The thread owning the context.
#include "present/blend.h"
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
}
