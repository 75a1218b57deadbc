// The development switch PSX_DEV_INPUT, read once per process: this file is built once per value (TOVRIK_ENV_CASE
// 1: " Yes ", which is on; 2: "2", which is off). On, every connected gamepad and the keyboard feed the first port
// even without a configured player, and the port stays plugged in.
#include <cstdlib>

#include "gamepad_fixture.h"
#include "input/debug_input.h"

namespace {

using namespace padtest;

#if TOVRIK_ENV_CASE == 1
const bool s_env = (setenv("PSX_DEV_INPUT", " Yes ", 1), true);

TEST_F(Gamepads, DevInputYesWithBlanksIsOnAndPlugsPortZero) {
  EXPECT_TRUE(dev_any_input_enabled());
  add("Test Pad");
  refresh();
  EXPECT_EQ(sio_get_pad_connected(0), 1) << "player 1 without a source";
  refresh();
  EXPECT_EQ(sio_get_pad_connected(0), 1) << "after each refresh";
  EXPECT_EQ(sio_get_pad_connected(1), 0) << "port 1 is not fed";
}

TEST_F(Gamepads, DevInputFeedsPortZeroFromTheKeyboardAndEveryGamepad) {
  VirtualPad& a = add("Test Pad");
  VirtualPad& b = add("Other Pad", 0x1111, 0x2222);
  button(a, kA, true);          // Cross
  button(b, kB, true);          // Circle
  g_keys[0x1D] = 1;             // Z: Square
  axis(b, kRightX, 32767);
  PsxNetPad p;
  ASSERT_TRUE(capture_pad_slot_view(0, &p, false, false));
  EXPECT_EQ(pad_text(p), "1FFF 8080FF80 t1 p1");
  EXPECT_FALSE(capture_pad_slot_view(1, &p, false, false)) << "only port 0";
  PsxNetPad own;
  EXPECT_FALSE(capture_pad_slot_exclusive(0, &own, -1)) << "netplay never uses the switch";

  uint8_t s[4];
  ASSERT_TRUE(psx_mod_read_local_pad_sticks(0, s));
  EXPECT_EQ(s[2], 255);
  sio_init();
  apply_input_override_to_sio(0xFFDF);
  EXPECT_EQ(g_pad.stick[0][0], 255) << "a sourceless player under the switch counts as analog";
}
#else
const bool s_env = (setenv("PSX_DEV_INPUT", "2", 1), true);

TEST_F(Gamepads, DevInputTwoIsOff) {
  EXPECT_FALSE(dev_any_input_enabled());
  add("Test Pad");
  refresh();
  EXPECT_EQ(sio_get_pad_connected(0), 0);
  PsxNetPad p;
  EXPECT_FALSE(capture_pad_slot_view(0, &p, false, false));
}
#endif

}  // namespace
