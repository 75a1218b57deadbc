// Presentation costs on the machine's driver (Mesa's llvmpipe in CI): rebuilding the mask stencil of the whole VRAM
// surface at 4x against a 64 x 64 stale box (with their ratio), rescaling the whole VRAM from 4x to 3x, finding the
// window tile of a displayed span (every present in window mode), and recording a present command with four
// on-screen display images into the render-thread ring; the PNG writer at 1920 x 1080 against an fwrite of the same
// bytes; and one present at 1280 x 960 (a 640 x 480 CPU frame, the VRAM surface at 4x, a skipped present); and the
// milliseconds per presented frame of a changed 320 x 240 display into 1280 x 960 at scale 1, 2 and 4, without and
// with each post-effect preset, beside the software renderer's present of the same picture (a CPU frame), with the
// pixels the frame's fill ledger counts outside the title's own drawing. GPU work is finished (glFinish) inside each
// timing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include "gl/gl_coherence.h"
#include "gl/gl_fill.h"
#include "gl/gl_rt.h"
#include "gl/gl_sdl.h"
#include "gl/gl_state.h"
#include "present/png_write.h"
#include "present/post_stages.h"
#include "present/present_commands.h"
#include "present/present_hooks.h"
#include "present/present_paths.h"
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
bool s_images_on = true;  // the present benchmarks measure a window without display images
int give(int i, const uint32_t** p, int32_t* w, int32_t* h) {
  if (!s_images_on) {
    *p = nullptr;
    *w = *h = 0;
    return 0;
  }
  *p = s_images[i].px.data();
  *w = s_images[i].w;
  *h = s_images[i].h;
  return 1;
}
}  // namespace

extern "C" {
// The host's display as this benchmark sets it: its own pictures, and no present owed for them.
int host_osd_needs_present(void) { return 0; }
void host_osd_present_done(void) {}
int host_osd_image(const uint32_t** p, int32_t* w, int32_t* h) { return give(0, p, w, h); }
int host_osd_volume_image(const uint32_t** p, int32_t* w, int32_t* h) { return give(1, p, w, h); }
int psx_rewind_overlay_image(const uint32_t** p, int32_t* w, int32_t* h) { return give(2, p, w, h); }
}

namespace {
// The menu picture comes through presentation's host table, filled before main.
int menu_image(const uint32_t** p, int32_t* w, int32_t* h) { return give(3, p, w, h); }
const bool s_menu_image = (g_present_host_hooks.psx_host_menu_overlay_image = menu_image, true);
}  // namespace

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

// The PNG writer's throughput over a 1920 x 1080 picture (MB/s of image bytes), with the ratio of its time to an
// fwrite of the same number of bytes into the same kind of stream.
void BM_PngWriteRgb1080p(benchmark::State& state) {
  const uint32_t w = 1920, h = 1080;
  std::vector<uint8_t> rgb((size_t)w * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (uint8_t)(i * 31 + (i >> 11));
  double png_ns = 0, raw_ns = 0;
  for (auto _ : state) {
    FILE* f = tmpfile();
    uint64_t t0 = rt_now_ns();
    benchmark::DoNotOptimize(png_write_rgb(f, rgb.data(), w, h));
    fflush(f);
    png_ns += (double)(rt_now_ns() - t0);
    fclose(f);
    f = tmpfile();
    t0 = rt_now_ns();
    fwrite(rgb.data(), 1, rgb.size(), f);
    fflush(f);
    raw_ns += (double)(rt_now_ns() - t0);
    fclose(f);
  }
  state.SetBytesProcessed((int64_t)(rgb.size() * state.iterations()));
  state.counters["ratio_to_fwrite"] = raw_ns > 0 ? png_ns / raw_ns : 0;
}
BENCHMARK(BM_PngWriteRgb1080p)->Unit(benchmark::kMillisecond)->Iterations(10);

// A headless 1280 x 960 window for the present benchmarks (the offscreen driver's surfaces keep their first size).
bool present_window() {
  static SDL_Window* win = nullptr;
  if (!win) win = glsdl_create_hidden_window(1280, 960);
  if (!win || !glsdl_make_current(win, s_ctx)) return false;
  s_win = win;
  return true;
}

void done_with_window() {
  s_win = gl_test_window();
  glsdl_make_current(s_win, s_ctx);
  s_images_on = true;
}

void BM_PresentCpuFrame640x480(benchmark::State& state) {
  if (!renderer(1, false) || !present_window()) {
    state.SkipWithError("renderer unavailable");
    return;
  }
  s_images_on = false;
  std::vector<uint32_t> px(640 * 480);
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
  for (auto _ : state) {
    gl_renderer_present(px.data(), 640, 480, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    glFinish();
  }
  done_with_window();
}
BENCHMARK(BM_PresentCpuFrame640x480)->Unit(benchmark::kMicrosecond);

void BM_PresentVramScale4(benchmark::State& state) {
  if (!renderer(4, false) || !present_window()) {
    state.SkipWithError("renderer at 4x unavailable");
    return;
  }
  s_images_on = false;
  for (auto _ : state) {
    s_force_present_remaining = 1;  // every iteration reaches the swap
    gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
    glFinish();
  }
  done_with_window();
}
BENCHMARK(BM_PresentVramScale4)->Unit(benchmark::kMicrosecond);

void BM_PresentSkipped(benchmark::State& state) {
  if (!renderer(4, false) || !present_window()) {
    state.SkipWithError("renderer at 4x unavailable");
    return;
  }
  s_images_on = false;
  gl_renderer_invalidate_present();
  for (int i = 0; i < 9; ++i) gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
  for (auto _ : state) gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
  uint64_t skips = 0;
  gl_renderer_present_probe_take(&skips, nullptr, nullptr, nullptr);
  if (skips < (uint64_t)state.iterations()) state.SkipWithError("presents were not skipped");
  done_with_window();
}
BENCHMARK(BM_PresentSkipped)->Unit(benchmark::kNanosecond);

// ---- Milliseconds per presented frame ----------------------------------------------------------------------------
// The post-effect presets as a player selects them: 0 none, 1 bloom, 2 "fxaa", 3 "fxaa_hq".
void set_preset(int preset) {
  gl_renderer_set_bloom(preset == 1 ? 1.0f : 0.0f);
  gl_renderer_set_post_aa(preset == 2 ? 1 : preset == 3 ? 2 : 0);
}

// A guest frame changed the whole display at scale `state.range(0)`; the present shows it with preset
// `state.range(1)`.
void BM_PresentChangedFrame(benchmark::State& state) {
  const int scale = (int)state.range(0), preset = (int)state.range(1);
  if (!renderer(scale, false) || !present_window()) {
    state.SkipWithError("renderer unavailable at this scale");
    return;
  }
  s_images_on = false;
  set_preset(preset);
  gl_renderer_invalidate_present();
  for (auto _ : state) {
    present_dirty_rect(0, 0, 319, 239, 1);
    gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
    glFinish();
  }
  state.counters["fill_overhead_px"] = (double)gl_fill_published_overhead();
  state.counters["fill_budget_px"] = (double)gl_fill_published_budget();
  set_preset(0);
  done_with_window();
}
BENCHMARK(BM_PresentChangedFrame)
    ->ArgsProduct({{1, 2, 4}, {0, 1, 2, 3}})
    ->ArgNames({"scale", "preset"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// The software renderer's picture (320 x 240 words) presented into the same window.
void BM_PresentSoftwareFrame(benchmark::State& state) {
  if (!renderer(1, false) || !present_window()) {
    state.SkipWithError("renderer unavailable");
    return;
  }
  s_images_on = false;
  std::vector<uint32_t> px(320 * 240);
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
  for (auto _ : state) {
    gl_renderer_present(px.data(), 320, 240, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    glFinish();
  }
  state.counters["fill_overhead_px"] = (double)gl_fill_published_overhead();
  done_with_window();
}
BENCHMARK(BM_PresentSoftwareFrame)->Unit(benchmark::kMillisecond)->MinTime(0.5);
}  // namespace
