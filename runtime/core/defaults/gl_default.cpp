// Stand-in for the OpenGL renderer's VRAM coherence until runtime/gl provides it: there is no GL copy of VRAM yet,
// so syncing the CPU copy does nothing and a deferred read-back is always declined. Emulation thread.
#include <cstdint>

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void gl_renderer_sync_cpu(void) {}
TOVRIK_DEFAULT int gl_renderer_fbo_peek_deferred(int, int, int, int, uint16_t*) { return 0; }
}
