// The texture-pack session's draw lookup on the machine's driver (llvmpipe in CI): ns per
// gpu_hd_textures_acquire_gl_draw with no session, with a DuckStation-style part the renderer already holds
// (no pixels leased), and with a Beetle-style match whose image is ready; and a frame of 1,000 raw 64 x 64 sprites
// through GP0 into GL_BACKEND at scale 2 with a Beetle-style replacement for their texture, against the same frame
// with no pack ("replaced_over_plain").
#include <benchmark/benchmark.h>
#include <xxhash.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "hdtex/gpu_hd_textures.h"
#include "hdtex_fixture.h"
#include "platform/plat_time.h"
#include "support/gl_fixture.h"

namespace fs = std::filesystem;

namespace {

const int32_t kBox[4] = {0, 0, 63, 63};
constexpr uint16_t kPage = 10;  // 4-bit page at x 640

std::vector<uint16_t> texture_words() { return std::vector<uint16_t>(16 * 64, 0x1111); }
std::vector<uint16_t> palette_words() {
  std::vector<uint16_t> p(16, 0);
  p[1] = 0x03E0;
  return p;
}
std::vector<uint8_t> bytes_le(const std::vector<uint16_t>& w) {
  std::vector<uint8_t> b;
  for (uint16_t v : w) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  return b;
}
uint32_t crc(const std::vector<uint16_t>& w) {
  const std::vector<uint8_t> b = bytes_le(w);
  return uint32_t(crc32(0, b.data(), uInt(b.size())));
}
uint64_t xxh(const std::vector<uint16_t>& w) {
  const std::vector<uint8_t> b = bytes_le(w);
  return XXH3_64bits(b.data(), b.size());
}

fs::path scratch(const char* name) {
  fs::path d = fs::temp_directory_path() / ("tovrik-bench-hdsess-" + std::to_string(::getpid())) / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

void upload(int x, int y, int w, int h, const std::vector<uint16_t>& words) {
  gpu_write_gp0(0xA0000000u);
  gpu_write_gp0(uint32_t(y) << 16 | uint32_t(x));
  gpu_write_gp0(uint32_t(h) << 16 | uint32_t(w));
  for (size_t i = 0; i < words.size(); i += 2)
    gpu_write_gp0(uint32_t(words[i]) | (i + 1 < words.size() ? uint32_t(words[i + 1]) << 16 : 0u));
}

void sprite(int x, int y) {
  gpu_write_gp0(0x65808080u);
  gpu_write_gp0(uint32_t(y) << 16 | uint32_t(x));
  gpu_write_gp0(uint32_t(480 * 64) << 16);
  gpu_write_gp0(64u << 16 | 64u);
}

bool up(benchmark::State& state) {
  if (!gl_test_window() || !gl_test_renderer_up(2)) {
    state.SkipWithError("GL unavailable");
    return false;
  }
  sw_renderer_rebind_vram(gpu_get_vram());
  gpu_hd_textures_bind_vram(gpu_get_vram());
  gr_use_table_for_tests(&GL_BACKEND, 1);
  gpu_write_gp0(0xE3000000u);
  gpu_write_gp0(0xE4000000u | 511u << 10 | 1023u);
  gpu_write_gp0(0xE5000000u);
  gpu_write_gp0(0xE2000000u);
  gpu_write_gp0(0xE1000000u | kPage);
  return true;
}

void down() {
  gpu_hd_textures_shutdown();
  gr_use_table_for_tests(nullptr, 0);
  s_hd_native_authority = 0;
}

// A Beetle-style pack replacing the texture with a 128 x 128 image.
fs::path beetle_pack() {
  const fs::path d = scratch("beetle");
  char name[64];
  snprintf(name, sizeof name, "%08x-%08x.png", crc(texture_words()), crc(palette_words()));
  hdfix::write_png(d / name, 128, 128, std::vector<uint8_t>(128 * 128 * 4, 0xC0));
  return d;
}

bool open(benchmark::State& state, const fs::path& folder) {
  char msg[512];
  if (gpu_hd_textures_configure(folder.c_str(), 1, 0, msg, sizeof msg) != 1) {
    state.SkipWithError(msg);
    return false;
  }
  upload(0, 480, 16, 1, palette_words());
  upload(640, 0, 16, 64, texture_words());
  return true;
}

void run_acquire(benchmark::State& state, bool expect_pixels) {
  GpuHdTextureImage img;
  int64_t misses = 0;
  for (auto _ : state) {
    if (gpu_hd_textures_acquire_gl_draw(kPage, 0, 480, kBox, 0, 0, &img) != 1 || (img.pixels != nullptr) != expect_pixels)
      ++misses;
    gpu_hd_textures_release_image(&img);
  }
  state.counters["misses"] = double(misses);
}

void BM_AcquireGlNoSession(benchmark::State& state) {
  if (!up(state)) return;
  gpu_hd_textures_shutdown();
  GpuHdTextureImage img;
  for (auto _ : state) benchmark::DoNotOptimize(gpu_hd_textures_acquire_gl_draw(kPage, 0, 480, kBox, 0, 0, &img));
  down();
}
BENCHMARK(BM_AcquireGlNoSession);

// A DuckStation-style upload part the renderer has uploaded once: every later lookup leases no pixels.
void BM_AcquireGlRendererCacheHit(benchmark::State& state) {
  if (!up(state)) return;
  const fs::path d = scratch("duck");
  fs::create_directories(d / "replacements");
  char name[160];
  snprintf(name, sizeof name, "texupload-P4-%016llX-%016llX-16x64-0-0-64x64-P0-15.png",
           (unsigned long long)xxh(texture_words()), (unsigned long long)xxh(palette_words()));
  hdfix::write_png(d / "replacements" / name, 128, 128, std::vector<uint8_t>(128 * 128 * 4, 0xC0));
  if (!open(state, d)) return down();
  sprite(0, 0);
  gl_flush_batches(1, 1);
  run_acquire(state, false);
  down();
}
BENCHMARK(BM_AcquireGlRendererCacheHit);

void BM_AcquireGlBeetleReady(benchmark::State& state) {
  if (!up(state)) return;
  if (!open(state, beetle_pack())) return down();
  run_acquire(state, true);
  down();
}
BENCHMARK(BM_AcquireGlBeetleReady);

// ms of one frame of 1,000 sprites, drawn and finished.
double frame_ms(int frames) {
  const uint64_t t0 = plat_perf_counter();
  for (int f = 0; f < frames; ++f) {
    // Away from the texture (640, 0) and its palette (row 480): drawing over them would end the replacement.
    for (int i = 0; i < 1000; ++i) sprite((i * 37) % 512, 64 + (i * 53) % 352);
    gl_flush_batches(1, 1);
    glFinish();
  }
  return double(plat_perf_counter() - t0) * 1e3 / double(plat_perf_frequency()) / frames;
}

void BM_FrameOf1000ReplacedSprites(benchmark::State& state) {
  if (!up(state)) return;
  upload(0, 480, 16, 1, palette_words());
  upload(640, 0, 16, 64, texture_words());
  frame_ms(2);
  const double plain = frame_ms(10);
  if (!open(state, beetle_pack())) return down();
  frame_ms(2);
  for (auto _ : state) frame_ms(1);
  const double replaced = frame_ms(10);
  GpuHdTextureDiag d;
  gpu_hd_textures_get_diag(&d);
  state.counters["plain_ms"] = plain;
  state.counters["replaced_ms"] = replaced;
  state.counters["replaced_over_plain"] = plain > 0 ? replaced / plain : 0.0;
  state.counters["applied_per_frame"] = double(d.applied_draws) / double(state.iterations() + 12);
  down();
}
BENCHMARK(BM_FrameOf1000ReplacedSprites)->Unit(benchmark::kMillisecond);

}  // namespace
