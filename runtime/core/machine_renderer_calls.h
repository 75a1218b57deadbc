// The machine's calls to the OpenGL renderer, presentation and the HD texture packs above it, by the names their
// owners give the functions, each through the renderer hooks the machine owns (core/machine_hooks.h) and, while a
// member is null, answered as without a renderer: the GPU draws in software alone, nothing is projected or banked,
// and the texture packs have nothing to save. Apart from core/machine_hook_calls.h because the renderer's own
// sources include the machine's other forwarders; these names they define for real. Included by the GPU's and the
// savestates' sources. Main (guest) thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/machine_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- The GPU's back ends, projected triangles, texture banks, frame generation and the texture packs ------------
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

// ---- Render passes ---------------------------------------------------------------------------------------------
// 1 when an I/O read of `width` bytes (4, 2, 1) may go on during a pass; a refused read touches no device. The
// pass's store of `width` bytes: -1 done, else the reason it was dropped. Without presentation no pass runs: every
// read is allowed and every pass store dropped.
static inline int render_pass_mmio_read_allowed(uint32_t addr, int width) {
  return g_psx_renderer_hooks.render_pass_mmio_read_allowed
             ? g_psx_renderer_hooks.render_pass_mmio_read_allowed(addr, width)
             : 1;
}
static inline int render_pass_store_to(const struct RenderPassStoreTarget* target, uint32_t addr, uint32_t value,
                                       uint32_t width) {
  return g_psx_renderer_hooks.render_pass_store_to
             ? g_psx_renderer_hooks.render_pass_store_to(target, addr, value, width)
             : 5;
}

// ---- HD textures: the residency block ----------------------------------------------------------------------------
// The texture packs' residency block a save slot carries: a heap block (caller frees) describing the upload tracking,
// 0 when there is nothing to save; non-zero when the block fits the active pack and VRAM and tracking was restored.
// Without the texture packs there is nothing to save or restore.
static inline int gpu_hd_textures_residency_save(uint8_t** block, size_t* length) {
  return g_psx_renderer_hooks.gpu_hd_textures_residency_save
             ? g_psx_renderer_hooks.gpu_hd_textures_residency_save(block, length)
             : 0;
}
static inline int gpu_hd_textures_residency_load(const uint8_t* block, size_t length) {
  return g_psx_renderer_hooks.gpu_hd_textures_residency_load
             ? g_psx_renderer_hooks.gpu_hd_textures_residency_load(block, length)
             : 0;
}

#ifdef __cplusplus
}
#endif
