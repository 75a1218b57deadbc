// Applying a committed plan. BM_ReadSector: iso_read_sector over a 1024-sector raw image, 10^6 reads, with no plan,
// with a plan whose disc index is empty, and with 1000 indexed guarded writes (one per sector, guards that hold):
// ns per sector. BM_DerivedDecode / BM_DerivedHash: a 700 MB derived disc (TOVRIK_BENCH_DERIVED_MB for another
// size) decoded by the real xdelta3 from a delta made once in setup, and its output hashed (s).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "disc/iso_flat.h"
#include "disc/iso_reader.h"
#include "disc/required_disc.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_plan_apply.h"
#include "mods/mod_runtime.h"
#include "platform/plat_process.h"

namespace fs = std::filesystem;
using namespace TovrikV4;

namespace {

// Builds pattern images in a per-process temporary directory and times reads, delta decoding and
// hashing on them. Both fixtures are function-local statics, built on first use outside the timed
// loops and removed at process exit. The read benchmark writes its plan straight into the
// process-wide RuntimeMods, then builds the index and enables patches, in that order. The decode
// benchmark leaves its output in the shared fixture for the hash benchmark, which therefore has to
// run second.
constexpr uint32_t kSectors = 1024;

void write_pattern_image(const fs::path& path, uint64_t sectors, uint32_t seed) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<uint8_t> sector(2352);
  for (uint64_t lba = 0; lba < sectors; ++lba) {
    // A nonzero seed shifts only sectors 3, 100, 197 and so on; the rest match the seed 0 image.
    // Byte 2 of sector 3 is 21 + 26 = 47 with seed 0 and 52 with seed 5, so source and target
    // differ in one sector of 97.
    for (size_t i = 0; i < sector.size(); ++i) sector[i] = uint8_t(lba * 7 + i * 13 + seed * (lba % 97 == 3));
    std::fwrite(sector.data(), 1, sector.size(), f);
  }
  std::fclose(f);
}

struct ReadFixture {
  fs::path dir = fs::temp_directory_path() / ("tovrik-bench-apply-" + std::to_string(::getpid()));
  fs::path image = dir / "disc.bin";
  void* h = nullptr;
  ReadFixture() {
    fs::create_directories(dir / "mods");
    write_pattern_image(image, kSectors, 0);
    h = iso_open(image.c_str());
  }
  ~ReadFixture() {
    iso_close(h);
    fs::remove_all(dir);
  }
};

ReadFixture& read_fixture() {
  static ReadFixture f;
  return f;
}

// 0 no plan, 1 an empty index, 2 1000 indexed writes.
void BM_ReadSector(benchmark::State& state) {
  ReadFixture& f = read_fixture();
  RuntimeMods& m = runtime_mods();
  std::string error;
  if (state.range(0) == 0) {
    m.initialized = false;
    m.disc_patches_enabled = false;
  } else if (!mod_runtime_initialize(f.dir / "mods", "SLUS-00001", 0x80010000u, "", &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // Replaces whatever plan initialization left, so the writes added below are the only ones in it.
  m.plan = ModResolution{};
  m.plan.ok = state.range(0) != 0;
  m.plan.fingerprint = std::string(64, 'b');
  if (state.range(0) == 2) {
    std::vector<uint8_t> sector(2048);
    for (uint32_t lba = 0; lba < 1000; ++lba) {
      iso_read_sector(f.h, int32_t(lba), sector.data(), 2048);
      ModResolution::Write w;
      w.target = ModPatchTarget::disc_user;
      // Addresses count 2048 user bytes per sector: the write for sector 3 starts at 3 * 2048 + 64
      // = 6208 and covers 16 bytes. Sectors 1000 to 1023 get none.
      w.address = uint64_t(lba) * 2048 + 64;
      w.expected.assign(sector.begin() + 64, sector.begin() + 80);
      w.replacement = w.expected;  // the guard keeps holding on every later read
      m.plan.writes.push_back(std::move(w));
    }
  }
  build_disc_index();
  if (state.range(0) != 0) mod_runtime_enable_disc_patches();
  std::vector<uint8_t> buf(2048);
  uint32_t lba = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(iso_read_sector(f.h, int32_t(lba), buf.data(), 2048));
    lba = (lba + 1) % kSectors;
  }
  // With the overlay disabled the loop would have timed reads without the writes, so the result is
  // dropped.
  if (m.disc_overlay_disabled) state.SkipWithError("a guard failed");
  state.SetItemsProcessed(int64_t(state.iterations()));
  // RuntimeMods outlives this function, so the flags are cleared for whatever runs next.
  m.initialized = false;
  m.disc_patches_enabled = false;
}
BENCHMARK(BM_ReadSector)->Arg(0)->Arg(1)->Arg(2)->Iterations(1000000);

struct DerivedFixture {
  fs::path dir = fs::temp_directory_path() / ("tovrik-bench-derived-" + std::to_string(::getpid()));
  fs::path source = dir / "source.bin", target = dir / "target.bin", delta = dir / "disc.vcdiff",
           output = dir / "output.bin";
  uint64_t bytes = 0;
  std::string error;
  DerivedFixture() {
    const char* v = std::getenv("TOVRIK_BENCH_DERIVED_MB");
    const long mb = v ? std::atol(v) : 0;
    // Rounds down to whole sectors: 700 MiB is 734003200 bytes, giving 312076 sectors or 734002752
    // bytes. An unset, non-numeric, zero or negative setting falls back to 700.
    const uint64_t sectors = uint64_t(mb > 0 ? mb : 700) * 1024 * 1024 / 2352;
    bytes = sectors * 2352;
    fs::create_directories(dir);
    write_pattern_image(source, sectors, 0);
    write_pattern_image(target, sectors, 5);
    const PlatRunResult r = plat_run({"/usr/bin/xdelta3", "-e", "-f", "-s", source.string(), target.string(),
                                      delta.string()},
                                     PlatSpawnOptions{}, nullptr, nullptr, -1);
    // The constructor has no benchmark state to report to, so the failure is kept for
    // BM_DerivedDecode to skip on.
    if (r.exit_code != 0) error = "xdelta3 -e failed: " + r.error;
  }
  ~DerivedFixture() { fs::remove_all(dir); }
};

DerivedFixture& derived_fixture() {
  static DerivedFixture f;
  return f;
}

void BM_DerivedDecode(benchmark::State& state) {
  DerivedFixture& f = derived_fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  XdeltaDecodeLimits limits;
  limits.output_size = f.bytes;
  for (auto _ : state) {
    std::string error;
    if (!run_xdelta_decode("/usr/bin/xdelta3", f.source, f.delta, f.output, &error, limits)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}
// xdelta3 runs as a child process, whose work this process's CPU time does not count, so wall time
// is used.
BENCHMARK(BM_DerivedDecode)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_DerivedHash(benchmark::State& state) {
  DerivedFixture& f = derived_fixture();
  // When a filter selects only this benchmark, no decode has run and there is nothing to hash.
  if (!valid_cached_disc(f.output, f.bytes)) {
    state.SkipWithError("no decoded output");
    return;
  }
  for (auto _ : state) {
    std::string digest, error;
    if (!disc_content_sha256(f.output, digest, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}
BENCHMARK(BM_DerivedHash)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
