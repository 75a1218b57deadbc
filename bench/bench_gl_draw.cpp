// The GL drawing core's per-primitive cost on the machine's driver (Mesa's llvmpipe in CI): a textured and a flat
// 16-pixel triangle entering their batch (the batch is flushed outside the timed region when it fills), beside the
// software rasteriser drawing the same triangle (the sw_ns counter and the ratio), and a fixture frame of sprites,
// flat and Gouraud triangles and lines with its batches and GL draw calls; and the front end's mixed GP0 stream
// into GL_BACKEND and SW_BACKEND (ns per word; GL draw calls per frame of it); and a precise triangle with vertex
// depth and seam expansion against the same precise triangle without them (ns each, and their ratio).
#include <benchmark/benchmark.h>

#include <vector>

#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "platform/plat_time.h"
#include "support/gl_fixture.h"

namespace {
const uint16_t kPage15 = 5 | (2 << 7);
const int32_t kXs[3] = {100, 106, 100}, kYs[3] = {100, 100, 106}, kUs[3] = {0, 6, 0}, kVs[3] = {0, 0, 6};
const float kRgb[9] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
const uint16_t kCols[3] = {0x1234, 0x1234, 0x1234};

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

// ns per software-rasterised triangle of the same shape, measured once per benchmark.
double sw_ns(bool textured) {
  const int n = 20000;
  const uint64_t t0 = plat_perf_counter();
  for (int i = 0; i < n; ++i) {
    if (textured)
      sw_draw_textured_triangle(100, 100, 0, 0, 106, 100, 6, 0, 100, 106, 0, 6, 0, 480, kPage15);
    else
      sw_draw_flat_triangle(100, 100, 106, 100, 100, 106, 0x1234);
  }
  return (double)(plat_perf_counter() - t0) * 1e9 / (double)plat_perf_frequency() / n;
}

// ns per triangle entering the GL batch, the flushes left out of the clock.
double gl_ns(bool textured) {
  const int n = 20000;
  uint64_t ticks = 0;
  for (int i = 0; i < n; ++i) {
    if (s_tb_n > kGlTexVerts - 3) flush_tex_batch_impl();
    if (s_fb_n > kGlFlatVerts - 3) flush_flat_batch_impl();
    const uint64_t t0 = plat_perf_counter();
    if (textured)
      gpu_textured_triangle(kXs, kYs, kUs, kVs, kRgb, kPage15, 0, 480, 1, -1, nullptr);
    else
      gpu_geometry(GL_TRIANGLES, kXs, kYs, kCols, 3, -1);
    ticks += plat_perf_counter() - t0;
  }
  return (double)ticks * 1e9 / (double)plat_perf_frequency() / n;
}

void finish(benchmark::State& state, bool textured) {
  gl_flush_batches(1, 1);
  glFinish();
  const double sw = sw_ns(textured), gl = gl_ns(textured);
  gl_flush_batches(1, 1);
  state.counters["sw_ns"] = sw;
  state.counters["gl_over_sw"] = sw > 0 ? gl / sw : 0.0;
}

void BM_GlTexturedTriangleEntersBatch(benchmark::State& state) {
  if (!up(state)) return;
  for (auto _ : state) {
    if (s_tb_n > kGlTexVerts - 3) {
      state.PauseTiming();
      flush_tex_batch_impl();
      state.ResumeTiming();
    }
    gpu_textured_triangle(kXs, kYs, kUs, kVs, kRgb, kPage15, 0, 480, 1, -1, nullptr);
  }
  finish(state, true);
}
BENCHMARK(BM_GlTexturedTriangleEntersBatch);

void BM_GlFlatTriangleEntersBatch(benchmark::State& state) {
  if (!up(state)) return;
  for (auto _ : state) {
    if (s_fb_n > kGlFlatVerts - 3) {
      state.PauseTiming();
      flush_flat_batch_impl();
      state.ResumeTiming();
    }
    gpu_geometry(GL_TRIANGLES, kXs, kYs, kCols, 3, -1);
  }
  finish(state, false);
}
BENCHMARK(BM_GlFlatTriangleEntersBatch);

// ns per precise flat triangle entering its batch: with depth (the depth codes, the near test) and wide seams (the
// edges pushed out, attributes extrapolated), or with both off. The flushes are left out of the clock.
double precise_ns(bool depth_seams) {
  gl_renderer_set_pgxp_depth(depth_seams ? 1 : 0);
  gl_renderer_set_pgxp_seam(depth_seams ? 2 : 0);
  const int n = 20000;
  uint64_t ticks = 0;
  for (int i = 0; i < n; ++i) {
    if (s_fb_n > kGlFlatVerts - 3) flush_flat_batch_impl();
    const uint64_t t0 = plat_perf_counter();
    glb_set_precise_triangle(1, kXs[0] << 16, kYs[0] << 16, kXs[1] << 16, kYs[1] << 16, kXs[2] << 16, kYs[2] << 16);
    if (depth_seams) glb_set_depth_triangle(1, 2000.f, 2100.f, 2200.f);
    glb_draw_flat_triangle(kXs[0], kYs[0], kXs[1], kYs[1], kXs[2], kYs[2], 0x1234);
    ticks += plat_perf_counter() - t0;
  }
  flush_flat_batch_impl();
  gl_renderer_set_pgxp_depth(0);
  gl_renderer_set_pgxp_seam(0);
  return (double)ticks * 1e9 / (double)plat_perf_frequency() / n;
}

void BM_GlPreciseDepthAndSeams(benchmark::State& state) {
  // Scale 2: seams are expanded only above native resolution.
  if (!gl_test_window() || !gl_test_renderer_up(2)) {
    state.SkipWithError("GL unavailable");
    return;
  }
  s_vram = gpu_get_vram();
  flush_cpu_upload();
  double with = 0, without = 0;
  const uint64_t depth0 = s_depth_tris, seam0 = s_seam_tris;
  for (auto _ : state) {
    without = precise_ns(false);
    with = precise_ns(true);
  }
  state.counters["plain_ns"] = without;
  state.counters["depth_seams_ns"] = with;
  state.counters["ratio"] = without > 0 ? with / without : 0;
  // Proof that the timed path is the one meant: every depth triangle depth-tested and expanded.
  state.counters["depth_tris"] = double(s_depth_tris - depth0);
  state.counters["seam_tris"] = double(s_seam_tris - seam0);
  gl_test_renderer_down();
}
BENCHMARK(BM_GlPreciseDepthAndSeams)->Iterations(3)->Unit(benchmark::kMillisecond);

uint64_t flat_flushes() {
  uint64_t n = 0;
  for (const GlBatchSite& s : s_batch_sites[kGlSitesFlat]) n += s.count;
  return n;
}

// One fixture frame: 300 sprites in three blend states, 200 flat and 100 Gouraud triangles, 50 lines, none of
// them over the sprites' texture page (that would cost a pack per sprite).
void BM_GlFixtureFrame(benchmark::State& state) {
  if (!up(state)) return;
  uint64_t batches = 0, calls = 0, frames = 0;
  for (auto _ : state) {
    const uint64_t b0 = s_batch_total + flat_flushes(), c0 = s_gl_draw_calls;
    for (int i = 0; i < 300; ++i) {
      s_semi_en = (i & 3) != 0;
      s_semi_mode = i & 1;
      s_prim_rect = true;
      gpu_textured_rect((i * 13) % 600, 260 + (i * 7) % 200, 16, 16, 0, 0, 16, 16, 0, 480, kPage15,
                        s_semi_en ? s_semi_mode : -1);
      s_prim_rect = false;
    }
    s_semi_en = 0;
    for (int i = 0; i < 200; ++i) {
      const int32_t xs[3] = {i * 3, i * 3 + 20, i * 3}, ys[3] = {300, 300, 320};
      gpu_geometry(GL_TRIANGLES, xs, ys, kCols, 3, -1);
    }
    s_prim_shaded = true;
    for (int i = 0; i < 100; ++i) {
      const int32_t xs[3] = {i * 5, i * 5 + 30, i * 5}, ys[3] = {400, 400, 440};
      const uint16_t cs[3] = {0x001F, 0x03E0, 0x7C00};
      gpu_geometry(GL_TRIANGLES, xs, ys, cs, 3, -1);
    }
    for (int i = 0; i < 50; ++i) {
      const int32_t xs[2] = {600, 1000}, ys[2] = {i, i + 30};
      gpu_geometry(GL_LINES, xs, ys, kCols, 2, -1);
    }
    s_prim_shaded = false;
    gl_flush_batches(1, 1);
    glFinish();
    batches += s_batch_total + flat_flushes() - b0;
    calls += s_gl_draw_calls - c0;
    ++frames;
  }
  state.counters["batches_per_frame"] = frames ? (double)batches / (double)frames : 0.0;
  state.counters["draw_calls_per_frame"] = frames ? (double)calls / (double)frames : 0.0;
}
BENCHMARK(BM_GlFixtureFrame)->Unit(benchmark::kMillisecond);

// About 100k words of what a frame's ordering table sends (the GPU benchmark's stream): environment, flat and
// shaded polygons, textured quads, sprites, lines, a fill per frame and a small upload.
std::vector<uint32_t> mixed_stream(int* frames) {
  std::vector<uint32_t> w;
  w.reserve(100000);
  const auto xy = [](int x, int y) { return (uint32_t)(x & 0x7FF) | ((uint32_t)(y & 0x7FF) << 16); };
  unsigned seed = 1;
  const auto rnd = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 16) % (unsigned)n);
  };
  *frames = 0;
  while (w.size() < 100000) {
    w.insert(w.end(), {0xE1000205, 0xE2000000, 0xE3000000, 0xE4000000u | (239u << 10) | 319u, 0xE5000000});
    for (int i = 0; i < 20; ++i) {
      const int x = rnd(300), y = rnd(220);
      w.insert(w.end(), {0x20808080, xy(x, y), xy(x + 16, y), xy(x, y + 16)});
      w.insert(w.end(), {0x30FF0000, xy(x, y), 0x0000FF00, xy(x + 20, y + 4), 0x000000FF, xy(x + 4, y + 20)});
      w.insert(w.end(), {0x2C808080, xy(x, y), 0x00100000, xy(x + 16, y), 0x00850010, xy(x, y + 16), 0x1000,
                         xy(x + 16, y + 16), 0x1010});
      w.insert(w.end(), {0x64808080, xy(x, y), 0x00200000, (16u << 16) | 16u});
      w.insert(w.end(), {0x40FFFFFF, xy(x, y), xy(x + 30, y + 5)});
    }
    w.insert(w.end(), {0x02000000, 0, (240u << 16) | 320u});
    w.insert(w.end(), {0xA0000000, xy(512, 0), (2u << 16) | 4u, 1, 2, 3, 4});
    ++*frames;
  }
  return w;
}

void BM_Gp0Stream(benchmark::State& state) {
  const bool gl = state.range(0) != 0;
  state.SetLabel(gl ? "GL_BACKEND" : "SW_BACKEND");
  if (!up(state)) return;
  int frames = 0;
  const std::vector<uint32_t> words = mixed_stream(&frames);
  gr_use_table_for_tests(gl ? &GL_BACKEND : nullptr, gl ? 1 : 0);
  const uint64_t c0 = s_gl_draw_calls;
  for (auto _ : state) {
    for (uint32_t word : words) gpu_write_gp0(word);
    if (gl) {
      gl_flush_batches(1, 1);
      glFinish();
    }
  }
  state.counters["ns_per_word"] = benchmark::Counter((double)state.iterations() * (double)words.size(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                     benchmark::Counter::kIs1000);
  if (gl && state.iterations() > 0)
    state.counters["draw_calls_per_frame"] =
        (double)(s_gl_draw_calls - c0) / ((double)state.iterations() * (double)frames);
  gr_use_table_for_tests(nullptr, 0);
}
BENCHMARK(BM_Gp0Stream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}  // namespace
