// Resident pack preparation on the main thread: sixteen 4 MiB files (64 MiB) read from an ISO9660 image through
// the mod runtime's disc reads, hashed and stored, against the same pack reused from its valid cache file (one
// file read, every blob hashed, every file's extent checked). Reports ms per preparation and, for the reuse, how
// many times faster it is ("disc_over_reuse").
#include "disc/disc_fixture.h"
#include "disc/launch/cached_path.h"
#include "disc/launch/resident_pack.h"
#include "mods/mod_runtime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFiles = 16;
constexpr uint32_t kFileBytes = 4u << 20;
constexpr uint32_t kFileSectors = kFileBytes / 2048;
constexpr uint32_t kFirstFile = 24;

double g_disc_ms = 0;

fs::path bench_root() { return fs::temp_directory_path() / ("tovrik-bench-resident-" + std::to_string(::getpid())); }

// The disc (written once, mounted) and the request; removed at exit.
struct Fixture {
  fs::path dir = bench_root();
  std::vector<std::string> names;
  std::vector<PSXResidentFileSpec> files;
  PSXResidentSpec spec{};
  Fixture() {
    using namespace disc_fixture;
    fs::create_directories(dir / "cache");
    const uint32_t count = kFirstFile + kFiles * kFileSectors + 4;
    std::vector<uint8_t> d(size_t(count) * kUser, 0);
    uint8_t* pvd = &d[16 * kUser];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    put733(pvd + 80, count);
    auto root = dir_record(std::string(1, '\0'), 18, kUser, true);
    std::memcpy(pvd + 156, root.data(), 34);
    d[17 * kUser] = 255;
    std::memcpy(&d[17 * kUser + 1], "CD001", 5);
    std::vector<std::vector<uint8_t>> recs = {root, dir_record(std::string(1, '\1'), 18, kUser, true)};
    for (uint32_t f = 0; f < kFiles; ++f) {
      const uint32_t lba = kFirstFile + f * kFileSectors;
      names.push_back(std::string("F"));
      names.back().append(std::to_string(f)).append(".BIN");
      recs.push_back(dir_record(names.back() + ";1", lba, kFileBytes, false));
      for (size_t i = 0; i < kFileBytes; ++i) d[size_t(lba) * kUser + i] = uint8_t((i * 2654435761u + f * 977u) >> 13);
    }
    put_records(&d[18 * kUser], recs);
    write_file(dir / "disc.iso", d);
    session_disc_path(dir / "disc.iso");
    TovrikV4::runtime_mods().source_disc_path = dir / "disc.iso";  // the mod runtime's view reads the session disc
    for (const std::string& n : names) files.push_back({n.c_str(), kFileBytes, nullptr});
    spec.struct_size = sizeof(spec);
    spec.title = "BenchTitle";
    spec.format = "bench";
    spec.files = files.data();
    spec.file_count = kFiles;
    setenv("PSX_RESIDENT_CACHE", (dir / "cache").c_str(), 1);
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Runs preparations for the benchmark's iterations; returns ms per preparation.
double run_preparations(benchmark::State& state, const PSXResidentSpec& spec) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!psx_resident_prepare(&spec)) state.SkipWithError("preparation failed");
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * kFileBytes);
  return state.iterations() ? ms / double(state.iterations()) : 0;
}

void BM_PrepareFromDisc(benchmark::State& state) {
  TovrikV4::runtime_mods().plan.fingerprint.clear();  // no plan: built from the disc every time, nothing cached
  g_disc_ms = run_preparations(state, fixture().spec);
  state.counters["ms"] = g_disc_ms;
}
BENCHMARK(BM_PrepareFromDisc)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReuseCacheFile(benchmark::State& state) {
  TovrikV4::runtime_mods().plan.fingerprint = "bench-plan";
  if (!psx_resident_prepare(&fixture().spec)) state.SkipWithError("the cache file could not be written");
  const double ms = run_preparations(state, fixture().spec);
  state.counters["ms"] = ms;
  if (g_disc_ms > 0 && ms > 0) state.counters["disc_over_reuse"] = g_disc_ms / ms;
}
BENCHMARK(BM_ReuseCacheFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

