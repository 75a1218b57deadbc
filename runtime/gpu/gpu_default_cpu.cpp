// Stand-ins for the CPU subsystem's precise-geometry services until that subsystem lands (then this file goes).
// Weak, so the real definitions (and the GPU tests' recording fakes) take their place. Emulation thread.
#include "gpu/gpu_neighbours.h"

#define GPU_DEFAULT __attribute__((weak))

extern "C" {
GPU_DEFAULT int g_exec_phase = 0;
GPU_DEFAULT uint32_t g_debug_current_func_addr = 0;

// No precise geometry exists yet: every query answers "none" and the integer path draws.
GPU_DEFAULT int gte_geometry_correction_enabled(void) { return 0; }
GPU_DEFAULT int pgxp_get_precise_vertex(uint32_t, uint32_t, int x, int y, int32_t* px, int32_t* py,
                                        uint16_t* depth) {
  if (px) *px = (int32_t)((uint32_t)x << 16);
  if (py) *py = (int32_t)((uint32_t)y << 16);
  if (depth) *depth = 0;
  return 0;
}
GPU_DEFAULT int pgxp_probe_precise_vertex(uint32_t, uint32_t, int, int) { return 0; }
GPU_DEFAULT uint32_t pgxp_get_unclamped_depth(uint32_t, uint32_t) { return 0; }
GPU_DEFAULT void pgxp_note_triangle(int) {}
GPU_DEFAULT void pgxp_note_rect_bypass(int) {}
GPU_DEFAULT void pgxp_set_enabled(int) {}
GPU_DEFAULT int gte_precision_load_word(uint32_t, uint32_t, int32_t*, int32_t*, uint32_t*) { return 0; }
}
