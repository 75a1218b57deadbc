// The OpenGL renderer's public entries for the host front end, the debug server, the HD texture code and
// presentation: bring-up and teardown of the GL context and VRAM surfaces, the internal-scale report, the wide-aspect
// fitter, the high-resolution display read-back, the textured batching policy, VRAM coherence (sync, uploads,
// authority switches, restaging) with its diagnostic readers, and the renderer diagnostics. Main (guest) thread
// unless noted; every gl_renderer_ entry first takes the GL context back from the render thread when one runs (the
// acquire prologue), except gl_renderer_get_ws_ablate.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/machine_hooks.h"  // GlProjectedVertex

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

// Host time ledger of presentation (six performance-counter sums since start, in this order): the guest thread's
// waits for interpolation, render passes, presents and swaps, and the presents and swaps counted.
struct GlHostLedger {
  uint64_t wait_ticks, pass_ticks, present_ticks, swap_ticks, presents, swaps;
};
static_assert(sizeof(GlHostLedger) == 48, "host ledger layout");
// Copies the ledger (dynamic resolution's host-side sample reads it once a vblank).
void gl_renderer_host_ledger(GlHostLedger* out);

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

// ---- VRAM coherence ------------------------------------------------------------------------------------------
// One coherence event (16 bytes, fields in this order), as the ring keeps it.
struct GlCohRecord {
  uint32_t frame;          // low 32 bits of the host frame counter when written
  uint8_t kind;            // GlCohKind
  uint8_t pad0;
  int16_t x1, y1, x2, y2;  // inclusive VRAM rectangle
  uint16_t pad1;
};
static_assert(sizeof(GlCohRecord) == 16, "coherence record layout");
constexpr uint64_t kGlCohRing = 65536;  // records kept; older ones are overwritten

enum GlCohKind : uint8_t {
  kCohUpload = 1,      // an uploaded rectangle, as queued
  kCohFill = 2,        // a fill
  kCohCopySrc = 3,     // a VRAM copy's source
  kCohCopyDst = 4,     // a VRAM copy's destination
  kCohPrim = 5,        // a primitive's box clipped to the drawing area
  kCohPack = 6,        // a rectangle packed into the raw image
  kCohReadBack = 7,    // a rectangle read into the CPU copy
  kCohPresent = 8,     // the presented area
  kCohTransferIn = 9,  // a CPU-to-VRAM transfer received, unwrapped
  kCohPeek = 10,       // an FBO peek
  kCohDiff = 11,       // a VRAM diff (always the whole VRAM)
};

// CPU-upload timing, six u64 in this order; counted only while PSX_RUNTIME_PERF_DIAG is on.
struct GlUploadDiag {
  uint64_t flushes;        // upload flushes that had rectangles
  uint64_t rects;
  uint64_t pixels;         // sum of width x height
  uint64_t convert_ticks;  // performance-counter ticks (plat_perf_counter)
  uint64_t upload_ticks;
  uint64_t blit_ticks;
};

// Makes the CPU copy of VRAM current with everything the GPU drew. Call before reading VRAM words directly.
void gl_renderer_sync_cpu(void);
// With a GL pipeline: flushes the pending batches, then uploads every queued CPU-side VRAM write to the GPU.
void gl_renderer_flush_cpu_uploads(void);
// After a savestate or rewind load, a forced switch to the software GPU, or an authority change: uploads the whole
// CPU copy to the GPU (re-entering the 24-bit skip when the display is 24-bit). Returns 1 when a CPU-authority mode
// (dual raster or HD-texture) is on, else 0; 0 also without a pipeline or CPU copy.
int gl_renderer_restage_vram_after_savestate(void);
// Dual raster: the software raster at 1x becomes authoritative and GL only displays. Returns the new state (0/1).
int gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
// HD-texture authority: the CPU copy is authoritative and the raw image is refreshed from it. Switching on while a
// CPU-to-VRAM upload is open on the render thread only marks the switch pending.
void gl_renderer_set_hd_texture_mode(int on);
// Reads the GPU's packed words of a rectangle (h rows of w words) into `out`. 1 done; 0 without a pipeline, for a
// null `out` or a rectangle not inside VRAM.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out);
// The same; while the render thread records, the peek is queued and `out` is written when the render thread
// replays it (the caller waits for the render thread before reading, and keeps `out` alive until then).
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* out);
// Compares the GPU copy with the CPU copy over `region` {x1, y1, x2, y2} (inclusive, inside VRAM). Stores the count
// of differing words, their box {min x, min y, max x, max y} (1024, 512, -1, -1 when none) and up to 8 samples (the
// 1st, 978th, 1955th ... differing word: (x, y) and (GPU word, CPU word)); returns 1 + the samples stored. 0 without
// a pipeline, for a region outside VRAM or inverted, or when the 1 MiB buffer cannot be had. Out pointers may be null.
int gl_renderer_vram_diff(const int32_t region[4], uint32_t* out_count, int32_t bbox[4], int32_t samples_xy[8][2],
                          uint16_t samples_words[8][2]);
// The high-resolution capture of a VRAM rectangle as opaque ARGB8888 (pitch at least 4 x w x scale bytes), with the
// software rasteriser's scan-out of the CPU copy as fallback (and during the 24-bit skip). Returns the pixels
// written, 0 on refusal.
int gl_renderer_capture_display_hires(uint32_t* out, int pitch_bytes, int x, int y, int w, int h);
// Coherence records ever written, and record `index` (valid while index < total and total - index <= 65536): 1
// with *out filled, else 0.
uint64_t gl_renderer_coh_total(void);
int gl_renderer_coh_get(uint64_t index, GlCohRecord* out);

// ---- Renderer diagnostics -------------------------------------------------------------------------------------
// GPU-dirty flag; upload report {count, left, top, right, bottom} of the queued uploads (all 0 when none); pack
// report {valid, left, top, right, bottom}. Each pointer may be null.
void gl_renderer_diag(int32_t* gpu_dirty, int32_t upload[5], int32_t pack[5]);
// Primitives drawn since start-up; *textured_share (when given) the textured fraction, 0.0 before any primitive.
uint64_t gl_renderer_perf_prim_split(double* textured_share);
void gl_renderer_scene_prim_counts(uint64_t* prims, uint64_t* textured);
// No GPU timing samples are kept: zeroes the caller's record (kGlPerfAggregateBytes) and returns 0 samples.
constexpr size_t kGlPerfAggregateBytes = 144;
int gl_renderer_perf_aggregate(int window, void* record);
// Widescreen ablation 0 normal, 1 no native-wide drawing, 2 wide pass set up but not drawn, 3 wide draw without
// binding the wide surface; other values store 0. Returns the stored mode.
int gl_renderer_set_ws_ablate(unsigned mode);
int gl_renderer_get_ws_ablate(void);

// ---- Settings and statistics ---------------------------------------------------------------------------------------
// The enhancement switches the host front end applies at start and on live changes and the debug server toggles.
// Setters store their values with or without a context (init applies the uniforms); the getters take no lock.
int gl_renderer_set_wide_fast(int on);  // returns the stored value
int gl_renderer_get_wide_fast(void);
// Any of precise depth, colour perspective, seams or the bloom-source marks is on: the GPU front end then keeps a
// triangle's precise data.
int gl_renderer_pgxp_render_wanted(void);
// Depth-ordered drawing from precise vertex depth; every change asks for a depth clear (reason 0, "config").
void gl_renderer_set_pgxp_depth(int on);
int gl_renderer_get_pgxp_depth(void);
void gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_get_pgxp_color_perspective(void);
void gl_renderer_set_pgxp_seam(int mode);  // 0 off, 1 fine, 2 wide (clamped)
int gl_renderer_get_pgxp_seam(void);
// The depth jump between consecutive triangles that forces a depth clear; 0 or below turns that clear off.
void gl_renderer_set_pgxp_depth_threshold(float t);
// Depth clears by reason: 0 config, 1 drawing area, 2 fill, 3 threshold, 4 present.
void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]);
void gl_renderer_pgxp_render_stats(uint64_t* tris, uint64_t* clears, uint64_t* seams);
int gl_renderer_set_texture_window_batching(int on);  // returns the stored value
int gl_renderer_get_texture_window_batching(void);
// Level-of-detail filtering and its anisotropy (below 2 becomes 1, above 16 becomes 16).
void gl_renderer_set_texture_lod(int mode, int aniso);
int gl_renderer_texture_lod(void);
int gl_renderer_anisotropy(void);
void gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending(void);
// 0 off, 1 console dithering on the native grid, 2 fine (output pixels); anything else is 0.
void gl_renderer_set_dithering(int mode);
int gl_renderer_dithering(void);
// Projected triangles can be drawn: always inside a render pass (when GL draws), otherwise only into a current
// native-wide target while no CPU-copy authority or 24-bit upload skip is on.
int gl_renderer_projective_supported(void);
// Clips the triangle (GlProjectedVertex, the machine's renderer hooks' record: core/machine_hooks.h) against w >= 1
// and the drawing area widened to the native-wide view, and draws the pieces as textured triangles
// (perspective-correct when `perspective`); semi is -1 or the blend mode.
void gl_renderer_draw_projected_triangle(const struct GlProjectedVertex v[3], uint16_t texpage, uint16_t clut_x,
                                         uint16_t clut_y, int32_t raw, int32_t semi, int32_t perspective);
// Counts a triangle beyond the console's limits that is drawn from precise positions (when `recovered` is not 0 and a
// wide target is current; recorded while the render thread records), and the count.
void gl_renderer_note_wide_triangle_recovery(int recovered);
uint64_t gl_renderer_wide_triangle_recovery_count(void);
// out[0] textured batches drawn, out[1..8] batch breaks by reason; returns the total.
uint64_t gl_renderer_batch_diag(uint64_t out[9]);
// The used slots of the flat (flat != 0) or textured flush-site table in slot order, at most max; the count copied.
int gl_renderer_batch_sites(int flat, int32_t* sites, uint64_t* counts, int max);
// A cached GL texture of an HD replacement image by key and session generation: 1 with its size, else 0. Neither
// allocates nor evicts.
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int32_t* width, int32_t* height);
// Deletes every cached GL texture of an HD replacement image and empties the cache.
void gl_renderer_clear_hd_texture_cache(void);

// ---- Mod texture banks -----------------------------------------------------------------------------------------------
// Banks can be used: GL draws, no HD-native authority, and no dual raster unless a netplay profile requires banks.
int gl_renderer_texture_banks_supported(void);
// Selects bank id (low 16 bits) for the next textured primitives, uploading its texture on first use; id 0
// deselects and always succeeds. 0 when banks are unavailable or the bank has no pixels or its upload failed.
int gl_renderer_select_texture_bank(uint32_t bank);
// The same; the selected bank then takes its palette from the current VRAM.
int gl_renderer_select_texture_bank_live_clut(uint32_t bank);
// Drops the textures of ids first .. first + count - 1; nothing for id 0, count 0 or a range past 65535.
void gl_renderer_forget_texture_bank_range(uint32_t first, uint32_t count);
// At shutdown: deletes the bank textures when `has_context`, then clears the bank table and the bank selections.
void gl_banks_shutdown(int has_context);
// Test seam: when set, supplies bank pixels in place of the mod runtime.
extern const uint16_t* (*g_gl_bank_pixels_for_tests)(uint64_t bank, int32_t* w, int32_t* h);
}  // extern "C"
