// Per-frame cost of the launcher core's video filters at 1920 x 1080: frame blending (in place, and holding), the
// flash guard on a still picture (its sparse means and one copy into the reference) and on a flashing one (every
// other frame faded pixel by pixel), each against a plain copy of the frame as the baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "recomp_flash_guard.h"
#include "recomp_frame_blend.h"

namespace {

constexpr int kW = 1920, kH = 1080;

std::vector<uint32_t> frame(uint32_t seed) {
  std::vector<uint32_t> f(size_t(kW) * kH);
  for (size_t i = 0; i < f.size(); ++i) f[i] = uint32_t(i * 2654435761u) ^ seed;
  return f;
}

void BM_FrameCopy1080p(benchmark::State& state) {
  const std::vector<uint32_t> src = frame(1);
  std::vector<uint32_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * 4);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameCopy1080p)->Unit(benchmark::kMillisecond);

void BM_FrameBlend1080p(benchmark::State& state) {
  RecompFrameBlend* b = recomp_frame_blend_create();
  std::vector<uint32_t> f = frame(2);
  recomp_frame_blend_apply(b, f.data(), kW, kH, kW * 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(recomp_frame_blend_apply(b, f.data(), kW, kH, kW * 4));
    benchmark::ClobberMemory();
  }
  recomp_frame_blend_destroy(b);
}
BENCHMARK(BM_FrameBlend1080p)->Unit(benchmark::kMillisecond);

void BM_FrameBlendHolding1080p(benchmark::State& state) {
  RecompFrameBlend* b = recomp_frame_blend_create();
  std::vector<uint32_t> f = frame(3);
  recomp_frame_blend_apply(b, f.data(), kW, kH, kW * 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(recomp_frame_blend_apply_holding(b, f.data(), kW, kH, kW * 4));
    benchmark::ClobberMemory();
  }
  recomp_frame_blend_destroy(b);
}
BENCHMARK(BM_FrameBlendHolding1080p)->Unit(benchmark::kMillisecond);

void BM_FlashGuardStill1080p(benchmark::State& state) {
  RecompFlashGuard* g = recomp_flash_guard_create();
  std::vector<uint32_t> f = frame(4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(recomp_flash_guard_apply(g, f.data(), kW, kH, kW * 4));
    benchmark::ClobberMemory();
  }
  recomp_flash_guard_destroy(g);
}
BENCHMARK(BM_FlashGuardStill1080p)->Unit(benchmark::kMillisecond);

// Black and white in turn: the whites are faded, the blacks pass. Each frame is first copied from its source (the
// guard changes it in place), so a copy is part of this figure.
void BM_FlashGuardFlashing1080p(benchmark::State& state) {
  RecompFlashGuard* g = recomp_flash_guard_create();
  const std::vector<uint32_t> black(size_t(kW) * kH, 0xFF000000u), white(size_t(kW) * kH, 0xFFFFFFFFu);
  std::vector<uint32_t> f(black.size());
  int i = 0;
  for (auto _ : state) {
    const std::vector<uint32_t>& src = i++ % 2 ? white : black;
    std::memcpy(f.data(), src.data(), f.size() * 4);
    benchmark::DoNotOptimize(recomp_flash_guard_apply(g, f.data(), kW, kH, kW * 4));
    benchmark::ClobberMemory();
  }
  recomp_flash_guard_destroy(g);
}
BENCHMARK(BM_FlashGuardFlashing1080p)->Unit(benchmark::kMillisecond);

}  // namespace
