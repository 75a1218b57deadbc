// The launcher entry around a frame loop of the test's own (put in the entry's frame-loop hook), in a real X11
// window: the window size file it reads and rewrites, the theme it hands on, and what each loop result becomes (play
// with the chosen disc, quit, relaunch, regional hand-off) for the caller's settings, the out buffer, the relaunch
// record and the settings file of the profile that keeps one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "launcher_entry.h"
#include "launcher_fixture.h"
#include "recomp_launcher.h"

namespace {

namespace fs = std::filesystem;

// What the test's loop does with the open window and the model; its answer is the loop's result.
std::function<int(LauncherPlatform*, LauncherModel*, const LauncherTheme*)> g_loop;

// The hook in g_launcher_frame_loop gets this plain function, which forwards to g_loop so that
// each test can install a lambda with captures. With g_loop empty it answers -1.
int test_loop(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
  return g_loop ? g_loop(p, m, theme) : -1;
}

using namespace launcher_test;

// Each test gets a fresh fixture, so settings, out and the scratch folder start anew, while the
// environment, the hook and g_loop belong to the process and are set or cleared here.
class EntryLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values inherited from the shell running the tests would otherwise carry over into the entry.
    for (const char* v : {"VTQ_SCRIPT", "VTQ_TEST_HIDDEN", "VTQ_FORCE_USABLE_BOUNDS", "VTQ_FORCE_SCALE",
                          "RECOMP_NETPLAY_LAUNCH", "RECOMP_UI_PICKER_SELFTEST"})
      unsetenv(v);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    recomp_launcher_set_preserve_sdl(0);
    g_launcher_frame_loop = test_loop;
    info = psx_info();
    config = (scratch.work() / "cfg" / "config.ini").string();
    fs::create_directories(scratch.work() / "cfg");
    // The record holds a bare pointer into config's buffer, so config must stay unmodified while
    // info is in use. A test that assigns a whole new record to info has to set this pointer
    // again.
    info.config_path = config.c_str();
    // The entry finds the size file beside config.ini, under this fixed name.
    size_file = scratch.work() / "cfg" / "launcher-window.ini";
  }
  // The lambdas capture locals of the test body by reference, and those are gone by now. The hook
  // itself stays installed.
  void TearDown() override { g_loop = nullptr; }
  // out is not reset between runs, so a second run in the same test sees what the first one left
  // there.
  int run(const char* disc = "/discs/arg.cue") {
    return recomp_launcher_run_window("entry loop", &settings, &info, nullptr, disc, out, sizeof out);
  }

  Scratch scratch;
  RecompLauncherCGameInfo info{};
  RecompLauncherCSettings settings{};
  std::string config;
  fs::path size_file;
  // The marker text shows whether a run wrote to the buffer at all.
  char out[1024] = "untouched";
};

// The two lines stand or fall together: with a width of 800 and a bad height the window opens at
// 1100 x 880, not at 800 x 880. In the long comment row, '#' and 254 dashes make 255 characters,
// so a reader taking lines in pieces of that length would find logical_width=800 at the start of a
// piece.
TEST_F(EntryLoop, TheSizeFileCountsOnlyWhenBothLinesAreValid) {
  const struct {
    const char* name;
    std::optional<std::string> file;  // none: no file
    int w, h;
  } table[] = {
      {"no file", std::nullopt, 1100, 880},
      {"both valid", "logical_width=800\nlogical_height=600\n", 800, 600},
      {"trailing blanks", "# c\nlogical_width=800 \t\r\nlogical_height=600\n", 800, 600},
      {"width below 200", "logical_width=199\nlogical_height=600\n", 1100, 880},
      {"a letter after the number", "logical_width=800x\nlogical_height=600\n", 1100, 880},
      {"only one dimension", "logical_width=800\n", 1100, 880},
      {"a later invalid line overrides", "logical_width=800\nlogical_height=600\nlogical_height=\n", 1100, 880},
      {"keys are case-sensitive", "Logical_width=800\nlogical_height=600\n", 1100, 880},
      {"keys start at column 0", " logical_width=800\nlogical_height=600\n", 1100, 880},
      {"above 16384", "logical_width=16385\nlogical_height=600\n", 1100, 880},
      {"the tail of a long comment is no line",
       "#" + std::string(254, '-') + "logical_width=800\nlogical_height=600\n", 1100, 880},
  };
  for (const auto& c : table) {
    fs::remove(size_file);
    if (c.file) write_bytes(size_file, *c.file);
    int w = 0, h = 0;
    // The size is noted inside the loop, while the window is open. The answer 2 is a quit, which
    // the entry returns as 1.
    g_loop = [&](LauncherPlatform* p, LauncherModel*, const LauncherTheme*) {
      w = p->logical_width;
      h = p->logical_height;
      return 2;
    };
    EXPECT_EQ(run(), 1) << c.name;
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
    // A rejected file is replaced too: after width 199 it holds 1100 and 880.
    EXPECT_EQ(read_bytes(size_file), "# Launcher dimensions in logical UI units.\nlogical_width=" + std::to_string(c.w) +
                                         "\nlogical_height=" + std::to_string(c.h) + "\n")
        << c.name << ": the final size is written back";
  }
}

// One dimension out of range is enough to leave the old file whole: 150 fails with a good height
// of 900, and 16385 fails with a good width of 900.
TEST_F(EntryLoop, AFinalSizeOutsideTheRangeIsNotWritten) {
  for (const auto& [w, h] : {std::pair{150, 900}, std::pair{900, 16385}}) {
    write_bytes(size_file, "kept\n");
    g_loop = [&](LauncherPlatform* p, LauncherModel*, const LauncherTheme*) {
      p->logical_width = w;
      p->logical_height = h;
      return 2;
    };
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(read_bytes(size_file), "kept\n") << w << " x " << h;
  }
}

// The loop answers 2, the same as a quit, but the model's regional_handoff flag takes precedence
// and the entry returns 4.
TEST_F(EntryLoop, ARegionalHandoffLeavesTheCallersRecordsAlone) {
  // The profile with a settings file, so that its load and save would show.
  info = snes_info();
  info.config_path = config.c_str();
  write_bytes(config, "[Graphics]\nWindowScale = 3\n");
  settings.volume = 40;
  // A plain quit would zero this record, so it also shows that the hand-off skips that step.
  settings.netplay_launch.active = 1;
  const RecompLauncherCSettings before = settings;
  g_loop = [](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
    m->regional_handoff = 1;
    m->settings.volume = 90;
    return 2;
  };
  EXPECT_EQ(run(), 4);
  EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0) << "the caller's settings changed";
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(read_bytes(config), "[Graphics]\nWindowScale = 3\n");
}

// Loop result 1 becomes return value 0, and out receives the path to play.
TEST_F(EntryLoop, PlayAnswersTheLoadedDiscElseTheDiscArgument) {
  LauncherTheme theme{};
  g_loop = [&](LauncherPlatform*, LauncherModel* m, const LauncherTheme* t) {
    // Copied by value, because the comparison happens after the entry has returned.
    theme = *t;
    m->rom_loaded = 1;
    std::snprintf(m->rom_path, sizeof m->rom_path, "/discs/chosen.cue");
    m->settings.volume = 33;
    return 1;
  };
  EXPECT_EQ(run(), 0);
  EXPECT_STREQ(out, "/discs/chosen.cue");
  EXPECT_EQ(settings.volume, 33) << "the commit writes the settings back";
  const LauncherTheme ps = launcher_theme_by_name("psx");
  EXPECT_EQ(std::memcmp(&theme, &ps, sizeof theme), 0) << "the theme of the record's platform id";

  // With no disc loaded the entry falls back to its disc argument, and a null argument gives an
  // empty string.
  g_loop = [](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
    m->rom_loaded = 0;
    m->rom_path[0] = '\0';
    return 1;
  };
  EXPECT_EQ(run("/discs/arg.cue"), 0);
  EXPECT_STREQ(out, "/discs/arg.cue");
  EXPECT_EQ(run(nullptr), 0);
  EXPECT_STREQ(out, "");
  // out is already empty from the run before, so "/d.cue" would show up if the size were ignored.
  EXPECT_EQ(recomp_launcher_run_window("entry loop", &settings, &info, nullptr, "/d.cue", out, 0), 0);
  EXPECT_STREQ(out, "") << "a size of 0 writes nothing";
}

TEST_F(EntryLoop, QuitClearsTheNetplayLaunch) {
  for (int w : {2, 0}) {  // quit, and a loop that ended with a job still running
    // Set again on each pass, since the run before has zeroed the record.
    settings.netplay_launch.active = 1;
    settings.netplay_launch.session_id = 5;
    g_loop = [&](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
      m->settings.netplay_launch = settings.netplay_launch;  // as a lobby would have left it
      return w;
    };
    EXPECT_EQ(run(), 1) << w;
    const RecompLauncherCNetplayLaunch zero{};
    EXPECT_EQ(std::memcmp(&settings.netplay_launch, &zero, sizeof zero), 0) << w;
    EXPECT_STREQ(out, "untouched") << w;
  }
}

// Result 3 is returned as it is, and out gets the disc just as for play. Only a non-empty
// build_output leaves a path to relaunch.
TEST_F(EntryLoop, RelaunchRecordsTheBuildOutputOrNothing) {
  char exe[512] = "";
  // A stale path is planted first; the run without a build output must drop it rather than report
  // it.
  recomp_launcher_set_relaunch_exe("/old/tovrik-game");
  g_loop = [](LauncherPlatform*, LauncherModel*, const LauncherTheme*) { return 3; };
  EXPECT_EQ(run(), 3);
  EXPECT_STREQ(out, "/discs/arg.cue");
  EXPECT_EQ(recomp_launcher_relaunch_exe(exe, sizeof exe), 0) << "every entry forgets the last relaunch";

  g_loop = [](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
    std::snprintf(m->build_output, sizeof m->build_output, "/new/tovrik-game");
    return 3;
  };
  EXPECT_EQ(run(), 3);
  EXPECT_EQ(recomp_launcher_relaunch_exe(exe, sizeof exe), 1);
  EXPECT_STREQ(exe, "/new/tovrik-game");
}

TEST_F(EntryLoop, TheSettingsFileIsReadBeforeTheModelAndChangesWrittenAfter) {
  info = snes_info();
  info.config_path = config.c_str();
  info.vsync_offered = 1;
  write_bytes(config, "[Graphics]\nWindowScale = 3\nVSync = 1\n");
  // The caller's 1 differs from the file's 3, so the scale seen in the loop tells which one
  // reached the model.
  settings.window_scale = 1;
  settings.vsync = 1;
  int seen_scale = 0, supported = -1;
  g_loop = [&](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
    seen_scale = m->settings.window_scale;
    supported = m->settings_file_supported;
    m->settings.vsync = 2;
    return 2;
  };
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(seen_scale, 3);
  EXPECT_EQ(supported, 1);
  // The model's vsync of 2 is stored as VSync = 0, and WindowScale keeps its line.
  EXPECT_EQ(read_bytes(config), "[Graphics]\nWindowScale = 3\nVSync = 0\n") << "only the changed key is written";
  EXPECT_EQ(settings.window_scale, 3);

  // A game already running keeps its settings: the file is not read again.
  info.game_running = 1;
  write_bytes(config, "[Graphics]\nWindowScale = 4\n");
  // The same loop runs again and notes the scale anew: 3 comes from the caller's settings, while a
  // second read of the file would give 4.
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(seen_scale, 3);
}

// Atomic because the job's thread sets it and the test's thread reads it.
std::atomic<int> g_import_done{0};
// The sleep far outlasts the loop, and the flag is set only after it, so an entry that did not
// wait would return with the flag still 0.
int slow_import(void*, const char*, const char*, const char*, const char*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  g_import_done = 1;
  return 1;
}

TEST_F(EntryLoop, NoJobOutlivesTheEntry) {
  RecompLauncherCModProvider mods{};
  mods.import_resource = slow_import;
  info.mods = &mods;
  g_import_done = 0;
  g_loop = [](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
    m->rom_loaded = 1;
    std::snprintf(m->rom_path, sizeof m->rom_path, "/discs/chosen.cue");
    launcher_model_import_mod_resource(m, "pkg", "feat", "names", "/data/x.json");
    launcher_model_start_pending_mod_import(m);
    // The loop leaves at once, without waiting for the import. The answer -2 marks a job that
    // never started.
    return m->job_running ? 0 : -2;  // a loop that ended with its job still running
  };
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(g_import_done.load(), 1) << "the entry returned before the job thread ended";
}

}  // namespace
