// Frame generation's capture on the replay path (Mesa's llvmpipe in CI): the replay of a recorded flat triangle
// through gl_rth_exec with frame generation off and on, on this thread (no render thread runs, so the replay draws
// here), the ratio of the two, and the capture alone (it logs the record and writes its primitive summary). And the
// render thread's time per frame spent in swaps, with the swaps on the render thread (0) or handed to the present
// thread (1; it needs a window two threads can share, so it reports an error under EGL's offscreen driver).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "gl/gl_present_thread.h"
#include "gl/gl_state.h"
#include "present/fg_state.h"
#include "present/present_paths.h"
#include "support/gl_fixture.h"

namespace {
// ns per replayed triangle over `n` records, frame generation `fg` on or off.
double replay_ns(int fg, int n) {
  s_fg_on = fg;
  rth_fg_reset();
  s_fg_nbuf = 1;
  s_fg_buf[0] = GlFgRect{0, 0, 1024, 512};
  int32_t w[7] = {10, 10, 200, 20, 40, 180, 0x7C00};
  RtCommandHeader h{};
  h.opcode = kRthFlatTri;
  h.payload_bytes = sizeof w;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    w[0] = 10 + (i & 63);
    gl_rth_exec(nullptr, &h, reinterpret_cast<const uint8_t*>(w));
  }
  gl_flush_batches(0, 0);
  const auto t1 = std::chrono::steady_clock::now();
  RtCommandHeader end{};
  end.opcode = kRthFrameCost;
  gl_rth_exec(nullptr, &end, nullptr);  // closes the cost window the first record opened
  s_fg_on = 0;
  return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count() / n;
}

// ns of the capture alone per triangle (log entry and summary).
double capture_ns(int n) {
  rth_fg_reset();
  s_fg_nbuf = 1;
  s_fg_buf[0] = GlFgRect{0, 0, 1024, 512};
  int32_t w[7] = {10, 10, 200, 20, 40, 180, 0x7C00};
  RtCommandHeader h{};
  h.opcode = kRthFlatTri;
  h.payload_bytes = sizeof w;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    w[0] = 10 + (i & 63);
    rth_fg_capture(&h, reinterpret_cast<const uint8_t*>(w));
  }
  const auto t1 = std::chrono::steady_clock::now();
  return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count() / n;
}

// The renderer up on the guest machine's VRAM; false (the benchmark skipped) without GL.
bool up(benchmark::State& state) {
  if (!gl_test_window() || !gl_test_renderer_up(1)) {
    state.SkipWithError("GL unavailable");
    return false;
  }
  s_vram = gpu_get_vram();
  sw_renderer_rebind_vram(gpu_get_vram());
  flush_cpu_upload();
  return true;
}

void BM_CaptureCostPerReplayedRecord(benchmark::State& state) {
  if (!up(state)) return;
  replay_ns(0, 4000);  // shaders, batches and the log's first growth
  replay_ns(1, 4000);
  double off = 0, on = 0;
  int rounds = 0;
  for (auto _ : state) {
    off += replay_ns(0, 4000);
    on += replay_ns(1, 4000);
    ++rounds;
  }
  off /= rounds;
  on /= rounds;
  state.counters["off_ns"] = off;
  state.counters["on_ns"] = on;
  state.counters["ratio"] = off > 0 ? on / off : 0;
  state.counters["capture_ns"] = capture_ns(4000);
}
BENCHMARK(BM_CaptureCostPerReplayedRecord)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RenderThreadSwapTime(benchmark::State& state) {
  if (!up(state)) return;
  gr_use_table_for_tests(&GL_BACKEND, 1);
  s_pt_want = (int)state.range(0);
  s_pt_slots = 3;
  const bool started = gl_renderer_render_thread_start(2) == 1;
  if (!started || s_pt_on != state.range(0)) {
    gl_renderer_render_thread_stop();
    state.SkipWithError(started ? "present thread refused (a window two threads can share is needed)"
                                : "render thread refused");
  } else {
    auto frame = [](int f) {
      const GpuRenderBackend* b = gr_current();
      b->fill_rect(0, 0, 320, 240, (uint16_t)(f & 0x7FFF));
      gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
      gl_renderer_render_thread_frame_boundary();
    };
    int f = 0;
    for (int i = 0; i < 10; ++i) frame(f++);  // slots, programs and the window's first buffers
    rt_drain();
    const uint64_t swap0 = s_rthf_swap_ns;
    const int first = f;
    for (auto _ : state) frame(f++);
    rt_drain();
    const uint64_t swap = s_rthf_swap_ns - swap0;  // read after the drain: the render thread has gone quiet
    gl_renderer_render_thread_stop();
    state.counters["swap_ms_per_frame"] = (double)swap * 1e-6 / (f - first);
    state.SetItemsProcessed(f - first);
  }
  s_pt_want = 0;
  s_pt_slots = 2;
  gr_use_table_for_tests(nullptr, 0);
}
BENCHMARK(BM_RenderThreadSwapTime)->Arg(0)->Arg(1)->Iterations(240)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
