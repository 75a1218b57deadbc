// Temporal blending as these tests want it: interpolation on with render passes as its source, a schedule, the
// capture size the test sets, and presents recorded instead of drawn.
#include "render_pass_gl_fixture.h"

BlendDouble g_blend;

extern "C" {
int render_pass_blend_active(void) { return g_blend.active; }
int render_pass_blend_hold(void) { return g_blend.hold; }
int render_pass_blend_mode(void) { return 2; }
int render_pass_blend_schedule(double* interval, double* next_slot, double* next_present) {
  *interval = 1000;
  *next_slot = 0;
  *next_present = g_blend.next_present;
  return g_blend.schedule;
}
void render_pass_blend_capture_size(int* w, int* h) {
  *w = g_blend.capture_w;
  *h = g_blend.capture_h;
}
double render_pass_blend_source_hz(void) { return g_blend.source_hz; }
int interp_present_pair(GLuint lo, GLuint hi, double alpha, int) {
  g_blend.presents++;
  g_blend.last_lo = lo;
  g_blend.last_hi = hi;
  g_blend.last_alpha = alpha;
  return 1;
}
}
