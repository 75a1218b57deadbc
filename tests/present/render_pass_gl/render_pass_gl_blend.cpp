// Temporal blending as these tests want it: interpolation on with render passes as its source, a schedule, the
// capture size the test sets, and presents recorded instead of drawn; in the render passes' seam for the whole
// program.
#include "present/render_pass_test_seams.h"
#include "render_pass_gl_fixture.h"

BlendDouble g_blend;

namespace {
int blend_active(void) { return g_blend.active; }
int blend_hold(void) { return g_blend.hold; }
int blend_mode(void) { return 2; }
int blend_schedule(double* interval, double* next_slot, double* next_present) {
  *interval = 1000;
  *next_slot = 0;
  *next_present = g_blend.next_present;
  return g_blend.schedule;
}
void blend_capture_size(int* w, int* h) {
  *w = g_blend.capture_w;
  *h = g_blend.capture_h;
}
double blend_source_hz(void) { return g_blend.source_hz; }
int blend_present_pair(uint32_t lo, uint32_t hi, double alpha, int) {
  g_blend.presents++;
  g_blend.last_lo = lo;
  g_blend.last_hi = hi;
  g_blend.last_alpha = alpha;
  return 1;
}

[[maybe_unused]] const bool s_installed = [] {
  RenderPassSeams s = {};
  s.render_pass_blend_active = blend_active;
  s.render_pass_blend_hold = blend_hold;
  s.render_pass_blend_mode = blend_mode;
  s.render_pass_blend_schedule = blend_schedule;
  s.render_pass_blend_capture_size = blend_capture_size;
  s.render_pass_blend_source_hz = blend_source_hz;
  s.interp_present_pair = blend_present_pair;
  render_pass_set_seams(&s);
  return true;
}();
}  // namespace
