// Cached-path files beside the executable, the upward search, the start-up picker (a fake zenity on PATH shows the
// argument vector and both outcomes; headless and picker-less runs refuse with the option to use), and the
// mounted path of a chosen disc.
#include "disc/launch/cached_path.h"
#include "disc_fixture.h"
#include "host/host_values.h"
#include "launch/launch_fixture.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>

namespace fs = std::filesystem;
using launch_test::read_bytes;
using launch_test::write_bytes;

namespace {

// Gives each test a scratch folder with a "game" subfolder acting as the executable's folder, so a
// test can place files both inside it (exe) and outside it (dir). The program file named by argv0
// is not created.
class CachedPath : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path();
    exe = dir / "game";
    fs::create_directories(exe);
    launch_test::g_exe_dir = exe;
    argv0 = (exe / "tovrik-game").string();
    // Both flags are process-wide and either one makes the picker refuse, so a value left on by
    // one test would change the next.
    g_headless = g_hidden_window = false;
  }
  void TearDown() override {
    // The global outlives the fixture, while the scratch folder goes with it; clearing here keeps
    // a later test from resolving paths against this one's folder.
    launch_test::g_exe_dir.clear();
    g_headless = g_hidden_window = false;
  }
  launch_test::IsolatedDir scratch;
  fs::path dir, exe;
  std::string argv0;
};

// The complete refusal text, compared byte for byte. The three escapes are one UTF-8 em dash, and
// the space after \x94 ends the escape, since a hex digit there would be taken into it.
std::string refusal(const std::string& title, const std::string& option) {
  return "tovrik: headless \xE2\x80\x94 cannot prompt for '" + title + "'.\n  Supply it on the command line:  " + option +
         " <path>   (or set it in game.toml).\n";
}

}  // namespace

TEST_F(CachedPath, ReadsTheFirstLineAnchoredOnTheExecutableFolder) {
  EXPECT_EQ(sidecar_cfg_path(argv0.c_str(), "bios.cfg"), exe / "bios.cfg");
  const struct {
    const char* name;
    const char* content;  // null: no file
    fs::path want;
  } cases[] = {
      {"relative line with CR LF", "bios/SCPH-1001.bin\r\n", exe / "bios/SCPH-1001.bin"},
      {"absolute line, several CRs, a second line", "/discs/game.cue\r\r\nignored\n", "/discs/game.cue"},
      {"no line end", "x.bin", exe / "x.bin"},
      {"empty first line", "\r\nbios/x.bin\n", ""},
      {"empty file", "", ""},
      {"no file", nullptr, ""},
  };
  for (const auto& c : cases) {
    // The previous row's file must go first, or the "no file" row would read the empty file left
    // by the row before it.
    fs::remove(exe / "bios.cfg");
    if (c.content) write_bytes(exe / "bios.cfg", c.content);
    // A relative line is joined to the executable's folder and an absolute one stands as written:
    // "/discs/game.cue\r\r\n" loses both CRs. An empty first line ends the matter; the second line
    // is not tried instead.
    EXPECT_EQ(read_cached_path(argv0.c_str(), "bios.cfg"), c.want) << c.name;
  }
}

// What a player may leave under the name instead of a file: the choice goes on as without one (an empty path),
// start-up neither waits on it nor holds more than a line of it, the player is told once a run what it is, and a
// write leaves it alone. A link to a file is the file.
TEST_F(CachedPath, ASideFileThatIsNoFileReadsAsMissingAndIsNotWritten) {
  const fs::path cfg = exe / "disc.cfg";
  // Does two reads and one write on the same name and returns all they printed to stderr, so a
  // notice repeated by any of the three calls shows up as extra text.
  auto read_twice = [&](const char* name) {
    testing::internal::CaptureStderr();
    // A plain open of a pipe with no peer blocks for good. On a second thread the test can time
    // that out and report it instead of hanging.
    auto f = std::async(std::launch::async, [&] {
      const fs::path first = read_cached_path(argv0.c_str(), "disc.cfg");
      const fs::path again = read_cached_path(argv0.c_str(), "disc.cfg");
      write_cached_path(argv0.c_str(), "disc.cfg", exe / "new.cue");
      return first.empty() && again.empty();
    });
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << name << ": start-up would wait on it";
      // The thread has to be released before going on: both f.get() and the destructor of a
      // std::async future wait for it.
      while (f.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // Writers and readers that leave at once end the blocked reads and the write.
        const int w = ::open(cfg.c_str(), O_WRONLY | O_NONBLOCK), r = ::open(cfg.c_str(), O_RDONLY | O_NONBLOCK);
        // A non-blocking open for writing fails with -1 when no reader holds the pipe, so only
        // valid descriptors are closed.
        if (w >= 0) ::close(w);
        if (r >= 0) ::close(r);
      }
    }
    EXPECT_TRUE(f.get()) << name << ": read as a missing file";
    return testing::internal::GetCapturedStderr();
  };
  const struct {
    const char* name;
    void (*make)(const fs::path&);
    const char* what;
  } cases[] = {
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "is a named pipe, not a file"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder, not a file"},
  };
  for (const auto& c : cases) {
    // remove_all also clears a folder, which the previous case may have left under the name.
    fs::remove_all(cfg);
    c.make(cfg);
    const auto kind = fs::symlink_status(cfg).type();
    // Exact equality proves the notice came once for two reads and a write. Both cases use the
    // same path in one process, so the once-a-run memory must tell the kinds apart and not just
    // the paths.
    EXPECT_EQ(read_twice(c.name), "tovrik: " + cfg.string() + " " + c.what + "; read as if it were missing\n")
        << c.name << ": one line, once";
    EXPECT_EQ(fs::symlink_status(cfg).type(), kind) << c.name << ": the write left it alone";
  }

  // 300 MB without a line end (sparse: it costs the disk nothing): refused after a line's worth, never held.
  fs::remove_all(cfg);
  { std::ofstream(cfg, std::ios::binary) << "huge"; }
  // The grown part reads as zero bytes, so no line end follows "huge" anywhere in the 314,572,800
  // bytes.
  fs::resize_file(cfg, 300u << 20);
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  testing::internal::CaptureStderr();
  const fs::path huge = read_cached_path(argv0.c_str(), "disc.cfg");
  // Prints the size and not the path, so a failure does not pour the file's content into the log.
  EXPECT_TRUE(huge.empty()) << "a path of " << huge.native().size() << " bytes";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tovrik: " + cfg.string() + " has a first line longer than 4096 bytes; read as if it were missing\n");
  ::getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is a high-water mark in KiB on Linux. The limit of 32 MiB leaves room for noise, yet
  // holding the 300 MiB line would pass it many times over.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "KiB more at the peak";

  // A link to a disc set the launcher wrote (three lines, 4159 characters): the file's first line.
  fs::remove_all(cfg);
  const std::string first = "discs/" + std::string(1380, 'a') + ".cue";
  // The first line has 6 + 1380 + 4 = 1390 characters, below the 4096 limit, while the three lines
  // together exceed it: the limit applies to the line, not to the file.
  write_bytes(dir / "set.cfg", first + "\n" + std::string(1386, 'b') + "\n" + std::string(1385, 'c'));
  fs::create_symlink(dir / "set.cfg", cfg);
  testing::internal::CaptureStderr();
  // The link's target lies in dir, yet the relative line is anchored on exe, the folder that holds
  // the link's name.
  EXPECT_EQ(read_cached_path(argv0.c_str(), "disc.cfg"), exe / first);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(CachedPath, WritesOneLineRelativeInsideTheFolderElseAbsolute) {
  const struct {
    const char* name;
    fs::path path;
    std::string want;
  } cases[] = {
      {"inside the executable's folder", exe / "bios" / "scph1001.bin", "bios/scph1001.bin\n"},
      {"outside it", dir / "discs" / "game.cue", (dir / "discs" / "game.cue").string() + "\n"},
      {"backslashes become forward slashes", dir / "odd\\name.bin", (dir / "odd/name.bin").string() + "\n"},
      {"empty path", fs::path(), "\n"},
  };
  for (const auto& c : cases) {
    // Longer than the short results, so a write that failed to truncate would leave a tail of this
    // text behind.
    write_bytes(exe / "disc.cfg", "an older, longer line that must not survive\n");
    write_cached_path(argv0.c_str(), "disc.cfg", c.path);
    EXPECT_EQ(read_bytes(exe / "disc.cfg"), c.want) << c.name;
  }
  // A space and a non-ASCII letter must survive being written and read back.
  write_cached_path(argv0.c_str(), "disc.cfg", exe / "a b" / "ü.cue");
  EXPECT_EQ(read_cached_path(argv0.c_str(), "disc.cfg"), exe / "a b" / "ü.cue") << "round trip";

  // Points the executable's folder at one that does not exist; the write must neither fail loudly
  // nor create it.
  launch_test::g_exe_dir = dir / "missing-folder";
  write_cached_path(argv0.c_str(), "disc.cfg", exe / "x.cue");  // cannot be written: silently skipped
  EXPECT_FALSE(fs::exists(dir / "missing-folder"));
}

TEST_F(CachedPath, FindUpwardReturnsTheNearestContainingFolder) {
  const fs::path deep = exe / "a" / "b";
  fs::create_directories(deep);
  write_bytes(dir / "tools" / "prepare_disc.py", "#");
  write_bytes(deep / "tovrik-game", "exe");
  // The search climbs from game/a/b through game/a and game to dir, where the entry first exists.
  EXPECT_EQ(find_upward(deep, "tools/prepare_disc.py"), dir) << "the folder, not the joined path";
  EXPECT_EQ(find_upward(deep / "tovrik-game", "tools/prepare_disc.py"), dir) << "a file starts at its folder";
  EXPECT_EQ(find_upward(deep.string() + "/", "tools"), dir);
  // A nearer match now hides the one in dir, which is why the checks that expect dir come before
  // it.
  write_bytes(deep / "tools" / "prepare_disc.py", "#");
  EXPECT_EQ(find_upward(deep, "tools/prepare_disc.py"), deep) << "the start itself counts";
  EXPECT_EQ(find_upward(deep, "no/such/thing"), fs::path()) << "stops at the root";
  // The parent of "/" is "/" itself, so a climb that only waits for an empty parent would not end
  // here.
  EXPECT_EQ(find_upward("/", "no-such-entry-at-the-root"), fs::path());
  // The current folder belongs to the whole process. It is put back so that later tests do not run
  // inside a scratch folder that has been deleted.
  const fs::path old = fs::current_path();
  fs::current_path(exe / "a");
  EXPECT_EQ(find_upward("b", "tools"), deep) << "a relative start is taken from the current folder";
  fs::current_path(old);
}

TEST_F(CachedPath, PickerRefusesWithoutAWindowOrAPickerProgram) {
  fs::path out = "unchanged";
  // Each flag is tried alone, which shows that either one is enough to refuse.
  for (bool* flag : {&g_headless, &g_hidden_window}) {
    *flag = true;
    // A working picker is on PATH with an answer ready, so the refusal can only come from the
    // flag.
    launch_test::FakeZenity zenity(dir, {"/never/asked.bin"});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pick_runtime_file("Pick a BIOS", kBiosPickerFilter, out, "--bios"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), refusal("Pick a BIOS", "--bios"));
    EXPECT_EQ(zenity.runs(), 0) << "no dialog may open";
    *flag = false;
  }
  // Both flags are off again here; the missing program alone leads to the same refusal.
  launch_test::EmptyPath none(dir);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pick_runtime_file("Pick a disc", kDiscPickerFilter, out, "--disc"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), refusal("Pick a disc", "--disc"));
  EXPECT_EQ(out, fs::path("unchanged"));
}

TEST_F(CachedPath, PickerRunsZenityFromAnArgumentVector) {
  write_bytes(dir / "my bios.bin", "x");
  fs::path out = "unchanged";
  {
    launch_test::FakeZenity zenity(dir, {(dir / "my bios.bin").string()});
    // A shell would expand $HOME and strip the quotes. The logged title is unchanged, so the
    // arguments reach the program without one.
    EXPECT_TRUE(pick_runtime_file("Title with 'quotes' and $HOME", kBiosPickerFilter, out, "--bios"));
    EXPECT_EQ(out, dir / "my bios.bin") << "the chosen line, its newline cut, past the toolkit's chatter";
    // The log holds one argument per line, with "---" closing a run. The filter gives every
    // extension in lower and upper case.
    EXPECT_EQ(zenity.log(),
              "--file-selection\n--title=Title with 'quotes' and $HOME\n"
              "--file-filter=PlayStation BIOS (*.bin) | *.bin *.BIN\n--file-filter=All Files (*.*) | *\n---\n");
  }
  {
    launch_test::FakeZenity zenity(dir, {"CANCEL"});
    out = "unchanged";
    EXPECT_FALSE(pick_runtime_file("Disc", kDiscPickerFilter, out, "--disc"));
    EXPECT_EQ(out, fs::path("unchanged")) << "a cancel leaves the output";
    EXPECT_EQ(zenity.log(),
              "--file-selection\n--title=Disc\n"
              "--file-filter=PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd) | *.cue *.CUE *.bin *.BIN *.img "
              "*.IMG *.iso *.ISO *.car *.CAR *.chd *.CHD\n--file-filter=All Files (*.*) | *\n---\n");
  }
  {
    launch_test::FakeZenity zenity(dir, {(dir / "not-there.bin").string()});
    EXPECT_FALSE(pick_runtime_file("Disc", kDiscPickerFilter, out, "--disc")) << "a choice that does not exist";
    // The sentinel set before the cancelled pick is still there, so neither refusal wrote to the
    // output.
    EXPECT_EQ(out, fs::path("unchanged"));
  }
}

TEST_F(CachedPath, LaunchPathOfAChosenDiscAndTheSessionDisc) {
  using namespace disc_fixture;
  write_file(dir / "Game (Track 1).bin", raw_sectors(iso_user_sectors(kMinSectors), 0, 2));
  write_file(dir / "Game (Track 2).bin", audio_sectors(30, 1));
  write_text(dir / "Game.cue",
             "FILE \"Game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
             "FILE \"Game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  // One track file is only part of a two-track disc, so picking it leads to the cue that names it;
  // a cue is returned as it is.
  EXPECT_EQ(normalize_disc_path_for_launch(dir / "Game (Track 1).bin"), dir / "Game.cue");
  EXPECT_EQ(normalize_disc_path_for_launch(dir / "Game.cue"), dir / "Game.cue");

  testing::internal::CaptureStdout();
  EXPECT_EQ(session_disc_path(dir / "Game.cue"), (dir / "Game.cue").string()) << "no mod substitutes a disc";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
