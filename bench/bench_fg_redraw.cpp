// One generated frame through the frame-generation tick: a hand-recorded frame of 2000 small flat and Gouraud
// triangles replayed with their recorded places into the generation surface, composed and swapped, at internal
// scale 1 and 4. Counters: CPU and GPU ms per generated frame (the tick's own timer queries, read a frame late) and
// the heap bytes that warm ticks added (mallinfo2, the driver's own allocations included).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <string.h>

#include <vector>

#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "gpu/sw_renderer.h"
#include "present/fg_state.h"
#include "present/fg_tick.h"
#include "support/fg_tick_one.h"
#include "support/gl_fixture.h"

namespace {
constexpr int kTris = 2000;

void record(FgRecordedFrame* f, std::vector<int32_t>* map) {
  const int32_t d[4] = {0, 0, 320, 240};
  memcpy(f->display, d, sizeof d);
  f->valid = 1;
  fg_state_capture(f->draw_state);
  for (int i = 0; i < kTris; ++i) {
    const int x = (i * 37) % 300, y = (i * 53) % 220;
    const int32_t flat[7] = {x, y, x + 12, y, x, y + 12, 0x1234 + i};
    fg_frame_append(f, kRthFlatTri, 0, flat, sizeof flat);
    FgPrim p{};
    const float xs[3] = {(float)x, (float)x + 12, (float)x}, ys[3] = {(float)y, (float)y, (float)y + 12};
    memcpy(p.sx, xs, sizeof xs);
    memcpy(p.sy, ys, sizeof ys);
    fg_prims_add(&f->prims, &p);
    map->push_back((int32_t)f->prims.count - 1);
  }
  f->cmd_to_prim = map->data();
}

void BM_FgRedrawTick(benchmark::State& state) {
  const int scale = (int)state.range(0);
  if (!gl_test_window() || !gl_test_renderer_up(scale)) {
    state.SkipWithError("GL unavailable");
    return;
  }
  s_vram = gpu_get_vram();
  sw_renderer_rebind_vram(gpu_get_vram());
  static FgHistory h{};
  std::vector<int32_t> map_a, map_b;
  memset(&h, 0, sizeof h);
  record(&h.frames[0], &map_a);
  record(&h.frames[1], &map_b);
  g_fg_test_history = &h;
  s_fg_on = 1;
  s_fg_force = 1;  // the bench's own ring state is not the point
  s_fg_pa = 0, s_fg_pb = 1, s_fg_src_older = 0;
  auto one = [] { fg_test_tick_one(); };
  for (int i = 0; i < 4; ++i) one();  // surfaces, programs and the position arrays settle
  glFinish();
  const size_t heap0 = mallinfo2().uordblks;
  double gpu = 0, cpu = 0;
  int measured = 0;
  for (auto _ : state) {
    one();
    glFinish();
    rth_fg_collect_costs();
    gpu += s_fg_gen_gpu_ms, cpu += s_fg_gen_cpu_ms, ++measured;
  }
  const size_t heap1 = mallinfo2().uordblks;
  state.counters["cpu_ms"] = measured ? cpu / measured : 0;
  state.counters["gpu_ms"] = measured ? gpu / measured : 0;
  state.counters["heap_bytes_added"] = (double)(heap1 > heap0 ? heap1 - heap0 : 0);
  g_fg_test_history = nullptr;
  s_fg_force = 0;
  s_fg_on = 0;
  for (FgRecordedFrame& f : h.frames) {
    free(f.cmd_bytes);
    free(f.cmd_offsets);
    fg_prims_free(&f.prims);
  }
  memset(&h, 0, sizeof h);
  fg_surfaces_free();
}
BENCHMARK(BM_FgRedrawTick)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
}  // namespace
