// What the OpenGL renderer uses of other subsystems and of its own later parts, declared once by the names their
// owners give them. Included only by runtime/gl sources (and the renderer's tests' fakes). Context-owner thread.
// Neighbours not built yet have weak do-nothing defaults in runtime/gl/gl_default_*.cpp; each file names who
// replaces it and is deleted when that code lands.
#pragma once
#include <stdint.h>

extern "C" {

// ---- CPU execution (GTE) -------------------------------------------------------------------------------------------
// Switches the post-effect projection capture on or off; the renderer's shutdown switches it off.
uint32_t gte_postfx_projection_enable(bool on);

// ---- GPU and software rasteriser -----------------------------------------------------------------------------------
void sw_renderer_rebind_vram(uint16_t* vram);

// ---- HD textures and texture packs (defaults: gl_default_hdtex.cpp) ----------------------------------------------
// Stops HD movie decoding and frees its frames.
void gpu_fmv_hd_shutdown(void);
// Points the texture packs at the VRAM copy (1024 x 512 words) the renderer currently uses.
void gpu_hd_textures_bind_vram(uint16_t* vram);
// After a state load, when a texture-pack session exists: clears the HD GL texture cache and re-tracks the recorded
// uploads whose words still hash to a replacement.
void gpu_hd_textures_restage(void);

// ---- Host front end (defaults: gl_default_host.cpp; s_frame_count: the core's host defaults) -------------------
// Installs (null: removes) the HUD drawing callback; waits until no HUD drawing is in flight.
void psx_host_set_hud_draw_cb(void (*fn)(void* context, int width, int height), void* context);
// Host frame counter, advanced once per presented vblank; its low 32 bits stamp coherence records.
extern uint64_t s_frame_count;

// ---- Savestates and netplay (default: the core's state defaults) -----------------------------------------------
// Whether a netplay session runs; the CPU copy is then never overwritten from the GPU.
int psx_netplay_active(void);

// ---- Presentation and frame generation (defaults: gl_default_present.cpp) ----------------------------------------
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

// ---- The renderer's own later parts (defaults: gl_default_later.cpp) ----------------------------------------------
// Primitive batches: flushes the pending flat batch, then the pending textured batch, counting each non-empty one
// under its call site (flat_site in the flat table, tex_site in the textured table of s_batch_sites). Every
// operation that reads or writes VRAM outside the batches calls it first.
void gl_flush_batches(int flat_site, int tex_site);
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
