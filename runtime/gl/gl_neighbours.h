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

// ---- Host front end (defaults: gl_default_host.cpp) --------------------------------------------------------------
// Installs (null: removes) the HUD drawing callback; waits until no HUD drawing is in flight.
void psx_host_set_hud_draw_cb(void (*fn)(void* context, int width, int height), void* context);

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

// ---- The renderer's own later parts (defaults: gl_default_later.cpp) ----------------------------------------------
// VRAM coherence: the state a new context starts from (no pending pack or stale-stencil rectangle, no queued
// uploads, the whole VRAM queued for upload, neither side dirty).
void gl_coh_reset_at_init(void);
// VRAM coherence: brings the CPU copy of VRAM up to date from the GPU.
void ensure_cpu(void);
// VRAM coherence at shutdown, with the context current when `has_context`: deletes the read-back pixel buffer and
// forgets the 24-bit scan-out band.
void gl_coh_release_at_shutdown(int has_context);
// VRAM coherence: reads a VRAM rectangle of the high-resolution surface as opaque ARGB8888 rows; 0 on refusal.
int gl_read_display_argb(int x, int y, int w, int h, uint32_t* out, int pitch_bytes, int out_capacity_pixels,
                         uint32_t* out_w, int32_t* out_h);
// HD replacement textures: deletes every cached GL texture and empties the cache.
void gl_renderer_clear_hd_texture_cache(void);
// Mod texture banks at shutdown: deletes the bank textures when `has_context`, then clears the bank table and the
// bank selections.
void gl_banks_shutdown(int has_context);
// Render-thread start and stop: leaves threaded rendering; nothing when the render thread is not running.
void gl_renderer_render_thread_stop(void);

}  // extern "C"
