// The launcher entry in a real X11 window with the views' frame loop, each run in a process of its own
// (the entry driver: the script and the boot timing are process state): the scripted run's result, marks, window
// size file and screenshot, the picture the X server holds, a resize the script asks for, and the run without a
// script, which lasts until the window closes; the screenshot's row order in this process; and tovrik-game on the
// demo, whose launcher has no lobby service and so no lobby page.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "launcher_debug.h"
#include "launcher_platform.h"
#include "launcher_theme.h"
#include "platform/plat_process.h"
#include "support/gl_driver_held.h"
#include "support/program_copy.h"
#include "support/test_tmp.h"
#include "support/x_picture.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct DriverRun {
  std::string out;                 // the driver's result line
  std::vector<std::string> stderr_lines;
  std::vector<std::string> marks;  // names of the boot-timing lines, in order
  uint32_t exit_code = 0;
};

// One launcher run of the driver in `dir` (its working folder) with `script`, config.ini in dir/cfg.
DriverRun run_driver(const fs::path& dir, const std::string& script, const std::function<void()>& during = nullptr,
                     const std::vector<std::string>& env = {}) {
  fs::create_directories(dir / "cfg");
  PlatSpawnOptions opt;
  opt.cwd = dir;
  opt.capture_output = true;
  opt.capture_stderr = true;
  // The GL driver's life-of-process allocations are no leak of ours (window_env.cpp).
  opt.env_set = {"VTQ_SCRIPT=" + script, "SDL_VIDEODRIVER=x11", "PSX_LAUNCHER_BOOT_TIMING=1", "VTQ_FORCE_USABLE_BOUNDS=", "VTQ_FORCE_SCALE=", "RECOMP_NETPLAY_LAUNCH=",
                 "RECOMP_UI_PICKER_SELFTEST=", "LSAN_OPTIONS=detect_leaks=0"};
  opt.env_set.insert(opt.env_set.end(), env.begin(), env.end());
  DriverRun r;
  std::thread watcher;
  if (during) watcher = std::thread(during);
  const PlatRunResult res = plat_run({LAUNCHER_ENTRY_DRIVER, "run", (dir / "cfg" / "config.ini").string()}, opt,
                                     [&](std::string_view l) {
                                       const std::string line(l);
                                       if (line.rfind("result=", 0) == 0) r.out = line;
                                       r.stderr_lines.push_back(line);
                                       const size_t at = line.find(" ms  ");
                                       if (line.rfind("[boot-timing]", 0) == 0 && at != std::string::npos)
                                         r.marks.push_back(line.substr(line.rfind("  ") + 2));
                                     },
                                     nullptr, 60000);
  if (watcher.joinable()) watcher.join();
  r.exit_code = res.exit_code;
  return r;
}

// The PS theme's window colour as 8-bit channels, cut toward zero; GL rounds when it clears, hence the tolerance
// of 1 wherever a picture is compared with it.
void theme_rgb(int rgb[3]) {
  const LauncherTheme t = launcher_theme_by_name("psx");
  rgb[0] = int(t.window_bg.r * 255.0f);
  rgb[1] = int(t.window_bg.g * 255.0f);
  rgb[2] = int(t.window_bg.b * 255.0f);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

TEST(EntryWindow, TheScriptedRunShootsTheFrameAndRemembersTheSize) {
  const fs::path dir = tovrik_test_dir();
  const DriverRun r = run_driver(dir, "view:settings;;wait:3;shot:a.png;quit");
  ASSERT_EQ(r.exit_code, 0u) << joined(r.stderr_lines);
  EXPECT_EQ(r.out, "result=1 out=[] windows=0") << joined(r.stderr_lines);
  const std::vector<std::string> want = {"rui:run_window:enter", "rui:platform_open:begin",
                                         "rui:platform_open:window+gl_ready", "rui:model+binds_ready",
                                         "rui:backend_run:begin", "rui:imgui_gl_ready", "rui:textures_loaded",
                                         "rui:fonts_built", "rui:first_swap", "rui:action_requested",
                                         "rui:input_closed", "rui:backend_closed", "rui:platform_closed"};
  EXPECT_EQ(r.marks, want) << joined(r.stderr_lines);
  EXPECT_EQ(read_file(dir / "cfg" / "launcher-window.ini"),
            "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");

  int w = 0, h = 0;
  uint8_t* px = launcher_image_load_rgba((dir / "a.png").c_str(), &w, &h);
  ASSERT_NE(px, nullptr) << joined(r.stderr_lines);
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 880);
  int rgb[3];
  theme_rgb(rgb);
  EXPECT_EQ(rgb[0] * 65536 + rgb[1] * 256 + rgb[2], 9 * 65536 + 11 * 256 + 19) << "the PS theme's window colour";
  // The views' backdrop: the theme's window colour along the bottom row, its lower stop at 42 % of the height
  // (in the margins there: the dashboard's panels cross that row between them).
  const LauncherTheme t = launcher_theme_by_name("psx");
  const int low[3] = {int(t.surface_alt.r * 255.0f), int(t.surface_alt.g * 255.0f), int(t.surface_alt.b * 255.0f)};
  int off = 0;
  for (int x = 0; x < w; ++x)
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(px[(size_t(h - 1) * w + x) * 4 + c]) - rgb[c]) > 2) ++off;
      if ((x < 16 || x >= w - 16) && std::abs(int(px[(size_t(h * 42 / 100) * w + x) * 4 + c]) - low[c]) > 2) ++off;
    }
  launcher_image_free(px);
  EXPECT_EQ(off, 0) << "channels off the backdrop by more than 2";
}

// The first top-level window named `title` (the X server has no window manager: no frames around it).
Window find_window(Display* dpy, const char* title) {
  Window root = DefaultRootWindow(dpy), parent = 0, *kids = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &kids, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(dpy, kids[i], &name) && name) {
      if (std::string(name) == title) found = kids[i];
      XFree(name);
    }
  }
  if (kids) XFree(kids);
  return found;
}

TEST(EntryWindow, TheXServerShowsTheThemeColour) {
  const fs::path dir = tovrik_test_dir();
  int rgb[3];
  theme_rgb(rgb);
  long seen = -1;
  int width = 0;
  // wait:600 keeps the window up for ten seconds at most; the watcher reads it as soon as the colour is there.
  // Windows of the other process come and go between two requests (SDL makes a window of its own while it probes
  // GL): such an error is ignored rather than ending this program, as Xlib's own handler would.
  XErrorHandler old_handler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const DriverRun r = run_driver(dir, "wait:600;quit", [&] {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    auto near = [&](long v) {
      return v >= 0 && std::abs(int((v >> 16) & 0xFF) - rgb[0]) <= 1 && std::abs(int((v >> 8) & 0xFF) - rgb[1]) <= 1 &&
             std::abs(int(v & 0xFF) - rgb[2]) <= 1;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until && !near(seen)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const Window win = find_window(dpy, "Tovrik entry");
      XWindowAttributes a{};
      if (!win || !XGetWindowAttributes(dpy, win, &a) || a.map_state != IsViewable) continue;
      width = a.width;
      // The bottom row of the views' backdrop is the window colour.
      if (XImage* img = XGetImage(dpy, win, a.width / 2, a.height - 1, 1, 1, AllPlanes, ZPixmap)) {
        seen = long(XGetPixel(img, 0, 0) & 0xFFFFFF);
        XDestroyImage(img);
      }
    }
    // Close it like the player would: the script's quit is ten seconds away.
    if (const Window win = find_window(dpy, "Tovrik entry")) test_x::request_close(dpy, win);
    XCloseDisplay(dpy);
  });
  XSetErrorHandler(old_handler);
  EXPECT_EQ(r.out, "result=1 out=[] windows=0") << joined(r.stderr_lines);
  EXPECT_EQ(width, 1100);
  EXPECT_NEAR(double((seen >> 16) & 0xFF), rgb[0], 1.0) << std::hex << seen;
  EXPECT_NEAR(double((seen >> 8) & 0xFF), rgb[1], 1.0) << std::hex << seen;
  EXPECT_NEAR(double(seen & 0xFF), rgb[2], 1.0) << std::hex << seen;
}

TEST(EntryWindow, AResizeTheScriptAsksForIsRemembered) {
  const fs::path dir = tovrik_test_dir();
  const DriverRun r = run_driver(dir, "size:900x700;quit");
  EXPECT_EQ(r.out, "result=1 out=[] windows=0") << joined(r.stderr_lines);
  EXPECT_EQ(read_file(dir / "cfg" / "launcher-window.ini"),
            "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n");
}

TEST(EntryWindow, WithoutAScriptTheLauncherRunsUntilItIsClosed) {
  const fs::path dir = tovrik_test_dir();
  // No script: the frame loop runs until its window closes, here after three frames.
  const DriverRun r = run_driver(dir, "", nullptr, {"VTQ_SMOKE_FRAMES=3"});
  EXPECT_EQ(r.out, "result=1 out=[] windows=0") << joined(r.stderr_lines);
  EXPECT_EQ(read_file(dir / "cfg" / "launcher-window.ini"),
            "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");
}

TEST(EntryWindow, TheScreenshotKeepsTheTopRowOnTop) {
  hold_gl_driver_loaded();  // this case draws in its own GL window in process
  setenv("SDL_VIDEODRIVER", "x11", 1);
  launcher_platform_set_quit_sdl(1);
  LauncherPlatform p{};
  ASSERT_TRUE(launcher_platform_open(&p, "shot", 64, 48));
  glViewport(0, 0, p.pixel_width, p.pixel_height);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, p.pixel_height / 2, p.pixel_width, p.pixel_height - p.pixel_height / 2);  // GL's top half
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(0, 0, p.pixel_width, p.pixel_height / 2);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  const fs::path png = tovrik_test_dir() / "shot.png";
  testing::internal::CaptureStderr();
  const bool ok = launcher_capture_png(png.c_str(), p.pixel_width, p.pixel_height);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(launcher_capture_png(png.c_str(), 0, 10));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(launcher_capture_png((png.parent_path() / "no" / "such" / "x.png").c_str(), 4, 4));
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[dbg] shot FAILED -> ", 0), 0u);
  launcher_platform_close(&p);
  ASSERT_TRUE(ok) << err;
  EXPECT_EQ(err, "[dbg] shot -> " + png.string() + " (" + std::to_string(p.pixel_width) + "x" +
                     std::to_string(p.pixel_height) + ")\n");
  int w = 0, h = 0;
  uint8_t* px = launcher_image_load_rgba(png.c_str(), &w, &h);
  ASSERT_NE(px, nullptr);
  auto at = [&](int x, int y) { return std::vector<int>{px[(y * w + x) * 4], px[(y * w + x) * 4 + 1], px[(y * w + x) * 4 + 2]}; };
  EXPECT_EQ(at(w / 2, 1), (std::vector<int>{255, 0, 0})) << "red on top";
  EXPECT_EQ(at(w / 2, h - 2), (std::vector<int>{0, 0, 255})) << "blue below";
  launcher_image_free(px);
}

}  // namespace

// tovrik-game (a copy: the launcher saves the player's settings beside the program as it closes) hands over to the
// entry before the game: a scripted launcher shoots its window and quits, and the program ends there with its
// closing line, having played nothing.
TEST(EntryWindow, TovrikGameHandsOverToTheLauncherWhichEndsTheRun) {
  const fs::path dir = tovrik_test_dir();
  PlatSpawnOptions opt;
  opt.cwd = dir;
  opt.capture_output = true;
  opt.capture_stderr = true;
  opt.env_set = {"VTQ_SCRIPT=wait:3;shot:l.png;quit", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                 "RECOMP_NETPLAY_LAUNCH=", "RECOMP_UI_PICKER_SELFTEST=", "LSAN_OPTIONS=detect_leaks=0"};
  std::string out;
  const fs::path game = copy_launcher_program(dir, {"bios", "assets"}) / "tovrik-game";
  const PlatRunResult res = plat_run({game.string(), "--game", TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE, "--launcher"},
                                     opt, [&](std::string_view l) { out += std::string(l) + "\n"; }, nullptr, 60000);
  EXPECT_EQ(res.exit_code, 0u) << out;
  EXPECT_NE(out.find("tovrik: launcher closed; exiting."), std::string::npos) << out;
  EXPECT_EQ(out.find("tty: demo"), std::string::npos) << "the game never started";
  const std::string png = read_file(dir / "l.png");
  ASSERT_GE(png.size(), 24u) << out;
  const auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 | uint32_t(uint8_t(png[at + 2])) << 8 |
           uint32_t(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 1100u);
  EXPECT_EQ(be32(20), 880u);
}

// tovrik-game as a player starts it, with no script and none of the tests' variables: the launcher window draws its
// views and stays up until the player closes it, and the close ends the run with its closing line. The close is the
// window manager's request (WM_DELETE_WINDOW): the server has no window manager, and xdotool's windowclose destroys
// the window instead of asking.
TEST(EntryWindow, APlayerClosesTheLauncherOfTovrikGame) {
  const fs::path dir = tovrik_test_dir();
  const fs::path game = copy_launcher_program(dir, {"bios", "assets"}) / "tovrik-game";
  PlatSpawnOptions opt;
  opt.cwd = dir;
  opt.capture_output = true;
  opt.capture_stderr = true;
  opt.env_set = {"VTQ_SCRIPT=", "VTQ_SMOKE_FRAMES=", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                 "RECOMP_NETPLAY_LAUNCH=", "RECOMP_UI_PICKER_SELFTEST=", "LSAN_OPTIONS=detect_leaks=0"};
  // Every test's environment skips the launcher; a player's does not, and an empty value would still skip it.
  const char* no_launcher = std::getenv("PSX_NO_LAUNCHER");
  const std::string kept = no_launcher ? no_launcher : "";
  unsetenv("PSX_NO_LAUNCHER");
  size_t colours = 0;
  bool closed = false;
  // SDL's probe windows come and go between two requests: their errors are ignored, not fatal as Xlib's are.
  XErrorHandler old_handler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::thread watcher([&] {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    // The backdrop's gradient alone holds about a dozen colours; the views' text and widgets bring many more.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Window win = 0;
    while (std::chrono::steady_clock::now() < until && colours < 32) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      win = find_window(dpy, "Tovrik demo - Launcher");
      XWindowAttributes a{};
      if (!win || !XGetWindowAttributes(dpy, win, &a) || a.map_state != IsViewable) continue;
      const test_x::Shot shot(dpy, win, 0, 0, a.width, a.height);
      if (!shot.ok()) continue;
      std::set<int> seen;
      for (int y = 0; y < a.height; y += 2)
        for (int x = 0; x < a.width; x += 2) {
          const test_x::Rgb c = shot.at(x, y);
          seen.insert(c.r << 16 | c.g << 8 | c.b);
        }
      colours = seen.size();
    }
    if (win) closed = test_x::request_close(dpy, win);
    XCloseDisplay(dpy);
  });
  std::string out;
  const PlatRunResult res =
      plat_run({game.string(), "--game", TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE, "--launcher", "--frames", "300"},
               opt, [&](std::string_view l) { out += std::string(l) + "\n"; }, nullptr, 90000);
  watcher.join();
  XSetErrorHandler(old_handler);
  if (no_launcher) setenv("PSX_NO_LAUNCHER", kept.c_str(), 1);
  EXPECT_GE(colours, 32u) << "the launcher window stayed flat\n" << out;
  EXPECT_TRUE(closed) << "no launcher window to close\n" << out;
  EXPECT_EQ(res.exit_code, 0u) << out;
  EXPECT_NE(out.find("tovrik: launcher closed; exiting."), std::string::npos) << out;
  EXPECT_EQ(out.find("tty: demo"), std::string::npos) << "the game never started\n" << out;
}

namespace {

// Samples of the body (between the header's and the footer's glowing rules, rows across the window) that stand off
// the backdrop, whose shade changes only from row to row: more than 12 in a channel from the row's left edge.
int body_marks(const test_x::Shot& s, int w, int h) {
  int marks = 0;
  for (int y = 92; y < h; ++y) {
    const test_x::Rgb edge = s.at(1, y);
    int row = 0;
    for (int x = 0; x < w; x += 2) {
      const test_x::Rgb c = s.at(x, y);
      row += std::max({std::abs(c.r - edge.r), std::abs(c.g - edge.g), std::abs(c.b - edge.b)}) > 12;
    }
    if (row <= w / 10) marks += row;
  }
  return marks;
}

}  // namespace

// The demo's runtime hands the launcher no lobby service, so its lobby page stays out of reach: on the dashboard
// nothing moves the player into it, and the lobby view set by the script draws an empty body.
TEST(EntryWindow, TovrikGameWithoutALobbyServiceShowsNoLobbyPage) {
  const fs::path dir = tovrik_test_dir();
  const fs::path game = copy_launcher_program(dir, {"bios", "assets"}) / "tovrik-game";
  PlatSpawnOptions opt;
  opt.cwd = dir;
  opt.capture_output = true;
  opt.capture_stderr = true;
  opt.env_set = {"VTQ_SCRIPT=wait:120;view:lobby;wait:100000", "SDL_VIDEODRIVER=x11",
                 "SDL_AUDIODRIVER=dummy", "RECOMP_NETPLAY_LAUNCH=", "RECOMP_UI_PICKER_SELFTEST=",
                 "LSAN_OPTIONS=detect_leaks=0"};
  int dashboard_marks = 0, lobby_marks = -1;
  bool closed = false;
  XErrorHandler old_handler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::thread watcher([&] {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    Window win = 0;
    while (std::chrono::steady_clock::now() < until && lobby_marks != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      win = find_window(dpy, "Tovrik demo - Launcher");
      XWindowAttributes a{};
      if (!win || !XGetWindowAttributes(dpy, win, &a) || a.map_state != IsViewable) continue;
      const test_x::Shot shot(dpy, win, 0, 0, a.width, a.height);
      if (!shot.ok()) continue;
      const int marks = body_marks(shot, a.width, a.height);
      // First the dashboard's cards; once the script has switched, the lobby view's body.
      if (!dashboard_marks && marks > 2000) dashboard_marks = marks;
      else if (dashboard_marks) lobby_marks = marks;
    }
    if (win) closed = test_x::request_close(dpy, win);
    XCloseDisplay(dpy);
  });
  std::string out;
  const PlatRunResult res = plat_run({game.string(), "--game", TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE, "--launcher"},
                                     opt, [&](std::string_view l) { out += std::string(l) + "\n"; }, nullptr, 90000);
  watcher.join();
  XSetErrorHandler(old_handler);
  EXPECT_GT(dashboard_marks, 2000) << "no dashboard first\n" << out;
  EXPECT_EQ(lobby_marks, 0) << "the lobby view drew something\n" << out;
  EXPECT_TRUE(closed) << out;
  EXPECT_EQ(res.exit_code, 0u) << out;
}
