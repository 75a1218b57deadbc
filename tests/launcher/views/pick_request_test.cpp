// Pick requests against a zenity stand-in on PATH (a real child process behind the launcher core's dialogs, which
// records its arguments): which road answers, how often on_done hears of it, the fallback flag, the start path,
// the over-long answer, and the disc and BIOS requests. Test thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "builtin_picker.h"
#include "launcher/launcher_fixture.h"
#include "pick_request.h"
#include "support/fake_zenity.h"
#include "support/test_tmp.h"

using tovrik_test::EmptyPath;
using tovrik_test::FakeZenity;

namespace {

// What on_done heard: one entry per call, "(null)" for a cancel.
struct Answers {
  std::vector<std::string> calls;
  // The callback keeps a pointer to this object, so the Answers must stay where it is and outlive
  // every call of the request it was given to. A null path is recorded as text, which lets one
  // list show both how often on_done ran and what it got.
  std::function<void(const char*)> sink() {
    return [this](const char* p) { calls.push_back(p ? p : "(null)"); };
  }
};

class PickRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tovrik_test_dir(TestDirPlace::scratch);
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned. had_display keeps an unset variable apart from an empty one, so TearDown can
    // restore either.
    const char* d = std::getenv("DISPLAY");
    had_display = d != nullptr;
    if (d) old_display = d;
    setenv("DISPLAY", ":tovrik-test", 1);
    // The disc request takes its start path from this variable when the model's disc is no usable
    // file, so a value inherited from the shell would change the results.
    unsetenv("RECOMP_DISC_HINT");
    // Both globals outlive a test. TearDown does not clear this flag, so each test relies on the
    // reset here.
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState{};
  }
  void TearDown() override {
    if (had_display)
      setenv("DISPLAY", old_display.c_str(), 1);
    else
      unsetenv("DISPLAY");
    unsetenv("RECOMP_DISC_HINT");
    g_picker = BuiltinPickerState{};
  }
  // Leaves start_path and embedded at their defaults; a test that needs them sets them on the
  // result. The Answers is taken by reference because the request calls back into it.
  PickRequest request(int kind, Answers& a) {
    PickRequest r;
    r.kind = kind;
    r.title = "Pick one";
    r.patterns = {"*.cue"};
    r.filter_label = "Cue sheets";
    r.on_done = a.sink();
    return r;
  }
  // The temporary stream closes at the end of its statement, so the file is complete on disk
  // before the path is returned.
  std::string touch(const std::string& name) {
    const std::string p = (dir / name).string();
    std::ofstream(p) << "x";
    return p;
  }
  std::filesystem::path dir;
  bool had_display = false;
  std::string old_display;
};

TEST_F(PickRequests, TheDesktopAnswersOnceOrHandsOverToTheBrowser) {
  const struct {
    const char* name;
    int kind;
    std::string zenity;
    std::vector<std::string> heard;
    bool browser;
    int runs;
  } table[] = {
      {"a chosen file reaches on_done once", 0, "/d/Game.cue", {"/d/Game.cue"}, false, 1},
      {"a chosen save target", 1, "/d/new.cue", {"/d/new.cue"}, false, 1},
      {"a chosen folder", 2, "/d/cards", {"/d/cards"}, false, 1},
      {"cancel is null once and opens nothing", 0, "CANCEL", {"(null)"}, false, 1},
      {"a failed dialog hands the request to the browser", 0, "EXIT:5", {}, true, 1},
      {"a kind no dialog serves goes straight to the browser", 7, "/never/asked", {}, true, 0},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // A browser row leaves the flag set and the browser open, so both are cleared before each row.
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState{};
    FakeZenity zenity(dir, {c.zenity});
    Answers a;
    ui_pick(nullptr, request(c.kind, a));
    // Checked straight after ui_pick, so a desktop answer must arrive during the call. For the
    // rows that go to the browser the list must still be empty here.
    EXPECT_EQ(a.calls, c.heard) << "heard before ui_pick returned";
    EXPECT_EQ(zenity.runs(), c.runs);
    EXPECT_EQ(g_picker.open, c.browser);
    // The flag follows the browser in this table, even for kind 7, where no dialog ran at all.
    EXPECT_EQ(g_native_picker_failed, c.browser);
    if (!c.browser) continue;
    EXPECT_STREQ(g_picker.title, "Pick one") << "the same request";
    EXPECT_EQ(g_picker.kind, c.kind);
    EXPECT_EQ(g_picker.patterns, std::vector<std::string>{"*.cue"});
    EXPECT_EQ(g_picker.filter_label, "Cue sheets");
    // Nothing was heard before this point, so a list of exactly one entry afterwards also proves
    // that finishing calls on_done once.
    builtin_picker_finish("/b/chosen.cue");
    EXPECT_EQ(a.calls, std::vector<std::string>{"/b/chosen.cue"}) << "the browser answers for the request";
  }
  // Once failed, every later request still asks the desktop first; only the flag stays.
  FakeZenity zenity(dir, {"/d/again.cue"});
  Answers a;
  // The flag is still true from the table's last row, since only the top of the loop clears it. A
  // row added at the end that does not reach the browser would break the last check below.
  ui_pick(nullptr, request(0, a));
  EXPECT_EQ(zenity.runs(), 1);
  EXPECT_EQ(a.calls, std::vector<std::string>{"/d/again.cue"});
  EXPECT_TRUE(g_native_picker_failed);
}

TEST_F(PickRequests, WithoutZenityTheBrowserAnswersAndNothingFailed) {
  EmptyPath none(dir);
  Answers a;
  ui_pick(nullptr, request(1, a));
  EXPECT_TRUE(g_picker.open);
  EXPECT_EQ(g_picker.kind, 1);
  EXPECT_FALSE(g_native_picker_failed) << "no dialog to fail";
  // The request is still waiting in the open browser, so not even a cancel may have been reported.
  EXPECT_TRUE(a.calls.empty());
}

TEST_F(PickRequests, OnlyTheFolderDialogGetsTheStartPath) {
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    FakeZenity zenity(dir, {"/d/x"});
    Answers a;
    PickRequest r = request(kind, a);
    r.start_path = dir.string();
    ui_pick(nullptr, std::move(r));
    // The log holds one argument per line, so searching up to the newline demands that the folder
    // end in a slash with nothing after it.
    const bool passed = zenity.log().find("--filename=" + dir.string() + "/\n") != std::string::npos;
    EXPECT_EQ(passed, kind == 2) << zenity.log();
  }
}

TEST_F(PickRequests, AnAnswerThatFillsTheBufferIsRefused) {
  const struct {
    const char* name;
    size_t bytes;
    bool used;
  } table[] = {
      {"510 bytes are used", 510, true},
      {"511 bytes may have been cut", 511, false},
      {"600 bytes were cut", 600, false},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // The leading slash counts towards the length: for 510 it is the slash and 509 letters.
    const std::string path = "/" + std::string(c.bytes - 1, 'p');
    FakeZenity zenity(dir, {path});
    Answers a;
    testing::internal::CaptureStderr();
    ui_pick(nullptr, request(2, a));
    const std::string err = testing::internal::GetCapturedStderr();
    // A refused path reaches on_done as a cancel, and the browser does not open in its place.
    EXPECT_EQ(a.calls, std::vector<std::string>{c.used ? path : "(null)"});
    EXPECT_FALSE(g_picker.open);
    // Standard error also carries the stand-in's toolkit chatter.
    const bool said = err.find("[rui] the chosen path is 511 bytes or longer; paths of at most 510 bytes can be "
                               "used\n") != std::string::npos;
    EXPECT_EQ(said, !c.used) << err;
  }
}

TEST_F(PickRequests, TheDiscRequest) {
  const std::string hint = touch("hint.cue"), disc = touch("disc.cue");
  const std::string gone = (dir / "gone.cue").string();
  const struct {
    const char* name;
    std::string rom_path;
    const char* hint;
    std::string start;
  } table[] = {
      {"the disc when it exists", disc, hint.c_str(), disc},
      {"a folder as the disc: the hint", dir.string(), hint.c_str(), hint},
      {"a deleted disc: the hint", gone, hint.c_str(), hint},
      {"neither: no start path", gone, nullptr, ""},
      {"a folder as the hint is not used", "", dir.c_str(), ""},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    static LauncherModel m;
    std::snprintf(m.rom_path, sizeof m.rom_path, "%s", c.rom_path.c_str());
    if (c.hint)
      setenv("RECOMP_DISC_HINT", c.hint, 1);
    else
      unsetenv("RECOMP_DISC_HINT");
    // The count of 3 includes the null in the middle, which must be skipped without ending the
    // list: two patterns come out.
    const char* patterns[] = {"*.cue", nullptr, "*.bin"};
    PickRequest r = rom_pick_request(&m, "", patterns, 3, "Discs", true);
    EXPECT_EQ(r.start_path, c.start);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.title, "Select game file");
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.cue", "*.bin"}));
    EXPECT_EQ(r.filter_label, "Discs");
    EXPECT_TRUE(r.embedded);
    // The built request carries no callback; whoever uses it has to attach one before handing it
    // on.
    EXPECT_FALSE(r.on_done);
  }
  // A null list yields no patterns whatever its count says, and a null model is accepted.
  EXPECT_EQ(rom_pick_request(nullptr, "Disc 2", nullptr, 4, nullptr, false).patterns.size(), 0u);
  EXPECT_EQ(rom_pick_request(nullptr, "Disc 2", nullptr, 4, nullptr, false).title, "Disc 2");
}

TEST_F(PickRequests, TheBiosRequest) {
  static LauncherModel m;
  const std::string bios = touch("scph.bin");
  std::snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "%s", bios.c_str());
  m.bios_pattern_count = 2;  // a count without a list
  {
    FakeZenity zenity(dir, {"CANCEL"});
    request_bios_picker(&m, nullptr, false);
    // Compares the whole log, so an extra argument fails too: bios_path is set, yet no --filename
    // may appear. The null list falls back to the default patterns.
    EXPECT_EQ(zenity.log(), "--file-selection\n--title=Select BIOS file\n"
                            "--file-filter=BIOS image (.bin .rom) | *.bin *.BIN *.rom *.ROM\n---\n");
  }
  static const char* const kList[] = {"*.img", nullptr};
  // The count is still 2 from above, so the null second entry is visited and skipped; *.img alone
  // remains and gains its upper-case twin.
  m.bios_patterns = kList;
  {
    FakeZenity zenity(dir, {"CANCEL"});
    request_bios_picker(&m, "", false);
    EXPECT_NE(zenity.log().find("--file-filter=BIOS image | *.img *.IMG\n"), std::string::npos) << zenity.log();
  }
  // The browser shows where the request starts: the BIOS file selected in its folder.
  EmptyPath none(dir);
  request_bios_picker(&m, "Choose", true);
  ASSERT_TRUE(g_picker.open);
  EXPECT_STREQ(g_picker.title, "Choose");
  // The name field holds the full path, not just the last part, while folder holds the directory.
  EXPECT_STREQ(g_picker.name, bios.c_str());
  EXPECT_EQ(std::filesystem::path(g_picker.folder), dir);
  EXPECT_TRUE(g_picker.embedded);
}

TEST_F(PickRequests, TheDiscRequestsAnswerBecomesTheModelsDisc) {
  launcher_test::Scratch scratch;
  const std::string disc = (scratch.work() / "chosen.cue").string();
  // The sheet names chosen.bin, which is not created: the test only asks that the chosen path
  // reach the model.
  launcher_test::write_bytes(disc, "FILE \"chosen.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  static LauncherModel m;
  const RecompLauncherCGameInfo info = launcher_test::psx_info();
  launcher_model_init(&m, nullptr, &info, nullptr);
  const std::string before = launcher_model_rom_path(&m);
  {
    FakeZenity zenity(dir, {"CANCEL"});
    request_rom_picker(&m, nullptr, nullptr, 0, nullptr, false);
    EXPECT_EQ(launcher_model_rom_path(&m), before) << "a cancel changes nothing";
  }
  FakeZenity zenity(dir, {disc});
  request_rom_picker(&m, nullptr, nullptr, 0, nullptr, false);
  // Read right after the call, so the answer must already be stored in the model when
  // request_rom_picker returns.
  EXPECT_EQ(launcher_model_rom_path(&m), disc);
  EXPECT_NE(zenity.log().find("--title=Select game file\n"), std::string::npos) << zenity.log();
}

}  // namespace
