// The input mapping model: the source grammar, input.ini (the default file, sections, per-device maps, comments,
// the controller keys) and the files left alone when they exist but cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_config.h"
#include "support/test_tmp.h"

namespace {

using Sources = std::vector<ControllerSource>;
// Short forms for expected sources. The number is SDL's button number for btn and SDL's axis
// number for pos and neg.
constexpr ControllerSource btn(uint32_t i) { return {kSourceButton, i}; }
constexpr ControllerSource pos(uint32_t i) { return {kSourceAxisPositive, i}; }
constexpr ControllerSource neg(uint32_t i) { return {kSourceAxisNegative, i}; }

// Positions in a source map, in the order of the [mapping] lines of the default file. Later slots
// are used by number: 10 is l2, 16 is ls_up, 19 is ls_right and 20 is rs_up.
enum { kUp = 0, kDown, kLeft, kRight, kCross, kCircle, kSquare, kTriangle };

// Binary mode keeps each byte, so comparisons are exact. A file that cannot be opened gives an
// empty string.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class InputConfig : public ::testing::Test {
 protected:
  void SetUp() override { dir = tovrik_test_dir(); }
  // The stream is closed at the end of its statement, so the loader sees the complete text.
  // Loading also handles keybinds.ini in the same folder.
  void load(const std::string& ini) {
    std::ofstream(dir / "input.ini", std::ios::binary) << ini;
    ::testing::internal::CaptureStdout();  // the keybinds' one line
    load_input_config_in(dir);
    ::testing::internal::GetCapturedStdout();
  }
  std::filesystem::path dir;
};

TEST(InputSources, Grammar) {
  // A bare stick axis has no direction and gives no source, but a bare trigger means its positive
  // side. Names with a built-in direction ignore a sign, so "lsup+" is still axis 1 negative, and
  // so do buttons. Unknown or empty items drop out without voiding the rest of the list, while
  // repeated ones are kept, in order.
  const struct {
    const char* text;
    Sources want;
  } cases[] = {
      {"lefty", {}},
      {"lsup", {neg(1)}},
      {"lsup+", {neg(1)}},
      {"LeftTrigger-", {neg(4)}},
      {"lefttrigger+", {pos(4)}},
      {"lefttrigger", {pos(4)}},
      {"rt-", {neg(5)}},
      {" A , DPUP ", {btn(0), btn(11)}},
      {"none", {}},
      {"disabled", {}},
      {"", {}},
      {"x, none, y,", {btn(2), btn(3)}},
      {"a+", {btn(0)}},
      {"a,a", {btn(0), btn(0)}},
      {"leftx-", {neg(0)}},
      {"righty+", {pos(3)}},
      {"rsleft-", {neg(2)}},
      {"menu, view, guide", {btn(6), btn(4), btn(5)}},
      {"lb, rb, l1, r1", {btn(9), btn(10), btn(9), btn(10)}},
      {"dpadright", {btn(14)}},
      {"misc1", {btn(15)}},
      {"paddle1, touchpad", {btn(16), btn(20)}},
      {"lefty\xE2\x88\x92", {}},
      {"bogus", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_source_list(c.text), c.want) << '"' << c.text << '"';
}

TEST(InputSources, ApplyToMapMatchesTheExactName) {
  // A copy is changed, so the global map stays as the reference and later tests are not affected.
  PsxSourceMap map = controller_map;
  apply_sources_to_map(map, "Up", {btn(1)});
  apply_sources_to_map(map, "nothing", {btn(1)});
  EXPECT_EQ(map[kUp].sources, controller_map[kUp].sources);
  apply_sources_to_map(map, "up", {btn(1)});
  EXPECT_EQ(map[kUp].sources, Sources{btn(1)});
  // Replacing the sources leaves the slot's pad bits alone. Slot 16 carries the bit of up as its
  // digital mask, which is how the left stick presses the d-pad in digital mode.
  EXPECT_EQ(map[kUp].mask, 0x0010u);
  EXPECT_EQ(map[16].digital_mask, 0x0010u) << "ls_up folds onto up in digital mode";
}

TEST_F(InputConfig, MissingFileIsWrittenAndTheDefaultsStay) {
  ::testing::internal::CaptureStdout();
  load_input_config_in(dir);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string want =
      "; Tovrik input mapping. PSX buttons are active when any listed source is pressed.\n"
      "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
      "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
      "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
      "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
      "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
      "\n"
      "[controller]\n"
      "enabled = true\n"
      "device = 0\n"
      "deadzone = 3277\n"
      "\n"
      "[mapping]\n"
      "up = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\n"
      "cross = a\ncircle = b\nsquare = x\ntriangle = y\n"
      "l1 = leftshoulder\nr1 = rightshoulder\nl2 = lefttrigger\nr2 = righttrigger\n"
      "l3 = leftstick\nr3 = rightstick\nstart = start\nselect = back\n"
      "ls_up = lefty-\nls_down = lefty+\nls_left = leftx-\nls_right = leftx+\n"
      "rs_up = righty-\nrs_down = righty+\nrs_left = rightx-\nrs_right = rightx+\n";
  // The length is in bytes, so the minus sign written as \xE2\x88\x92 counts three. A slip in the
  // long literal stops the test here, before the file is compared.
  ASSERT_EQ(want.size(), 869u);
  EXPECT_EQ(read_text(dir / "input.ini"), want);
  EXPECT_EQ(out, "[Keybinds] Wrote " + dir.string() + "/keybinds.ini\n") << "keybinds load from the same folder";
  // Samples of a button, a trigger and both stick directions: l2 is axis 4 positive, ls_right is
  // axis 0 positive and rs_up is axis 3 negative.
  EXPECT_EQ(controller_map[kUp].sources, Sources{btn(11)});
  EXPECT_EQ(controller_map[10].sources, Sources{pos(4)});
  EXPECT_EQ(controller_map[19].sources, Sources{pos(0)});
  EXPECT_EQ(controller_map[20].sources, Sources{neg(3)});

  // The second load overwrites the global map, so the defaults are saved first. The deadzone is
  // set to 1 so that 3277 afterwards can come only from reading the file.
  const PsxSourceMap defaults = controller_map;
  controller_deadzone = 1;
  ::testing::internal::CaptureStdout();
  load_input_config_in(dir);  // the written file reads back as the defaults
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + dir.string() + "/keybinds.ini\n");
  EXPECT_EQ(controller_deadzone, 3277);
  for (int i = 0; i < kPsxInputCount; ++i) EXPECT_EQ(controller_map[i].sources, defaults[i].sources) << i;
}

TEST_F(InputConfig, Deadzone) {
  // A leading integer is read and the rest of the value ignored, then the result is limited to
  // 0..32767: "1200 units" is 1200, -5 becomes 0 and 99999 becomes 32767. Text without digits
  // gives 0, and a number too long for an integer ends at the upper limit.
  const struct {
    const char* value;
    int32_t want;
  } cases[] = {{"-5", 0}, {"99999", 32767}, {"no digits", 0}, {"  1200 units", 1200}, {"+7", 7},
               {"99999999999999999999999", 32767}};
  for (const auto& c : cases) {
    // 1234 is none of the expected results, so a value that was skipped instead of parsed would
    // show.
    controller_deadzone = 1234;
    load(std::string("[controller]\ndeadzone = ") + c.value + "\n");
    EXPECT_EQ(controller_deadzone, c.want) << c.value;
  }
}

TEST_F(InputConfig, PerDeviceMapsCopyTheDefaultMapAtTheirHeader) {
  // Order matters in this text. The device section starts as a copy of the map with cross = b
  // already applied, then changes circle; square = y comes after the copy was taken. Blanks and
  // capitals in the section name are accepted.
  load("[ Mapping ]\ncross = b\n"
       "[mapping.03000000ABCD]\ncircle = x\nbogus = a\n"
       "[mapping]\nsquare = y\n"
       "[mapping.]\ntriangle = a\n"
       "[elsewhere]\nup = a\n");
  // The size also shows that "[mapping.]", which has no device key, adds no entry. Both checks are
  // asserts because the lookup below throws when the key is missing.
  ASSERT_EQ(controller_maps_by_guid.size(), 1u);
  ASSERT_EQ(controller_maps_by_guid.count("03000000abcd"), 1u) << "the key is lower case";
  // This refers to an entry inside the global container, so it must not be used after the next
  // load, which empties it.
  const PsxSourceMap& dev = controller_maps_by_guid.at("03000000abcd");
  EXPECT_EQ(dev[kCross].sources, Sources{btn(1)}) << "copied from [mapping] as it stood";
  EXPECT_EQ(dev[kCircle].sources, Sources{btn(2)});
  EXPECT_EQ(dev[kSquare].sources, Sources{btn(2)}) << "a later [mapping] line does not reach it";
  EXPECT_EQ(controller_map[kSquare].sources, Sources{btn(3)});
  EXPECT_EQ(controller_map[kTriangle].sources, Sources{btn(3)}) << "[mapping.] lines are ignored";
  EXPECT_EQ(controller_map[kUp].sources, Sources{btn(11)}) << "other sections are ignored";

  PlayerInput player;
  // Addresses are compared because the lookup returns a reference to the live map. A player
  // without a device gets the default map, and so does one whose device has no entry.
  EXPECT_EQ(&controller_map_for(player), &controller_map);
  std::strcpy(player.device, "03000000abcd");
  EXPECT_EQ(&controller_map_for(player), &dev);
  std::strcpy(player.device, "03000000ABCD");
  // Keys are lowered when the file is loaded but the device text is not lowered when it is looked
  // up, so it must already be in lower case.
  EXPECT_EQ(&controller_map_for(player), &controller_map) << "found by the exact device text only";

  load("[mapping]\n");
  EXPECT_TRUE(controller_maps_by_guid.empty()) << "every load starts without device maps";
  EXPECT_EQ(controller_map[kCross].sources, Sources{btn(0)});
}

TEST_F(InputConfig, CommentsCutValuesAndDisabledEmptiesEveryMap) {
  // Both '#' and ';' end a value, and a line that starts with ';' is skipped whole. The
  // unrecognised word after enabled leaves the maps in force, as the checks below need sources to
  // be present.
  load("[mapping]\ndown = b # comment\nleft = dpup; x\n; up = a\nright\n"
       "[controller]\nenabled = maybe\n");
  EXPECT_EQ(controller_map[kDown].sources, Sources{btn(1)});
  EXPECT_EQ(controller_map[kLeft].sources, Sources{btn(11)});
  EXPECT_EQ(controller_map[kUp].sources, Sources{btn(11)});
  EXPECT_EQ(controller_map[kRight].sources, Sources{btn(14)}) << "a line without '=' is ignored";

  // The switch acts on the finished maps, not at its own line: up = b comes after enabled = off
  // and is still emptied. The device entry itself stays, with empty source lists.
  load("[mapping.aa]\nup = a\n[controller]\nenabled = off\n[mapping]\nup = b\n");
  for (int i = 0; i < kPsxInputCount; ++i) {
    EXPECT_TRUE(controller_map[i].sources.empty()) << i;
    EXPECT_TRUE(controller_maps_by_guid.at("aa")[i].sources.empty()) << i;
  }
  // The last enabled line decides, in capitals or not, so the default sources are kept.
  load("[controller]\nenabled = off\nenabled = YES\n");
  EXPECT_EQ(controller_map[kUp].sources, Sources{btn(11)});
}

// An input.ini and keybinds.ini that exist but cannot be read are left exactly as they are, even where the
// folder would let them be replaced. As root the loader runs in a child with an unprivileged uid, since root
// reads any file; that user must reach the folder, which a build under a private home does not let it.
TEST_F(InputConfig, UnreadableFilesAreLeftAlone) {
  // The test needs a folder that another user can enter. Where none can be had, it is skipped with
  // the reason instead of failing.
  std::string why;
  dir = tovrik_test_dir(TestDirPlace::reachable, &why);
  if (dir.empty()) GTEST_SKIP() << why;
  const std::string ini = "[mapping]\nup = a\n", binds = "[player1]\ncross = Q\n";
  std::ofstream(dir / "input.ini", std::ios::binary) << ini;
  std::ofstream(dir / "keybinds.ini", std::ios::binary) << binds;
  // Mode 0200 lets the owner write but not read. A loader that took the failed read for a missing
  // file could then write its defaults, which the comparison at the end would catch.
  ASSERT_EQ(::chmod((dir / "input.ini").c_str(), 0200), 0);
  ASSERT_EQ(::chmod((dir / "keybinds.ini").c_str(), 0200), 0);

  // Dropping root cannot be undone within a process, and loading changes global maps, so both
  // happen in a child. It reports through its exit code and leaves with _exit, which skips exit
  // handlers and does not flush output buffers copied from the parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because once the user id is given up the process may no longer change
    // its group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    if (::access(dir.c_str(), W_OK) != 0) ::_exit(11);  // the folder must allow a replacement
    load_input_config_in(dir);
    if (controller_map[kUp].sources != Sources{btn(11)}) ::_exit(12);  // the defaults stay
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code has meaning only after a normal exit; a child ended by a signal stops the test
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot drop privileges, 11: folder not writable, 12: maps changed";
  ::chmod((dir / "input.ini").c_str(), 0600);
  ::chmod((dir / "keybinds.ini").c_str(), 0600);
  // Mode 0600 is back by now, so the parent can read both files even when it is not root.
  EXPECT_EQ(read_text(dir / "input.ini"), ini);
  EXPECT_EQ(read_text(dir / "keybinds.ini"), binds);
}

}  // namespace
