// Guest-code cull sites and their widening hooks, and the view-angle and aspect-cone geometry: what the
// interpreter calls at configured guest instructions (and overlay shards through the service table). Every hook
// returns the unwidened value or decision while the side margin is 0. Emulation thread only.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Site lists (start-up push). Explicit lists: at most 256 sites each, stored masked, sorted, unique. ----
void gpu_ws_set_cull_screen_x_sites(const uint32_t* addrs, int count);
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int n_bias, const uint32_t* slti, int n_slti,
                                    const uint32_t* range, int n_range);
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* addrs, int count);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* addrs, int count);
void gpu_ws_set_negsub_cull_sites(const uint32_t* addrs, int count);
void gpu_ws_set_vxrange_cull_sites(const uint32_t* addrs, int count);
void gpu_ws_set_depth_cull_sites(const uint32_t* addrs, int count);
void gpu_ws_set_plane_nx_sites(const uint32_t* addrs, int count);
void gpu_ws_set_xclip_load_sites(const uint32_t* addrs, int count);
void gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int n_bltz, const uint32_t* bgez, int n_bgez,
                                  const uint32_t* keep, int n_keep);
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t* addrs, int count, int width);  // returns the width (0: 320)
// More than 256 entries stops the program ("tovrik: invalid masked reject site count %d").
void gpu_ws_set_masked_reject_sites(const uint32_t* addrs, const uint32_t* words, const uint32_t* masks, int count);
void gpu_ws_set_packed_x_sites(const uint32_t* addrs, const uint32_t* words, int count);
void gpu_ws_set_cull_keep_sites(const uint32_t* addrs, const uint32_t* words, const int32_t* results, int count);
void gpu_ws_set_cull_scale_sites(const uint32_t* addrs, const uint32_t* words, const int32_t* operands,
                                 const int32_t* half_extents, int count);
// Four fold addresses, words and registers per site.
void gpu_ws_set_sxy_cull_sites(const int32_t* vertex_counts, const uint32_t* fold_addrs, const uint32_t* fold_words,
                               const int32_t* regs, const uint32_t* consumer_addrs, const uint32_t* consumer_words,
                               int count);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addrs, const uint32_t* words, int count);
void gpu_ws_set_cull_imms(const uint32_t* width_imms, int n_width, const uint32_t* height_imms, int n_height);
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop);
// Plugin-facing: check the whole list; 1 when stored, 0 (with a "tovrik: mod rejected " line) keeping the old one.
int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addrs, const uint32_t* words, int count);
int psx_mod_set_native_wide_nclip_sites(const uint32_t* addrs, const uint32_t* words, int count);
int psx_mod_set_native_wide_nclip_previous_site(uint32_t addr, uint32_t word);

// ---- Lookups (pc masked with 0x1FFFFFFF) ------------------------------------------------------------------
bool psx_ws_is_cull_screen_x_site(uint32_t pc);
bool psx_ws_is_cull_bias_site(uint32_t pc);
bool psx_ws_is_cull_bias_lower_site(uint32_t pc);
bool psx_ws_is_cull_slti_site(uint32_t pc);
bool psx_ws_is_cull_slti_lower_site(uint32_t pc);
bool psx_ws_is_cull_negsub_site(uint32_t pc);
bool psx_ws_is_cull_vxrange_site(uint32_t pc);
bool psx_ws_is_cull_depth_site(uint32_t pc);
bool psx_ws_is_cull_range_site(uint32_t pc);
bool psx_ws_is_cull_plane_nx_site(uint32_t pc);
bool psx_ws_is_cull_xclip_load_site(uint32_t pc);
bool psx_ws_is_cull_bltz_site(uint32_t pc);
bool psx_ws_is_cull_bgez_site(uint32_t pc);
bool psx_ws_is_cull_branch_keep_site(uint32_t pc);
bool psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
bool psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
bool psx_ws_is_cull_w_imm(uint32_t imm);
bool psx_ws_auto_cull_on(void);
int32_t psx_ws_clip_edge_width(void);
int ws_explicit_cmp_u32(uint32_t a, uint32_t b);

// ---- Value hooks -----------------------------------------------------------------------------------------
int32_t psx_ws_cull_slti(int32_t a, int32_t imm);
int32_t psx_ws_cull_slti_lower(int32_t a, uint32_t word);
int32_t psx_ws_cull_sltiu(int32_t a, int32_t imm);
int32_t psx_ws_cull_sltu_band(int32_t a, int32_t b);
int32_t psx_ws_cull_vxrange(int32_t a, uint32_t word);
int32_t psx_ws_cull_bltz(int32_t a);
int32_t psx_ws_cull_bgez(int32_t a);
int32_t psx_ws_cull_bltz_hi(int32_t a);
int32_t psx_ws_cull_lui_hi(uint32_t word);
int32_t psx_ws_clip_edge_x(int32_t value, int32_t width);
int32_t psx_ws_cull_sxy_and(int32_t a, int32_t b);
int32_t psx_ws_screen_x_bound(int32_t a);
int32_t psx_ws_player_x_bound(int32_t a);
int32_t psx_ws_depth_bound(int32_t a);
int32_t psx_ws_plane_nx(int32_t a);
int32_t psx_ws_xclip_bound(int32_t a);
int32_t psx_ws_cull_keep_result(int32_t unwidened, int32_t forced);
int32_t psx_ws_masked_reject(uint32_t value, uint32_t mask);
int32_t psx_ws_cull_scale(int32_t a, int32_t half_extent);  // saturated to the i32 range

// ---- Keyed site hooks: true when (pc, word) is a site; the result through the optional out pointer ---------
bool psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, bool taken, bool* out);
bool psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, int32_t* out);
bool psx_ws_cull_keep_site(uint32_t pc, uint32_t word, int32_t unwidened, int32_t* out);
bool psx_ws_cull_scale_site(uint32_t pc, uint32_t word, int32_t rs, int32_t rt, int32_t* out);
// The register holding the vertex XY folded at (pc, word), 0 when no site matches.
int psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read_word)(uint32_t));
// The native-wide NCLIP decision of a branch on an NCLIP result (`taken` the unwidened decision).
bool psx_ws_nclip_branch(uint32_t pc, uint32_t word, int32_t value, bool taken);
uint64_t gpu_ws_native_wide_nclip_rescues(void);

// ---- Automatic screen-cull detection over a window of guest code -------------------------------------------
bool psx_ws_func_has_screen_cull(const uint32_t* words, int count);
bool psx_ws_cull_bltz_at(const uint32_t* words, int count, int index);

// ---- View-angle widening and the aspect cone (m: margin of a 320-pixel picture) -----------------------------
// A half field-of-view angle in Q12 turns, widened for m; at most 1023.
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t m);
// Whether an object offset (ox, oz, oy) lies in the cone of cosine cos_q10 / 1024 about the forward vector
// (fx, fz, fy, 4.12 fixed point), its horizontal opening widened for m.
bool psx_ws_aspect_cone_contains(int32_t ox, int32_t oz, int32_t oy, int32_t fx, int32_t fz, int32_t fy,
                                 int32_t cos_q10, int32_t m);

// ---- Angle and aspect-cone sites ---------------------------------------------------------------------------
void gpu_ws_set_angle_sites(const uint32_t* addrs, const uint32_t* words, int count);
int32_t psx_ws_angle_widen(int32_t angle);
bool psx_ws_angle_site(uint32_t pc, uint32_t word, int32_t* out);
// Sites, then the camera forward vector (address, byte offsets of x, z, y or null for 0, 2, 4), the object type
// byte offset, hysteresis pixels, queue reserve and three object queues (count addresses, capacities, type masks).
void gpu_ws_set_aspect_cone(const uint32_t* addrs, const uint32_t* words, const int32_t* cosines,
                            const int32_t* obj_regs, const int32_t* x_regs, const int32_t* z_regs,
                            const int32_t* y_regs, const int32_t* guards, int count, uint32_t forward_addr,
                            const int32_t* forward_offsets, int32_t type_offset, int32_t hysteresis_pixels,
                            int32_t queue_reserve, const uint32_t* queue_addrs, const int32_t* capacities,
                            const uint32_t* type_masks);
// 0 keep, non-zero reject.
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t unwidened, uint32_t object, int32_t x, int32_t z, int32_t y);
bool psx_ws_aspect_cone_site(const uint32_t* regs, uint32_t pc, uint32_t word, int32_t unwidened, int32_t* out);
extern uint64_t ws_angle_calls, ws_angle_43_identity;
extern int32_t ws_angle_max_vanilla, ws_angle_max_widened;
extern uint64_t ws_aspect_cone_calls, ws_aspect_cone_43_identity, ws_aspect_cone_vanilla_keep,
    ws_aspect_cone_visible_keep, ws_aspect_cone_guard_keep, ws_aspect_cone_hysteresis_keep,
    ws_aspect_cone_outside_reject, ws_aspect_cone_queue_reject;
extern uint32_t ws_aspect_cone_queue_highwater[3];

// ---- Backdrop rewriting and the debug texts ------------------------------------------------------------------
void ws_set_auto_backdrop(int on);
void psx_ws_set_backdrop_sites(const uint32_t* addrs, int count);  // at most 16
bool psx_ws_is_backdrop_site(uint32_t pc);
int32_t psx_ws_backdrop_x(int32_t value);  // a halfword x stored at a backdrop site
bool psx_ws_backdrop_preload(void);
void gpu_ws_set_adaptive_backdrop_preload(int flag);
int32_t psx_ws_backdrop_value(int32_t a, int right, int32_t k);
void psx_ws_backdrop_ring_note(uint32_t pc, int32_t kind, int32_t constant, int32_t input, int32_t result, int32_t ext,
                               int32_t cam, int32_t cnt, uint32_t base, uint32_t dl);
// JSON bodies for the debug server; the length the formatting reported (the text is cut at `size`).
int psx_ws_backdrop_ring_json(char* buf, int size);
int psx_ws_ui_groups_json(char* buf, int size);
// Backdrop value mode: -2 adaptive, other negative whole-row, 0 off, positive widen by that many units.
extern int32_t g_ws_bd_margin;
extern int32_t g_ws_bd_from_interp;

// ---- Background column streaming ----------------------------------------------------------------------------
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, int32_t packet_cap);
int gpu_ws_bg2d_set_parent_links(int flag);
int gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size);
void gpu_ws_bg2d_begin_view_layer(int index, uint32_t addr, uint32_t independent_mask);
int32_t gpu_ws_bg2d_end_view_layer(int index, uint32_t addr);
int32_t gpu_ws_bg2d_get_view(int layer, int32_t* out);
int32_t psx_ws_bg2d_cols(int32_t native);
int32_t psx_ws_bg2d_startcol(int32_t column, int32_t mask);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap);
int32_t psx_ws_trelm_bg_cols(int32_t n);
int32_t psx_ws_trelm_bg_startcol(int32_t column);
int32_t psx_ws_trelm_bg_startx(int32_t x);
int32_t psx_ws_trelm_bg_stream_left(int32_t x);
int32_t psx_ws_trelm_bg_stream_right(int32_t x);
uint32_t psx_ws_trelm_bg_bufbase(uint32_t addr);
int32_t psx_ws_trelm_bg_undercap(int32_t count);
void psx_ws_trelm_bg_stage_init(void);
int gpu_ws_trelm_set_freshfix(int flag);
int gpu_ws_trelm_freshfix_get(void);
int32_t gpu_ws_trelm_refill_cols(void);
int32_t gpu_ws_trelm_validate(int32_t* mismatches);  // cells checked

void gpu_ws_cull_reset_for_tests(void);
void gpu_ws_backdrop_reset_for_tests(void);

#ifdef __cplusplus
}
#endif
