// The controller page: player tabs and the multitap, the two ports' controller modes, input sources with their
// gamepads, dead zones, binding capture (one button, map-all's walk, assist codes, one capture kind at a time) and
// the constant names.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher_fixture.h"
#include "launcher_players.h"

using namespace launcher_test;

namespace {

// Gives each test its own launcher model, built from a PSX game description that the test can
// adjust. Tests then call launcher_model_* functions on m and read the outcome from m.settings,
// which holds the player choices, or from m itself, which holds the page and capture state. Player
// arguments and array indexes count from 0, while the messages count from 1, so index 5 is "player
// 6". Across the tests input source 0 is none, 1 keyboard and 2 gamepad, and PSX pad mode 1 is
// analog and 2 digital.
struct Model {
  Scratch scratch;
  LauncherModel m;
  // The callback runs after the defaults and before launcher_model_init, so a test can override
  // per_player_pad_mode or change the platform. The description is a local that ends with the
  // constructor, so arrays a test hangs on it should be static, as in the assist test.
  explicit Model(const std::function<void(RecompLauncherCGameInfo&)>& given = nullptr) {
    RecompLauncherCGameInfo g = psx_info();
    g.per_player_pad_mode = 1;
    if (given) given(g);
    launcher_model_init(&m, nullptr, &g, nullptr);
  }
};

// player_count is what the game supports; the visible count stays at 2 until the multitap is
// switched on. Toggling does nothing when the game has only two players.
TEST(LauncherPlayers, MultitapShowsTheTabsBeyondTwoPlayers) {
  Model four([](auto& g) { g.player_count = 4; });
  EXPECT_EQ(launcher_model_visible_player_count(&four.m), 2);
  EXPECT_EQ(launcher_model_multitap_available(&four.m), 1);
  launcher_model_toggle_multitap(&four.m);
  EXPECT_EQ(launcher_model_visible_player_count(&four.m), 4);
  EXPECT_EQ(launcher_model_multitap_enabled(&four.m), 1);

  Model eight([](auto& g) { g.player_count = 8; });
  launcher_model_toggle_multitap(&eight.m);
  // Selects index 4, a tab that exists only with the multitap on. Switching it off again hides
  // that tab, so the selection has to move to one still shown, index 1.
  launcher_model_open_config(&eight.m, 4);
  launcher_model_toggle_multitap(&eight.m);
  EXPECT_EQ(eight.m.player, 1) << "player 5's tab moves to player 2";

  Model two;
  EXPECT_EQ(launcher_model_multitap_available(&two.m), 0);
  launcher_model_toggle_multitap(&two.m);
  EXPECT_EQ(two.m.settings.multitap, 0) << "two players have no multitap";

  Model digital([](auto& g) {
    g.player_count = 4;
    g.per_player_pad_mode = 0;
    // With per-player modes off, the default of 2 (digital) applies to every seat, leaving no
    // analog seat for the multitap.
    g.default_pad_mode = 2;
  });
  EXPECT_EQ(launcher_model_multitap_analog_available(&digital.m), 0) << "every seat is locked to digital";
}

// Only entries 0 and 1 of pad_mode matter here, one for each port, and a later player's change
// goes to the entry of its port: index 5 writes entry 1.
TEST(LauncherPlayers, PadModeBelongsToThePort) {
  Model model([](auto& g) { g.player_count = 8; });
  RecompLauncherCSettings& s = model.m.settings;
  s.pad_mode[1] = 2;
  // 7 is no valid mode, so a stray write to player 6's own entry would show.
  s.pad_mode[5] = 7;
  // Player 2 must be on a gamepad for the first change, as analog is refused for a keyboard.
  s.input_source[1] = 2;
  launcher_model_set_pad_mode(&model.m, 5, 1);
  EXPECT_EQ(s.pad_mode[1], 1) << "player 6 changes port 2";
  EXPECT_EQ(s.pad_mode[5], 7) << "not player 6's own entry";
  // From here port 2 belongs to a keyboard. Digital goes first so that the refused analog request
  // leaves a 2 that differs from the requested 1.
  s.input_source[1] = 1;
  launcher_model_set_pad_mode(&model.m, 1, 2);
  EXPECT_EQ(s.pad_mode[1], 2) << "digital is always stored";
  launcher_model_set_pad_mode(&model.m, 1, 1);
  EXPECT_EQ(s.pad_mode[1], 2) << "analog is refused while player 2 uses the keyboard";
  launcher_model_set_pad_mode(&model.m, 0, 9);
  EXPECT_EQ(s.pad_mode[0], 2) << "a mode above 2 is stored as digital on port 1";

  Model locked([](auto& g) { g.per_player_pad_mode = 0; });
  const int32_t before = locked.m.settings.pad_mode[0];
  // Asks for whichever mode is not the current one, so the check holds for any default and a write
  // could not go unnoticed.
  launcher_model_set_pad_mode(&locked.m, 0, before == 1 ? 2 : 1);
  EXPECT_EQ(locked.m.settings.pad_mode[0], before) << "modes not chosen per player";
}

// Cycling returns the player index it acted on, not the new source: 12 is clamped to the last
// index, 7. A change of source also sets the mode that suits it.
TEST(LauncherPlayers, SourcesPickTheirModeAndGamepadNames) {
  Model model;
  RecompLauncherCSettings& s = model.m.settings;
  s.input_source[2] = 1;
  s.pad_mode[2] = 2;
  EXPECT_EQ(launcher_model_cycle_player_src(&model.m, 2), 2);
  EXPECT_EQ(s.input_source[2], 2);
  EXPECT_EQ(s.pad_mode[2], 1) << "keyboard to gamepad sets analog";
  s.input_source[3] = 0;
  launcher_model_cycle_player_src(&model.m, 3);
  EXPECT_EQ(s.input_source[3], 1);
  EXPECT_EQ(s.pad_mode[3], 2) << "none to keyboard sets digital";
  EXPECT_EQ(launcher_model_cycle_player_src(&model.m, 12), 7) << "the player is clamped";

  // The instance passed as 3 is stored as 4. The shift by one keeps 0 free to mean no gamepad,
  // even for a pad whose instance is 0.
  launcher_model_set_source(&model.m, 1, 2, 3, nullptr, nullptr);
  EXPECT_STREQ(model.m.pad_name[1], "Gamepad");
  EXPECT_EQ(s.pad_instance[1], 4);
  EXPECT_STREQ(launcher_model_player_src_label(&model.m, 1), "Gamepad");
  // The label takes the name first, then the GUID, then the plain word "Gamepad", so the same call
  // without a name now shows the GUID.
  launcher_model_set_source(&model.m, 1, 2, 3, nullptr, "030000005e0400008e02000014010000");
  EXPECT_STREQ(launcher_model_player_src_label(&model.m, 1), "030000005e0400008e02000014010000")
      << "the GUID stands in for a missing name";
  launcher_model_set_source(&model.m, 1, 2, 3, "Pad Pro", "0300");
  EXPECT_STREQ(launcher_model_player_src_label(&model.m, 1), "Pad Pro");
  // A keyboard has no gamepad identity: the name and GUID passed in are dropped, those left from
  // "Pad Pro" are cleared, and the mode becomes digital.
  launcher_model_set_source(&model.m, 1, 1, 0, "ignored", "ignored");
  EXPECT_STREQ(model.m.pad_name[1], "");
  EXPECT_STREQ(s.gamepad_guid[1], "");
  EXPECT_EQ(s.pad_instance[1], 0);
  EXPECT_EQ(s.pad_mode[1], 2);
  EXPECT_STREQ(launcher_model_player_src_label(&model.m, 1), "Keyboard");
}

// Out-of-range values are pulled to the nearest limit and not rejected. For the dead zone 20 - 30
// gives 0, and 0 + 200 gives 100; the function returns the value it stored.
TEST(LauncherPlayers, DeadZoneAndMouseStayInRange) {
  Model model([](auto& g) { g.mouse_offered = 1; });
  RecompLauncherCSettings& s = model.m.settings;
  s.deadzone_pct[4] = 20;
  EXPECT_EQ(launcher_model_deadzone_delta(&model.m, 4, -30), 0);
  EXPECT_EQ(launcher_model_deadzone_delta(&model.m, 4, 200), 100);
  EXPECT_EQ(s.deadzone_pct[4], 100);
  // Both arguments are out of range: player 40 becomes index 7 and -5 becomes 0.
  launcher_model_set_deadzone(&model.m, 40, -5);
  EXPECT_EQ(s.deadzone_pct[7], 0) << "player and value clamped";

  // Puts player 1 on a gamepad first, so that the mouse source has a GUID to clear. Mouse play
  // counts as the keyboard source, and only the label names the mouse.
  launcher_model_set_source(&model.m, 0, 2, 0, "Pad", "0300");
  launcher_model_set_mouse_source(&model.m, 1);
  EXPECT_EQ(s.input_source[0], 1);
  EXPECT_STREQ(s.gamepad_guid[0], "");
  EXPECT_STREQ(launcher_model_player_src_label(&model.m, 0), "Keyboard + Mouse");
  launcher_model_set_mouse_sensitivity(&model.m, 3.0f);
  EXPECT_FLOAT_EQ(s.mouse_sensitivity, 0.5f);
  launcher_model_set_mouse_bind(&model.m, 2, -7);
  EXPECT_EQ(s.mouse_bind[2], -1);
}

// Follows the walk from one button to the next and compares it with kPsxGamepadBindOrder, so a
// skipped, repeated or reordered button fails.
TEST(LauncherCapture, MapAllWalksEveryPsxButtonInOrder) {
  Model model;
  launcher_model_open_config(&model.m, 0);
  model.m.settings.input_source[0] = 1;
  launcher_model_begin_map_all(&model.m);
  // Starting the walk already selects the first button, so it is recorded before any advance.
  std::vector<int32_t> visited = {model.m.capture_button};
  EXPECT_EQ(model.m.capture_pad, 0) << "a keyboard player captures keys";
  int advances = 0;
  // The limit of 30 keeps a walk that never ends from hanging the test. The 24th advance clears
  // map_all and records nothing, so 24 advances leave 24 visited buttons: the first plus 23 more.
  while (model.m.map_all && advances < 30) {
    launcher_model_map_all_advance(&model.m);
    ++advances;
    if (model.m.map_all) visited.push_back(model.m.capture_button);
  }
  EXPECT_EQ(advances, 24) << "the walk ends on the 24th advance";
  EXPECT_EQ(visited, std::vector<int32_t>(kPsxGamepadBindOrder, kPsxGamepadBindOrder + 24));
  EXPECT_EQ(model.m.capturing, 0);
  EXPECT_EQ(model.m.map_all_pos, 0);

  model.m.settings.input_source[0] = 2;
  // Source 2 alone is not the whole setup: the stored GUID makes this a remembered gamepad, and
  // the capture then reads the pad and not the keyboard.
  std::strcpy(model.m.settings.gamepad_guid[0], "0300");
  launcher_model_begin_map_all(&model.m);
  EXPECT_EQ(model.m.capture_pad, 1) << "a player with a remembered gamepad captures from it";
  EXPECT_EQ(model.m.wait_release, 1);
}

TEST(LauncherCapture, CapturedCodesLandOnlyWhereThePlayerHasTheButton) {
  // The Genesis three-button pad (type 1) has 8 of the profile's 12 buttons.
  Model model([](auto& g) { g.platform_label = "SEGA GENESIS"; });
  RecompLauncherCSettings& s = model.m.settings;
  s.pad_mode[0] = 1;
  launcher_model_open_config(&model.m, 0);
  EXPECT_EQ(launcher_model_active_button_count(&model.m, 0), 8);
  // Returns the size of the profile, 12, and not the 8 buttons of the current pad. A capture may
  // therefore start on a button the pad lacks; the check against the pad comes when a code
  // arrives.
  EXPECT_EQ(launcher_model_begin_capture(&model.m, 5), 12);
  launcher_model_set_captured_key(&model.m, 44);
  EXPECT_EQ(s.key_bind[0][5], 44);
  launcher_model_set_captured_pad(&model.m, 9);
  EXPECT_EQ(s.pad_bind[0][5], 0) << "a key capture takes no pad code";
  // Button 10 lies within the profile's 12 but beyond the 8 of the three-button pad, so the
  // capture starts and the key is dropped.
  launcher_model_begin_capture(&model.m, 10);
  launcher_model_set_captured_key(&model.m, 45);
  EXPECT_EQ(s.key_bind[0][10], 0) << "button 10 is beyond the three-button pad";
  s.pad_mode[0] = 2;
  // No new begin_capture is needed: the refused key left the capture on button 10, and the pad
  // type is looked up again for each code.
  launcher_model_set_captured_key(&model.m, 45);
  EXPECT_EQ(s.key_bind[0][10], 45) << "the six-button pad has it";
  // 12 is one past the last button (0 to 11). The earlier capture stays as it was, which is why
  // capture_button still reads 10.
  EXPECT_EQ(launcher_model_begin_capture(&model.m, 12), 12);
  EXPECT_EQ(model.m.capture_button, 10) << "a button beyond the profile starts nothing";
  launcher_model_begin_pad_capture(&model.m, 40);
  EXPECT_EQ(model.m.capture_pad, 1) << "out of range, the active capture switches to the gamepad";
}

TEST(LauncherCapture, AssistCodesAndOneCaptureKindAtATime) {
  static const char* const kAssist[] = {"Infinite health", "Level select", "Moon jump"};
  // Three values are given and the other five are zero. The arrays are static so that the
  // captureless lambda can name them and the pointers stay valid after it returns.
  static const int32_t kKeys[8] = {4, 5, 6};
  static const int32_t kPads[8] = {1, 2, 1004};
  Model model([](auto& g) {
    g.assist_offered = 1;
    g.assist_labels = kAssist;
    g.assist_count = 3;
    g.assist_pad_index = 3;  // 1-based: "Moon jump" takes a chord
    g.assist_default_keys = kKeys;
    g.assist_default_pad = kPads;
  });
  // An ordinary assist stores the button number plus one, so button 5 becomes 6 and 0 stays free
  // for no binding. The chord assist at index 2 uses other codes, 1032 for the same button. Button
  // 32 is out of range and gives 0.
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(&model.m, 0, 5), 6);
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(&model.m, 2, 5), 1032);
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(&model.m, 0, 32), 0);
  launcher_model_begin_assist_capture(&model.m, 2, 1);
  launcher_model_set_captured_pad(&model.m, 1032);
  EXPECT_EQ(model.m.settings.assist_pad[2], 1032);
  // Brings back the game's own default from kPads, 1004 for index 2, in place of the captured
  // 1032.
  launcher_model_reset_assist_bindings(&model.m);
  EXPECT_EQ(model.m.settings.assist_pad[2], 1004);

  // Button, hotkey and camera captures exclude one another, so starting one has to end whichever
  // was active; otherwise one key press could land in two places.
  launcher_model_begin_capture(&model.m, 3);
  launcher_model_begin_hk_capture(&model.m, 4);
  EXPECT_EQ(model.m.capturing, 0) << "a hotkey capture ends the button capture";
  EXPECT_EQ(model.m.hk_capturing, 1);
  EXPECT_EQ(model.m.hk_index, 4);
  launcher_model_begin_capture(&model.m, 3);
  EXPECT_EQ(model.m.hk_capturing, 0) << "a button capture ends the hotkey capture";
  EXPECT_EQ(model.m.capturing, 1);
  launcher_model_begin_camera_capture(&model.m, 11);
  EXPECT_EQ(model.m.capturing, 0);
  EXPECT_EQ(model.m.camera_capturing, 1);
  // The index must be checked before other captures are ended, or a refused request would still
  // cancel the camera capture.
  launcher_model_begin_hk_capture(&model.m, 20);
  EXPECT_EQ(model.m.camera_capturing, 1) << "hotkey 20 does not exist: nothing changes";
}

// Indexes 11 and 19 are the last button and hotkey; anything outside gives "?" and not null, so
// the result can be printed directly. Relay texts differ: an empty or unknown code gives null,
// which callers have to check.
TEST(LauncherNames, ButtonsHotkeysAndRelayRefusals) {
  EXPECT_STREQ(launcher_button_name(11), "Select");
  EXPECT_STREQ(launcher_button_name(12), "?");
  EXPECT_STREQ(launcher_hotkey_name(19), "Quick load");
  EXPECT_STREQ(launcher_hotkey_name(-1), "?");
  EXPECT_STREQ(launcher_model_relay_error_text("host_relay_spectators", 0),
               "A match carried by the host can't include spectators. Remove them and press Play again.");
  // One side is made a std::string so that the texts are compared and not the pointers. The second
  // argument must change the wording for this code.
  EXPECT_NE(std::string(launcher_model_relay_error_text("relay_unavailable", 1)),
            launcher_model_relay_error_text("relay_unavailable", 0));
  EXPECT_EQ(launcher_model_relay_error_text("", 1), nullptr);
  EXPECT_EQ(launcher_model_relay_error_text("unknown", 1), nullptr);
}

}  // namespace
