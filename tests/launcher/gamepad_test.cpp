// The launcher's gamepads over SDL2's virtual game controllers (distinct vendor and product ids, so distinct
// GUIDs): eight records and eight open slots of nine pads, the log line of each opened pad, the at-rest limits,
// a held button in the mask, and a detached pad's slot closed by the next poll.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "launcher_input.h"
#include "support/virtual_pad.h"

namespace {

// Drives the launcher's gamepad polling with virtual pads and compares its records, log and state
// queries with what SDL itself reports. A test attaches pads, polls so that the launcher opens
// them, then looks up the SDL joystick by the instance id in the record and moves its inputs. That
// lookup finds open joysticks only, so it also serves as proof that a pad was opened or left
// closed. SDL is started and stopped around each test, which keeps pads from leaking into the next
// one.
class LauncherGamepads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  void TearDown() override {
    // The launcher has to let go of its open pads while SDL is still running, so this comes before
    // the detaching and SDL_Quit.
    launcher_input_shutdown();
    // Detaching a pad shifts the device indexes after it, so the loop runs from the last index
    // down to 0.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) SDL_JoystickDetachVirtual(i);
    SDL_Quit();
  }
  // A virtual pad with SDL's full button and axis set; its device index.
  static int attach(uint16_t product) { return attach_test_pad(product); }
  // The SDL joystick of an opened pad, to drive its virtual inputs.
  static SDL_Joystick* stick(uint32_t id) { return SDL_JoystickFromInstanceID(SDL_JoystickID(id)); }
};

TEST_F(LauncherGamepads, NinePadsGiveEightRecordsAndEightOpenSlots) {
  for (int i = 0; i < 9; ++i) ASSERT_GE(attach(uint16_t(0x100 + i)), 0) << SDL_GetError();
  LauncherGamepadInfo pads[9];
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_input_poll(pads, 8, 0), 8);
  const std::string log = testing::internal::GetCapturedStderr();
  std::set<std::string> guids;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(std::string(pads[i].name), "Tovrik test pad");
    EXPECT_EQ(std::strlen(pads[i].guid), 32u) << pads[i].guid;
    EXPECT_EQ(pads[i].gyro_valid, 0) << "a virtual pad has no gyroscope";
    guids.insert(pads[i].guid);
    // This finds the controller only because the poll has opened it.
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickID(pads[i].instance_id));
    char* mapping = SDL_GameControllerMapping(pad);
    const std::string line = "[launcher] gamepad opened: id=" + std::to_string(pads[i].instance_id) +
                             " name=\"Tovrik test pad\" guid=" + pads[i].guid + " mapping=\"" + mapping + "\"\n";
    // SDL allocated the mapping string for the caller. It can go now that line holds its own copy.
    SDL_free(mapping);
    EXPECT_NE(log.find(line), std::string::npos) << line << "in\n" << log;
    EXPECT_NE(stick(pads[i].instance_id), nullptr) << "pad " << i << " is open";
  }
  EXPECT_EQ(guids.size(), 8u) << "distinct ids give distinct GUIDs";
  // Device index 8 is the ninth pad. Its instance id can be read without opening it, which matters
  // as the test expects it to be closed.
  const SDL_JoystickID ninth = SDL_JoystickGetDeviceInstanceID(8);
  EXPECT_EQ(stick(uint32_t(ninth)), nullptr) << "the ninth pad is neither listed nor opened";
  // The trailing space ends the number, so that id=1 would not be found inside id=10.
  EXPECT_EQ(log.find("id=" + std::to_string(ninth) + " "), std::string::npos);

  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_input_poll(pads, 8, 1), 8);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "open pads are not opened again";
  // Room for no records, or no array to write them to, gives a count of 0 even with nine pads
  // attached.
  EXPECT_EQ(launcher_input_poll(pads, 0, 0), 0);
  EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
}

TEST_F(LauncherGamepads, RestLimitsButtonsAndADetachedPad) {
  ASSERT_GE(attach(0x200), 0) << SDL_GetError();
  LauncherGamepadInfo pads[8];
  testing::internal::CaptureStderr();
  ASSERT_EQ(launcher_input_poll(pads, 8, 0), 1);
  // The captured log is not used, but the capture must be ended, as GoogleTest allows one stderr
  // capture at a time.
  testing::internal::GetCapturedStderr();
  const uint32_t id = pads[0].instance_id;
  SDL_Joystick* js = stick(id);
  ASSERT_NE(js, nullptr);
  EXPECT_EQ(launcher_input_gamepad_at_rest(int(id)), 1);

  const struct {
    const char* name;
    int axis;
    int16_t value;
    // Rest ends at a distance of 8000 from the centre in either direction: 7999 and -7999 still
    // count as rest, -8000 does not.
    int rest;
  } axes[] = {{"left stick at -8000", SDL_CONTROLLER_AXIS_LEFTX, -8000, 0},
              {"left stick at 7999", SDL_CONTROLLER_AXIS_LEFTX, 7999, 1},
              {"left stick at -7999", SDL_CONTROLLER_AXIS_LEFTX, -7999, 1},
              {"trigger at 8000", SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 8000, 0}};
  for (const auto& c : axes) {
    SDL_JoystickSetVirtualAxis(js, c.axis, c.value);
    // Values set on a virtual joystick take effect at the next update, so without this call the
    // query would see the old ones.
    SDL_GameControllerUpdate();
    EXPECT_EQ(launcher_input_gamepad_at_rest(int(id)), c.rest) << c.name;
    // Centring the axis leaves the next row with one moved axis; the update in that row, or the
    // one after the loop, applies it.
    SDL_JoystickSetVirtualAxis(js, c.axis, 0);
  }
  SDL_GameControllerUpdate();
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);

  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_START, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_PADDLE4, SDL_PRESSED);
  SDL_GameControllerUpdate();
  // The bit number in the mask is SDL's button constant, so Start and the fourth paddle each set
  // one bit.
  EXPECT_EQ(launcher_input_gamepad_button_mask(id),
            (1u << SDL_CONTROLLER_BUTTON_START) | (1u << SDL_CONTROLLER_BUTTON_PADDLE4));
  EXPECT_EQ(launcher_input_gamepad_at_rest(int(id)), 0) << "a held button";
  EXPECT_EQ(launcher_input_gamepad_button_mask(int(id) + 1000), 0u) << "a pad not open here";
  // An id with no open pad counts as at rest with no buttons held, so a caller waiting for release
  // is not kept waiting by it.
  EXPECT_EQ(launcher_input_gamepad_at_rest(int(id) + 1000), 1);

  // The argument is a device index and not the instance id; the one attached pad has index 0.
  ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0) << SDL_GetError();
  EXPECT_EQ(launcher_input_poll(pads, 8, 0), 0);
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u) << "the detached pad's slot is closed";
  EXPECT_EQ(launcher_input_gamepad_at_rest(int(id)), 1);
}

}  // namespace
