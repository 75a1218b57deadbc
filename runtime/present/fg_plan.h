// Frame-generation planning: the arithmetic that decides how many in-between frames fit between two real frames
// and when each is due, and the three brakes that stop generation when it costs too much or comes too late (a
// circuit breaker, a cost model that re-probes, a ceiling that recovers slowly). Pure or record-local functions;
// times are seconds as doubles unless a name says ns. The render thread plans with them at every real frame it
// presents and the frame-generation tick takes the due times; the guest thread notes the guest frame pace
// (fg_pace_note, fg_guest_frame_boundary).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FgBreaker {
  double reopen_time;     // generation is allowed again from this time on
  double backoff;         // back-off of the last trip
  double last_trip_end;   // trip time + back-off of the last trip
  double base_backoff;    // back-off of a first or isolated trip
  double max_backoff;     // bound of the doubled back-off
  double retrip_window;   // a trip this soon after the last back-off ended counts as a repeat
  int32_t trips;          // trips so far, also those while generation was refused
  const char* last_reason;
} FgBreaker;

typedef struct FgCostModel {
  double estimate;        // smoothed cost of one generated frame, 0 = unknown
  int32_t samples;
  int32_t cold_skipped;
  int32_t reprobes;
  int32_t cold_remaining;
  int32_t probing;        // the next sample replaces the estimate
  double over_since;      // since when the estimate exceeds the budget, -1 = not over
  double probe_time;
  double backoff;         // how long the estimate must stay over budget before a re-probe
  double base_backoff;
  double max_backoff;
  int32_t clamp_spikes;   // cap each sample at 4 x the estimate before smoothing
} FgCostModel;

typedef struct FgCeiling {
  int32_t current;
  int32_t limit;
  double last_change;
  double ramp_interval;   // seconds per one-step raise
} FgCeiling;

typedef struct FgPace {
  double expected;        // when the next guest frame boundary is expected
  int32_t started;
} FgPace;

int32_t fg_slots(double interval_s, double refresh_hz);
double fg_plan_hz(double interval_s, double refresh_hz);
int32_t fg_plan(double interval_s, double plan_hz, double real_cost_s, double gen_cost_s, double share,
                int32_t ceiling);
double fg_step_s(double interval_s, double refresh_hz, int32_t frames);
uint64_t fg_next_due(uint64_t prev_ns, uint64_t now_ns, uint64_t step_ns);
double fg_clock_phase(uint64_t elapsed_ns, uint64_t step_ns, uint64_t interval_ns);
// The display slot a frame due at `due_ns` and swapped at `now_ns` shows in: the due time, moved on by the whole
// steps the swap is late (a swap late by less than a step still lands in its slot). `due_ns` when not late or when
// `step_ns` is 0.
uint64_t fg_tick_slot(uint64_t due_ns, uint64_t now_ns, uint64_t step_ns);

void fg_breaker_init(FgBreaker* b, double base, double maximum, double window);
double fg_breaker_trip(FgBreaker* b, double now, const char* reason);
int32_t fg_breaker_open(const FgBreaker* b, double now);

void fg_cost_init(FgCostModel* m, double base_backoff, double max_backoff);
void fg_cost_cold(FgCostModel* m, int32_t n);
void fg_cost_add(FgCostModel* m, double sample_s, double budget_s);
double fg_cost_estimate(FgCostModel* m, double now, double budget_s);

int32_t fg_pace_note(FgPace* p, double now, double period, double tolerance);

void fg_ceiling_init(FgCeiling* c, int32_t limit, double ramp_interval);
void fg_ceiling_trip(FgCeiling* c, int32_t n, double now);
int32_t fg_ceiling_get(FgCeiling* c, double now);

// Trips the render thread's breaker (for the current method) and its ceiling (with the generation in progress, else
// the last planned count) at rt_now_ns; a reason beginning with 'g' counts as a guest-late trip. Returns the
// breaker's back-off. Render thread.
double fg_trip(const char* reason);

// The process-wide planning records of the render thread, initialised on first use (the breaker again whenever the
// method changed). Render thread only.
FgBreaker* fg_breaker_instance(void);
FgCostModel* fg_cost_instance(void);
FgCeiling* fg_ceiling_instance(void);

// Guest thread, at every guest frame boundary while frame generation is on: notes the pace against the guest rate
// and raises the late flag when the boundary came late.
void fg_guest_frame_boundary(double now);
// Render thread: reads and clears the late flag (1 when a late boundary was noted since the last call).
int32_t fg_take_late_flag(void);
// The cost estimate as last published by the render thread (seconds, 0 = unknown); any thread.
void fg_publish_estimate(double estimate_s);
double fg_published_estimate(void);

#ifdef __cplusplus
}
#endif
