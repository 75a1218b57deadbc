// Timing records of presentation, all pure operations over caller-owned records: the wall-clock frame pacer the
// host frame sleeps to once per vblank (so the guest's frames reach the window at the guest's rate), the
// interpolation schedule that places extra presents between two source frames (temporal blending, render-pass
// in-between frames), and the flip tracker that measures how many vblanks a source frame stays on screen (the
// blend phase). Called by the host frame, temporal blending and render passes; each record belongs to the thread
// that owns it (the main (guest) thread for the host's pacer). Ticks are those of psx_host_perf_counter().
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One pacer: the next deadline in performance-counter ticks, 0 while there is none (at start and after a reset).
typedef struct FramePacer {
  uint64_t deadline;
} FramePacer;

// Paces one frame of `period_ms` milliseconds. Without a deadline, or once now is 12 or more periods past it (a
// pause, a load, a debugger), sleeps nothing and starts afresh at now + one period. Otherwise sleeps until the
// deadline when it lies ahead (never longer than one period) and moves it one period on, so a frame that ran
// late is caught up by the next ones on the same grid. A null pacer, or a period that is not a positive finite
// number, returns at once and leaves the deadline. Returns the ticks slept (the host's readouts count them).
uint64_t frame_pacer_wait(FramePacer* pacer, double period_ms);

// Forgets the deadline: the next wait starts a new baseline.
void frame_pacer_reset(FramePacer* pacer);

// The clock the pacer runs on: the performance counter, its frequency and an absolute wait on it of at most
// `max_ticks` (returns the ticks waited).
typedef struct FramePacerClock {
  uint64_t (*now)(void* user);
  uint64_t (*frequency)(void* user);
  uint64_t (*wait_until)(void* user, uint64_t deadline_ticks, uint64_t frequency, uint64_t max_ticks);
  void* user;
} FramePacerClock;

// frame_pacer_wait on `clock` (null: the host performance counter and psx_host_wait_until); the seam tests and
// benchmarks use.
uint64_t frame_pacer_wait_on(FramePacer* pacer, double period_ms, const FramePacerClock* clock);

// Milliseconds a coarse sleep may take towards `deadline` (at most `longest` ticks of it), one short so the
// deadline is not overslept: 0 when the deadline has passed, the frequency is 0 or fewer than 2 ms remain.
uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t longest);

// The schedule of interpolated presents inside one source interval; all 0 when reset (interval 0 = off).
typedef struct FrameInterpolationSchedule {
  double next_present;  // when the next source frame is due (end of the current source interval)
  double next_slot;     // time of the next interpolated present
  double phase_start;   // start of the current source interval
  double phase_end;     // end of the current source interval
  double interval;      // ticks between interpolated presents
  double blend_from;    // blend factor at phase_start, 0..1
  double blend_to;      // blend factor at phase_end, blend_from..1
} FrameInterpolationSchedule;

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s);
// Starts the next source interval at `now` for a source of `source_hz` shown on a display of `present_hz`:
// 1 started; 0 for bad rates (source outside 1..1000, present not finite or above 1000, source faster than the
// present, an interval under one tick, frequency 0), which clears the schedule. A begin within 4 source intervals
// of the previous one continues its grid; otherwise the phase restarts at now.
int32_t frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, uint64_t now, uint64_t frequency,
                                           double source_hz, double present_hz);
int32_t frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, uint64_t now, uint64_t frequency,
                                                 double source_hz, double present_hz, double blend_from,
                                                 double blend_to);
// Takes the next slot of the phase: its present time (not before now, not after the phase end) and blend factor.
// 0 when the schedule is off or the phase has no slot left.
int32_t frame_interpolation_schedule_next(FrameInterpolationSchedule* s, uint64_t now, uint64_t* present_time,
                                          float* blend);
// 1 when a slot is due at `now` and not after `latest`; slots already missed are dropped. Does not take it:
// frame_interpolation_schedule_consume does.
int32_t frame_interpolation_schedule_due(FrameInterpolationSchedule* s, uint64_t now, double latest,
                                         uint64_t* slot_time);
void frame_interpolation_schedule_consume(FrameInterpolationSchedule* s);
// The phase end in ticks, 0 when there is none.
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s);

typedef struct FrameFlipTracker {
  uint32_t vblanks_since_flip;  // saturates at 65535
  uint32_t vblanks_per_frame;   // 1..4; 1 after reset
  uint32_t flips;               // saturates at the u32 maximum
} FrameFlipTracker;

void frame_flip_tracker_reset(FrameFlipTracker* t);
// 1 when the source changed (mode, no history, dirty tiles) or its display position moved.
int32_t frame_flip_is_new_frame(int32_t mode_changed, int32_t no_history, int32_t dirty, int32_t x, int32_t y,
                                int32_t prev_x, int32_t prev_y);
// Counts one vblank (a flip when `new_frame`); gives the blend phase of this vblank and the next within the source
// frame. Returns the vblanks since the last flip before this one.
uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int32_t new_frame, double* phase_now, double* phase_next);

#ifdef __cplusplus
}
#endif
