// VRAM coherence costs: the upload flush's conversion of the whole VRAM (1 MiB of words into 2 MiB of RGBA) in MB/s
// and as a multiple of a plain 2 MiB memcpy, the whole upload flush with its GL work, a whole ensure_cpu read-back
// in ms, and mark_prim_dirty in ns (it runs once per GL primitive). The GL parts run on the machine's driver
// (Mesa's llvmpipe in CI).
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "gl/gl_coherence.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "platform/plat_time.h"
#include "support/gl_fixture.h"

namespace {
constexpr int kWords = 1024 * 512;

void BM_UploadConvertWholeVram(benchmark::State& state) {
  std::vector<uint16_t> src(kWords);
  for (int i = 0; i < kWords; ++i) src[i] = (uint16_t)(i * 40503u);
  std::vector<uint8_t> dst((size_t)kWords * 4), copy((size_t)kWords * 4), from((size_t)kWords * 4, 1);
  const uint64_t t0 = plat_perf_counter();
  for (auto _ : state) {
    gl_upload_convert_rgba(src.data(), 1024, 1024, 512, dst.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  const uint64_t t1 = plat_perf_counter();
  // The same number of plain 2 MiB copies, for the ratio.
  for (int64_t i = 0; i < (int64_t)state.iterations(); ++i) {
    memcpy(copy.data(), from.data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  const uint64_t t2 = plat_perf_counter();
  const double f = (double)plat_perf_frequency(), n = (double)state.iterations();
  const double convert_s = (double)(t1 - t0) / f, memcpy_s = (double)(t2 - t1) / f;
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kWords * 2);  // MB/s of source words
  state.counters["memcpy_2MiB_MBps"] = memcpy_s > 0 ? n * 2.0 * 1048576.0 / memcpy_s / 1e6 : 0.0;
  state.counters["time_vs_memcpy"] = memcpy_s > 0 ? convert_s / memcpy_s : 0.0;
}
BENCHMARK(BM_UploadConvertWholeVram)->Unit(benchmark::kMicrosecond);

bool renderer_up(benchmark::State& state) {
  if (!gl_test_window()) {
    state.SkipWithError(gl_test_error());
    return false;
  }
  if (!gl_test_renderer_up(1)) {
    state.SkipWithError("GL init failed");
    return false;
  }
  s_vram = gpu_get_vram();
  return true;
}

void BM_FlushCpuUploadWholeVram(benchmark::State& state) {
  if (!renderer_up(state)) return;
  for (auto _ : state) {
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    glFinish();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kWords * 2);
}
BENCHMARK(BM_FlushCpuUploadWholeVram)->Unit(benchmark::kMillisecond);

void BM_EnsureCpuWholeVram(benchmark::State& state) {
  if (!renderer_up(state)) return;
  up_add(0, 0, 1023, 511);
  flush_cpu_upload();
  for (auto _ : state) {
    s_gpu_dirty = 1;
    s_cpu_dirty.valid = 0;
    s_pack_dirty = GlDirtyRect{0, 0, 1023, 511, 1};
    ensure_cpu();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kWords * 2);
}
BENCHMARK(BM_EnsureCpuWholeVram)->Unit(benchmark::kMillisecond);

void BM_MarkPrimDirty(benchmark::State& state) {
  int32_t xs[3] = {10, 200, 90}, ys[3] = {20, 40, 180};
  int i = 0;
  for (auto _ : state) {
    xs[0] = 10 + (i & 255);
    ys[2] = 180 + (i & 127);
    mark_prim_dirty(xs, ys, 3);
    ++i;
  }
  benchmark::DoNotOptimize(s_pack_dirty);
  state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_MarkPrimDirty)->Unit(benchmark::kNanosecond);
}  // namespace
