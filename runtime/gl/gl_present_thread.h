// The present thread: its slot queue (the slot being drawn into, its hand-over with a fence, the statistics), the
// thread's start and stop, and the slot framebuffers. The set-up and teardown that the render-thread start and stop
// perform are pt_setup and pt_end (gl/gl_rth.h); presentation's callbacks (present/present_thread_cb.h) do the
// copying and swapping. pt_submit, pt_target_fbo and pt_drain run on the thread that owns the renderer's context;
// the queue's readers on any thread.
#pragma once
#include <stdint.h>

#include "gl/gl_api.h"

extern "C" {

// Present-thread statistics, in this order.
struct PtStats {
  uint64_t submits;       // slots queued
  uint64_t presents;      // slots shown
  uint64_t waits;         // submits that had to wait for a free slot
  uint64_t wait_ns;       // time those waits took
  uint64_t swap_ns_total; // time spent in the present callback
  uint64_t swap_ns_max;
  int32_t slots;          // slot count
  int32_t queue_high;     // longest queue seen
};

// What pt_start is given: the slot count (2..4) and the callbacks, run on the present thread. ctx(user, 1) makes
// the present context current there (non-zero = done), ctx(user, 0) releases it; present(user, slot, fence) waits
// for fence on the GPU, shows the slot, swaps and returns a fence (or 0) marking the end of its reads; the optional
// dispose(user, value) frees such a value that nobody will wait for.
struct PtStartConfig {
  int32_t slot_count;
  int (*ctx)(void* user, int bind);
  uint64_t (*present)(void* user, int slot, uint64_t fence);
  void (*dispose)(void* user, uint64_t value);
  void* user;
};

// Starts the present thread with slot 0 as the render target: 1 when it runs with its context current; 0 for a
// null or incomplete config, a slot count outside 2..4, a thread already running, or a context that failed.
int pt_start(const PtStartConfig* config);
// Shows what is queued, then stops and joins the thread (nothing when it is not running).
void pt_stop(void);
// Returns when no slot is queued or being presented.
void pt_drain(void);
// The render-target slot, or -1 when the thread is not running.
int pt_current(void);
int pt_running(void);

// Queues the current slot with `fence` (a GLsync as an integer, 0 = none), waits for a free slot and makes it the
// current one. The fence the present thread left on that slot goes to *out_result (the caller waits for it on the
// GPU and deletes it) or, with a null pointer, to the dispose callback; the time waited to *out_wait_ns. Returns the
// new slot, or -1 with both outputs zeroed when the present thread is not running.
int pt_submit(uint64_t fence, uint64_t* out_result, uint64_t* out_wait_ns);
// Framebuffer of the current slot, (re)created at the window's pixel size when missing or of another size; 0 when
// there is no current slot.
GLuint pt_target_fbo(void);
// Copies the statistics of the last start (all zero before any). Nothing for null.
void pt_get_stats(PtStats* out);
// Test seam: replaces the statistics (the report's formatting tests).
void pt_test_set_stats(const PtStats* stats);

}  // extern "C"
