// The OpenGL renderer on its render thread (Mesa's llvmpipe in CI): what one recorded primitive costs the
// emulation thread beside the direct GL_BACKEND call of the same triangle (the direct_ns counter and the ratio),
// what the render thread spends replaying one record, and fixture frames (sprites, flat, Gouraud and textured
// triangles, lines, a fill and an upload) per second drawn directly and through the render thread.
#include <benchmark/benchmark.h>

#include <vector>

#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "platform/plat_time.h"
#include "support/gl_fixture.h"

namespace {
const uint16_t kPage15 = 5 | (2 << 7);

bool up(benchmark::State& state) {
  if (!gl_test_window() || !gl_test_renderer_up(1)) {
    state.SkipWithError("GL unavailable");
    return false;
  }
  s_vram = gpu_get_vram();
  sw_renderer_rebind_vram(gpu_get_vram());
  flush_cpu_upload();
  gr_use_table_for_tests(&GL_BACKEND, 1);
  return true;
}

void down() {
  gl_renderer_render_thread_stop();
  gr_use_table_for_tests(nullptr, 0);
}

// ns per direct GL_BACKEND flat triangle (batched; its flushes included).
double direct_ns() {
  const int n = 20000;
  const uint64_t t0 = plat_perf_counter();
  for (int i = 0; i < n; ++i) GL_BACKEND.draw_flat_triangle(100, 100, 106, 100, 100, 106, 0x1234);
  gl_flush_batches(1, 1);
  return (double)(plat_perf_counter() - t0) * 1e9 / (double)plat_perf_frequency() / n;
}

void BM_RecordFlatTriangle(benchmark::State& state) {
  if (!up(state)) return;
  const double direct = direct_ns();
  if (!gl_renderer_render_thread_start(2)) {
    state.SkipWithError("render thread refused");
    return down();
  }
  const GpuRenderBackend* b = gr_current();
  uint64_t ticks = 0, prims = 0;
  for (auto _ : state) {
    const uint64_t t0 = plat_perf_counter();
    for (int i = 0; i < 1000; ++i) b->draw_flat_triangle(100, 100, 106, 100, 100, 106, 0x1234);
    ticks += plat_perf_counter() - t0;
    prims += 1000;
    gl_renderer_render_thread_frame_boundary();  // frames-ahead waits stay outside the clock
  }
  rt_drain();
  RtStats st;
  rt_get_stats(&st);
  down();
  const double rec = (double)ticks * 1e9 / (double)plat_perf_frequency() / (double)prims;
  state.counters["record_ns"] = rec;
  state.counters["direct_ns"] = direct;
  state.counters["ratio"] = direct > 0 ? rec / direct : 0;
  state.counters["replay_ns_per_record"] = st.records ? (double)st.busy_ns / (double)st.records : 0;
  state.SetItemsProcessed((int64_t)prims);
}
BENCHMARK(BM_RecordFlatTriangle)->Unit(benchmark::kMicrosecond);

void fixture_frame(const GpuRenderBackend* b, int f) {
  static std::vector<uint16_t> px(64 * 32, 0x4210);
  b->vram_transfer_in(640, (f * 7) & 255, 64, 32, px.data());
  b->fill_rect(0, 0, 320, 240, (uint16_t)(f & 0x7FFF));
  for (int i = 0; i < 50; ++i) {
    const int x = (i * 37 + f) % 280, y = (i * 23) % 200;
    b->draw_flat_triangle(x, y, x + 30, y + 4, x + 8, y + 28, (uint16_t)(i * 977));
    b->draw_gouraud_triangle(x, y, 0x001F, x + 24, y, 0x03E0, x, y + 24, 0x7C00);
    b->draw_textured_triangle(x, y, 0, 0, x + 16, y, 16, 0, x, y + 16, 0, 16, 0, 480, kPage15);
    b->draw_textured_rect(x, y, 16, 16, 0, 0, 0, 480, kPage15);
    b->draw_line(x, y, x + 40, y + 10, 0x7FFF);
  }
}

void BM_FixtureFrames(benchmark::State& state) {
  if (!up(state)) return;
  const bool threaded = state.range(0) != 0;
  if (threaded && !gl_renderer_render_thread_start(2)) {
    state.SkipWithError("render thread refused");
    return down();
  }
  int f = 0;
  uint32_t word = 0;
  for (auto _ : state) {
    fixture_frame(gr_current(), f++);
    gl_renderer_render_thread_frame_boundary();
  }
  // Both ways end with everything drawn.
  gl_renderer_fbo_peek(0, 0, 2, 1, reinterpret_cast<uint16_t*>(&word));
  down();
  benchmark::DoNotOptimize(word);
  state.SetItemsProcessed(f);
}
BENCHMARK(BM_FixtureFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
