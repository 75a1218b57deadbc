// The launcher's frame loop as a player meets it: the test host run as a child in this test's X server, closed the
// way a window manager's close button does, and judged by its exit code (the loop's result), its standard error and
// the window's pixels read back from the X server. Sizes and places come from the launcher's layout rules (a
// 1100 x 880 window, modals centred), never from the views. Test thread only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <thread>

#include "support/views_harness.h"

namespace fs = std::filesystem;
using namespace views_test;
using test_x::xdotool;

namespace {

constexpr int kW = 1100, kH = 880;
// The PlayStation theme's colours on screen.
const Rgb kBg{10, 12, 20}, kBgLow{16, 20, 31}, kPopupBg{18, 24, 38}, kAmber{245, 178, 60}, kAccent{46, 125, 255};

// The window's middle, where every full-screen modal is centred.
Box middle(int w, int h) { return {kW / 2 - w / 2, kH / 2 - h / 2, w, h}; }

bool modal_drawn(const Shot& s) { return s.count(kPopupBg, 3) > 2000; }

// A copy of the host in a folder of its own: nothing of the build's assets or tools beside it.
std::string lone_host(const fs::path& dir) {
  const fs::path exe = dir / "launcher_views_host";
  fs::copy_file(host_path(), exe, fs::copy_options::overwrite_existing);
  return exe.string();
}

void touch(const fs::path& p) { std::ofstream(p) << "go\n"; }

TEST(LauncherFrameLoop, SmokeFramesQuitWithEveryBootMarkInOrder) {
  HostRun host;
  ASSERT_TRUE(host.start("idle", {}, {"VTQ_SMOKE_FRAMES=3", "PSX_LAUNCHER_BOOT_TIMING=1"}));
  EXPECT_EQ(host.finish(), 2) << host.output();
  const std::string& out = host.output();
  size_t at = 0;
  for (const char* mark : {"rui:backend_run:begin", "rui:imgui_gl_ready", "rui:textures_loaded", "rui:fonts_built",
                           "rui:first_swap", "rui:action_requested", "rui:input_closed", "rui:backend_closed"}) {
    const size_t found = out.find(mark, at);
    ASSERT_NE(found, std::string::npos) << mark << " missing or out of order in:\n" << out;
    at = found;
  }
  EXPECT_NE(out.find("[rui] color emoji backend: none; flags: bundled sheet\n"), std::string::npos) << out;
}

TEST(LauncherFrameLoop, WithoutItsAssetsTheLauncherStillRuns) {
  const fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
  HostRun host;
  ASSERT_TRUE(host.start("idle", {}, {"VTQ_SMOKE_FRAMES=3"}, lone_host(dir)));
  EXPECT_EQ(host.finish(), 2) << host.output();
  const std::string& out = host.output();
  EXPECT_NE(out.find("[rui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n"),
            std::string::npos) << out;
  const std::string line = "[rui] color emoji backend: none; flags: provider\n";
  const size_t first = out.find(line);
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find(line, first + 1), std::string::npos) << "written more than once";
}

TEST(LauncherFrameLoop, CloseDuringAJobWaitsForTheJobThenQuits) {
  const fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
  const fs::path gate = dir / "gate";
  HostRun host;
  ASSERT_TRUE(host.start("job", {"gate=" + gate.string(), "status=Copying files"}));
  ASSERT_NE(host.window(), 0u);
  ASSERT_TRUE(host.await(middle(480, 120), modal_drawn)) << "no progress modal";
  ASSERT_TRUE(request_close(host.display(), host.window()));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(host.await(middle(480, 120), modal_drawn, 2000)) << "the modal went with the close";
  touch(gate);
  EXPECT_EQ(host.finish(), 2) << host.output();
  EXPECT_NE(host.output().find("[host] job ended"), std::string::npos) << host.output();
}

TEST(LauncherFrameLoop, AHungToolIsStoppedAtTheJobsDeadline) {
  const fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
  const fs::path pgid_file = dir / "pgid";
  fs::create_directories(dir / "tools");
  // The disc tool as the job finds it above the program: it notes its process group, then hangs in sleep 600.
  std::ofstream(dir / "tools" / "prepare_disc.py")
      << "import os\nopen(" << '"' << pgid_file.string() << '"' << ", 'w').write(str(os.getpgid(0)))\n"
      << "os.execvp('sleep', ['sleep', '600'])\n";
  std::ofstream(dir / "dump.bin") << std::string(2448, '\0');
  HostRun host;
  // Run in its own folder too: the job's sidecars (rom.cfg, disc.cfg) land in the working folder, where another
  // case's launcher, starting meanwhile, would take this dump for its remembered disc.
  ASSERT_TRUE(host.start("prepare", {"dump=" + (dir / "dump.bin").string(), "deadline_ms=2000"}, {},
                         lone_host(dir), dir.string()));
  ASSERT_NE(host.window(), 0u);
  for (int i = 0; i < 200 && !fs::exists(pgid_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(fs::exists(pgid_file)) << "the tool never ran";
  ASSERT_TRUE(request_close(host.display(), host.window()));
  EXPECT_EQ(host.finish(), 2) << host.output();
  const std::regex ended(R"(\[host\] job ended after (\d+) ms: (.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(host.output(), m, ended)) << host.output();
  EXPECT_LT(std::stoi(m[1]), 3000) << "the job outlived its deadline";
  EXPECT_EQ(m[2].str(), "prepare_disc.py did not finish within 1 minutes and was stopped.");
  int pgid = 0;
  std::ifstream(pgid_file) >> pgid;
  ASSERT_GT(pgid, 1);
  errno = 0;
  EXPECT_EQ(kill(-pgid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "the tool's group is still alive";
}

TEST(LauncherFrameLoop, ProgressStatusColours) {
  struct Case {
    const char* name;
    const char* status;
    bool warn;
  } cases[] = {{"a warning", "WARNING: the disk is almost full", true},
               {"DO NOT anywhere", "Writing the image, DO NOT unplug", true},
               {"Do not close", "Converting. Do not close the launcher", true},
               {"ordinary", "Copying files", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
    HostRun host;
    ASSERT_TRUE(host.start("job", {"gate=" + (dir / "gate").string(), std::string("status=") + c.status}));
    ASSERT_NE(host.window(), 0u);
    int amber = -1, accent = -1;
    // The status arrives with the job's first progress report, a frame or two after the modal.
    const bool seen = host.await(middle(480, 260), [&](const Shot& s) {
      amber = s.count(kAmber, 12);
      accent = s.count(kAccent, 12);
      const bool ok = modal_drawn(s) && (c.warn ? amber > 30 : accent > 40);
      if (!ok) s.save_ppm((dir / "modal.ppm").string());
      return ok;
    });
    EXPECT_TRUE(seen) << "amber " << amber << ", accent " << accent;
    if (!c.warn) {
      EXPECT_EQ(amber, 0);
    }
    touch(dir / "gate");
    EXPECT_TRUE(request_close(host.display(), host.window()));
    EXPECT_EQ(host.finish(), 2) << host.output();
  }
}

TEST(LauncherFrameLoop, CrtBackdropAt1100By880) {
  const fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
  HostRun host;
  ASSERT_TRUE(host.start("commit", {"gate=" + (dir / "gate").string()}));
  ASSERT_NE(host.window(), 0u);
  const int split = int(std::lround(0.42 * kH));
  Rgb edge, bottom;
  const bool ok = host.await({0, 0, kW, kH}, [&](const Shot& s) {
    edge = s.at(0, split);
    bottom = s.at(kW / 2, kH - 1);
    return near(edge, kBgLow, 2) && near(bottom, kBg, 2) && near(s.at(0, kH - 1), kBg, 2);
  });
  EXPECT_TRUE(ok) << "left edge at 0.42 h " << text(edge) << ", bottom row " << text(bottom);
  touch(dir / "gate");
  EXPECT_TRUE(request_close(host.display(), host.window()));
  EXPECT_EQ(host.finish(), 2) << host.output();
}

TEST(LauncherFrameLoop, ClosingOverARunningGameResumesIt) {
  HostRun host;
  ASSERT_TRUE(host.start("running", {}, {"VTQ_SMOKE_FRAMES=3"}));
  EXPECT_EQ(host.finish(), 1) << host.output();
}

}  // namespace

namespace {

TEST(LauncherFrameLoop, PlayClickedStartsTheGame) {
  HostRun host;
  ASSERT_TRUE(host.start("idle", {"disc=1"}));
  ASSERT_NE(host.window(), 0u);
  // PLAY at the footer's right end: the accent body, blue well above red, in the right half of the footer band (the
  // dashboard's cards above it carry the accent too).
  Box play;
  ASSERT_TRUE(host.await({kW / 2, kH / 2, kW / 2, kH / 2}, [&](const Shot& s) {
    int left = kW, right = -1, top = kH, bottom = -1;
    for (int y = kH - 110; y < kH; ++y)
      for (int x = kW / 2; x < kW; ++x) {
        const Rgb c = s.at(x, y);
        if (c.b - c.r <= 80) continue;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    play = right < 0 ? Box{} : Box{left, top, right - left + 1, bottom - top + 1};
    return play.w >= 200 && play.h >= 40;
  })) << "no PLAY";
  // A click the loaded machine dropped is repeated until the launcher ends.
  int result = -1;
  for (int i = 0; i < 5 && result < 0; ++i) {
    ASSERT_TRUE(xdotool({"mousemove", "--window", host.id(), std::to_string(play.x + play.w / 2),
                         std::to_string(play.y + play.h / 2)}));
    // The pointer rests a moment first: ImGui presses what it already hovers.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(xdotool({"click", "1"}));
    result = host.finish(3000);
  }
  EXPECT_EQ(result, 1) << "PLAY " << play.x << "," << play.y << " " << play.w << "x" << play.h << "\n"
                       << host.output();
}

}  // namespace
