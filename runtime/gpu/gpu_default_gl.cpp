// Stand-ins for the OpenGL renderer's precise-geometry figures and its wide-triangle recovery count where no OpenGL
// renderer is linked (all 0). Weak definitions. Emulation thread.
#include "gpu/gpu_backend.h"
#include "gpu/gpu_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int gl_renderer_get_pgxp_depth(void) { return 0; }
TOVRIK_DEFAULT void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]) {
  for (int i = 0; i < 5; ++i) out[i] = 0;
}
TOVRIK_DEFAULT void gl_renderer_pgxp_render_stats(uint64_t* tris, uint64_t* clears, uint64_t* seams) {
  *tris = *clears = *seams = 0;
}
TOVRIK_DEFAULT uint64_t gl_renderer_wide_triangle_recovery_count(void) { return 0; }
// The backdrop figures the presentation publishes per frame.
TOVRIK_DEFAULT int32_t g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0, g_bdg_off = 0;
}
