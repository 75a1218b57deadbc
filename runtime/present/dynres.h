// The two dynamic-resolution controllers: pure state machines over caller-owned records that take one timing
// sample per vblank and return the internal resolution level (1x..32x) to use. The internal-scale controller
// (dynres_) measures how busy each host frame was against its vblank budget while the renderer draws on the guest
// thread; the render-thread cost controller (dynrt_) measures the render thread's cost, the guest thread's waits on
// a full queue and the frame-generation share while the render thread runs. No globals, no allocation, no locks:
// the host front end owns one of each and calls them on the main (guest) thread. Times are seconds on the caller's
// monotonic clock; the records keep the field order the host's status report and trace read.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DYNRES_LEVELS 33  // per-level arrays, index 0..32

typedef struct DynresParams {
  double window_s;
  double late_factor;
  double gap_factor;
  double gap_hold_s;
  double busy_load;
  int32_t busy_late_frames;
  double sustained_load;
  double down_target;
  double down_spacing_s;
  int32_t urgent_late_frames;
  double drop_evidence;
  double undo_delay_s;
  double not_bound_backoff_s;
  double not_bound_backoff_max_s;
  double not_bound_memory_s;
  double up_load;
  double calm_needed_s;
  double spacing_after_up_s;
  double spacing_after_down_s;
  double up_block_window_s;
  double up_block_initial_s;
  double up_block_max_s;
  double level_memory_s;
  double initial_share;
  double share_rate;
  double initial_step_cost_s;
} DynresParams;

typedef struct DynresSample {
  double budget;   // the vblank interval
  double elapsed;  // the frame's wall time
  double busy;     // time spent working (negative counts as 0)
  int32_t skip;    // a disturbed frame: do not count
} DynresSample;

typedef struct DynresStepEval {
  int32_t evaluating;
  int32_t from, to;
  int32_t windows;  // windows closed since the step
  int32_t down;
  double load_before;
  double predicted;
} DynresStepEval;

typedef struct DynresController {
  DynresParams params;
  int32_t min_level, max_level, level, forced;
  double share;
  double win_budget, win_busy, win_elapsed;
  int32_t win_frames, win_late;
  double last_load, last_fps;
  int32_t last_late, have_window;
  double prev_load;  // -1 = none
  double hold_until;
  double calm_s;
  int32_t up_armed;
  double last_change, last_down;
  int32_t last_change_up;
  double entry_time[DYNRES_LEVELS];
  double up_blocked_until[DYNRES_LEVELS];
  double up_block_s[DYNRES_LEVELS];
  double down_blocked_until;
  double not_bound_backoff_s;
  double last_not_bound;
  DynresStepEval eval;
  int32_t undo_level;  // 0 = none
  double undo_time;
  double step_cost_s;
  uint64_t steps_down, steps_up, undos, up_blocks, windows, window_resets;
  const char* decision;
  double decision_time;
} DynresController;

typedef struct DynrtParams {
  double window_s;
  double budget_margin;
  int32_t over_windows;
  double interval_fraction;
  double queue_share;
  double idle_queue_share;
  double slow_guest_factor;
  double guest_share;
  double up_cost;
  double calm_needed_s;
  double up_spacing_s;
  double drop_evidence;
  double not_bound_backoff_s;
  double not_bound_backoff_max_s;
  double not_bound_memory_s;
  double strike_memory_s;
  double up_block_window_s;
  double up_block_initial_s;
  double up_block_max_s;
  double level_memory_s;
  double initial_share;
  double share_rate;
  double gap_factor;
  double gap_hold_s;
  double measured_share;
  double descent_time_s;
  double descent_target;
} DynrtParams;

typedef struct DynrtSample {
  double budget;
  double elapsed;
  int32_t measured;     // render-thread frames whose cost was measured in this period
  double cost;          // their summed render cost, frame generation included
  double backpressure;  // seconds the guest thread waited on a full queue
  int32_t skip;
  double generation;    // the frame-generation share of the cost
} DynrtSample;

typedef struct DynrtStepEval {
  int32_t evaluating;
  int32_t from, to;
  int32_t windows;
  int32_t down;
  double cost_before;
  double predicted;
  double queue_before;
} DynrtStepEval;

typedef struct DynrtController {
  DynrtParams params;
  int32_t min_level, max_level, level, forced;
  double share;
  double win_budget, win_elapsed, win_cost, win_backpressure, win_generation;
  int32_t win_frames, win_measured;
  double last_cost, last_queue, last_fps, last_cost_no_gen;
  int32_t have_window, guest_bound, over_budget;
  int32_t over_count;
  double hold_until;
  double calm_s;
  double last_change, last_down;
  double entry_time[DYNRES_LEVELS];
  double up_blocked_until[DYNRES_LEVELS];
  double up_block_s[DYNRES_LEVELS];
  double down_blocked_until;
  double not_bound_backoff_s;
  double last_not_bound;
  DynrtStepEval eval;
  int32_t strike, strike_level;
  double strike_time;
  int32_t descent_armed, descent_used;
  double descent_deadline;  // -1e9 = not set yet
  uint64_t steps_down, steps_up, undos, up_blocks, windows, window_resets, guest_bound_windows, no_decision_windows,
      fast_descents;
  const char* decision;
  double decision_time;
} DynrtController;

void dynres_default_params(DynresParams* p);
void dynres_init(DynresController* c, const DynresParams* p, int32_t min_level, int32_t max_level, int32_t start);
int32_t dynres_sample(DynresController* c, double now, const DynresSample* s);
void dynres_hold(DynresController* c, double now, double seconds);
int32_t dynres_force(DynresController* c, int32_t level);
void dynres_note_step_cost(DynresController* c, double seconds);
double dynres_predict(const DynresController* c, double load, int32_t from, int32_t to);
double dynres_up_blocked_s(const DynresController* c, int32_t level, double now);

void dynrt_default_params(DynrtParams* p);
void dynrt_init(DynrtController* c, const DynrtParams* p, int32_t min_level, int32_t max_level, int32_t start);
int32_t dynrt_sample(DynrtController* c, double now, const DynrtSample* s);
void dynrt_hold(DynrtController* c, double now, double seconds);
int32_t dynrt_force(DynrtController* c, int32_t level);
double dynrt_predict(const DynrtController* c, double cost, int32_t from, int32_t to);
double dynrt_up_blocked_s(const DynrtController* c, int32_t level, double now);
void dynrt_arm_descent(DynrtController* c);
int32_t dynrt_descent_target(const DynrtController* c, double cost_fraction, int32_t level);

#ifdef __cplusplus
}
#endif
