// Presentation's frame-generation calls as the render thread's replay makes them, through the table its test seam
// fills (gl_rth_fg_test_seams.h); presentation's own functions until a test installs others.
#include "gl/gl_rth_fg.h"
#include "present/fg_tick.h"

namespace {
constexpr RthFgSeams kPresentation = {fg_surfaces_ensure, fg_present_real, fg_tick};
}  // namespace

// Filled when the program loads (no constructor runs).
RthFgSeams g_rth_fg_seams = kPresentation;

extern "C" void rth_fg_set_seams(const RthFgSeams* seams) {
  const RthFgSeams s = seams ? *seams : RthFgSeams{};
  g_rth_fg_seams.fg_surfaces_ensure = s.fg_surfaces_ensure ? s.fg_surfaces_ensure : kPresentation.fg_surfaces_ensure;
  g_rth_fg_seams.fg_present_real = s.fg_present_real ? s.fg_present_real : kPresentation.fg_present_real;
  g_rth_fg_seams.fg_tick = s.fg_tick ? s.fg_tick : kPresentation.fg_tick;
}
