// Stand-ins for the renderer's own parts that come later, each replaced (and removed from here) by the code that
// owns it: the primitive batches, the window tiles' clear, the render-thread proxy's record test, the HD
// replacement-texture cache, mod texture banks and the render-thread stop. None of their state exists yet: there is
// no batch to flush, no tile to clear, nothing records for a render thread, so each does nothing (and nothing is
// ever recorded). Weak definitions. Context-owner thread.
#include "gl/gl_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
// Primitive batches.
TOVRIK_DEFAULT void gl_flush_batches(int, int) {}
// Window tiles.
TOVRIK_DEFAULT void hiw_clear_rect(int, int, int, int, float, float, float) {}
// Render-thread proxy back end.
TOVRIK_DEFAULT int rth_record_mode(void) { return 0; }
// HD replacement-texture drawing.
TOVRIK_DEFAULT void gl_renderer_clear_hd_texture_cache(void) {}
// Mod texture banks.
TOVRIK_DEFAULT void gl_banks_shutdown(int) {}
// Render-thread start and stop.
TOVRIK_DEFAULT void gl_renderer_render_thread_stop(void) {}
}
