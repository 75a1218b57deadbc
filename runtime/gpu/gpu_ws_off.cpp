// The widescreen engine's default while it is not built: every query answers "widescreen off", every hook does
// nothing, and the DMA walk's notifications only keep the node rank. The widescreen engine replaces this file.
// Emulation thread only.
#include "gpu/gpu_ws.h"

namespace {
int32_t s_ll_rank = -1;  // linked-list node rank of the walk in progress, -1 outside a walk
}

extern "C" {

void gpu_ws_begin_linked_list(void) { s_ll_rank = -1; }
void gpu_ws_end_linked_list(void) { s_ll_rank = -1; }
int gpu_ws_prepass_linked_list(uint32_t) { return 0; }
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
void gpu_ws_restore_linked_list_rank(int32_t rank) { s_ll_rank = rank; }
int32_t gpu_ws_linked_list_rank(void) { return s_ll_rank; }

// The GTE's entry points. runtime/cpu/gte_gpu_defaults.cpp stands in for the same three until the widescreen
// engine lands, so these are weak: whichever archive member the linker pulls first, the program links.
// Without widescreen every frame is presented as the console's own 4:3 picture.
__attribute__((weak)) bool gpu_ws_present_native_43(void) { return true; }
__attribute__((weak)) void gpu_ws_note_gte_sxy(uint32_t, uint32_t) {}
__attribute__((weak)) bool gpu_ws_precise_nclip_enabled(void) { return false; }

int ws_mode(void) { return 0; }
int ws_nw_configured_offset(void) { return 0; }
int draw_area_wide_x_margin(void) { return 0; }
int gpu_ws_vertex_x_wide(void) { return 0; }
void ws_nw_sync_target(void) {}
void gpu_ws_reset_scene_state(int) {}
void gpu_ws_on_display_disabled(void) {}
void gpu_ws_presentation_save(void) {}
void gpu_ws_presentation_restore(void) {}
int ws_view_packet_shift(void) { return 0; }
int psx_ws_prim_in_backdrop(void) { return 0; }

}  // extern "C"
