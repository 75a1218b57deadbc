// Disc costs: sector reads through the CD-ROM controller's interface (sequential as a streaming read, random as
// seeks), the checksums run over whole disc images (CRC-32 slice-by-8 against byte-wise, SHA-256), and the cue
// sheet parse of a hostile sheet.
#include "disc/cue_sheet.h"
#include "disc/disc_checksum.h"
#include "disc/iso_flat.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kSectors = 8192;  // 19 MiB of raw sectors

// A raw image in a temporary folder, removed when the last benchmark using it ends.
struct BenchImage {
  std::filesystem::path dir;
  void* h = nullptr;
  BenchImage() {
    dir = std::filesystem::temp_directory_path() / ("tovrik-bench-disc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream f(dir / "bench.bin", std::ios::binary);
    std::vector<uint8_t> s(2352);
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    for (uint32_t k = 0; k < kSectors; ++k) {
      for (uint32_t i = 0; i < 2352; ++i) s[i] = uint8_t(k + i);
      std::memcpy(s.data(), sync, 12);
      s[15] = 2;
      f.write(reinterpret_cast<const char*>(s.data()), 2352);
    }
    f.close();
    h = iso_open((dir / "bench.bin").string().c_str());
  }
  ~BenchImage() {
    iso_close(h);
    std::filesystem::remove_all(dir);
  }
};

BenchImage& image() {
  static BenchImage img;
  return img;
}

std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(7);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

}  // namespace

static void BM_IsoReadSectorSequential(benchmark::State& state) {
  void* h = image().h;
  if (!h) return state.SkipWithError("bench image did not open");
  uint8_t buf[2048];
  int32_t lba = 0;
  for (auto _ : state) {
    if (!iso_read_sector(h, lba, buf, sizeof buf)) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buf);
    lba = (lba + 1) % int32_t(kSectors);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2048);
}
BENCHMARK(BM_IsoReadSectorSequential);

static void BM_IsoReadSectorRandom(benchmark::State& state) {
  void* h = image().h;
  if (!h) return state.SkipWithError("bench image did not open");
  std::vector<int32_t> order(4096);
  std::mt19937 rng(3);
  for (auto& l : order) l = int32_t(rng() % kSectors);
  uint8_t buf[2048];
  size_t i = 0;
  for (auto _ : state) {
    if (!iso_read_sector(h, order[i], buf, sizeof buf)) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buf);
    i = (i + 1) % order.size();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2048);
}
BENCHMARK(BM_IsoReadSectorRandom);

static void BM_Crc32SliceBy8(benchmark::State& state) {
  const auto data = bytes(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32SliceBy8)->Arg(2352)->Arg(1 << 20);

static void BM_Crc32Bytewise(benchmark::State& state) {
  const auto data = bytes(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crc32_update_bytewise(0xFFFFFFFFu, data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Bytewise)->Arg(2352)->Arg(1 << 20);

// The hash as it ships (the CPU's SHA instructions where it has them), then the software rounds beside it.
static void sha256_run(benchmark::State& state, bool hardware) {
  const auto data = bytes(size_t(state.range(0)));
  uint8_t out[32];
  const int used = psx_sha256_use_hardware(hardware);
  for (auto _ : state) {
    psx_sha256_compute(data.data(), data.size(), out);
    benchmark::DoNotOptimize(out);
  }
  psx_sha256_use_hardware(1);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  state.SetLabel(used ? "instructions" : "software");
}
static void BM_Sha256(benchmark::State& state) { sha256_run(state, true); }
static void BM_Sha256Software(benchmark::State& state) { sha256_run(state, false); }
BENCHMARK(BM_Sha256)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_Sha256Software)->Arg(64)->Arg(1 << 20);

// A hostile cue sheet: 20,000 FILE lines naming missing files in a folder of 500 entries (about 520 KB). Each
// missing name is looked up among the folder's entries without regard to letter case.
static void BM_CueSheetManyMissingFiles(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("tovrik-bench-cue-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (int i = 0; i < 500; ++i) std::ofstream(dir / ("ENTRY " + std::to_string(i) + ".BIN")) << "x";
  {
    std::ofstream cue(dir / "many.cue", std::ios::binary);
    for (int i = 0; i < 20000; ++i) cue << "FILE \"missing " << i << ".bin\" BINARY\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(TovrikV4::parse_cue_sheet(dir / "many.cue"));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CueSheetManyMissingFiles)->Unit(benchmark::kMillisecond);
