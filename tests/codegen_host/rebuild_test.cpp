// The deferred rebuild end to end: the rebuild callback writes the helper's job, a child process stands in for the
// program that relaunches into the helper and exits, and the helper (our deferred_rebuild.py with our CLI) waits
// for it, builds a small CMake product and starts it with --launcher in the project root.
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "codegen_host/host_fixture.h"
#include "platform/plat_process.h"


using namespace codegen_host;

namespace {

// Sets up a small project that CMake can really build and fills the host's globals directly, so
// these tests exercise the rebuild and not project discovery. Each test starts from a project with
// no build folder.
class RebuildTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    root_ = dir_ / "proj";
    write_text(root_ / "game.toml", "[game]\nname = \"x\"\n");
    fs::create_directories(root_ / "tovrik");
    // The tools are linked, not copied, so the tests run the current sources. Python resolves a
    // linked script to its real folder for imports, so modules beside the real script can still be
    // found.
    for (const char* tool : {"tovrik_cli.py", "deferred_rebuild.py"})
      fs::create_symlink(std::string(TOVRIK_SOURCE_DIR) + "/tools/codegen/" + tool, root_ / "tovrik" / tool);
    write_text(root_ / "generated/G_dispatch.c", "");
    write_text(root_ / "CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.16)\nproject(p C)\nadd_executable(prod main.c)\n");
    // The product leaves a marker naming its arguments and working folder.
    write_text(root_ / "main.c",
               "#include <stdio.h>\n#include <unistd.h>\nint main(int c, char** v) {\n"
               "  char cwd[4096]; if (!getcwd(cwd, sizeof cwd)) return 1;\n"
               "  FILE* f = fopen(\"launched.tmp\", \"w\"); if (!f) return 1;\n"
               "  fprintf(f, \"%s|%s\\n\", c > 1 ? v[1] : \"\", cwd); fclose(f);\n"
               "  rename(\"launched.tmp\", \"launched.txt\"); return 0; }\n");
    cfg_.cmake_target = "prod";
    cfg_.exe_basename = "prod";
    cfg_.game_dispatch_source = "generated/G_dispatch.c";
    // The host keeps a pointer, so the configuration is a member of the fixture and lives as long
    // as the test that uses it.
    g_cfg = &cfg_;
    g_ready = 1;
    copy_fit(g_project_root, sizeof g_project_root, root_.c_str());
    copy_fit(g_cli_path, sizeof g_cli_path, (root_ / "tovrik/tovrik_cli.py").c_str());
    copy_fit(g_game_toml, sizeof g_game_toml, (root_ / "game.toml").c_str());
    copy_fit(g_build_dir, sizeof g_build_dir, (root_ / "build").c_str());
    copy_fit(g_exe_path, sizeof g_exe_path, (root_ / "build/prod").c_str());
    copy_fit(g_cmake_target, sizeof g_cmake_target, "prod");
    copy_fit(g_exe_basename, sizeof g_exe_basename, "prod");
    // The percent sign, dollar sign, quotes and spaces must pass through the job file and into the
    // log unchanged. A format string, a shell or a missing JSON escape along the way would alter
    // them.
    copy_fit(g_display, sizeof g_display, "A%b $HOME \"q\" x");
    ::setenv("ONDREL_PYTHON", real_python().c_str(), 1);
  }

  // Runs the helper on `job` to its end; its output lines joined by "\n".
  std::string run_helper(const fs::path& job, uint32_t* code) {
    std::string out;
    PlatSpawnOptions opt;
    opt.cwd = root_;
    // Runs the helper in the foreground and collects its lines, unlike the first test, where it
    // outlives the process that started it and leaves a log file.
    PlatRunResult r = plat_run({real_python(), (root_ / "tovrik/deferred_rebuild.py").string(), job.string()}, opt,
                               [&](std::string_view l) { out += std::string(l) + "\n"; }, nullptr, 240000);
    *code = r.exit_code;
    return out;
  }

  fs::path root_;
  CodegenHostConfig cfg_{};
};

}  // namespace

TEST_F(RebuildTest, RelaunchedHelperWaitsBuildsAndStartsTheProduct) {
  auto t0 = std::chrono::steady_clock::now();
  // The job records the id of the process that asks for the rebuild. Asking from a child lets that
  // process really exit, as the helper expects, while the test carries on.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child has to leave through _exit on its own paths. Returning would run the rest of the
  // test, and the test program's clean-up, a second time.
  if (child == 0) {
    char out[512], err[256];
    int ok = host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr);
    // Three things must hold before the relaunch: the call succeeded, it returned the job file's
    // path as its output, and it marked the next relaunch as one into the helper.
    if (!ok || std::string(out) != (root_ / "build/recomp_deferred_rebuild.json").string() || !g_relaunch_is_helper)
      ::_exit(3);
    // As the launcher ends: it records the job as the path to relaunch, then the host takes over and exits.
    recomp_launcher_set_relaunch_exe(out);
    // This call is meant to start the helper and end the process with status 0. Code 4 therefore
    // means that it came back.
    tovrik_codegen_host_relaunch_or_exit("");
    ::_exit(4);
  }
  int status = 0;
  // Waiting also reaps the child. Until then its process id stays in use, and a check for that id
  // would still find it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "3: the job was not written; 1: the helper did not start";
  fs::path marker = root_ / "launched.txt";
  // The helper was started by the child, so this process cannot wait for it and polls for the
  // marker instead, for 2400 x 100 ms, or four minutes, at most. The product writes launched.tmp
  // and then renames it, so a marker that exists is complete.
  for (int i = 0; i < 2400 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string log = read_text(root_ / "build/recomp_deferred_rebuild.log");
  ASSERT_TRUE(fs::exists(marker)) << log;
  std::printf("rebuild of the test project: %lld ms\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                      .count()));
  EXPECT_EQ(read_text(marker), "--launcher|" + root_.string() + "\n");
  EXPECT_NE(log.find("Waiting for A%b $HOME \"q\" x to exit...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Building...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Starting A%b $HOME \"q\" x...\n"), std::string::npos) << log;
  // The build leaves the product's file name in a file named after the CMake target;
  // resolve_build_dir_and_exe reads that file to find the program.
  EXPECT_EQ(read_text(root_ / "build/tovrik_exe_name-prod.txt"), "prod\n");
  bool objects_left = false;
  // The marker already exists at this point, so the object files have to be gone by the time the
  // product has run.
  for (const auto& e : fs::recursive_directory_iterator(root_ / "build")) objects_left |= e.path().extension() == ".o";
  EXPECT_FALSE(objects_left) << "object files are pruned";
}

TEST_F(RebuildTest, HelperRefusesWhatTheBuildDidNotProduce) {
  char out[512], err[256];
  ASSERT_EQ(host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr), 1) << err;
  std::string job = read_text(out);
  // This process never exits while the helper runs, so the job names one that has.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  std::string pid_field = "\"PARENT_PID\": \"" + std::to_string(::getpid()) + "\"";
  ASSERT_NE(job.find(pid_field), std::string::npos) << job;
  job.replace(job.find(pid_field), pid_field.size(), "\"PARENT_PID\": \"" + std::to_string(gone) + "\"");
  write_text(out, job);

  // The project's CMakeLists.txt compiles main.c alone, so the build succeeds without this file
  // and the helper gets as far as its own check for it.
  fs::remove(root_ / "generated/G_dispatch.c");
  uint32_t code = 0;
  std::string printed = run_helper(out, &code);
  EXPECT_EQ(code, 1u);
  EXPECT_NE(printed.find("Build finished but the generated game code is missing:\n  " +
                         (root_ / "generated/G_dispatch.c").string()),
            std::string::npos)
      << printed;

  write_text(root_ / "generated/G_dispatch.c", "");
  // Starts again from the job with the replaced process id, so the helper does not wait for this
  // test program here either.
  std::string renamed = job;
  std::string exe_field = "\"EXE\": \"" + (root_ / "build/prod").string() + "\"";
  renamed.replace(renamed.find(exe_field), exe_field.size(), "\"EXE\": \"" + (root_ / "build/none").string() + "\"");
  // The expected path and the base name have to agree, so both fields change. The build still
  // produces prod, which leaves build/none missing. 18 is the length of the text being replaced,
  // quotes included.
  renamed.replace(renamed.find("\"EXE_BASE\": \"prod\""), 18, "\"EXE_BASE\": \"none\"");
  write_text(out, renamed);
  printed = run_helper(out, &code);
  EXPECT_EQ(code, 1u);
  EXPECT_NE(printed.find("Build finished but the game executable is missing:\n  " + (root_ / "build/none").string()),
            std::string::npos)
      << printed;
  // Covers both runs: the helper failed each time without starting the product.
  EXPECT_FALSE(fs::exists(root_ / "launched.txt"));
}

TEST_F(RebuildTest, SchedulingRefusals) {
  char out[512], err[256];
  // SetUp leaves the host ready; clearing the flag makes the request fail before any job is
  // scheduled.
  g_ready = 0;
  EXPECT_EQ(host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "CMake build environment is not available.");
  g_ready = 1;
  // The disc does not exist, and the project has no OpenBIOS files under tovrik/generated. The
  // message is about the generated code, not about the disc.
  EXPECT_EQ(host_pgo_optimize("/no/disc.cue", out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "Generated game C is missing — finish Generate & rebuild in the setup wizard first.");
  // A refusal must leave this flag at 0, or the next relaunch would be treated as one into the
  // helper.
  EXPECT_EQ(g_relaunch_is_helper, 0);
}

// The PGO form of the CLI's rebuild on the test project: an instrumented build, a training run of the product on
// the disc (it records its first argument), then the build again from the profile.
TEST_F(RebuildTest, PgoRebuildTrainsThenBuildsFromTheProfile) {
  // Any content will do, because the test product records its first argument and does not open the
  // disc.
  write_text(root_ / "disc.cue", "cue");
  uint32_t code = 1;
  std::string out;
  PlatSpawnOptions opt;
  opt.cwd = root_;
  auto t0 = std::chrono::steady_clock::now();
  // Calls the CLI directly, with no job file and no helper, so its exit code and output can be
  // checked here.
  PlatRunResult r = plat_run({real_python(), (root_ / "tovrik/tovrik_cli.py").string(), "rebuild", "--project-root",
                              root_.string(), "--config", (root_ / "game.toml").string(), "--build-dir",
                              (root_ / "build").string(), "--target", "prod", "--exe-basename", "prod", "--disc",
                              (root_ / "disc.cue").string(), "--force-pgo", "--pgo-video"},
                             opt, [&](std::string_view l) { out += std::string(l) + "\n"; }, nullptr, 240000);
  code = r.exit_code;
  ASSERT_EQ(code, 0u) << out;
  std::printf("PGO rebuild of the test project: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - t0)
                                         .count()));
  // The product writes its marker into its working folder. Finding it in build, not in the project
  // root, tells the training run from a normal start.
  EXPECT_EQ(read_text(root_ / "build/launched.txt"), "--headless|" + (root_ / "build").string() + "\n")
      << "the training run starts the product headless in the build folder";
  bool profile = false;
  // GCC's instrumented programs write .gcda files when they exit normally, so finding one shows
  // that the training run finished and left a profile.
  for (const auto& e : fs::recursive_directory_iterator(root_ / "build")) profile |= e.path().extension() == ".gcda";
  EXPECT_TRUE(profile);
  // The cache holds the flags of the latest configure step, so this shows that the instrumented
  // build was followed by one that uses the profile.
  EXPECT_NE(read_text(root_ / "build/CMakeCache.txt").find("CMAKE_C_FLAGS:STRING=-fprofile-use"), std::string::npos);
  EXPECT_EQ(read_text(root_ / "build/tovrik_exe_name-prod.txt"), "prod\n");
  EXPECT_NE(out.find("PGO: optimised build"), std::string::npos) << out;

  // Without the disc there is nothing to train on.
  out.clear();
  // The profile and the finished build from above are still on disk, yet a missing disc must fail
  // the command instead of falling back to them.
  r = plat_run({real_python(), (root_ / "tovrik/tovrik_cli.py").string(), "rebuild", "--project-root",
                root_.string(), "--config", (root_ / "game.toml").string(), "--build-dir", (root_ / "build").string(),
                "--target", "prod", "--exe-basename", "prod", "--disc", (root_ / "none.cue").string(), "--force-pgo",
                "--pgo-video"},
               opt, [&](std::string_view l) { out += std::string(l) + "\n"; }, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 1u);
  EXPECT_NE(out.find("PGO needs the disc to train on"), std::string::npos) << out;
}
