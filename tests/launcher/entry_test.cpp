// The launcher entry without a window: the picker self-test that answers first, the netplay hand-off against a
// recording netplay table (record sizes, each refusal, the success line, the settings and out buffer it fills) and
// its status file with the message escaped; the boot timing in processes of their own (the entry driver), since
// the decision is taken once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher_entry.h"
#include "launcher_fixture.h"
#include "platform/plat_process.h"
#include "recomp_launcher.h"
#include "support/fake_zenity.h"
#include "support/test_tmp.h"

namespace {

using namespace launcher_test;

// What the fake netplay table answers, and what it saw.
struct FakeNetplay {
  // 0 accepts the record and 1 refuses it, the reverse of `fill_answer`, where 1 is success. The
  // defaults describe a match that starts, so a test changes only the answer it is about.
  int parse_answer = 0;
  std::string parse_message;  // written by parse when non-empty
  int fill_answer = 1;
  int32_t active = 1;
  const char* last_error = nullptr;
  size_t parsed_length = 0;
  int accepted = 0;
};
// The callbacks ignore their context argument and reach the current test's answers through this
// pointer. It is valid only between SetUp and TearDown.
FakeNetplay* g_np = nullptr;

int fake_parse(void*, const char* text, char* message, size_t size) {
  // Measuring with strlen requires the launcher to end the record with a NUL, and it lets a test
  // see that the full text arrived.
  g_np->parsed_length = std::strlen(text);
  // With no message set the buffer is left alone, which is how the launcher's own wording for a
  // refusal gets tested.
  if (!g_np->parse_message.empty()) std::snprintf(message, size, "%s", g_np->parse_message.c_str());
  return g_np->parse_answer;
}
int fake_fill(void*, RecompLauncherCNetplayLaunch* out) {
  // The record is filled in even when the answer is 0, with `active` at 1 by default. The checks
  // on settings.netplay_launch.active therefore show that a failed hand-off does not leave a match
  // switched on.
  out->active = g_np->active;
  out->local_slot = 1;
  out->session_id = 77;
  out->slot_count = 2;
  std::snprintf(out->peer, sizeof out->peer, "10.0.0.2:7777");
  return g_np->fill_answer;
}
const char* fake_last_error(void*) { return g_np->last_error; }
void fake_accept(void*) { ++g_np->accepted; }

int g_commit_answer = 1;
std::string g_commit_disc;
int fake_commit_netplay(void*, const char* disc) {
  // Building the string needs a non-null path; the hand-off helper passes one in each call.
  g_commit_disc = disc;
  return g_commit_answer;
}

class Entry : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tovrik_test_dir();
    record = (dir / "match.launch").string();
    g_np = &np;
    table.parse_launch_record = fake_parse;
    table.fill_launch = fake_fill;
    table.last_error = fake_last_error;
    table.accept_launch = fake_accept;
    provider.commit_netplay = fake_commit_netplay;
    g_commit_answer = 1;
    g_commit_disc.clear();
    info = psx_info();
    // `info` borrows the fixture's own tables, so a test can change the answers, or take the table
    // away, after SetUp.
    info.netplay = &table;
    info.mods = &provider;
    // The self-test answers before the hand-off, so a value left in the environment would divert
    // each test here.
    unsetenv("RECOMP_UI_PICKER_SELFTEST");
  }
  // The environment belongs to the whole process. Clearing it here also covers a test that stopped
  // early on a failed ASSERT.
  void TearDown() override {
    unsetenv("RECOMP_NETPLAY_LAUNCH");
    unsetenv("RECOMP_UI_PICKER_SELFTEST");
    g_np = nullptr;
  }
  // One hand-off of `record`: the result, with what went to stderr in `err`.
  int handoff(std::string* err = nullptr) {
    // Set anew for each call, since the launcher empties the variable when it takes the hand-off.
    setenv("RECOMP_NETPLAY_LAUNCH", record.c_str(), 1);
    testing::internal::CaptureStderr();
    const int r = recomp_launcher_run_window("t", &settings, &info, nullptr, "/discs/game.cue", out, sizeof out);
    const std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return r;
  }
  std::string status() const { return read_bytes(record + ".status"); }

  std::filesystem::path dir;
  std::string record;
  FakeNetplay np;
  RecompLauncherCNetplayCallbacks table{};
  RecompLauncherCModProvider provider{};
  RecompLauncherCGameInfo info{};
  RecompLauncherCSettings settings{};
  // The starting text shows whether the entry wrote to the buffer at all.
  char out[1024] = "untouched";
};

TEST_F(Entry, PickerSelfTestAnswersBeforeAnyHandoff) {
  tovrik_test::FakeZenity zenity(dir, {"/d/Game.cue"});
  const char* display = std::getenv("DISPLAY");
  // The value is copied because a later setenv may invalidate what getenv returned. `display`
  // itself is afterwards used only to tell an unset variable from an empty one.
  const std::string old_display = display ? display : "";
  setenv("DISPLAY", ":tovrik-test", 1);  // the dialog counts as available; zenity is the stand-in
  setenv("RECOMP_UI_PICKER_SELFTEST", "1", 1);
  // A hand-off is fully set up as well, so result 2, the unchanged variable and the absent status
  // file prove that the self-test comes first.
  setenv("RECOMP_NETPLAY_LAUNCH", record.c_str(), 1);
  write_bytes(record, "{}");
  testing::internal::CaptureStdout();
  EXPECT_EQ(recomp_launcher_run_window("t", &settings, &info, nullptr, nullptr, out, sizeof out), 2);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[picker-selftest] result=1"), std::string::npos);
  EXPECT_STREQ(std::getenv("RECOMP_NETPLAY_LAUNCH"), record.c_str()) << "the hand-off must not have run";
  EXPECT_FALSE(std::filesystem::exists(record + ".status"));
  EXPECT_STREQ(out, "untouched");
  if (display)
    setenv("DISPLAY", old_display.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

TEST_F(Entry, HandoffWithoutANetplayTableFailsAndEmptiesTheVariable) {
  info.netplay = nullptr;
  write_bytes(record, "{}");
  std::string err;
  EXPECT_EQ(handoff(&err), 1);
  const char* left = std::getenv("RECOMP_NETPLAY_LAUNCH");
  // The variable stays defined but empty. The null check has to stop the test before the string is
  // compared.
  ASSERT_NE(left, nullptr);
  EXPECT_STREQ(left, "");
  const std::string why = "this build of the game cannot start a match it did not negotiate itself; update the game";
  EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"" + why + "\"}\n");
  EXPECT_EQ(err, "netplay handoff: " + why + "\n");
  EXPECT_EQ(settings.netplay_launch.active, 0);
}

TEST_F(Entry, HandoffFailuresSayWhyInTheStatusFile) {
  // One byte over 4 x 1024 x 1024. The row keeps only a pointer to the text, so the string has to
  // outlive the table.
  const std::string big(4194305, 'x');
  const struct {
    const char* name;
    // Null and "" differ: null leaves no file and gives "cannot read", "" writes an empty file and
    // gives "empty or too large".
    const char* record;  // null: no file
    std::function<void(FakeNetplay&)> setup;
    std::string why;
  } table_[] = {
      {"missing record", nullptr, [](FakeNetplay&) {}, "cannot read the launch record " + record},
      {"empty record", "", [](FakeNetplay&) {}, "the launch record " + record + " is empty or too large"},
      {"one byte over 4 MiB", big.c_str(), [](FakeNetplay&) {},
       "the launch record " + record + " is empty or too large"},
      {"refused without a message", "{}", [](FakeNetplay& n) { n.parse_answer = 1; },
       "the game refused the launch record"},
      {"refused with its message", "{}",
       [](FakeNetplay& n) {
         n.parse_answer = 1;
         n.parse_message = "seat 3 is taken";
       },
       "seat 3 is taken"},
      {"not filled, with the last error", "{}",
       [](FakeNetplay& n) {
         n.fill_answer = 0;
         n.last_error = "peer gone";
       },
       "the game could not settle the match: peer gone"},
      {"filled but inactive, empty last error", "{}",
       [](FakeNetplay& n) {
         n.active = 0;
         n.last_error = "";
       },
       "the game could not settle the match"},
  };
  for (const auto& c : table_) {
    // Assigning into the same object resets the answers and counters while g_np goes on pointing
    // at it.
    np = FakeNetplay{};
    c.setup(np);
    // Without these removals the record of an earlier row would satisfy the "missing record" case,
    // and an old status file could pass for a new one.
    std::filesystem::remove(record);
    std::filesystem::remove(record + ".status");
    if (c.record) write_bytes(record, c.record);
    std::string err;
    EXPECT_EQ(handoff(&err), 1) << c.name;
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"" + c.why + "\"}\n") << c.name;
    EXPECT_EQ(err, "netplay handoff: " + c.why + "\n") << c.name;
    // The match is accepted only after all steps succeed, so no row may reach accept_launch.
    EXPECT_EQ(np.accepted, 0) << c.name;
    EXPECT_EQ(settings.netplay_launch.active, 0) << c.name;
  }
  np = FakeNetplay{};
  // The commit answer lives outside FakeNetplay, so this refusal is tried apart from the table.
  // Parsing and filling succeed here, and the mods alone stop the match.
  g_commit_answer = 0;
  write_bytes(record, "{}");
  EXPECT_EQ(handoff(), 1);
  EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the game's mods could not be cleared for the match\"}\n");
  EXPECT_EQ(g_commit_disc, "/discs/game.cue");
}

TEST_F(Entry, HandoffOfARecordOfExactly4MiBStartsTheMatch) {
  // The largest size still taken, one byte less than the refused row above. Spaces will do, as the
  // fake parser only measures the text.
  write_bytes(record, std::string(4194304, ' '));
  std::string err;
  EXPECT_EQ(handoff(&err), 0);
  EXPECT_EQ(np.parsed_length, 4194304u);
  EXPECT_EQ(err, "netplay handoff: " + record + " -> session 77, slot 1\n");
  EXPECT_EQ(status(), "{\"ok\":true}\n");
  // Eleven characters and a newline: the success line has no "why" member.
  EXPECT_EQ(status().size(), 12u);
  EXPECT_EQ(np.accepted, 1);
  EXPECT_EQ(settings.netplay_launch.active, 1);
  EXPECT_EQ(settings.netplay_launch.session_id, 77u);
  EXPECT_STREQ(settings.netplay_launch.peer, "10.0.0.2:7777");
  EXPECT_STREQ(out, "/discs/game.cue");
  EXPECT_EQ(g_commit_disc, "/discs/game.cue");
  EXPECT_STREQ(std::getenv("RECOMP_NETPLAY_LAUNCH"), "");
}

TEST_F(Entry, StatusFileEscapesQuotesBackslashesAndControls) {
  // Quotes and backslashes gain a backslash, the newline and the tab each become a space, and the
  // bytes of é pass unchanged. The message therefore stays on one line of valid JSON.
  handoff_status(record.c_str(), 0, "say \"hi\"\\now\nend\ttab é");
  EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"say \\\"hi\\\"\\\\now end tab é\"}\n");
  // A null message is written as an empty string, so "why" is present in each failure line.
  handoff_status(record.c_str(), 0, nullptr);
  EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"\"}\n");
  handoff_status("", 1, nullptr);  // no record: nothing to name the file after
  handoff_status(nullptr, 1, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / ".status"));
}

// The boot timing lines of one driver process with the two variables set as given.
std::vector<std::string> timing_lines(const char* psx, const char* vtq, const std::vector<std::string>& names) {
  PlatSpawnOptions opt;
  opt.capture_output = true;
  // Both variables are set in each run, possibly to an empty value, so nothing inherited from the
  // test's own environment can decide the outcome.
  opt.env_set = {std::string("PSX_LAUNCHER_BOOT_TIMING=") + psx, std::string("VTQ_BOOT_TIMING=") + vtq};
  std::vector<std::string> argv = {LAUNCHER_ENTRY_DRIVER, "marks"};
  argv.insert(argv.end(), names.begin(), names.end());
  std::vector<std::string> lines;
  const PlatRunResult r = plat_run(argv, opt, [&](std::string_view l) { lines.emplace_back(l); }, nullptr, 20000);
  EXPECT_EQ(r.exit_code, 0u) << r.error;
  return lines;
}

TEST(EntryBootTiming, TheFirstVariableDecidesOnceSetAndEmptyDefersToTheSecond) {
  // A value counts as off when it begins with 0, so "0x" is off like "0", while "yes" is on. A
  // single mark then prints one line or none.
  const struct {
    const char* psx;
    const char* vtq;
    bool on;
  } table[] = {
      {"0", "1", false},  // set, so the second is not read
      {"", "1", true},    {"1", "", true}, {"yes", "0", true}, {"0x", "", false}, {"", "", false},
  };
  for (const auto& c : table) {
    const auto lines = timing_lines(c.psx, c.vtq, {"host:a"});
    EXPECT_EQ(lines.size(), c.on ? 1u : 0u) << "PSX=\"" << c.psx << "\" VTQ=\"" << c.vtq << "\"";
  }
}

TEST(EntryBootTiming, MarksPrintTheStepAndTheTotalFromTheFirst) {
  // The driver turns "-" into a null name and passes "" as it is; both are expected to print as
  // "?".
  const auto lines = timing_lines("1", "", {"host:a", "-", "", "host:d"});
  ASSERT_EQ(lines.size(), 4u);
  // The first mark is the zero point, so its step and its total are both exactly 0.0.
  EXPECT_EQ(lines[0], "[boot-timing] +    0.0 ms  total     0.0 ms  host:a");
  double step = 0, total = 0, prev_total = 0;
  char name[64];
  for (size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "[boot-timing] +%lf ms  total %lf ms  %63s", &step, &total, name), 3)
        << lines[i];
    EXPECT_GE(step, 0.0);
    EXPECT_GE(total, prev_total);
    // The figures are rounded to tenths separately, so the sum can be off by 0.1; the extra 0.01
    // absorbs floating-point error.
    EXPECT_NEAR(total, prev_total + step, 0.11) << lines[i];
    EXPECT_STREQ(name, i == 3 ? "host:d" : "?") << lines[i];
    prev_total = total;
  }
}

}  // namespace
