// The widescreen engine's public calls: configuration setters of the start-up push, plugins and netplay; the
// margin, layout and scene queries; packet tagging; the screen-space transforms the GP0 decoder applies.
// Emulation thread, except the queries marked "any thread" (they read relaxed atomics only).
#pragma once
#include <stdbool.h>
#include <stdint.h>

#include "cpu_state.h"
#include "gpu/gpu_ws.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Configuration -------------------------------------------------------------------------------------------
// Aspect num:den (not positive -> 4:3), sprite anchor address, HUD sprite squash, mode 0 off/1 stretch/2 wide.
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
void gpu_ws_set_auto_ui_in_place(int flag);
void gpu_ws_set_auto_ui_proportional(int flag);
void gpu_ws_set_auto_ui_squash(int flag);  // also resets the UI prepass
void gpu_ws_set_clear_reveal(int flag);
void gpu_ws_set_precise_nclip(int flag);
void gpu_ws_set_local_viewport_width_sites(const uint32_t* addrs, int count);
void gpu_ws_set_local_viewport_native_wide(int flag);
void gpu_ws_set_netplay_local_viewport(int enable, int local_slot);
void gpu_ws_set_margin_override(int value);  // negative: none
void gpu_ws_set_cull_guard_pixels(int n);    // clamped to 0..256
void gpu_ws_set_activation_guard_pixels(int n);
void gpu_ws_set_local_view_only(int flag);
void gpu_ws_set_local_view_scope(int flag);
void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active);
int gpu_ws_set_view_bounds_override(int enable, int min, int max);
void gpu_ws_set_manual_view_anchor(int enable, int anchor);
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t* values, int count);
void gpu_ws_set_nw_hud_corners(int on);
void gpu_ws_set_nw_hud_tag_rects(int on);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
int gpu_ws_nw_flat_backdrop_enabled(void);
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_textured_edges(int on, int percent);
// Scene detection.
void gpu_ws_set_full_2d(int flag);
void gpu_ws_set_gte_game_mode(int flag);
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count);
void psx_mod_set_world_scene_predicate(int (*fn)(void));
void psx_mod_set_retained_scene_predicate(int (*fn)(int));
void gpu_ws_set_native_scene_predicate(int (*fn)(void));

// ---- Margins and layout --------------------------------------------------------------------------------------
int32_t psx_ws_x_margin(void);      // side margin in guest screen pixels
int32_t psx_ws_x_margin_320(void);  // the margin normalised to a 320-pixel display
int32_t psx_ws_normalised_margin(int32_t m);
int32_t psx_ws_activation_margin(void);
bool ws_native_wide_active(void);
int32_t gpu_ws_configured_x_reveal(void);
int32_t ws_nw_extra(void);
int32_t ws_nw_present_width(void);
// Outputs optional; false (outputs untouched) when the split local viewport layout is not in force.
bool ws_local_viewport_layout(int32_t* base_x, int32_t* view_w, int32_t* present_w, int32_t* extra);
int32_t ws_disp_w(void);
int32_t ws_disp_x(void);
int32_t gpu_ws_netplay_local_viewport_base_x(void);
int32_t gpu_ws_netplay_local_viewport_width(void);
bool ws_vertical_split_active(void);
bool psx_ws_is_local_viewport_width_site(uint32_t pc);
int32_t psx_ws_local_viewport_width(int32_t value);
bool ws_view_enabled(void);
void ws_view_sample(void);
bool gpu_ws_local_view_only(void);
int gpu_ws_display_width(void);

// ---- Scene detection -----------------------------------------------------------------------------------------
bool ws_game_mode(void);
void psx_ws_note_gte_project(uint32_t count);
// The GP0 executor's per-polygon note: a gouraud polygon ends the backdrop phase of the frame.
void ws_bg_phase_note(int opcode);
// The GP0 executor's note of every command (the packet is in gp0_cmd_buf): the frame's backdrop phase and the
// count of untagged polygons reaching beyond the screen edges.
void ws_exec_note(uint8_t cmd);

// ---- Tagging (addresses are the packet's header word) ---------------------------------------------------------
void gpu_ws_tag_hud_prim(uint32_t addr, int side);
void gpu_ws_tag_hud_prim_projected(uint32_t addr, int side);
void gpu_ws_tag_background_prim(uint32_t addr);
void gpu_ws_tag_black_reveal_rect(uint32_t addr);
void gpu_ws_tag_repeat_rect(uint32_t addr, int period);
void gpu_ws_tag_feedback_rect(uint32_t addr);
void gpu_ws_tag_screen_mask_quad(uint32_t addr);
void gpu_ws_tag_radial_screen_mask_quad(uint32_t addr, float scale);
void gpu_ws_tag_screen_prim(uint32_t addr, int anchor_x);
void gpu_ws_tag_tiled_strip(uint32_t addr, int anchor_x, int period, int width);
void gpu_ws_tag_stretched_prim(uint32_t addr, int src_left, int src_right, int target_left, int target_right);
void psx_ws_sprite_tag(CPUState* cpu);
void gpu_ws_tag_hud_primitive(uint32_t addr, int side);
void gpu_ws_tag_world_primitive(uint32_t addr, int world);
int gpu_ws_set_gte_sxy_tracking(int on);
bool gpu_ws_gte_sxy_recent(int x, int y);
bool gpu_last_frame_vertical_split_screen(void);
bool gpu_vertical_split_debug(int* active, int* left_age, int* right_age);

// Statistics of the HUD and background tags: calls, rejected, hits, stale, guard mismatches, last tag/hit stamps.
typedef struct WsTagStats {
  uint64_t tag_calls, tag_rejected, hit, stale, guard_mismatch;
  uint32_t last_tag_frame, last_hit_frame;
} WsTagStats;
extern WsTagStats ws_hud_tag_stats, ws_background_tag_stats;

// ---- Queries about the executing command ------------------------------------------------------------------------
bool ws_explicit_hud_anchor_ex(int* side, int* projected);
bool psx_ws_prim_is_tagged(void);
bool ws_tagged_anchor(int32_t* out);
bool ws_tagged_world_primitive(void);
int ws_repeat_rect_tag_lookup(int feedback, uint32_t key_address, uint32_t count);
int ws_hud_anchor_lookup_result_ex(int table, uint32_t key, uint32_t count, int* side, int* projected);
// The debug server's backdrop gate (0 off, 1..8 the rule that alone answers the backdrop class) and its counts,
// snapshotted once per presented frame; returns the tagged matches of the frame.
extern int g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut, g_dbg_match_n, g_dbg_match_tagged;
uint32_t psx_ws_dbg_gate_frame_snapshot(void);
// The lowest and highest guest address a GP0 command of the current frame was read from (the backdrop ring).
extern uint32_t g_bdg_src_lo, g_bdg_src_hi;
bool gpu_ws_background_stretch_active(void);
bool gpu_ws_background_requires_full_composite(void);
int ws_radial_lookup(uint32_t key, uint32_t count, float* scale);
enum { WS_TABLE_HUD = 0, WS_TABLE_BACKGROUND = 1, WS_TABLE_REVEAL_CLEAR = 2, WS_TABLE_SCREEN_MASK = 3 };

// ---- Screen-space transforms (coordinates in and out; true when changed) ----------------------------------------
bool ws_projection_hud_anchor_ex(int32_t* anchor_x, int* projected);
int32_t ws_projected_hud_shift(int32_t a);
bool ws_auto_ui_transform_part(int32_t* xs, int32_t* ys, int n);
bool ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys);
bool ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
double ws_auto_ui_size(void);
int32_t ws_ui_x(int32_t x, int32_t anchor, double s);
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t* y, int32_t w, int32_t* h);
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width);
bool ws_screen_transform_quad(int32_t* xs);
int32_t ws_nw_hud_shift(int32_t x, int32_t w);
void ws_nw_hud_shift_vertices(int32_t* xs, int n);
bool ws_expand_fullscreen_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
bool ws_nw_backdrop_stretch_quad(int32_t* xs, const int32_t* us);
bool ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys);
int ws_feedback_rect_spans(int32_t area_x, int32_t area_w, int32_t src_x, int32_t x, int32_t w, int32_t pad,
                           int32_t* out);
bool ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys);
int32_t ws_shared_ui_delta(void);
void ws_set_shared_ui_copy(int copy);  // -1 none, 0 left half, 1 right half
uint32_t ws_bg2d_host_packet(void);
void prim_sx_extent(uint8_t opcode, int32_t* min_x, int32_t* max_x);
void ws_view_packet(int32_t* view);
// The executor's per-command view hand-over (only while a view anchor or the host arena is configured).
void ws_exec_view(uint8_t cmd);

// The background-layer host packet area (0 size: none configured) and its generation.
extern uint32_t g_bg2d_host_base, g_bg2d_host_size, g_bg2d_host_generation;
// Per-layer horizontal views of the background layers: source range [begin, end), frame, five-value view.
typedef struct WsViewLayer {
  uint32_t begin, end, frame;
  int32_t view[5];
} WsViewLayer;
extern WsViewLayer g_ws_view_layers[8];

// ---- UI prepass --------------------------------------------------------------------------------------------------
typedef struct WsUiGroupRecord {
  uint32_t group_key;
  int32_t x, w, y, h;
  int32_t anchor;  // out
  uint32_t root;   // out
} WsUiGroupRecord;
void ws_ui_group_assign(WsUiGroupRecord* records, int n, int width, int dense, int in_place);
int ws_ui_prepass_count(void);
int ws_ui_prepass_node_count(void);
int ws_auto_ui_dense_flag(void);
uint32_t ws_ui_stale_reason_count(int reason);
uint64_t ws_ui_reject_count(int counter);  // 0 opcode .. 8 enclosed_parts
// Items of the last pass, for diagnostics and tests: x, w, y, h, anchor x, anchor y, rank, root. False past the end.
bool ws_ui_prepass_item(int i, int32_t* x, int32_t* w, int32_t* y, int32_t* h, int32_t* anchor_x, int32_t* anchor_y,
                        uint32_t* root);

// ---- Diagnostics --------------------------------------------------------------------------------------------
typedef struct GpuWsDebugInfo {
  int32_t configured, active, game_mode, present_native_43, x_margin, activation_margin, squash_num, squash_den, mode,
      nw_extra, view_anchor;
  int32_t view[5];  // left, right, shift, left pad, right pad
  uint32_t bg2d_generations;
  uint64_t cur_frame;
  uint32_t last_tag_frame, last_3d_frame, gte_verts, last_world3d_frame, ovh_prims, last_ovh_frame;
  int32_t auto_ui_configured, auto_ui_in_place, auto_ui_dense, auto_ui_ot_rank;
  uint64_t candidates, transforms;
  uint64_t aspect_cone[8];  // calls, identity_43, vanilla, visible, guard, hysteresis keeps, outside, queue rejects
  uint32_t queue_highwater[3];
  uint64_t angle_calls, angle_identity_43;
  uint32_t angle_max_vanilla, angle_max_widened;
  // Backdrop-extent measurement.
  int32_t bd_veto;
  uint32_t bd_eval_frame;
  int32_t bd_rects;
  uint32_t bd_last_short;
  int32_t bd_full, bd_short, bd_x[2], bd_reveal, bd_canon_pct, bd_left_pct, bd_right_pct;
  uint64_t bd_evaluations, bd_short_frames;
} GpuWsDebugInfo;
void gpu_ws_get_debug(GpuWsDebugInfo* out);
void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background);
void gpu_ws_get_role_stats(WsTagStats* hud, WsTagStats* world);  // the role tables keep none: zeros
// GP0 counters, VRAM peek and the (storage-less) GP0 capture ring.
uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy);
uint32_t gpu_get_opcode_count(uint32_t opcode);
void gpu_get_draw_area(int32_t* out);  // left, top, right, bottom, offset x, offset y
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_max_words(void);
int gpu_gp0_ring_dump_frame(uint32_t frame, void* out, int capacity);
void gpu_gp0_ring_frame_span(uint32_t* oldest, uint32_t* newest);
void gpu_gp0_ring_set_frozen(int on);
// Transfer histories: uploads (first 128 kept) and readbacks (the last 256); 0 for an index out of range.
uint32_t gpu_get_a0_count(void);
int gpu_get_a0_history(uint32_t i, int* x, int* y, int* w, int* h, uint32_t* fw0, uint32_t* fw1, uint32_t* words);
int gpu_get_a0_extra(uint32_t i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t* stk);
int gpu_get_a0_src(uint32_t i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame);
uint64_t gpu_get_c0_total(void);
uint32_t gpu_get_c0_count(void);
int gpu_get_c0_history(uint32_t i, int* x, int* y, int* w, int* h, uint32_t* func, uint32_t* sp, uint32_t* s1,
                       uint32_t* fw0, uint32_t* fw1, uint32_t* reads);
uint32_t gpu_get_c0_frame(uint32_t i);
// Census of drawing commands (48 MiB once switched on).
int gpu_ws_census_set(int on);
int gpu_ws_census_on(void);
uint64_t gpu_ws_census_seq(void);
// Lines written for frames in [first, last]; 0 when never switched on, -1 when the file cannot be created.
int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path);
// {address | 0x80000000, pad, eight counters} of an aspect-cone site; 0 when absent.
typedef struct WsAspectConeSiteDebug {
  uint32_t address, pad;
  uint64_t counters[8];
} WsAspectConeSiteDebug;
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, WsAspectConeSiteDebug* out);

// ---- Projective render and texture-correction switches -------------------------------------------------------
void psx_mod_set_render_projective(int on);
int gpu_render_projective_begin(void);  // 1 when open or not requested, 0 when the scope cannot open
void gpu_render_projective_end(void);
void psx_mod_set_native_wide_projection_correction(int on);
int gpu_ws_native_wide_projection_correction(uint64_t* vertices);
void psx_mod_set_native_wide_near_clip(void);
uint32_t gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t* attempts, uint64_t* armed, uint64_t* no_correction, uint64_t* no_source,
                                  uint64_t* no_depth);
void gpu_arm_shaded_quad_capture(void);
// Disarms the capture; the records (eight i32 positions and four 24-bit colours each) and their count (<= 32).
int gpu_get_shaded_quad_capture(const void** buffer);
void ws_capture_shaded_quad(const int32_t* x, const int32_t* y, const uint32_t* colour24);
int psx_mod_texture_banks_supported(void);

// Test seam: every widescreen setting, table and statistic back to its load-time value.
void gpu_ws_reset_for_tests(void);
// The squash ratio of stretch mode (1:1 otherwise).
void gpu_ws_squash_ratio(int32_t* xnum, int32_t* xden);

// The widescreen adjustments of a decoded polygon's vertices (x, y before the drawing offset; us the texture u of
// each vertex, 0 untextured). True when the widescreen work drew the polygon itself (nothing else is drawn).
bool ws_poly_adjust(uint32_t cmd_word, int32_t* x, int32_t* y, const int32_t* us);

// The GP0 executor's split-screen duplicate: true when the command was a shared UI item and was dispatched once
// for each half of a stretch-mode split screen.
bool ws_exec_shared_ui(uint8_t cmd);

// The rectangle commands 60h-7Fh with their widescreen work (called by the GP0 executor).
void ws_exec_rect(uint32_t cmd_word);

#ifdef __cplusplus
}
#endif
