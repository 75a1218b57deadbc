// tovrik-game's launcher as a player meets it before the demo: PLAY pressed from the keyboard (Backspace puts the
// focus on it, Space presses it) boots the demo in the same process, and "Skip launcher on boot", confirmed in its
// question, keeps the next start from showing the launcher until --launcher brings it back. A copy of the program
// in the test's folder, so that its settings.toml and disc.cfg lie there. Run by ctest under xvfb-run, each case in
// an X server of its own. Test thread, plus the thread that waits for the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo_layout.h"
#include "demo_pose.h"
#include "host/process_fixture.h"
#include "host/screenshot_fixture.h"
#include "launcher_child_run.h"
#include "platform/plat_process.h"
#include "support/launcher_footer_picture.h"
#include "support/program_copy.h"
#include "support/test_tmp.h"
#include "support/xdotool.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

const char kTitle[] = "Tovrik demo - Launcher";

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return plat_run(argv, {}, nullptr, nullptr, 10000).exit_code == 0;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One run of the copy with the demo's disc; `drive` is called from the test thread with a function that tells
// whether the output so far holds a text, until it returns false or the program ends.
struct PlayRun {
  ChildRun child;
  bool driven = true;
};
template <class Drive>
PlayRun run(const fs::path& program, const fs::path& dir, std::vector<std::string> args, Drive drive) {
  std::vector<std::string> argv = {program.string(), "--game", TOVRIK_DEMO_TOML, "--disc",
                                   std::string(TOVRIK_DEMO_DIR) + "/demo.cue", "--memcard-dir",
                                   (dir / "cards").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  PlatSpawnOptions opt;
  opt.cwd = dir;
  opt.env_set = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "PSX_LAUNCHER_BOOT_TIMING=1",
                 "LSAN_OPTIONS=fast_unwind_on_malloc=0:suppressions=" TOVRIK_LSAN_DRIVERS};
  PlayRun r;
  std::mutex mu;
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    const PlatRunResult res = plat_run(argv, opt, [&](std::string_view l) {
      std::lock_guard<std::mutex> lock(mu);
      r.child.lines.emplace_back(l);
    }, nullptr, 120000);
    r.child.status = res.timed_out ? PLAT_EXIT_CANNOT_START : res.exit_code;
    done = true;
  });
  auto has = [&](const std::string& s) {
    std::lock_guard<std::mutex> lock(mu);
    return r.child.has(s);
  };
  while (!done && drive(has)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  waiter.join();
  return r;
}

// Presses PLAY from the keyboard once the launcher has drawn: Backspace, then Space, again until the launcher
// closes (a key the window had no focus for is lost).
auto press_play() {
  auto last = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  return [last](const std::function<bool(const std::string&)>& has) mutable {
    if (has("rui:action_requested")) return false;
    if (!has("rui:first_swap") || std::chrono::steady_clock::now() - last < std::chrono::milliseconds(1500))
      return true;
    last = std::chrono::steady_clock::now();
    xdotool({"search", "--sync", "--name", kTitle, "windowfocus", "--sync"});
    test_x::hold_key("BackSpace");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    test_x::hold_key("space");
    return true;
  };
}

// The launcher window's X id, 0 until it is mapped.
Window launcher_window() {
  Window win = 0;
  plat_run({"xdotool", "search", "--name", kTitle}, {}, [&](std::string_view l) {
    if (!win && !l.empty()) win = Window(std::stoul(std::string(l)));
  }, nullptr, 5000);
  return win;
}

bool click(Window win, int x, int y) {
  const std::string id = std::to_string(win);
  if (!xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)})) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // ImGui presses what it already hovers
  return xdotool({"click", "1"});
}

// Waits up to 10 s until `ok` holds for the launcher window's picture.
bool await_shot(Display* dpy, Window win, const std::function<bool(const test_x::Shot&)>& ok) {
  for (int i = 0; i < 200; ++i) {
    const test_x::Shot s(dpy, win, 0, 0, test_x::kLauncherW, test_x::kLauncherH);
    if (s.ok() && ok(s)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Clicks PLAY where the launcher's picture shows it, again each second until the launcher says it was pressed
// (10 tries); whether it was.
bool click_play_until_requested(const std::function<bool(const std::string&)>& has) {
  for (int i = 0; i < 10 && !has("rui:action_requested"); ++i) {
    Display* dpy = XOpenDisplay(nullptr);
    const Window win = launcher_window();
    test_x::Box play;
    if (dpy && win) await_shot(dpy, win, [&](const test_x::Shot& s) {
      play = test_x::launcher_play_box(s);
      return test_x::launcher_play_shown(play);
    });
    if (dpy) XCloseDisplay(dpy);
    if (win && !play.empty()) click(win, play.x + play.w / 2, play.y + play.h / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  return has("rui:action_requested");
}

bool question_shown(const test_x::Shot& s) {
  int n = 0;
  for (int y = test_x::kLauncherH / 2 - 80; y < test_x::kLauncherH / 2 + 80; ++y)
    for (int x = test_x::kLauncherW / 2 - 200; x < test_x::kLauncherW / 2 + 200; ++x)
      n += test_x::near(s.at(x, y), test_x::Rgb{18, 24, 38}, 3);
  return n > 2000;
}

// Whether the place left of PLAY where NETPLAY stands when a game offers netplay (170 wide, 12 before PLAY, on
// its row) holds only the footer's background: each pixel as the background beside it in the same row.
bool netplay_slot_empty(const test_x::Shot& s, const test_x::Box& play) {
  const int x0 = play.x - 12 - 170, ref = x0 - 20;
  for (int y = play.y; y < play.y + play.h; ++y)
    for (int x = x0; x < play.x - 12; ++x)
      if (!test_x::near(s.at(x, y), s.at(ref, y), 6)) return false;
  return true;
}

// Clicks "Skip launcher on boot" (at the footer's left edge, on PLAY's row); with `confirm`, answers its question
// with "Skip on Boot". Then presses PLAY. Whether every step was seen on screen; with `no_netplay`, whether the
// footer showed no NETPLAY.
auto toggle_skip_then_play(bool confirm, bool* ok, bool* no_netplay = nullptr) {
  return [confirm, ok, no_netplay](const std::function<bool(const std::string&)>& has) {
    if (!has("rui:first_swap")) return true;
    *ok = false;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    const Window win = launcher_window();
    test_x::Box play;
    bool step = win && await_shot(dpy, win, [&](const test_x::Shot& s) {
      play = test_x::launcher_play_box(s);
      if (!test_x::launcher_play_shown(play)) return false;
      if (no_netplay) *no_netplay = netplay_slot_empty(s, play);
      return true;
    });
    const int pad = test_x::kLauncherW - (play.x + play.w);
    bool asked = !confirm;
    for (int i = 0; step && i < 3; ++i) {
      step = click(win, pad + 10, play.y + play.h / 2);
      if (!confirm) break;
      asked = await_shot(dpy, win, question_shown);
      if (asked) break;
    }
    if (step && confirm && asked) {
      std::vector<test_x::Box> buttons;
      step = await_shot(dpy, win, [&](const test_x::Shot& s) {
        for (int y = test_x::kLauncherH / 2 + 100; y > test_x::kLauncherH / 2 - 100 && buttons.size() != 2; --y)
          buttons = test_x::launcher_buttons_in(s, y - 20, y + 20);
        return buttons.size() == 2;
      });
      for (int i = 0; step && i < 3; ++i) {
        step = click(win, buttons[1].x + buttons[1].w / 2, buttons[1].y + buttons[1].h / 2);
        if (await_shot(dpy, win, [](const test_x::Shot& s) { return !question_shown(s); })) break;
      }
    }
    XCloseDisplay(dpy);
    *ok = step && asked;
    // PLAY, again until the launcher closes.
    if (*ok) play_until_closed(kTitle, has);
    return false;
  };
}

// The [launcher] table's skip_launcher line of settings.toml, or "" without one.
std::string skip_line(const fs::path& settings) {
  std::istringstream in(slurp(settings));
  std::string line, table;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') table = line;
    if (table == "[launcher]" && line.rfind("skip_launcher", 0) == 0) return line;
  }
  return "";
}

uint8_t shown(uint8_t c8) { return uint8_t((c8 >> 3) << 3 | (c8 >> 3) >> 2); }

class LauncherPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    // A player's environment: the tests' variable that skips the launcher would skip it even when empty.
    unsetenv("PSX_NO_LAUNCHER");
    dir = tovrik_test_dir();
    // Its bundled BIOS and the launcher's images and fonts, which it finds beside itself.
    program = copy_launcher_program(dir, {"bios", "assets"}) / "tovrik-game";
  }
  fs::path dir, program;
};

TEST_F(LauncherPlay, PlayFromTheKeyboardBootsTheDemoInTheSameProcess) {
  PlayRun r = run(program, dir, {"--launcher", "--frames", "300", "--screenshot", "s.png"}, press_play());
  const ChildRun& c = r.child;
  ASSERT_EQ(c.status, 0u) << c.text();
  EXPECT_TRUE(c.has("rui:action_requested")) << c.text();
  EXPECT_TRUE(c.has("tty: demo: crc32 TEX.BIN")) << c.text();
  EXPECT_TRUE(c.has("tovrik: frames=300 seconds=")) << c.text();
  EXPECT_NE(slurp(program.parent_path() / "disc.cfg").find("demo.cue"), std::string::npos)
      << "disc.cfg: " << slurp(program.parent_path() / "disc.cfg");
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string why;
  ASSERT_TRUE(decode_host_png(dir / "s.png", &w, &h, &rgb, &why)) << why;
  ASSERT_EQ(w, DEMO_SCREEN_W);
  ASSERT_EQ(h, DEMO_SCREEN_H);
  const uint8_t* p = &rgb[(size_t(DEMO_HUD_Y) * DEMO_SCREEN_W + size_t(DEMO_HUD_X)) * 3];
  EXPECT_EQ(p[0], shown(DEMO_HUD_R));
  EXPECT_EQ(p[1], shown(DEMO_HUD_G));
  EXPECT_EQ(p[2], shown(DEMO_HUD_B));
}

// A disc.cfg the player's folder holds as a named pipe no one writes: the launcher opens all the same, PLAY boots
// the demo to frame 600, the player is told once what disc.cfg is, and the pipe is left as it was.
TEST_F(LauncherPlay, ADiscCfgThatIsANamedPipeHoldsNeitherTheLauncherNorTheGame) {
  const fs::path cfg = program.parent_path() / "disc.cfg";
  ASSERT_EQ(::mkfifo(cfg.c_str(), 0644), 0);
  PlayRun r = run(program, dir, {"--launcher", "--frames", "600"}, press_play());
  const ChildRun& c = r.child;
  ASSERT_EQ(c.status, 0u) << c.text();
  EXPECT_TRUE(c.has("tty: demo: crc32 TEX.BIN")) << c.text();
  EXPECT_TRUE(c.has("tovrik: frames=600 seconds=")) << c.text();
  int named = 0;
  for (const std::string& l : c.lines) named += l.find(cfg.string()) != std::string::npos;
  EXPECT_EQ(named, 1) << c.text();
  EXPECT_TRUE(c.has("tovrik: " + cfg.string() + " is a named pipe, not a file; read as if it were missing\n"))
      << c.text();
  EXPECT_EQ(fs::symlink_status(cfg).type(), fs::file_type::fifo);
}

// The X geometry of the first window titled `title`: "x,y wxh", or "" while there is none.
std::string window_geometry(const std::string& title) {
  std::string out;
  plat_run({"xdotool", "search", "--name", title, "getwindowgeometry", "--shell"}, {}, [&](std::string_view l) {
    const std::string line(l);
    for (const char* k : {"X=", "Y=", "WIDTH=", "HEIGHT="})
      if (line.rfind(k, 0) == 0) out += line.substr(std::strlen(k)) + (std::strcmp(k, "HEIGHT=") ? " " : "");
  }, nullptr, 5000);
  return out;
}

// Fullscreen's hotkey captured as a comma in the launcher (the capture started as the hotkeys panel's button starts
// it, here by the automation script; the comma typed into the window): refused, config.ini never holds a comma
// for it, and in the demo PLAY then boots, Alt+Return still takes the window to the whole 1920 x 1080 screen.
TEST_F(LauncherPlay, ACommaCapturedForFullscreenIsRefusedAndAltReturnStillTogglesIt) {
  const fs::path config = program.parent_path() / "config.ini";
  const std::string title = "tovrik comma hotkey e2e";
  setenv("VTQ_SCRIPT", "view:settings;caphk:0;wait:1000000", 1);
  bool refused = false, played = false, toggled = false;
  std::string windowed, full;
  PlayRun r = run(program, dir, {"--launcher", "--frames", "900", "--window-title", title},
                  [&](const std::function<bool(const std::string&)>& has) {
    if (!has("rui:first_swap")) return true;
    if (!refused) {
      for (int i = 0; i < 5 && !refused; ++i) {
        xdotool({"search", "--sync", "--name", kTitle, "windowfocus", "--sync"});
        test_x::hold_key("comma");
        for (int k = 0; k < 20 && !refused; ++k) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          refused = has("[launcher] hotkey Fullscreen: , cannot be a hotkey");
        }
      }
      return refused;
    }
    if (!played) {
      played = click_play_until_requested(has);
      return played;
    }
    if (!has("tty: demo: card ")) return true;
    windowed = window_geometry(title);
    xdotool({"search", "--sync", "--name", title, "windowfocus", "--sync"});
    xdotool({"key", "alt+Return"});
    for (int k = 0; k < 50 && !toggled; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      full = window_geometry(title);
      toggled = full == "0 0 1920 1080";
    }
    return false;
  });
  unsetenv("VTQ_SCRIPT");
  const ChildRun& c = r.child;
  ASSERT_TRUE(refused) << c.text();
  EXPECT_EQ(slurp(config).find(','), std::string::npos) << "config.ini: " << slurp(config);
  ASSERT_TRUE(played) << c.text();
  EXPECT_NE(windowed, "0 0 1920 1080") << "the demo starts in a window";
  EXPECT_TRUE(toggled) << "after Alt+Return: " << full << "\n" << c.text();
  EXPECT_EQ(c.status, 0u) << c.text();
}

TEST_F(LauncherPlay, SkipOnBootHoldsUntilLauncherBringsItBack) {
  const fs::path settings = program.parent_path() / "settings.toml";
  bool ok = false, no_netplay = false;
  PlayRun first =
      run(program, dir, {"--launcher", "--frames", "120"}, toggle_skip_then_play(true, &ok, &no_netplay));
  ASSERT_TRUE(ok) << "the checkbox, its question or PLAY was not found\n" << first.child.text();
  // The demo's runtime hands the launcher no lobby service: no way into netplay.
  EXPECT_TRUE(no_netplay);
  ASSERT_EQ(first.child.status, 0u) << first.child.text();
  EXPECT_TRUE(first.child.has("tty: demo: crc32 TEX.BIN")) << first.child.text();
  EXPECT_EQ(skip_line(settings), "skip_launcher = true") << slurp(settings);

  // No launcher before the demo: none of its boot marks.
  PlayRun skipped = run(program, dir, {"--frames", "120"}, [](const auto&) { return true; });
  ASSERT_EQ(skipped.child.status, 0u) << skipped.child.text();
  EXPECT_FALSE(skipped.child.has("rui:")) << skipped.child.text();
  EXPECT_TRUE(skipped.child.has("tty: demo: crc32 TEX.BIN")) << skipped.child.text();

  // --launcher shows it anyway; unticked there, the next start shows it again.
  PlayRun forced = run(program, dir, {"--launcher", "--frames", "120"}, toggle_skip_then_play(false, &ok));
  ASSERT_TRUE(ok) << forced.child.text();
  ASSERT_EQ(forced.child.status, 0u) << forced.child.text();
  EXPECT_NE(skip_line(settings), "skip_launcher = true") << slurp(settings);
  PlayRun again = run(program, dir, {"--frames", "120"}, press_play());
  ASSERT_EQ(again.child.status, 0u) << again.child.text();
  EXPECT_TRUE(again.child.has("rui:first_swap")) << again.child.text();
  EXPECT_TRUE(again.child.has("tty: demo: crc32 TEX.BIN")) << again.child.text();
}

}  // namespace

// A rebinding as a player makes it before the demo: on the controller page (the automation script opens it, as
// the dashboard's Configure does) a click on Cross's key cell and C store Cross on C in the program folder's
// keybinds.ini before PLAY; PLAY boots the demo, whose pad word then follows C (Cross held: bit 14 low) and no
// longer X, Cross's old key.
TEST_F(LauncherPlay, CrossRebindToCReachesTheDemosPad) {
  const fs::path keybinds = program.parent_path() / "keybinds.ini";
  const std::string title = "tovrik rebind e2e";
  setenv("VTQ_SCRIPT", "view:controller;wait:1000000", 1);
  bool bound = false, played = false, pressed = false;
  bool x_pressed = false;
  std::string cross_line;
  PlayRun r = run(program, dir, {"--launcher", "--frames", "600", "--window-title", title},
                  [&](const std::function<bool(const std::string&)>& has) {
    if (!has("rui:first_swap")) return true;
    if (!bound) {
      const Window win = launcher_window();
      // The key table's first row: six cells (Up, Cross, L1; primary and alternate each), Cross's primary third.
      // Found again at each try: the first frames may still be the dashboard's, whose rows can hold six buttons too.
      auto find_cell = [&](test_x::Box* cell) {
        Display* dpy = XOpenDisplay(nullptr);
        const bool seen = dpy && win && await_shot(dpy, win, [&](const test_x::Shot& s) {
          for (int y = 200; y < 600; ++y) {
            const std::vector<test_x::Box> row = test_x::launcher_buttons_in(s, y - 2, y + 2);
            if (row.size() == 6 && row[2].w >= 80) return *cell = row[2], true;
          }
          return false;
        });
        if (dpy) XCloseDisplay(dpy);
        return seen;
      };
      test_x::Box cell;
      if (!find_cell(&cell)) return false;
      for (int i = 0; i < 5 && !bound; ++i) {
        if (i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          if (!find_cell(&cell)) return false;
        }
        click(win, cell.x + cell.w / 2, cell.y + 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xdotool({"search", "--sync", "--name", kTitle, "windowfocus", "--sync"});
        test_x::hold_key("c");
        for (int k = 0; k < 20 && !bound; ++k) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          std::istringstream in(slurp(keybinds));
          bool p1 = false;
          for (std::string line; std::getline(in, line);) {
            if (line.rfind("[", 0) == 0) p1 = line == "[player1]";
            if (p1 && line.rfind("cross", 0) == 0) cross_line = line, bound = line.find("= C") != std::string::npos;
          }
        }
      }
      return bound;
    }
    if (!played) {
      played = click_play_until_requested(has);
      return played;
    }
    if (!pressed) {
      if (!has("tty: demo: card ")) return true;
      pressed = xdotool({"search", "--sync", "--name", title, "windowfocus", "--sync"}) && xdotool({"keydown", "c"});
      return pressed;
    }
    if (!has("tty: demo: pad 0xBFFF")) return true;
    xdotool({"keyup", "c"});
    if (!x_pressed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      x_pressed = true;
      xdotool({"keydown", "x"});
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      xdotool({"keyup", "x"});
    }
    return false;
  });
  unsetenv("VTQ_SCRIPT");
  xdotool({"keyup", "c"});
  const ChildRun& c = r.child;
  ASSERT_TRUE(bound) << "keybinds.ini: " << slurp(keybinds) << "\n" << c.text();
  ASSERT_TRUE(played) << c.text();
  ASSERT_TRUE(pressed) << c.text();
  EXPECT_EQ(c.status, 0u) << c.text();
  EXPECT_TRUE(c.has("tty: demo: pad 0xBFFF")) << c.text();
  // X, no longer Cross's key, held for a second after C: Cross stays up.
  EXPECT_TRUE(x_pressed);
  const std::string text = c.text();
  size_t crosses = 0;
  for (size_t at = text.find("tty: demo: pad 0xBFFF"); at != std::string::npos; at = text.find("tty: demo: pad 0xBFFF", at + 1))
    ++crosses;
  EXPECT_EQ(crosses, 1u) << "X still holds Cross\n" << text;
}
