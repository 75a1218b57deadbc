// Stand-ins for the renderer's own parts that come later, each replaced (and removed from here) by the code that
// owns it: VRAM coherence (reset, read-back, display read), the HD replacement-texture cache, mod texture banks and
// the render-thread stop. None of their state exists yet, so each does nothing, and the display read refuses.
// Weak definitions. Context-owner thread.
#include "gl/gl_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
// VRAM coherence.
TOVRIK_DEFAULT void gl_coh_reset_at_init(void) {}
TOVRIK_DEFAULT void ensure_cpu(void) {}
TOVRIK_DEFAULT void gl_coh_release_at_shutdown(int) {}
TOVRIK_DEFAULT int gl_read_display_argb(int, int, int, int, uint32_t*, int, int, uint32_t*, int32_t*) { return 0; }
// HD replacement-texture drawing.
TOVRIK_DEFAULT void gl_renderer_clear_hd_texture_cache(void) {}
// Mod texture banks.
TOVRIK_DEFAULT void gl_banks_shutdown(int) {}
// Render-thread start and stop.
TOVRIK_DEFAULT void gl_renderer_render_thread_stop(void) {}
}
