// tovrik-game's mods page as a player meets it before the demo: Mods in the launcher's header, "crt" typed into
// the features search, CRT Filter (under Enhancements) ticked and its Screen set to Trinitron, which the program
// folder's mods/state.toml holds before PLAY; PLAY boots the demo with it, and the next start shows the feature
// ticked and Trinitron chosen, and a .psxmod installed through the launcher's own browser lands in mods/installed/
// and is listed. Controls are found by the PlayStation theme's fills, a choice's text by its ink, the
// rows of an open list by their height; clicks and keys come from xdotool. Run by ctest under xvfb-run, each case in
// an X server of its own. Test thread, plus the thread that waits for the program.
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
using test_x::Box;

namespace {

const char kTitle[] = "Tovrik demo - Launcher";
// The check mark and the choice texts: the theme's accent and its text colour.
const test_x::Rgb kCheck{46, 125, 255}, kText{232, 236, 245};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The player on the mods page: opens it, finds CRT Filter by a search, selects it and, on the first start, ticks it
// and chooses Trinitron; then presses PLAY. `steps` names the last step reached; `preview_ink` is the count of text
// pixels in the Screen combo once the feature's detail shows (after the choice on the first start).
struct ModsPlayer {
  fs::path state;
  bool choose = true;
  // When set, a .psxmod installed through the launcher's own browser once the page is read back: `installed` is
  // the manifest it must land as, and `listed` tells whether its feature's row then showed under CRT Filter's.
  fs::path install, installed;
  bool listed = false;
  std::string steps;
  int preview_ink = -1, before_ink = -1;
  bool ticked = false;

  bool operator()(const std::function<bool(const std::string&)>& has) {
    if (!has("rui:first_swap")) return true;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    Window win = 0;
    plat_run({"xdotool", "search", "--name", kTitle}, {}, [&](std::string_view l) {
      if (!win && !l.empty()) win = Window(std::stoul(std::string(l)));
    }, nullptr, 5000);
    const std::string id = std::to_string(win);
    auto click = [&](int x, int y) {
      test_x::xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
      std::this_thread::sleep_for(std::chrono::milliseconds(250));  // ImGui presses what it already hovers
      return test_x::xdotool({"click", "1"});
    };
    // Waits up to 10 s for a picture that passes `ok`.
    auto await = [&](const std::function<bool(const test_x::Shot&)>& ok) {
      for (int i = 0; i < 200; ++i) {
        const test_x::Shot s(dpy, win, 0, 0, test_x::kLauncherW, test_x::kLauncherH);
        if (s.ok() && ok(s)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return false;
    };
    auto file_has = [&](const std::string& text) {
      for (int i = 0; i < 50; ++i) {
        if (slurp(state).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return false;
    };
    run_page(click, await, file_has);
    XCloseDisplay(dpy);
    play_until_closed(kTitle, has);  // also after a step failed, so that the program ends
    return false;
  }

  template <class Click, class Await, class FileHas>
  bool run_page(Click& click, Await& await, FileHas& file_has) {
    // Header: Settings and Mods, Mods the rightmost.
    Box mods, search;
    bool ok = await([&](const test_x::Shot& s) {
      const std::vector<Box> header = test_x::launcher_buttons_in(s, 32, 40);
      if (header.size() < 2) return false;
      mods = header.back();
      return true;
    });
    steps = ok ? "launcher shown" : "no header buttons";
    // The features tab's row: Install, Disable all and the 300-wide search field.
    for (int i = 0; ok && i < 3 && search.empty(); ++i) {
      click(mods.x + mods.w / 2, mods.y + mods.h / 2);
      await([&](const test_x::Shot& s) {
        for (const Box& b : test_x::launcher_buttons_in(s, 182, 188))
          if (std::abs(b.w - 298) <= 4) search = b;
        return !search.empty();
      });
    }
    ok = ok && !search.empty();
    if (!ok) return false;
    steps = "mods page";
    click(search.x + 40, search.y + search.h / 2);
    test_x::xdotool({"type", "--delay", "40", "crt"});
    // The one feature left: its checkbox at the head of the list, a square of the button fill.
    Box box;
    ok = await([&](const test_x::Shot& s) {
      for (int y = 290; y < 340; ++y)
        for (int x = 40; x < 90; ++x)
          if (test_x::launcher_button_fill(s.at(x, y)) || test_x::near(s.at(x, y), kCheck, 6)) {
            box = {x, y, 32, 32};
            return true;
          }
      return false;
    });
    if (!ok) return false;
    steps = "feature listed";
    const int cy = box.y + 16;
    if (choose) {
      click(box.x + 16, cy);
      ok = file_has("enabled = true");
      if (!ok) return false;
      steps = "ticked";
    }
    // Selected: its detail shows the Screen combo first among the option controls on the right (found by the row
    // above its text, so only its top edge is its own).
    click(box.x + 100, cy);
    Box combo;
    ok = await([&](const test_x::Shot& s) {
      const std::vector<Box> row = test_x::launcher_buttons_in(s, 374, 382);
      for (const Box& b : row)
        if (b.x > 600) combo = b;
      return !combo.empty();
    });
    if (!ok) return false;
    steps = "detail shown";
    auto count_ink = [&](const test_x::Shot& s) {
      int n = 0;
      for (int y = combo.y; y < combo.y + 30; ++y)
        for (int x = combo.x; x < combo.x + combo.w - 40; ++x) n += test_x::near(s.at(x, y), kText, 40);
      return n;
    };
    auto ticked_now = [&](const test_x::Shot& s) {
      int n = 0;
      for (int y = box.y; y < box.y + 32; ++y)
        for (int x = box.x; x < box.x + 32; ++x) n += test_x::near(s.at(x, y), kCheck, 20);
      return n > 20;
    };
    if (choose) {
      await([&](const test_x::Shot& s) {
        before_ink = count_ink(s);
        return true;
      });
      click(combo.x + 40, combo.y + combo.h / 2);
      // The open list: Raw, CRT, Composite, Trinitron, one 26-pixel row each, Raw 65 below the combo's top.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      click(combo.x + 40, combo.y + 65 + 3 * 26);
      ok = file_has("trinitron");
      if (!ok) return false;
      steps = "chosen";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    await([&](const test_x::Shot& s) {
      preview_ink = count_ink(s);
      ticked = ticked_now(s);
      return true;
    });
    return install.empty() || install_package(click, await, box);
  }

  // Install, the leftmost button of the features tab's row; the program finds no desktop dialog, so its own browser
  // opens as a modal, its File field taking the keys: the archive's path typed there and its action button (180
  // wide, left of the 110-wide Cancel, inside the 720-wide modal) pressed. The package's feature, "CRT Zed" of
  // the same group, then follows CRT Filter under the search, one row further down.
  template <class Click, class Await>
  bool install_package(Click& click, Await& await, const Box& first_row) {
    Box button, action;
    await([&](const test_x::Shot& s) {
      const std::vector<Box> row = test_x::launcher_buttons_in(s, 182, 188);
      if (!row.empty() && row.front().x < 200) button = row.front();
      return !button.empty();
    });
    if (button.empty()) return false;
    // The action and Cancel side by side: the page's own buttons, under the modal's dimming, are never both.
    auto find_action = [&](const test_x::Shot& s) {
      for (int y = test_x::kLauncherH - 40; y > test_x::kLauncherH / 2; y -= 3) {
        const std::vector<Box> row = test_x::launcher_buttons_in(s, y - 1, y + 1, test_x::kLauncherW - 190);
        for (size_t i = 0; i + 1 < row.size(); ++i)
          if (row[i].x > 190 && std::abs(row[i].w - 178) <= 4 && std::abs(row[i + 1].w - 108) <= 4) {
            action = {row[i].x, y - 8, row[i].w, 16};
            return true;
          }
      }
      return false;
    };
    await([&](const test_x::Shot& s) {
      rows_before = checkboxes(s, first_row);
      return true;
    });
    bool shown = false;
    for (int i = 0; i < 3 && !shown; ++i) {
      click(button.x + button.w / 2, button.y + button.h / 2);
      shown = await(find_action);
    }
    if (!shown) return false;
    steps = "browser shown";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    test_x::xdotool({"type", "--delay", "20", "--", install.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 3 && !fs::exists(installed); ++i) {
      click(action.x + action.w / 2, action.y + action.h / 2);
      for (int k = 0; k < 50 && !fs::exists(installed); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!fs::exists(installed)) return false;
    steps = "installed";
    listed = await([&](const test_x::Shot& s) { return checkboxes(s, first_row) == rows_before + 1; });
    return true;
  }

  // The checkboxes of the features list: runs of their fill down the column of CRT Filter's box (the message line
  // above the list moves the rows, never the column).
  static int checkboxes(const test_x::Shot& s, const Box& first_row) {
    int n = 0, run = 0;
    for (int y = 200; y < test_x::kLauncherH - 120; ++y) {
      const test_x::Rgb c = s.at(first_row.x + 3, y);
      if (test_x::launcher_button_fill(c) || test_x::near(c, kCheck, 6)) {
        ++run;
      } else {
        n += run >= 15;
        run = 0;
      }
    }
    return n;
  }
  int rows_before = -1;
};

template <class Drive>
ChildRun run(const fs::path& program, const fs::path& dir, const fs::path& disc, Drive& drive) {
  return run_launcher_child({program.string(), "--game", (program.parent_path() / "game.toml").string(), "--disc",
                             disc.string(), "--launcher", "--frames", "300", "--memcard-dir", (dir / "cards").string()},
                            dir, drive);
}

TEST(LauncherModsPage, CrtFilterTickedAndTrinitronChosenAreStoredPlayedAndShownAgain) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  unsetenv("PSX_NO_LAUNCHER");
  std::string why;
  const fs::path dir = tovrik_test_dir(TestDirPlace::outside_program, &why);
  if (dir.empty()) GTEST_SKIP() << why;
  // The program folder: the program, its BIOS, launcher assets, bundled mods and the demo's game record.
  const fs::path bin = copy_launcher_program(dir, {"bios", "assets", "mods"});
  fs::copy_file(fs::path(TOVRIK_DEMO_DIR) / "game.toml", bin / "game.toml");
  fs::remove(bin / "mods" / "state.toml");
  const fs::path disc = fs::path(TOVRIK_DEMO_DIR) / "demo.cue";

  ModsPlayer first;
  first.state = bin / "mods" / "state.toml";
  const ChildRun a = run(bin / "tovrik-game", dir, disc, first);
  ASSERT_EQ(a.status, 0u) << "reached: " << first.steps << "\n" << a.text();
  EXPECT_EQ(first.steps, "chosen");
  const std::string state = slurp(first.state);
  EXPECT_NE(state.find("id = \"crt-filter\"\nenabled = true"), std::string::npos) << state;
  EXPECT_NE(state.find("screen_model"), std::string::npos) << state;
  EXPECT_NE(state.find("\"trinitron\""), std::string::npos) << state;
  EXPECT_TRUE(a.has("tty: demo: crc32 TEX.BIN")) << "PLAY did not start the demo: " << a.text();
  EXPECT_TRUE(first.ticked);
  EXPECT_NE(first.preview_ink, first.before_ink) << "the combo shows the choice";

  // The next start reads both back: the box ticked and the combo showing what it showed after the choice; then a
  // package installed through the launcher's own browser lands in mods/installed/ and is listed.
  ModsPlayer second;
  second.state = first.state;
  second.choose = false;
  second.install = dir / "zed.psxmod";
  second.installed = bin / "mods" / "installed" / "test.crt-zed" / "1.0.0" / "manifest.toml";
  std::ofstream(dir / "manifest.toml") << "format_version = 11\nid = \"test.crt-zed\"\nversion = \"1.0.0\"\n"
                                          "name = \"CRT Zed\"\n\n[[target]]\ngame_id = \"*\"\n\n[[feature]]\n"
                                          "id = \"zed\"\nname = \"CRT Zed\"\ngroup = \"Enhancements\"\n";
  ASSERT_EQ(plat_run({"python3", "-c",
                      "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                      "    z.write(sys.argv[2], 'manifest.toml')\n",
                      second.install.string(), (dir / "manifest.toml").string()},
                     {}, nullptr, nullptr, 60000)
                .exit_code,
            0);
  const ChildRun b = run(bin / "tovrik-game", dir, disc, second);
  ASSERT_EQ(b.status, 0u) << "reached: " << second.steps << "\n" << b.text();
  EXPECT_TRUE(second.ticked);
  EXPECT_GT(first.preview_ink, 0);
  EXPECT_EQ(second.preview_ink, first.preview_ink) << "Trinitron shown again";
  EXPECT_EQ(second.steps, "installed");
  EXPECT_EQ(second.rows_before, 1) << "CRT Filter alone under the search";
  EXPECT_TRUE(second.listed) << "the installed package's feature listed under CRT Filter";
}

}  // namespace
