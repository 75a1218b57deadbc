// The launcher's picture costs on its UI thread: the header probe that refuses a 5000 x 4000 PNG (the artwork page
// meets whatever the player's folders hold) against a full decode of a 2048 x 2048 PNG, and the colour-key pass a
// keyed texture load adds. The PNGs are written here with zlib into a scratch folder.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_platform.h"

namespace fs = std::filesystem;

namespace {

void put32(std::string& s, uint32_t v) {
  for (int k = 3; k >= 0; --k) s += char(v >> (8 * k));
}

void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, uint32_t(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// An RGBA PNG whose pixel (x, y) is `px(x, y)` as 0xRRGGBBAA.
template <class F>
fs::path write_png(const fs::path& path, uint32_t w, uint32_t h, F px) {
  std::string raw;
  raw.reserve(size_t(w * 4 + 1) * h);
  for (uint32_t y = 0; y < h; ++y) {
    raw += '\0';
    for (uint32_t x = 0; x < w; ++x) put32(raw, px(x, y));
  }
  uLongf n = compressBound(uLong(raw.size()));
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6);
  z.resize(n);
  std::string ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(png.data(), 1, png.size(), f);
  std::fclose(f);
  return path;
}

fs::path g_scratch;

const fs::path& scratch() {
  if (g_scratch.empty()) {
    g_scratch = fs::temp_directory_path() / ("tovrik-bench-launcher-images-" + std::to_string(::getpid()));
    fs::create_directories(g_scratch);
    std::atexit([] { fs::remove_all(g_scratch); });
  }
  return g_scratch;
}

// Artwork-like content: gradients with a little noise, so the filters and inflate do real work.
uint32_t artwork(uint32_t x, uint32_t y) {
  const uint32_t n = (x * 2654435761u ^ y * 40503u) >> 28;
  return (((x >> 3) + n) & 0xFF) << 24 | (((y >> 3) + n) & 0xFF) << 16 | ((x + y) >> 4 & 0xFF) << 8 | 0xFF;
}

void BM_LauncherRefuseOversizedPng(benchmark::State& state) {
  static const fs::path big =
      write_png(scratch() / "big.png", 5000, 4000, [](uint32_t, uint32_t) { return 0x204060FFu; });
  for (auto _ : state) {
    uint8_t* px = launcher_image_load_rgba(big.c_str(), nullptr, nullptr);
    benchmark::DoNotOptimize(px);
  }
}
BENCHMARK(BM_LauncherRefuseOversizedPng)->Unit(benchmark::kMicrosecond);

void BM_LauncherDecodePng2048(benchmark::State& state) {
  static const fs::path art = write_png(scratch() / "art.png", 2048, 2048, artwork);
  for (auto _ : state) {
    uint8_t* px = launcher_image_load_rgba(art.c_str(), nullptr, nullptr);
    benchmark::DoNotOptimize(px);
    launcher_image_free(px);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2048 * 2048);
}
BENCHMARK(BM_LauncherDecodePng2048)->Unit(benchmark::kMillisecond);

void BM_LauncherColorKey2048(benchmark::State& state) {
  std::vector<uint8_t> px(size_t(2048) * 2048 * 4);
  for (size_t i = 0; i < px.size() / 4; ++i) {
    const uint32_t c = (i / 64) % 2 ? 0xFF00FFFFu : artwork(uint32_t(i % 2048), uint32_t(i / 2048));
    uint8_t* p = &px[i * 4];
    p[0] = uint8_t(c >> 24), p[1] = uint8_t(c >> 16), p[2] = uint8_t(c >> 8), p[3] = 255;
  }
  px[0] = 0xFF, px[1] = 0x00, px[2] = 0xFF;  // the key, top-left
  for (auto _ : state) {
    launcher_image_colorkey(px.data(), 2048, 2048, 8);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2048 * 2048);
}
BENCHMARK(BM_LauncherColorKey2048)->Unit(benchmark::kMillisecond);

}  // namespace
