// The title features. The archive's LZ codec on a 4 MiB entry shaped like the archive's own (name slots, records
// of small numbers, text and incompressible stretches): cfs_compress, the same packing with the ordered map of
// position lists (the ratio of the two is the index's gain; the bytes are checked equal once), and cfs_decompress;
// bytes per second are of the unpacked entry. The translation's dispatch hook per call: off, armed with argument
// registers that hold no text, and armed with four 500-byte messages that all have a translation (the ratio to
// off is in the names' times).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/psx_memory.h"
#include "cpu_state.h"
#include "support/guest_machine.h"
#include "title/cfs_archive.h"
#include "title/text_xlate.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace TovrikV4::title;

const Bytes& entry() {
  static const Bytes e = [] {
    std::mt19937 rng(11);
    static const char* words[] = {"UNITED", "CITY", "FC", "ATHLETIC", "ROVERS", "REAL", "SPORTING", "OLYMPIQUE"};
    Bytes b;
    while (b.size() < (4u << 20)) {
      switch (rng() % 4) {
        case 0:  // a list of 32-byte name slots
          for (int i = 0; i < 64; ++i) {
            std::string name = std::string(words[rng() % 8]) + " " + words[rng() % 8];
            name.resize(32, '\0');
            b.insert(b.end(), name.begin(), name.end());
          }
          break;
        case 1:  // records of small numbers
          for (int i = 0; i < 512; ++i) b.push_back(uint8_t(rng() % 16));
          break;
        case 2:  // text
          for (int i = 0; i < 200; ++i) {
            const std::string w = std::string(words[rng() % 8]) + " ";
            b.insert(b.end(), w.begin(), w.end());
          }
          break;
        default:  // packed or encrypted data
          for (int i = 0; i < 1024; ++i) b.push_back(uint8_t(rng()));
      }
    }
    b.resize(4u << 20);
    return b;
  }();
  return e;
}

void BM_CfsCompress(benchmark::State& state) {
  const Bytes& in = entry();
  size_t packed = 0;
  for (auto _ : state) packed = cfs_compress(in).size();
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
  state.counters["ratio"] = double(packed) / double(in.size());
}
BENCHMARK(BM_CfsCompress)->Unit(benchmark::kMillisecond);

void BM_CfsCompressOrderedIndex(benchmark::State& state) {
  const Bytes& in = entry();
  if (cfs_compress_ordered_index(in) != cfs_compress(in)) {
    state.SkipWithError("the ordered-map index packs other bytes");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(cfs_compress_ordered_index(in).data());
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}
BENCHMARK(BM_CfsCompressOrderedIndex)->Unit(benchmark::kMillisecond);

void BM_CfsDecompress(benchmark::State& state) {
  const Bytes& in = entry();
  const Bytes packed = cfs_compress(in);
  for (auto _ : state) benchmark::DoNotOptimize(cfs_decompress(packed.data(), packed.size(), in.size()).data());
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}
BENCHMARK(BM_CfsDecompress)->Unit(benchmark::kMillisecond);

// ---- Translation at dispatch ----------------------------------------------------------------------------------

constexpr uint32_t kTextAt = 0x80100000u;

// Tables for four 500-byte messages in a scratch project, or none; guest RAM holding the messages.
void xlate_setup(bool tables, CPUState* ctx) {
  // Of this process alone, as benchmarks may run side by side; the tables live in memory once loaded.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tovrik-bench-title-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "translations");
  tovrik_load_zero_bios();
  uint8_t* ram = memory_get_ram_ptr();
  std::string toml;
  for (uint32_t m = 0; m < 4; ++m) {
    std::string hex;
    char two[3];
    for (uint32_t i = 0; i < 250; ++i) {
      const uint8_t lead = 0x82, trail = uint8_t(0x9F + (i * 7 + m) % 80);
      ram[(kTextAt & 0x1FFFFF) + m * 512 + 2 * i] = lead;
      ram[(kTextAt & 0x1FFFFF) + m * 512 + 2 * i + 1] = trail;
      std::snprintf(two, sizeof two, "%02x", lead);
      hex += two;
      std::snprintf(two, sizeof two, "%02x", trail);
      hex += two;
    }
    ram[(kTextAt & 0x1FFFFF) + m * 512 + 500] = 0;
    toml += "[[entry]]\nsrc_hex = \"" + hex + "\"\nen = \"" + std::string(200, 'x') + "\"\n";
  }
  if (tables) std::ofstream(dir / "translations" / "t.toml") << toml;
  else std::filesystem::remove_all(dir / "translations");
  text_xlate_init(dir.c_str(), "en");
  std::filesystem::remove_all(dir);
  std::memset(ctx, 0, sizeof *ctx);
  ctx->gpr[29] = 0x801FFF00u;
}

void xlate_run(benchmark::State& state, bool tables, bool texts) {
  CPUState ctx;
  xlate_setup(tables, &ctx);
  for (auto _ : state) {
    for (int r = 0; r < 4; ++r) ctx.gpr[4 + r] = texts ? kTextAt + 512 * uint32_t(r) : uint32_t(r);
    text_xlate_on_dispatch(&ctx, 0x80012340u);
  }
}

void BM_XlateDispatchOff(benchmark::State& state) { xlate_run(state, false, true); }
BENCHMARK(BM_XlateDispatchOff);
void BM_XlateDispatchArmedNoText(benchmark::State& state) { xlate_run(state, true, false); }
BENCHMARK(BM_XlateDispatchArmedNoText);
void BM_XlateDispatchArmedFourTexts(benchmark::State& state) { xlate_run(state, true, true); }
BENCHMARK(BM_XlateDispatchArmedFourTexts);

}  // namespace
