// Host hotkeys: the KeyMap section of config.ini, the defaults, event and held-key matching, and labels.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "input/host_hotkeys.h"
#include "support/test_tmp.h"

namespace {

// SDL modifier bits. Left and right Ctrl are different bits, and a binding written as Ctrl accepts
// either one.
constexpr uint32_t kLCtrl = 0x0040, kRCtrl = 0x0080, kLShift = 0x0001, kLAlt = 0x0100, kCaps = 0x2000;
// SDL forms the key code of a key without a character as its scancode plus 0x40000000: F5 is
// scancode 62 (0x3E), F8 is 65 (0x41).
constexpr int32_t kKeyF5 = 0x4000003E, kKeyF8 = 0x40000041;

// The text is copied into the string before the local buffer goes out of scope, so callers hold no
// pointer into it.
std::string label(uint32_t action) {
  char buf[64];
  return host_keymap_label(action, buf, sizeof buf);
}

// The loaded keymap outlives a test, so each case loads its own state before it matches anything
// and does not depend on test order.
class HostHotkeys : public ::testing::Test {
 protected:
  void SetUp() override { dir = tovrik_test_dir(); }
  // Loads a config.ini with `text` and returns what was written on standard error.
  std::string load(const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it.
    std::ofstream(dir / "config.ini", std::ios::binary) << text;
    ::testing::internal::CaptureStderr();
    host_keymap_load((dir / "config.ini").c_str());
    return ::testing::internal::GetCapturedStderr();
  }
  std::filesystem::path dir;
};

// Runs first in its own process under ctest, and before any load in a whole-binary run.
TEST(HostHotkeysUnloaded, LabelsBeforeAnyLoad) {
  // Labels and matching differ before a load: these two actions already show their default keys,
  // while Fullscreen has no label and even F8 matches no event.
  EXPECT_EQ(label(kHostKeyRewind), "F8");
  EXPECT_EQ(label(kHostKeySaveStateMenu), "F7");
  EXPECT_EQ(label(kHostKeyFullscreen), "");
  EXPECT_FALSE(host_keymap_match_event(kHostKeyRewind, kKeyF8, 65, 0));
}

TEST_F(HostHotkeys, DefaultsMatchByKeyCodeOrScancodeWithExactModifiers) {
  // A null path loads the built-in defaults without a file.
  host_keymap_load(nullptr);
  const struct {
    // Either code is enough: key code 0x61 is the letter A, yet scancode 9, the F position, makes
    // the third row match. Scancode 0 leaves the decision to the key code. Modifiers must be
    // equal, not merely include the bound ones, which is how F5 and Shift+F5 serve two actions.
    const char* what;
    uint32_t action;
    int32_t keycode, scancode;
    uint32_t mods;
    bool match;
  } cases[] = {
      {"Alt+Return", kHostKeyFullscreen, 0x0D, 40, kLAlt, true},
      {"Return alone", kHostKeyFullscreen, 0x0D, 40, 0, false},
      {"right Ctrl+F by scancode on another layout", kHostKeyFullscreen, 0x61, 9, kRCtrl, true},
      {"F without modifier is DisplayPerf", kHostKeyDisplayPerf, 0x66, 9, 0, true},
      {"Caps Lock does not count as a modifier", kHostKeyDisplayPerf, 0x66, 9, kCaps, true},
      {"Ctrl+F is not DisplayPerf", kHostKeyDisplayPerf, 0x66, 9, kLCtrl, false},
      {"Shift+F5 is QuickLoad", kHostKeyQuickLoad, kKeyF5, 62, kLShift, true},
      {"Shift+F5 is not QuickSave", kHostKeyQuickSave, kKeyF5, 62, kLShift, false},
      {"F10 opens the launcher", kHostKeyOpenLauncher, 0x40000043, 67, 0, true},
      {"scancode 0 matches by key code", kHostKeyTurbo, 0x09, 0, 0, true},
      {"scancode 0 does not match another key code", kHostKeyTurbo, 0x0D, 0, 0, false},
      {"action 13 matches nothing", 13, 0x09, 43, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host_keymap_match_event(c.action, c.keycode, c.scancode, c.mods), c.match) << c.what;
  EXPECT_FALSE(host_keymap_match(kHostKeyFullscreen, 0x61, kLCtrl)) << "key-code matching ignores the scancode";
  EXPECT_TRUE(host_keymap_match(kHostKeyFullscreen, 0x66, kLCtrl));
  // The held-key array is indexed by scancode, and 62 is F5. The same array gives QuickSave or
  // QuickLoad depending on the modifiers; a null array or an unknown action gives false.
  uint8_t keys[512] = {};
  keys[62] = 1;
  EXPECT_TRUE(host_keymap_down(kHostKeyQuickSave, keys, 0));
  EXPECT_FALSE(host_keymap_down(kHostKeyQuickSave, keys, kLCtrl));
  EXPECT_TRUE(host_keymap_down(kHostKeyQuickLoad, keys, kLShift));
  EXPECT_FALSE(host_keymap_down(kHostKeyQuickSave, nullptr, 0));
  EXPECT_FALSE(host_keymap_down(13, keys, 0));
}

TEST_F(HostHotkeys, KeyMapLinesReplaceDefaults) {
  // Section and action names ignore case, and the header may be indented. The expected error
  // output has one line, so the unknown action, the line without an equals sign and the incomplete
  // Ctrl+ must pass silently.
  const std::string err = load(
      "[General]\nTurbo = F1\n"
      "  [keymap]\n"
      "# Turbo = F2\n"
      "Fullscreen = None\n"
      "quicksave = ctrl+shift+s, F5\n"
      "Turbo = F3\n"
      "Turbo = F4\n"  // a later line replaces an earlier one
      "Rewind = NoSuchKey\n"
      "ScanLines = (unbound), Shift+Alt+-, , F6, Ctrl+\n"
      "VolumeUp = A, B, C, D, E\n"
      "NotAnAction = F1\n"
      "no equals sign\n"
      "[Other]\nTurboToggle = F1\n");
  EXPECT_EQ(err, "host_keymap: unknown key 'NoSuchKey'\n");

  EXPECT_FALSE(host_keymap_match_event(kHostKeyFullscreen, 0x0D, 40, kLAlt)) << "None leaves Fullscreen unbound";
  EXPECT_EQ(label(kHostKeyFullscreen), "");

  const int32_t s = 0x73, sc_s = 22;
  // The list is split at commas and each item keeps its own modifiers: Ctrl+Shift belongs to S,
  // while F5 matches bare. The label shows the first binding.
  EXPECT_TRUE(host_keymap_match_event(kHostKeyQuickSave, s, sc_s, kLCtrl | kLShift));
  EXPECT_FALSE(host_keymap_match_event(kHostKeyQuickSave, s, sc_s, kLCtrl | kLShift | kLAlt));
  EXPECT_FALSE(host_keymap_match_event(kHostKeyQuickSave, s, sc_s, kLCtrl));
  EXPECT_TRUE(host_keymap_match_event(kHostKeyQuickSave, kKeyF5, 62, 0)) << "second binding";
  EXPECT_EQ(label(kHostKeyQuickSave), "Ctrl+Shift+S");

  // Key code 0x4000003D with scancode 61 is F4. The three checks after it send F1, F3 and the
  // default Tab, each of which would match if sections or lines were merged instead of replaced.
  EXPECT_TRUE(host_keymap_match_event(kHostKeyTurbo, 0x4000003D, 61, 0)) << "F4 from the KeyMap section";
  EXPECT_FALSE(host_keymap_match_event(kHostKeyTurbo, 0x3A + 0x40000000, 58, 0)) << "F1 of [General] ignored";
  EXPECT_FALSE(host_keymap_match_event(kHostKeyTurbo, 0x4000003C, 60, 0)) << "F3 replaced by F4";
  EXPECT_FALSE(host_keymap_match_event(kHostKeyTurbo, 0x09, 43, 0)) << "no default once named";
  EXPECT_TRUE(host_keymap_match_event(kHostKeyTurboToggle, 0x40000042, 66, 0)) << "[Other] ignored: default F9";

  // Naming an action drops its default even when no key on the line can be read. The label must
  // agree and not fall back to F8 as it does before any load.
  EXPECT_FALSE(host_keymap_match_event(kHostKeyRewind, kKeyF8, 65, 0)) << "an unknown key alone clears Rewind";
  EXPECT_EQ(label(kHostKeyRewind), "") << "a cleared Rewind has no F8 label";

  // The last character of Shift+Alt+- is the key itself, not a separator. The unbound, empty and
  // incomplete items are skipped without losing F6 behind them, and the label puts Alt before
  // Shift whatever order the line used.
  EXPECT_TRUE(host_keymap_match_event(kHostKeyScanlines, '-', 45, kLShift | kLAlt));
  EXPECT_TRUE(host_keymap_match_event(kHostKeyScanlines, 0x4000003F, 63, 0));
  EXPECT_EQ(label(kHostKeyScanlines), "Alt+Shift+MINUS");

  // An action holds at most four bindings, taken from the left.
  for (int32_t key : {'a', 'b', 'c', 'd'}) EXPECT_TRUE(host_keymap_match(kHostKeyVolumeUp, key, 0)) << (char)key;
  EXPECT_FALSE(host_keymap_match(kHostKeyVolumeUp, 'e', 0)) << "a fifth binding is dropped";
}

TEST_F(HostHotkeys, Labels) {
  host_keymap_load(nullptr);
  EXPECT_EQ(label(kHostKeyCaptureMark), "Ctrl+M");
  EXPECT_EQ(label(kHostKeyVolumeUp), "KEYPAD +");
  EXPECT_EQ(label(kHostKeyFullscreen), "Alt+RETURN");
  EXPECT_EQ(label(kHostKeyRewind), "F8");
  EXPECT_EQ(label(13), "");
  char small[5];
  // Size 5 leaves room for four characters and the terminator, so "KEYPAD +" is cut to "KEYP".
  // With a null buffer or size 0 nothing can be stored, so callers must use the returned pointer,
  // which then reads as empty.
  EXPECT_STREQ(host_keymap_label(kHostKeyVolumeUp, small, sizeof small), "KEYP");
  EXPECT_STREQ(host_keymap_label(kHostKeyVolumeUp, nullptr, 8), "");
  EXPECT_STREQ(host_keymap_label(kHostKeyVolumeUp, small, 0), "");

  // Punctuation gets short names where one exists: '[' is 0x5B, just above Z, and still reads
  // LBRK, while '{' has none. As a value, '[' does not open a section.
  load("[KeyMap]\nTurbo = -\nVolumeUp = '\nVolumeDown = [\nDisplayPerf = Keypad {\nCaptureMark = 0\n");
  EXPECT_EQ(label(kHostKeyTurbo), "MINUS");
  EXPECT_EQ(label(kHostKeyVolumeUp), "APOS");
  EXPECT_EQ(label(kHostKeyVolumeDown), "LBRK");
  EXPECT_EQ(label(kHostKeyDisplayPerf), "KEYPAD ?") << "bytes above Z read as ?";
  EXPECT_EQ(label(kHostKeyCaptureMark), "0");
}

TEST_F(HostHotkeys, ConfigIsFoundBesideTheExecutableElseInTheWorkingDirectory) {
  const std::filesystem::path exe = dir / "exe", cwd = dir / "cwd";
  std::filesystem::create_directories(exe);
  std::filesystem::create_directories(cwd);
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end for the tests that follow. The checks in between do not abort the test, so the last line
  // is reached when one fails.
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  std::ofstream(cwd / "config.ini") << "[KeyMap]\nTurbo = F2\n";
  load_host_keymap_in(exe);
  EXPECT_TRUE(host_keymap_match(kHostKeyTurbo, 0x4000003B, 0)) << "working directory";
  // Both files now exist and disagree, F3 here against F2 in the working directory, so the match
  // shows which one was read.
  std::ofstream(exe / "config.ini") << "[KeyMap]\nTurbo = F3\n";
  load_host_keymap_in(exe);
  EXPECT_TRUE(host_keymap_match(kHostKeyTurbo, 0x4000003C, 0)) << "beside the executable first";
  std::filesystem::remove(exe / "config.ini");
  std::filesystem::remove(cwd / "config.ini");
  // A directory of that name makes a plain existence test succeed. The loader must pass it over
  // and return Turbo to Tab, with neither F2 nor F3 left from the earlier loads.
  std::filesystem::create_directories(cwd / "config.ini");  // not a regular file
  load_host_keymap_in(exe);
  EXPECT_TRUE(host_keymap_match(kHostKeyTurbo, 0x09, 0)) << "defaults only";
  std::filesystem::current_path(old);
}

}  // namespace
