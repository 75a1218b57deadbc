// Project root discovery, path rules, the setup files, the sources-missing check and first-line capture.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>

#include "codegen_host/host_fixture.h"

using namespace codegen_host;

// Discovery asks TOVRIK_PROJECT_ROOT first, and a folder it names has to hold more than the marker
// file. A refused variable does not end the search.
TEST_F(HostTest, RootFromVariableNeedsTheCliScriptElseSearchGoesOn) {
  fs::path half = dir_ / "half";
  // This folder gets game.toml but no tovrik/tovrik_cli.py, so discovery passes it over and climbs
  // from the working folder instead: real/a/b, then real/a, then real.
  write_text(half / "game.toml", "");
  fs::path real = make_project(dir_ / "real");
  ::setenv("TOVRIK_PROJECT_ROOT", half.c_str(), 1);
  fs::create_directories(real / "a/b");
  fs::current_path(real / "a/b");
  ASSERT_EQ(discover_project_root(), 1);
  EXPECT_EQ(std::string(g_project_root), real.string());

  ::setenv("TOVRIK_PROJECT_ROOT", real.c_str(), 1);
  // From / a climb cannot reach the project, so this time the variable has to supply the root.
  fs::current_path("/");
  ASSERT_EQ(discover_project_root(), 1);
  EXPECT_EQ(std::string(g_project_root), real.string());
}

TEST_F(HostTest, ParentWalkStopsAfterTenFoldersAndAtTheTop) {
  make_project(dir_);
  fs::path deep = dir_;
  // The start folder counts as the first one tested. From nine levels down the walk tests nine "d"
  // folders and then dir_, ten in all; from ten levels down dir_ would be the eleventh.
  for (int i = 0; i < 10; ++i) deep /= "d";
  fs::create_directories(deep);
  // lexically_normal turns "deep/.." into the nine-level path with a trailing slash. The walk must
  // not count that slash as a folder of its own, or dir_ would become the eleventh and be missed.
  EXPECT_EQ(walk_up_for_project_root((deep / "..").lexically_normal().c_str()), 1) << "ten folders reach the root";
  EXPECT_EQ(walk_up_for_project_root(deep.c_str()), 0) << "the eleventh folder is not tested";
  EXPECT_EQ(walk_up_for_project_root("/"), 0);
  EXPECT_EQ(walk_up_for_project_root(""), 0);
}

TEST_F(HostTest, ReleaseInstallFindsSrcCurrent) {
  // The program folder lies three levels below the install folder, and src/current hangs off that
  // same install folder. The lookup therefore has to climb out of releases/1.2/bin before it goes
  // down again.
  fs::path bin = dir_ / "releases/1.2/bin";
  fs::create_directories(bin);
  make_project(dir_ / "src/current");
  ASSERT_EQ(try_ondrel_src_current(bin.c_str()), 1);
  EXPECT_EQ(std::string(g_project_root), (dir_ / "src/current").string());
  // With the CLI script gone the folder is still there, yet it no longer counts as a project, so
  // the lookup reports 0.
  fs::remove(dir_ / "src/current/tovrik/tovrik_cli.py");
  EXPECT_EQ(try_ondrel_src_current(bin.c_str()), 0);
}

TEST_F(HostTest, JoinPathRulesAndCapacity) {
  char out[kPathCap];
  // A separator is added just where one is needed: "dir/" keeps its own, "dir" gains one, and an
  // empty folder yields the bare name with no leading slash.
  ASSERT_EQ(join_path(out, sizeof out, "dir/", "game.toml"), 1);
  EXPECT_STREQ(out, "dir/game.toml");
  ASSERT_EQ(join_path(out, sizeof out, "", "game.toml"), 1);
  EXPECT_STREQ(out, "game.toml");
  ASSERT_EQ(join_path(out, sizeof out, "dir", "x"), 1);
  EXPECT_STREQ(out, "dir/x");
  EXPECT_EQ(join_path(out, sizeof out, "", ""), 0);
  // The folder name alone has kPathCap characters, which leaves no room for the terminator, let
  // alone for "/x". The failed join also clears the "dir/x" left in the buffer by the call above.
  std::string long_dir(kPathCap, 'a');
  EXPECT_EQ(join_path(out, sizeof out, long_dir.c_str(), "x"), 0);
  EXPECT_STREQ(out, "") << "a path that does not fit is not found, never truncated";
  // The capacity includes the terminator. "abc/defg" is 8 characters and needs 9 bytes, so it
  // fails; "abc/def" is 7 characters and fills the 8 bytes exactly.
  char small[8];
  EXPECT_EQ(join_path(small, sizeof small, "abc", "defg"), 0);
  EXPECT_EQ(join_path(small, sizeof small, "abc", "def"), 1);
}

TEST_F(HostTest, AbsolutizePrefersTheRootThenTheProductFolder) {
  make_project(dir_ / "root");
  copy_fit(g_project_root, sizeof g_project_root, (dir_ / "root").c_str());
  write_text(dir_ / "prod/bios/scph.bin", "p");
  // The host keeps the path of the program, not its folder; the lookup uses the parent, prod. The
  // program file itself need not exist.
  copy_fit(g_exe_path, sizeof g_exe_path, (dir_ / "prod/game").c_str());
  // The working folder has no bios folder of its own, so a hit can come only from the root or from
  // the product folder.
  fs::current_path(dir_);
  char out[kPathCap];
  ASSERT_EQ(absolutize_existing_file(out, "bios/scph.bin"), 1);
  EXPECT_EQ(std::string(out), (dir_ / "prod/bios/scph.bin").string());
  // The same relative name now exists in both places, and the answer moves from prod to root.
  write_text(dir_ / "root/bios/scph.bin", "r");
  ASSERT_EQ(absolutize_existing_file(out, "bios/scph.bin"), 1);
  EXPECT_EQ(std::string(out), (dir_ / "root/bios/scph.bin").string());
  EXPECT_EQ(absolutize_existing_file(out, ""), 0);
  // By now "bios" exists as a folder under both root and prod, so this 0 comes from the kind of
  // entry and not from a missing name.
  EXPECT_EQ(absolutize_existing_file(out, "bios"), 0) << "a folder is not a file";
  std::string too_long = "/" + std::string(kPathCap + 10, 'x');
  EXPECT_EQ(absolutize_existing_file(out, too_long.c_str()), 0);
}

TEST_F(HostTest, PathUnderDirNeedsASeparatorBoundary) {
  EXPECT_EQ(path_is_under_dir("/tmp/a/b", "/tmp/a"), 1);
  // A folder counts as being under itself, and a trailing slash on the folder argument makes no
  // difference.
  EXPECT_EQ(path_is_under_dir("/tmp/a", "/tmp/a/"), 1);
  // The text "/tmp/a" is a prefix of "/tmp/ab", but the next character is "b" and not a separator,
  // so a plain prefix comparison would give the wrong answer.
  EXPECT_EQ(path_is_under_dir("/tmp/ab", "/tmp/a"), 0);
  // Letter case is ignored in the comparison, on this platform too.
  EXPECT_EQ(path_is_under_dir("/TMP/a/x", "/tmp/a"), 1);
  // The folder "/" already ends in its separator, so the boundary check must not ask for a second
  // one after it.
  EXPECT_EQ(path_is_under_dir("/x", "/"), 1);
}

TEST_F(HostTest, MkdirPCreatesParentsAndRefusesLongPaths) {
  fs::path p = dir_ / "a/b/c";
  EXPECT_EQ(mkdir_p(p.c_str()), 1);
  EXPECT_TRUE(fs::is_directory(p));
  EXPECT_EQ(mkdir_p(p.c_str()), 1) << "an existing folder counts";
  // The last name alone has kBinCap characters, so the full path cannot fit a buffer of that size
  // and is refused instead of being cut to some other folder.
  std::string long_path = dir_.string() + "/" + std::string(kBinCap, 'x');
  EXPECT_EQ(mkdir_p(long_path.c_str()), 0);
}

// The four places, in order: root, working folder, beside the product, the build folder.
struct SetupPlaces {
  fs::path root, cwd, exe_dir, build;
  // Builds the four candidate paths whether or not the files exist, so a test can use the same
  // list to check that they were written, left alone or deleted.
  std::vector<fs::path> files(const char* name) const {
    return {root / name, cwd / name, exe_dir / name, build / name};
  }
};

// Creates the four folders and points the host's globals and the process's working folder at them.
// Call it before anything that reads or writes setup files, since those places are derived from
// this state.
static SetupPlaces lay_out_places(const fs::path& dir) {
  SetupPlaces s{dir / "root", dir / "cwd", dir / "exe", dir / "build"};
  for (const fs::path& p : {s.root, s.cwd, s.exe_dir, s.build}) fs::create_directories(p);
  copy_fit(g_project_root, sizeof g_project_root, s.root.c_str());
  // The product's place is found through the parent of this path; "game" is not created.
  copy_fit(g_exe_path, sizeof g_exe_path, (s.exe_dir / "game").c_str());
  copy_fit(g_build_dir, sizeof g_build_dir, s.build.c_str());
  copy_fit(g_exe_basename, sizeof g_exe_basename, "game");
  fs::current_path(s.cwd);
  return s;
}

TEST_F(HostTest, PersistSetupWritesDeletesOrLeavesBiosCfg) {
  SetupPlaces s = lay_out_places(dir_);
  write_text(s.root / "scph.bin", "bios");
  // The BIOS path and the disc are each written as one line to all four places. The disc text goes
  // in as given, though no disc.cue exists.
  host_persist_setup(nullptr, "disc.cue", (s.root / "scph.bin").c_str());
  for (const fs::path& f : s.files("bios.cfg")) EXPECT_EQ(read_text(f), (s.root / "scph.bin").string() + "\n") << f;
  for (const fs::path& f : s.files("disc.cfg")) EXPECT_EQ(read_text(f), "disc.cue\n") << f;
  EXPECT_EQ(g_wizard_bios_explicit, 1);

  // Null and empty mean different things here: null says "no change", while an empty string says
  // "forget it" and removes the files.
  host_persist_setup(nullptr, nullptr, nullptr);
  for (const fs::path& f : s.files("bios.cfg")) EXPECT_TRUE(fs::exists(f)) << "a null BIOS leaves " << f;

  host_persist_setup(nullptr, nullptr, "");
  for (const fs::path& f : s.files("bios.cfg")) EXPECT_FALSE(fs::exists(f)) << "an empty BIOS deletes " << f;
  EXPECT_STREQ(g_wizard_bios, "");
  for (const fs::path& f : s.files("disc.cfg")) EXPECT_TRUE(fs::exists(f)) << "no disc leaves " << f;
}

TEST_F(HostTest, PersistDiscSetKeepsEmptyEntriesAsLines) {
  SetupPlaces s = lay_out_places(dir_);
  // The blank middle line keeps c.cue in third place. Dropping it would turn disc 3 into disc 2
  // when the file is read back.
  const char* discs[] = {"a.cue", "", "c.cue"};
  host_persist_setup_discs(nullptr, discs, 3, nullptr);
  EXPECT_EQ(g_wizard_disc_count, 3);
  for (const fs::path& f : s.files("disc.cfg")) EXPECT_EQ(read_text(f), "a.cue\n\nc.cue\n") << f;

  // Null and "" both count as empty. The last non-empty entry is at index 0, so the count is 1
  // although three entries are passed.
  const char* trailing[] = {"x.cue", nullptr, ""};
  host_persist_setup_discs(nullptr, trailing, 3, nullptr);
  EXPECT_EQ(g_wizard_disc_count, 1) << "one past the last non-empty entry";

  // The earlier calls wrote this file, so it has to go first for its absence afterwards to prove
  // anything.
  fs::remove(s.root / "disc.cfg");
  const char* none[] = {"", nullptr};
  host_persist_setup_discs(nullptr, none, 2, nullptr);
  EXPECT_FALSE(fs::exists(s.root / "disc.cfg")) << "all-empty sets are not written";
}

TEST_F(HostTest, BiosArgComesFromTheWizardThenTheSetupFiles) {
  SetupPlaces s = lay_out_places(dir_);
  char out[kPathCap];
  EXPECT_EQ(resolve_bios_arg(out), 0);
  write_text(s.root / "bios/a.bin", "a");
  // The spaces and the CR LF after the path are stripped, and the relative path is then resolved
  // against the root. Left in place, they would become part of a file name that does not exist.
  write_text(s.root / "bios.cfg", "bios/a.bin  \r\n");
  ASSERT_EQ(resolve_bios_arg(out), 1);
  EXPECT_EQ(std::string(out), (s.root / "bios/a.bin").string());
  // The wizard's choice outranks bios.cfg, which still names a usable file. Its relative name is
  // found in the working folder, and g_wizard_bios is rewritten to the absolute path.
  write_text(s.cwd / "w.bin", "w");
  copy_fit(g_wizard_bios, sizeof g_wizard_bios, "w.bin");
  ASSERT_EQ(resolve_bios_arg(out), 1);
  EXPECT_EQ(std::string(out), (s.cwd / "w.bin").string());
  EXPECT_EQ(std::string(g_wizard_bios), (s.cwd / "w.bin").string());
}

// A remembered BIOS path longer than the host keeps is refused with a message, never cut; the next setup file counts.
TEST_F(HostTest, ABiosPathTooLongToKeepIsRefusedWithAMessage) {
  SetupPlaces s = lay_out_places(dir_);
  // The remembered path has kPathCap + 41 characters, more than the result buffer can hold. The
  // root is asked first, so the message must name this file before the search reaches the one
  // beside the product.
  write_text(s.root / "bios.cfg", "/" + std::string(kPathCap + 40, 'b') + "\n");
  write_text(s.exe_dir / "scph.bin", "bios");
  write_text(s.exe_dir / "bios.cfg", (s.exe_dir / "scph.bin").string() + "\n");
  char out[kPathCap];
  testing::internal::CaptureStderr();
  ASSERT_EQ(resolve_bios_arg(out), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(out), (s.exe_dir / "scph.bin").string());
  EXPECT_NE(err.find("tovrik-codegen: " + (s.root / "bios.cfg").string() + ": the path it remembers is longer than "
                     "the 1099 characters the code-generation host keeps; not used\n"),
            std::string::npos)
      << err;
}

// A setup file that is a named pipe no one writes is never waited on, read or written: the next setup file counts,
// the others are written, and the player is told once what the name is.
TEST_F(HostTest, ASetupFileThatIsANamedPipeIsPassedOver) {
  SetupPlaces s = lay_out_places(dir_);
  // The root is the first place looked at, so the pipe is met before any usable file. A plain open
  // of a pipe blocks until the other end is opened, for reading and for writing alike.
  ASSERT_EQ(::mkfifo((s.root / "bios.cfg").c_str(), 0644), 0);
  write_text(s.exe_dir / "scph.bin", "bios");
  write_text(s.exe_dir / "bios.cfg", (s.exe_dir / "scph.bin").string() + "\n");
  testing::internal::CaptureStderr();
  // Both calls run on a second thread so that a blocked open shows up as a timeout here instead of
  // hanging the whole test program.
  auto f = std::async(std::launch::async, [&] {
    char out[kPathCap];
    const std::string found = resolve_bios_arg(out) ? out : "";
    host_persist_setup(nullptr, nullptr, (s.exe_dir / "scph.bin").c_str());
    return found;
  });
  if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the host waits on a named pipe";
    // The destructor of a future from std::async waits for its thread, so leaving the test while
    // the thread is blocked would hang as well. The loop goes on until the thread is free.
    while (f.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      // Writers and readers that leave at once end the blocked read and the write.
      const int w = ::open((s.root / "bios.cfg").c_str(), O_WRONLY | O_NONBLOCK);
      // A non-blocking open for reading succeeds at once and releases a blocked writer. The
      // non-blocking open for writing above fails while no reader is there, hence the check of
      // each descriptor.
      const int r = ::open((s.root / "bios.cfg").c_str(), O_RDONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
      if (r >= 0) ::close(r);
    }
  }
  // Taking the result first also makes sure the other thread has finished before the captured
  // error output is read.
  EXPECT_EQ(f.get(), (s.exe_dir / "scph.bin").string());
  const std::string pipe = (s.root / "bios.cfg").string();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tovrik-codegen: " + pipe + " is a named pipe, not a file; read as if it were missing\n")
      << "one line for the file, though it was read and then passed over for writing";
  // The pipe has to remain a pipe: saving the setup neither replaced it with a file nor removed
  // it.
  EXPECT_EQ(fs::symlink_status(s.root / "bios.cfg").type(), fs::file_type::fifo);
  for (const fs::path& f : {s.cwd / "bios.cfg", s.exe_dir / "bios.cfg", s.build / "bios.cfg"})
    EXPECT_EQ(read_text(f), (s.exe_dir / "scph.bin").string() + "\n") << f;
}

TEST_F(HostTest, SourcesMissingNeedsDispatchAndBackendSymbol) {
  fs::path root = make_project(dir_ / "p");
  CodegenHostConfig cfg{};
  cfg.cmake_target = "t";
  cfg.exe_basename = "game";
  cfg.game_dispatch_source = "generated/G_dispatch.c";
  copy_fit(g_project_root, sizeof g_project_root, root.c_str());
  EXPECT_EQ(tovrik_codegen_host_sources_missing(&cfg), 1) << "no dispatch source";
  write_text(root / "generated/G_dispatch.c", "");
  EXPECT_EQ(tovrik_codegen_host_sources_missing(&cfg), 1) << "no BIOS backend";
  write_text(root / "tovrik/generated/OpenBIOS_full.c", "");
  // The file exists but names another backend. Presence is not enough; its text has to contain the
  // expected symbol, here found beyond the first line.
  write_text(root / "tovrik/generated/OpenBIOS_dispatch.c", "int x;\nint other_backend;\n");
  EXPECT_EQ(tovrik_codegen_host_sources_missing(&cfg), 1) << "dispatch file without the backend symbol";
  write_text(root / "tovrik/generated/OpenBIOS_dispatch.c", "int x;\nconst void* OpenBIOS_psx_bios_backend;\n");
  EXPECT_EQ(tovrik_codegen_host_sources_missing(&cfg), 0);
  // This configuration names neither a build target nor a dispatch source. It gives 0, as does a
  // null configuration, which is the same answer a complete project gets.
  CodegenHostConfig no_target{};
  no_target.exe_basename = "game";
  EXPECT_EQ(tovrik_codegen_host_sources_missing(&no_target), 0);
  EXPECT_EQ(tovrik_codegen_host_sources_missing(nullptr), 0);
}

TEST_F(HostTest, CaptureFirstLineStopsAtTheLineAndEndsTheProgram) {
  char out[kPathCap];
  // The carriage return is stripped along with the newline, the second line is dropped, and text
  // on standard error does not reach the result.
  ASSERT_EQ(capture_cmd_first_line({"sh", "-c", "printf 'one\\r\\ntwo\\n'; echo err >&2"}, out), 1);
  EXPECT_STREQ(out, "one");
  auto t0 = std::chrono::steady_clock::now();
  // A program that ends without output gives 0 and clears the "one" left in the buffer; the time
  // check shows that its end is noticed promptly.
  EXPECT_EQ(capture_cmd_first_line({"sh", "-c", "exit 0"}, out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
  EXPECT_EQ(capture_cmd_first_line({"/no/such/program"}, out), 0);

  // Closes its output, then keeps running: killed with its group after the wait.
  fs::path pidfile = dir_ / "pid";
  // $$ is the shell's own process id. "exec >&-" closes standard output, so the reader sees the
  // end of output while the shell lives on. The 60 second sleep outlasts the 20 second bound, so
  // waiting for a natural end would fail the test.
  std::string script = "echo $$ > '" + pidfile.string() + "'; exec >&-; sleep 60";
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(capture_cmd_first_line({"sh", "-c", script}, out), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  int pid = std::stoi(read_text(pidfile));
  // Signal 0 sends nothing and just asks whether the process exists. An ended process that nobody
  // has waited for still exists in this sense, so the call has to reap the program as well as kill
  // it.
  EXPECT_NE(::kill(pid, 0), 0) << "the silent program still runs";
}
