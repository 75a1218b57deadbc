// CLOCK_MONOTONIC in nanoseconds is the performance counter; clock_nanosleep with an absolute deadline plays the
// high-resolution waitable timer.
#include "platform/plat_time.h"

#include <cerrno>
#include <ctime>

#include "platform/plat_span.h"

uint64_t plat_perf_counter() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t plat_perf_frequency() { return 1000000000ull; }

void plat_sleep_until(uint64_t deadline_ticks) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(deadline_ticks / 1000000000ull);
  ts.tv_nsec = static_cast<long>(deadline_ticks % 1000000000ull);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void plat_sleep_us(uint64_t us) {
  if (us == 0) return;
  plat_sleep_until(plat_perf_counter() + us * 1000ull);
}

PlatSpanHooks g_plat_span_hooks = {};
