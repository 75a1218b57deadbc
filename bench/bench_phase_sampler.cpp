// What the phase sampler costs emulation: bench_mix's generated code run to completion, first with no sampler
// thread and then with it sampling (it cannot be stopped once started, so the plain runs come first), in guest
// instructions per host second; compare generated_ips of the two. And one sample counted into a hot table.
#include <benchmark/benchmark.h>

#include "codegen/guest_runner.h"
#include "debug/phase_sampler.h"
#include "guest_results.h"

extern "C" void phase_sampler_start(void);

static void BM_GeneratedCode(benchmark::State& state) {
  if (state.range(0)) phase_sampler_start();
  double seconds = 0;
  uint64_t insns = 0;
  for (auto _ : state) {
    // The interpreter's count of the same program gives the instructions each generated run executes.
    static const uint64_t per_run = run_guest(GUEST_EXE, false).interpreted;
    GuestRun n = run_guest(GUEST_EXE, true);
    if (!n.error.empty() || n.interpreted != 0) {
      state.SkipWithError("the generated run failed or fell back to the interpreter");
      return;
    }
    seconds += n.run_seconds;
    insns += per_run;
  }
  state.counters["generated_ips"] = double(insns) / seconds;
  state.SetLabel(state.range(0) ? "sampler running" : "no sampler");
}
BENCHMARK(BM_GeneratedCode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

static void BM_PhotAddTo(benchmark::State& state) {
  static PhaseHotTable t;
  uint32_t k = 0;
  for (auto _ : state) {
    // A few hundred distinct functions, as a title's hot set would be.
    phot_add_to(t.addr, t.count, &t.drops, 0x80010000u + ((k++ & 255u) << 6));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PhotAddTo);
