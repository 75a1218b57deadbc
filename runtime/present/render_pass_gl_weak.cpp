// Stand-ins for temporal blending's side of render-pass generations until temporal blending provides it (then
// this file goes): frame interpolation is off, so no pass is available, nothing is held, no present is due and
// none is drawn. Weak definitions. Guest thread.
#include "core/defaults/tovrik_default.h"
#include "present/render_pass_gl.h"

extern "C" {
TOVRIK_DEFAULT int render_pass_blend_active(void) { return 0; }
TOVRIK_DEFAULT int render_pass_blend_hold(void) { return 0; }
TOVRIK_DEFAULT int render_pass_blend_mode(void) { return 0; }
TOVRIK_DEFAULT int render_pass_blend_present_due(double*) { return 0; }
TOVRIK_DEFAULT void render_pass_blend_consume(void) {}
}
