// Host input tests on SDL2 virtual game controllers: SDL's game-controller subsystem, pads attached with a name,
// vendor and product (two pads of one name, vendor and product share a GUID), their buttons and axes set and
// pumped; both players, SIO0, the input maps, the keyboard state and every mod extension reset around each case.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <deque>
#include <string>

#include "host/host_values.h"
#include "input/gamepad_eval.h"
#include "input/input_config.h"
#include "input/keybinds.h"
#include "input/local_mouse.h"
#include "input/pad_capture.h"
#include "input/pad_pipeline.h"
#include "input/player_devices.h"
#include "input/sio.h"
#include "input/sio_internal.h"
#include "mod_pad_fixture.h"
#include "support/test_tmp.h"

namespace padtest {

// SDL gamepad numbering.
enum : int { kA = 0, kB = 1, kX = 2, kY = 3, kBack = 4, kStart = 6, kLeftShoulder = 9, kDpUp = 11 };
enum : int { kLeftX = 0, kLeftY = 1, kRightX = 2, kRightY = 3, kLeftTrigger = 4, kRightTrigger = 5 };
// Pad word bits (active low).
enum : uint16_t { kPadStart = 0x0008, kPadUp = 0x0010, kPadL2 = 0x0100, kPadL1 = 0x0400, kPadCross = 0x4000 };
// Keyboard scancodes of player 1's default bindings.
constexpr int kKeyCross = 27, kKeyUp = 82;

struct VirtualPad {
  SDL_Joystick* joystick = nullptr;  // kept open to set its values
  int32_t instance = -1;
};

// The keyboard state the capture reads; all keys up unless a case presses one.
inline uint8_t g_keys[kInputScancodeCount];
inline const InputSdlDeviceState kFakeKeyboard = {[]() -> const uint8_t* { return g_keys; },
                                                   []() -> uint32_t { return 0; }};

inline void pump() { SDL_GameControllerUpdate(); }

// Attaches a virtual game controller with SDL's standard layout; its triggers rest (at SDL2's virtual -32768).
inline VirtualPad attach(const char* name, uint16_t vendor = 0x1234, uint16_t product = 0x5678) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  d.vendor_id = vendor;
  d.product_id = product;
  d.name = name;
  const int index = SDL_JoystickAttachVirtualEx(&d);
  EXPECT_GE(index, 0) << SDL_GetError();
  VirtualPad p;
  p.joystick = SDL_JoystickOpen(index);
  EXPECT_NE(p.joystick, nullptr) << SDL_GetError();
  p.instance = SDL_JoystickInstanceID(p.joystick);
  SDL_JoystickSetVirtualAxis(p.joystick, kLeftTrigger, -32768);
  SDL_JoystickSetVirtualAxis(p.joystick, kRightTrigger, -32768);
  pump();
  return p;
}

inline void detach(VirtualPad& p) {
  if (!p.joystick) return;
  SDL_JoystickClose(p.joystick);
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == p.instance) SDL_JoystickDetachVirtual(i);
  p = VirtualPad{};
  pump();
}

inline void button(const VirtualPad& p, int b, bool down) {
  SDL_JoystickSetVirtualButton(p.joystick, b, down ? 1 : 0);
  pump();
}

// A stick axis as given; a trigger axis as SDL2 will report it, 0..32767 (virtual values map onto half the range).
inline void axis(const VirtualPad& p, int a, int value) {
  int v = value;
  if (a >= kLeftTrigger) v = (int)(((int64_t)value * 65535 + 32766) / 32767) - 32768;  // SDL2: 0..65535 onto 0..32767
  SDL_JoystickSetVirtualAxis(p.joystick, a, (int16_t)v);
  pump();
}

inline std::string guid_of(const VirtualPad& p) {
  char g[64];
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(p.joystick), g, sizeof g);
  return g;
}

inline void reset_player(PlayerInput& p) {
  close_player(p);
  p.source = 0;
  p.device[0] = '\0';
  p.mode = 1;
  p.axis_threshold = 3277;
  p.last_instance_id = -1;
}

// SIO's view of a port, as text: "c<connected> t<kind> r<requested> cfg<capable> b<buttons> s<sticks>".
inline std::string sio_port(int port) {
  char b[96];
  std::snprintf(b, sizeof b, "c%d t%d r%d cfg%d b%04X s%02X%02X%02X%02X", sio_get_pad_connected(port),
                g_pad.analog[port], g_pad.type_req[port] == 0xFF ? -1 : g_pad.type_req[port],
                g_pad.supports_config[port], g_pad.buttons[port], g_pad.stick[port][0], g_pad.stick[port][1],
                g_pad.stick[port][2], g_pad.stick[port][3]);
  return b;
}

inline std::string pad_text(const PsxNetPad& p) {
  char b[64];
  std::snprintf(b, sizeof b, "%04X %02X%02X%02X%02X t%d p%d", p.buttons, p.axis[0], p.axis[1], p.axis[2], p.axis[3],
                p.type, p.present);
  return b;
}

class Gamepads : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }

  void SetUp() override {
    std::memset(g_keys, 0, sizeof g_keys);
    input_sdl_set_device_state(&kFakeKeyboard);
    testing::internal::CaptureStdout();  // keybinds.ini is written: one line
    load_input_config_in(tovrik_test_dir());
    testing::internal::GetCapturedStdout();
    controller_deadzone = 3277;
    controller_anti_deadzone = 0;
    g_p1_claimed_buttons = 0;
    g_offline_pad_count = 2;
    g_headless = false;
    g_rewind_enabled = 0;
    for (PlayerInput& p : g_players) reset_player(p);
    mod_pad_fixture_reset();
    psx_local_mouse_clear();
    sio_init();
  }
  void TearDown() override {
    for (PlayerInput& p : g_players) reset_player(p);
    for (VirtualPad& p : pads) detach(p);
    mod_pad_fixture_reset();
    psx_local_mouse_clear();
    input_sdl_set_device_state(nullptr);
  }
  VirtualPad& add(const char* name, uint16_t vendor = 0x1234, uint16_t product = 0x5678) {
    pads.push_back(attach(name, vendor, product));
    return pads.back();
  }
  // Player `i` on a gamepad in `mode`, devices refreshed (the refresh's lines are swallowed).
  void gamepad_player(int i, uint32_t mode = 1) {
    g_players[i].source = 2;
    g_players[i].mode = mode;
    refresh();
  }
  std::string refresh() {
    testing::internal::CaptureStdout();
    refresh_player_devices();
    return testing::internal::GetCapturedStdout();
  }
  std::deque<VirtualPad> pads;  // stable references
};

}  // namespace padtest
