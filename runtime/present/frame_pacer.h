// The wall-clock frame pacer: one deadline on the performance counter that the host frame sleeps to once per
// vblank, so the guest's frames reach the window at the guest's rate. Called by the host frame (and later by the
// presenters' own pacing); the thread that owns the pacer record, the main (guest) thread for the host's.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One pacer: the next deadline in performance-counter ticks, 0 while there is none (at start and after a reset).
typedef struct FramePacer {
  uint64_t deadline;
} FramePacer;

// Paces one frame of `period_ms` milliseconds. With a deadline that now is less than 12 periods past, sleeps
// until it when it lies ahead and moves it one period on (so a frame that ran late is caught up by the next ones
// without drift); without a deadline, or after falling 12 or more periods behind (a pause, a load, a debugger),
// sleeps nothing and starts afresh at now + one period. A period of 0 or less, or a null pacer, does nothing.
// Returns the ticks slept.
uint64_t frame_pacer_wait(FramePacer* pacer, double period_ms);

// Forgets the deadline: the next wait starts a new baseline.
void frame_pacer_reset(FramePacer* pacer);

// The clock the pacer runs on: the performance counter, its frequency and an absolute sleep on it.
typedef struct FramePacerClock {
  uint64_t (*now)(void* user);
  uint64_t (*frequency)(void* user);
  void (*sleep_until)(void* user, uint64_t deadline_ticks);
  void* user;
} FramePacerClock;

// frame_pacer_wait on `clock` (null: the platform's performance counter); the seam tests and benchmarks use.
uint64_t frame_pacer_wait_on(FramePacer* pacer, double period_ms, const FramePacerClock* clock);

#ifdef __cplusplus
}
#endif
