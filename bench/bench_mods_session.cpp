// The mod session's commit on a full-size image: a 700 MB raw image (TOVRIK_BENCH_COMMIT_MB for another size; its
// bytes a pattern, written once) under a mods root with one active package. BM_CommitFirst starts the session and
// commits, which measures the disc (MB/s of the image); BM_CommitAgain commits the same image again, which reuses
// the measurement (ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "mods/mod_runtime.h"

namespace fs = std::filesystem;
using namespace TovrikV4;

namespace {

struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("tovrik-bench-session-" + std::to_string(::getpid()));
  fs::path root = dir / "mods";
  fs::path image = dir / "disc.bin";
  uint64_t bytes = 0;
  Fixture() {
    const char* v = std::getenv("TOVRIK_BENCH_COMMIT_MB");
    const long mb = v ? std::atol(v) : 0;
    const uint64_t sectors = uint64_t(mb > 0 ? mb : 700) * 1024 * 1024 / 2352;
    bytes = sectors * 2352;
    fs::create_directories(root / "installed" / "p" / "1.0.0");
    std::ofstream(root / "installed" / "p" / "1.0.0" / "manifest.toml")
        << "format_version = 11\nid = \"p\"\nversion = \"1.0.0\"\nname = \"p\"\n\n[[target]]\ngame_id = \"*\"\n"
           "\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n";
    std::FILE* f = std::fopen(image.c_str(), "wb");
    std::vector<uint8_t> sector(2352);
    for (uint64_t lba = 0; lba < sectors; ++lba) {
      for (size_t i = 0; i < sector.size(); ++i) sector[i] = uint8_t(lba * 7 + i * 13);
      std::fwrite(sector.data(), 1, sector.size(), f);
    }
    std::fclose(f);
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CommitFirst(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::string error;
    if (!mod_runtime_initialize(f.root, "SLUS-00001", 0x80010000u, "", &error) ||
        !mod_runtime_commit(f.image, &error, false)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes));
}
BENCHMARK(BM_CommitFirst)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CommitAgain(benchmark::State& state) {
  Fixture& f = fixture();
  std::string error;
  if (!mod_runtime_initialize(f.root, "SLUS-00001", 0x80010000u, "", &error) ||
      !mod_runtime_commit(f.image, &error, false)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state)
    if (!mod_runtime_commit(f.image, &error, true)) {
      state.SkipWithError(error.c_str());
      break;
    }
}
BENCHMARK(BM_CommitAgain)->Unit(benchmark::kMillisecond);

}  // namespace
