// Stand-in for the OpenGL renderer until runtime/gl provides it: there is no render thread to take over and no GL
// copy of VRAM, so syncing does nothing and a deferred read-back is always declined. Emulation thread.
#include <cstdint>

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void gl_renderer_sync_cpu(void) {}
TOVRIK_DEFAULT void gl_renderer_render_thread_sync(const char*) {}
TOVRIK_DEFAULT int gl_renderer_fbo_peek_deferred(int, int, int, int, uint16_t*) { return 0; }
}
