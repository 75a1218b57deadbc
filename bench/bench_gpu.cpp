// GPU costs: nanoseconds per GP0 word of a mixed command stream into a null back end, software rasteriser
// megapixels per second by primitive kind and internal scale (with and without a wide surface), and a 640x480
// scan-out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "gpu_bench_support.h"

// Guest memory as the widescreen engine reads it: an empty RAM.
extern "C" {
uint32_t g_psx_ram_size = 0x200000;
uint32_t psx_read_word(uint32_t) { return 0; }
uint32_t psx_read_half(uint32_t) { return 0; }
uint32_t psx_read_byte(uint32_t) { return 0; }
}

namespace {


// About 100k words of what a frame's ordering table sends: environment, flat and shaded polygons, textured quads,
// sprites, lines, fills and a small upload.
std::vector<uint32_t> mixed_stream() {
  std::vector<uint32_t> w;
  w.reserve(100000);
  const auto xy = [](int x, int y) { return (uint32_t)(x & 0x7FF) | ((uint32_t)(y & 0x7FF) << 16); };
  unsigned seed = 1;
  const auto rnd = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 16) % (unsigned)n);
  };
  while (w.size() < 100000) {
    w.insert(w.end(), {0xE1000205, 0xE2000000, 0xE3000000, 0xE4000000u | (239u << 10) | 319u, 0xE5000000});
    for (int i = 0; i < 20; ++i) {
      const int x = rnd(300), y = rnd(220);
      w.insert(w.end(), {0x20808080, xy(x, y), xy(x + 16, y), xy(x, y + 16)});
      w.insert(w.end(), {0x30FF0000, xy(x, y), 0x0000FF00, xy(x + 20, y + 4), 0x000000FF, xy(x + 4, y + 20)});
      w.insert(w.end(), {0x2C808080, xy(x, y), 0x00100000, xy(x + 16, y), 0x00850010, xy(x, y + 16), 0x1000,
                         xy(x + 16, y + 16), 0x1010});
      w.insert(w.end(), {0x64808080, xy(x, y), 0x00200000, (16u << 16) | 16u});
      w.insert(w.end(), {0x40FFFFFF, xy(x, y), xy(x + 30, y + 5)});
    }
    w.insert(w.end(), {0x02000000, 0, (240u << 16) | 320u});
    w.insert(w.end(), {0xA0000000, xy(512, 0), (2u << 16) | 4u, 1, 2, 3, 4});
  }
  return w;
}

void BM_Gp0WordsNullBackend(benchmark::State& state) {
  gpu_reset_state(1);
  gr_use_table_for_tests(&NULL_BACKEND, 0);
  gpu_reset_state(1);
  const std::vector<uint32_t> words = mixed_stream();
  for (auto _ : state) {
    for (uint32_t word : words) gpu_write_gp0(word);
  }
  state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)words.size());
  state.counters["ns_per_word"] = benchmark::Counter((double)state.iterations() * (double)words.size(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                     benchmark::Counter::kIs1000);
  gr_use_table_for_tests(nullptr, 0);
}
BENCHMARK(BM_Gp0WordsNullBackend)->Unit(benchmark::kMicrosecond);

enum Prim { kFlat, kGouraud, kTex4, kTex8, kTex15, kBilinear, kSprite15, kShadedTex4 };

// Draws 64 x 64 pixel primitives (two triangles per square) and reports native megapixels per second.
void BM_Raster(benchmark::State& state) {
  const Prim prim = (Prim)state.range(0);
  const int scale = (int)state.range(1);
  const bool wide = state.range(2) != 0;
  gr_use_table_for_tests(nullptr, 0);
  sw_renderer_set_scale(scale);
  gpu_reset_state(1);
  uint16_t* vram = gpu_get_vram();
  for (int i = 0; i < 1024 * 512; ++i) vram[i] = (uint16_t)(i * 2654435761u >> 17) | 1;
  if (wide) {
    sw_wide_configure(426, 53);
    sw_wide_set_target(0);
  }
  sw_set_texture_filter(prim == kBilinear);
  const uint16_t page = prim == kTex4 || prim == kShadedTex4 ? 0x008 : (prim == kTex8 ? 0x088 : 0x108);
  int64_t pixels = 0;
  for (auto _ : state) {
    for (int sy = 0; sy < 3; ++sy) {
      for (int sx = 0; sx < 4; ++sx) {
        const int x = 8 + sx * 70, y = 8 + sy * 70;
        switch (prim) {
          case kFlat:
            sw_draw_flat_triangle(x, y, x + 64, y, x, y + 64, 0x1234);
            sw_draw_flat_triangle(x, y + 64, x + 64, y, x + 64, y + 64, 0x1234);
            break;
          case kGouraud:
            sw_draw_gouraud_triangle(x, y, 0x001F, x + 64, y, 0x03E0, x, y + 64, 0x7C00);
            sw_draw_gouraud_triangle(x, y + 64, 0x7C00, x + 64, y, 0x03E0, x + 64, y + 64, 0x001F);
            break;
          case kSprite15:
            sw_draw_textured_rect(x, y, 64, 64, 0, 0, 0, 480, page);
            break;
          case kShadedTex4:
            sw_draw_shaded_textured_triangle(x, y, 0, 0, 0x0000FF, x + 64, y, 63, 0, 0x00FF00, x, y + 64, 0, 63,
                                             0xFF0000, 0, 480, page, 0);
            sw_draw_shaded_textured_triangle(x, y + 64, 0, 63, 0xFF0000, x + 64, y, 63, 0, 0x00FF00, x + 64, y + 64,
                                             63, 63, 0x808080, 0, 480, page, 0);
            break;
          default:
            sw_draw_textured_triangle(x, y, 0, 0, x + 64, y, 63, 0, x, y + 64, 0, 63, 0, 480, page);
            sw_draw_textured_triangle(x, y + 64, 0, 63, x + 64, y, 63, 0, x + 64, y + 64, 63, 63, 0, 480, page);
            break;
        }
        pixels += 64 * 64;
      }
    }
  }
  state.counters["Mpix_per_s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
  sw_set_texture_filter(0);
  sw_wide_configure(0, 0);
  sw_renderer_set_scale(1);
}

void raster_args(benchmark::internal::Benchmark* b) {
  for (int prim = kFlat; prim <= kShadedTex4; ++prim)
    for (int scale : {1, 2, 4})
      for (int wide : {0, 1}) b->Args({prim, scale, wide});
  b->ArgNames({"prim", "scale", "wide"});
}
BENCHMARK(BM_Raster)->Apply(raster_args)->Unit(benchmark::kMicrosecond);

// Shaded and textured polygons through the GP0 port into the software rasteriser, with E1h's dither bit off and
// on (the software back end draws both alike: it has no dithering): 64 x 64 quads, native megapixels per second.
void BM_Gp0FillRate(benchmark::State& state) {
  const int kind = (int)state.range(0);  // 0 Gouraud quad, 1 textured quad (4-bit), 2 shaded textured quad
  const bool dither = state.range(1) != 0;
  gr_use_table_for_tests(nullptr, 0);
  sw_renderer_set_scale(1);
  gpu_reset_state(1);
  uint16_t* vram = gpu_get_vram();
  for (int i = 0; i < 1024 * 512; ++i) vram[i] = (uint16_t)(i * 2654435761u >> 17) | 1;
  const auto xy = [](int x, int y) { return (uint32_t)(x & 0x7FF) | ((uint32_t)(y & 0x7FF) << 16); };
  std::vector<uint32_t> w = {0xE1000008u | (dither ? 0x200u : 0u), 0xE3000000, 0xE4000000u | (511u << 10) | 1023u,
                             0xE5000000};
  for (int sy = 0; sy < 3; ++sy)
    for (int sx = 0; sx < 4; ++sx) {
      // Slightly rotated so that both texture axes and every colour change along each span.
      const int x = 8 + sx * 72, y = 8 + sy * 72;
      const uint32_t p0 = xy(x + 4, y), p1 = xy(x + 64, y + 4), p2 = xy(x, y + 60), p3 = xy(x + 60, y + 64);
      if (kind == 0)
        w.insert(w.end(), {0x380000FFu, p0, 0x0000FF00u, p1, 0x00FF0000u, p2, 0x00808080u, p3});
      else if (kind == 1)
        w.insert(w.end(), {0x2C808080u, p0, 0x78000000u, p1, 0x00083F00u, p2, 0x3F00u, p3, 0x3F3Fu});
      else
        w.insert(w.end(), {0x3C0000FFu, p0, 0x78000000u, 0x0000FF00u, p1, 0x00083F00u, 0x00FF0000u, p2, 0x3F00u,
                           0x00808080u, p3, 0x3F3Fu});
    }
  int64_t pixels = 0;
  for (auto _ : state) {
    for (uint32_t word : w) gpu_write_gp0(word);
    pixels += 12 * 64 * 64;
  }
  state.counters["Mpix_per_s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Gp0FillRate)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"kind", "dither"})
    ->Unit(benchmark::kMicrosecond);

void BM_Scanout640x480(benchmark::State& state) {
  gr_use_table_for_tests(nullptr, 0);
  gpu_reset_state(1);
  std::vector<uint32_t> out(640 * 480);
  for (auto _ : state) {
    benchmark::DoNotOptimize(gr_render_display(out.data(), 640 * 4, 0, 0, 640, 480));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Scanout640x480)->Unit(benchmark::kMillisecond);

}  // namespace
