// Render-thread command ring costs: the producer's reserve + fill + commit of a 64-byte record (48-byte payload)
// with a no-op replay, in batches of 4096 that the ring holds without waiting (drained outside the timing); the
// same with the render thread parked (the producer alone); a mutex-guarded std::deque handing the same records to a
// consumer thread the same way (deque time_per_record / ring time_per_record is the ratio); and one acquire +
// release round trip of the context (the model context binds nothing). With a no-op replay the render thread
// chases the producer record by record, so each record's cache lines cross cores: the worst case of the ring.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "gl/gl_rt.h"

namespace {
void noop_exec(void*, const RtCommandHeader*, const uint8_t*) {}
void noop_ctx(void*, int) {}
constexpr int kBatch = 4096;

void per_record(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kBatch);
  // Seconds per record, printed with an SI prefix ("85n" is 85 ns).
  state.counters["time_per_record"] = benchmark::Counter(
      (double)state.iterations() * kBatch, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

bool start_ring() {
  RtStartConfig c{32u << 20, 2, noop_exec, noop_ctx, nullptr, nullptr};
  return rt_start(&c) == 1;
}

void BM_RtRecord64(benchmark::State& state) {
  if (!start_ring()) {
    state.SkipWithError("ring start failed");
    return;
  }
  uint8_t src[48];
  for (int i = 0; i < 48; ++i) src[i] = (uint8_t)i;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      uint8_t* p = rt_cmd_begin(1, 0, sizeof src);
      memcpy(p, src, sizeof src);
      rt_cmd_commit();
    }
    state.PauseTiming();
    rt_drain();
    state.ResumeTiming();
  }
  rt_stop();
  per_record(state);
}

// The same with the render thread parked (context held): the producer's own cost, without the cache lines of each
// record and of the write position moving to a consumer that chases it.
void BM_RtRecord64Parked(benchmark::State& state) {
  if (!start_ring()) {
    state.SkipWithError("ring start failed");
    return;
  }
  uint8_t src[48];
  for (int i = 0; i < 48; ++i) src[i] = (uint8_t)i;
  for (auto _ : state) {
    state.PauseTiming();
    rt_acquire("bench");
    state.ResumeTiming();
    for (int i = 0; i < kBatch; ++i) {
      uint8_t* p = rt_cmd_begin(1, 0, sizeof src);
      memcpy(p, src, sizeof src);
      rt_cmd_commit();
    }
    state.PauseTiming();
    rt_release();
    rt_drain();
    state.ResumeTiming();
  }
  rt_stop();
  per_record(state);
}

void BM_DequeRecord64(benchmark::State& state) {
  using Rec = std::array<uint8_t, 64>;
  std::deque<Rec> q;
  std::mutex m;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> consumed{0};
  std::thread consumer([&] {
    Rec r;
    while (!stop.load(std::memory_order_relaxed)) {
      bool got = false;
      {
        std::lock_guard<std::mutex> g(m);
        if (!q.empty()) {
          r = q.front();
          q.pop_front();
          got = true;
        }
      }
      if (got)
        consumed.fetch_add(1, std::memory_order_relaxed);
      else
        __builtin_ia32_pause();
    }
    benchmark::DoNotOptimize(r);
  });
  Rec rec{};
  for (int i = 0; i < 48; ++i) rec[16 + i] = (uint8_t)i;
  uint64_t pushed = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      std::lock_guard<std::mutex> g(m);
      q.push_back(rec);
    }
    pushed += kBatch;
    state.PauseTiming();
    while (consumed.load() < pushed) __builtin_ia32_pause();
    state.ResumeTiming();
  }
  stop.store(true);
  consumer.join();
  per_record(state);
}

void BM_RtAcquireRelease(benchmark::State& state) {
  if (!start_ring()) {
    state.SkipWithError("ring start failed");
    return;
  }
  for (auto _ : state) {
    rt_acquire("bench");
    rt_release();
  }
  rt_stop();
}
}  // namespace

BENCHMARK(BM_RtRecord64);
BENCHMARK(BM_RtRecord64Parked);
BENCHMARK(BM_DequeRecord64);
BENCHMARK(BM_RtAcquireRelease)->Unit(benchmark::kMicrosecond);
