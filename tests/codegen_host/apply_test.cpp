// The launcher wiring: apply filling the launcher's game record from a project on disk, and the relaunch that
// writes the setup files and hands over to the next process (in a child, since it ends the process).
#include <sys/wait.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "codegen_host/host_fixture.h"

using namespace codegen_host;

namespace {

// Checks what apply writes into a zeroed launcher record for projects in different states, and
// what the relaunch leaves on disk. SetUp builds a project and names it through
// TOVRIK_PROJECT_ROOT; each test then adds or removes files before it calls apply. Apply also sets
// globals such as g_ready and g_build_dir, which the tests read beside the record. The relaunch
// ends its process, so it runs in a forked child that inherits those globals, the environment and
// the working folder.
class ApplyTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    root_ = make_project(dir_ / "proj");
    cfg_.display_name = "Demo";
    cfg_.project_root_env = "TOVRIK_PROJECT_ROOT";
    cfg_.game_dispatch_source = "generated/G_dispatch.c";
    cfg_.build_dir_name = "build-release";
    cfg_.cmake_target = "psx-runtime";
    cfg_.exe_basename = "Demo";
    ::setenv("TOVRIK_PROJECT_ROOT", root_.c_str(), 1);
    ::unsetenv("TOVRIK_FORCE_SETUP");
  }
  void TearDown() override {
    ::unsetenv("TOVRIK_FORCE_SETUP");
    HostTest::TearDown();
  }
  // Sources the host counts as complete: the dispatch file and both BIOS files with the backend's name.
  void complete_sources() {
    write_text(root_ / "generated/G_dispatch.c", "");
    write_text(root_ / "tovrik/generated/OpenBIOS_full.c", "");
    write_text(root_ / "tovrik/generated/OpenBIOS_dispatch.c", "const void* OpenBIOS_psx_bios_backend;\n");
  }
  // The record starts zeroed, so a field that is set afterwards was set by this call and not by an
  // earlier one.
  RecompLauncherCGameInfo apply() {
    RecompLauncherCGameInfo info{};
    tovrik_codegen_host_apply(&info, &cfg_);
    return info;
  }

  fs::path root_;
  CodegenHostConfig cfg_{};
};

// Runs `body` in a child process and returns its exit status (-1 when it did not exit).
template <class F>
int in_child(F body) {
  // Output still buffered at the fork would exist in both processes and could be printed twice
  // once the child exits.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The body is expected to end the process itself. If it returns, the child leaves with 99,
    // which no test here expects, so a relaunch that came back shows up as a failure.
    body();
    ::_exit(99);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(ApplyTest, CompleteProjectOffersEveryActionAndNoSetup) {
  complete_sources();
  // The stamp is as fresh as it can be, yet no setup is asked for: complete sources outweigh a
  // recent generate, and the stamp is removed.
  write_text(root_ / ".tovrik_last_generate", std::to_string(std::time(nullptr)) + "\n");
  RecompLauncherCGameInfo info = apply();
  EXPECT_EQ(info.setup_wizard, 1);
  EXPECT_EQ(info.needs_setup, 0);
  EXPECT_EQ(info.setup_forced, 0);
  EXPECT_EQ(g_ready, 1);
  EXPECT_EQ(info.generate_available, 1);
  EXPECT_EQ(info.prepare_generate, &host_prepare_generate);
  EXPECT_STREQ(info.generate_label, "Generate BIOS + game C & rebuild");
  EXPECT_STREQ(info.generate_done_text, "Sources ready — building…");
  EXPECT_EQ(info.rebuild, &host_rebuild_game);
  EXPECT_EQ(info.pgo_optimize, &host_pgo_optimize);
  EXPECT_EQ(info.build_after_generate, 1);
  EXPECT_EQ(info.restart_after_build, 1);
  EXPECT_EQ(info.toolchain_managed, 1);
  EXPECT_NE(info.toolchain_is_ready, nullptr);
  EXPECT_NE(info.ensure_toolchain, nullptr);
  EXPECT_NE(info.persist_setup, nullptr);
  EXPECT_STREQ(info.prepare_disc_label, "Generate & rebuild…");
  EXPECT_EQ(std::string(g_build_dir), (root_ / "build-release").string()) << "no build folder on disk";
  EXPECT_EQ(std::string(g_exe_path), (root_ / "build-release/Demo").string());
  EXPECT_FALSE(fs::exists(root_ / ".tovrik_last_generate")) << "complete sources clear the generate stamp";
  EXPECT_EQ(info.discs, nullptr) << "a single disc leaves the launcher's own disc set";
}

TEST_F(ApplyTest, ForceSwitch) {
  complete_sources();
  for (const char* v : {"0", ""}) {
    ::setenv("TOVRIK_FORCE_SETUP", v, 1);
    EXPECT_EQ(apply().needs_setup, 0) << v;
  }
  ::setenv("TOVRIK_FORCE_SETUP", "1", 1);
  // With a source gone, setup is needed with or without the switch. The two calls below therefore
  // differ only in setup_forced and the description.
  fs::remove(root_ / "generated/G_dispatch.c");
  // A generate one minute ago with sources still missing is the case the loop-breaker note is for.
  // The stamp has to outlast the forced call, because the unforced one reads it again.
  write_text(root_ / ".tovrik_last_generate", std::to_string(std::time(nullptr) - 60) + "\n");
  RecompLauncherCGameInfo info = apply();
  EXPECT_EQ(info.needs_setup, 1);
  EXPECT_EQ(info.setup_forced, 1);
  EXPECT_STREQ(info.prepare_disc_description, cfg_text(12)) << "a forced setup shows no loop-breaker note";
  ::unsetenv("TOVRIK_FORCE_SETUP");
  info = apply();
  EXPECT_EQ(info.needs_setup, 1);
  // rfind from position 0 matches only at the start, so this is a prefix test that leaves the rest
  // of the note free.
  EXPECT_EQ(std::string(info.prepare_disc_description).rfind("A Generate completed here recently", 0), 0u)
      << info.prepare_disc_description;
}

TEST_F(ApplyTest, DiscSetOfTwoReachesTheLauncher) {
  complete_sources();
  // The list has a trailing comma and a comment to get past. The relative path is expected joined
  // to the project root and the absolute one unchanged.
  write_text(root_ / "game.toml", "[game]\ndiscs = [\n  \"discs/one.cue\",\n  \"/abs/two.cue\", # second\n]\n");
  RecompLauncherCGameInfo info = apply();
  ASSERT_EQ(info.disc_count, 2);
  ASSERT_NE(info.discs, nullptr);
  EXPECT_EQ(info.discs[0].number, 1);
  EXPECT_EQ(info.discs[1].number, 2);
  EXPECT_EQ(info.discs[0].label, nullptr);
  EXPECT_EQ(std::string(info.discs[0].path), (root_ / "discs/one.cue").string());
  EXPECT_STREQ(info.discs[1].path, "/abs/two.cue");
  EXPECT_NE(info.persist_setup_discs, nullptr);
}

// The sources are never completed here, so the wizard is still offered while the generate action,
// which needs the CLI script, is absent.
TEST_F(ApplyTest, MissingPiecesLeaveTheActionsOut) {
  // No CLI script: the project does not count, and missing sources ask for the wizard.
  fs::remove(root_ / "tovrik/tovrik_cli.py");
  RecompLauncherCGameInfo info = apply();
  EXPECT_EQ(info.setup_wizard, 1);
  EXPECT_EQ(info.prepare_generate, nullptr);
  EXPECT_EQ(g_ready, 0);
  // A null record or a configuration without its required fields changes nothing.
  CodegenHostConfig bare{};
  EXPECT_EQ(tovrik_codegen_host_apply(nullptr, &cfg_), 0);
  RecompLauncherCGameInfo untouched{};
  tovrik_codegen_host_apply(&untouched, &bare);
  EXPECT_EQ(untouched.setup_wizard, 0);
}

// With no path recorded the getter returns 0 and leaves the caller's buffer as it was, and the
// relaunch exits with 1 instead of starting anything.
TEST_F(ApplyTest, RelaunchWithoutARecordedPathExitsOne) {
  recomp_launcher_set_relaunch_exe(nullptr);
  char buf[8] = "keep";
  EXPECT_EQ(recomp_launcher_relaunch_exe(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(in_child([] { tovrik_codegen_host_relaunch_or_exit("x.cue"); }), 1);
}

TEST_F(ApplyTest, RelaunchWritesTheSetupFilesAndStartsTheProduct) {
  complete_sources();
  apply();
  fs::create_directories(root_ / "build-release");
  // The product leaves a marker with its argument and working folder.
  fs::path product = dir_ / "bin dir/Demo$1";
  // The space and the $1 in the product's path would break a start that passed it through a shell
  // unquoted. The marker is written under another name and then moved, so the loop below never
  // reads it half written.
  write_program(product, "printf '%s|%s\\n' \"$1\" \"$(pwd)\" > launched.tmp && mv launched.tmp launched.txt");
  fs::path bios = dir_ / "my bios.bin";
  write_text(bios, "rom");
  copy_fit(g_wizard_bios, sizeof g_wizard_bios, bios.c_str());
  fs::path work = dir_ / "work";
  fs::create_directories(work);
  // The working folder is separate from the project, so the copy of the setup files written here
  // can be told from the one in the project root.
  fs::current_path(work);
  recomp_launcher_set_relaunch_exe(product.c_str());
  char buf[512];
  ASSERT_EQ(recomp_launcher_relaunch_exe(buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), product.string());
  EXPECT_EQ(in_child([] { tovrik_codegen_host_relaunch_or_exit("/discs/a \"b\".cue"); }), 0);
  fs::path marker = root_ / "launched.txt";
  // The child's exit does not wait for the product it started, so the marker may come later; the
  // loop gives it up to 200 * 20 ms = 4 s.
  for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The product starts in the project root, although the child that launched it was in the work
  // folder.
  EXPECT_EQ(read_text(marker), "--launcher|" + root_.string() + "\n");
  for (const fs::path& d : {work, root_, root_ / "build-release"}) {
    EXPECT_EQ(read_text(d / "disc.cfg"), "/discs/a \"b\".cue\n") << d;
    EXPECT_EQ(read_text(d / "bios.cfg"), bios.string() + "\n") << d;
  }
}
