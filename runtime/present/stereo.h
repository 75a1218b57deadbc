// Stereo and local pairs: two transactions of the same guest drawing code, one per eye, staged and published
// together for the present path. Guest thread.
#pragma once
#include <stdint.h>

#include "gl/gl_api.h"
#include "present/render_pass_internal.h"  // the transaction layer's hold
#include "psx_mod_render.h"

struct CPUState;

extern "C" {

typedef struct StereoPairStage {
  GLuint eye_tex[2], eye_fbo[2];
  int32_t eye_w[2], eye_h[2];
  int32_t x, y, w, h;
  uint32_t mask;  // bit 0 left staged, bit 1 right
  uint64_t pair_id, guest_cycle;
  int32_t view[2][3];
} StereoPairStage;

typedef struct StereoCaptureRecord {
  uint64_t pair_id, guest_cycle;
  uint32_t width, height;
  int32_t view[2][3];
} StereoCaptureRecord;

typedef struct StereoDiag {
  uint64_t pair_id, guest_cycle, presents;
  uint32_t valid, staged_mask, mode, width, height;
} StereoDiag;

// The published pair (null when none), the presentation mode (0 off, 1 stereo, 2 local pair).
const StereoPairStage* stereo_current_pair(void);
int gl_renderer_stereo_mode(void);
void gl_renderer_stereo_count_present(void);
void gl_renderer_stereo_stage_reset(void);
// The VRAM rectangle an eye of the filling pair was begun over.
void stereo_stage_rect(int x, int y, int w, int h);
int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t cycle, const int32_t views[2][3]);
// Left eye into rows 0..h-1, right eye into rows h..2h-1 of w x 2h RGBA8 at dst. 1 read.
int gl_renderer_stereo_stage_readback_pair(int w, int h, uint8_t* dst);
int gl_renderer_stereo_set_presentation(int mode);
int gl_renderer_local_pair_set_presentation(int flag);
void gl_renderer_stereo_diag(StereoDiag* out);
int gl_renderer_stereo_dump_arm(const char* folder, int count);
extern char s_stereo_dump_folder[400];
extern int s_stereo_dumps_left;
extern StereoCaptureRecord s_stereo_records[100];
extern int s_stereo_nrecords;
int gl_renderer_stereo_capture_records(StereoCaptureRecord* out, int max);
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now, uint64_t vblank_cycles);
// The stereo step of the VRAM present: shows the current pair (both eyes side by side, a local pair at 8:3, or one
// eye when the XR mirror asks) when it is fresh and matches the presented rectangle. 1 presented and swapped.
int stereo_present_pair(int x, int y, int w, int h);
// Local-pair presentation without a pair to show: the window rectangle's picture is shown twice side by side at 8:3
// over a black window; the rectangle becomes the fitted one. Anything else leaves the window and rectangle alone.
void local_pair_present_shared(int* x, int* y, int* w, int* h);

}  // extern "C"

extern "C" {

typedef struct RenderStereoStats {
  uint64_t attempts, pairs, refused, failed, shed, last_pair_id, last_guest_cycle;
  uint64_t eye_cycles[2], eye_hashes[2];
  int32_t eye_view[2][3];
  double last_pair_ms, avg_pair_ms;
  int32_t last_eye;
  const char* last_failure;
  uint64_t last_failed_attempt, retained_pair_id;
  int32_t last_failed_eye;
  const char* last_failed_reason;
  uint64_t shed_streak, shed_streak_max;
  uint32_t shed_streak_ms;
  uint64_t stale_frames, budget_resets;
  double budget_ms;
  uint32_t budget_source;
  uint64_t last_pair_age_ms;
  int32_t shedding;
  uint64_t checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
} RenderStereoStats;

// One stereo (local 0) or local (1) pair; the request's parameter is the frame period 1..8. 1 published.
int render_pair(CPUState* ctx, const void* request, StereoEyeFn eye, void* user, int local);
int stereo_pair_busy(void);
// (Both eyes through the plugin callback, read back as RGBA8 rows: psx_mod_render_capture_rgba_pair,
// psx_mod_render.h.)
double shed_budget_ms(uint32_t period);
void stereo_set_plugin_budget(double ms);
double stereo_plugin_budget(void);
void stereo_reset_budget(void);
void render_stereo_get_stats(RenderStereoStats* out);
// The statistics, shed geometry, plugin budget and shed policy as a new game session starts them.
void render_stereo_reset_session(void);

// (The shed policy's session instance: present/present_hook_calls.h.)

// Performance-counter ticks as microseconds (truncated).
uint64_t trace_ticks_to_us(uint64_t ticks);

}  // extern "C"
