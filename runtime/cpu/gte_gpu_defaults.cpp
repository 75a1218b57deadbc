// DEFAULTS THAT THE GPU FRONT END REPLACES: the render-pass and texture-correction switches the GTE calls, each
// answering "off" and doing nothing, so the GTE links and behaves faithfully without the GPU. Weak, so the GPU's
// definitions win. Guest thread.
#include "cpu/gte_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {

// Off: no render-pass scope requests projective rendering.
TOVRIK_DEFAULT bool gpu_render_projective_enabled(void) { return false; }
// Nothing to recompute: no GPU feature asks for PGXP yet.
TOVRIK_DEFAULT void gpu_pgxp_rederive_enable(void) {}
// No perspective texture correction without the GPU.
TOVRIK_DEFAULT void gpu_texture_correction_set(bool) {}

}  // extern "C"
