// Native-wide surfaces on the machine's driver (Mesa's llvmpipe in CI): the flush of one textured batch of 64
// triangles with a wide target current (drawn again into the wide surface) against the same batch without one
// (the ratio and the GL draw calls per batch), a 320 x 240 feedback copy between two wide surfaces at scale 2, the
// deferred queue's replay per record and a dynamic-resolution step each way with its phase split.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gl/gl_dynres.h"
#include "gl/gl_hiw.h"
#include "gl/gl_wide.h"
#include "gpu/gpu.h"
#include "gpu/sw_renderer.h"
#include "platform/plat_time.h"
#include "support/gl_fixture.h"

namespace {
const uint16_t kPage15 = 8 | (2 << 7);
const float kRgb[9] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};

bool up(benchmark::State& state, int scale) {
  if (!gl_test_window() || !gl_test_renderer_up(scale)) {
    state.SkipWithError("GL unavailable");
    return false;
  }
  s_vram = gpu_get_vram();
  sw_renderer_rebind_vram(gpu_get_vram());
  flush_cpu_upload();
  s_wide_fast = 0;  // every batch is drawn into the wide surface
  return true;
}

// One batch of 64 small triangles spread over the display, some of them into the margins.
void fill_batch() {
  for (int i = 0; i < 64; ++i) {
    const int x = (i % 16) * 22 - 20, y = (i / 16) * 50 + 10;
    const int32_t xs[3] = {x, x + 16, x}, ys[3] = {y, y, y + 16}, us[3] = {0, 16, 0}, vs[3] = {0, 0, 16};
    gpu_textured_triangle(xs, ys, us, vs, kRgb, kPage15, 0, 480, 1, -1, nullptr);
  }
}

// ns per batch flush (the batch is filled outside the clock).
double flush_ns(int batches, uint64_t* calls) {
  uint64_t ticks = 0;
  const uint64_t c0 = s_gl_draw_calls;
  for (int i = 0; i < batches; ++i) {
    fill_batch();
    const uint64_t t0 = plat_perf_counter();
    flush_tex_batch_impl();
    glFinish();
    ticks += plat_perf_counter() - t0;
  }
  *calls = s_gl_draw_calls - c0;
  return (double)ticks * 1e9 / (double)plat_perf_frequency() / batches;
}

void BM_GlWideBatchFlush(benchmark::State& state) {
  if (!up(state, 1)) return;
  // The direct form: the wide draw happens inside the flush, not in a later queue replay.
  setenv("PSX_GL_WIDE_QUEUE", "0", 1);
  hiw_test_reread_env();
  glb_wide_configure(368, 24);
  uint64_t calls_wide = 0, calls_plain = 0;
  double wide = 0, plain = 0;
  for (auto _ : state) {
    glb_wide_set_target(0);
    wide = flush_ns(50, &calls_wide);
    glb_wide_disable_target();
    plain = flush_ns(50, &calls_plain);
    state.SetIterationTime(wide * 1e-9);
  }
  state.counters["plain_ns"] = plain;
  state.counters["wide_over_plain"] = plain > 0 ? wide / plain : 0.0;
  state.counters["calls_wide"] = (double)calls_wide / 50.0;
  state.counters["calls_plain"] = (double)calls_plain / 50.0;
  glb_wide_configure(0, 0);
  unsetenv("PSX_GL_WIDE_QUEUE");
  hiw_test_reread_env();
}
BENCHMARK(BM_GlWideBatchFlush)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

void BM_GlWideFeedbackCopyScale2(benchmark::State& state) {
  if (!up(state, 2)) return;
  glb_wide_configure(368, 24);
  glb_wide_clear(0, 0, 512, 0x1234);
  glb_wide_clear(320, 0, 512, 0x4321);
  glb_wide_set_target(320);
  glFinish();
  for (auto _ : state) {
    const uint64_t t0 = plat_perf_counter();
    glb_wide_feedback_rect(0, 0, 0, 320, 0, 320, 240, 128, 128, 128, 0, 0);
    glFinish();
    state.SetIterationTime((double)(plat_perf_counter() - t0) / (double)plat_perf_frequency());
  }
  glb_wide_configure(0, 0);
}
BENCHMARK(BM_GlWideFeedbackCopyScale2)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace


namespace {
// ns per queued record replayed into one wide surface (64-triangle textured batches, the replay timed alone).
void BM_GlQueueReplayPerRecord(benchmark::State& state) {
  if (!up(state, 1)) return;
  glb_wide_configure(368, 24);
  glb_wide_set_target(0);
  const int records = 32;
  for (auto _ : state) {
    for (int i = 0; i < records; ++i) {
      fill_batch();
      flush_tex_batch_impl();
    }
    glFinish();
    const uint64_t t0 = plat_perf_counter();
    hiw_flush_queue();
    glFinish();
    state.SetIterationTime((double)(plat_perf_counter() - t0) / (double)plat_perf_frequency() / records);
  }
  state.counters["pool_floats"] = (double)s_hq_vcap;
  glb_wide_configure(0, 0);
}
BENCHMARK(BM_GlQueueReplayPerRecord)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One dynamic-resolution step 2 -> 4 (argument 0) or 4 -> 2 (argument 1) with its phases.
void BM_GlDynApply(benchmark::State& state) {
  if (!up(state, 4)) return;
  gl_renderer_set_dynamic_resolution(1);
  const bool down = state.range(0) == 1;
  GlDynresStats st{};
  for (auto _ : state) {
    state.PauseTiming();
    gl_renderer_step_internal_scale_now(down ? 4 : 2);
    glFinish();
    state.ResumeTiming();
    const uint64_t t0 = plat_perf_counter();
    gl_renderer_step_internal_scale_now(down ? 2 : 4);
    glFinish();
    state.SetIterationTime((double)(plat_perf_counter() - t0) / (double)plat_perf_frequency());
    gl_renderer_dynres_stats(&st);
  }
  state.counters["drain_ms"] = st.drain_ms;
  state.counters["copy_ms"] = st.copy_ms;
  state.counters["rects_back_ms"] = st.rects_back_ms;
  state.counters["wide_ms"] = st.wide_ms;
  gl_renderer_set_dynamic_resolution(0);
  gl_test_renderer_restart(1);
}
BENCHMARK(BM_GlDynApply)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
}  // namespace
