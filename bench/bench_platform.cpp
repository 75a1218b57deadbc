// Platform layer costs: an atomic replace of a 128 KiB file (a memory-card frame write rewrites the whole card).
#include "platform/plat_file.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

static void BM_AtomicReplace128K(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / ("tovrik-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string data(128 * 1024, '\x5A');
  std::string err;
  for (auto _ : state) {
    if (!plat_atomic_replace(dir / "card1.mcd", data, &err)) state.SkipWithError(err.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AtomicReplace128K)->Unit(benchmark::kMicrosecond);
