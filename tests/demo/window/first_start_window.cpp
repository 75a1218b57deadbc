// tovrik-game's first start as a player meets it: a program folder with the demo's game record but no disc chosen
// and no desktop file dialog, so the "First-run setup" window stands before the launcher. The player opens the
// built-in browser from it, types the path of a copy of the demo's disc, uses it, continues and presses PLAY: the
// demo boots in the same process and disc.cfg remembers the disc; the next start goes straight to a PLAY that
// works. Buttons are found by the PlayStation theme's button fill and their sizes; keys and clicks come from
// xdotool. Run by ctest under xvfb-run, each case in an X server of its own. Test thread, plus the program's waiter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/process_fixture.h"
#include "launcher_child_run.h"
#include "platform/plat_process.h"
#include "support/launcher_footer_picture.h"
#include "support/test_tmp.h"
#include "support/xdotool.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

const char kTitle[] = "Tovrik demo - Launcher";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Window window_of(const char* title) {
  Window win = 0;
  plat_run({"xdotool", "search", "--name", title}, {}, [&](std::string_view l) {
    if (!win && !l.empty()) win = Window(std::stoul(std::string(l)));
  }, nullptr, 5000);
  return win;
}

// Every button fill of the window's picture, rows 4 px apart, each button once.
std::vector<test_x::Box> buttons(const test_x::Shot& s) {
  std::vector<test_x::Box> all;
  for (int y = 0; y + 8 < test_x::kLauncherH; y += 4)
    for (const test_x::Box& b : test_x::launcher_buttons_in(s, y, y + 8)) {
      bool seen = false;
      for (const test_x::Box& a : all) seen |= std::abs(a.x - b.x) < 3 && b.y < a.y + a.h + 4 && b.y + b.h > a.y - 4;
      if (!seen) all.push_back(b);
    }
  return all;
}

// The first button whose fill is about `w` wide (its width inside the border; its label breaks the fill up, so
// only the width tells).
bool find_button(const std::vector<test_x::Box>& all, int w, test_x::Box* out) {
  for (const test_x::Box& b : all)
    if (std::abs(b.w - w) <= 3) {
      *out = b;
      return true;
    }
  return false;
}

// The wizard's "Continue to launcher" (216 wide inside its border) with its "Quit" (96) beside it on the same row,
// wherever the wizard's rows put them: the wizard grows when the chosen disc's checks come in.
bool find_continue(const std::vector<test_x::Box>& all, test_x::Box* out) {
  for (const test_x::Box& c : all)
    for (const test_x::Box& q : all)
      if (std::abs(c.w - 216) <= 3 && std::abs(q.w - 96) <= 3 && std::abs(q.y - c.y) <= 4 &&
          std::abs(q.x - c.x - 236) <= 6)
        return *out = c, true;
  return false;
}

// The player's first start, driven from the test thread once the launcher has drawn. `steps` names the last step
// reached, for the failure message.
struct FirstStart {
  fs::path disc;
  std::string steps;
  bool operator()(const std::function<bool(const std::string&)>& has) {
    if (!has("rui:first_swap")) return true;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    const Window win = window_of(kTitle);
    const std::string id = std::to_string(win);
    auto click = [&](const test_x::Box& b) {
      test_x::xdotool({"mousemove", "--window", id, std::to_string(b.x + b.w / 2), std::to_string(b.y + b.h / 2)});
      std::this_thread::sleep_for(std::chrono::milliseconds(250));  // ImGui presses what it already hovers
      return test_x::xdotool({"click", "1"});
    };
    // Waits up to 15 s for a picture whose buttons pass `ok`.
    auto await = [&](const std::function<bool(const std::vector<test_x::Box>&)>& ok) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
      while (std::chrono::steady_clock::now() < end) {
        const test_x::Shot s(dpy, win, 0, 0, test_x::kLauncherW, test_x::kLauncherH);
        if (s.ok() && ok(buttons(s))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return false;
    };
    test_x::Box browse, use, cont;
    // The wizard: "Browse Disc" (128 wide), "Continue to launcher" (220) and "Quit" (100).
    std::string seen;
    bool ok = await([&](const auto& all) {
      seen.clear();
      for (const test_x::Box& b : all)
        seen += " " + std::to_string(b.x) + "," + std::to_string(b.y) + ":" + std::to_string(b.w) + "x" + std::to_string(b.h);
      return find_button(all, 125, &browse) && find_button(all, 216, &cont);
    });
    steps = ok ? "wizard shown" : "no wizard; buttons:" + seen;
    // The built-in browser inside the wizard: "Use selected file" (180) and "Cancel" (110); its file field has the
    // keyboard.
    bool opened = false;
    for (int i = 0; ok && !opened && i < 3; ++i) {
      click(browse);
      opened = await([&](const auto& all) { return find_button(all, 177, &use); });
    }
    ok = ok && opened;
    if (ok) {
      steps = "browser open";
      test_x::xdotool({"windowfocus", "--sync", id});
      test_x::xdotool({"type", "--delay", "40", "--", disc.string()});
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      click(use);
      // Back in the wizard, with the disc verified: Continue enabled (its plain fill).
      ok = await([&](const auto& all) {
        test_x::Box b;
        return !find_button(all, 177, &b) && find_continue(all, &cont);
      });
    }
    if (ok) {
      steps = "disc chosen";
      // Continue is looked for where it is at each try, with the pointer away from it (a hovered button's fill is
      // another colour); the wizard is gone when no Continue beside a Quit is left, and still a moment later (a
      // frame drawn before the pointer moved away shows Continue hovered).
      auto wizard_gone = [&](const auto& all) {
        test_x::Box b;
        return !find_continue(all, &b);
      };
      bool gone = false;
      for (int i = 0; i < 3 && !gone; ++i) {
        test_x::xdotool({"mousemove", "--window", id, "5", "5"});
        if (!await([&](const auto& all) { return find_continue(all, &cont); })) break;
        click(cont);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        test_x::xdotool({"mousemove", "--window", id, "5", "5"});
        gone = await(wizard_gone) && (std::this_thread::sleep_for(std::chrono::milliseconds(500)), true) &&
               await(wizard_gone);
      }
      steps = gone ? "continued" : "the setup window stayed";
    }
    XCloseDisplay(dpy);
    if (ok) play_until_closed(kTitle, has);
    return false;
  }
};

// Presses PLAY from the keyboard again and again until the launcher closes (a modal in front would eat the keys).
struct PressPlay {
  bool operator()(const std::function<bool(const std::string&)>& has) {
    if (!has("rui:first_swap")) return true;
    play_until_closed(kTitle, has);
    return false;
  }
};

template <class Drive>
ChildRun run(const fs::path& program, const fs::path& dir, Drive& drive) {
  return run_launcher_child({program.string(), "--game", (program.parent_path() / "game.toml").string(), "--launcher",
                             "--frames", "300", "--memcard-dir", (dir / "cards").string()},
                            dir, drive);
}

TEST(LauncherFirstStart, WizardToBrowserToPlayThenStraightToPlay) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  unsetenv("PSX_NO_LAUNCHER");
  // Outside the build folder: a program inside it finds the checkout's code-generation project, whose build tools
  // the launcher then manages, and the wizard would begin with them.
  std::string why;
  const fs::path dir = tovrik_test_dir(TestDirPlace::outside_program, &why);
  if (dir.empty()) GTEST_SKIP() << why;
  // The program folder: the program, its bundled BIOS and launcher assets, and the demo's game record without its
  // disc line, so that no disc is known; no disc.cfg.
  const fs::path bin = copy_launcher_program(dir, {"bios", "assets"});
  copy_game_record_without_discs(bin);
  // The player's copy of the disc, somewhere else.
  fs::create_directories(dir / "my discs");
  for (const char* f : {"demo.cue", "demo.bin"})
    fs::copy_file(fs::path(TOVRIK_DEMO_DIR) / f, dir / "my discs" / f);

  FirstStart first;
  first.disc = dir / "my discs" / "demo.cue";
  const ChildRun a = run(bin / "tovrik-game", dir, first);
  ASSERT_EQ(a.status, 0u) << "reached: " << first.steps << "\n" << a.text();
  EXPECT_EQ(first.steps, "continued");
  EXPECT_TRUE(a.has("tty: demo: crc32 TEX.BIN")) << a.text();
  EXPECT_EQ(slurp(bin / "disc.cfg"), first.disc.string() + "\n");

  // The second start: the wizard does not stand in the way of PLAY.
  PressPlay play;
  const ChildRun b = run(bin / "tovrik-game", dir, play);
  ASSERT_EQ(b.status, 0u) << b.text();
  EXPECT_TRUE(b.has("rui:first_swap")) << b.text();
  EXPECT_TRUE(b.has("tty: demo: crc32 TEX.BIN")) << "PLAY did not start the demo: " << b.text();
}

}  // namespace
