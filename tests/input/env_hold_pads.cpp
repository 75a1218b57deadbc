// PSX_HOLD_PADS, read once per process: this file is built once per value (TOVRIK_ENV_CASE 1: "fff7", Start held
// on port 0; 2: "ffff,bfff", port 1 plugged in with Cross held). The words replace the sampled buttons every frame.
#include <cstdlib>

#include "gamepad_fixture.h"

namespace {

using namespace padtest;

void frame() {
  mod_controller_source_begin_frame();
  sample_pad_into_sio(-1);
  apply_input_override_port2(-1);
  env_pad_hold_apply();
}

#if TOVRIK_ENV_CASE == 1
const bool s_env = (setenv("PSX_HOLD_PADS", "fff7", 1), true);

TEST_F(Gamepads, HoldPadsFff7HoldsStartOnPortZeroEveryFrame) {
  VirtualPad& pad = add("Test Pad");
  gamepad_player(0);
  button(pad, kA, true);
  testing::internal::CaptureStdout();
  frame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tovrik: PSX_HOLD_PADS 1 port(s)\n");
  EXPECT_EQ(g_pad.buttons[0], 0xFFF7) << "the word replaces the sampled Cross";
  testing::internal::CaptureStdout();
  frame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "read and reported once";
  EXPECT_EQ(g_pad.buttons[0], 0xFFF7);
  EXPECT_EQ(sio_get_pad_connected(1), 0);
}
#else
const bool s_env = (setenv("PSX_HOLD_PADS", "ffff,bfff", 1), true);

TEST_F(Gamepads, HoldPadsTwoWordsPlugPortOneInWithCross) {
  testing::internal::CaptureStdout();
  frame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tovrik: PSX_HOLD_PADS 2 port(s)\n");
  EXPECT_EQ(sio_get_pad_connected(1), 1);
  EXPECT_EQ(g_pad.buttons[1], 0xBFFF);
  EXPECT_EQ(g_pad.buttons[0], 0xFFFF);
  frame();
  EXPECT_EQ(g_pad.buttons[1], 0xBFFF);
}
#endif

}  // namespace
