// Gamepad evaluation on SDL2 virtual game controllers: the button word in analog and digital evaluation, trigger
// thresholds, skipped buttons, native and remapped sticks, and the host shortcut chords.
#include "gamepad_fixture.h"

namespace {

using namespace padtest;

// Each check asks for a fresh button word while one input is held, and that input goes back to
// rest before the next one, since a leftover press would clear a second bit. The word is active
// low, so 0xFFFF means nothing is pressed.
TEST_F(Gamepads, ButtonWordFollowsTheMapAndTheEvaluationMode) {
  VirtualPad& pad = add("Test Pad");
  gamepad_player(0);
  SDL_GameController* gc = g_players[0].gamepad;
  ASSERT_NE(gc, nullptr);
  const PsxSourceMap& map = controller_map_for(g_players[0]);

  // The same stick position is evaluated twice and only the third argument differs. Digital
  // evaluation clears 0x0010 and gives 0xFFEF.
  axis(pad, kLeftY, -32768);
  EXPECT_EQ(controller_pad_buttons(map, gc, true, 0, 0), 0xFFFF) << "analog: the stick presses no d-pad bit";
  EXPECT_EQ(controller_pad_buttons(map, gc, false, 0, 0), 0xFFFF & ~kPadUp) << "digital: the stick presses Up";
  axis(pad, kLeftY, 0);

  // The threshold is exclusive: 3277 against 3277 stays released, 3278 clears 0x0100 and gives
  // 0xFEFF. The fixture rescales trigger values, so the assert first proves that SDL reports
  // exactly 3278; otherwise the boundary would not be tested.
  axis(pad, kLeftTrigger, 3277);
  EXPECT_EQ(controller_pad_buttons(map, gc, true, 3277, 0), 0xFFFF) << "l2 = lefttrigger: 3277 is not past it";
  axis(pad, kLeftTrigger, 3278);
  ASSERT_EQ(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT), 3278);
  EXPECT_EQ(controller_pad_buttons(map, gc, true, 3277, 0), 0xFFFF & ~kPadL2) << "trigger axes count in analog mode";
  axis(pad, kLeftTrigger, 0);

  // The last argument is a mask by SDL button number: bit 9 hides the left shoulder, whose press
  // otherwise clears 0x0400.
  button(pad, kLeftShoulder, true);
  EXPECT_EQ(controller_pad_buttons(map, gc, true, 0, 0), 0xFFFF & ~kPadL1);
  EXPECT_EQ(controller_pad_buttons(map, gc, true, 0, 1u << kLeftShoulder), 0xFFFF) << "a skipped button";
  EXPECT_EQ(controller_pad_buttons(map, nullptr, true, 0, 0), 0xFFFF) << "no pad";
}

TEST_F(Gamepads, SticksAreConvertedNativelyOrDrivenByARemappedEntry) {
  VirtualPad& pad = add("Test Pad");
  gamepad_player(0);
  uint8_t s[4];
  axis(pad, kLeftX, 32767);
  axis(pad, kRightY, -32768);
  // The four bytes are left X, left Y, right X, right Y. Full positive is 255, rest is 128 and
  // full negative is 0.
  pad_sticks_for(g_players[0], 1, s);
  EXPECT_EQ((std::vector<int>{s[0], s[1], s[2], s[3]}), (std::vector<int>{255, 128, 128, 0}));
  axis(pad, kLeftX, 0);
  axis(pad, kRightY, 0);

  // This edits the global map that the player uses. The fixture reloads the input configuration
  // before each case, so the edit does not reach the next one.
  apply_sources_to_map(controller_map, "ls_up", parse_source_list("dpup"));
  button(pad, kDpUp, true);
  pad_sticks_for(g_players[0], 1, s);
  EXPECT_EQ(s[1], 0) << "ls_up = dpup: the d-pad drives the left stick fully";
  EXPECT_EQ(s[0], 128);
  // The d-pad button is still held, so ls_up and the untouched ls_down (lefty+) are active
  // together.
  axis(pad, kLeftY, 32767);
  pad_sticks_for(g_players[0], 1, s);
  EXPECT_EQ(s[1], 255) << "down wins over up on a remapped stick";

  PlayerInput none;
  pad_sticks_for(none, 1, s);
  EXPECT_EQ((std::vector<int>{s[0], s[1], s[2], s[3]}), (std::vector<int>{128, 128, 128, 128}));
}

TEST_F(Gamepads, ShortcutChordsNeedBackUnlessDirect) {
  VirtualPad& pad = add("Test Pad");
  EXPECT_FALSE(hotkey_shortcut_down(1, 1001)) << "player 1 without a gamepad";
  gamepad_player(0);
  struct Row {
    // Codes from 1000 carry a button mask: 1003 is buttons 0 and 1, and 1272 is 1000 + 16 + 256,
    // buttons 4 and 8. From 100 they name an axis, two codes each: 110 is axis 5 negative, 111
    // positive. Code 1 is button 0.
    const char* name;
    int index, code;
    std::vector<int> buttons;
    std::vector<std::pair<int, int>> axes;
    // One bit per shortcut index: 0x2 frees index 1 from Back, 0x1 frees index 0, which also needs
    // rewind enabled.
    uint32_t direct;
    int rewind_enabled;
    bool down;
  };
  const Row rows[] = {
      {"1001 alone", 1, 1001, {kA}, {}, 0, 0, false},
      {"1001 with Back", 1, 1001, {kA, kBack}, {}, 0, 0, true},
      {"1001 direct", 1, 1001, {kA}, {}, 0x2, 0, true},
      {"1001 direct rewind without rewind enabled", 0, 1001, {kA}, {}, 0x1, 0, false},
      {"1001 direct rewind with rewind enabled", 0, 1001, {kA}, {}, 0x1, 1, true},
      {"1003 needs no Back", 2, 1003, {kA, kB}, {}, 0, 0, true},
      {"1003 with one of its buttons", 2, 1003, {kA}, {}, 0, 0, false},
      {"1272 Back + right stick", 0, 1272, {kBack, 8}, {}, 0, 0, true},
      {"code 1: Back + button 0", 1, 1, {kBack, kA}, {}, 0, 0, true},
      {"code 1 without Back", 1, 1, {kA}, {}, 0, 0, false},
      {"101: axis 0 above 16000", 1, 101, {kBack}, {{kLeftX, 16001}}, 0, 0, true},
      {"101 at 16000", 1, 101, {kBack}, {{kLeftX, 16000}}, 0, 0, false},
      {"100: axis 0 below -16000", 1, 100, {kBack}, {{kLeftX, -16001}}, 0, 0, true},
      {"110: axis 5 below -16000 (a trigger never is)", 1, 110, {kBack}, {{kRightTrigger, 32767}}, 0, 0, false},
      {"111: axis 5 above 16000", 1, 111, {kBack}, {{kRightTrigger, 32767}}, 0, 0, true},
      {"codes 27..99 are nothing", 1, 50, {kBack, kA}, {}, 0, 0, false},
      {"code 1000 is nothing", 1, 1000, {kBack}, {}, 0, 0, false},
      {"a mask bit above 25", 1, 1000 + (1 << 26), {kBack}, {}, 0, 0, false},
      {"code 0", 1, 0, {kBack, kA}, {}, 0, 0, false},
  };
  // All rows share one pad, so each row releases what it pressed; a Back left down would satisfy
  // the rows that expect it to be missing.
  for (const Row& r : rows) {
    for (int b : r.buttons) button(pad, b, true);
    for (auto [a, v] : r.axes) axis(pad, a, v);
    g_direct_shortcut_allowed = r.direct;
    g_rewind_enabled = r.rewind_enabled;
    EXPECT_EQ(hotkey_shortcut_down(r.index, r.code), r.down) << r.name;
    for (int b : r.buttons) button(pad, b, false);
    for (auto [a, v] : r.axes) axis(pad, a, a >= kLeftTrigger ? 0 : 0);
  }
}

}  // namespace
