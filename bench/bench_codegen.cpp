// Generated code against the interpreter: bench_mix.exe run to completion both ways in each iteration, timing the
// guest run alone (RAM set-up and result collection are outside the measured span). The guest
// instruction count is the interpreter's (the generated run executes the same instructions); the counters give
// both rates in guest instructions per host second and their ratio (the goal: generated at least 10x).
#include <benchmark/benchmark.h>

#include "codegen/guest_runner.h"
#include "guest_results.h"

static void BM_CodegenVsInterpreter(benchmark::State& state) {
  double native_s = 0, interp_s = 0;
  uint64_t insns = 0, runs = 0;
  for (auto _ : state) {
    GuestRun n = run_guest(GUEST_EXE, true);
    GuestRun i = run_guest(GUEST_EXE, false);
    if (!n.error.empty() || !i.error.empty() || n.word(GUEST_BENCH_VALUE) != i.word(GUEST_BENCH_VALUE) ||
        n.interpreted != 0) {
      state.SkipWithError("the generated and interpreted runs disagree");
      return;
    }
    native_s += n.run_seconds;
    interp_s += i.run_seconds;
    insns += i.interpreted;
    runs++;
  }
  const double native_ips = insns / native_s, interp_ips = insns / interp_s;
  state.counters["guest_insns_per_run"] = double(insns) / double(runs);
  state.counters["generated_ips"] = native_ips;
  state.counters["interpreted_ips"] = interp_ips;
  state.counters["ratio"] = native_ips / interp_ips;
}
BENCHMARK(BM_CodegenVsInterpreter)->Unit(benchmark::kMillisecond)->MinTime(1.0);
