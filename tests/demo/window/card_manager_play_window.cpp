// tovrik-game's memory-card manager as a player meets it: the demo, run once, writes its save to card 1 of the
// card folder; the launcher's "Open Memory Card Manager" shows both cards, the save is dragged by its icon to card 2,
// Save Card is confirmed and card2.mcd holds it (mcd_tool.py verifies the card, the save's block is card 1's byte
// for byte, both backup folders got the card as it was). The next start binds card2.mcd to port 1 through the card
// tile's Browse (the built-in browser, a typed path) and PLAY boots the demo, which reads its save back from it whole.
// Texts are found by the width of their ink in the launcher's font, the icon by its palette; clicks, drags and keys
// come from xdotool. Run by ctest under xvfb-run, each case in an X server of its own. Test thread, plus the thread
// that waits for the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/process_fixture.h"
#include "launcher/views/support/card_manager_picture.h"
#include "launcher_child_run.h"
#include "launcher_screen.h"
#include "platform/plat_process.h"
#include "support/launcher_footer_picture.h"
#include "support/test_tmp.h"
#include "support/xdotool.h"

namespace fs = std::filesystem;
using namespace host_test;
using test_x::Box;
using test_x::xdotool;

namespace {

const char kTitle[] = "Tovrik demo - Launcher";
constexpr int kW = test_x::kLauncherW, kH = test_x::kLauncherH;

std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string mcd_tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PYTHON3, std::string(TOVRIK_SOURCE_DIR) + "/tests/input/mcd_tool.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  plat_run(argv, {}, [&](std::string_view l) { out += std::string(l); }, nullptr, 20000);
  return out;
}

using Screen = LauncherScreen;

using card_picture::kButton;
using card_picture::kPopupBg;
using card_picture::kText;
Box modal(const test_x::Shot& s) { return card_picture::modal_box(s, kW); }

// The player in the manager: opens it, drags the save from card 1 to card 2, saves card 2 and confirms, then
// closes the launcher. `steps` names the last step reached.
struct CopyToCardTwo {
  fs::path card2;
  std::string steps;
  bool operator()(const std::function<bool(const std::string&)>& has) {
    if (!has("rui:first_swap")) return true;
    Screen sc;
    walk(sc);
    // The window's close: with nothing unsaved any more, the launcher quits.
    if (sc.dpy && sc.win) test_x::request_close(sc.dpy, sc.win);
    return false;
  }
  void walk(Screen& sc) {
    std::pair<int, int> icon{-1, -1};
    // The manager over the dashboard: its button on the launcher's own backdrop, clicked again while the panes did
    // not come (a click before the window takes input is lost).
    for (int i = 0; i < 3 && icon.first < 0; ++i) {
      const Box open = sc.text("Open Memory Card Manager", kText, kButton, true);
      if (open.empty()) return;
      steps = "manager button";
      sc.click(open);
      sc.await([&](const test_x::Shot& s) { return (icon = card_picture::icon_at(s, 0, kW / 2, kH)).first >= 0; });
    }
    if (icon.first < 0) return;
    steps = "save shown on card 1";
    bool copied = false;
    for (int i = 0; i < 3 && !copied; ++i) {
      card_picture::drag(sc.id(), {icon.first + 8, icon.second + 8}, {kW * 3 / 4, icon.second + 8});
      copied = sc.await([&](const test_x::Shot& s) { return card_picture::icon_at(s, kW / 2, kW, kH).first >= 0; },
                        5000);
    }
    if (!copied) return;
    steps = "save on card 2's draft";
    if (!sc.click(sc.text("Save Card", kText, kButton, true, [](const test_x::Shot&) { return Box{kW / 2, 0, kW / 2, kH}; })))
      return;
    if (sc.text("Save Memory Card 2?", kText, kPopupBg, false, modal).empty()) return;
    steps = "confirmation";
    if (!sc.click(sc.text("Save", kText, kButton, true, modal))) return;
    for (int i = 0; i < 100; ++i) {
      const std::vector<uint8_t> c = read_bytes(card2);
      if (c.size() == 131072 && c[128] == 0x51) {
        steps = "saved";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (steps == "saved" && !sc.text("Memory Card 2 saved. Backups verified.", kText, kPopupBg).empty())
      steps = "saved and told";
  }
};

// The player at the next start: card 1's tile Browse, the path of card2.mcd typed into the built-in browser and
// taken, then PLAY.
struct BindAndPlay {
  fs::path card2;
  std::string steps;
  bool operator()(const std::function<bool(const std::string&)>& has) {
    if (!has("rui:first_swap")) return true;
    Screen sc;
    walk(sc);
    play_until_closed(kTitle, has);  // also after a step failed, so that the program ends
    return false;
  }
  void walk(Screen& sc) {
    // The first tile's Browse: the leftmost with the tile's New beside it (the disc has a Browse of its own).
    Box browse;
    const views_test::InkTest on_button = views_test::ink(kText, kButton);
    sc.await([&](const test_x::Shot& s) {
      browse = Box{};
      for (int y = 0; y + 40 < kH; y += 20) {
        const Box b = card_picture::text_box(s, {0, y, kW, 40}, "Browse", on_button, true);
        if (b.empty() || card_picture::text_box(s, {b.x + b.w, y, 300, 40}, "New", on_button, true).empty()) continue;
        if (browse.empty() || b.x < browse.x) browse = b;
      }
      return !browse.empty();
    });
    if (browse.empty()) return;
    steps = "tile browse";
    // The built-in browser: its File field has the keyboard with its text selected; "Use selected file", the first
    // of the modal's last button row, takes it.
    Box use;
    for (int i = 0; i < 3 && use.empty(); ++i) {
      sc.click(browse);
      sc.await([&](const test_x::Shot& s) {
        for (int y = kH - 100; y > kH / 2; y -= 4) {
          const std::vector<Box> row = test_x::launcher_buttons_in(s, y - 12, y + 12);
          if (row.size() == 2 && row[0].x > 150) return !(use = row[0]).empty();
        }
        return false;
      });
    }
    if (use.empty()) return;
    steps = "browser";
    xdotool({"key", "--window", sc.id(), "ctrl+a"});
    xdotool({"type", "--window", sc.id(), "--delay", "20", card2.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Taken once the browser's buttons are gone (PLAY's keys would go to the browser while it shows).
    auto browser_gone = [&](const test_x::Shot& s) {
      const std::vector<Box> row = test_x::launcher_buttons_in(s, use.y, use.y + use.h);
      return row.empty() || std::abs(row[0].x - use.x) > 3;
    };
    for (int i = 0; i < 3 && steps != "bound"; ++i)
      if (sc.click(use) && sc.await(browser_gone, 10000)) steps = "bound";
  }
};

}  // namespace

TEST(CardManagerPlay, TheDemosSaveCopiedToCardTwoIsSavedAndPlayedBackFromPortOne) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  unsetenv("PSX_NO_LAUNCHER");
  std::string why;
  const fs::path dir = tovrik_test_dir(TestDirPlace::outside_program, &why);
  if (dir.empty()) GTEST_SKIP() << why;
  // The program folder: the program, its BIOS, launcher assets and the demo's game record.
  const fs::path bin = copy_launcher_program(dir, {"bios", "assets"});
  fs::copy_file(fs::path(TOVRIK_DEMO_DIR) / "game.toml", bin / "game.toml");
  // The program's own card folder beside it: --memcard-dir would put both ports back on its card1 and card2 after
  // the launcher, whatever the player bound.
  const fs::path disc = fs::path(TOVRIK_DEMO_DIR) / "demo.cue", cards = bin / "memcards";
  const fs::path card1 = cards / "card1.mcd", card2 = cards / "card2.mcd";
  // The two backup folders the player chose before, as the launcher keeps them.
  for (const char* b : {"b1", "b2"}) fs::create_directories(dir / b);
  fs::create_directories(dir / "config" / "tovrik");
  std::ofstream(dir / "config" / "tovrik" / "card_backup_folders.txt")
      << (dir / "b1").string() << "\n" << (dir / "b2").string() << "\n";
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (dir / "config").string()};
  auto argv = [&](std::vector<std::string> more) {
    std::vector<std::string> a = {(bin / "tovrik-game").string(), "--game", (bin / "game.toml").string(), "--disc",
                                  disc.string(), "--frames", "300"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };

  // The demo run once, without its launcher: the save on card 1.
  auto until_end = [](const std::function<bool(const std::string&)>&) { return true; };
  std::vector<std::string> quiet = env;
  quiet.push_back("PSX_NO_LAUNCHER=1");
  const ChildRun first = run_launcher_child(argv({"--headless"}), dir, until_end, "", quiet);
  ASSERT_EQ(first.status, 0u) << first.text();
  ASSERT_TRUE(first.has("tty: demo: card 8192 bytes back")) << first.text();
  ASSERT_EQ(mcd_tool({"verify", card1.string()}), "ok");
  const std::vector<uint8_t> blank2 = read_bytes(card2);

  // The manager: the save dragged to card 2 and saved there.
  CopyToCardTwo copy;
  copy.card2 = card2;
  const ChildRun second = run_launcher_child(argv({"--launcher"}), dir, copy, "", env);
  EXPECT_EQ(copy.steps, "saved and told") << second.text();
  EXPECT_EQ(mcd_tool({"verify", card2.string()}), "ok");
  const std::vector<uint8_t> one = read_bytes(card1), two = read_bytes(card2);
  ASSERT_EQ(two.size(), 131072u);
  EXPECT_EQ(mcd_tool({"frame", card2.string(), "1"}), mcd_tool({"frame", card1.string(), "1"}))
      << "card 2's directory entry is card 1's";
  EXPECT_TRUE(std::equal(two.begin() + 8192, two.begin() + 16384, one.begin() + 8192)) << "the save's block";
  for (const char* b : {"b1", "b2"}) {
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(dir / b)) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u) << b;
    EXPECT_EQ(read_bytes(kept[0]), blank2) << b << " holds card 2 as it was";
  }

  // The next start: card 2 in port 1, and PLAY. The demo writes its save again where it reads it back: card 2.
  const auto card1_time = fs::last_write_time(card1), card2_time = fs::last_write_time(card2);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a rewrite shows in the time
  BindAndPlay play;
  play.card2 = card2;
  const ChildRun third = run_launcher_child(argv({"--launcher"}), dir, play, "", env);
  EXPECT_EQ(play.steps, "bound") << third.text();
  EXPECT_EQ(third.status, 0u) << third.text();
  EXPECT_TRUE(third.has("tty: demo: card 8192 bytes back 53 43 11 01")) << third.text();
  EXPECT_FALSE(third.has("differs")) << third.text();
  EXPECT_EQ(fs::last_write_time(card1), card1_time) << "card 1 was not in port 1";
  EXPECT_GT(fs::last_write_time(card2), card2_time) << "card 2 was";
  EXPECT_EQ(mcd_tool({"verify", card2.string()}), "ok");
}
