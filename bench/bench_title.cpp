// The title archive's LZ codec on a 4 MiB entry shaped like the archive's own (name slots, records of small
// numbers, text and incompressible stretches): cfs_compress, the same packing with the ordered map of position
// lists (the ratio of the two is the index's gain; the bytes are checked equal once), and cfs_decompress. Bytes
// per second are of the unpacked entry.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "title/cfs_archive.h"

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

}  // namespace
