// What the OpenGL renderer uses of other subsystems and of its own other parts, declared once by the names their
// owners give them; the floors above the renderer are reached through presentation's hook tables
// (present/present_hooks.h), which they fill in when they start. Included only by runtime/gl sources (and the
// renderer's tests' fakes). Context-owner thread.
#pragma once
#include <stdint.h>

#include "gl/gl_api.h"
#include "hdtex/gpu_hd_textures.h"
#include "present/present_hooks.h"

extern "C" {

// ---- CPU execution (GTE) -------------------------------------------------------------------------------------------
// Switches the post-effect projection capture on or off; the renderer's shutdown switches it off.
uint32_t gte_postfx_projection_enable(bool on);

// ---- GPU and software rasteriser -----------------------------------------------------------------------------------
void sw_renderer_rebind_vram(uint16_t* vram);

// ---- HD textures and texture packs (the front end's entries: hdtex/gpu_hd_textures.h) -------------------------
// Stops HD movie decoding and frees its frames.
void gpu_fmv_hd_shutdown(void);

// ---- Mod texture banks and the netplay profile, above the renderer: through presentation's mod hooks -------------
// (present/present_hooks.h); without the mod runtime no bank is batched or has pixels and no profile is active.
// 1 when a triangle sampling a bank may share its batch.
static inline int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi) {
  return g_present_mod_hooks.mod_texture_bank_batchable
             ? g_present_mod_hooks.mod_texture_bank_batchable(bank_selected, uint32_t(mask_check), uint32_t(semi))
             : 0;
}
// A texture bank's pixels (VRAM-format words, *w x *h) by bank key, null for none.
static inline const uint16_t* mod_texture_bank_pixels(uint64_t key, int32_t* w, int32_t* h) {
  return g_present_mod_hooks.mod_texture_bank_pixels ? g_present_mod_hooks.mod_texture_bank_pixels(key, w, h) : nullptr;
}
static inline int psx_mod_netplay_is_active(void) {
  return g_present_mod_hooks.psx_mod_netplay_is_active ? g_present_mod_hooks.psx_mod_netplay_is_active() : 0;
}
static inline int psx_mod_netplay_requires_texture_banks(void) {
  return g_present_mod_hooks.psx_mod_netplay_requires_texture_banks
             ? g_present_mod_hooks.psx_mod_netplay_requires_texture_banks()
             : 0;
}

// ---- Widescreen engine (runtime/gpu) -----------------------------------------------------------------------------
extern int g_ws_bd_stretch_on;    // backdrop stretching
extern int g_ws_bd_stretch_pct;   // its percentage; below 1 = the wide ratio
extern int g_ws_bd_phase_mode;    // the backdrop is the frame's phase before its first shaded polygon
extern int g_ws_bd_phase_thresh;  // columns of slack around the canonical width in the x-range test
extern int g_ws_tex_edge_pct;     // stretch of textured edges; 0 = as the backdrop
int gpu_ws_nw_flat_backdrop_enabled(void);
int psx_ws_prim_in_backdrop(void);
bool psx_ws_prim_is_tagged(void);

// ---- Presentation's mask stencils and render pass (runtime/present) --------------------------------------------
// Rebuilds stencil bit 0 from colour alpha wherever it went stale; nothing while s_stencil_valid.
void rebuild_mask_stencils(void);
// The active render pass and its rectangle (VRAM pixels); s_pass_active 0 = none.
extern int s_pass_active, s_pass_x, s_pass_y, s_pass_w, s_pass_h;
// The wide surface the open pass backed up: the only one a pass may change (0: none may).
extern GLuint s_pass_wide_fbo;
struct RenderPassVramJournal;
// Classifies a VRAM write during a pass (it may clip the rectangle): 0 allowed, 1 journal it first, 2 refuse.
int render_pass_vram_policy(RenderPassVramJournal* journal, int pass_x, int pass_y, int pass_w, int pass_h,
                            int limit_w, int limit_h, int journal_allowed, int* x, int* y, int* w, int* h);
// Saves the CPU copy's rectangle into the journal: the new entry's index, or -1.
int render_pass_journal_add(RenderPassVramJournal* journal, const uint16_t* vram, int stride, int x, int y, int w,
                            int h);
// Keeps or makes a colour framebuffer of w x h (texture of `internal_format`, with a depth-stencil renderbuffer when
// asked): 1 ready, 0 none.
int pass_make_color_fbo(GLuint* fbo, GLuint* tex, int w, int h, GLenum internal_format, int depth_stencil);

// ---- Host front end's values and hooks (host_values, a member of the machine's link group) --------------------
// Installs (null: removes) the HUD drawing callback; waits until no HUD drawing is in flight.
void psx_host_set_hud_draw_cb(void (*fn)(void* context, int width, int height), void* context);
// Host frame counter, advanced once per presented vblank; its low 32 bits stamp coherence records.
extern uint64_t s_frame_count;

// ---- Savestates and netplay (runtime/state) -----------------------------------------------------------------------
// Whether a netplay session runs; the CPU copy is then never overwritten from the GPU.
int psx_netplay_active(void);

// ---- Presentation and frame generation (runtime/present) ---------------------------------------------------------
// Frees the OpenXR surface buffers and resets its input and hand state; returns the new hands sequence.
int psx_openxr_shutdown(void);
// With null pixels removes the bezel (1); otherwise sets it from RGBA rows (1 done, 0 failed).
int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h);
// Renderer shutdown, while the context still exists when `has_context`: deletes presentation's GL objects (the
// screen-depth texture, OpenXR, capture read-back, shared-texture and stereo-pair objects, the frame-generation
// history textures, the render-pass surfaces and the 64 render-pass journal surfaces) and frees the render-pass
// journal.
void present_gl_shutdown_objects(int has_context);
// Renderer shutdown, after the context is gone: forgets the on-screen-display texture, the held frame, the
// interpolation and post-copy textures, and zeroes the post-effect chain, mask and depth resource records.
void present_gl_shutdown_state(void);
// Makes the next present redraw everything (at least: every present-dirty bit set).
void gl_renderer_invalidate_present(void);

// ---- The renderer's own other parts -----------------------------------------------------------------------------
// Window tiles: clears a VRAM rectangle (colour r, g, b, alpha 0, stencil 0) in every window tile it overlaps;
// nothing outside window mode or without tiles.
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b);
// Render-thread proxy back end: 1 when the calling operation is to be recorded for the render thread.
int rth_record_mode(void);
// HD replacement textures: deletes every cached GL texture and empties the cache.
void gl_renderer_clear_hd_texture_cache(void);
// Mod texture banks at shutdown: deletes the bank textures when `has_context`, then clears the bank table and the
// bank selections.
void gl_banks_shutdown(int has_context);
// Render-thread start and stop: leaves threaded rendering; nothing when the render thread is not running.
void gl_renderer_render_thread_stop(void);

}  // extern "C"
