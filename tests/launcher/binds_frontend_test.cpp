// The binding front end of the PSX profile: the one-key ini writer, the hotkeys it writes into config.ini's KeyMap
// and the labels it reads back, key labels, the display rows a load fills, captures landing in the right store and
// resets that touch only the store they should.
#include <gtest/gtest.h>

#include <string>

#include "binds_fixture.h"
#include "launcher_ini.h"
#include "rui_psx_binds.h"

using namespace launcher_test;

namespace {

// SDL key codes (SDL2 and SDL3 agree): a scancode key is its scancode with bit 30 set.
constexpr int32_t kKeyF5 = 62 | (1 << 30);
// One side of each modifier is enough here: the stored values and labels say Ctrl, Shift and Alt
// without left or right.
constexpr uint32_t kModLCtrl = 0x0040, kModRShift = 0x0002, kModRAlt = 0x0200;
// Index of cross in the label rows and in the calls that bind a button.
enum { kCross = 6 };
const char* const kGuid = "030000005e0400008e02000010010000";

TEST(IniKvWrite, SetsOneKeyAndKeepsEveryOtherLine) {
  struct Case {
    const char* name;
    const char* before;  // null: no file
    const char* after;
  } const cases[] = {
      {"a missing file gains the section", nullptr, "[KeyMap]\nTurbo = F1\n"},
      {"an assignment in any letter case is replaced whole", "[keymap]\n  turbo\t= Tab # old\nRewind = F8\n",
       "[keymap]\nTurbo = F1\nRewind = F8\n"},
      {"a commented-out assignment of the section is replaced", "[KeyMap]\n# Turbo = Tab\nRewind = F8\n",
       "[KeyMap]\nTurbo = F1\nRewind = F8\n"},
      {"a key that only begins with the name is another key", "[KeyMap]\nTurboToggle = F9\n",
       "[KeyMap]\nTurboToggle = F9\nTurbo = F1\n"},
      {"a second section of the same name is never touched",
       "[KeyMap]\nRewind = F8\n\n[Video]\nscale = 2\n[KEYMAP]\nTurbo = Tab\n",
       "[KeyMap]\nRewind = F8\nTurbo = F1\n\n[Video]\nscale = 2\n[KEYMAP]\nTurbo = Tab\n"},
      {"the line goes after the body's last non-blank line", "[KeyMap]\n\n\n[Next]\nx = 1\n",
       "[KeyMap]\nTurbo = F1\n\n\n[Next]\nx = 1\n"},
      {"a missing section is appended after an empty line", "[Video]\nscale = 2",
       "[Video]\nscale = 2\n\n[KeyMap]\nTurbo = F1\n"},
      {"CR LF lines are written back with line feeds", "[KeyMap]\r\nTurbo = Tab\r\nRewind = F8\r\n",
       "[KeyMap]\nTurbo = F1\nRewind = F8\n"},
      {"a section or key only behind spaces and tabs", "\r[KeyMap]\n\vTurbo\f= Tab\n[Video]\n",
       "\r[KeyMap]\n\vTurbo\f= Tab\n[Video]\n\n[KeyMap]\nTurbo = F1\n"},
  };
  // Each case has a scratch folder of its own, so no file is carried over. The whole file is
  // compared, which also catches a change to a line the writer had no business with.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BindFiles f;
    if (c.before) write_bytes(f.config(), c.before);
    launcher_ini_kv_write(f.cfg.c_str(), "KeyMap", "Turbo", "F1");
    EXPECT_EQ(read_bytes(f.config()), c.after);
    std::string value;
    // Reader and writer must agree on which section counts. In the case with two KeyMap sections
    // the later one still says Tab, so finding F1 shows that the reader takes the first as well.
    EXPECT_TRUE(launcher_core::ini_find_value(f.cfg.c_str(), "KeyMap", "Turbo", &value));
    EXPECT_EQ(value, "F1") << "the one-key reader finds what was written";
  }
}

TEST(BindsFrontEnd, HotkeysAreWrittenAndLabelled) {
  // Hotkeys are addressed by index: 18 is QuickSave, and 5 is one without a default key.
  PsxBinds b;
  b.load();
  EXPECT_STREQ(b.m->hotkey_label[18], "F5") << "the default label without a config.ini";
  EXPECT_STREQ(b.m->hotkey_label[5], "");
  struct Case {
    int32_t keycode;
    uint32_t mods;
    const char* value;
    const char* label;
  } const cases[] = {
      {kKeyF5, 0, "F5", "F5"},
      {kKeyF5, kModLCtrl | kModRShift, "Ctrl+Shift+F5", "Ctrl+Shift+F5"},
      {kKeyF5, kModRShift | kModRAlt | kModLCtrl, "Ctrl+Alt+Shift+F5", "Ctrl+Alt+Shift+F5"},
      {0, kModLCtrl, "None", "(unbound)"},
  };
  // All cases write to the same file, so each must replace the assignment of the one before it.
  // Modifiers come out as Ctrl, Alt, Shift whatever bits are set, and key code 0 stores None and
  // drops the modifiers held with it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    launcher_binds_set_hotkey(b.m.get(), 18, c.keycode, c.mods);
    EXPECT_EQ(read_bytes(b.config()), std::string("[KeyMap]\nQuickSave = ") + c.value + "\n");
    EXPECT_STREQ(b.m->hotkey_label[18], c.label);
  }
  launcher_binds_set_hotkey(b.m.get(), 20, kKeyF5, 0);
  // One equals sign is the QuickSave line from the loop; a write for index 20 would have added a
  // second.
  EXPECT_EQ(count_of(read_bytes(b.config()), "="), 1u) << "hotkey 20 does not exist";
}

// The game splits a hotkey's value at every comma, so a captured key whose name holds one (",", "Keypad ,", with
// any modifiers) would leave the action no key at all: it is refused, config.ini and the label keep the old
// binding, and the model says why until the next capture that stores a key.
TEST(BindsFrontEnd, AKeyWhoseNameHoldsACommaIsNoHotkey) {
  PsxBinds b;
  const std::string before = "[KeyMap]\nFullscreen = F11\n";
  write_bytes(b.config(), before);
  b.load();
  ASSERT_STREQ(b.m->hotkey_label[0], "F11");
  constexpr int32_t kComma = ',', kKeypadComma = 133 | (1 << 30);
  const struct {
    int32_t keycode;
    uint32_t mods;
    const char* text;
  } cases[] = {{kComma, 0, ","}, {kComma, kModLCtrl, "Ctrl+,"}, {kKeypadComma, 0, "Keypad ,"},
               {kKeypadComma, kModRShift | kModRAlt, "Alt+Shift+Keypad ,"}};
  // The cases share one model and one file. Each refusal must leave both as they were, which is
  // also the starting point of the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStderr();
    launcher_binds_set_hotkey(b.m.get(), 0, c.keycode, c.mods);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_bytes(b.config()), before);
    EXPECT_STREQ(b.m->hotkey_label[0], "F11");
    const std::string notice = std::string(c.text) +
                               " cannot be a hotkey: the game reads commas as gaps between keys. Fullscreen keeps its key.";
    EXPECT_EQ(b.m->hotkey_notice, notice);
    EXPECT_EQ(err, "[launcher] hotkey Fullscreen: " + notice + "\n");
  }
  launcher_binds_set_hotkey(b.m.get(), 0, kKeyF5, 0);
  EXPECT_EQ(read_bytes(b.config()), "[KeyMap]\nFullscreen = F5\n");
  EXPECT_STREQ(b.m->hotkey_notice, "") << "a stored key clears the notice";
}

TEST(BindsFrontEnd, HotkeyLabelsComeFromConfigIni) {
  PsxBinds b;
  // Sections and keys match in any letter case, so [keymap] and fullscreen count, while the Rewind
  // under [Video] does not. The text from # on is cut off Ctrl+S. An empty value, none and
  // (Unbound) all read as unbound.
  write_bytes(b.config(), "[Video]\nRewind = F1\n\n[keymap]\n  rewind = none\nQuickSave = Ctrl+S  # mine\n"
                          "TurboToggle =\nfullscreen = (Unbound)\n");
  b.load();
  EXPECT_STREQ(b.m->hotkey_label[14], "(unbound)");
  EXPECT_STREQ(b.m->hotkey_label[18], "Ctrl+S");
  EXPECT_STREQ(b.m->hotkey_label[17], "(unbound)");
  EXPECT_STREQ(b.m->hotkey_label[0], "(unbound)");
  EXPECT_STREQ(b.m->hotkey_label[19], "Shift+F5") << "a hotkey the file does not name keeps its default";
}

TEST(BindsFrontEnd, KeyLabels) {
  // Codes up to the keyboard's range are SDL scancodes, and 513 to 517 are the mouse buttons. 512,
  // just below them, and 600, beyond them, name nothing and must fall back to the unbound label.
  struct Case {
    int32_t code;
    const char* label;
  } const cases[] = {{0, "(unbound)"}, {27, "X"},       {82, "Up"},        {229, "Right Shift"},
                     {513, "Mouse1"},  {517, "Mouse5"}, {512, "(unbound)"}, {600, "(unbound)"}};
  for (const Case& c : cases) EXPECT_STREQ(scancode_label(c.code), c.label) << c.code;
}

TEST(BindsFrontEnd, LoadingFillsTheDisplayRows) {
  PsxBinds b;
  // Of two keys on one line the first fills the main label and the second the alternative one.
  // Player 2 has a single key, so its alternative stays unbound.
  write_bytes(b.keybinds(), "[player1]\ntriangle = A\ncross = C, Mouse1\n[player2]\ncross = V\n");
  // Set before the load, which needs the GUID to pick the player's mapping section. Index 1 is the
  // second player.
  b.gamepad_player(1, kGuid);
  write_bytes(b.input_ini(), std::string("[mapping]\nls_up = lefty-\n[mapping.") + kGuid + "]\ncross = b, x\n");
  b.load();
  EXPECT_STREQ(b.m->key_label[0][kCross], "C");
  EXPECT_STREQ(b.m->key_label_alt[0][kCross], "Mouse1");
  EXPECT_STREQ(b.m->key_label[1][kCross], "V");
  EXPECT_STREQ(b.m->key_label_alt[1][kCross], "(unbound)");
  EXPECT_STREQ(b.m->key_label[5][kCross], "(unbound)") << "the keyboard store has five players";
  // Player 1 has no GUID and uses the base mapping. That section sets only ls_up here, so cross
  // keeps its default.
  EXPECT_STREQ(b.m->pad_label[0][kCross], "a");
  EXPECT_STREQ(b.m->pad_label[1][kCross], "b");
  EXPECT_STREQ(b.m->pad_name[1], "Controller \u202610010000") << "a gamepad player without a name";
}

TEST(BindsFrontEnd, APadCaptureLandsInThePlayersOwnGamepadProfile) {
  PsxBinds b;
  b.load();
  // The player number counts from 1 here, while gamepad_player and the label rows count from 0.
  // The last three arguments are the captured input: 1, 10, 0 is button 10, the right shoulder,
  // and 2, 1, -1 further down is axis 1 towards negative, which reads lefty-.
  launcher_binds_set_pad_button(b.m.get(), 1, kCross, 1, 10, 0);
  const std::string untouched = read_bytes(b.input_ini());
  EXPECT_EQ(untouched.find("\n[mapping."), std::string::npos) << "a player without a GUID changes nothing";

  b.gamepad_player(0, kGuid);
  std::snprintf(b.m->pad_name[0], sizeof b.m->pad_name[0], "Arcade Stick");
  launcher_binds_set_pad_button(b.m.get(), 1, kCross, 1, 10, 0);
  EXPECT_STREQ(b.m->pad_label[0][kCross], "rightshoulder");
  const std::string text = read_bytes(b.input_ini());
  EXPECT_NE(text.find(std::string("[gamepads]\n") + kGuid + " = Arcade Stick\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ncross     = a\n"), std::string::npos) << "the base mapping keeps cross";
  // Cut from the profile's header on, so that the base mapping's own cross and circle lines cannot
  // satisfy the checks below. If the header were absent, substr would throw and the test would
  // fail.
  const std::string profile = text.substr(text.find(std::string("[mapping.") + kGuid));
  EXPECT_NE(profile.find("\ncross     = rightshoulder\n"), std::string::npos);
  EXPECT_NE(profile.find("\ncircle    = b\n"), std::string::npos) << "created from the base mapping";

  const char* other = "030000005e040000ea02000000000000";
  b.gamepad_player(1, other);
  std::snprintf(b.m->pad_name[1], sizeof b.m->pad_name[1], "Gamepad");
  launcher_binds_set_pad_button(b.m.get(), 2, 0, 2, 1, -1);
  EXPECT_STREQ(b.m->pad_label[1][0], "lefty-");
  EXPECT_EQ(read_bytes(b.input_ini()).find(std::string(other) + " = "), std::string::npos)
      << "\"Gamepad\" is no name to remember";
}

TEST(BindsFrontEnd, ResettingAPlayerResetsOnlyItsOwnStore) {
  PsxBinds b;
  b.load();
  // The fourth argument is the slot: 0 for the main key, 1 for the alternative. Code 6 is the
  // scancode of C and 513 is Mouse1.
  launcher_binds_set_button_slot(b.m.get(), 1, kCross, 0, 6);  // C
  launcher_binds_set_button_slot(b.m.get(), 1, kCross, 1, 513);
  EXPECT_STREQ(b.m->key_label[0][kCross], "C");
  EXPECT_STREQ(b.m->key_label_alt[0][kCross], "Mouse1");
  b.gamepad_player(0, kGuid);
  launcher_binds_set_pad_button(b.m.get(), 1, kCross, 1, 3, 0);
  EXPECT_STREQ(b.m->pad_label[0][kCross], "y");

  // The player is on a gamepad now, so the reset restores only the pad's cross, from y back to a.
  launcher_binds_reset_player(b.m.get(), 1);
  EXPECT_STREQ(b.m->pad_label[0][kCross], "a");
  EXPECT_STREQ(b.m->key_label[0][kCross], "C") << "the keys of a player with a gamepad stay";
  // Read from keybinds.ini itself, so the key is shown to be kept in the store and not merely in
  // the label.
  EXPECT_EQ(rui_psx_binds_get(b.kb.c_str(), 0, kCross), 6);

  // Without a GUID and with input source 1 the same player counts as a keyboard player, and the
  // same call now resets the keys, both slots of them.
  b.m->settings.gamepad_guid[0][0] = '\0';
  b.m->settings.input_source[0] = 1;
  launcher_binds_reset_player(b.m.get(), 1);
  EXPECT_STREQ(b.m->key_label[0][kCross], "X");
  EXPECT_STREQ(b.m->key_label_alt[0][kCross], "(unbound)");
  // The reset writes the default key out rather than leaving the line away.
  EXPECT_NE(read_bytes(b.keybinds()).find("\ncross     = X\n"), std::string::npos);
}

}  // namespace
