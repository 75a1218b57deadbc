// Whether the render thread runs, for the host front end. In its own object so that a program with its own
// answer (the host's frame tests) does not pull the start and stop in with it. Emulation thread.
#include "gl/gl_rth.h"
#include "gl/gl_state.h"

extern "C" int gl_renderer_render_thread_active(void) { return s_rth_on; }
