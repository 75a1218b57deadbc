// The window swap and its bookkeeping: gl_swap_now (direct swap or present-slot hand-over, swap timing, the dynamic
// resolution ledger), gl_window_swap with the optional swap-gap histogram, the swap-interval and present-thread
// settings and their JSON fragments. gl_swap_now runs on the thread that owns the GL context; gl_window_swap there
// or on the present thread; the settings on the emulation thread.
#include "present/present_swap.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#include "gl/gl_fill.h"
#include "gl/gl_present_thread.h"
#include "gl/gl_rt.h"
#include "gl/gl_sdl.h"
#include "gl/gl_state.h"
#include "host/video_telemetry.h"
#include "platform/plat_time.h"
#include "present/present_paths.h"

extern "C" {
uint64_t s_swaps_total = 0;
uint32_t s_pt_interval_gen = 0;
void (*g_present_test_before_swap)(void) = nullptr;
}

namespace {
constexpr int kGapBuckets = 64;
// Both the present thread and a presenting thread can swap: the histogram and its clock are atomics.
std::atomic<int> s_swap_timing{-1};  // -1 not read yet, 0 off, 1 on
std::atomic<uint64_t> s_swap_last_tick{0};
std::atomic<uint64_t> s_swap_gap_ms[kGapBuckets];

bool swap_timing_on() {
  int v = s_swap_timing.load(std::memory_order_acquire);
  if (v < 0) {
    const char* e = getenv("PSX_PRESENT_TIMING");
    v = e && e[0] == '1' ? 1 : 0;
    s_swap_timing.store(v, std::memory_order_release);
  }
  return v == 1;
}

GLsync as_sync(uint64_t v) { return reinterpret_cast<GLsync>(static_cast<uintptr_t>(v)); }

// Present thread on: the frame was drawn into the current slot (the bind redirect); queue it behind a fence and
// make the next free slot current.
void submit_slot() {
  pt_target_fbo();
  GLsync fence = p_glFenceSync ? p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
  glFlush();
  uint64_t previous = 0;
  if (pt_submit(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(fence)), &previous, nullptr) < 0) {
    // No present thread took the slot, so nobody will ever wait for its fence.
    if (fence && p_glDeleteSync) p_glDeleteSync(fence);
    return;
  }
  // The present thread may still be reading the new slot; the GPU (not this thread) waits for its copy to end.
  if (previous && p_glWaitSync && p_glDeleteSync) {
    p_glWaitSync(as_sync(previous), 0, GL_TIMEOUT_IGNORED);
    p_glDeleteSync(as_sync(previous));
  }
  GLint draw = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  for (int i = 0; i < kGlPresentSlots; ++i) {
    if (!s_pts_fbo[i]) continue;
    // Rebinding "the window" goes through the redirect, which now resolves to the new current slot.
    if ((GLuint)draw == s_pts_fbo[i]) p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if ((GLuint)read == s_pts_fbo[i]) p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
}
}  // namespace

uint64_t host_now_ns_rthf(void) { return rt_now_ns(); }

void gl_window_swap(void) {
  if (g_present_test_before_swap) g_present_test_before_swap();
  psx_video_telemetry_present(glsdl_swap_window(s_win));
  if (!swap_timing_on()) return;
  const uint64_t now = plat_perf_counter();
  const uint64_t previous = s_swap_last_tick.exchange(now, std::memory_order_acq_rel);
  if (!previous) return;
  // Two threads swapping can exchange out of order; such a gap counts as 0 ms.
  const uint64_t gap = now > previous ? (now - previous) * 1000 / plat_perf_frequency() : 0;
  s_swap_gap_ms[gap < kGapBuckets - 1 ? gap : kGapBuckets - 1].fetch_add(1, std::memory_order_relaxed);
}

void gl_swap_now(void) {
  ++s_swaps_total;
  const uint64_t t0 = s_dyn_on ? plat_perf_counter() : 0;
  const bool on_rth = rt_on_render_thread() != 0;
  const uint64_t start_ns = on_rth ? host_now_ns_rthf() : 0;
  int ww = 0, wh = 0;
  present_window_size(&ww, &wh);
  // The present thread copies the slot into the window: one more window-sized pass, on its own context.
  if (s_pt_on) gl_fill_note(kFillSlot, ww, wh, (uint64_t)ww * (uint64_t)wh);
  gl_fill_frame_shown(ww, wh, s_fill_src_w, s_fill_src_h, s_fill_src_scale);
  if (s_pt_on)
    submit_slot();
  else
    gl_window_swap();
  if (on_rth) {
    const uint64_t elapsed = host_now_ns_rthf() - start_ns;
    s_rthf_swap_ns += elapsed;
    const double x = (double)elapsed * 1e-9;
    // Frame generation reads the average from its own tick; one exchange keeps it whole.
    std::atomic_ref<double> ema(s_fg_swap_ema);
    const double previous = ema.load(std::memory_order_relaxed);
    ema.exchange(previous > 0.0 ? 0.9 * previous + 0.1 * x : x, std::memory_order_relaxed);
  }
  if (s_dyn_on) {
    const uint64_t ticks = plat_perf_counter() - t0;
    s_dyn_ledger.swap_ticks += ticks;
    s_dyn_last_swap_ticks = ticks;
    ++s_dyn_ledger.swaps;
  }
}

void gl_renderer_set_swap_interval(int interval) {
  gl_rth_acquire("set_swap_interval");
  int stored = interval;
  if (s_ctx && !glsdl_set_swap_interval(interval) && interval < 0) {
    // Adaptive sync refused: plain vertical sync instead.
    glsdl_set_swap_interval(1);
    stored = 1;
  }
  // The present thread reads both without a lock: the interval first, then the generation that publishes it.
  __atomic_store_n(&s_swap_interval, stored, __ATOMIC_RELAXED);
  __atomic_fetch_add(&s_pt_interval_gen, 1u, __ATOMIC_RELEASE);
}

int gl_renderer_get_swap_interval(void) {
  gl_rth_acquire("get_swap_interval");
  if (!s_ctx) return -2;
  // While the present thread runs the interval lives on its context.
  if (s_pt_on) return __atomic_load_n(&s_swap_interval, __ATOMIC_RELAXED);
  return glsdl_get_swap_interval();
}

void gl_renderer_set_present_thread(int on, int slots) {
  s_pt_want = on != 0;
  s_pt_slots = slots < 3 ? 2 : slots > 4 ? 4 : slots;
}

int gl_renderer_present_thread_active(void) { return s_pt_on; }

int gl_renderer_present_thread_json(char* buffer, uint64_t size) {
  PtStats st;
  pt_get_stats(&st);
  const double avg_ms = st.presents ? (double)st.swap_ns_total / (double)st.presents / 1e6 : 0.0;
  return snprintf(buffer, buffer ? (size_t)size : 0,
                  "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,\"waits\":%llu,"
                  "\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,\"queued_high\":%d}",
                  (int)s_pt_on, st.slots, (unsigned long long)st.submits, (unsigned long long)st.presents,
                  (unsigned long long)st.waits, (double)st.wait_ns / 1e6, avg_ms, (double)st.swap_ns_max / 1e6,
                  st.queue_high);
}

void gl_renderer_swap_timing_json(char* buffer, int size) {
  if (!buffer || size <= 0) return;
  int at = snprintf(buffer, (size_t)size, "\"measured\":%d,\"gap_ms\":[",
                    s_swap_timing.load(std::memory_order_acquire) == 1 ? 1 : 0);
  for (int i = 0; i < kGapBuckets && at < size - 1; ++i)
    at += snprintf(buffer + at, (size_t)(size - at), i ? ",%llu" : "%llu",
                   (unsigned long long)s_swap_gap_ms[i].load(std::memory_order_relaxed));
  if (at < size - 1) snprintf(buffer + at, (size_t)(size - at), "]");
}

void present_swap_test_reset(void) {
  s_swap_timing.store(-1);
  s_swap_last_tick.store(0);
  for (auto& c : s_swap_gap_ms) c.store(0);
}
