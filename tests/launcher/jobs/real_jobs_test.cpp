// The launcher's jobs as the player starts them, each running the runtime's real callback and its outside tool as a
// child process: a retail BIOS prepared by our module builder (and one whose compiler fails), a 2448-byte dump
// converted by tools/prepare_disc.py, and a generate by our CLI chained into the scheduled rebuild. The program's
// folder the runtime looks beside is a scratch folder (the launch fixture's exe_dir_from_argv).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/modules/bios_module.h"
#include "disc/launch/bios_choice.h"
#include "disc/launch/disc_choice.h"
#include "disc/launch/disc_prepare.h"
#include "disc_fixture.h"
#include "launch/launch_fixture.h"
#include "launcher_bios.h"
#include "launcher_fixture.h"
#include "launcher_jobs.h"
#include "overlay/codegen_host/codegen_host.h"

using namespace launcher_test;

namespace {

// Polls until the job ends (at most `seconds`), handing each poll's model to `seen`.
template <typename F>
void poll_until_idle(LauncherModel& m, int seconds, F seen) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (m.job_running && std::chrono::steady_clock::now() < until) {
    launcher_model_poll_prepare_disc(&m);
    seen(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(m.job_running, 0) << "the job did not end within " << seconds << " s";
}
void poll_until_idle(LauncherModel& m, int seconds) {
  poll_until_idle(m, seconds, [](const LauncherModel&) {});
}

// A scratch tree whose exe/ is the program's folder the runtime's BIOS and disc services look beside.
class RealJob : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = scratch.root() / "exe";
    fs::create_directories(exe);
    launch_test::g_exe_dir = exe;
    argv0 = (exe / "tovrik-game").string();
    g_lnch_argv0 = argv0.c_str();
  }
  void TearDown() override {
    lm_prep_join(&m);
    launch_test::g_exe_dir.clear();
    g_lnch_argv0 = nullptr;
  }
  void init(const RecompLauncherCGameInfo& g) { launcher_model_init(&m, nullptr, &g, nullptr); }

  Scratch scratch;
  fs::path exe;
  std::string argv0;
  LauncherModel m;
};

// ---- BIOS -----------------------------------------------------------------------------------------------------------

// The real preparation, held after it returns until the test has polled once more: the last report it made (1.0)
// is then read by a poll of its own rather than by the one that also takes the result and resets the fraction.
std::atomic<bool> g_returned{false}, g_may_return{false};
int prepare_and_hold(const char* path, char* err, size_t size, RecompLauncherCProgressFn progress, void* user) {
  const int ok = ae_bios_prepare(path, err, size, progress, user);
  g_returned = true;
  while (!g_may_return) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ok;
}

class RealBiosJob : public RealJob {
 protected:
  void SetUp() override {
    RealJob::SetUp();
    rom = read_bytes(MODULE_ROM);
    ASSERT_EQ(rom.size(), 524288u);
    const PsxKnownBiosImage k{"TESTMOD", "TEST-MOD", launch_test::crc_of(rom), PSX_BIOS_MODULE_IMAGE_SIZE};
    psx_bios_module_add_known_image(&k);  // 0 when an earlier case of this process added it
    launch_test::module_toolchain(exe, {{"TESTMOD", MODULE_ROM_DESC}});
    write_bytes(scratch.work() / "mine.bin", rom);
    write_bytes(scratch.work() / "old.bin", "the BIOS chosen before");
    RecompLauncherCGameInfo g = psx_info();
    g.setup_wizard = 1;  // a project without a disc: the wizard is open at start
    g.bios_verify = ae_bios_verify;
    g.bios_prepare = prepare_and_hold;
    init(g);
    ASSERT_EQ(m.wizard_open, 1);
    launcher_model_set_bios_path(&m, (scratch.work() / "old.bin").c_str());
  }
  // Stages mine.bin in the wizard and starts its regenerate step: job 5.
  void stage_and_start() {
    ASSERT_NE(psx_bios_bundled(), nullptr) << "the test ROM is linked in as the built-in backend";
    if (bios_backend_for_file(scratch.work() / "mine.bin")) GTEST_SKIP() << "an earlier case built this image's module";
    g_returned = g_may_return = false;
    launcher_model_request_bios_path(&m, (scratch.work() / "mine.bin").c_str());
    ASSERT_EQ(m.bios_needs_prepare, 1) << "ae_bios_verify: " << m.bios_status;
    ASSERT_EQ(launcher_model_can_start_bios_regen(&m), 1);
    launcher_model_setup_start_bios_regen(&m);
    ASSERT_EQ(m.job_running, 1);
  }
  // Polls until the preparation returned, once more, then lets the job end; the fractions the polls took.
  std::vector<float> run() {
    std::vector<float> fractions;
    auto take = [&] {
      launcher_model_poll_prepare_disc(&m);
      if (m.job_progress >= 0 && (fractions.empty() || fractions.back() != m.job_progress))
        fractions.push_back(m.job_progress);
    };
    testing::internal::CaptureStdout();  // the builder's own log
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!g_returned && std::chrono::steady_clock::now() < until) {
      take();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    take();
    g_may_return = true;
    poll_until_idle(m, 30);
    log = testing::internal::GetCapturedStdout();
    return fractions;
  }
  std::string rom, log;
};

// First: a success registers the module for the rest of the process, after which nothing would be built.
TEST_F(RealBiosJob, ACompilerThatFailsLeavesTheBiosItWas) {
  // The toolchain names a compiler that refuses every file.
  write_bytes(exe / "overlay_toolchain" / "broken-cc", "#!/bin/sh\necho 'broken-cc: cannot compile' >&2\nexit 1\n");
  fs::permissions(exe / "overlay_toolchain" / "broken-cc", fs::perms::owner_all);
  write_bytes(exe / "overlay_toolchain" / "compiler.txt", (exe / "overlay_toolchain" / "broken-cc").string() + "\n");
  const std::string cfg = read_bytes(scratch.work() / "bios.cfg");
  ASSERT_NO_FATAL_FAILURE(stage_and_start());
  if (IsSkipped()) return;
  run();
  EXPECT_STRNE(m.job_detail, "") << "the builder's reason";
  EXPECT_STRNE(m.job_detail, "BIOS prepare failed.") << "the callback's message, not the default";
  EXPECT_STREQ(m.job_status, "");
  EXPECT_STREQ(m.settings.bios_path, (scratch.work() / "old.bin").c_str());
  EXPECT_EQ(read_bytes(scratch.work() / "bios.cfg"), cfg);
  EXPECT_EQ(read_bytes(scratch.prog() / "bios.cfg"), cfg);
}

TEST_F(RealBiosJob, TheWizardPreparesARetailImageAndCommitsIt) {
  ASSERT_NO_FATAL_FAILURE(stage_and_start());
  if (IsSkipped()) return;
  EXPECT_STREQ(m.job_title, "Prepare this BIOS");
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<float> fractions = run();
  std::printf("job 5, the module test ROM prepared: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - t0)
                                         .count()));
  ASSERT_FALSE(fractions.empty()) << log;
  for (size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i], fractions[i - 1]) << "report " << i;
  EXPECT_FLOAT_EQ(fractions.back(), 1.0f);
  EXPECT_STREQ(m.job_detail, "") << log;
  EXPECT_STREQ(m.job_status, "BIOS ready.");
  EXPECT_EQ(m.bios_usable, 1) << m.bios_status;
  EXPECT_EQ(m.bios_needs_prepare, 0);
  EXPECT_EQ(m.bios_prev_saved, 0);
  const std::string full = (scratch.work() / "mine.bin").string() + "\n";
  EXPECT_EQ(read_bytes(scratch.work() / "bios.cfg"), full);
  EXPECT_EQ(read_bytes(scratch.prog() / "bios.cfg"), full);
  EXPECT_EQ(m.wizard_open, 1) << "the step was started from the wizard";
}

// ---- Dump -------------------------------------------------------------------------------------------------------------

class RealDumpJob : public RealJob {
 protected:
  void SetUp() override {
    RealJob::SetUp();
    // The script is found in a tools/ folder above the program's folder, as in a checkout or a release.
    fs::create_directories(scratch.root() / "tools");
    fs::create_symlink(fs::path(TOVRIK_SOURCE_DIR) / "tools" / "prepare_disc.py",
                       scratch.root() / "tools" / "prepare_disc.py");
    g_lnch_expected_serial = "SLES-99999";
    RecompLauncherCGameInfo g = psx_info();
    g.setup_wizard = 1;
    g.prepare_disc = ae_prepare_disc;
    g.disc_verify = ae_disc_verify;
    init(g);
  }
  void TearDown() override {
    g_lnch_expected_serial.clear();
    RealJob::TearDown();
  }
  // Raw sectors of a small PS1 disc booting SLES_999.99, each followed by 96 bytes of subchannel data.
  static std::string dump_2448() {
    const auto raw = disc_fixture::raw_sectors(
        disc_fixture::iso_user_sectors(40, "T", "BOOT = cdrom:\\SLES_999.99;1\r\n"), 0, 2);
    std::string d;
    for (size_t at = 0; at < raw.size(); at += 2352) {
      d.append(reinterpret_cast<const char*>(&raw[at]), 2352);
      d.append(96, char(0xC0 | (at / 2352 & 0x3F)));
    }
    return d;
  }
};

TEST_F(RealDumpJob, AConvertedDumpBecomesTheMedium) {
  write_bytes(scratch.work() / "dump.img", dump_2448());
  testing::internal::CaptureStdout();
  const auto t0 = std::chrono::steady_clock::now();
  launcher_model_start_prepare_disc(&m, (scratch.work() / "dump.img").c_str());
  ASSERT_EQ(m.job_running, 1);
  poll_until_idle(m, 120);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  const std::string log = testing::internal::GetCapturedStdout();
  std::printf("job 0, a 40-sector dump converted: %lld ms\n", static_cast<long long>(ms.count()));
  EXPECT_STREQ(m.job_detail, "") << log;
  EXPECT_EQ(fs::path(m.rom_path), scratch.root() / kPrepareDiscOutDir / (std::string(kPrepareDiscBaseName) + ".cue"));
  EXPECT_EQ(m.disc_verdict, 1) << "ae_disc_verify on the prepared cue: " << m.disc_message;
  EXPECT_STREQ(m.disc_serial, "SLES-99999");
  EXPECT_STREQ(m.job_status, "Disc ready.");
}

TEST_F(RealDumpJob, ADumpOfAnotherSectorSizeIsRefused) {
  write_bytes(scratch.work() / "odd.img", dump_2448() + "x");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  launcher_model_start_prepare_disc(&m, (scratch.work() / "odd.img").c_str());
  poll_until_idle(m, 120);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(m.job_detail, "prepare_disc.py failed (exit 2). Check the dump is 2448 bytes/sector.");
  EXPECT_STREQ(m.job_status, "");
  EXPECT_EQ(fs::path(m.rom_path), scratch.work() / "odd.img") << "the dump stays the medium";
}

// ---- Generate -----------------------------------------------------------------------------------------------------------

// The code-generation host's environment, cleared for the case and restored after it, as the host tests do.
const char* const kHostEnv[] = {"TOVRIK_PROJECT_ROOT", "ONDREL_PYTHON", "PYTHON", "ONDREL_TOOLCHAIN_DIR",
                                "TOVRIK_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "ZVK_TOOLCHAIN_DIR", "ONDREL_TOOLCHAIN_CACHE",
                                "ONDREL_DATA_HOME", "XDG_DATA_HOME", "HOME", "CMAKE", "TMPDIR"};

class RealGenerateJob : public RealJob {
 protected:
  void SetUp() override {
    RealJob::SetUp();
    for (const char* name : kHostEnv) {
      const char* v = std::getenv(name);
      saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    codegen_host::host_reset_state();
    // The project may not lie below the temporary folder (the host refuses a game run from an opened archive).
    fs::create_directories(scratch.root() / "tmp");
    ::setenv("TMPDIR", (scratch.root() / "tmp").c_str(), 1);
    ::setenv("HOME", (scratch.root() / "home").c_str(), 1);

    root = scratch.root() / "proj";
    const std::string tools = std::string(TOVRIK_SOURCE_DIR) + "/tools/codegen/";
    write_bytes(root / "game.toml", std::string("[game]\nid = \"TVRK-00001\"\n[recompiler]\nseeds = \"") +
                                        TOVRIK_SOURCE_DIR + "/demo/title.json\"\n");
    fs::create_directories(root / "tovrik/tools/new_project_layout");
    for (const char* tool : {"tovrik_cli.py", "deferred_rebuild.py"})
      fs::create_symlink(tools + tool, root / "tovrik" / tool);
    fs::create_symlink(tools + "tools/new_project_layout/update_disc_set.py",
                       root / "tovrik/tools/new_project_layout/update_disc_set.py");
    fs::create_symlink(std::string(TOVRIK_BINARY_DIR) + "/kernel", root / "tovrik/kernel");
    using namespace codegen_host;
    cfg.cmake_target = "t";
    cfg.exe_basename = "game";
    cfg.game_dispatch_source = "generated/TVRK_000.01_dispatch.c";
    g_cfg = &cfg;
    g_ready = 1;
    copy_fit(g_project_root, sizeof g_project_root, root.c_str());
    copy_fit(g_cli_path, sizeof g_cli_path, (root / "tovrik/tovrik_cli.py").c_str());
    copy_fit(g_game_toml, sizeof g_game_toml, (root / "game.toml").c_str());
    copy_fit(g_python, sizeof g_python, PYTHON3);
    copy_fit(g_build_dir, sizeof g_build_dir, (root / "build").c_str());
    copy_fit(g_exe_path, sizeof g_exe_path, (root / "build/game").c_str());
    copy_fit(g_cmake_target, sizeof g_cmake_target, "t");
    copy_fit(g_exe_basename, sizeof g_exe_basename, "game");
    ::setenv("ONDREL_PYTHON", PYTHON3, 1);

    RecompLauncherCGameInfo g = psx_info();
    g.setup_wizard = 1;
    g.prepare_generate = host_prepare_generate;
    g.rebuild = host_rebuild_game;
    g.build_after_generate = 1;
    g.restart_after_build = 1;
    g.generate_progress_text = "Generating BIOS + game sources\xE2\x80\xA6";
    g.rebuild_progress_text = "Scheduling rebuild\xE2\x80\xA6";
    init(g);
  }
  void TearDown() override {
    RealJob::TearDown();
    codegen_host::host_reset_state();
    for (const auto& [name, value] : saved)
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
  }
  fs::path root;
  CodegenHostConfig cfg{};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(RealGenerateJob, GenerateThenScheduledRebuildEndWithTheRelaunch) {
  const std::string demo = std::string(TOVRIK_BINARY_DIR) + "/demo/demo.cue";
  ASSERT_TRUE(fs::exists(demo)) << "the demo disc of this build";
  std::set<std::string> statuses;
  bool idle_between = false;
  testing::internal::CaptureStdout();
  const auto t0 = std::chrono::steady_clock::now();
  launcher_model_start_prepare_disc(&m, demo.c_str());
  ASSERT_EQ(m.job_running, 1);
  poll_until_idle(m, 240, [&](const LauncherModel& now) {
    statuses.insert(now.job_status);
    idle_between |= !now.job_running && now.launch_action != 3;
  });
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  const std::string log = testing::internal::GetCapturedStdout();
  std::printf("generate and scheduled rebuild of the demo disc: %lld ms\n", static_cast<long long>(ms.count()));
  EXPECT_STREQ(m.job_detail, "") << log;
  EXPECT_FALSE(idle_between) << "the rebuild runs in the generate's job session";
  bool cli_text = false;
  for (const char* text : {"Reading the disc", "Generating the game code", "Generating the BIOS code",
                           "Sources generated"})
    cli_text |= statuses.count(text) > 0;
  std::string seen;
  for (const std::string& s : statuses) seen += "[" + s + "] ";
  EXPECT_TRUE(cli_text) << "no progress text of the CLI reached the job status: " << seen;
  EXPECT_STREQ(m.rom_path, demo.c_str()) << "the generate's output is the medium";
  EXPECT_TRUE(fs::is_regular_file(root / "generated/TVRK_000.01_dispatch.c"));
  EXPECT_EQ(fs::path(m.build_output), root / "build/recomp_deferred_rebuild.json") << "what the relaunch starts";
  EXPECT_TRUE(fs::is_regular_file(m.build_output));
  EXPECT_EQ(m.launch_action, 3);
  EXPECT_STREQ(m.job_status, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
  EXPECT_EQ(m.build_completed, 1);
}

}  // namespace
