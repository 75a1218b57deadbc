// The road from a real keyboard to the guest, end to end in an X11 window (run under xvfb-run): xdotool presses X
// in the focused window, SDL's keyboard state sees it, player 1's keyboard bindings turn it into Cross, the
// per-frame pipeline applies it to real SIO0 and the pad-poll guest program reads it through the registers.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "input/input_config.h"
#include "input/pad_pipeline.h"
#include "input/player_devices.h"
#include "input/sio.h"
#include "pad_guest_support.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

namespace {

bool xdotool(const char* action, const char* key) {
  const PlatRunResult r = plat_run({"xdotool", action, key}, {}, nullptr, nullptr, 10000);
  return r.exit_code == 0;
}

TEST(KeyboardPadWindow, XdotoolKeyDownReachesTheGuestAsCross) {
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_Window* w = pad_guest_support::open_focused_window("tovrik input");
  ASSERT_NE(w, nullptr);

  testing::internal::CaptureStdout();
  load_input_config_in(tovrik_test_dir());
  sio_init();
  g_players[0].source = 1;
  g_players[0].mode = 2;
  refresh_player_devices();
  testing::internal::GetCapturedStdout();

  ASSERT_TRUE(xdotool("keydown", "x"));
  const Uint8* keys = SDL_GetKeyboardState(nullptr);
  for (int i = 0; i < 500 && !keys[SDL_SCANCODE_X]; ++i) {
    SDL_PumpEvents();
    SDL_Delay(10);
  }
  ASSERT_TRUE(keys[SDL_SCANCODE_X]) << "SDL never saw the key";
  for (int frame = 0; frame < 3; ++frame) {
    SDL_PumpEvents();
    mod_controller_source_begin_frame();
    sample_pad_into_sio(-1);
  }
  const std::vector<uint32_t> replies = pad_guest_support::run_pad_poll();
  EXPECT_EQ(replies, (std::vector<uint32_t>{0xFF, 0x41, 0x5A, 0xFF, 0xBF}));

  xdotool("keyup", "x");
  SDL_DestroyWindow(w);
  SDL_Quit();
}

}  // namespace
