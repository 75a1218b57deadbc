// The parallel driver shared by both texture-pack preloads: a job counter run by the caller and up to a few extra
// threads, the guard that joins them on every exit, and the byte-cap reservation the jobs share. The extra threads
// exist only during one run.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace psx_texpreload {

// Joins every thread it holds when it goes, so leaving a run by an exception never leaves one running.
struct Joiner {
  std::vector<std::thread> threads;
  Joiner() = default;
  Joiner(const Joiner&) = delete;
  Joiner& operator=(const Joiner&) = delete;
  ~Joiner() { join(); }
  void join() {
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
    threads.clear();
  }
};

// Runs `job(i)` for every i below `job_count`, each exactly once: the calling thread and, when more than one thread
// and more than one job make sense, min(threads, jobs) - 1 extra threads take indices from one counter. threads =
// min(max(hardware threads, 1), max(requested, 1)). A thread that cannot be started is done without. Returns the
// number of extra threads started. `job` must not throw.
int run(uint32_t job_count, uint32_t requested_threads, const std::function<void(uint32_t)>& job);

// The hardware thread count run() believes in; 0 (the default) asks the platform. For tests.
void set_hardware_threads_override(uint32_t threads);

// A byte cap shared by the jobs of one preload: reserve() takes bytes while they fit under the cap, give_back()
// returns what a failed job had taken.
struct Reservation {
  uint64_t cap;
  std::atomic<uint64_t> reserved{0};
  explicit Reservation(uint64_t c) : cap(c) {}
  bool reserve(uint64_t n) {
    uint64_t r = reserved.load(std::memory_order_relaxed);
    while (n <= cap && r <= cap - n) {
      if (reserved.compare_exchange_weak(r, r + n, std::memory_order_acq_rel)) return true;
    }
    return false;
  }
  void give_back(uint64_t n) { reserved.fetch_sub(n, std::memory_order_acq_rel); }
};

}  // namespace psx_texpreload
