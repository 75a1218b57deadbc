// The present thread's slot queue and the thread itself. The render thread draws into the current slot, queues it
// with a fence and takes the next free one; the present thread shows queued slots in order through presentation's
// callbacks. One lock and one condition variable guard everything; every change wakes all waiters and every wait
// re-tests its predicate. The present callback runs outside the lock.
#include "gl/gl_present_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
enum : int32_t { kFree = 0, kTarget = 1, kQueued = 2, kPresenting = 3 };
constexpr int kMaxSlots = 4;

struct PresentThreadState {
  int32_t slot_count = 0;
  int (*ctx)(void*, int) = nullptr;
  uint64_t (*present)(void*, int, uint64_t) = nullptr;
  void (*dispose)(void*, uint64_t) = nullptr;
  void* user = nullptr;
  std::mutex lock;
  std::condition_variable cv;
  std::thread thread;
  int32_t running = 0, stop = 0;
  int32_t started = 0, ctx_ok = 0;
  int32_t state[kMaxSlots] = {};
  uint64_t fence[kMaxSlots] = {};
  uint64_t result[kMaxSlots] = {};
  int32_t queue[kMaxSlots] = {};
  int32_t q_head = 0, q_count = 0;
  int32_t current = -1;
  PtStats stats = {};
};
PresentThreadState P;

uint64_t now_ns() {
  return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void present_main() {
  // Above normal so swaps are not held up by the emulation and render threads. Raising a priority needs a
  // privilege most users lack; the thread then runs at the normal one.
  (void)setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), -5);
  const int ok = P.ctx(P.user, 1) ? 1 : 0;
  std::unique_lock<std::mutex> lk(P.lock);
  P.started = 1;
  P.ctx_ok = ok;
  P.cv.notify_all();
  if (!ok) return;
  for (;;) {
    P.cv.wait(lk, [] { return P.q_count > 0 || P.stop; });
    // Only an empty queue ends the loop: what was queued is shown before the thread stops.
    if (P.q_count == 0) break;
    const int s = P.queue[P.q_head];
    P.q_head = (P.q_head + 1) % kMaxSlots;
    --P.q_count;
    P.state[s] = kPresenting;
    const uint64_t fence = P.fence[s];
    P.fence[s] = 0;
    lk.unlock();
    const uint64_t t0 = now_ns();
    const uint64_t r = P.present(P.user, s, fence);
    const uint64_t took = now_ns() - t0;
    lk.lock();
    ++P.stats.presents;
    P.stats.swap_ns_total += took;
    if (took > P.stats.swap_ns_max) P.stats.swap_ns_max = took;
    P.result[s] = r;
    P.state[s] = kFree;
    P.cv.notify_all();
  }
  for (int i = 0; i < kMaxSlots; ++i) {
    if (!P.result[i]) continue;
    if (P.dispose) P.dispose(P.user, P.result[i]);
    P.result[i] = 0;
  }
  lk.unlock();
  P.ctx(P.user, 0);
}
}  // namespace

int pt_start(const PtStartConfig* config) {
  if (!config || !config->ctx || !config->present) return 0;
  if (config->slot_count < 2 || config->slot_count > kMaxSlots) return 0;
  {
    std::lock_guard<std::mutex> g(P.lock);
    if (P.running) return 0;
    P.slot_count = config->slot_count;
    P.ctx = config->ctx;
    P.present = config->present;
    P.dispose = config->dispose;
    P.user = config->user;
    P.q_head = P.q_count = 0;
    P.stop = P.started = P.ctx_ok = 0;
    for (int i = 0; i < kMaxSlots; ++i) {
      P.state[i] = kFree;
      P.fence[i] = P.result[i] = 0;
      P.queue[i] = 0;
    }
    P.state[0] = kTarget;
    P.current = 0;
    P.stats = PtStats{};
    P.stats.slots = config->slot_count;
  }
  try {
    P.thread = std::thread(present_main);
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> g(P.lock);
    P.current = -1;
    return 0;
  }
  std::unique_lock<std::mutex> lk(P.lock);
  P.cv.wait(lk, [] { return P.started != 0; });
  if (P.ctx_ok) {
    P.running = 1;
    return 1;
  }
  P.current = -1;
  lk.unlock();
  P.thread.join();
  return 0;
}

void pt_stop(void) {
  {
    std::lock_guard<std::mutex> g(P.lock);
    if (!P.running) return;
    P.stop = 1;
    P.cv.notify_all();
  }
  P.thread.join();
  std::lock_guard<std::mutex> g(P.lock);
  P.running = 0;
  P.current = -1;
}

int pt_submit(uint64_t fence, uint64_t* out_result, uint64_t* out_wait_ns) {
  if (out_result) *out_result = 0;
  if (out_wait_ns) *out_wait_ns = 0;
  std::unique_lock<std::mutex> lk(P.lock);
  if (!P.running) return -1;
  const int cur = P.current;
  P.fence[cur] = fence;
  P.state[cur] = kQueued;
  P.queue[(P.q_head + P.q_count) % kMaxSlots] = cur;
  ++P.q_count;
  ++P.stats.submits;
  if (P.q_count > P.stats.queue_high) P.stats.queue_high = P.q_count;
  P.cv.notify_all();
  int found = -1;
  uint64_t wait_t0 = 0;
  for (;;) {
    for (int i = 0; i < P.slot_count && found < 0; ++i) {
      const int s = (cur + 1 + i) % P.slot_count;
      if (P.state[s] == kFree) found = s;
    }
    if (found >= 0) break;
    if (!wait_t0) {
      ++P.stats.waits;
      wait_t0 = now_ns();
    }
    P.cv.wait(lk);
  }
  if (wait_t0) {
    const uint64_t waited = now_ns() - wait_t0;
    P.stats.wait_ns += waited;
    if (out_wait_ns) *out_wait_ns = waited;
  }
  P.current = found;
  P.state[found] = kTarget;
  const uint64_t left = P.result[found];
  P.result[found] = 0;
  if (out_result)
    *out_result = left;
  else if (left && P.dispose)
    P.dispose(P.user, left);
  return found;
}

void pt_drain(void) {
  std::unique_lock<std::mutex> lk(P.lock);
  if (!P.running) return;
  P.cv.wait(lk, [] {
    if (P.q_count) return false;
    for (int i = 0; i < kMaxSlots; ++i)
      if (P.state[i] == kPresenting) return false;
    return true;
  });
}

int pt_current(void) {
  std::lock_guard<std::mutex> g(P.lock);
  return P.running ? P.current : -1;
}

int pt_running(void) {
  std::lock_guard<std::mutex> g(P.lock);
  return P.running;
}

void pt_get_stats(PtStats* out) {
  if (!out) return;
  std::lock_guard<std::mutex> g(P.lock);
  *out = P.stats;
}

void pt_test_set_stats(const PtStats* stats) {
  std::lock_guard<std::mutex> g(P.lock);
  P.stats = stats ? *stats : PtStats{};
}
