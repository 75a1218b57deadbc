// Stand-ins for presentation's duties until runtime/present provides them (then this file goes): no presentation
// objects exist yet, so there is nothing to delete or forget. A bezel can never be set here (0), and removing the
// absent one succeeds (1). No render pass is ever active (no backup surface). Invalidating the present sets every
// present-dirty bit, the one piece of presentation state that exists (in the renderer). Weak definitions. Main
// thread.
#include <string.h>

#include "gl/gl_neighbours.h"
#include "gl/gl_rt.h"
#include "gl/gl_state.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int psx_openxr_shutdown(void) { return 0; }
TOVRIK_DEFAULT int gl_renderer_set_bezel(const uint8_t* rgba, int, int) { return rgba ? 0 : 1; }
TOVRIK_DEFAULT void present_gl_shutdown_objects(int) {}
TOVRIK_DEFAULT void present_gl_shutdown_state(void) {}
TOVRIK_DEFAULT void gl_renderer_invalidate_present(void) {
  gl_rth_acquire("invalidate_present");
  memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
}
TOVRIK_DEFAULT int s_pass_active = 0, s_pass_x = 0, s_pass_y = 0, s_pass_w = 0, s_pass_h = 0;
TOVRIK_DEFAULT int pass_make_color_fbo(GLuint*, GLuint*, int, int, GLenum, int) { return 0; }
}
