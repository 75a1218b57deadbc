// Launch-layer costs on the main thread: resolve_bios_path when the executable's bios/ folder holds 2000 files
// (the request found by its model token, and not found at all, which scans every folder up to the root); the
// launcher's disc verdict with the whole-image CRC of a 700 MB image (the launcher's frame stalls this long); and
// the disc search over 20000 entries beside the executable.
#include "disc/disc_checksum.h"
#include "disc/launch/bios_path.h"
#include "disc/launch/disc_choice.h"
#include "platform/plat_file.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path g_exe;

fs::path bench_root() { return fs::temp_directory_path() / ("tovrik-bench-launch-" + std::to_string(::getpid())); }

// A temporary executable folder whose bios/ holds 1999 other dumps and openbios.bin; removed at exit.
struct BiosShelf {
  fs::path dir = bench_root() / "shelf";
  BiosShelf() {
    fs::create_directories(dir / "bios");
    for (int i = 0; i < 1999; ++i) std::ofstream(dir / "bios" / ("DUMP-" + std::to_string(10000 + i) + ".bin"));
    std::ofstream(dir / "bios" / "openbios.bin");
  }
  ~BiosShelf() { fs::remove_all(bench_root()); }
};

void BM_ResolveBiosPathFoundByToken(benchmark::State& state) {
  static BiosShelf shelf;
  g_exe = shelf.dir;
  for (auto _ : state) benchmark::DoNotOptimize(resolve_bios_path("bios/OpenBIOS.BIN", "tovrik-game"));
  state.SetLabel("2000 files in bios/; the shipped image under another letter case");
}
BENCHMARK(BM_ResolveBiosPathFoundByToken)->Unit(benchmark::kMillisecond);

void BM_ResolveBiosPathNotFound(benchmark::State& state) {
  static BiosShelf shelf;
  g_exe = shelf.dir;
  for (auto _ : state) benchmark::DoNotOptimize(resolve_bios_path("bios/SCPH-9999.bin", "tovrik-game"));
  state.SetLabel("2000 files in bios/; no dump of the model anywhere");
}
BENCHMARK(BM_ResolveBiosPathNotFound)->Unit(benchmark::kMillisecond);

// A 700 MB cooked image with a primary volume descriptor, written once (its pages stay cached between runs).
struct BigImage {
  fs::path path = bench_root() / "big.iso";
  BigImage() {
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    std::vector<uint8_t> chunk(1 << 20);
    for (uint32_t m = 0; m < 700; ++m) {
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t(i * 31 + m);
      if (m == 0) {
        std::memset(&chunk[32768], 0, 2048);
        chunk[32768] = 1;
        std::memcpy(&chunk[32769], "CD001", 5);
        chunk[32774] = 1;
      }
      f.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
    }
  }
  ~BigImage() { fs::remove_all(bench_root()); }
};

void BM_DiscVerifyWholeImageCrc700MB(benchmark::State& state) {
  static BigImage image;
  g_lnch_has_crc = true;
  g_lnch_expected_crc = 0x12345678u;
  RecompLauncherCDiscVerify v{};
  for (auto _ : state) benchmark::DoNotOptimize(ae_disc_verify(image.path.c_str(), &v));
  g_lnch_has_crc = false;
  state.SetLabel("the launcher's frame stalls this long when the title pins a CRC");
  state.SetBytesProcessed(int64_t(state.iterations()) * 700 * (1 << 20));
}
BENCHMARK(BM_DiscVerifyWholeImageCrc700MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// 20000 entries beside the executable (files in 20 folders) and no matching image: the whole bounded walk.
struct BusyFolder {
  fs::path dir = bench_root() / "busy";
  BusyFolder() {
    for (int d = 0; d < 20; ++d) {
      const fs::path sub = dir / ("folder" + std::to_string(d));
      fs::create_directories(sub);
      for (int i = 0; i < 999; ++i) std::ofstream(sub / ("file" + std::to_string(i) + ".dat"));
    }
  }
  ~BusyFolder() { fs::remove_all(bench_root()); }
};

void BM_DiscoverDiscNear20000Entries(benchmark::State& state) {
  static BusyFolder busy;
  g_exe = busy.dir;
  for (auto _ : state) benchmark::DoNotOptimize(discover_disc_near("tovrik-game", "SLUS-00001"));
  state.SetLabel("20000 entries, no candidate image");
}
BENCHMARK(BM_DiscoverDiscNear20000Entries)->Unit(benchmark::kMillisecond);

}  // namespace

// The benchmark's executable folder is the temporary one (the platform's exe-folder seam).
[[maybe_unused]] static const bool s_exe_seam = (plat_exe_dir_seam([] { return g_exe; }), true);
