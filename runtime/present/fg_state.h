// The frame-generation state of the render thread that planning reads and the later frame-generation code (its
// settings, tick, replay and reprojection) fills: the method, the planner's inputs and the counts of the generation
// in progress and of the last plan, plus the trip counters the status record reports. Written by the render thread
// (the setters of the method and rates under the renderer's context guard); the late flag and the published
// estimate are the only cross-thread members and are atomics.
#pragma once
#include <stdint.h>

#include <atomic>

extern int32_t s_fg_on;              // frame generation switched on
extern int32_t s_fg_force;           // PSX_FRAME_GEN_FORCE: a generation for every real frame
extern int32_t s_fg_reproject;       // method: 1 reprojection, 0 redraw
extern double s_fg_guest_hz;         // guest vblank rate; 1 or less reads as 59.94
extern double s_fg_refresh_hz;       // display refresh rate, 0 = unknown
extern int32_t s_fg_flip_vb;         // vblanks per guest frame flip
extern double s_fg_real_ema;         // smoothed cost of one real frame per vblank, seconds
extern double s_fg_real_gpu_ema;     // smoothed GPU time of one real frame, seconds
extern uint64_t s_fg_hold_until;     // ns of rt_now_ns: planning is skipped until then
extern int32_t s_fg_pending_count;   // in-between frames of the generation in progress, 0 = none
extern int32_t s_fg_last_planned;    // in-between frames of the last plan

// Trips by cause and events that did not trip (the status record's counters; never reset).
extern uint64_t s_fg_trips_late, s_fg_trips_backed_up, s_fg_trips_behind;
extern uint64_t s_fg_ignored_late, s_fg_ignored_bp;

extern std::atomic<int32_t> s_fg_late_flag;          // raised by the guest thread, exchanged by the render thread
extern std::atomic<uint64_t> s_fg_published_estimate;  // bits of the cost estimate (double)

// The guest vblank rate to plan with (59.94 when unknown) and the guest frame interval flips / rate.
double fg_guest_rate(void);
double fg_guest_interval_s(void);
