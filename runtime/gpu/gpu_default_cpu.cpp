// Stand-ins for the CPU subsystem's services that are not built yet (the PGXP GPU-side lookups and diagnostics);
// the PGXP issue deletes this file. Weak, so the real definitions and the GPU tests' fakes take their place.
// Emulation thread.
#include "gpu/gpu_neighbours.h"

#define GPU_DEFAULT __attribute__((weak))

extern "C" {
GPU_DEFAULT int g_exec_phase = 0;
GPU_DEFAULT uint32_t g_debug_current_func_addr = 0;

// No precise geometry exists yet: every lookup answers "native" and the integer path draws.
GPU_DEFAULT int pgxp_get_precise_vertex(uint32_t, uint32_t, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y,
                                        uint16_t* out_z) {
  if (out_x) *out_x = (int32_t)((uint32_t)x << 16);
  if (out_y) *out_y = (int32_t)((uint32_t)y << 16);
  if (out_z) *out_z = 0;
  return 0;
}
GPU_DEFAULT int pgxp_probe_precise_vertex(uint32_t, uint32_t, int32_t, int32_t) { return 0; }
GPU_DEFAULT uint32_t pgxp_get_unclamped_depth(uint32_t, uint32_t) { return 0; }
GPU_DEFAULT void pgxp_note_triangle(int) {}
GPU_DEFAULT void pgxp_note_rect_bypass(bool) {}
}
