// One traced pair as the render-pair code records it (open, eight stage additions, commit) in ns, which touches
// only the static ring and the pending record; the JSON and Chrome exports of a full 4096-record ring in µs; and
// the renderer's comparison of its whole VRAM with the CPU copy, as `gl_vram_diff` runs it, in ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "debug/frame_trace.h"
#include "gl/gl_renderer.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "support/gl_fixture.h"

namespace {

uint64_t s_ms = 0;
uint64_t bench_clock() { return ++s_ms; }

void trace_on(const char* cap) {
  setenv("PSX_FRAME_TRACE", "1", 1);
  setenv("PSX_FRAME_TRACE_CAP", cap, 1);
  psx_frame_trace_configure_from_env();
  psx_frame_trace_set_clock(bench_clock);
  psx_frame_trace_reset();
}

void traced_pair(uint64_t attempt) {
  if (!psx_frame_trace_open()) return;
  psx_frame_trace_attempt(attempt, 0, 0);
  for (int s = 0; s < 8; ++s) psx_frame_trace_add(s, 100 + uint64_t(s));
  psx_frame_trace_commit();
}

void BM_FrameTraceOnePair(benchmark::State& state) {
  trace_on("4096");
  uint64_t attempt = 0;
  for (auto _ : state) traced_pair(++attempt);
  benchmark::DoNotOptimize(psx_frame_trace_committed());
}
BENCHMARK(BM_FrameTraceOnePair)->Unit(benchmark::kNanosecond);

void BM_FrameTraceExport4096(benchmark::State& state) {
  trace_on("4096");
  for (uint64_t i = 1; i <= 4096; ++i) traced_pair(i);
  const bool chrome = state.range(0) != 0;
  auto exporter = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
  std::string text(size_t(exporter(nullptr, 0, 0)) + 1, '\0');
  for (auto _ : state) {
    const int n = exporter(nullptr, 0, 0);
    benchmark::DoNotOptimize(exporter(text.data(), n + 1, 0));
  }
  state.SetLabel(chrome ? "chrome" : "json");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FrameTraceExport4096)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GlVramDiffWholeVram(benchmark::State& state) {
  if (!gl_test_window() || gl_test_renderer_up(1) != 1) {
    state.SkipWithError(gl_test_error());
    return;
  }
  s_vram = gpu_get_vram();
  const int32_t all[4] = {0, 0, 1023, 511};
  uint32_t count = 0;
  for (auto _ : state) benchmark::DoNotOptimize(gl_renderer_vram_diff(all, &count, nullptr, nullptr, nullptr));
}
BENCHMARK(BM_GlVramDiffWholeVram)->Unit(benchmark::kMillisecond);

}  // namespace
