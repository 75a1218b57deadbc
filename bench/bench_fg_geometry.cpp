// Frame-generation geometry at frame size: fit + placement of 20000 triangles in four views (a rigid scene, and one
// with 30 % of its triangles moving on their own), and the rotation that builds their primitives from the raw
// records. Reported, not gated.
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "present/fg_geometry.h"

namespace {

constexpr int kTris = 20000, kViews = 4;

uint32_t key_of(const float a[4]) {
  uint32_t w[4];
  for (int k = 0; k < 4; ++k) w[k] = (uint32_t)(int32_t)a[k];
  return fg_hash(0x811C9DC5u, w, 4);
}

// Frame A and frame B = R A + T with a small yaw and a step forward, four side-by-side views; with `movers`, every
// third triangle of ten also moves on its own (the sampling then meets outliers, as in a scene with actors).
void build(FgPrimList* a, FgPrimList* b, bool movers = false) {
  const double ang = 0.03, c = cos(ang), s = sin(ang);
  uint32_t x = 12345;
  auto rnd = [&x] { return (x = 1664525u * x + 1013904223u) / 4294967296.0; };
  for (int q = 0; q < kTris; ++q) {
    const int v = q % kViews;
    const float area[4] = {(float)(v * 160), 0, (float)(v * 160 + 159), 239};
    FgPrim pa = {}, pb = {};
    memcpy(pa.area, area, sizeof area);
    memcpy(pb.area, area, sizeof area);
    pa.view_key = pb.view_key = key_of(area);
    pa.prim_key = pb.prim_key = (uint32_t)q;
    for (int k = 0; k < 3; ++k) {
      const double p[3] = {(rnd() - 0.5) * 400, (rnd() - 0.5) * 300, 200 + rnd() * 800};
      double o[3] = {c * p[0] + s * p[2], p[1], -s * p[0] + c * p[2] - 5};
      if (movers && q % 10 < 3) o[0] += 20, o[1] -= 10;
      pa.src[k] = pb.src[k] = (uint32_t)(3 * q + k + 1);
      for (int j = 0; j < 3; ++j) pa.view[3 * k + j] = (float)p[j], pb.view[3 * k + j] = (float)o[j];
      pa.dist[k] = pb.dist[k] = 300;
      pa.sx[k] = (float)(300 * p[0] / p[2]), pa.sy[k] = (float)(300 * p[1] / p[2]);
      pb.sx[k] = (float)(300 * o[0] / o[2]), pb.sy[k] = (float)(300 * o[1] / o[2]);
    }
    fg_prims_add(a, &pa);
    fg_prims_add(b, &pb);
  }
}

void fit_and_place(benchmark::State& st, bool movers) {
  FgPrimList a = {}, b = {};
  build(&a, &b, movers);
  std::vector<FgVertexState> states(3 * kTris);
  std::vector<float> x(3 * kTris), y(3 * kTris);
  FgCamParams p;
  fg_cam_defaults(&p);
  FgCamFit fit;
  for (auto _ : st) {
    if (!fg_cam_fit(&a, &b, &p, &fit, states.data())) st.SkipWithError(fit.reason);
    fg_cam_place(&b, &fit, states.data(), 0.5f, x.data(), y.data(), nullptr);
    benchmark::DoNotOptimize(x.data());
  }
  st.counters["with_own_match"] = fit.with_own_match;
  fg_prims_free(&a), fg_prims_free(&b);
}

void BM_FgFitAndPlace(benchmark::State& st) { fit_and_place(st, false); }
BENCHMARK(BM_FgFitAndPlace)->Unit(benchmark::kMillisecond);

void BM_FgFitAndPlaceMovers(benchmark::State& st) { fit_and_place(st, true); }
BENCHMARK(BM_FgFitAndPlaceMovers)->Unit(benchmark::kMillisecond);

void BM_FgRotate(benchmark::State& st) {
  std::vector<FgRawPrim> raw(kTris);
  for (int q = 0; q < kTris; ++q) {
    raw[q] = {};
    raw[q].cmd_index = (uint32_t)q;
    raw[q].content_hash = (uint32_t)q * 2654435761u;
    const int v = q % kViews;
    const int32_t area[4] = {v * 160, 0, v * 160 + 159, 239};
    memcpy(raw[q].area, area, sizeof area);
  }
  FgHistory h;
  fg_history_init(&h);
  FgRotateInput in = {};
  in.raw = raw.data(), in.raw_count = kTris;
  in.display[2] = 640, in.display[3] = 240;
  const uint32_t payload[8] = {};
  for (auto _ : st) {
    FgRecordedFrame* f = &h.frames[h.current];
    for (int c = 0; c < kTris; ++c) fg_frame_append(f, 9, 0, payload, sizeof payload);
    fg_history_rotate(&h, &in);
  }
  fg_history_free(&h);
}
BENCHMARK(BM_FgRotate)->Unit(benchmark::kMillisecond);

}  // namespace
