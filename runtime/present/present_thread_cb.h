// The three callbacks the present thread runs on its own context, which shares objects with the renderer's: binding
// and releasing that context, presenting a slot (wait for its fence, copy it to the window, swap, fence the copy) and
// disposing of a fence nobody will wait for. The renderer's render-thread start hands them to the present thread;
// they run on the present thread only and touch just their read framebuffers, the slot textures and the interval
// copy. Fences are GLsync values carried as integers (0 = none).
#pragma once
#include <stdint.h>

extern "C" {

// bind 1: makes s_pt_ctx current on the window; 1 done, 0 when it cannot be made current (the present thread then
// does not run). bind 0: deletes the read framebuffers, finishes GL work and makes no context current; 1.
int pt_cb_ctx(void* user, int bind);
// Applies a swap interval set since the last present, waits on the GPU for `fence` and deletes it, copies slot
// `slot` to the window (1:1 nearest when the sizes match, else onto an opaque black window, stretched linear),
// swaps, and returns a fence placed after the copy (0 for a slot outside 0..3).
uint64_t pt_cb_present(void* user, int slot, uint64_t fence);
// Deletes a fence (nothing for 0).
void pt_cb_dispose(void* user, uint64_t fence);

}  // extern "C"
