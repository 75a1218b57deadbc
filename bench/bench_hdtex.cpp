// Beetle-style pack costs: ns per tracked 16 x 16 upload with 1,000 and with 10,000 uploads made ("per_upload_10k_
// over_1k" stays near 1 when an upload costs the same however many came before), ns per draw match over 10,000
// tracked uploads, the CRC-32 of the whole VRAM (MB/s), checking the largest valid HDT1 blocks (ms: one upload of
// 262,144 one-word fragments, and 8,192 uploads of 32); decoding 1024 x 1024 PNG, lossless WebP and JPEG images
// (MB/s of RGBA out), preloading 64 images on 4 threads against 1 ("one_over_four"), and a request plus a lease of
// a ready image (ns); opening a DuckStation-style pack of 20,000 replacement files (ms), parsing one
// replacement name (ns), writing texture dumps (MB/s, against an fwrite of the same bytes: "dump_over_fwrite"), and
// a frame of 2,000 writes of 16 x 16 over 8,192 tracked uploads (us per frame); the DuckStation-style part search
// answered from its match cache against a cold one over 64 page geometries ("cold_over_cached"), composing a
// 1024 x 1024 image from four parts (ms) and preloading 64 images with 4 threads (images/s); HD movie frames: the
// worst-case global lookup (16 movies, 64 x 64 cells, the 64 MiB index budget full, all seven offsets; ms), the
// local pass (us) and decoding 1280 x 960 JPEG frames ahead on the six decoders (frames/s).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hdtex/duckstation_texture_pack.h"
#include "hdtex/duckstation_texture_pack_compose.h"
#include "hdtex/duckstation_texture_pack_internal.h"
#include "hdtex/gpu_fmv_hd.h"
#include "hdtex/gpu_fmv_hd_internal.h"
#include "hdtex/hd_texture_pack.h"
#include "hdtex/texture_image.h"
#include "image_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSlots = 2048;  // 16 x 16 slots in VRAM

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
      std::vector<uint8_t> px(16 * 16 * 4, uint8_t(b));
      imgfix::write_png_file(dir / name, 16, 16, &px);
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

// ---- Replacement images --------------------------------------------------------------------------------------

// A 1024 x 1024 picture with smooth gradients and some texture, as replacement art tends to be.
std::vector<uint8_t> art_rgba(uint32_t w, uint32_t h) {
  std::vector<uint8_t> v(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint8_t* p = &v[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x / 4), p[1] = uint8_t(y / 4), p[2] = uint8_t((x * y) >> 12 ^ (x & 7)), p[3] = 255;
    }
  return v;
}

void decode_bench(benchmark::State& state, const std::vector<uint8_t>& file) {
  DecodedTextureImage img;
  std::string err;
  for (auto _ : state) {
    if (!texture_image_decode(file.data(), file.size(), 64ull << 20, img, err)) {
      state.SkipWithError(err.c_str());
      return;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.rgba.size()));
  state.counters["file_bytes"] = double(file.size());
}

void BM_DecodePng1024(benchmark::State& state) {
  Fixture& f = fixture();
  static std::vector<uint8_t> file = imgfix::png_rgba(1024, 1024, art_rgba(1024, 1024), f.dir / "art.png.bin");
  decode_bench(state, file);
}
BENCHMARK(BM_DecodePng1024)->Unit(benchmark::kMillisecond);

void BM_DecodeLosslessWebp1024(benchmark::State& state) {
  static std::vector<uint8_t> file = imgfix::webp_rgba(1024, 1024, art_rgba(1024, 1024), true);
  decode_bench(state, file);
}
BENCHMARK(BM_DecodeLosslessWebp1024)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg1024(benchmark::State& state) {
  static std::vector<uint8_t> file = imgfix::jpeg_rgb(1024, 1024, art_rgba(1024, 1024), 90);
  decode_bench(state, file);
}
BENCHMARK(BM_DecodeJpeg1024)->Unit(benchmark::kMillisecond);

// 64 images of 256 x 256 in a pack of their own; each preload runs on a freshly opened pack.
struct PreloadPack {
  fs::path dir = fs::temp_directory_path() / ("tovrik-bench-hdtex-preload-" + std::to_string(::getpid()));
  PreloadPack() {
    fs::create_directories(dir);
    std::vector<uint8_t> px = art_rgba(256, 256);
    for (uint32_t i = 0; i < 64; i++) {
      px[0] = uint8_t(i);
      char name[32];
      std::snprintf(name, sizeof(name), "%x-1.png", i + 1);
      imgfix::write_png_file(dir / name, 256, 256, &px);
    }
  }
  ~PreloadPack() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  double preload_ms(uint32_t threads) {
    HdTexturePack* p = nullptr;
    if (!hd_texture_pack_create(dir.c_str(), &p, nullptr, 0)) return -1;
    auto t0 = std::chrono::steady_clock::now();
    HdTexturePreloadStats st;
    int r = hd_texture_pack_preload(p, 512ull << 20, threads, &st);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    hd_texture_pack_destroy(p);
    return r == 1 ? ms : -1;
  }
};

void BM_Preload64Images(benchmark::State& state) {
  static PreloadPack pack;
  double one = 1e300, four = 1e300;
  for (auto _ : state) {
    for (int rep = 0; rep < 3; rep++) {
      one = std::min(one, pack.preload_ms(1));
      four = std::min(four, pack.preload_ms(4));
    }
  }
  if (one < 0 || four < 0) state.SkipWithError("preload failed");
  state.counters["ms_one_thread"] = one;
  state.counters["ms_four_threads"] = four;
  state.counters["one_over_four"] = one / four;
}
BENCHMARK(BM_Preload64Images)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RequestAndLeaseReady(benchmark::State& state) {
  Fixture& f = fixture();
  uint32_t hash = hd_texture_crc32_words_le(f.blocks[0].data(), 256);
  while (hd_texture_pack_request_decode(f.pack, hash, 0xFFFFFFFF) == 0) std::this_thread::yield();
  for (auto _ : state) {
    int r = hd_texture_pack_request_decode(f.pack, hash, 0xFFFFFFFF);
    HdTexturePixels px;
    r += hd_texture_pack_acquire_decoded(f.pack, hash, 0xFFFFFFFF, &px);
    benchmark::DoNotOptimize(px.pixels);
    hd_texture_pixels_release(&px);
    if (r != 2) {
      state.SkipWithError("image not ready");
      return;
    }
  }
}
BENCHMARK(BM_RequestAndLeaseReady);

// Replacement names of every shape: P4 page parts, P8 and C16 uploads.
std::vector<std::string> duck_names(uint32_t count) {
  std::vector<std::string> names;
  char buf[192];
  for (uint32_t i = 0; i < count; i++) {
    const unsigned long long h = 0x9E3779B97F4A7C15ull * (i + 1);
    switch (i % 3) {
      case 0:
        std::snprintf(buf, sizeof(buf), "texpage-P4-%016llX-%016llX-64x256-%u-0-16x16-P0-15.png", h, ~h, (i % 15) * 16);
        break;
      case 1:
        std::snprintf(buf, sizeof(buf), "texupload-STP8-%016llX-%016llX-128x64-0-0-256x64-P0-255.webp", h, ~h);
        break;
      default:
        std::snprintf(buf, sizeof(buf), "texupload-C16-%016llX-%ux240-0-0-%ux240.png", h, 1 + i % 1024, 1 + i % 1024);
        break;
    }
    names.push_back(buf);
  }
  return names;
}

void BM_DuckOpenPack20000(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("tovrik-bench-duck-" + std::to_string(::getpid()));
  const fs::path rep = dir / "replacements";
  const std::vector<std::string> names = duck_names(20000);
  for (size_t i = 0; i < names.size(); i++) {
    const fs::path sub = rep / std::to_string(i % 100);
    fs::create_directories(sub);
    std::FILE* f = std::fopen((sub / names[i]).c_str(), "wb");  // the catalogue never reads the files
    if (f) std::fclose(f);
  }
  for (auto _ : state) {
    DuckTexturePack* pack = nullptr;
    char err[256];
    if (!duck_texture_pack_create(dir.c_str(), &pack, err, sizeof(err))) state.SkipWithError(err);
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(pack, &info);
    if (info.entry_count != names.size()) state.SkipWithError("catalogue incomplete");
    duck_texture_pack_destroy(pack);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_DuckOpenPack20000)->Unit(benchmark::kMillisecond);

void BM_DuckParseName(benchmark::State& state) {
  const std::vector<std::string> names = duck_names(3000);
  size_t i = 0;
  DuckTextureKey key;
  for (auto _ : state) {
    benchmark::DoNotOptimize(duck_texture_parse_name(names[i].c_str(), &key));
    if (++i == names.size()) i = 0;
  }
}
BENCHMARK(BM_DuckParseName);

// Dumps of 256 x 256 RGBA pictures (256 KiB each) through the worker's job, against fwrite of the same PNG bytes
// into plain files: the temporary file, the exclusive create and the publishing rename are what the ratio shows.
void BM_DuckDumpWrite(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("tovrik-bench-dump-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto image = std::make_shared<hdtex::DecodedImage>();
  image->width = image->height = 256;
  image->rgba = imgfix::noise_rgba(256, 256, 1);
  const int kFiles = 200;
  auto file = [&](char kind, int i) {
    std::string name(1, kind);
    name += std::to_string(i);
    name += ".png";
    return dir / name;
  };
  const double mb = double(image->rgba.size()) * kFiles / 1e6;
  double dump_s = 0, fwrite_s = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; i++) {
      const std::string err = duckpack::write_dump(duckpack::Dump{file('d', i).string(), image});
      if (!err.empty()) state.SkipWithError(err.c_str());
    }
    dump_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::vector<uint8_t> bytes;
    {
      std::FILE* f = std::fopen((dir / "d0.png").c_str(), "rb");
      bytes.resize(fs::file_size(dir / "d0.png"));
      if (f) {
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("short read");
        std::fclose(f);
      }
    }
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; i++) {
      std::FILE* f = std::fopen(file('f', i).c_str(), "wb");
      if (!f) continue;
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    fwrite_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    state.ResumeTiming();
  }
  state.counters["dump_MBps"] = mb / dump_s;
  state.counters["fwrite_MBps"] = mb / fwrite_s;
  state.counters["dump_over_fwrite"] = dump_s / fwrite_s;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_DuckDumpWrite)->Iterations(3)->Unit(benchmark::kMillisecond);

// 8,192 uploads of 8 x 8 words tile VRAM; a frame then writes 2,000 blocks of 16 x 16 at scattered places, each
// splitting or dropping what it covers.
void BM_DuckFrameOfWrites(benchmark::State& state) {
  DuckTexturePack* pack = nullptr;
  char err[256];
  const fs::path root = fs::temp_directory_path() / ("tovrik-bench-duckframe-" + std::to_string(::getpid()));
  if (!duck_texture_pack_create(root.c_str(), &pack, err, sizeof(err))) {
    state.SkipWithError(err);
    return;
  }
  std::vector<uint16_t> vram(524288);
  for (size_t i = 0; i < vram.size(); i++) vram[i] = uint16_t(i * 40503u);
  for (auto _ : state) {
    state.PauseTiming();
    duck_texture_pack_reset_tracking(pack);
    for (uint32_t i = 0; i < 8192; i++)
      duck_texture_pack_track_upload(pack, uint16_t((i % 128) * 8), uint16_t((i / 128) * 8), 8, 8, vram.data(), 524288);
    state.ResumeTiming();
    for (uint32_t i = 0; i < 2000; i++) {
      const uint32_t slot = (i * 1237u) % 2048;
      duck_texture_pack_track_upload(pack, uint16_t((slot % 64) * 16), uint16_t((slot / 64) * 16), 16, 16, vram.data(),
                                     524288);
    }
  }
  duck_texture_pack_destroy(pack);
}
BENCHMARK(BM_DuckFrameOfWrites)->Unit(benchmark::kMicrosecond);

// A DuckStation-style pack of 64 C16 page geometries overlapping one draw, none matching: the same draw answered
// from the match cache against a cold search that hashes every geometry ("cold_over_cached").
void BM_DuckSearchCachedOverCold(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("tovrik-bench-ducksearch-" + std::to_string(::getpid()));
  fs::create_directories(root / "replacements");
  for (uint32_t i = 0; i < 64; i++) {
    char name[192];
    std::snprintf(name, sizeof(name), "texpage-C16-%016llX-256x256-%u-%u-64x64.png",
                  0x9E3779B97F4A7C15ull * (i + 1), (i % 8) * 16, (i / 8) * 16);
    imgfix::write_png_file(root / "replacements" / name, 2, 2, nullptr);
  }
  std::string yaml = "MaxHashCacheEntries: 0\n";
  std::FILE* f = std::fopen((root / "config.yaml").c_str(), "wb");
  if (f) {
    std::fwrite(yaml.data(), 1, yaml.size(), f);
    std::fclose(f);
  }
  DuckTexturePack* pack = nullptr;
  char err[256];
  std::vector<uint16_t> vram(524288);
  for (size_t i = 0; i < vram.size(); i++) vram[i] = uint16_t(i * 40503u);
  if (!duck_texture_pack_create(root.c_str(), &pack, err, sizeof(err))) {
    state.SkipWithError(err);
    return;
  }
  HdTextureDrawQuery q{};
  q.texture_format = 2, q.u_min = 0, q.u_max = 255, q.v_min = 0, q.v_max = 255;
  q.vram = vram.data(), q.vram_words = vram.size();
  DuckTextureMatch out[64];
  size_t count = 0;
  double cold_ns = 0, cached_ns = 0;
  const int kReps = 200;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kReps; i++) {
      pack->match_cache.clear();
      benchmark::DoNotOptimize(duck_texture_pack_match_parts(pack, &q, 0, out, 64, &count));
    }
    cold_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / kReps;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kReps; i++) benchmark::DoNotOptimize(duck_texture_pack_match_parts(pack, &q, 0, out, 64, &count));
    cached_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / kReps;
  }
  state.counters["cold_ns"] = cold_ns;
  state.counters["cached_ns"] = cached_ns;
  state.counters["cold_over_cached"] = cold_ns / cached_ns;
  duck_texture_pack_destroy(pack);
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_DuckSearchCachedOverCold)->Iterations(3)->Unit(benchmark::kMillisecond);

// A 1024 x 1024 composition: a 256 x 256-texel C16 draw with four 4x quarter parts (ms per build; the cache is
// emptied every time).
void BM_DuckCompose1024FourParts(benchmark::State& state) {
  std::vector<uint16_t> vram(524288);
  for (size_t i = 0; i < vram.size(); i++) vram[i] = uint16_t(i * 40503u);
  HdTextureDrawQuery q{};
  q.texture_format = 2, q.u_min = 0, q.u_max = 255, q.v_min = 0, q.v_max = 255;
  q.vram = vram.data(), q.vram_words = vram.size();
  DuckTextureMatch m[4] = {};
  duckpack::DecodedParts parts;
  for (int i = 0; i < 4; i++) {
    m[i].key.kind = 1, m[i].key.texture_format = 2;
    m[i].entry_id = uint64_t(i) + 1;
    m[i].origin_u = m[i].cover_u = (i % 2) * 128, m[i].origin_v = m[i].cover_v = (i / 2) * 128;
    m[i].width = m[i].height = m[i].covered_width = m[i].covered_height = 128;
    auto img = std::make_shared<hdtex::DecodedImage>();
    img->width = img->height = 512;
    img->rgba = imgfix::noise_rgba(512, 512, uint32_t(i));
    hdtex::lease_pixels(img, &parts.parts[i]);
  }
  uint16_t palette[256];
  for (auto _ : state) {
    duckpack::CompositionCache cache;
    auto sig = duckpack::composition_signature(q, m, 4, false, palette);
    auto c = duckpack::compose(&cache, q, m, parts, 4, std::move(sig), palette, false);
    if (!c || c->width != 1024) state.SkipWithError("no composition");
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_DuckCompose1024FourParts)->Unit(benchmark::kMillisecond);

// Preload of 64 PNG replacements of 256 x 256 into a DuckStation-style pack with 4 threads (images/s).
void BM_DuckPreload64(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("tovrik-bench-duckpreload-" + std::to_string(::getpid()));
  fs::create_directories(root / "replacements");
  std::vector<uint8_t> px = imgfix::noise_rgba(256, 256, 5);
  for (uint32_t i = 0; i < 64; i++) {
    char name[192];
    std::snprintf(name, sizeof(name), "texupload-C16-%016llX-64x64-0-0-64x64.png", 0x9E3779B97F4A7C15ull * (i + 1));
    px[0] = uint8_t(i);
    imgfix::write_png_file(root / "replacements" / name, 256, 256, &px);
  }
  double best = 1e300;
  for (auto _ : state) {
    DuckTexturePack* pack = nullptr;
    char err[256];
    if (!duck_texture_pack_create(root.c_str(), &pack, err, sizeof(err))) {
      state.SkipWithError(err);
      break;
    }
    HdTexturePreloadStats st;
    const auto t0 = std::chrono::steady_clock::now();
    const int r = duck_texture_pack_preload(pack, 512ull << 20, 4, &st);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    duck_texture_pack_destroy(pack);
    if (r != 1) state.SkipWithError("preload failed");
  }
  state.counters["images_per_s"] = 64 / best;
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_DuckPreload64)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// ---- HD movie frames ----

void fmv_put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; i++) b->push_back(uint8_t(v >> (8 * i)));
}

// An index with `frames` source frames of sw x sh cells all of value `cell`; FMVHD003 with one LBA per frame
// from 0, or FMVHD002. Region 320 x 200 centred in a 320 x 240 reference, so every vertical offset is tried.
std::vector<uint8_t> fmv_index(bool v3, uint32_t frames, uint32_t sig, uint8_t cell, uint32_t k) {
  std::vector<uint8_t> b(v3 ? "FMVHD003" : "FMVHD002", (v3 ? "FMVHD003" : "FMVHD002") + 8);
  for (uint32_t v : {frames, sig, sig, k, 0u, 0u, 320u, 200u, 320u, 240u, 0xFFFFFFFFu, 0xFFFFFFFFu}) fmv_put32(&b, v);
  if (v3) fmv_put32(&b, 0), fmv_put32(&b, 0x40000000);
  b.resize(b.size() + size_t(frames) * sig * sig, cell);
  if (v3)
    for (uint32_t f = 0; f < frames; f++) fmv_put32(&b, f * 10);
  return b;
}

void fmv_write(const fs::path& p, const std::vector<uint8_t>& b) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) return;
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

std::vector<uint32_t> fmv_grey(int w, int h, uint32_t v) { return std::vector<uint32_t>(size_t(w) * h, 0xFF000000u | v << 16 | v << 8 | v); }

// Worst-case global lookup: 16 older-format movies (every frame a candidate) of 1,024 frames of 64 x 64 cells,
// 64 MiB of index in all; the picture is 15 away from every frame, so every offset is tried and nothing matches.
void BM_FmvHdGlobalLookupWorstCase(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("tovrik-bench-fmv-" + std::to_string(::getpid()));
  std::string list;
  for (int m = 0; m < 16; m++) {
    const std::string name = std::string(1, 'm').append(std::to_string(m));
    const fs::path dir = root / name;
    fs::create_directories(dir);
    fmv_write(dir / "index.bin", fmv_index(false, 1024, 64, 128, 1));
    list.append(name).append(1, '\n');
  }
  fmv_write(root / "liste.txt", std::vector<uint8_t>(list.begin(), list.end()));
  setenv("PSX_FMV_HD_DIR", root.c_str(), 1);
  setenv("PSX_FMV_HD_LEGACY", "1", 1);
  gpu_fmv_hd_shutdown();
  const std::vector<uint32_t> pic = fmv_grey(320, 240, 143);
  FmvHdQuery q{};
  FmvHdFrame out{};
  for (auto _ : state) {
    q.frame_count++;
    benchmark::DoNotOptimize(gpu_fmv_hd_lookup(pic.data(), 320, 240, 0, &q, &out));
  }
  gpu_fmv_hd_shutdown();
  unsetenv("PSX_FMV_HD_LEGACY");
  unsetenv("PSX_FMV_HD_DIR");
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_FmvHdGlobalLookupWorstCase)->Unit(benchmark::kMillisecond);

// The local pass: a held match of a 320 x 240 picture in a movie of 1,000 frames of 64 x 64 cells (us a lookup).
void BM_FmvHdLocalPass(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("tovrik-bench-fmvlocal-" + std::to_string(::getpid()));
  fs::create_directories(root / "m" / "frames");
  fmv_write(root / "m" / "index.bin", fmv_index(true, 1000, 64, 128, 1));
  fmv_write(root / "liste.txt", {'m', '\n'});
  setenv("PSX_FMV_HD_DIR", root.c_str(), 1);
  gpu_fmv_hd_shutdown();
  const std::vector<uint32_t> pic = fmv_grey(320, 240, 128);
  FmvHdQuery q{};
  q.delivered_lba = 5000;
  FmvHdFrame out{};
  gpu_fmv_hd_lookup(pic.data(), 320, 240, 0, &q, &out);
  for (auto _ : state) {
    q.frame_count++;
    benchmark::DoNotOptimize(gpu_fmv_hd_lookup(pic.data(), 320, 240, 0, &q, &out));
  }
  gpu_fmv_hd_shutdown();
  unsetenv("PSX_FMV_HD_DIR");
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_FmvHdLocalPass)->Unit(benchmark::kMicrosecond);

// Decoding ahead: the 28 frames one match requests, 1280 x 960 JPEGs, on the six decoders (frames a second).
void BM_FmvHdDecodeJpeg1280(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("tovrik-bench-fmvdecode-" + std::to_string(::getpid()));
  fs::create_directories(root / "m" / "frames");
  fmv_write(root / "m" / "index.bin", fmv_index(true, 1, 8, 128, 28));
  fmv_write(root / "liste.txt", {'m', '\n'});
  const std::vector<uint8_t> jpeg = imgfix::jpeg_rgb(1280, 960, imgfix::noise_rgba(1280, 960, 3), 90);
  for (int i = 0; i < 28; i++) {
    char name[32];
    std::snprintf(name, sizeof(name), "%06d.jpg", i);
    fmv_write(root / "m" / "frames" / name, jpeg);
  }
  setenv("PSX_FMV_HD_DIR", root.c_str(), 1);
  const std::vector<uint32_t> pic = fmv_grey(320, 240, 128);
  double best = 1e300;
  for (auto _ : state) {
    gpu_fmv_hd_shutdown();
    FmvHdQuery q{};
    FmvHdFrame out{};
    const auto t0 = std::chrono::steady_clock::now();
    gpu_fmv_hd_lookup(pic.data(), 320, 240, 0, &q, &out);
    while (fmvhd::ready_frames() < 28) {
      if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(60)) {
        state.SkipWithError("frames not decoded");
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["frames_per_s"] = 28 / best;
  gpu_fmv_hd_shutdown();
  unsetenv("PSX_FMV_HD_DIR");
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_FmvHdDecodeJpeg1280)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
