// Keyboard keybinds: keybinds.ini written and read, key names and aliases, rebinding, suppression, session tables
// and the pad word and sticks of a keyboard state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "input/input_sdl.h"
#include "input/keybinds.h"
#include "support/test_tmp.h"

namespace {

// Positions in the 24-entry control order that the keybind functions and session tables share.
enum { kUp = 0, kCross = 4, kCircle = 5, kL1 = 8, kStart = 14, kLsLeft = 18, kLsRight = 19 };
// SDL scancodes, which also index the key state array. Mouse buttons lie above them, from 0x201
// for Mouse1 to 0x205 for Mouse X2.
constexpr int32_t kQ = 20, kX = 27, kS = 22, kW = 26, kLeft = 80, kRight = 79, kEscape = 41;

uint32_t s_mouse = 0;
// The keyboard entry answers null because the tests pass their own key array; mouse buttons come
// only from s_mouse.
const InputSdlDeviceState kFakeDevices = {[]() -> const uint8_t* { return nullptr; },
                                          []() { return s_mouse; }};

// Binary mode keeps the line endings as they are on disk, which the exact size and text checks
// rely on.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const std::filesystem::path& p, const std::string& text) {
  // The temporary stream is closed at the end of this statement, so the text is on disk before a
  // test loads it.
  std::ofstream(p, std::ios::binary) << text;
}

class Keybinds : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tovrik_test_dir();
    folder = dir.string() + "/";
    s_mouse = 0;
    input_sdl_set_device_state(&kFakeDevices);
    // Bindings, suppressions and session tables outlive a fixture, so each is cleared for all five
    // players. The loop runs up to 0x205, the last mouse code, to lift suppressions a previous
    // test left behind.
    for (uint32_t p = 1; p <= 5; ++p) {
      psx_keybinds_reset_player(p);
      for (int32_t code = 1; code <= 0x205; ++code) psx_keybinds_release_control(p, code);
    }
    psx_keybinds_clear_session_players();
  }
  void TearDown() override { input_sdl_set_device_state(nullptr); }

  // Loads keybinds.ini from the test folder and returns what was printed on standard output.
  std::string init() {
    ::testing::internal::CaptureStdout();
    last_result = psx_keybinds_init(folder.c_str());
    return ::testing::internal::GetCapturedStdout();
  }

  std::filesystem::path dir;
  std::string folder;
  // Neither of the results 0 and 1 that the tests expect, so it shows when init has not run.
  int last_result = -1;
  // One byte per scancode, non-zero while held. GoogleTest builds a new fixture for each test, so
  // every test starts with no key down.
  uint8_t keys[kInputScancodeCount] = {};
};

TEST_F(Keybinds, MissingFileIsWrittenWithTheDefaultMap) {
  const std::string out = init();
  const std::string path = folder + "keybinds.ini";
  EXPECT_EQ(last_result, 1);
  EXPECT_EQ(out, "[Keybinds] Wrote " + path + "\n") << "no Loaded line after writing";
  const std::string text = read_text(path);
  // Pins the whole default file, so any change to its header text, control names or default keys
  // changes this number.
  EXPECT_EQ(text.size(), 2911u);
  EXPECT_EQ(text.rfind("# Tovrik Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
  EXPECT_NE(text.find("# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n\n[player1]\n"
                      "up        = Up\n"),
            std::string::npos);
  for (const char* line : {"start     = Return\n", "select    = Right Shift\n", "ls_right  = Right\n",
                           "rs_right  = None\n\n[player5]\n", "triangle  = A\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find(", ", text.find("[player1]")), std::string::npos) << "no alternates are written when there are none";
  EXPECT_EQ(psx_keybinds_get_button(3, kCircle), kS);
}

TEST_F(Keybinds, PrimaryAndAlternateAreReadAndWrittenBack) {
  write_text(dir / "keybinds.ini", "[player1]\ncross = X, Mouse1\n");
  const std::string out = init();
  EXPECT_EQ(out, "[Keybinds] Loaded " + folder + "keybinds.ini\n");
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), kX);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 0x201);

  s_mouse = 1;  // left button
  // The pad word is active low: 0xFFFF means nothing pressed, and Cross clears 0x4000, giving
  // 0xBFFF.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF & ~0x4000) << "the alternate presses cross";
  s_mouse = 0;

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(psx_keybinds_save(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + folder + "keybinds.ini\n");
  const std::string text = read_text(dir / "keybinds.ini");
  EXPECT_NE(text.find("\ncross     = X, Mouse1\ncircle    = S\n"), std::string::npos);
}

TEST_F(Keybinds, SavingThroughASymlinkKeepsTheLink) {
  write_text(dir / "real.ini", "[player1]\ncross = W\n");
  // The relative target resolves against the link's own folder, not the working directory.
  std::filesystem::create_symlink("real.ini", dir / "keybinds.ini");
  init();
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), kW);
  psx_keybinds_set_button(1, kCross, kQ);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(psx_keybinds_save(), 1);
  ::testing::internal::GetCapturedStdout();
  // A save that replaced the path itself would leave a plain file here and the old W binding in
  // real.ini.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "keybinds.ini"));
  EXPECT_NE(read_text(dir / "real.ini").find("cross     = Q\n"), std::string::npos);
}

TEST_F(Keybinds, SectionsSelectPlayersOneToFive) {
  std::string file = "# comment\n; another\n[player3]\n";
  for (uint32_t c = 0; c < 24; ++c) file += std::string(psx_keybinds_button_name(c)) + " = None\n";
  // Section names are case-sensitive. The unknown header must also end the player3 section, or Q
  // would land on player 3's Cross and break the comparison with player 4.
  file += "[Player2]\ncross = Q\n";
  // Control names ignore case, blanks around names and keys are dropped, and rmb is an alias for
  // 0x203. The unknown control name is passed over.
  file += "[player2]\n  CIRCLE =  Escape ,  rmb  \nbogus = W\n";
  file += "[player9]\ncross = W\n";
  file += "cross = W\n";  // still inside player9: ignored
  write_text(dir / "keybinds.ini", file);
  init();
  for (uint32_t c = 0; c < 24; ++c)
    EXPECT_EQ(psx_keybinds_get_button(3, c), psx_keybinds_get_button(4, c)) << "player3 all None gets the default";
  EXPECT_EQ(psx_keybinds_get_button(2, kCross), kX) << "[Player2] selects nothing";
  EXPECT_EQ(psx_keybinds_get_button(2, kCircle), kEscape);
  EXPECT_EQ(psx_keybinds_get_button_alt(2, kCircle), 0x203);
  // Bindings under the out-of-range [player9] must not fall through to player 1, whose Cross keeps
  // its default.
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), kX);
}

// A line counts up to its first 255 characters, and the rest of a longer one is dropped rather than read as a
// line of its own. The comments put "cross = Escape" where a reader of 255-character pieces starts a new line.
TEST_F(Keybinds, LongLinesAreNeverSplit) {
  struct Case {
    const char* name;
    std::string line;
    int32_t cross;  // player 1's Cross after loading
    bool named;     // the cut is reported on standard error
  };
  // The marker and dashes fill exactly 255 characters, so " cross = Escape" starts at the 256th.
  // With 15 characters of binding and 30 spaces the line is 300 long.
  std::string comment300(255, '-');
  comment300[0] = '#';
  comment300 += " cross = Escape" + std::string(30, ' ');
  // A multiple of 255, so the binding at the end starts exactly where a reader of 255-character
  // pieces would begin a new one.
  std::string comment_mib(255 * 4112, 'x');
  comment_mib[0] = ';';
  comment_mib += "cross = Escape";
  // The three binding lines sit around the limit. "cross = W" plus 246 spaces is exactly 255 long.
  // In the next, W is character 255 and only the carriage return lies beyond, which is not
  // reported. In the last, Q is character 256, so it is cut, W remains and the cut is named.
  const Case cases[] = {
      {"300-character comment", comment300, kX, false},
      {"300-character comment with CRLF", comment300 + "\r", kX, false},
      {"1 MiB comment", comment_mib, kX, false},
      {"255-character binding line", "cross = W" + std::string(255 - 9, ' '), kW, false},
      {"255 characters and a carriage return", "cross =" + std::string(255 - 8, ' ') + "W\r", kW, false},
      {"binding line cut after its 255th character", "cross =" + std::string(255 - 8, ' ') + "WQ", kW, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps a binding loaded by the previous case from satisfying this one.
    psx_keybinds_reset_player(1);
    write_text(dir / "keybinds.ini", "[player1]\n" + c.line + "\nl1 = W\n");
    ::testing::internal::CaptureStderr();
    init();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(last_result, 1);
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), c.cross);
    // W may be on Cross as well here: loading a file lets two controls share a code, unlike the
    // setters, which move it.
    EXPECT_EQ(psx_keybinds_get_button(1, kL1), kW) << "the next line is read as it stands";
    // Checks both ways: a cut binding must be named and other long lines must not be. The tested
    // line is number 2 because the section header is number 1.
    EXPECT_EQ(err.find("keybinds.ini line 2: longer than 255 characters") != std::string::npos, c.named) << err;
  }
  // The last line of a file need not end in a line feed.
  write_text(dir / "keybinds.ini", "[player1]\ncross = W");
  init();
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), kW);
}

TEST_F(Keybinds, PathFormsPutTheFileWhereExpected) {
  std::filesystem::create_directories(dir / "sub");
  const std::string base = dir.string();
  // A trailing slash or an existing folder is used as the folder itself. A name that is not a
  // folder counts as a file path, so keybinds.ini goes beside it.
  const struct {
    std::string arg, want;
  } cases[] = {
      {base + "/", base + "/keybinds.ini"},
      {base + "/sub", base + "/sub/keybinds.ini"},
      {base + "/tovrik-game", base + "/keybinds.ini"},
  };
  for (const auto& c : cases) {
    // The file must be absent for init to write it; the first and last cases share the same path.
    std::filesystem::remove(c.want);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(psx_keybinds_init(c.arg.c_str()), 1) << c.arg;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + c.want + "\n") << c.arg;
    EXPECT_TRUE(std::filesystem::exists(c.want)) << c.arg;
  }
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end for later tests.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir / "sub");
  // Null, an empty string and a bare name carry no folder, so the file lands in the working
  // directory. The cast lets the list deduce a single element type.
  for (const char* arg : {(const char*)nullptr, "", "tovrik-game"}) {
    std::filesystem::remove("keybinds.ini");
    ::testing::internal::CaptureStdout();
    psx_keybinds_init(arg);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n") << (arg ? arg : "null");
  }
  std::filesystem::current_path(cwd);
}

TEST_F(Keybinds, NamesAndAliases) {
  // Lookup ignores case and accepts aliases; unknown names give 0, the same as None. "mouse12"
  // must give 0 and not be taken for mouse1 with a tail.
  const struct {
    const char* name;
    int32_t code;
  } cases[] = {
      {"Right Shift", 229}, {"return", 40},    {"esc", 41},        {"Escape", 41},       {"rshift", 229},
      {"LCTRL", 224},       {"rmb", 0x203},    {"mouse3", 0x203},  {"Mouse1", 0x201},    {"mouse x2", 0x205},
      {"Mouse X1", 0x204},  {"lmb", 0x201},    {"mouse6", 0},      {"mouse12", 0},       {"None", 0},
      {"", 0},              {"unknownkey", 0}, {",", 54},          {"Comma", 54},        {"keypad comma", 133},
  };
  for (const auto& c : cases) EXPECT_EQ(name_to_scancode(c.name), c.code) << c.name;
  EXPECT_EQ(name_to_scancode(nullptr), 0);
}

TEST_F(Keybinds, CommaKeysSurviveTheFile) {
  // A comma separates primary from alternate in the file, so the comma key has to be written by
  // name or it would read back as a separator.
  psx_keybinds_set_button(1, kCross, 54);
  psx_keybinds_set_button_alt(1, kCross, 133);
  psx_keybinds_init(folder.c_str());  // writes the file from memory
  EXPECT_NE(read_text(dir / "keybinds.ini").find("cross     = Comma, Keypad Comma\n"), std::string::npos);
  // Puts the defaults back in memory, so the codes checked below can only have come from the file.
  psx_keybinds_reset_player(1);
  init();
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), 54);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 133);
}

TEST_F(Keybinds, RebindingTakesTheCodeFromOtherControls) {
  // Q is the default for L1. A code sits on one control per player, so binding it as Start's
  // alternate clears L1's primary, and each later set moves it on again.
  psx_keybinds_set_button_alt(1, kStart, kQ);
  EXPECT_EQ(psx_keybinds_get_button(1, kL1), 0) << "Q moved from l1's primary to start's alternate";
  psx_keybinds_set_button(1, kL1, kQ);
  psx_keybinds_set_button(1, kCross, kQ);
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), kQ);
  EXPECT_EQ(psx_keybinds_get_button(1, kL1), 0) << "setting Q on cross leaves l1 unbound";
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kStart), 0);
  EXPECT_EQ(psx_keybinds_get_button(2, kL1), kQ) << "other players keep their bindings";
  psx_keybinds_set_button(1, kCross, 0);
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), 0);

  // Out-of-range players and controls: getters give 0, setters change nothing.
  const std::string before(reinterpret_cast<const char*>(psx_keybinds_get()), 5 * 24 * sizeof(int32_t));
  // The values just outside the valid players 1 to 5.
  for (uint32_t player : {0u, 6u}) {
    psx_keybinds_set_button_alt(player, kCross, kW);
    psx_keybinds_set_button(player, kCross, kW);
    psx_keybinds_reset_player(player);
    EXPECT_EQ(psx_keybinds_get_button_alt(player, kCross), 0) << player;
    EXPECT_EQ(psx_keybinds_get_button(player, kCross), 0) << player;
  }
  // One past the last control; a write here would run into the next player's row.
  psx_keybinds_set_button(1, 24, kW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(psx_keybinds_get()), before.size()), before);
  for (uint32_t p = 1; p <= 5; ++p) EXPECT_EQ(psx_keybinds_get_button_alt(p, kCross), 0) << p;
  EXPECT_STREQ(psx_keybinds_button_name(24), "");
  EXPECT_STREQ(psx_keybinds_button_label(kCross), "Cross (X)");
  EXPECT_EQ(psx_keybinds_button_count(), 24u);
}

TEST_F(Keybinds, PadWordAndSticksFromHeldKeys) {
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
  EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), 0xFFFF);
  keys[kX] = keys[40] = 1;  // cross, start
  // Cross clears 0x4000 and Start clears 0x0008, giving 0xBFF7. Player 6 does not exist and reads
  // as nothing pressed.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF & ~0x4000 & ~0x0008);
  EXPECT_EQ(psx_keybinds_pad_word(keys, 6), 0xFFFF);
  keys[kX] = keys[40] = 0;

  // Two bytes per stick, x before y, with 128 as the centre. Left and right held together do not
  // cancel out.
  uint8_t sticks[4] = {128, 128, 128, 128};
  keys[kLeft] = keys[kRight] = 1;
  psx_keybinds_sticks(keys, 1, sticks);
  EXPECT_EQ(sticks[0], 255) << "with ls_left and ls_right both held, right wins";
  EXPECT_EQ(sticks[1], 128);
  // Unlike the stick, the pad word reports both directions at once: 0x0080 and 0x0020 are cleared,
  // giving 0xFF5F.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF & ~0x0080 & ~0x0020) << "the arrows are also the d-pad";
  EXPECT_TRUE(psx_keybinds_dpad_active(keys, 1));
  keys[kLeft] = keys[kRight] = 0;
  EXPECT_FALSE(psx_keybinds_dpad_active(keys, 1));
  psx_keybinds_set_button(1, 20, kQ);  // rs_up
  keys[kQ] = 1;
  // A marker that shows which bytes are written: rs_up sets only byte 3, so the caller must put in
  // the centre values beforehand.
  sticks[0] = 7;
  psx_keybinds_sticks(keys, 1, sticks);
  EXPECT_EQ(sticks[0], 7) << "bytes of directions not held stay as the caller set them";
  EXPECT_EQ(sticks[3], 0);
}

TEST_F(Keybinds, SuppressedCodeWaitsForARelease) {
  keys[kQ] = 1;
  psx_keybinds_suppress_control(1, kQ);
  EXPECT_TRUE(psx_keybinds_control_suppressed(1, kQ));
  uint8_t host[kInputScancodeCount];
  psx_keybinds_host_keys(keys, host);
  EXPECT_EQ(host[kQ], 0) << "the host's shortcuts do not see a suppressed key";
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF) << "held but suppressed";
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF) << "still held, still suppressed";
  keys[kQ] = 0;
  // The word is 0xFFFF because the key is up, but this poll is also what ends the suppression.
  // Without a poll that sees the release, the next press would still be hidden.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
  EXPECT_FALSE(psx_keybinds_control_suppressed(1, kQ)) << "a poll that sees it up lifts it";
  keys[kQ] = 1;
  // Q is player 1's L1, which clears 0x0400 on a fresh press.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF & ~0x0400);
  psx_keybinds_host_keys(keys, host);
  EXPECT_EQ(host[kQ], 1);
  // A null key state clears the output; the 1 left by the previous call must not survive.
  psx_keybinds_host_keys(nullptr, host);
  EXPECT_EQ(host[kQ], 0);

  psx_keybinds_suppress_control(2, 0x203);
  EXPECT_TRUE(psx_keybinds_control_suppressed(2, 0x203));
  psx_keybinds_release_control(2, 0x203);
  EXPECT_FALSE(psx_keybinds_control_suppressed(2, 0x203));
  // 518 is 0x206, one past the last mouse code, and player 7 is out of range. Both requests are
  // dropped, so the queries answer false.
  psx_keybinds_suppress_control(2, 518);
  psx_keybinds_suppress_control(7, kQ);
  EXPECT_FALSE(psx_keybinds_control_suppressed(2, 518));
  EXPECT_FALSE(psx_keybinds_control_suppressed(7, kQ));
}

// A key the host used for itself is taken from exactly the players whose tables in force bind it, and from nobody
// when none does: an unbound key would stay hidden from the host's own held-key view, since no pad poll reads it.
TEST_F(Keybinds, AKeyTheHostTookIsSuppressedWhereItIsBound) {
  psx_keybinds_set_button(3, kCross, kQ);  // player 3's Cross; L1 there loses Q
  psx_keybinds_set_button_alt(4, kUp, kQ);
  // A session table lists all 24 controls, and 0 means unbound. Player 5 therefore has only Start
  // on Q, and its normal S on Circle is not in force.
  int32_t session[24] = {};
  session[kStart] = kQ;
  ASSERT_EQ(psx_keybinds_set_session_player(5, session), 1);
  const struct {
    int32_t code;
    bool suppressed[5];
  } cases[] = {
      {kQ, {true, true, true, true, true}},        // L1 of 1 and 2, Cross of 3, Up's alternate of 4, session 5
      {kS, {true, true, true, true, false}},       // Circle everywhere but in player 5's session table
      {9, {false, false, false, false, false}},    // F: bound nowhere
      {518, {false, false, false, false, false}},  // no code
  };
  for (const auto& c : cases) {
    psx_keybinds_suppress_bound(c.code);
    for (uint32_t p = 1; p <= 5; ++p) {
      EXPECT_EQ(psx_keybinds_control_suppressed(p, c.code), c.suppressed[p - 1])
          << "code " << c.code << " player " << p;
      // Suppression would otherwise last until a poll sees the key up, and no poll happens in this
      // test.
      psx_keybinds_release_control(p, c.code);
    }
  }
}

TEST_F(Keybinds, SessionTableReplacesBindingsAndAlternates) {
  psx_keybinds_set_button_alt(2, kCross, 0x201);
  int32_t session[24] = {};
  session[kCircle] = kW;
  ASSERT_EQ(psx_keybinds_set_session_player(2, session), 1);
  EXPECT_EQ(psx_keybinds_set_session_player(0, session), 0);
  // The refused null table must not drop the one already set: W still presses Circle below.
  EXPECT_EQ(psx_keybinds_set_session_player(2, nullptr), 0);
  // The left button and X are both held, so player 2's own alternate and primary for Cross are
  // down while the session table is in force.
  s_mouse = 1;
  keys[kX] = 1;
  EXPECT_EQ(psx_keybinds_pad_word(keys, 2), 0xFFFF) << "neither the primary nor the alternate counts";
  keys[kW] = 1;
  EXPECT_EQ(psx_keybinds_pad_word(keys, 2), 0xFFFF & ~0x2000);
  // The mouse button stays held, so once the session table is cleared the alternate alone presses
  // Cross, giving 0xBFFF.
  keys[kW] = keys[kX] = 0;
  psx_keybinds_clear_session_players();
  EXPECT_EQ(psx_keybinds_pad_word(keys, 2), 0xFFFF & ~0x4000) << "the alternate counts again";
}

TEST_F(Keybinds, UnwritableFolderReportsFailure) {
  // Missing parent folders are not created. The write fails, init returns 0, and the message goes
  // to standard error with nothing on standard output.
  const std::string missing = folder + "no/such/folder/";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(psx_keybinds_init(missing.c_str()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Cannot write " + missing + "keybinds.ini"),
            std::string::npos);
}

}  // namespace
