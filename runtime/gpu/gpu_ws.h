// What the GPU front end asks of the widescreen engine, and the engine's entry points that the core's DMA walk and
// the GTE call. Emulation thread only.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Entry points of other subsystems (DMA linked-list walk, GTE) ------------------------------------------
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
int gpu_ws_prepass_linked_list(uint32_t list_addr);
void gpu_ws_validate_linked_list_header(uint32_t addr, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t addr, uint32_t word_count);
void gpu_ws_restore_linked_list_rank(int32_t rank);
int32_t gpu_ws_linked_list_rank(void);
bool gpu_ws_present_native_43(void);
void gpu_ws_note_gte_sxy(uint32_t sx, uint32_t sy);
bool gpu_ws_precise_nclip_enabled(void);

// ---- Queries and hooks of the front end ----------------------------------------------------------------------
int ws_mode(void);                       // 0 off, 1 stretch, 2 native-wide
int ws_nw_configured_offset(void);       // native-wide extra columns per side
int draw_area_wide_x_margin(void);       // side margin by which drawing-area tests widen (0: plain tests)
int gpu_ws_vertex_x_wide(void);          // the current packet's vertex x is read as 16-bit
void ws_nw_sync_target(void);            // re-selects the wide surface after a drawing-area change
void gpu_ws_reset_scene_state(int keep_fmv_cache);
void gpu_ws_on_display_disabled(void);   // GP1 03h switched a shown display off
// The checkpoint copy of the widescreen presentation state (render passes).
void gpu_ws_presentation_save(void);
void gpu_ws_presentation_restore(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <atomic>
// The widescreen mode (0 off, 1 stretch, 2 native-wide), a relaxed atomic because the render thread reads it too.
// The front end tests it inline before each hook, so that widescreen off costs one predictable branch per hook and
// no call.
extern std::atomic<int32_t> g_ws_mode;
// Whether the netplay split local viewport is configured (its shared UI elements are drawn once per half).
extern std::atomic<int32_t> g_ws_local_viewport;
inline int ws_mode_now() { return g_ws_mode.load(std::memory_order_relaxed); }
// draw_area_wide_x_margin() without the call when native-wide is not configured (it answers 0 then).
inline int draw_area_x_margin() { return ws_mode_now() == 2 ? draw_area_wide_x_margin() : 0; }
#endif

#ifdef __cplusplus
extern "C" {
#endif
// Horizontal shift of the current view packet (native-wide), used to widen the drawing-area test.
int ws_view_packet_shift(void);
// Whether the primitive being drawn belongs to the backdrop class (stretched on the wide surface).
int psx_ws_prim_in_backdrop(void);
#ifdef __cplusplus
}
#endif
