// The renderer's side of render passes on the machine's driver (llvmpipe in CI): one begin plus end over a 320x240
// rectangle at scale 4, taking fresh backups against reusing those of the previous pass (ms each, ratio), and one
// stereo pair whose eyes draw a rectangle, with and without the eyes' baseline reuse (ms).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "gpu/sw_renderer.h"
#include "platform/plat_time.h"
#include "present/render_pass_gl.h"
#include "present/render_pass_internal.h"
#include "present/stereo.h"
#include "support/gl_fixture.h"
#include "support/guest_machine.h"

namespace {

bool up(benchmark::State& state) {
  tovrik_boot_guest_machine();
  if (!gl_test_window() || !gl_test_renderer_up(4)) {
    state.SkipWithError("GL unavailable");
    return false;
  }
  s_vram = gpu_get_vram();
  sw_renderer_rebind_vram(s_vram);
  flush_cpu_upload();
  return true;
}

double ms_of(int reuse, int n) {
  const uint64_t t0 = plat_perf_counter();
  for (int i = 0; i < n; i++) {
    gl_renderer_stereo_begin(0, 0, 320, 240, reuse);
    gl_renderer_stereo_end(0, 0);
  }
  glFinish();
  return double(plat_perf_counter() - t0) * 1000.0 / double(plat_perf_frequency()) / n;
}

void BM_PassBeginEnd(benchmark::State& state) {
  if (!up(state)) return;
  double fresh = 0, reused = 0;
  for (auto _ : state) {
    fresh = ms_of(0, 8);
    reused = ms_of(1, 8);
  }
  state.counters["fresh_ms"] = fresh;
  state.counters["reused_ms"] = reused;
  state.counters["ratio"] = reused > 0 ? fresh / reused : 0;
}
BENCHMARK(BM_PassBeginEnd)->Unit(benchmark::kMillisecond)->Iterations(5);

int draw_eye(CPUState*, void*, uint32_t eye) {
  glb_draw_flat_rect(16, 16, 200, 120, eye ? 0x03E0 : 0x001F);
  return 1;
}

void BM_StereoPair(benchmark::State& state) {
  if (!up(state)) return;
  setenv("PSX_STEREO_BASELINE", state.range(0) ? "1" : "0", 1);
  render_pass_reset_session();
  CPUState ctx{};
  const RenderPassRequest req{16, 1, 0, 0, 320, 240};
  int published = 0;
  for (auto _ : state) published += render_pair(&ctx, &req, draw_eye, nullptr, 0);
  glFinish();
  state.counters["pairs"] = published;
  state.counters["baseline_reuse"] = double(state.range(0));
}
BENCHMARK(BM_StereoPair)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
