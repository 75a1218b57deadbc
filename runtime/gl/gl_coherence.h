// CPU/GPU VRAM coherence inside the OpenGL renderer: which copy of VRAM (the front end's CPU words through s_vram,
// or the GL surfaces s_hr_tex / s_raw_tex) is authoritative for which rectangle, the upload queue, packing, lazy
// read-back, the 24-bit display policy, present-dirty tiles and the coherence ring. Included by runtime/gl (the
// back-end operations, the drawing core, dynamic resolution, the render-thread replay) and runtime/present.
// Everything here runs on the thread that owns the GL context; nothing takes a lock.
//
// How the callers keep the copies coherent (normal mode):
//   - a GL draw, fill or copy first runs depth24_upload_policy and flush_cpu_upload, then draws, then grows
//     s_pack_dirty and (unless gl_coh_cpu_authority()) s_cpu_dirty with rect_add and sets s_gpu_dirty; primitives
//     of the batches do all of that through mark_prim_dirty;
//   - a CPU-side write (transfer in, poke) writes the CPU copy, then queues it with up_add / up_add_transfer;
//   - a textured draw calls flush_pack_if_sampling before it samples s_raw_tex;
//   - a CPU-side reader (GPUREAD, transfer out, software scan-out, savestates) calls ensure_cpu first.
#pragma once
#include <stdint.h>

#include "gl/gl_api.h"
#include "gl/gl_renderer.h"

extern "C" {

// ---- Types ---------------------------------------------------------------------------------------------------------
// Inclusive VRAM pixel corners; meaningful only while `valid` is non-zero.
struct GlDirtyRect {
  int32_t x1, y1, x2, y2;
  int32_t valid;
};

// One queued CPU-to-GPU upload, inclusive corners inside VRAM.
struct GlUploadRect {
  int32_t x1, y1, x2, y2;
};
constexpr int kGlUploadRects = 16;

// GlCohRecord, kGlCohRing, GlCohKind and GlUploadDiag are in gl_renderer.h (the debug server reads them).

// ---- Authority state --------------------------------------------------------------------------------------------
// (s_cpu_auth_dual, s_hd_native_authority, s_depth24_skip_up and s_present_dirty are in gl_state.h.)
extern int s_gpu_dirty;                 // GL drawing exists that the CPU copy lacks
extern GlDirtyRect s_cpu_dirty;         // stale part of the CPU copy; not valid = a read-back covers all VRAM
extern GlDirtyRect s_pack_dirty;        // part of s_hr_tex drawn since it was last packed into s_raw_tex
extern GlDirtyRect s_stencil_stale;     // mask stencil to rebuild before the next mask-checked draw (S >= 2 only)
extern GlDirtyRect s_d24_skip_fb;       // the VRAM band the 24-bit scan-out covered while skipping uploads
extern uint64_t s_probe_dirty_marks;    // tile-marking operations; presentation's present probe takes and resets it
extern uint8_t s_hd_authority_pending;  // HD-texture mode waits for the open upload (s_rth_a0_open) to close
extern GlUploadRect s_up_rects[kGlUploadRects];
extern int s_up_nrects;                 // 0..16
extern GlCohRecord s_coh_ring[kGlCohRing];
extern uint64_t s_coh_seq;              // records ever written; record n is s_coh_ring[n % 65536]
extern GlUploadDiag s_rt_up_diag;
extern GLuint s_raw_pbo;                // pixel-unpack buffer of the buffered HD refresh; 0 until first used
// Counters of primitives drawn (never reset) and per presented frame (presentation takes and resets it).
extern uint64_t s_scene_prims, s_scene_prims_tex, s_bdg_prims;

// ---- Rectangles, tiles and the ring -------------------------------------------------------------------------------
// Grows `r` by the inclusive corners after clamping them to VRAM; nothing for null or an empty result.
void rect_add(GlDirtyRect* r, int x1, int y1, int x2, int y2);
// Sets the present-dirty bits of the 16 x 16 tiles the rectangle (clamped to VRAM) covers. Returns 1 when it marked
// something, 0 for an empty rectangle; the caller counts s_probe_dirty_marks where its operation says so.
int present_dirty_mark(int x1, int y1, int x2, int y2);
// Appends a record stamped with the current frame; corners saturate to the 16-bit range. No allocation, no lock.
void coh_record(int kind, int x1, int y1, int x2, int y2);
// 1 while a CPU-authority mode (dual raster or HD-texture) is on: GL drawing then grows neither s_cpu_dirty nor
// s_gpu_dirty, because the software raster keeps the CPU copy complete.
int gl_coh_cpu_authority(void);

// ---- Operations ----------------------------------------------------------------------------------------------------
// Book-keeping of one GL primitive drawn by the batches, vertices in VRAM pixels; n = 2 is a line (xs[2], ys[2]
// unused), any other value a triangle. Reads the drawing area s_area_* and s_pc_valid. Hot path: no GL, no lock.
void mark_prim_dirty(const int32_t xs[3], const int32_t ys[3], int n);
// Queues a CPU-copy rectangle (inclusive) for upload, merging it into a queued one where it can.
void up_add(int x1, int y1, int x2, int y2);
// Queues a CPU-to-VRAM transfer with the console's wrap-around: up to four rectangles (main, left wrap, top wrap,
// corner).
void up_add_transfer(int x, int y, int w, int h);
// Uploads every queued rectangle into s_up_tex, s_raw_tex and (blitted at scale) s_hr_tex with the mask stencil;
// nothing without a GL pipeline or a CPU copy (the queue then waits).
void flush_cpu_upload(void);
// Brings s_raw_tex up to date over s_pack_dirty (from the CPU copy in HD-texture mode).
void pack_flush(void);
// Packs first when the texture page (page_x < 0: no page test) or, for depth 0 / 1, the palette overlaps
// s_pack_dirty. depth 0 4-bit, 1 8-bit, 2 15-bit.
void flush_pack_if_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y);
// Makes the CPU copy current (one glReadPixels of s_cpu_dirty, or of all VRAM when it is not valid).
void ensure_cpu(void);
// First step of every GL back-end operation that draws, fills, copies, transfers or scans out: enters or leaves
// the 24-bit display skip.
void depth24_upload_policy(void);
// While the display is 24-bit, grows s_d24_skip_fb by the display's scan-out band.
void depth24_mark_scanout_band(void);
// Reads a VRAM rectangle of the high-resolution surface as opaque ARGB8888 rows at s_out_scale; returns the pixels
// written (w x scale by h x scale), 0 on refusal (bad rectangle, pitch not a multiple of 4 or below a row, capacity
// short, no pipeline, no tile holding the span in window mode).
int gl_read_display_argb(int x, int y, int w, int h, uint32_t* out, int pitch_bytes, int out_capacity_pixels,
                         uint32_t* out_w, int32_t* out_h);
// Converts w x h CPU-copy words (row pitch `src_pitch_words`) into RGBA8 rows of w x 4 bytes: 5-bit components
// k << 3, alpha 255 for the mask bit. The upload flush's conversion, public for its benchmark.
void gl_upload_convert_rgba(const uint16_t* src, int src_pitch_words, int w, int h, uint8_t* dst);

// The drawing core's batch flush (gl_batch.cpp): the flat batch, then the textured batch, each non-empty one counted
// under its call site (flat_site in the flat table, tex_site in the textured table). Every operation that reads or
// writes VRAM outside the batches calls it first.
void gl_flush_batches(int flat_site, int tex_site);

// ---- Context life cycle (called by gl_init.cpp) ------------------------------------------------------------------
// The state a new context starts from: nothing to pack or rebuild, the whole VRAM queued for upload, neither side
// dirty. The authority switches are kept (the host may set them before the context exists).
void gl_coh_reset_at_init(void);
// Deletes the HD refresh buffer when `has_context`, forgets it and the 24-bit band.
void gl_coh_release_at_shutdown(int has_context);

// ---- Test seams ---------------------------------------------------------------------------------------------------
// Forgets the once-read switches PSX_RUNTIME_PERF_DIAG and PSX_GL_PBO_UPLOAD so their next use reads them again.
void gl_coh_test_reread_switches(void);

}  // extern "C"
