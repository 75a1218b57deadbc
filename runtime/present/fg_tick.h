// Frame generation by redraw on the render thread: the sequence the frame-boundary handling starts when it holds a
// real frame back, the tick that shows one in-between frame per due time and then the held frame, the replay of a
// recorded frame's draws with moved triangles, the generation surfaces and the composition onto the window, and the
// counters the status record reports. Render thread only unless a line says otherwise.
#pragma once
#include <stdint.h>

#include <atomic>

#include "present/fg_geometry.h"
#include "present/fg_settings.h"  // the switch and the GTE's vertex sources

// ---- The sequence (started by the frame-boundary handling) --------------------------------------------------------
// s_fg_pending (a sequence is active) and s_fg_last_n live with the render thread's capture (gl/gl_rth_fg.h).
extern int32_t s_fg_n;              // generated frames planned for this sequence
extern int32_t s_fg_k;              // 1-based number of the next generated frame
extern uint64_t s_fg_due, s_fg_step_ns, s_fg_t0, s_fg_flip_ns;
extern int32_t s_fg_pa, s_fg_pb;    // history index of the older and the newer recorded frame, -1 = none
extern int32_t s_fg_src_older;      // generated frames are built from the older frame, phase mirrored
extern uint64_t s_fg_bp_seen;       // ring back-pressure count at the start or the last check

// The guest flip (s_fg_flips) of the newest real frame shown, and of the real frame the sequence holds: generated
// frames are shown after the one and before the other.
extern uint64_t s_fg_shown_flips, s_fg_held_flip;

// Flags other code reads while a generated frame is made.
extern int32_t s_fg_replay_objects_only, s_fg_reprojected_now, s_fg_presenting;

// ---- Counters (the status record's; never reset) -------------------------------------------------------------------
extern std::atomic<uint64_t> s_fg_generated;  // generated frames shown (read by the guest thread)
extern std::atomic<uint64_t> s_fg_real;       // real frames shown by frame generation
extern uint64_t s_fg_flushed, s_fg_end_phase, s_fg_end_ahead, s_fg_end_bp, s_fg_skip_unplaced;
// Clock phase of the generated frame being made and shown (0 = the older real frame, 1 = the newer).
extern double s_fg_shown_phase;
// (The held real frame's record and the rejected generations are the render thread's capture's: gl/gl_rth_fg.h.)
extern int32_t s_fg_qok;                         // timer queries: -1 not probed, 0 unavailable, 1 available

// 1 while a generated frame is on screen; the guest frame flips frame generation has seen (0 while it is off).
extern "C" int fg_presenting(void);
extern "C" uint64_t fg_presented_flips(void);
// The recorded frames the sequence indexes: the history kept at each rotation. Null until it exists.
extern "C" FgHistory* fg_history_instance(void);
// The history the tick and the setters use: the test seam when set, else the instance.
FgHistory* fg_tick_history(void);
extern FgHistory* g_fg_test_history;

// ---- Tick, replay, surfaces --------------------------------------------------------------------------------------
extern "C" {
uint64_t fg_tick(void* user, uint64_t now_ns);
void fg_replay(FgRecordedFrame* other, FgRecordedFrame* source, double t, uint32_t wide_fbo);
// True when the triangle moves differently from its view's camera.
bool rp_is_car(const FgPrim* prims, uint32_t index);
// Share of the screen covered by unplaced triangles after the first sourced one (the tick's step 13).
double fg_unplaced_share(const FgRecordedFrame* newer, const FgCamFit* fit);
int fg_surfaces_ensure(int with_wide);
void fg_surface_warm(uint32_t fbo);
void fg_surfaces_free(void);
void fg_blit2(uint32_t src_fbo, uint32_t dst_fbo, int sx, int sy, int dx, int dy, int w, int h);
void fg_compose(const FgRecordedFrame* frame, uint32_t wide_fbo, uint32_t wide_tex, int32_t v0, int32_t v1);
// Shows the kept real frame when one waits (1:1 from the window's corner, swapped at once) and ends the pending
// generation; with nothing kept only the pending flag is cleared.
void fg_present_real(void);
// The kept real frame: copied by the capture when it accepts a plan (the default framebuffer as it would show).
int fg_keep_real(void);
// The generation cost sample of the render thread (its seqlock writer); read by gl_renderer_frame_gen_costs.
void fg_costs_publish(uint64_t cost_ns);
// The hold reason handed over by the guest thread, taken at a real frame; the last one taken ("" none).
const char* fg_last_hold(void);
void fg_take_hold_reason(void);
// Test seam: the ring's two queue counts (null = the ring's own).
extern int64_t (*g_fg_test_frames_ahead)(void);
extern uint64_t (*g_fg_test_backpressure)(void);
}
// The kept real frame's request and state (the capture sets the request when it accepts a plan).
extern int32_t s_fg_capture_real, s_fg_real_kept;

// The replay's inputs beside the two frames: the camera fit's vertex states of the source frame (3 per primitive,
// room for `cap` primitives; filled where the fit runs), the moving-object flags of the depth maps (one per
// primitive), and the view extents the placement writes (4 views x left, top, right, bottom).
extern FgVertexState* s_fg_verts;
extern uint32_t s_fg_verts_cap;
extern uint8_t* s_rp_needle;
extern uint32_t s_rp_needle_n;
extern float s_fg_margin[16];
extern uint64_t s_fg_replay_precise;  // replayed triangles drawn with sub-pixel vertices (never reset)
