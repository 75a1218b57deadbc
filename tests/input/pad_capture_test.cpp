// Pad capture and mode resolution on SDL2 virtual game controllers: which players are sampled, the keyboard merge,
// claimed buttons, digital and analog views, wheels, host menu capture and presentation policies.
#include <functional>

#include "gamepad_fixture.h"

namespace {

using namespace padtest;

// Sets up players on one virtual pad or the fake keyboard, captures a port, and compares the
// result as one line of text. That line holds the button word, the four stick bytes (left X, left
// Y, right X, right Y), the pad type and the present flag. Button bits are active low, so FFFF
// means nothing is held, and 80 is a centred stick. The pad and the global input state are shared
// by the whole table, so the test loop puts them back to rest before running a case.
int s_policy_answer = 1;
// Holds a copy of the query, so a case can check its fields after the capture has returned.
PSXModControllerPolicyQuery s_last_query;
int answer_policy(const PSXModControllerPolicyQuery* q) {
  s_last_query = *q;
  return s_policy_answer;
}

struct Case {
  const char* name;
  std::function<void(Gamepads&, VirtualPad&)> run;
};

std::string view(int port, bool neutral = false, bool analog_view = false) {
  PsxNetPad p;
  // The pad is printed even when the capture says no, so the output must be filled in on that path
  // too; the first case checks this.
  if (!capture_pad_slot_view(port, &p, neutral, analog_view)) return "none " + pad_text(p);
  return pad_text(p);
}

std::string exclusive(int port) {
  PsxNetPad p;
  if (!capture_pad_slot_exclusive(port, &p, -1)) return "none";
  return pad_text(p);
}

const Case kCases[] = {
    {"player 2 without a source is not sampled",
     [](Gamepads&, VirtualPad&) { EXPECT_EQ(view(1), "none FFFF 80808080 t0 p0"); }},
    {"an analog gamepad player: buttons and real sticks",
     [](Gamepads& f, VirtualPad& pad) {
       f.gamepad_player(0);
       button(pad, kA, true);
       axis(pad, kLeftX, 32767);
       // Cross is bit 14, so FFFF becomes BFFF, and full right on the left stick gives FF in the
       // first byte.
       EXPECT_EQ(view(0), "BFFF FF808080 t1 p1");
     }},
    {"the keyboard word is ANDed into a gamepad player, but not by the exclusive capture",
     [](Gamepads& f, VirtualPad& pad) {
       f.gamepad_player(0);
       button(pad, kB, true);  // Circle
       g_keys[kKeyCross] = 1;
       // Circle clears bit 13 (DFFF) and the Cross key bit 14 (BFFF); ANDed they give 9FFF. The
       // exclusive capture below keeps DFFF.
       EXPECT_EQ(view(0), "9FFF 80808080 t1 p1");
       EXPECT_EQ(exclusive(0), "DFFF 80808080 t1 p1");
     }},
    {"claimed buttons are skipped on port 0 only",
     [](Gamepads& f, VirtualPad& pad) {
       f.gamepad_player(0);
       button(pad, kA, true);
       g_p1_claimed_buttons = 1u << kA;
       EXPECT_EQ(view(0), "FFFF 80808080 t1 p1");
       EXPECT_EQ(exclusive(0), "FFFF 80808080 t1 p1");
       // Frees the pad from player 1 so that player 2 can take it. The button stays down and the
       // claim mask stays set.
       reset_player(g_players[0]);
       f.gamepad_player(1);
       EXPECT_EQ(view(1), "BFFF 80808080 t1 p1") << "port 1 ignores player 1's claims";
     }},
    {"digital mode centres the axes and folds the left stick onto the d-pad; analog_view keeps real sticks with "
     "type 0",
     [](Gamepads& f, VirtualPad& pad) {
       f.gamepad_player(0, 2);
       axis(pad, kLeftY, -32768);
       axis(pad, kRightX, 32767);
       // Stick up clears bit 4 (Up) and gives FFEF, while the right stick is lost. The analog view
       // below reports 00 and FF for those axes and presses nothing.
       EXPECT_EQ(view(0), "FFEF 80808080 t0 p1");
       EXPECT_EQ(view(0, false, true), "FFFF 8000FF80 t0 p1");
       EXPECT_EQ(exclusive(0), "FFEF 80808080 t0 p1");
     }},
    {"a wheel is type 2 with its sticks even in mode 2",
     [](Gamepads& f, VirtualPad& pad) {
       f.gamepad_player(0, 2);
       g_players[0].is_wheel = 1;
       axis(pad, kLeftX, -32768);
       // The wheel wins over mode 2: left X stays 00 and no Left bit is cleared, so nothing is
       // folded onto the d-pad.
       EXPECT_EQ(view(0), "FFFF 00808080 t2 p1");
       EXPECT_EQ(exclusive(0), "FFFF 00808080 t2 p1");
     }},
    {"a keyboard player: its word and its stick keys in analog mode",
     [](Gamepads&, VirtualPad&) {
       g_players[0].source = 1;
       g_keys[kKeyCross] = 1;
       g_keys[kKeyUp] = 1;  // Up and left stick up share the arrow
       // Cross and Up clear bits 14 and 4, giving BFEF, and the shared arrow also drives left Y to
       // 00. Mode 2 below keeps the word and centres the stick.
       EXPECT_EQ(view(0), "BFEF 80008080 t1 p1");
       g_players[0].mode = 2;
       EXPECT_EQ(view(0), "BFEF 80808080 t0 p1");
     }},
    {"neutral and host menu capture give a present idle pad of the resolved type",
     [](Gamepads& f, VirtualPad& pad) {
       f.gamepad_player(0);
       button(pad, kA, true);
       axis(pad, kLeftX, 32767);
       EXPECT_EQ(view(0, true), "FFFF 80808080 t1 p1");
       fake_ui_capture(true);
       EXPECT_EQ(view(0), "FFFF 80808080 t1 p1");
     }},
    {"a policy's answer sets the mode; its query shows the player's state",
     [](Gamepads& f, VirtualPad& pad) {
       f.gamepad_player(0, 1);
       psx_mod_set_controller_presentation_policy(0, answer_policy, 1, 1);
       s_policy_answer = 2;
       axis(pad, kLeftX, 20000);
       button(pad, kDpUp, true);
       // Up clears bit 4 and the folded stick bit 5, hence FFCF. The query's word is FFEF, because
       // it shows the buttons before the policy's answer brings in the fold.
       EXPECT_EQ(view(0), "FFCF 80808080 t0 p1") << "digital now: the stick presses Right too";
       EXPECT_EQ(s_last_query.struct_size, 48u);
       EXPECT_EQ(s_last_query.player_number, 1u);
       EXPECT_EQ(s_last_query.mode, 1u);
       EXPECT_EQ(s_last_query.stick_active, 1u);
       EXPECT_EQ(s_last_query.dpad_active, 1u);
       EXPECT_EQ(s_last_query.buttons, 0xFFEFu);
       EXPECT_EQ(s_last_query.axis[0], 0xC8u) << "sticks are read for the policy";
     }},
    {"a policy returning 3 prints its line and the configured mode stays",
     [](Gamepads& f, VirtualPad&) {
       f.gamepad_player(0, 1);
       psx_mod_set_controller_presentation_policy(0, answer_policy, 1, 1);
       s_policy_answer = 3;
       testing::internal::CaptureStderr();
       EXPECT_EQ(view(0), "FFFF 80808080 t1 p1");
       EXPECT_EQ(testing::internal::GetCapturedStderr(),
                 "tovrik: mod controller policy returned invalid mode 3 (player 1)\n");
     }},
};

TEST_F(Gamepads, Capture) {
  VirtualPad& pad = add("Test Pad");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (PlayerInput& p : g_players) reset_player(p);
    // Players, mod registrations, keys and claims are globals, so a setting left from the previous
    // case would change this one's result.
    mod_pad_fixture_reset();
    std::memset(g_keys, 0, sizeof g_keys);
    g_p1_claimed_buttons = 0;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(pad.joystick, b, 0);
    for (int a = 0; a < 4; ++a) SDL_JoystickSetVirtualAxis(pad.joystick, a, 0);
    // Virtual buttons and axes keep their last values, and the zeros set above reach SDL's
    // joystick state when it updates, so this precedes the case.
    pump();
    c.run(*this, pad);
  }
}

}  // namespace
