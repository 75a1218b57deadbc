// The OpenGL renderer's public entries for the host front end, the debug server and presentation: bring-up and
// teardown of the GL context and VRAM surfaces, the internal-scale report, the wide-aspect fitter, the
// high-resolution display read-back and the textured batching policy. Main (guest) thread unless noted.
#pragma once
#include <stdint.h>

struct SDL_Window;

extern "C" {

// Creates the renderer's GL context on `window`, loads the GL entry points, measures the GPU's limits, decides the
// internal scale, allocates the VRAM surfaces and builds every program. 1 when the GL pipeline is ready; 0 when the
// caller must stay on the software renderer (the context is destroyed then). The caller has asked SDL for a 3.3
// core-profile context before creating the window. Call once before any GL back-end operation.
int gl_renderer_init_context(SDL_Window* window);
// Releases the renderer and its context. Safe after a failed init, without one, and twice.
void gl_renderer_shutdown(void);
// Leaves threaded rendering; nothing when the render thread is not running.
void gl_renderer_render_thread_stop(void);

// The internal-scale report (every field 32-bit signed, in this order; the debug server prints them by name).
struct GlScaleInfo {
  int32_t requested_scale, effective_scale, gl_max_scale, gl_max_dim, gl_clamp_reason, gl_alloc_retries,
      gl_budget_mib, fbo_w, fbo_h, drawable_w, drawable_h, hr_scale, windowed, hires_window_x, hires_window_w,
      hires_fbo_w, hires_fbo_h, hires_window_grows, hires_window_tiles, hires_window_mib, alloc_scale;
};
// Fills *out; returns whether the GL pipeline is ready. 0 without effect for null.
int gl_renderer_scale_info(GlScaleInfo* out);
// Narrows the aspect *num : *den when a native width at that aspect would not fit the GPU's surface limit at the
// current scale. 1 when replaced, 0 when it fits, when no limit applies, or for null pointers or width <= 0.
int gl_renderer_fit_wide_aspect(int native_width, int* num, int* den);
// Reads the VRAM rectangle at internal resolution as opaque ARGB8888 (row pitch w x scale x 4 bytes) into `out`
// of `out_len` pixels; returns the pixels written, 0 on refusal. For high-resolution screenshots.
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* out, int out_len, int* out_w, int* out_h);

// ---- Textured batching policy ------------------------------------------------------------------------------------
// blend -1 opaque or 0..3; mask_check and bank_batchable 0/1. Low 32 bits: batch class (-1 opaque, 0..3 own
// blend, 4 per-texel dual-source); high 32 bits: 1 when the texture bank forbids joining a batch.
uint64_t gl_batch_policy_lle(int blend, int mask_check, int bank_batchable);
uint64_t gl_batch_policy_hle(int blend, int mask_check, int bank_batchable);
uint64_t gl_batch_classify(int blend, int mask_check, int bank_batchable);  // the policy in force (HLE)
const char* gl_batch_policy_name(void);                                     // "HLE"

}  // extern "C"
