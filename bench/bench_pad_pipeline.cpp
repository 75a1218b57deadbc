// The per-frame pad pipeline: microseconds per sample_pad_into_sio with two players on SDL2 virtual game
// controllers, both ports sampled into SIO0. Built twice: as is, and with PSX_DEV_INPUT on (TOVRIK_DEV_INPUT),
// where the first port also scans every connected joystick several times per call.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>

#include "host/host_values.h"
#include "input/input_config.h"
#include "input/pad_pipeline.h"
#include "input/player_devices.h"
#include "input/sio.h"

#ifdef TOVRIK_DEV_INPUT
static const bool s_env = (setenv("PSX_DEV_INPUT", "1", 1), true);
#endif

static SDL_Joystick* attach_pad() {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  d.vendor_id = 0x1234;
  d.product_id = 0x5678;
  d.name = "Bench Pad";
  return SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&d));
}

static void BM_SamplePadIntoSioTwoPads(benchmark::State& state) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  const std::filesystem::path dir = std::filesystem::path(TOVRIK_BENCH_TMP) / "pad_pipeline";
  std::filesystem::create_directories(dir);
  load_input_config_in(dir);
  sio_init();
  SDL_Joystick* a = attach_pad();
  SDL_Joystick* b = attach_pad();
  SDL_JoystickSetVirtualButton(a, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(b, SDL_CONTROLLER_AXIS_LEFTX, 20000);
  SDL_GameControllerUpdate();
  for (PlayerInput& p : g_players) p.source = 2;
  g_offline_pad_count = 2;
  refresh_player_devices();
  for (auto _ : state) {
    mod_controller_source_begin_frame();
    sample_pad_into_sio(-1);
    benchmark::ClobberMemory();
  }
  state.counters["dev_input"] = dev_any_input_enabled() ? 1 : 0;
  for (PlayerInput& p : g_players) close_player(p);
  SDL_JoystickClose(a);
  SDL_JoystickClose(b);
  SDL_Quit();
}
BENCHMARK(BM_SamplePadIntoSioTwoPads)->Unit(benchmark::kMicrosecond);
