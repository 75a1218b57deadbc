// The host frame: microseconds per vblank headless and with the software presenter (SDL's software renderer on an
// offscreen window, no pacing), the pacer's wake-up lateness over 600 frames at 59.94 Hz (p95 and p99, in
// microseconds), and milliseconds per 640 x 480 upload into the present texture.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "platform/plat_time.h"

namespace {

void filled_display() {
  gpu_init();
  gr_set_scale(1);
  gpu_write_gp1(0x08000001);
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x06C60260);
  gpu_write_gp1(0x07040010);
  uint16_t* vram = gpu_get_vram();
  // The product is cut to 16 bits. As 37 is odd, 65536 consecutive words (64 rows) take every
  // value once before the pattern repeats.
  for (int i = 0; i < 1024 * 512; ++i) vram[i] = uint16_t(i * 37);
  gpu_write_gp1(0x03000000);
}

// SDL reads the driver variables when a subsystem starts, so they are set before the init call.
bool open_presenter() {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // Read at renderer creation, so it has to come first.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  std::string error;
  sdl_window = host_sdl_create_window("bench", 960, 720, kHostWindowResizable, &error);
  sdl_renderer = sdl_window ? host_sdl_create_default_renderer(sdl_window, &error) : nullptr;
  if (!sdl_renderer) return false;
  g_logical_w = 640;
  host_sdl_renderer_logical_size(sdl_renderer, 640, 480);
  // The pixel buffer matches the texture: 640 * 576 = 368640.
  return ensure_sdl_present_texture(640, 576) == 0 && ensure_sdl_pixel_buf_capacity(368640);
}

// Goes from texture to renderer to window, because SDL frees a renderer's textures along with it.
void close_presenter() {
  host_sdl_destroy_present_texture();
  host_sdl_destroy_renderer(sdl_renderer);
  sdl_renderer = nullptr;
  host_sdl_destroy_window(sdl_window);
  sdl_window = nullptr;
  SDL_Quit();
}

void BM_HostFrameHeadless(benchmark::State& state) {
  filled_display();
  g_headless = true;
  present_session_reset();
  for (auto _ : state) {
    HostFrameOutcome out;
    sdl_vblank_present_body(&out);
    benchmark::DoNotOptimize(out);
  }
  g_headless = false;
}
BENCHMARK(BM_HostFrameHeadless)->Unit(benchmark::kMicrosecond);

void BM_HostFrameSoftwarePresent(benchmark::State& state) {
  if (!open_presenter()) {
    state.SkipWithError("no offscreen presenter");
    return;
  }
  filled_display();
  g_headless = false;
  g_frame_period_ms = 0;  // the frames run back to back
  present_session_reset();
  for (auto _ : state) {
    HostFrameOutcome out;
    sdl_vblank_present_body(&out);
    benchmark::DoNotOptimize(out);
  }
  // Puts back about 16.68 ms, so later benchmarks in this process don't inherit the zero period.
  g_frame_period_ms = 1000.0 / 59.94;
  close_presenter();
}
BENCHMARK(BM_HostFrameSoftwarePresent)->Unit(benchmark::kMicrosecond);

void BM_PacerJitter600Frames(benchmark::State& state) {
  const double period_ms = 1000.0 / 59.94;
  std::vector<double> late_us;
  for (auto _ : state) {
    FramePacer pacer{0};
    late_us.clear();
    for (int i = 0; i < 600; ++i) {
      // Copied before the wait, so lateness is measured against the deadline this wait was given.
      // It is 0 on the first pass, which yields no sample.
      const uint64_t deadline = pacer.deadline;
      frame_pacer_wait(&pacer, period_ms);
      if (deadline) late_us.push_back(double(plat_perf_counter() - deadline) * 1e6 / double(plat_perf_frequency()));
    }
  }
  std::sort(late_us.begin(), late_us.end());
  // Truncates to a sample index without interpolating: with 599 samples, p95 reads index 568 and
  // p99 index 592.
  auto pct = [&](double p) { return late_us.empty() ? 0.0 : late_us[size_t(p * double(late_us.size() - 1))]; };
  state.counters["late_p95_us"] = pct(0.95);
  state.counters["late_p99_us"] = pct(0.99);
}
// One iteration already lasts about 10 s, and each iteration clears the samples.
BENCHMARK(BM_PacerJitter600Frames)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Upload640x480(benchmark::State& state) {
  if (!open_presenter()) {
    state.SkipWithError("no offscreen presenter");
    return;
  }
  std::vector<uint32_t> pixels(640 * 480, 0xFF336699u);
  for (auto _ : state) {
    host_sdl_texture_update(sdl_texture, 0, 0, 640, 480, pixels.data(), 640 * 4);
    // Changes one pixel so successive uploads differ.
    pixels[0] ^= 1;
  }
  close_presenter();
}
BENCHMARK(BM_Upload640x480)->Unit(benchmark::kMillisecond);

}  // namespace
