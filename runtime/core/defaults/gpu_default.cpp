// Stand-in for the GPU front end until runtime/gpu provides it: reads return 0, words are dropped, nothing is
// drawn or presented. Emulation thread.
#include "core/core_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT uint32_t gpu_read_gpuread(void) { return 0; }
TOVRIK_DEFAULT uint32_t gpu_read_gpustat(void) { return 0; }
TOVRIK_DEFAULT void gpu_write_gp0(uint32_t) {}
TOVRIK_DEFAULT void gpu_write_gp1(uint32_t) {}
TOVRIK_DEFAULT void gpu_set_gp0_source(uint32_t) {}
TOVRIK_DEFAULT void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
TOVRIK_DEFAULT void gpu_vblank_tick(void) {}
TOVRIK_DEFAULT void gpu_vblank_clear_deferred_present(void) {}
TOVRIK_DEFAULT void gpu_ws_begin_linked_list(void) {}
TOVRIK_DEFAULT void gpu_ws_end_linked_list(void) {}
TOVRIK_DEFAULT int gpu_ws_prepass_linked_list(uint32_t) { return 0; }
TOVRIK_DEFAULT void gpu_ws_restore_linked_list_rank(int32_t) {}
TOVRIK_DEFAULT void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
TOVRIK_DEFAULT void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
// What the GTE asks of the widescreen engine: no tracking, no scene detection, never the native 4:3 fallback, no
// precise NCLIP decisions.
TOVRIK_DEFAULT void gpu_ws_note_gte_sxy(uint32_t, uint32_t) {}
TOVRIK_DEFAULT void psx_ws_note_gte_project(uint32_t) {}
TOVRIK_DEFAULT bool gpu_ws_present_native_43(void) { return false; }
TOVRIK_DEFAULT bool gpu_ws_precise_nclip_enabled(void) { return false; }
}
