// Presentation costs on the machine's driver (Mesa's llvmpipe in CI): rebuilding the mask stencil of the whole VRAM
// surface at 4x against a 64 x 64 stale box (with their ratio), rescaling the whole VRAM from 4x to 3x, finding the
// window tile of a displayed span (every present in window mode), and recording a present command with four
// on-screen display images into the render-thread ring. GPU work is finished (glFinish) inside each timing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include "gl/gl_coherence.h"
#include "gl/gl_rt.h"
#include "gl/gl_state.h"
#include "present/present_commands.h"
#include "present/present_surfaces.h"
#include "support/gl_fixture.h"

namespace {
// The host's display images while a notification, the volume bar, the rewind strip and a menu are all shown.
struct Image {
  std::vector<uint32_t> px;
  int32_t w, h;
};
Image s_images[4] = {{std::vector<uint32_t>(320 * 32, 0xFF202020u), 320, 32},
                     {std::vector<uint32_t>(16 * 64, 0xFF40C040u), 16, 64},
                     {std::vector<uint32_t>(320 * 40, 0xFF102040u), 320, 40},
                     {std::vector<uint32_t>(256 * 192, 0xC0000000u), 256, 192}};
int give(int i, const uint32_t** p, int32_t* w, int32_t* h) {
  *p = s_images[i].px.data();
  *w = s_images[i].w;
  *h = s_images[i].h;
  return 1;
}
}  // namespace

extern "C" {
int host_osd_image(const uint32_t** p, int32_t* w, int32_t* h) { return give(0, p, w, h); }
int host_osd_volume_image(const uint32_t** p, int32_t* w, int32_t* h) { return give(1, p, w, h); }
int psx_rewind_overlay_image(const uint32_t** p, int32_t* w, int32_t* h) { return give(2, p, w, h); }
int psx_host_menu_overlay_image(const uint32_t** p, int32_t* w, int32_t* h) { return give(3, p, w, h); }
}

namespace {
bool renderer(int scale, bool window_mode) {
  if (!gl_test_window()) return false;
  setenv("PSX_GL_HIRES_WINDOW", window_mode ? "1" : "0", 1);
  const int ok = gl_test_renderer_restart(scale);
  unsetenv("PSX_GL_HIRES_WINDOW");
  return ok && s_out_scale == scale;
}

double rebuild_ms(const GlDirtyRect& box) {
  s_stencil_stale = box;
  s_stencil_valid = 0;
  const uint64_t t0 = rt_now_ns();
  rebuild_mask_stencils();
  glFinish();
  return (double)(rt_now_ns() - t0) / 1e6;
}

void BM_StencilRebuildWholeVsBox(benchmark::State& state) {
  if (!renderer(4, false)) {
    state.SkipWithError("GL at 4x unavailable");
    return;
  }
  double whole = 0, box = 0;
  for (auto _ : state) {
    whole += rebuild_ms(GlDirtyRect{0, 0, 1023, 511, 1});
    box += rebuild_ms(GlDirtyRect{480, 224, 543, 287, 1});
  }
  const double n = (double)state.iterations();
  state.counters["whole_ms"] = whole / n;
  state.counters["box64_ms"] = box / n;
  state.counters["ratio"] = box > 0 ? whole / box : 0;
}
BENCHMARK(BM_StencilRebuildWholeVsBox)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RescaleVram4xTo3x(benchmark::State& state) {
  if (!renderer(4, false)) {
    state.SkipWithError("GL at 4x unavailable");
    return;
  }
  GLuint tex = 0, rb = 0, fbo = 0;
  if (!hr_alloc_surface(3, &tex, &rb, &fbo)) {
    state.SkipWithError("3x surface unavailable");
    return;
  }
  for (auto _ : state) {
    dyn_rescale_rect(s_hr_tex, 0, 0, 4, fbo, 0, 0, 1024, 512, 3);
    glFinish();
  }
  p_glDeleteFramebuffers(1, &fbo);
  p_glDeleteRenderbuffers(1, &rb);
  glDeleteTextures(1, &tex);
}
BENCHMARK(BM_RescaleVram4xTo3x)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WindowTileHit(benchmark::State& state) {
  // Set up once: the benchmark library calls this function again while it settles the iteration count.
  static const bool ready = renderer(4, true) && hiw_ensure(0, 320) && hiw_ensure(640, 960);
  if (!ready || !s_hiw) {
    state.SkipWithError("window mode at 4x unavailable");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(hiw_ensure(650, 950));
}
BENCHMARK(BM_WindowTileHit)->Unit(benchmark::kNanosecond);

void consume(void*, const RtCommandHeader*, const uint8_t*) {}
void no_ctx(void*, int) {}

void BM_RecordPresentFourImages(benchmark::State& state) {
  RtStartConfig c{8u << 20, 8, consume, no_ctx, nullptr, nullptr};
  if (!rt_start(&c)) {
    state.SkipWithError("ring unavailable");
    return;
  }
  const uint32_t args[6] = {0, 0, 320, 240, 1, 0};
  for (auto _ : state) {
    if (!rth_record_present(kRtOpPresentVram, 6, args)) {
      state.SkipWithError("record refused");
      break;
    }
  }
  rt_stop();
  size_t bytes = sizeof(PresentCommandPayload);
  for (const Image& m : s_images) bytes += m.px.size() * 4;
  state.SetBytesProcessed((int64_t)(bytes * state.iterations()));
}
BENCHMARK(BM_RecordPresentFourImages)->Unit(benchmark::kMicrosecond);
}  // namespace
