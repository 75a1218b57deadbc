// Stand-ins for presentation's later duties until runtime/present provides them (then this file goes): no OpenXR
// surface exists, so its shutdown has nothing to free. No render pass is ever active (no backup surface). Weak
// definitions. Main thread.
#include "gl/gl_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int psx_openxr_shutdown(void) { return 0; }
TOVRIK_DEFAULT int s_pass_active = 0, s_pass_x = 0, s_pass_y = 0, s_pass_w = 0, s_pass_h = 0;
TOVRIK_DEFAULT int pass_make_color_fbo(GLuint*, GLuint*, int, int, GLenum, int) { return 0; }
}
