// What the GPU uses of other subsystems, declared once by the names those subsystems give them.
// Included only by runtime/gpu sources (and the GPU tests' fakes). Emulation thread.
// Neighbours that are not built yet have weak defaults in runtime/gpu/gpu_default_*.cpp; each such file is deleted
// when its subsystem lands. Core's own functions have no default here: core provides them.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The texture-pack front end's entries (VRAM events, residency, draw observation).
#include "hdtex/gpu_hd_textures.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Guest machine core ------------------------------------------------------------------------------------
void psx_irq_raise(int irq, int detail);
int psx_video_timing_set_pal(int pal);
// Fatal stop: writes the run report and exits with code 1 (never returns).
void psx_fatal_halt(const char* reason);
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
// Not built yet (defaults: gpu_default_cpu.cpp):
extern int g_exec_phase;
extern uint32_t g_debug_current_func_addr;
// Precise 16.16 position and depth of a vertex word: 2 precision shadow, 1 correction table, 0 none.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y,
                            uint16_t* out_z);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y);
uint32_t pgxp_get_unclamped_depth(uint32_t address, uint32_t word);
void pgxp_note_triangle(int n);
void pgxp_note_rect_bypass(bool precise);

// ---- OpenGL renderer and Vulkan interface (the Vulkan default: gpu_default_gl.cpp) -------------------------
const struct GpuRenderBackend* gl_backend_get(void);
const struct GpuRenderBackend* vk_backend_get(void);
int gl_renderer_select_texture_bank(uint32_t bank);
// Selects a texture bank whose palettes are read live from VRAM; 0 selects none. 1 when selected.
int gl_renderer_select_texture_bank_live_clut(uint32_t bank);
int gl_renderer_texture_banks_supported(void);
// The OpenGL back end draws from precise depth, colour perspective or seams: triangles then carry their depths.
int gl_renderer_pgxp_render_wanted(void);
// Projected triangles: whether they can be drawn now, the draw itself (homogeneous x, y, w; texels u, v; colour
// 0..1) and the count of triangles beyond the console's limits drawn from precise positions.
int gl_renderer_projective_supported(void);
#ifndef TOVRIK_GL_PROJECTED_VERTEX
#define TOVRIK_GL_PROJECTED_VERTEX
struct GlProjectedVertex {
  double x, y, w, u, v, r, g, b;
};
#endif
void gl_renderer_draw_projected_triangle(const struct GlProjectedVertex v[3], uint16_t texpage, uint16_t clut_x,
                                         uint16_t clut_y, int32_t raw, int32_t semi, int32_t perspective);
void gl_renderer_note_wide_triangle_recovery(int recovered);
// Frame generation is on (the GTE then keeps its source table); the sources of the next triangle's three vertices:
// vertex hashes, view positions (x, y, z each), scaled projection distances and the screen x and y of each vertex.
int gl_renderer_frame_generation(void);
void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view[9], const uint32_t dist[3],
                           const int32_t sx[3], const int32_t sy[3]);

// ---- Mod runtime -----------------------------------------------------------------------------------------------
void psx_mod_counter_add(const char* name, uint32_t increment);

// ---- Mod runtime, title features, savestates/netplay, input (defaults: gpu_default_misc.cpp) ---------------
void mod_runtime_on_vblank(void);
// The mod texture bank assigned to a shaded textured triangle packet; 0 none.
int mod_texture_packet_bank(uint32_t packet_addr, const uint32_t* words, int word_count);
// Its precision trailer: three perspective weights and three x, y positions; 0 when it has none.
int mod_texture_packet_precision(uint32_t packet_addr, float weights[3], float positions[6]);
void text_xlate_vram_upload(int x, int y, int w, int h);
int psx_netplay_active(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
int sio_hold_present_for_card(void);
// CD-ROM, MDEC and SPU: the MDEC decoded within the last `frames` vblanks (a movie is playing).
int mdec_recently_active(int frames);

// ---- Diagnostics (defaults: gpu_default_misc.cpp) ----------------------------------------------------------
void gpu_timeline_note(int kind, int a, int b);
void event_ring_record_aux(int kind, int detail, int value);
extern uint64_t s_frame_count;

#ifdef __cplusplus
}
#endif
