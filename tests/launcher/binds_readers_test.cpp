// What the launcher writes is what the game does: the files the binding front end writes, read back by the
// runtime's own readers as the game reads them at start (input.ini, keybinds.ini, config.ini's KeyMap).
#include <gtest/gtest.h>

#include <string>

#include "binds_fixture.h"
#include "input/host_hotkeys.h"
#include "input/input_config.h"
#include "input/keybinds.h"

using namespace launcher_test;

namespace {

// The same text serves as the player's gamepad GUID, the key looked up in controller_maps_by_guid
// and the suffix of the [mapping.<guid>] section, so all three must agree to the letter.
const char* const kGuid = "03000000de280000ff11000001000000";
// SDL forms the keycode of a key without a character by setting bit 30 on its scancode; F5 is
// scancode 62, which gives 0x4000003E.
constexpr int32_t kKeyF5 = 62 | (1 << 30);
// SDL modifier bits differ for the left and right key of a pair, so a combination can name a side.
constexpr uint32_t kModLCtrl = 0x0040, kModRShift = 0x0002, kModLAlt = 0x0100;

// Returns a reference into the map, valid as long as the map is. An unknown name records a failure
// without stopping the test and falls back to the first entry, so the map must not be empty.
const PsxButtonMap& entry(const PsxSourceMap& map, const char* name) {
  for (const PsxButtonMap& b : map)
    if (std::string(b.name) == name) return b;
  ADD_FAILURE() << "no input " << name;
  return map[0];
}

// Finds the runtime's control number by name, so the test does not assume that the launcher's
// input numbers match the runtime's. An unknown name fails the test and yields control 0.
uint32_t runtime_control(const char* name) {
  for (uint32_t c = 0; c < psx_keybinds_button_count(); ++c)
    if (std::string(psx_keybinds_button_name(c)) == name) return c;
  ADD_FAILURE() << "no control " << name;
  return 0;
}

// Makes one change of each sort through the launcher, then loads the files with the runtime's
// readers and checks both the changed entries and some that must have stayed as they were.
TEST(BindsReaders, TheGameReadsWhatTheLauncherWrote) {
  PsxBinds b;
  b.gamepad_player(0, kGuid);
  b.load();
  launcher_binds_set_pad_button(b.m.get(), 1, 6, 1, 10, 0);          // G's cross: the right shoulder
  launcher_binds_set_button_slot(b.m.get(), 1, 6, 0, 27);            // player 1's cross: X
  launcher_binds_set_button_slot(b.m.get(), 1, 6, 1, 513);           // and Mouse1
  launcher_binds_set_hotkey(b.m.get(), 18, kKeyF5, kModLCtrl | kModRShift);  // QuickSave

  // Both streams are captured around the two loads and released before the first assertion, so a
  // failed ASSERT cannot leave a capture open. The stderr text is kept for the last check.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  load_input_config_in(b.work());
  host_keymap_load(b.cfg.c_str());
  testing::internal::GetCapturedStdout();
  const std::string errors = testing::internal::GetCapturedStderr();

  // A missing map has to end the test, because the next lines dereference the iterator.
  const auto it = controller_maps_by_guid.find(kGuid);
  ASSERT_NE(it, controller_maps_by_guid.end()) << "no map for the gamepad";
  // The capture belongs to this gamepad's map alone: its cross moves to button 10, its circle
  // stays on button 1, and the cross of the general map stays on button 0.
  EXPECT_EQ(entry(it->second, "cross").sources, (std::vector<ControllerSource>{{kSourceButton, 10}}));
  EXPECT_EQ(entry(it->second, "circle").sources, (std::vector<ControllerSource>{{kSourceButton, 1}}));
  EXPECT_EQ(entry(controller_map, "cross").sources, (std::vector<ControllerSource>{{kSourceButton, 0}}));

  const uint32_t cross = runtime_control("cross");
  // Slot 0 of the launcher comes back as the primary binding and slot 1 as the alternate.
  EXPECT_EQ(psx_keybinds_get_button(1, cross), 27);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, cross), 513);

  // Modifiers must match exactly: leaving out the right Shift or adding the left Alt to the same
  // key is no match.
  EXPECT_TRUE(host_keymap_match_event(kHostKeyQuickSave, kKeyF5, 62, kModLCtrl | kModRShift));
  EXPECT_FALSE(host_keymap_match_event(kHostKeyQuickSave, kKeyF5, 62, kModLCtrl));
  EXPECT_FALSE(host_keymap_match_event(kHostKeyQuickSave, kKeyF5, 62, kModLCtrl | kModRShift | kModLAlt));
  EXPECT_EQ(errors.find("unknown key"), std::string::npos) << errors;
}

// A hand-edited config.ini may name a hotkey twice, in one KeyMap section or in two, or hide an assignment in the
// tail of a long comment: the row shows the key the game uses, and a capture replaces that very assignment.
TEST(BindsReaders, AHotkeyNamedTwiceShowsAndCapturesWhatTheGameUses) {
  constexpr int32_t kKeyF11 = 68 | (1 << 30);
  // The two characters of "# " and 509 fillers make 511, so a reader that takes lines through a
  // 512-byte buffer would start its next piece exactly at "QuickSave = F2" and bind F2.
  const std::string long_comment = "# " + std::string(509, 'x') + "QuickSave = F2";
  struct Case {
    const char* name;
    std::string before;
    const char* shown;  // what the row shows, and the game matches
    // SDL scancode of the shown key: 64 is F7, and 62 is F5, the default that applies when the
    // file binds nothing.
    int32_t shown_scancode;
    std::string after;  // the file once F11 is captured
  } const cases[] = {
      {"twice in one section", "[KeyMap]\nQuickSave = F6\nQuickSave = F7\n", "F7", 64,
       "[KeyMap]\nQuickSave = F6\nQuickSave = F11\n"},
      {"again in a second KeyMap section", "[KeyMap]\nQuickSave = F6\n[Video]\nscale = 2\n[keymap]\nquicksave = F7\n",
       "F7", 64, "[KeyMap]\nQuickSave = F6\n[Video]\nscale = 2\n[keymap]\nQuickSave = F11\n"},
      {"the tail of a long comment binds nothing", "[KeyMap]\nQuickSave = F7\n" + long_comment + "\n", "F7", 64,
       "[KeyMap]\nQuickSave = F11\n" + long_comment + "\n"},
      {"a key behind a carriage return", "[KeyMap]\nQuickSave = F6\n\rQuickSave = F7\n", "F7", 64,
       "[KeyMap]\nQuickSave = F6\nQuickSave = F11\n"},
      {"a section behind a carriage return is none", "[Video]\n\r[KeyMap]\nQuickSave = F7\n", "F5", 62,
       "[Video]\n\r[KeyMap]\nQuickSave = F7\n\n[KeyMap]\nQuickSave = F11\n"},
  };
  // Each round starts from its own file and compares the whole result byte for byte, so a capture
  // that touched the earlier duplicate, or any other line, would fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PsxBinds b;
    write_bytes(b.config(), c.before);
    b.load();
    EXPECT_STREQ(b.m->hotkey_label[18], c.shown) << "the launcher's row";
    host_keymap_load(b.cfg.c_str());
    const int32_t shown_key = c.shown_scancode | (1 << 30);
    EXPECT_TRUE(host_keymap_match_event(kHostKeyQuickSave, shown_key, c.shown_scancode, 0)) << "the game's key";

    launcher_binds_set_hotkey(b.m.get(), 18, kKeyF11, 0);
    EXPECT_EQ(read_bytes(b.config()), c.after);
    host_keymap_load(b.cfg.c_str());
    EXPECT_TRUE(host_keymap_match_event(kHostKeyQuickSave, kKeyF11, 68, 0)) << "the game uses the capture";
    // The replaced key must stop matching, or the capture would have added a second binding.
    EXPECT_FALSE(host_keymap_match_event(kHostKeyQuickSave, shown_key, c.shown_scancode, 0));
    b.load();
    EXPECT_STREQ(b.m->hotkey_label[18], "F11") << "and the row shows it after the next load";
  }
}

TEST(BindsReaders, AHandWrittenSourceListSurvivesTheSaveBeforePlay) {
  PsxBinds b;
  // Lists with several sources are written by hand in both the general section and the one for
  // this gamepad, and must be in place before load().
  write_bytes(b.input_ini(), std::string("[mapping]\ncross = a, rightshoulder\nls_up = lefty-\n[mapping.") + kGuid +
                                 "]\nsquare = x, lefttrigger+\n");
  b.gamepad_player(0, kGuid);
  b.load();
  LauncherGamepadInfo pad{};
  pad.instance_id = 3;
  std::snprintf(pad.name, sizeof pad.name, "Stick");
  std::snprintf(pad.guid, sizeof pad.guid, "%s", kGuid);
  // This save before launch rewrites the input settings with one connected pad, whose GUID equals
  // the player's; neither list may shrink to its first source.
  launcher_binds_prepare_psx_launch(b.m.get(), &pad, 1);

  testing::internal::CaptureStdout();
  load_input_config_in(b.work());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(entry(controller_map, "cross").sources,
            (std::vector<ControllerSource>{{kSourceButton, 0}, {kSourceButton, 10}}));
  const auto it = controller_maps_by_guid.find(kGuid);
  ASSERT_NE(it, controller_maps_by_guid.end());
  // The order of the list is kept too: x is button 2, and lefttrigger+ is the positive side of
  // axis 4.
  EXPECT_EQ(entry(it->second, "square").sources,
            (std::vector<ControllerSource>{{kSourceButton, 2}, {kSourceAxisPositive, 4}}));
}

}  // namespace
