// Frame generation's recorded-frame history as the render thread's replay feeds it: the GL capture keeps the
// command logs and raw triangle records (gl/gl_rth_fg.h), this side turns each closed frame into primitives, picks
// the next index, ends a pending generation when the history runs out of room, shows the kept real frame, and runs
// the camera fit and placement of a planned generation with its time for the status record. Render thread only.
#pragma once
#include <stdint.h>

#include "present/fg_geometry.h"
#include "present/fg_tick.h"

// The four recorded frames, indexed like the capture's lists (s_fg_cur, s_fg_newer, s_fg_older). Their command
// storage is the capture's log (not owned here); primitives, the command map and the frame's facts are.
extern FgHistory g_fg_history;

// Frame `i` (0..3) with what the capture learnt after it closed (the present that showed it, a later invalidation)
// brought up to date; null outside 0..3.
const FgRecordedFrame* fg_recorded_frame(int i);

// The history reset of both frame-generation setters: every frame invalid, recording restarts into the current
// index with the drawing state as it is now, no pending generation.
void fg_history_reset(void);

// The fit of the generation being planned, kept for its replay: vertex states and once-placed screen positions,
// three per primitive of the placed frame (grown, never shrunk).
struct FgGeneration {
  FgVertexState* states;
  float* x;
  float* y;
  uint32_t capacity;     // vertices the arrays hold
  int32_t placed;        // history index of the placed frame, -1 = none
  int32_t placed_newer;  // the placed frame is the newer one
  uint64_t match_ns;     // rt_now_ns spent in the last fit and placement
  uint64_t rejected;     // generations refused by the fit or the placement
  const char* reject_why;
};
extern FgGeneration g_fg_gen;

// Fits the camera between history frames `older` and `newer` (redraw or reprojection order), places the chosen
// frame once at t = 1 / (n + 1) and keeps the time taken. 1 when the generation can go ahead; else 0 with *why set
// to the fit's reason, "camera passes through geometry" (a vertex was clamped) or "out of memory".
int fg_fit_generation(int older, int newer, int reproject, int n, const char** why);

// Releases the primitive and map storage of the history and of the generation (the capture frees its logs).
void fg_wire_free(void);

// The kept real frame's surface (the pending generation and the kept flag are the tick's: present/fg_tick.h).
extern uint32_t s_fg_real_fbo, s_fg_real_tex;
extern int32_t s_fg_real_w, s_fg_real_h;
