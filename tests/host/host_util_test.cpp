// Host utilities: atomic replacement and its three failures, command-line quoting and joining, game-mode
// detection, frame hooks and the executable-folder helpers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/host_util.h"
#include "host/startup_fixture.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {
// Every entry of `dir` other than the ones named.
std::vector<std::string> leftovers(const fs::path& dir) {
  // Collects the names of all entries, files and folders alike. They are sorted because
  // directory_iterator promises no order, which lets callers compare against an exact list where
  // one stray temporary file is enough to fail.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

TEST(HostUtil, AtomicWriteReplacesOrFailsWithoutATemporary) {
  const fs::path dir = tovrik_test_dir();
  std::string error;
  // Written twice on purpose: the first call creates the file, the second has to replace an
  // existing one.
  ASSERT_TRUE(psx::atomic_write_file(dir / "a.txt", "one", &error)) << error;
  ASSERT_TRUE(psx::atomic_write_file(dir / "a.txt", "two", &error)) << error;
  EXPECT_EQ(read_file(dir / "a.txt"), "two");

  // The folder needs something in it, since a rename may succeed over an empty folder on some
  // systems.
  fs::create_directories(dir / "full" / "inside");
  // The cases fail at successively later points: before anything is written, while the temporary
  // is written, and when it should take the destination's place. In the last one a temporary
  // already exists and has to be removed again, which the leftovers checks below confirm.
  struct Case {
    const char* name;
    fs::path path;
    const char* message;
  } cases[] = {
      {"a path without a file name", dir / "sub" / "", "destination has no filename"},
      {"a folder that does not exist", dir / "missing" / "b.txt", "temporary write failed"},
      {"a destination that is a non-empty folder", dir / "full", "atomic replace failed"},
  };
  for (const Case& c : cases) {
    // Cleared so that the text of the previous case cannot satisfy this one.
    error.clear();
    EXPECT_FALSE(psx::atomic_write_file(c.path, "data", &error)) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
  }
  EXPECT_EQ(leftovers(dir), (std::vector<std::string>{"a.txt", "full"})) << "no temporary file is left behind";
  EXPECT_EQ(leftovers(dir / "full"), (std::vector<std::string>{"inside"}));
  EXPECT_FALSE(psx::atomic_write_file(dir / "", "data")) << "the error text is optional";
}

TEST(HostUtil, CommandLineQuoting) {
  // A backslash is special only in front of a quote. There a run of n becomes 2n+1, so the two in
  // a\\"b become five, and n before the closing quote becomes 2n. An argument without spaces, tabs
  // or quotes stays as it is, even with a backslash at its end; an empty or null one becomes a
  // pair of quotes.
  struct Case {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {nullptr, "\"\""},
      {"two words", "\"two words\""},
      {"trailing\\", "trailing\\"},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"back\\slash in", "\"back\\slash in\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const Case& c : cases) {
    char buf[64];
    const size_t n = psx_win_cmdline_quote(c.arg, buf, sizeof buf);
    EXPECT_STREQ(buf, c.quoted) << (c.arg ? c.arg : "(null)");
    EXPECT_EQ(n, std::strlen(c.quoted));
  }
  // Room for four characters and the terminator. The return value is still the full length, 9
  // characters plus two quotes, so a caller can measure first with a null buffer and size 0, as
  // the next check does.
  char small[5];
  EXPECT_EQ(psx_win_cmdline_quote("two words", small, sizeof small), 11u) << "the full length";
  EXPECT_STREQ(small, "\"two") << "a terminated prefix";
  EXPECT_EQ(psx_win_cmdline_quote("x y", nullptr, 0), 5u);

  std::vector<std::string> args = {"prog", "a b", "", "c"};
  // These pointers refer into args, which must not be changed or destroyed before the join.
  std::vector<char*> ptrs;
  for (std::string& a : args) ptrs.push_back(a.data());
  // The joined string belongs to the caller, who releases it with free. No arguments give an empty
  // string, not null, and it is freed the same way.
  char* joined = psx_win_cmdline_join(static_cast<int>(ptrs.size()), ptrs.data());
  ASSERT_NE(joined, nullptr);
  EXPECT_STREQ(joined, "prog \"a b\" \"\" c");
  std::free(joined);
  joined = psx_win_cmdline_join(0, nullptr);
  EXPECT_STREQ(joined, "");
  std::free(joined);
}

TEST(HostUtil, GameModeDetection) {
  // The last field of the input is the command-line choice: 1 on, 0 off, -1 not given. It outranks
  // PSX_GAME_MODE, which outranks the session checks. "0" switches the mode off, but "00" counts
  // as on, so the text is not read as a number.
  struct Case {
    const char* name;
    PsxGameModeInput in;
    int want;
    const char* reason;
  } cases[] = {
      {"desktop", {nullptr, "GNOME", nullptr, nullptr, -1}, 0, "desktop"},
      {"--game-mode wins over the environment", {"0", "gamescope", "x", "1", 1}, 1, "--game-mode"},
      {"--no-game-mode wins over the environment", {"1", "gamescope", "x", "1", 0}, 0, "--no-game-mode"},
      {"PSX_GAME_MODE 00 is on", {"00", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
      {"PSX_GAME_MODE 0 is off even in gamescope", {"0", "gamescope", "wayland-1", nullptr, -1}, 0, "PSX_GAME_MODE"},
      {"an empty PSX_GAME_MODE is not set", {"", "KDE:gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
      {"a gamescope display", {nullptr, nullptr, "gamescope-0", nullptr, -1}, 1, "gamescope session"},
      {"Steam's gamepad UI", {nullptr, nullptr, "", "1", -1}, 1, "Steam gamepad session"},
      {"SteamGamepadUI other than 1", {nullptr, nullptr, nullptr, "yes", -1}, 0, "desktop"},
  };
  for (const Case& c : cases) {
    // Starts as null in each round, so the detection has to set a reason every time, for "desktop"
    // too.
    const char* reason = nullptr;
    EXPECT_EQ(psx_game_mode_detect(&c.in, &reason), c.want) << c.name;
    EXPECT_STREQ(reason, c.reason) << c.name;
  }
  const char* reason = nullptr;
  EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
  EXPECT_STREQ(reason, "no environment");
}

namespace {
// Counts from process start and is not reset, so the test below relies on being the only one that
// runs this hook.
int s_hook_calls;
void hook() { ++s_hook_calls; }
}  // namespace

TEST(HostUtil, FrameHooksKeepOrderAndDuplicates) {
  // Other code may have registered hooks already, so the test measures from here and calls just
  // its own. The null hook is dropped and the same hook registered twice is kept twice, hence +2
  // for three calls.
  const size_t before = mod_frame_hooks().size();
  mod_register_frame_hook(hook);
  mod_register_frame_hook(nullptr);
  mod_register_frame_hook(hook);
  ASSERT_EQ(mod_frame_hooks().size(), before + 2);
  for (size_t i = before; i < mod_frame_hooks().size(); ++i) mod_frame_hooks()[i]();
  EXPECT_EQ(s_hook_calls, 2);
}

TEST(HostUtil, RuntimeFilesBesideOrAboveTheExecutable) {
  const fs::path dir = tovrik_test_dir();
  write_file(dir / "abs.toml", "x");
  EXPECT_EQ(resolve_existing_runtime_path((dir / "abs.toml").string(), ""), dir / "abs.toml");
  EXPECT_TRUE(resolve_existing_runtime_path((dir / "none.toml").string(), "").empty());
  EXPECT_TRUE(resolve_existing_runtime_path("", "").empty());
  // An empty path stays empty instead of turning into the executable's folder, an absolute one is
  // returned unchanged, and a relative one is placed under that folder.
  EXPECT_TRUE(anchor_on_exe_dir("", "").empty());
  EXPECT_EQ(anchor_on_exe_dir("", "/etc/x"), fs::path("/etc/x"));
  EXPECT_EQ(anchor_on_exe_dir("", "rel/x"), exe_dir_from_argv("") / "rel/x");
  // With an empty argv[0] the folder still has to be found. The check depends on this test binary
  // being named test_host.
  EXPECT_TRUE(fs::exists(exe_dir_from_argv("") / "test_host")) << "the running executable's folder";
}
