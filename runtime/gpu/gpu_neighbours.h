// What the GPU uses of other subsystems, declared once by the names those subsystems give them; those above the
// machine (the renderer, the texture packs, the mod runtime, title translation, diagnostics) are reached through the
// machine's hook tables. Included only by runtime/gpu sources (and the GPU tests' fakes). Emulation thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/machine_hook_calls.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Guest machine core ------------------------------------------------------------------------------------
void psx_irq_raise(int irq, int detail);
int psx_video_timing_set_pal(int pal);
int psx_get_in_exception(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_gpu_packet_key(uint32_t address);

// ---- CPU execution and generated-code contract ------------------------------------------------------------
// Defined by the CPU subsystem (GTE side tables, PGXP):
bool gte_geometry_correction_enabled(void);
// The precision record of a guest word holding a screen XY: 16.16 x and y and the depth; false when none.
bool gte_precision_load_word(uint32_t address, uint32_t value, int32_t* x, int32_t* y, uint16_t* z);
void pgxp_set_enabled(bool on);
void pgxp_set_projection_tracking(bool on);
// The precise-geometry projective scope of a render pass: the state it saves, begin (false: not opened), end.
// (the CPU subsystem's record, same layout)
typedef struct PgxpProjectiveScope {
  uint32_t saved_enabled, saved_cpu_mode, active;
} PgxpProjectiveScope;
bool pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);
extern int g_psx_render_pass_active;  // a render pass is running (render-pass transactions)
// The projection the GTE remembered for a guest word holding a screen XY (the CPU subsystem's record, same
// layout): x and y already multiplied by the homogeneous z, and the projection plane distance in w.
struct PgxpProjection { float x, y, z, w; };
bool pgxp_projection_tracking(void);
bool pgxp_load_projection(uint32_t address, uint32_t word, PgxpProjection* out);
// The GTE's record of the last NCLIP: whether a zero result counts as front-facing at `site`, and the precise
// native-wide sign of the last (or the previous) NCLIP; false when no precise sign is known.
bool gte_nclip_zero_positive(bool already_decided, uint32_t site);
bool gte_nclip_native_wide_sign(int32_t native, int* out);
bool gte_nclip_native_wide_previous_sign(int32_t native, int* out);
// The CPU's execution phase and the function it runs (runtime/cpu):
extern int g_exec_phase;
extern uint32_t g_debug_current_func_addr;
// Precise 16.16 position and depth of a vertex word: 2 precision shadow, 1 correction table, 0 none.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y,
                            uint16_t* out_z);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y);
uint32_t pgxp_get_unclamped_depth(uint32_t address, uint32_t word);
void pgxp_note_triangle(int n);
void pgxp_note_rect_bypass(bool precise);

// ---- The OpenGL renderer, Vulkan and the HD texture packs, above the machine: through its renderer hooks ----------
// (core/machine_hooks.h); without them the software rasteriser draws alone.
#define GPU_RENDERER(name) g_psx_renderer_hooks.name
#define GPU_ASK(name, otherwise, ...) (GPU_RENDERER(name) ? GPU_RENDERER(name)(__VA_ARGS__) : (otherwise))
#define GPU_TELL(name, ...)                            \
  do {                                                 \
    if (GPU_RENDERER(name)) GPU_RENDERER(name)(__VA_ARGS__); \
  } while (0)
// The back ends (null: the software rasteriser stands in).
static inline const struct GpuRenderBackend* gl_backend_get(void) { return GPU_ASK(gl_backend_get, nullptr); }
static inline const struct GpuRenderBackend* vk_backend_get(void) { return GPU_ASK(vk_backend_get, nullptr); }
static inline int gl_renderer_select_texture_bank(uint32_t bank) {
  return GPU_ASK(gl_renderer_select_texture_bank, 0, bank);
}
// Selects a texture bank whose palettes are read live from VRAM; 0 selects none. 1 when selected.
static inline int gl_renderer_select_texture_bank_live_clut(uint32_t bank) {
  return GPU_ASK(gl_renderer_select_texture_bank_live_clut, 0, bank);
}
static inline int gl_renderer_texture_banks_supported(void) { return GPU_ASK(gl_renderer_texture_banks_supported, 0); }
// The OpenGL back end draws from precise depth, colour perspective or seams: triangles then carry their depths.
static inline int gl_renderer_pgxp_render_wanted(void) { return GPU_ASK(gl_renderer_pgxp_render_wanted, 0); }
// Projected triangles: whether they can be drawn now, the draw itself (homogeneous x, y, w; texels u, v; colour
// 0..1) and the count of triangles beyond the console's limits drawn from precise positions.
static inline int gl_renderer_projective_supported(void) { return GPU_ASK(gl_renderer_projective_supported, 0); }
#ifndef TOVRIK_GL_PROJECTED_VERTEX
#define TOVRIK_GL_PROJECTED_VERTEX
struct GlProjectedVertex {
  double x, y, w, u, v, r, g, b;
};
#endif
static inline void gl_renderer_draw_projected_triangle(const struct GlProjectedVertex v[3], uint16_t texpage,
                                                       uint16_t clut_x, uint16_t clut_y, int32_t raw, int32_t semi,
                                                       int32_t perspective) {
  GPU_TELL(gl_renderer_draw_projected_triangle, v, texpage, clut_x, clut_y, raw, semi, perspective);
}
static inline void gl_renderer_note_wide_triangle_recovery(int recovered) {
  GPU_TELL(gl_renderer_note_wide_triangle_recovery, recovered);
}
// Frame generation is on (the GTE then keeps its source table); the sources of the next triangle's three vertices:
// vertex hashes, view positions (x, y, z each), scaled projection distances and the screen x and y of each vertex.
static inline int gl_renderer_frame_generation(void) { return GPU_ASK(gl_renderer_frame_generation, 0); }
static inline void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view[9], const uint32_t dist[3],
                                         const int32_t sx[3], const int32_t sy[3]) {
  GPU_TELL(gl_renderer_fg_source, hashes, view, dist, sx, sy);
}
// The texture-pack front end's VRAM events and draw observation.
static inline int gpu_hd_textures_active(void) { return GPU_ASK(gpu_hd_textures_active, 0); }
static inline int gpu_hd_textures_dump_enabled(void) { return GPU_ASK(gpu_hd_textures_dump_enabled, 0); }
static inline void gpu_hd_textures_set_vram(uint16_t* vram) { GPU_TELL(gpu_hd_textures_set_vram, vram); }
static inline void gpu_hd_textures_invalidate(int x, int y, int w, int h) {
  GPU_TELL(gpu_hd_textures_invalidate, x, y, w, h);
}
static inline void gpu_hd_textures_begin_upload(int x, int y, int w, int h) {
  GPU_TELL(gpu_hd_textures_begin_upload, x, y, w, h);
}
static inline void gpu_hd_textures_note_resident_upload(int x, int y, int w, int h) {
  GPU_TELL(gpu_hd_textures_note_resident_upload, x, y, w, h);
}
static inline void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t* pixels) {
  GPU_TELL(gpu_hd_textures_track_upload, x, y, w, h, pixels);
}
static inline void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  GPU_TELL(gpu_hd_textures_begin_copy, src_x, src_y, dst_x, dst_y, w, h);
}
static inline void gpu_hd_textures_end_copy(void) { GPU_TELL(gpu_hd_textures_end_copy); }
static inline void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                                                const int32_t* uv_rect, uint32_t tex_window, int semi) {
  GPU_TELL(gpu_hd_textures_observe_draw, texpage, clut_x, clut_y, uv_rect, tex_window, semi);
}
#undef GPU_TELL
#undef GPU_ASK
#undef GPU_RENDERER

// ---- Title features (through the machine's title hooks: nothing is patched without them), savestates/netplay,
// input ----------------------------------------------------------------------------------------------------------
static inline void text_xlate_vram_upload(int x, int y, int w, int h) {
  if (g_psx_title_hooks.text_xlate_vram_upload) g_psx_title_hooks.text_xlate_vram_upload(x, y, w, h);
}
int psx_netplay_active(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
int sio_hold_present_for_card(void);
// CD-ROM, MDEC and SPU: the MDEC decoded within the last `frames` vblanks (a movie is playing).
int mdec_recently_active(int frames);

// ---- Diagnostics: the fatal stop, the GPU timeline and the event ring are core/machine_hook_calls.h's ---------
extern uint64_t s_frame_count;

#ifdef __cplusplus
}
#endif
