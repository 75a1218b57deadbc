// The shard loader: BM_ManifestParse (a 20,000-record manifest from memory and from a file), BM_CacheScan4096 (one
// cache folder of 4096 libraries indexed), BM_ShardBind (one fixture shard of one function bound: manifest read,
// library mapped, exports checked and registered).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/psx_memory.h"
#include "disc/disc_checksum.h"
#include "overlay/loader_internal.h"
#include "support/guest_machine.h"

namespace fs = std::filesystem;

namespace {

fs::path bench_dir(const char* name) {
  fs::path d = fs::temp_directory_path() / ("tovrik-bench-overlay-" + std::to_string(getpid())) / name;
  fs::create_directories(d);
  ::chmod(d.c_str(), 0755);
  return d;
}

struct Cleanup {
  ~Cleanup() { fs::remove_all(fs::temp_directory_path() / ("tovrik-bench-overlay-" + std::to_string(getpid()))); }
} s_cleanup;

std::string big_manifest(int records) {
  std::string s = "# tovrik overlay provenance hosted-v1\nS 80000000\nP 0123456789ABCDEF\n";
  char line[96];
  for (int k = 0; k < records; k++) {
    const uint32_t a = 0x80010000u + 0x100u * uint32_t(k);
    std::snprintf(line, sizeof line, "F %08X %08X\nR %08X 80\nR %08X 40\n", a + 8, 0x1234567u * uint32_t(k), a,
                  a + 0x80);
    s += line;
  }
  return s;
}

void BM_ManifestParse(benchmark::State& state) {
  const std::string text = big_manifest(20000);
  const bool from_file = state.range(0) != 0;
  const fs::path file = bench_dir("manifest") / "00010000_00000000.ranges";
  std::ofstream(file, std::ios::binary) << text;
  int count = 0;
  for (auto _ : state) {
    uint32_t seg = 0;
    ovl::OverlayManifestEntry* recs =
        from_file ? ovl::parse_manifest(file.c_str(), &count, nullptr, nullptr, nullptr, &seg)
                  : ovl::parse_manifest_buffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &count,
                                               nullptr, nullptr, nullptr, &seg);
    if (!recs) {
      state.SkipWithError("the manifest was rejected");
      break;
    }
    benchmark::DoNotOptimize(recs);
    std::free(recs);
  }
  state.counters["records"] = count;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ManifestParse)->ArgName("file")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CacheScan4096(benchmark::State& state) {
  const fs::path dir = bench_dir("scan");
  for (int i = 0; i < 4096; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x_00000000.so", 0x10000 + 4 * i);
    std::ofstream(dir / name);
  }
  for (auto _ : state) {
    ovl::s_cache_idx_count = 0;
    ovl::scan_one_cache_dir(dir.c_str(), 2);
    if (ovl::s_cache_idx_count != 4096) {
      state.SkipWithError("not every library was indexed");
      break;
    }
  }
  ovl::s_cache_idx_count = 0;
}
BENCHMARK(BM_CacheScan4096)->Unit(benchmark::kMillisecond);

void BM_ShardBind(benchmark::State& state) {
  tovrik_boot_guest_machine();
  const fs::path dir = bench_dir("gcc");
  const uint32_t crc = crc32_compute(g_psx_ram + 0x84000, 0x100);
  char manifest[128];
  std::snprintf(manifest, sizeof manifest, "F 80084000 %08X\nR 80084000 100\n", crc);
  const int n = int(state.max_iterations);
  std::vector<std::string> paths;
  for (int i = 0; i < n; i++) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "%08x_%08x", 0x84000, i);
    const fs::path so = dir / (std::string(stem) + ".so");
    fs::copy_file(FIXTURE_NOPAIR, so, fs::copy_options::overwrite_existing);
    ::chmod(so.c_str(), 0755);
    std::ofstream(dir / (std::string(stem) + ".ranges")) << manifest;
    ::chmod((dir / (std::string(stem) + ".ranges")).c_str(), 0644);
    paths.push_back(so.string());
  }
  int i = 0;
  for (auto _ : state) {
    if (ovl::load_one_dll(paths[size_t(i++)].c_str(), nullptr) != 1) {
      state.SkipWithError(ovl::s_last_msg);
      break;
    }
  }
  state.counters["last_us"] = double(ovl::s_load_last_us);
}
BENCHMARK(BM_ShardBind)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace
