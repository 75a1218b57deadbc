// Presentation's timing records: one dynres_sample and one dynrt_sample per iteration (a load that keeps the
// controllers deciding: windows close, steps happen), one frame-generation planning step as the render thread
// runs it per real frame (cost sample, estimate, ceiling, plan, step, due time), each with a count of the heap
// allocations made inside the timed loop; and the pacer's wake-up lateness past its deadline, p50/p95/p99 over
// 600 frames of 16.6667 ms on the real clock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/host_time.h"
#include "present/dynres.h"
#include "present/fg_plan.h"
#include "present/frame_pacer.h"

namespace {
std::atomic<uint64_t> s_allocs{0};
}

void* operator new(std::size_t n) {
  s_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr double kB = 1.0 / 60;

void BM_DynresSample(benchmark::State& state) {
  DynresController c;
  dynres_init(&c, nullptr, 1, 8, 4);
  double t = 0;
  uint64_t i = 0;
  const uint64_t a0 = s_allocs.load();
  for (auto _ : state) {
    t += kB;
    // Alternating heavy and light stretches of 20 s keep both step directions in play.
    const double load = (i++ / 1200) % 2 ? 0.3 : 1.05;
    const DynresSample s{kB, load > 1 ? 1.15 * kB : kB, load * kB, 0};
    benchmark::DoNotOptimize(dynres_sample(&c, t, &s));
  }
  state.counters["allocs"] = double(s_allocs.load() - a0);
  state.counters["steps"] = double(c.steps_down + c.steps_up);
}
BENCHMARK(BM_DynresSample);

void BM_DynrtSample(benchmark::State& state) {
  DynrtController c;
  dynrt_init(&c, nullptr, 1, 8, 4);
  double t = 0;
  uint64_t i = 0;
  const uint64_t a0 = s_allocs.load();
  for (auto _ : state) {
    t += kB;
    const double cost = (i++ / 1200) % 2 ? 0.3 : 0.95;
    const DynrtSample s{kB, kB, 1, cost * kB, 0.0, 0, 0.1 * cost * kB};
    benchmark::DoNotOptimize(dynrt_sample(&c, t, &s));
  }
  state.counters["allocs"] = double(s_allocs.load() - a0);
  state.counters["steps"] = double(c.steps_down + c.steps_up);
}
BENCHMARK(BM_DynrtSample);

void BM_FgPlanningStep(benchmark::State& state) {
  FgCostModel m;
  fg_cost_init(&m, 2.0, 16.0);
  FgCeiling ce;
  fg_ceiling_init(&ce, 15, 2.0);
  FgBreaker b;
  fg_breaker_init(&b, 0.5, 8.0, 2.0);
  const double interval = 1.0 / 59.94, refresh = 144.0, real = 0.004, swap = 0.0005;
  double t = 0;
  uint64_t due = 0, i = 0;
  const uint64_t a0 = s_allocs.load();
  for (auto _ : state) {
    t += interval;
    const double budget = 0.85 * interval - (real + swap) - swap;
    fg_cost_add(&m, 0.002 + 0.0001 * double(i++ % 7), budget);
    int n = 0;
    if (fg_breaker_open(&b, t)) {
      const double est = fg_cost_estimate(&m, t, budget);
      const double hz = fg_plan_hz(interval, refresh);
      n = fg_plan(interval, hz, real + swap, est > 0 ? est + swap : 0, 0.85, fg_ceiling_get(&ce, t));
    }
    const uint64_t step = uint64_t(fg_step_s(interval, refresh, n) * 1e9);
    due = fg_next_due(due, uint64_t(t * 1e9), step);
    benchmark::DoNotOptimize(due);
    benchmark::DoNotOptimize(fg_clock_phase(step, step, uint64_t(interval * 1e9)));
  }
  state.counters["allocs"] = double(s_allocs.load() - a0);
}
BENCHMARK(BM_FgPlanningStep);

void BM_PacerLateness(benchmark::State& state) {
  const double f = double(psx_host_perf_frequency());
  std::vector<double> late_us;
  late_us.reserve(600);
  for (auto _ : state) {
    late_us.clear();
    FramePacer p{0};
    frame_pacer_wait(&p, 1000.0 / 60.0);
    for (int i = 0; i < 600; ++i) {
      const uint64_t deadline = p.deadline;
      frame_pacer_wait(&p, 1000.0 / 60.0);
      const uint64_t now = psx_host_perf_counter();
      late_us.push_back(now > deadline ? double(now - deadline) * 1e6 / f : 0.0);
    }
  }
  std::sort(late_us.begin(), late_us.end());
  auto pct = [&](double q) { return late_us[std::min(late_us.size() - 1, size_t(q * double(late_us.size())))]; };
  state.counters["p50_us"] = pct(0.50);
  state.counters["p95_us"] = pct(0.95);
  state.counters["p99_us"] = pct(0.99);
}
BENCHMARK(BM_PacerLateness)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
