// End to end as a player meets a rebinding, in a real X11 window (run under xvfb-run): the launcher's controller
// page moves player 1's Cross from X to C, the game's own reader loads the keybinds.ini the launcher wrote, and a
// key pressed with xdotool in the focused window reaches the pad-poll guest program through the real SIO0: C gives
// Cross, X no longer does.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "binds_fixture.h"
#include "input/input_config.h"
#include "input/pad_pipeline.h"
#include "input/player_devices.h"
#include "input/sio.h"
#include "pad_guest_support.h"
#include "platform/plat_process.h"

using namespace launcher_test;

namespace {

bool xdotool(const char* action, const char* key) {
  const PlatRunResult r = plat_run({"xdotool", action, key}, {}, nullptr, nullptr, 10000);
  return r.exit_code == 0;
}

// Holds `key` down in the focused window until SDL sees it, samples the pads for a few frames, runs the pad-poll
// program and gives back the high byte of the pad word it read (0xBF: Cross alone), then releases the key.
uint32_t pad_high_byte_while_held(const char* key, SDL_Scancode scancode) {
  if (!xdotool("keydown", key)) {
    ADD_FAILURE() << "xdotool keydown " << key << " failed";
    return 0;
  }
  const Uint8* keys = SDL_GetKeyboardState(nullptr);
  for (int i = 0; i < 500 && !keys[scancode]; ++i) {
    SDL_PumpEvents();
    SDL_Delay(10);
  }
  EXPECT_TRUE(keys[scancode]) << "SDL never saw " << key;
  for (int frame = 0; frame < 3; ++frame) {
    SDL_PumpEvents();
    mod_controller_source_begin_frame();
    sample_pad_into_sio(-1);
  }
  const std::vector<uint32_t> replies = pad_guest_support::run_pad_poll();
  EXPECT_EQ(std::vector<uint32_t>(replies.begin(), replies.begin() + 3), (std::vector<uint32_t>{0xFF, 0x41, 0x5A}));
  xdotool("keyup", key);
  for (int i = 0; i < 500 && keys[scancode]; ++i) {
    SDL_PumpEvents();
    SDL_Delay(10);
  }
  return replies[4];
}

TEST(LauncherBindsWindow, CrossMovedFromXToCReachesTheGuestFromC) {
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_Window* w = pad_guest_support::open_focused_window("tovrik launcher binds");
  ASSERT_NE(w, nullptr);

  PsxBinds launcher;
  launcher.load();
  launcher_binds_set_button_slot(launcher.m.get(), 1, 6, 0, SDL_SCANCODE_C);
  ASSERT_STREQ(launcher.m->key_label[0][6], "C");

  testing::internal::CaptureStdout();
  load_input_config_in(launcher.work());
  sio_init();
  g_players[0].source = 1;
  g_players[0].mode = 2;
  refresh_player_devices();
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(pad_high_byte_while_held("c", SDL_SCANCODE_C), 0xBFu) << "C is Cross";
  EXPECT_EQ(pad_high_byte_while_held("x", SDL_SCANCODE_X), 0xFFu) << "X is nothing any more";

  SDL_DestroyWindow(w);
  SDL_Quit();
}

}  // namespace
