// The OpenGL renderer on its render thread: the recording back-end table the GPU front end uses while the thread
// runs (GL_RT_BACKEND), the replay of its records (gl_rth_exec, the ring's exec callback) with the per-frame cost
// window, and the start, frame boundary, stop and report the host front end calls. The recording side and the
// boundary run on the emulation thread; the replay on the render thread.
#pragma once
#include <stdint.h>

#include "gl/gl_rt.h"
#include "gpu/gpu_backend.h"

extern "C" {

// The table of recorders (same name "opengl" as GL_BACKEND).
extern const GpuRenderBackend GL_RT_BACKEND;

// Opcodes of the render-thread records, the format contract between every recorder and the replay.
enum : uint16_t {
  kRthSemi = 1, kRthMask = 2, kRthTexWindow = 3, kRthColorMod = 4, kRthPrecise = 5, kRthPerspective = 6,
  kRthFill = 7, kRthCopy = 8, kRthFlatTri = 9, kRthGouraudTri = 10, kRthTexTri = 11, kRthShadedTexTri = 12,
  kRthFlatRect = 13, kRthTexRect = 14, kRthTexRectScaled = 15, kRthLine = 16, kRthShadedLine = 17,
  kRthVramWrite = 18, kRthTransferIn = 19, kRthDrawArea = 20, kRthDrawOffset = 21, kRthWideConfigure = 22,
  kRthWideView = 23, kRthWideTarget = 24, kRthWideDisable = 25, kRthWideClear = 26, kRthWideClearMargins = 27,
  kRthProjected = 28, kRthWideRecovery = 29, kRthInterpSuspend = 30, kRthPresentVram = 31, kRthPresentWide = 32,
  kRthWsMode = 33, kRthFboPeek = 34, kRthUnused35 = 35, kRthDynStep = 36, kRthFrameCost = 37, kRthFgSource = 38,
  kRthDepthTri = 39, kRthHdNote = 40, kRthDither = 41, kRthWideFeedback = 42,
};

// ---- Recording side (emulation thread) ---------------------------------------------------------------------------
// Recording is possible: the render thread runs, the caller is not it, and the context is not held.
int rth_recording_possible(void);
// 1 when the calling operation is to be recorded (may acquire for a 24-bit display, may emit opcode 33).
int rth_record_mode(void);
// The draw classification word of a draw record.
uint16_t rth_draw_sub(void);
struct GlProjectedVertex;
// Records a projected triangle (1), or 0 when it is to be drawn directly (after an acquire when the ring refused).
int rth_record_projected(const struct GlProjectedVertex v[3], uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                         int32_t raw, int32_t semi, int32_t perspective);
// Fills the recording-side mirror from the live renderer state (start, and every release at a boundary).
void rth_mirror_refresh(void);
// The mirror (recording side only).
extern int s_rthm_scale, s_rthm_wide_w, s_rthm_wide_off, s_rthm_cur;
extern int s_rthm_base[4], s_rthm_area[4];
extern int s_rthe_flat_bd, s_rthe_vp_w, s_rthe_bg_full;

// ---- Readers -------------------------------------------------------------------------------------------------------
// (The wide-triangle recoveries, their note and count: gl/gl_renderer.h.)
struct GlUploadDiag;
// The six CPU-upload counters, without a hand-over; nothing for null.
void gl_renderer_runtime_diag(GlUploadDiag* out);

// ---- Replay (render thread) --------------------------------------------------------------------------------------
void gl_rth_exec(void* user, const RtCommandHeader* header, const uint8_t* payload);
void gl_rth_ctx(void* user, int bind);
// Decoded draw classification of the record being replayed (render thread only).
extern int s_rthx_prim, s_rthx_tagged, s_rthx_backdrop;
extern int s_rths_flat_bd;
extern uint64_t s_rth_presents_stale;

// Frame costs, six u64 in this order.
struct RtFrameCosts {
  uint64_t frames, cost_ns, cpu_ns, gpu_ns, gpu_frames, dropped;
};
// Sets measurement on (on != 0) and returns the previous setting.
int gl_renderer_render_thread_measure(int on);
// Measurement is on (any thread).
int rth_measure_wanted(void);
// Copies the counters; nothing for null.
void gl_renderer_render_thread_costs(RtFrameCosts* out);
struct DynrtSample;
// The render-thread cost controller's sample of what finished since the last call: the frames whose cost was
// measured, their summed cost with frame generation's work added, that work alone, and the producer's waits on a
// full queue (seconds). Budget, elapsed time and skip are the caller's. The first call, and any call that finds
// measurement off, switches it on and reports nothing measured. Emulation thread; nothing for null.
void gl_renderer_dynrt_costs(struct DynrtSample* out);
// Forgets the cost window and its queries (start; the queries belong to the context). Render thread or before it.
void rth_costs_reset(void);
// Deletes the timer queries (stop, with the context back on the caller) and forgets the window.
void rth_costs_release(void);
// Frame generation's work inside a real frame's timing is not that frame's, nor is a screenshot's read-back: the
// pause ends the frame's GPU query segment and notes the clock and swap time; the resume excludes the paused time,
// puts the swap time back and opens the next of the slot's four segments (a fifth taints the frame). Nothing without
// an open frame. The pause returns 1 when it paused (0 with no open frame or a pause already running: its caller
// then leaves the resume to the one that paused). Render thread.
int rth_frame_timing_pause(void);
void rth_frame_timing_resume(void);

// ---- Start, boundary, stop and report (emulation thread) --------------------------------------------------------
int gl_renderer_render_thread_start(int max_frames);
void gl_renderer_render_thread_frame_boundary(void);
int gl_renderer_render_thread_active(void);
int gl_renderer_render_thread_json(char* buf, uint64_t size);
int gl_renderer_vendor_is_nvidia(void);
// The render thread may run now (the eligibility list).
int rth_eligible(void);
// The present thread's set-up during the start (when it is wanted, not on, and window and context exist; a failure
// prints its line and leaves swaps on the render thread) and its teardown (stop, failed start).
void pt_setup(void);
void pt_end(void);
// Frame generation in the replay (render thread): resets the capture at start; captures one record (a frame window
// is open and frame generation on); decides a present (0 for the plain rule, 1 dropped, 2 held for a planned
// sequence; behind = the plain rule would skip it); on a hand-over shows a held real frame at once.
void rth_fg_reset(void);
void rth_fg_capture(const RtCommandHeader* header, const uint8_t* payload);
int rth_fg_present(uint16_t opcode, const uint8_t* payload, int behind);
void rth_fg_handover(void);
// (Presentation's note of the guest frame pace at every boundary, fg_guest_frame_boundary: present/fg_plan.h.)
// Test seam: ring size of the next start (0 = 32 MiB).
extern uint64_t g_rth_test_ring_bytes;

}  // extern "C"
