// The main of a benchmark program that has a measurement mode of its own (a fixed count of calls for callgrind):
// `mode()` runs it and returns the exit status, or -1 when the environment does not ask for it, and Google
// Benchmark runs as usual then.
#pragma once
#include <benchmark/benchmark.h>

inline int bench_main_with_mode(int argc, char** argv, int (*mode)()) {
  const int r = mode();
  if (r >= 0) return r;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
