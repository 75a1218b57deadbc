// Beetle-style pack costs on one thread: ns per tracked 16 x 16 upload with 1,000 and with 10,000 uploads made
// (the second reports "per_upload_10k_over_1k", which stays near 1 when an upload costs the same however many
// came before), ns per draw match over 10,000 tracked uploads, the CRC-32 of the whole VRAM (MB/s), and checking
// the largest valid HDT1 blocks (ms): one upload of 262,144 one-word fragments, and 8,192 uploads of 32.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hdtex/hd_texture_pack.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSlots = 2048;  // 16 x 16 slots in VRAM

bool write_png(const fs::path& path, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; y++) png_write_row(png, const_cast<png_bytep>(rgba.data() + size_t(y) * w * 4));
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

// Upload contents: 64 distinct 16 x 16 blocks, each with an index entry in the pack.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("tovrik-bench-hdtex-" + std::to_string(::getpid()));
  std::vector<std::vector<uint16_t>> blocks;
  std::vector<uint16_t> vram = std::vector<uint16_t>(524288);
  HdTexturePack* pack = nullptr;
  Fixture() {
    fs::create_directories(dir);
    for (uint32_t b = 0; b < 64; b++) {
      std::vector<uint16_t> w(256);
      for (uint32_t i = 0; i < 256; i++) w[i] = uint16_t((i + 1) * 2654435761u >> (b % 16));
      w[0] = uint16_t(b);
      char name[64];
      std::snprintf(name, sizeof(name), "%08x-index.png", hd_texture_crc32_words_le(w.data(), 256));
      write_png(dir / name, 16, 16, std::vector<uint8_t>(16 * 16 * 4, uint8_t(b)));
      blocks.push_back(std::move(w));
    }
    for (size_t i = 0; i < vram.size(); i++) vram[i] = uint16_t(i * 40503u);
    char err[256];
    if (!hd_texture_pack_create(dir.c_str(), &pack, err, sizeof(err))) {
      std::fprintf(stderr, "bench_hdtex: %s\n", err);
      std::exit(1);
    }
  }
  ~Fixture() {
    hd_texture_pack_destroy(pack);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The i-th upload: slots visited in a scattered order, so later uploads overwrite earlier ones.
  void track(int i) {
    int slot = int((uint32_t(i) * 1237u) % kSlots);
    const std::vector<uint16_t>& w = blocks[size_t(i) % blocks.size()];
    hd_texture_pack_track_upload(pack, (slot % 64) * 16, (slot / 64) * 16, 16, 16, w.data(), w.size(), nullptr);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_TrackUploads(benchmark::State& state) {
  Fixture& f = fixture();
  const int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    hd_texture_pack_reset_tracking(f.pack);
    state.ResumeTiming();
    for (int i = 0; i < n; i++) f.track(i);
  }
  state.SetItemsProcessed(state.iterations() * n);
  // Seconds per upload (the inverse of the upload rate).
  state.counters["s_per_upload"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_TrackUploads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The ratio needs both runs' times, so it is measured here with a steady clock over whole batches.
void BM_PerUploadRatio(benchmark::State& state) {
  Fixture& f = fixture();
  auto per_upload = [&](int n) {
    double best = 1e300;
    for (int rep = 0; rep < 5; rep++) {
      hd_texture_pack_reset_tracking(f.pack);
      auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < n; i++) f.track(i);
      double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
      best = std::min(best, ns);
    }
    return best;
  };
  double a = 0, b = 0;
  for (auto _ : state) {
    a = per_upload(1000);
    b = per_upload(10000);
  }
  state.counters["ns_per_upload_1k"] = a;
  state.counters["ns_per_upload_10k"] = b;
  state.counters["per_upload_10k_over_1k"] = b / a;
}
BENCHMARK(BM_PerUploadRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MatchOverTenThousandUploads(benchmark::State& state) {
  Fixture& f = fixture();
  hd_texture_pack_reset_tracking(f.pack);
  for (int i = 0; i < 10000; i++) f.track(i);
  // Draws on every 16 x 16 slot of every page (4-bit, one slot each): most find their upload.
  std::vector<HdTextureDrawQuery> draws;
  for (int slot = 0; slot < kSlots; slot += 3) {
    uint32_t x = (slot % 64) * 16, y = (slot / 64) * 16;
    HdTextureDrawQuery q{uint16_t(x / 64 * 64), uint16_t(y / 256 * 256), 0, uint8_t((x % 64) * 4),
                         uint8_t((x % 64) * 4 + 63), uint8_t(y % 256), uint8_t(y % 256 + 15), 0, 500,
                         f.vram.data(), 524288};
    draws.push_back(q);
  }
  int64_t matched = 0;
  size_t k = 0;
  for (auto _ : state) {
    HdTexturePackMatch m;
    matched += hd_texture_pack_match(f.pack, &draws[k], &m) == 1;
    if (++k == draws.size()) k = 0;
  }
  state.counters["matched_share"] = double(matched) / double(state.iterations());
}
BENCHMARK(BM_MatchOverTenThousandUploads);

void BM_Crc32WholeVram(benchmark::State& state) {
  Fixture& f = fixture();
  uint32_t sink = 0;
  for (auto _ : state) sink ^= hd_texture_crc32_words_le(f.vram.data(), 524288);
  benchmark::DoNotOptimize(sink);
  state.SetBytesProcessed(state.iterations() * 524288 * 2);
}
BENCHMARK(BM_Crc32WholeVram)->Unit(benchmark::kMicrosecond);

void put_u16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
void put_u32(std::vector<uint8_t>* b, uint32_t v) {
  put_u16(b, v & 0xFFFF);
  put_u16(b, v >> 16);
}

std::vector<uint8_t> block_header(uint32_t next_serial, uint32_t uploads) {
  std::vector<uint8_t> b;
  for (uint32_t v : {0x31544448u, 1u, next_serial, 0u, uploads, 0u}) put_u32(&b, v);
  return b;
}

void BM_CheckLargestBlockOneUpload(benchmark::State& state) {
  std::vector<uint8_t> b = block_header(2, 1);
  for (uint32_t v : {1u, 0u, 0u, 1024u | (512u << 16), 262144u}) put_u32(&b, v);
  // One-word fragments in a scattered order, so the overlap sweep has real sorting to do.
  for (uint32_t i = 0; i < 262144; i++) {
    uint32_t p = (i * 40503u) % 262144;
    for (uint32_t v : {p % 1024, p / 1024, 1u, 1u, p % 1024, p / 1024}) put_u16(&b, v);
  }
  int ok = 0;
  for (auto _ : state) ok = hd_texture_pack_tracking_state_check(b.data(), b.size());
  if (!ok) state.SkipWithError("block refused");
  state.counters["bytes"] = double(b.size());
}
BENCHMARK(BM_CheckLargestBlockOneUpload)->Unit(benchmark::kMillisecond);

void BM_CheckLargestBlockManyUploads(benchmark::State& state) {
  std::vector<uint8_t> b = block_header(8193, 8192);
  for (uint32_t u = 0; u < 8192; u++) {
    for (uint32_t v : {u + 1, 0u, u * 7u, 32u | (1u << 16), 32u}) put_u32(&b, v);
    for (uint32_t k = 0; k < 32; k++)
      for (uint32_t v : {(u % 32) * 32 + k, u / 32, 1u, 1u, k, 0u}) put_u16(&b, v);
  }
  int ok = 0;
  for (auto _ : state) ok = hd_texture_pack_tracking_state_check(b.data(), b.size());
  if (!ok) state.SkipWithError("block refused");
  state.counters["bytes"] = double(b.size());
}
BENCHMARK(BM_CheckLargestBlockManyUploads)->Unit(benchmark::kMillisecond);

}  // namespace
