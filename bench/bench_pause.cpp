// What every present and every pause-loop pass costs: psx_host_overlay_draw and psx_host_hud_draw with nothing
// installed (nanoseconds, paid by every OpenGL present), and one frozen-frame present (rewind_pause_present) on the
// software presenter of a 1280 x 960 offscreen window with a held 640 x 480 frame (microseconds).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_frame.h"
#include "host/host_hooks.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_video.h"
#include "host/pause_loops.h"

namespace {

void BM_DrawHooksNothingInstalled(benchmark::State& state) {
  psx_host_hooks_reset_for_test();
  for (auto _ : state) {
    psx_host_hud_draw(1280, 960);
    psx_host_overlay_draw(1280, 960);
  }
}
BENCHMARK(BM_DrawHooksNothingInstalled)->Unit(benchmark::kNanosecond);

void BM_FrozenFramePresent1280x960(benchmark::State& state) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return state.SkipWithError("no offscreen video");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  std::string error;
  sdl_window = host_sdl_create_window("bench", 1280, 960, 0, &error);
  sdl_renderer = sdl_window ? host_sdl_create_default_renderer(sdl_window, &error) : nullptr;
  if (!sdl_renderer || ensure_sdl_present_texture(640, 576) != 0) return state.SkipWithError(error.c_str());
  g_logical_w = 640;
  host_sdl_renderer_logical_size(sdl_renderer, 640, 480);
  std::vector<uint32_t> pixels(640 * 480, 0xFF336699u);
  host_sdl_texture_update(sdl_texture, 0, 0, 640, 480, pixels.data(), 640 * 4);
  s_sw_hold_src = {0, 0, 640, 480};
  s_sw_hold_dst = {0, 0, 640, 480};
  s_sw_hold_valid = true;
  for (auto _ : state) rewind_pause_present();
  s_sw_hold_valid = false;
  host_sdl_destroy_present_texture();
  host_sdl_destroy_renderer(sdl_renderer);
  sdl_renderer = nullptr;
  host_sdl_destroy_window(sdl_window);
  sdl_window = nullptr;
  SDL_Quit();
}
BENCHMARK(BM_FrozenFramePresent1280x960)->Unit(benchmark::kMicrosecond);

}  // namespace
