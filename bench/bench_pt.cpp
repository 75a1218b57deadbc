// Frame generation's capture on the replay path (Mesa's llvmpipe in CI): the replay of a recorded flat triangle
// through gl_rth_exec with frame generation off and on, on this thread (no render thread runs, so the replay draws
// here), the ratio of the two, and the capture alone (it logs the record and writes its primitive summary).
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
#include "present/fg_state.h"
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

void BM_CaptureCostPerReplayedRecord(benchmark::State& state) {
  if (!gl_test_window() || !gl_test_renderer_up(1)) {
    state.SkipWithError("GL unavailable");
    return;
  }
  s_vram = gpu_get_vram();
  sw_renderer_rebind_vram(gpu_get_vram());
  flush_cpu_upload();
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
}  // namespace
