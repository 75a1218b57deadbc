// Launch-layer costs on the main thread: resolve_bios_path when the executable's bios/ folder holds 2000 files
// (the request found by its model token, and not found at all, which scans every folder up to the root).
#include "disc/launch/bios_path.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path g_exe;

// A temporary executable folder whose bios/ holds 1999 other dumps and openbios.bin; removed at exit.
struct BiosShelf {
  fs::path dir;
  BiosShelf() {
    dir = fs::temp_directory_path() / ("tovrik-bench-launch-" + std::to_string(::getpid()));
    g_exe = dir / "exe";
    fs::create_directories(g_exe / "bios");
    for (int i = 0; i < 1999; ++i) std::ofstream(g_exe / "bios" / ("DUMP-" + std::to_string(10000 + i) + ".bin"));
    std::ofstream(g_exe / "bios" / "openbios.bin");
  }
  ~BiosShelf() { fs::remove_all(dir); }
};

BiosShelf& shelf() {
  static BiosShelf s;
  return s;
}

void BM_ResolveBiosPathFoundByToken(benchmark::State& state) {
  shelf();
  for (auto _ : state) benchmark::DoNotOptimize(resolve_bios_path("bios/OpenBIOS.BIN", "tovrik-game"));
  state.SetLabel("2000 files in bios/; the shipped image under another letter case");
}
BENCHMARK(BM_ResolveBiosPathFoundByToken)->Unit(benchmark::kMillisecond);

void BM_ResolveBiosPathNotFound(benchmark::State& state) {
  shelf();
  for (auto _ : state) benchmark::DoNotOptimize(resolve_bios_path("bios/SCPH-9999.bin", "tovrik-game"));
  state.SetLabel("2000 files in bios/; no dump of the model anywhere");
}
BENCHMARK(BM_ResolveBiosPathNotFound)->Unit(benchmark::kMillisecond);

}  // namespace

// The benchmark's executable folder is the temporary one.
fs::path exe_dir_from_argv(const char*) { return g_exe; }
