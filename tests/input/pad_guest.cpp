// The road from a host gamepad to the guest, end to end: an SDL2 virtual game controller, player devices, the
// per-frame pipeline as the host frame runs it (events pumped, sources begun, sample_pad_into_sio), real SIO0 and
// the pad-poll guest program, which reads the pad through the registers with interrupt 7.
#include <gtest/gtest.h>

#include <SDL.h>

#include "input/input_config.h"
#include "input/pad_pipeline.h"
#include "input/player_devices.h"
#include "input/sio.h"
#include "pad_guest_support.h"
#include "support/test_tmp.h"

namespace {

using pad_guest_support::run_pad_poll;

TEST(PadGuest, CrossHeldOnAVirtualPadReachesTheGuest) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  testing::internal::CaptureStdout();
  load_input_config_in(tovrik_test_dir());
  sio_init();
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  d.vendor_id = 0x1234;
  d.product_id = 0x5678;
  d.name = "Test Pad";
  SDL_Joystick* j = SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&d));
  ASSERT_NE(j, nullptr) << SDL_GetError();
  g_players[0].source = 2;
  g_players[0].mode = 2;
  refresh_player_devices();
  testing::internal::GetCapturedStdout();
  ASSERT_NE(g_players[0].gamepad, nullptr);

  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  for (int frame = 0; frame < 3; ++frame) {
    SDL_PumpEvents();
    mod_controller_source_begin_frame();
    sample_pad_into_sio(-1);
  }
  EXPECT_EQ(run_pad_poll(), (std::vector<uint32_t>{0xFF, 0x41, 0x5A, 0xFF, 0xBF})) << "a digital pad with Cross held";

  close_player(g_players[0]);
  SDL_JoystickClose(j);
  SDL_Quit();
}

}  // namespace
