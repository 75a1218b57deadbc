// The launcher's native pickers against a zenity stand-in on PATH that records its arguments: the filter check on
// opened files with its warning box, the answers zenity's statuses become (and the -1 that sends the views to their
// own browser), the arguments of each dialog kind, and the self-test that runs instead of the launcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "launcher_picker.h"
#include "support/fake_zenity.h"
#include "support/test_tmp.h"

using tovrik_test::EmptyPath;
using tovrik_test::FakeZenity;

namespace {

// Holds the refusal message as FakeZenity logs it: a single argument with a newline between its
// two sentences and one more to end the log entry. Each test scripts FakeZenity with answers,
// calls a picker, then compares three things: the return value, the path left in the caller's
// buffer and the logged command lines. In the log every argument ends its own line and "---"
// closes a run, so exact string comparisons also catch extra arguments or extra dialogs. The
// Picker fixture sets DISPLAY first, because without a display the pickers refuse before they
// start zenity.
const char kRefusal[] = "--text=That file type is not allowed for this picker.\nPlease choose a file matching the "
                        "filter (for PlayStation discs, select the .cue sheet).\n";

// A display for the dialogs to open on (zenity itself is the stand-in), restored afterwards.
class Picker : public ::testing::Test {
 protected:
  // The old value is copied into old_display before setenv, since the pointer from getenv may not
  // survive a change to the environment. had_display is kept apart from the text so that a DISPLAY
  // set to "" is put back as empty and not removed.
  void SetUp() override {
    dir = tovrik_test_dir();
    const char* d = std::getenv("DISPLAY");
    had_display = d != nullptr;
    if (d) old_display = d;
    setenv("DISPLAY", ":tovrik-test", 1);
  }
  // Runs after a failed assertion too, so neither the fake display nor the self-test switch
  // reaches the next test. The switch is simply removed, not restored.
  void TearDown() override {
    if (had_display)
      setenv("DISPLAY", old_display.c_str(), 1);
    else
      unsetenv("DISPLAY");
    unsetenv("RECOMP_UI_PICKER_SELFTEST");
  }
  std::filesystem::path dir;
  bool had_display = false;
  std::string old_display;
};

// Each row scripts two answers: the chosen path, and an empty one for the warning box a refusal
// opens. In the last row the only dot is in the folder my.games, so the name README has no
// extension and "*.games" must not match it. The null-pattern row passes a count of 2, so the
// pointer has to be checked before the count is used.
TEST_F(Picker, OpenedFilesMustMatchTheFilterByExtension) {
  const char* discs[] = {"*.cue", "*.bin"};
  const char* cue_or_any[] = {"*.cue", "*"};
  const char* games[] = {"*.games"};
  const struct {
    const char* name;
    const char* const* patterns;
    int count;
    std::string answer;
    int want;
  } table[] = {
      {"upper-case extension accepted", discs, 2, "/d/Game.CUE", 1},
      {"other extension rejected", discs, 2, "/d/game.img", 0},
      {"no extension rejected", discs, 2, "/d/README", 0},
      {"star accepts a name without a dot", cue_or_any, 2, "/d/README", 1},
      {"null pattern array checks nothing", nullptr, 2, "/d/any.thing", 1},
      {"a dot in the folder is no extension", games, 1, "/d/my.games/README", 0},
  };
  for (const auto& c : table) {
    FakeZenity zenity(dir, {c.answer, ""});
    // Starts as "junk" so that an empty string afterwards proves the picker cleared the buffer.
    char out[256] = "junk";
    EXPECT_EQ(launcher_try_pick_file("Choose a disc", c.patterns, c.count, "Discs", out, sizeof out), c.want) << c.name;
    // A refused path must not stay in the buffer, even though zenity returned it.
    EXPECT_EQ(std::string(out), c.want == 1 ? c.answer : "") << c.name;
    const std::string log = zenity.log();
    if (c.want == 1) {
      EXPECT_EQ(zenity.runs(), 1) << c.name << ": no warning for an accepted file";
    } else {
      // Exactly two runs: the file dialog and the warning. The picker does not ask for another
      // file after a refusal.
      EXPECT_EQ(zenity.runs(), 2) << c.name;
      // The search text starts with the "---" closing the file dialog's run and ends with the
      // warning's own, so the box must come second and carry no other arguments. It reuses the
      // title of the picker.
      EXPECT_NE(log.find("---\n--warning\n--no-markup\n--title=Choose a disc\n" + std::string(kRefusal) + "---\n"),
                std::string::npos)
          << c.name << ": one warning box, carrying both sentences\n" << log;
    }
  }
}

// The try variants have three results: 1 for a chosen path, 0 for a cancel, -1 when no native
// dialog served the request. Cancel and -1 must stay distinct, because only -1 sends the views to
// their own browser.
TEST_F(Picker, ZenityStatusesBecomeChosenCancelledOrNoNativeDialog) {
  const struct {
    const char* name;
    std::string answer;
    int want;
  } table[] = {
      {"confirmed", "/d/Game.cue", 1},
      {"cancel (status 1)", "CANCEL", 0},
      {"confirmed with an empty line", "", 0},
      {"another status: the views browse themselves", "EXIT:255", -1},
  };
  for (const auto& c : table) {
    FakeZenity zenity(dir, {c.answer});
    char out[64] = "junk";
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, out, sizeof out), c.want) << c.name;
    EXPECT_EQ(std::string(out), c.want == 1 ? c.answer : "") << c.name << ": the buffer is emptied first";
    // The script's one answer went to the call above. The plain picker reports only yes or no, so
    // it gives 0 here even in the row where the try variant gave -1.
    EXPECT_EQ(launcher_pick_file(nullptr, nullptr, 0, nullptr, out, sizeof out), 0) << c.name << ": nothing left";
  }
  {
    FakeZenity zenity(dir, {"/d/a-long-name.cue"});
    // Eight bytes hold seven characters and the terminator, so the 18-character path is cut to
    // "/d/a-lo". The result is still 1: the return value does not tell the caller about the cut.
    char out[8];
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), "/d/a-lo") << "cut to the buffer";
  }
  // The scripted answer must stay unused. A null buffer and a size of 0 are both turned down
  // before any dialog opens, as -1 from the try variants and as 0 from the yes-or-no save picker.
  FakeZenity zenity(dir, {"/never/asked"});
  char out[16];
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, nullptr, 16), -1) << "null buffer";
  EXPECT_EQ(launcher_try_pick_folder(nullptr, out, 0), -1) << "size 0";
  EXPECT_EQ(launcher_pick_save_file(nullptr, nullptr, 0, nullptr, nullptr, 16), 0);
  EXPECT_EQ(zenity.runs(), 0) << "a bad buffer asks nothing";
}

TEST_F(Picker, WithoutZenityOrADisplayThereIsNoNativeDialog) {
  char out[16] = "junk";
  {
    // Lives in its own block so that it is destroyed before the FakeZenity below is set up.
    EmptyPath none(dir);
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, out, sizeof out), -1);
    // The buffer is emptied even when no dialog can be opened.
    EXPECT_EQ(std::string(out), "");
    EXPECT_EQ(launcher_try_pick_folder_in("x", "/tmp", out, sizeof out), -1);
  }
  FakeZenity zenity(dir, {"/never/asked"});
  EXPECT_EQ(launcher_native_file_picker_available(), 1);
  // The next check expects 0, so WAYLAND_DISPLAY must not be set at this point either: one of the
  // two variables is enough to make the picker available.
  unsetenv("DISPLAY");
  EXPECT_EQ(launcher_native_file_picker_available(), 0) << "zenity alone cannot show a dialog";
  setenv("WAYLAND_DISPLAY", "wayland-tovrik-test", 1);
  EXPECT_EQ(launcher_native_file_picker_available(), 1);
  // Has to go before the save picker is tried, or a dialog would open and runs() would no longer
  // be 0. TearDown does not clear this variable.
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, out, sizeof out), -1);
  EXPECT_EQ(zenity.runs(), 0);
}

TEST_F(Picker, EachDialogKindGetsItsArguments) {
  // The empty and null entries are skipped while counting towards the 4 passed in. Every remaining
  // pattern is followed by its upper-case form, giving "*.cue *.CUE *.bin *.BIN".
  const char* discs[] = {"*.cue", "", nullptr, "*.bin"};
  // Quotes and $HOME must reach zenity unchanged; a shell between the launcher and zenity would
  // alter them.
  const std::string title = "Disc with 'quotes' and $HOME";
  char out[128];
  const struct {
    const char* name;
    // Wrapping each call lets pickers with different parameters share one loop. The lambdas
    // capture title, discs and out by reference, so those are declared ahead of the table.
    std::function<int()> call;
    std::string args;
  } table[] = {
      {"open, a filter of the patterns under the description",
       [&] { return launcher_try_pick_file(title.c_str(), discs, 4, "PS1 discs", out, sizeof out); },
       "--file-selection\n--title=" + title + "\n--file-filter=PS1 discs | *.cue *.CUE *.bin *.BIN\n"},
      {"open without a description shows the patterns",
       [&] { return launcher_try_pick_file(nullptr, discs, 1, nullptr, out, sizeof out); },
       "--file-selection\n--title=Select file\n--file-filter=*.cue | *.cue *.CUE\n"},
      {"the game file picker", [&] { return launcher_pick_rom(out, sizeof out); },
       "--file-selection\n--title=Select game file\n"},
      {"save asks before replacing",
       [&] { return launcher_try_pick_save_file(nullptr, discs, 1, "Cue sheet", out, sizeof out); },
       "--file-selection\n--save\n--confirm-overwrite\n--title=Save file\n--file-filter=Cue sheet | *.cue *.CUE\n"},
      {"folder", [&] { return launcher_try_pick_folder(nullptr, out, sizeof out); },
       "--file-selection\n--directory\n--title=Select folder\n"},
      {"folder opened inside its start folder",
       [&] { return launcher_try_pick_folder_in("Cards", "/home/p/cards", out, sizeof out); },
       "--file-selection\n--directory\n--title=Cards\n--filename=/home/p/cards/\n"},
      {"yes or no folder", [&] { return launcher_pick_folder("F", out, sizeof out); },
       "--file-selection\n--directory\n--title=F\n"},
  };
  for (const auto& c : table) {
    // The answer ends in .cue to satisfy the rows with a filter; a refusal would add a warning run
    // to the log.
    FakeZenity zenity(dir, {"/d/x.cue"});
    EXPECT_EQ(c.call(), 1) << c.name;
    // Compares the whole log, so order, missing or additional arguments and a second run all fail.
    // In the start-folder row "/home/p/cards" must arrive with a slash added at the end.
    EXPECT_EQ(zenity.log(), c.args + "---\n") << c.name;
  }
}

// The return value says whether the self-test ran, not how the dialog ended: 0 when it is switched
// off, 1 for a choice, a cancel and a missing zenity alike.
TEST_F(Picker, SelfTestRunsOnlyWhenAskedAndReportsTheFallback) {
  for (const char* off : {"", "0", "false"}) {
    setenv("RECOMP_UI_PICKER_SELFTEST", off, 1);
    FakeZenity zenity(dir, {"/d/Game.cue"});
    // gtest allows one stdout capture at a time, so each CaptureStdout is closed by
    // GetCapturedStdout before the next begins.
    testing::internal::CaptureStdout();
    EXPECT_EQ(launcher_file_picker_selftest(), 0) << '"' << off << '"';
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << '"' << off << '"';
    EXPECT_EQ(zenity.runs(), 0);
  }
  unsetenv("RECOMP_UI_PICKER_SELFTEST");
  EXPECT_EQ(launcher_file_picker_selftest(), 0) << "unset";

  setenv("RECOMP_UI_PICKER_SELFTEST", "yes", 1);
  {
    FakeZenity zenity(dir, {"/d/Game.cue"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/d/Game.cue]\n"
              "[picker-selftest] builtin_fallback=no\n");
    EXPECT_EQ(zenity.log(), "--file-selection\n--title=Select game file\n---\n");
  }
  {
    // A cancel prints result=0 just as a missing zenity does below; the builtin_fallback line
    // tells the two apart.
    FakeZenity zenity(dir, {"CANCEL"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=1\n[picker-selftest] result=0 path=[]\n"
              "[picker-selftest] builtin_fallback=no\n");
  }
  // The switch is still "yes" from above, so this covers a requested self-test with no zenity to
  // run.
  EmptyPath none(dir);
  testing::internal::CaptureStdout();
  EXPECT_EQ(launcher_file_picker_selftest(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
            "[picker-selftest] builtin_fallback=yes\n");
}

}  // namespace
