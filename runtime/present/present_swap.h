// The last step of every present: the window swap (directly, or through a present slot when the present thread
// runs), its timing statistics and optional swap-gap histogram, the swap-interval and present-thread settings, and
// two JSON fragments for diagnostics. gl_swap_now: the thread that owns the GL context; gl_window_swap: that thread
// or the present thread; the setters: guarded (the context is taken back from the render thread first) or any
// thread as noted.
#pragma once
#include <stdint.h>

extern "C" {

// Hands the finished window image to the screen: queues the current present slot when the present thread runs
// (waiting on the GPU for the slot taken next), else swaps the window. Counts the swap; on the render thread adds its
// time to s_rthf_swap_ns and the 0.9 / 0.1 average s_fg_swap_ema; with dynamic resolution on, to the host ledger.
void gl_swap_now(void);
// SDL's window swap, reported to the video telemetry; with PSX_PRESENT_TIMING "1" (read at first use) the gap since
// the previous swap is counted in a 64-bucket millisecond histogram (the last bucket: 63 ms and more).
void gl_window_swap(void);

// Stores the requested interval (0 immediate, 1 synchronised, -1 adaptive) for the present context too and, with a
// context, applies it; a refused adaptive interval becomes 1 (stored). Guarded ("set_swap_interval").
void gl_renderer_set_swap_interval(int interval);
// The interval in force: the stored one while the present thread runs (it lives on that context), otherwise SDL's;
// -2 without a context. Guarded ("get_swap_interval").
int gl_renderer_get_swap_interval(void);
// Whether the next render-thread start should start a present thread, and with how many slots (below 3 gives 2,
// above 4 gives 4). Starts and stops nothing. Any thread.
void gl_renderer_set_present_thread(int on, int slots);
// 1 while the present thread runs. Any thread.
int gl_renderer_present_thread_active(void);
// "\"present_thread\":{...}" with the present thread's statistics, snprintf semantics; returns the formatted length.
int gl_renderer_present_thread_json(char* buffer, uint64_t size);
// "\"measured\":%d,\"gap_ms\":[...]" with the 64 histogram counters; stops when the buffer is full (always
// terminated when size > 0).
void gl_renderer_swap_timing_json(char* buffer, int size);
// The performance counter in nanoseconds. Any thread.
uint64_t host_now_ns_rthf(void);

extern uint64_t s_swaps_total;        // swaps requested
extern uint32_t s_pt_interval_gen;    // bumped by every interval set; the present context applies it on change

// ---- Test seams ---------------------------------------------------------------------------------------------------
// Called by gl_window_swap just before SDL's swap, so a test can read what is about to be shown (null in runs).
extern void (*g_present_test_before_swap)(void);
// Forgets the swap-gap histogram, its last tick and the PSX_PRESENT_TIMING reading.
void present_swap_test_reset(void);

}  // extern "C"
