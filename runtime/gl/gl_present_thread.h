// The present thread's slot queue as the render side uses it: the slot being drawn into, its hand-over with a fence,
// and the statistics. The thread itself, its start and stop and the slot framebuffers belong to the renderer's
// render-thread start; presentation's callbacks (present/present_thread_cb.h) do the copying and swapping.
// pt_submit and pt_target_fbo run on the thread that owns the renderer's context; pt_get_stats on any thread.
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

// Queues the current slot with `fence` (a GLsync as an integer, 0 = none), waits for a free slot and makes it the
// current one. The fence the present thread left on that slot goes to *out_result (the caller waits for it on the
// GPU and deletes it) or, with a null pointer, to the dispose callback; the time waited to *out_wait_ns. Returns the
// new slot, or -1 with both outputs zeroed when the present thread is not running.
int pt_submit(uint64_t fence, uint64_t* out_result, uint64_t* out_wait_ns);
// Framebuffer of the current slot, (re)created at the window's pixel size when missing or of another size; 0 when
// there is no current slot.
GLuint pt_target_fbo(void);
// Copies the statistics (all zero when there is no present thread). Nothing for null.
void pt_get_stats(PtStats* out);

}  // extern "C"
