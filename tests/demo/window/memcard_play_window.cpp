// tovrik-game's memory-card tiles as a player meets them before the demo: "New" on card 2 asks the desktop's save
// dialog (a zenity stand-in answering with the name the player typed) and makes a card there that
// tests/input/mcd_tool.py calls sound; "Browse" on card 1 binds that file; PLAY runs the demo past its boot save,
// which lands in the file (directory entry 1 in use); the next start draws card 1's strip with one used square of
// fifteen. Buttons are found by their labels' ink and the width the launcher's font gives them, the strip's squares
// by the theme's fills. Run by ctest under xvfb-run, each case in an X server of its own. Test thread, plus the thread
// that waits for the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/process_fixture.h"
#include "launcher/views/support/screen_text.h"
#include "launcher_child_run.h"
#include "platform/plat_process.h"
#include "support/fake_zenity.h"
#include "support/launcher_footer_picture.h"
#include "support/test_tmp.h"
#include "support/xdotool.h"

namespace fs = std::filesystem;
using namespace host_test;
using test_x::Box;

namespace {

const char kTitle[] = "Tovrik demo - Launcher";
constexpr int kW = test_x::kLauncherW, kH = test_x::kLauncherH;
// The theme's text, button fill, and a used block's fill (its bright accent).
const test_x::Rgb kText{232, 236, 245}, kButton{22, 29, 46}, kUsed{46, 125, 255};

std::string mcd_tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PYTHON3, std::string(TOVRIK_SOURCE_DIR) + "/tests/input/mcd_tool.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  plat_run(argv, {}, [&](std::string_view l) { (out += l) += '\n'; }, nullptr, 30000);
  return out;
}

// The labels `text` of the dashboard's buttons, top to bottom and left to right.
std::vector<Box> labels(const test_x::Shot& s, const std::string& text) {
  std::vector<Box> out;
  for (const Box& b : views_test::ink_lines(s, {0, 0, kW, kH}, views_test::ink(kText, kButton)))
    if (std::abs(b.w - views_test::widths18().of(text)) <= 2) out.push_back(b);
  std::sort(out.begin(), out.end(), [](const Box& a, const Box& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return out;
}

// The first row of fifteen block squares above card 1's Browse: each square's fill, left to right, as used (true) or
// free, read along the squares' middle row; empty when no such row shows.
std::vector<bool> strip(const test_x::Shot& s, const Box& browse) {
  for (int y = browse.y - 20; y > std::max(0, browse.y - 120); --y) {
    std::vector<bool> squares;
    std::vector<int> starts;
    for (int x = std::max(0, browse.x - 70); x < kW && squares.size() < 15; ++x) {
      const test_x::Rgb c = s.at(x, y);
      const bool used = test_x::near(c, kUsed, 8), free = test_x::near(c, kButton, 3);
      if (!used && !free) continue;
      int end = x;
      while (end + 1 < kW && test_x::near(s.at(end + 1, y), used ? kUsed : kButton, used ? 8 : 3)) ++end;
      if (end - x + 1 >= 8 && end - x + 1 <= 18) {
        squares.push_back(used);
        starts.push_back(x);
      }
      x = end;
    }
    if (squares.size() != 15) continue;
    // Evenly spaced: one strip, not a button's edge beside a checkbox.
    bool even = true;
    for (size_t i = 2; i < starts.size(); ++i) even &= std::abs((starts[i] - starts[i - 1]) - (starts[1] - starts[0])) <= 1;
    if (even) return squares;
  }
  return {};
}

// The player before the demo: `walk` runs with the launcher's window and a way to wait for a picture once the
// launcher has drawn; then PLAY from the keyboard until the launcher closes (also after a step failed, so that the
// program ends), unless `close` asks for the window to be closed instead.
struct Player {
  std::function<void(Display*, Window, const std::function<bool(const std::function<bool(const test_x::Shot&)>&)>&)> walk;
  bool close = false;

  bool operator()(const std::function<bool(const std::string&)>& has) {
    if (!has("rui:first_swap")) return true;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    Window win = 0;
    plat_run({"xdotool", "search", "--sync", "--name", kTitle}, {}, [&](std::string_view l) {
      if (!win && !l.empty()) win = Window(std::stoul(std::string(l)));
    }, nullptr, 15000);
    // Waits up to 10 s for a picture that passes `ok`.
    auto await = [&](const std::function<bool(const test_x::Shot&)>& ok) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < end) {
        const test_x::Shot s(dpy, win, 0, 0, kW, kH);
        if (s.ok() && ok(s)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return false;
    };
    if (win) walk(dpy, win, await);
    if (close && win) test_x::request_close(dpy, win);
    XCloseDisplay(dpy);
    if (!close) play_until_closed(kTitle, has);
    return false;
  }
};

bool click(Window win, const Box& b) {
  return test_x::xdotool({"mousemove", "--window", std::to_string(win), std::to_string(b.x + b.w / 2),
                          std::to_string(b.y + b.h / 2), "sleep", "0.2", "click", "1"});
}

// Clicks the `index`-th label `text` until the zenity stand-in has run `runs` times (5 s a click, three clicks).
template <class Await>
bool ask(Window win, Await& await, const std::string& text, size_t index, const tovrik_test::FakeZenity& zenity,
         int runs) {
  for (int i = 0; i < 3; ++i) {
    Box b;
    if (!await([&](const test_x::Shot& s) {
          const std::vector<Box> l = labels(s, text);
          return l.size() > index && !(b = l[index]).empty();
        }))
      return false;
    click(win, b);
    for (int k = 0; k < 50 && zenity.runs() < runs; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (zenity.runs() >= runs) return true;
  }
  return false;
}

}  // namespace

TEST(MemcardPlay, NewCardBoundToCardOneTakesTheDemosSaveAndShowsItNextStart) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  unsetenv("PSX_NO_LAUNCHER");
  std::string why;
  const fs::path dir = tovrik_test_dir(TestDirPlace::outside_program, &why);
  if (dir.empty()) GTEST_SKIP() << why;
  const fs::path bin = copy_launcher_program(dir, {"bios", "assets"});
  // The name the player types in the save dialog, in a folder of their own; Browse then picks the same file.
  const fs::path card = dir / "my cards" / "Race Saves.mcd";
  fs::create_directories(card.parent_path());
  tovrik_test::FakeZenity zenity(dir, {card.string(), card.string()});
  // No --memcard-dir: it would take both slots away from the files the launcher binds.
  const std::vector<std::string> argv = {(bin / "tovrik-game").string(), "--game", TOVRIK_DEMO_TOML, "--disc",
                                         std::string(TOVRIK_DEMO_DIR) + "/demo.cue", "--launcher", "--frames",
                                         "300"};
  const std::string path = std::getenv("PATH");

  std::string steps, made;
  Player first;
  first.walk = [&](Display*, Window win, const auto& await) {
    // The tiles' buttons: card 1's Browse and New before card 2's.
    if (!ask(win, await, "New", 1, zenity, 1)) return void(steps = "no save dialog from card 2's New");
    for (int i = 0; i < 50 && !fs::exists(card); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    made = mcd_tool({"verify", card.string()});
    steps = "card made";
    if (!ask(win, await, "Browse", 0, zenity, 2)) return void(steps += ", no open dialog from card 1's Browse");
    // Both tiles then carry the file's name.
    const int name_w = views_test::widths18().of("Race Saves.mcd");
    if (await([&](const test_x::Shot& s) {
          int n = 0;
          for (const Box& b : views_test::ink_lines(s, {0, 0, kW, kH}, [](const test_x::Rgb& c) {
                 return test_x::near(c, kUsed, 60);
               }))
            n += std::abs(b.w - name_w) <= 3;
          return n == 2;
        }))
      steps += ", bound";
  };
  const ChildRun a = run_launcher_child(argv, dir, first, path);
  EXPECT_EQ(steps, "card made, bound");
  EXPECT_EQ(made, "ok\n");
  const std::string log = zenity.log();
  EXPECT_NE(log.find("Create new memory card"), std::string::npos) << log;
  EXPECT_NE(log.find("Select memory card image"), std::string::npos) << log;
  ASSERT_EQ(a.status, 0u) << a.text();
  EXPECT_TRUE(a.has("tty: demo: card 8192 bytes back 53 43")) << a.text();
  EXPECT_EQ(fs::file_size(card), 131072u);
  EXPECT_EQ(mcd_tool({"verify", card.string()}), "ok\n");
  EXPECT_EQ(mcd_tool({"frame", card.string(), "1"}).substr(0, 2), "51") << "directory entry 1 in use";

  // The next start: card 1's strip, one used square then fourteen free ones.
  std::vector<bool> squares;
  Player second;
  second.close = true;
  second.walk = [&](Display*, Window, const auto& await) {
    await([&](const test_x::Shot& s) {
      const std::vector<Box> browse = labels(s, "Browse");
      return !browse.empty() && !(squares = strip(s, browse[0])).empty();
    });
  };
  run_launcher_child(argv, dir, second, path);
  ASSERT_EQ(squares.size(), 15u);
  EXPECT_TRUE(squares[0]);
  EXPECT_EQ(std::count(squares.begin(), squares.end(), true), 1);
}
