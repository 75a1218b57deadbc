// The GPU surfaces presents read from, kept on the OpenGL renderer's state (gl/gl_state.h): allocation of the
// high-resolution VRAM surface and of widescreen targets at an internal scale, the integer rescale that carries a
// surface across a dynamic-resolution step, the mask-bit stencil rebuild, the high-resolution window tiles, the fast
// widescreen centre and the per-present publication. Callers: the renderer (dynamic resolution, mask state, wide
// operations), the present paths and frame generation. Every function runs on the thread that owns the GL context
// (the emulation thread, or the render thread while it runs).
#pragma once
#include <stdint.h>

#include "gl/gl_state.h"

extern "C" {

// ---- Surfaces -----------------------------------------------------------------------------------------------------
// An RGBA8 texture of 1024 s x 512 s (nearest, clamp-to-edge), a DEPTH24_STENCIL8 renderbuffer of that size and a
// framebuffer with both, stencil cleared to 0 and depth to 1.0. 1 done; 0 on a GL error or an incomplete framebuffer
// (then "tovrik: GL FBO incomplete (0x%X)" is printed), with all three deleted and zeroed. 0 for null outputs or a
// scale below 1. The completeness status is left in s_last_fbo_status.
int hr_alloc_surface(int scale, GLuint* tex, GLuint* rb, GLuint* fbo);
// A widescreen target of (g_wide_w x s) by 512 s, cleared to colour (0, 0, 0, 0) and stencil 0; counted in
// s_cw_fbo_creates. 1 done; 0 when the framebuffer is incomplete (the FBO message is printed) with all three deleted
// and zeroed, or for null outputs.
int wide_alloc_surface(int scale, GLuint* tex, GLuint* rb, GLuint* fbo);
// Redraws the guest rectangle (x, y, w, h) of `dst_fbo` at `new_scale` from `old_tex` at `old_scale`: output texel d
// (relative to the rectangle's corner) takes old texel src_off + b x old + (r x old) / new exactly, where b = d / new
// and r = d - b x new. Scissor, blending and stencil are off during the draw; everything is unbound afterwards.
void dyn_rescale_rect(GLuint old_tex, int src_x, int src_y, int old_scale, GLuint dst_fbo, int x, int y, int w,
                      int h, int new_scale);
extern uint64_t s_cw_fbo_creates;  // widescreen targets allocated

// ---- Mask stencils ------------------------------------------------------------------------------------------------
// Rebuilds stencil bit 0 (the mask bit) from colour alpha wherever it went stale: the whole VRAM surface and every
// wide target at output scale 1; above it only the stale box of the VRAM surface (s_stencil_stale) with the tiles
// overlapping it, and each wide target's stale box (in the fast-centre mode only its side strips). Nothing while
// s_stencil_valid is set or the renderer is not ready; sets s_stencil_valid and forgets the box.
void rebuild_mask_stencils(void);
// Rebuilds stencil bit 0 of a whole w x h target from its colour alpha (alpha >= 0.5 sets it); the other stencil
// bits are kept.
void rebuild_target_stencil(GLuint fbo, int w, int h);

// ---- High-resolution window tiles ---------------------------------------------------------------------------------
// In window mode: the tile covering VRAM columns [x0, x1) (clamped to 0..1024), created or merged on demand with
// 64-column alignment, at most 4 tiles, within the GPU limit and the memory budget. Null outside window mode,
// before the renderer is ready, for an empty range, or when no tile fits (one explanatory line is printed per
// context set-up; that display presents at 1x).
GlWindowTile* hiw_ensure(int x0, int x1);
// Creates the tile [x0, x1) filled from the VRAM surface and the existing tiles, replacing the tiles whose bits are
// set in `replace_mask`. Null when more than 3 tiles would be kept, a side exceeds the GPU limit, the cost exceeds
// the budget, or the allocation fails (printed once per context set-up).
GlWindowTile* hiw_alloc_tile(int x0, int x1, uint32_t replace_mask);

// ---- Fast widescreen centre ---------------------------------------------------------------------------------------
// 1 when a wide target's centre comes from the VRAM surface rather than its own drawing: the fast mode is on, no
// netplay local viewport is active, the background needs no full composite and no sub-view shifts the wide drawing.
// On the render thread the recording side's last answers (s_rths_vp_w, s_rths_bg_full) stand in for the queries.
int wide_center_copy_applies(void);
// Copies the VRAM surface's columns base_x .. base_x + inner width (from the window tiles in window mode) into the
// centre columns of the wide framebuffer `fbo` at the output scale, and marks that centre's stencil stale when `fbo`
// is a wide slot. Nothing unless the centre copy applies and the inner width g_wide_w - 2 g_wide_off is positive.
void wide_blit_center(GLuint fbo, int base_x);

// ---- Per-present publication --------------------------------------------------------------------------------------
// The frame's widescreen backdrop counters for the debug server (all 32-bit, read there directly).
extern int32_t g_bdg_applied, g_bdg_prims, g_bdg_clearx, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;
// Publishes and restarts the frame's backdrop counters, asks for a depth clear before the next depth-tested
// triangle when precise depth was used, and (off the render thread) closes the widescreen gate diagnostics' frame.
// Called by every present, skipped ones included.
void gl_perf_present_enter(void);

}  // extern "C"
