// The wall-clock frame pacer on the platform's performance counter and absolute sleeps. Called by the host frame
// once per vblank; no state of its own beyond the caller's pacer record.
#include "present/frame_pacer.h"

#include <cmath>

#include "platform/plat_time.h"

namespace {

uint64_t plat_now(void*) { return plat_perf_counter(); }
uint64_t plat_frequency(void*) { return plat_perf_frequency(); }
void plat_sleep(void*, uint64_t deadline) { plat_sleep_until(deadline); }

const FramePacerClock kPlatformClock = {plat_now, plat_frequency, plat_sleep, nullptr};

// A pacer that fell this many periods behind its deadline starts afresh instead of racing to catch up.
constexpr uint64_t kCatchUpPeriods = 12;

}  // namespace

extern "C" {

uint64_t frame_pacer_wait_on(FramePacer* pacer, double period_ms, const FramePacerClock* clock) {
  if (!pacer || !(period_ms > 0.0)) return 0;
  if (!clock) clock = &kPlatformClock;
  const double ticks = period_ms * double(clock->frequency(clock->user)) / 1000.0;
  const uint64_t period = ticks >= 1.0 ? uint64_t(std::llround(ticks)) : 1;
  const uint64_t now = clock->now(clock->user);
  const uint64_t deadline = pacer->deadline;
  if (deadline == 0 || (now > deadline && now - deadline >= kCatchUpPeriods * period)) {
    pacer->deadline = now + period;
    return 0;
  }
  uint64_t slept = 0;
  if (deadline > now) {
    clock->sleep_until(clock->user, deadline);
    const uint64_t after = clock->now(clock->user);
    slept = after > now ? after - now : 0;
  }
  pacer->deadline = deadline + period;
  return slept;
}

uint64_t frame_pacer_wait(FramePacer* pacer, double period_ms) {
  return frame_pacer_wait_on(pacer, period_ms, nullptr);
}

void frame_pacer_reset(FramePacer* pacer) {
  if (pacer) pacer->deadline = 0;
}

}  // extern "C"
