// The background job against test callbacks on the real job thread: progress reports as the poll takes them, a
// generate chained into a rebuild within one poll, a rebuild without output, the relaunch request, the toolchain
// install and its refusals, a mod import that waits for its frame, and a job thread that cannot start. The cases
// whose names end in NeverTorn run again under ThreadSanitizer.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>

#include "launcher_bios.h"
#include "launcher_fixture.h"
#include "launcher_jobs.h"

using namespace launcher_test;

namespace {

// Declared after `scratch`, `m` is destroyed before it, so the scratch folder outlasts the model
// that works in it.
struct Model {
  Scratch scratch;
  LauncherModel m;
  // `given` runs after the defaults and before launcher_model_init, so a case can add callbacks or
  // override a default such as setup_wizard, and init sees the final values.
  explicit Model(const std::function<void(RecompLauncherCGameInfo&)>& given) {
    RecompLauncherCGameInfo g = psx_info();
    g.setup_wizard = 1;
    given(g);
    launcher_model_init(&m, nullptr, &g, nullptr);
  }
  // The destructor body runs before the members are destroyed, so the job thread has ended before
  // `m` and the scratch folder go, also when a failed ASSERT leaves a case early.
  ~Model() { lm_prep_join(&m); }
};

// The job thread and the test take turns: the callback reports, then waits for the test's poll.
std::binary_semaphore g_reported{0}, g_polled{0};

// Runs on the job thread. Waiting for g_polled after each report keeps the next one from replacing
// it before the test has looked, so the number of reports here must match the rows of `want` in
// the test.
int stepped_generate(const char*, char* out, size_t size, char*, size_t, RecompLauncherCProgressFn progress,
                     void* user) {
  const std::pair<float, const char*> reports[] = {{0.25f, "Reading the disc"}, {-1.0f, "Generating the game code"},
                                                   {0.5f, ""}};
  for (const auto& [fraction, text] : reports) {
    progress(user, fraction, text);
    g_reported.release();
    g_polled.acquire();
  }
  std::snprintf(out, size, "/discs/generated.cue");
  return 1;
}

TEST(LauncherJobs, ProgressReachesThePollAsReportedNeverTorn) {
  Model model([](auto& g) { g.prepare_generate = stepped_generate; });
  LauncherModel& m = model.m;
  launcher_model_start_prepare_disc(&m, "/discs/source.cue");
  ASSERT_EQ(m.job_running, 1);
  // Checked before the first poll: the callback may have reported by now, but a report reaches
  // job_status only through a poll, so the text set by the start still stands.
  EXPECT_STREQ(m.job_status, "Preparing disc image\xE2\x80\xA6");
  const struct {
    float fraction;
    const char* status;
  } want[] = {{0.25f, "Reading the disc"},
              {0.25f, "Generating the game code"},  // -1: only the status changes
              {0.5f, "Generating the game code"}};   // an empty status keeps the last
  for (const auto& w : want) {
    // The acquire makes sure the report has been made before the poll, and the release comes after
    // the checks, so the callback cannot move on while they read the model.
    g_reported.acquire();
    launcher_model_poll_prepare_disc(&m);
    EXPECT_FLOAT_EQ(m.job_progress, w.fraction) << w.status;
    EXPECT_STREQ(m.job_status, w.status);
    g_polled.release();
  }
  poll_until_idle(m);
  EXPECT_STREQ(m.rom_path, "/discs/generated.cue") << "the output becomes the medium";
  EXPECT_STREQ(m.job_status, "Disc ready.");
  EXPECT_EQ(m.build_completed, 1);
  // The last report was 0.5, so -1 here shows that the end of the job resets the fraction.
  EXPECT_FLOAT_EQ(m.job_progress, -1.0f);
}

// Atomic because the job thread counts while the test's loop reads. Nothing sets it back to 0, so
// the loop and the final count of 1 rely on a single case per process using quick_rebuild.
std::atomic<int> g_rebuilds{0};

// Reports as fast as it can while the test polls, with nothing else ordering the two threads.
int quick_generate(const char*, char* out, size_t size, char*, size_t, RecompLauncherCProgressFn progress,
                   void* user) {
  for (int i = 0; i <= 2000; ++i) progress(user, float(i) / 2000.0f, i % 2 ? "Generating" : "Generating the game code");
  std::snprintf(out, size, "/discs/generated.cue");
  return 1;
}
// Succeeds only when its source is the path quick_generate wrote to `out`. Any other source fails
// with a message that the test would find in job_detail, so the empty detail there proves the
// handover.
int quick_rebuild(const char* source, char* out, size_t size, char* err, size_t err_size, RecompLauncherCProgressFn,
                  void*) {
  ++g_rebuilds;
  if (std::strcmp(source, "/discs/generated.cue") != 0) {
    std::snprintf(err, err_size, "rebuilt from %s", source);
    return 0;
  }
  std::snprintf(out, size, "/build/tovrik-game");
  return 1;
}

TEST(LauncherJobs, GenerateChainsIntoRebuildAndAsksForTheRelaunchNeverTorn) {
  Model model([](auto& g) {
    g.prepare_generate = quick_generate;
    g.rebuild = quick_rebuild;
    g.build_after_generate = 1;
    g.restart_after_build = 1;
  });
  LauncherModel& m = model.m;
  launcher_model_start_prepare_disc(&m, "/discs/source.cue");
  // The check follows each poll: the poll that takes the generate's result has to start the
  // rebuild itself, or job_running would read 0 here. A generate that fails also ends the loop
  // instead of hanging it.
  while (g_rebuilds == 0 && m.job_running) {
    launcher_model_poll_prepare_disc(&m);
    EXPECT_EQ(m.job_running, 1) << "no idle frame between generate and rebuild";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  poll_until_idle(m);
  EXPECT_EQ(g_rebuilds, 1);
  EXPECT_STREQ(m.job_detail, "");
  EXPECT_STREQ(m.build_output, "/build/tovrik-game");
  EXPECT_EQ(m.launch_action, 3);
  EXPECT_STREQ(m.job_status, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
}

// Claims success but leaves `out` untouched, which the model has to treat as a failure.
int rebuild_without_output(const char*, char*, size_t, char*, size_t, RecompLauncherCProgressFn, void*) { return 1; }
// "/bios/retail.bin" gives usable 0 and needs_prepare 1; a path without "retail", or a null one,
// gives usable 1 and needs_prepare 0.
int verify_retail(const char* path, RecompLauncherCBiosVerify* out) {
  const bool retail = path && std::strstr(path, "retail");
  out->usable = !retail;
  out->needs_prepare = retail;
  return 1;
}

TEST(LauncherJobs, ARebuildWithoutOutputFailsAndRollsTheBiosBackNeverTorn) {
  Model model([](auto& g) {
    g.rebuild = rebuild_without_output;
    g.bios_verify = verify_retail;
  });
  LauncherModel& m = model.m;
  write_bytes(model.scratch.work() / "game.cue", "disc");
  launcher_model_set_rom(&m, (model.scratch.work() / "game.cue").c_str());
  m.wizard_open = 1;
  launcher_model_request_bios_path(&m, "/bios/retail.bin");
  // Without this check the empty path expected after the failure could also mean that the request
  // never took effect. Empty is the choice to roll back to, since this case set no BIOS earlier.
  ASSERT_STREQ(m.settings.bios_path, "/bios/retail.bin");
  launcher_model_start_rebuild(&m);
  poll_until_idle(m);
  EXPECT_STREQ(m.job_detail, "Rebuild failed.");
  EXPECT_STREQ(m.settings.bios_path, "");
  EXPECT_EQ(m.build_completed, 0);
  EXPECT_EQ(m.launch_action, 0);
}

// Starts at -1, a value the test does not expect, so reading 1 later proves that ensure_ok ran and
// was given that mode.
std::atomic<int> g_toolchain_mode{-1};
int ensure_ok(int32_t mode, const char*, char*, size_t, RecompLauncherCProgressFn, void*) {
  g_toolchain_mode = mode;
  return 1;
}
// Keeps answering 0 even after the install, so the toolchain_ready of 1 expected afterwards has to
// come from the job's success, not from asking again.
int not_ready() { return 0; }
int ready() { return 1; }

TEST(LauncherJobs, ToolchainInstallOrKeepNeverTorn) {
  {
    SCOPED_TRACE("automatic download, no update, not ready");
    Model model([](auto& g) {
      g.toolchain_managed = 1;
      g.toolchain_is_ready = not_ready;
      g.ensure_toolchain = ensure_ok;
    });
    LauncherModel& m = model.m;
    ASSERT_EQ(m.wizard_page, 0);
    launcher_model_start_ensure_toolchain(&m);
    ASSERT_EQ(m.job_running, 1);
    EXPECT_STREQ(m.job_status, "Downloading portable cmake/clang\xE2\x80\xA6");
    EXPECT_STREQ(m.job_title, "Installing build tools\xE2\x80\xA6");
    poll_until_idle(m);
    EXPECT_EQ(g_toolchain_mode, 1);
    EXPECT_EQ(m.wizard_page, 1);
    EXPECT_EQ(m.toolchain_ready, 1);
    EXPECT_STREQ(m.job_status, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
    EXPECT_STREQ(m.job_title, "");
  }
  {
    SCOPED_TRACE("ready with a skipped update");
    Model model([](auto& g) {
      g.toolchain_managed = 1;
      g.toolchain_is_ready = ready;
      g.ensure_toolchain = ensure_ok;
      g.toolchain_update_available = [](char* installed, size_t, char* latest, size_t) {
        std::strcpy(installed, "1.0.13");
        std::strcpy(latest, "1.0.14");
        return 1;
      };
    });
    LauncherModel& m = model.m;
    ASSERT_EQ(m.toolchain_update, 1);
    // With a toolchain in place and its update declined, the start below has nothing to install:
    // it only sets a status and leaves the job idle.
    launcher_model_skip_toolchain_update(&m);
    EXPECT_STREQ(m.job_status, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
    launcher_model_start_ensure_toolchain(&m);
    EXPECT_EQ(m.job_running, 0);
    EXPECT_STREQ(m.job_status, "Using existing portable toolchain.");
  }
  {
    SCOPED_TRACE("from a zip that was not chosen");
    Model model([](auto& g) {
      g.toolchain_managed = 1;
      g.toolchain_is_ready = not_ready;
      g.ensure_toolchain = ensure_ok;
    });
    // No zip was chosen, so turning the download off leaves no source. The refusal comes before a
    // job starts and is written to job_detail.
    model.m.toolchain_auto_download = 0;
    launcher_model_start_ensure_toolchain(&model.m);
    EXPECT_EQ(model.m.job_running, 0);
    EXPECT_STREQ(model.m.job_detail, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  }
}

std::atomic<int> g_imports{0};
// Counts every call, but succeeds only if all four strings arrive unchanged, so the success
// message in the test also vouches for the arguments.
int import_ok(void*, const char* package, const char* feature, const char* resource, const char* path) {
  ++g_imports;
  return std::strcmp(package, "pkg") == 0 && std::strcmp(feature, "hd") == 0 && std::strcmp(resource, "pack") == 0 &&
         std::strcmp(path, "/content/pack.zip") == 0;
}

TEST(LauncherJobs, ModImportWaitsForItsFrameNeverTorn) {
  // Static so that it outlives the model whose job calls through it, and so that the lambda below
  // can name it without a capture.
  static RecompLauncherCModProvider provider{};
  provider.import_resource = import_ok;
  Model model([](auto& g) { g.mods = &provider; });
  LauncherModel& m = model.m;
  launcher_model_import_mod_resource(&m, "pkg", "hd", "pack", "/content/pack.zip");
  EXPECT_STREQ(m.mod_import_message, "Select your game image before importing content.");
  write_bytes(model.scratch.work() / "game.cue", "disc");
  launcher_model_set_rom(&m, (model.scratch.work() / "game.cue").c_str());
  // A disc is set by now, so this passes the first refusal and meets the next: a 120-character
  // resource name is turned down rather than cut short.
  launcher_model_import_mod_resource(&m, "pkg", "hd", std::string(120, 'r').c_str(), "/content/pack.zip");
  EXPECT_STREQ(m.mod_import_message, "The selected resource path is too long or invalid.");
  launcher_model_import_mod_resource(&m, "pkg", "hd", "pack", "/content/pack.zip");
  // The job already counts as running, though import_ok is not called until
  // launcher_model_start_pending_mod_import. The polls in between only move the pulse.
  ASSERT_EQ(m.job_running, 1);
  EXPECT_STREQ(m.job_title, "Importing game content");
  for (int i = 0; i < 5; ++i) {
    const float pulse = m.job_pulse;
    launcher_model_poll_prepare_disc(&m);
    EXPECT_GT(m.job_pulse, pulse);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(g_imports, 0) << "nothing runs before the pending import is started";
  EXPECT_EQ(m.job_running, 1);
  launcher_model_start_pending_mod_import(&m);
  poll_until_idle(m);
  EXPECT_EQ(g_imports, 1);
  EXPECT_STREQ(m.mod_import_message, "Content imported. Changes apply on PLAY.");
}

// The process's address space is capped just above what it uses and new threads ask for a stack larger than any
// the C library keeps from earlier threads, so the job thread's stack cannot be mapped.
TEST(LauncherJobs, AThreadThatCannotStartLeavesTheModelIdle) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own mappings do not fit a capped address space";
#else
  Model model([](auto& g) { g.prepare_generate = quick_generate; });
  // The stack size and the limit set below hold for a whole process, so they are applied in a
  // child, which works on its own copy of the model.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long kib = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) kib = std::stol(line.substr(7));
    // VmSize is in KiB, so the cap leaves 2 MiB spare: 100000 KiB in use gives (100000 + 2048) *
    // 1024 = 104497152 bytes. Small allocations still fit, but the 64 MiB stack asked for below
    // does not.
    const rlim_t cap = rlim_t(kib + 2048) * 1024;
    const rlimit limit = {cap, cap};
    pthread_attr_t big;
    pthread_attr_init(&big);
    pthread_attr_setstacksize(&big, size_t(64) << 20);
    // The limit comes last, so the steps before it run uncapped. Exit code 10 keeps a failed
    // setup, including a VmSize that was not found, apart from a failed check, which exits with 1.
    if (kib == 0 || pthread_setattr_default_np(&big) != 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
    launcher_model_start_prepare_disc(&model.m, "/discs/source.cue");
    // The results travel in the exit status because a gtest failure recorded in the child would
    // not reach the parent. Leaving through _exit also skips the destructors of the model and its
    // scratch folder, which the parent still holds.
    const bool idle = model.m.job_running == 0;
    const bool said = std::strcmp(model.m.job_detail, "Failed to start prepare thread.") == 0;
    const bool quiet = model.m.job_status[0] == '\0';
    ::_exit(idle && said && quiet ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit code, so this has to hold before WEXITSTATUS is read.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 10) << "the address space could not be capped";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the model is not idle with \"Failed to start prepare thread.\"";
#endif
}

}  // namespace
