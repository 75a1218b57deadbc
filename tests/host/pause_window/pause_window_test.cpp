// tovrik-game on the demo disc in a real X window (ctest runs this under xvfb-run), played as a player plays it:
// keys typed by xdotool, the demo's frame counter g_demo_frame (found with the cross nm) read over the debug server, the
// window read back through present shots. The save-state menu (F7) stops the game and shows over it, Escape
// resumes it, "4" and Shift+Return save slot index 3 into the savestate folder; the rewind browser (F8) steps back
// three entries and loads the older one. Everything runs from a scratch folder outside the checkout. Test thread.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host/window_session.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using window_test::Shot;
using window_test::xdotool;

namespace {

struct Session : window_test::DemoSession {
  Session() : DemoSession("tovrik-pause-window") {}

  // Waits until the counter reaches `n`; false after a minute.
  bool reaches(long n) {
    for (int i = 0; i < 1200; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50)))
      if (demo_frame() >= n) return true;
    return false;
  }
};

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Files under `dir` whose names end with `suffix`.
int files_ending(const fs::path& dir, const std::string& suffix) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    n += name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  }
  return n;
}

}  // namespace

TEST(HostPauseWindow, SaveStateMenuStopsTheGameShowsItselfAndSavesASlot) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Session s;
  ASSERT_NE(s.frame_addr, 0u) << "no g_demo_frame in the demo's ELF";
  ASSERT_TRUE(s.start("opengl", {fs::path(TOVRIK_BINARY_DIR) / "demo" / "demo.cue"}, "tovrik pause window"))
      << (s.game ? s.game->output : std::string());
  ASSERT_TRUE(s.advances()) << "the demo runs";
  const Shot before = s.shot();

  ASSERT_TRUE(xdotool({"key", "F7"}));
  Shot menu;
  for (int i = 0; i < 20 && menu.rgb.empty(); ++i) {
    const Shot t = s.shot();
    if (t.region(660, 240, 1260, 840) != before.region(660, 240, 1260, 840)) menu = t;
  }
  ASSERT_FALSE(menu.rgb.empty()) << "the menu never showed\n" << s.game->output;
  EXPECT_FALSE(s.advances(1000)) << "g_demo_frame stands while the menu is open";
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(s.advances()) << "Escape closed the menu";

  // "4" selects slot index 3; Shift+Return saves it and closes the menu.
  ASSERT_TRUE(xdotool({"key", "F7"}));
  ASSERT_TRUE(s.stands()) << "the menu is open again";
  ASSERT_TRUE(xdotool({"key", "4", "shift+Return"}));
  int saved = 0;
  for (int i = 0; i < 100 && !saved; ++i, sleep_ms(50)) saved = files_ending(s.dir / "cards", "_slot03.pst");
  EXPECT_EQ(saved, 1) << "a slot-3 file in the savestate folder\n" << s.game->output;
  EXPECT_TRUE(s.advances()) << "the save closed the menu";
}

TEST(HostPauseWindow, RewindStepsBackAndLoadsAnOlderFrame) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Session s;
  ASSERT_NE(s.frame_addr, 0u);
  ASSERT_TRUE(s.start("opengl", {fs::path(TOVRIK_BINARY_DIR) / "demo" / "demo.cue"}, "tovrik rewind window",
                      {"PSX_REWIND=1"}))
      << (s.game ? s.game->output : std::string());
  // Enough history for three steps back at the default interval (15 frames a snapshot).
  ASSERT_TRUE(s.reaches(150)) << s.game->output;
  ASSERT_TRUE(xdotool({"key", "F8"}));
  ASSERT_TRUE(s.stands()) << "the browser holds the game";
  const long at_f8 = s.demo_frame();
  // The browser reads held keys once a pass, so each key is held long enough for a pass of a loaded machine to see
  // it (a longer hold only repeats the step).
  for (const char* key : {"Left", "Left", "Left", "Return"}) {
    ASSERT_TRUE(xdotool({"keydown", key}));
    sleep_ms(400);
    ASSERT_TRUE(xdotool({"keyup", key}));
    sleep_ms(300);
  }
  long after = -1;
  for (int i = 0; i < 300; ++i, sleep_ms(30)) {
    after = s.demo_frame();
    if (after >= 0 && after < at_f8) break;
  }
  EXPECT_LT(after, at_f8) << "g_demo_frame after the load is below its value at F8\n" << s.game->output;
  EXPECT_TRUE(s.advances()) << "the game runs on from the loaded frame";
}

// S in the save-state menu saves the selected slot, as its help line says, and the press is the menu's alone: S is
// Circle on the keyboard pad, and a hold that outlasts the input guard after the menu closed must not reach the game
// as Circle (the demo prints every new button word: 0xDFFF would be Circle).
TEST(HostPauseWindow, SInTheSaveStateMenuSavesAndNeverReachesThePadAsCircle) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Session s;
  ASSERT_TRUE(s.start("opengl", {fs::path(TOVRIK_BINARY_DIR) / "demo" / "demo.cue"}, "tovrik save key window"))
      << (s.game ? s.game->output : std::string());
  ASSERT_TRUE(xdotool({"key", "F7"}));
  const nlohmann::ordered_json open = s.game->ask_until(
      "{\"cmd\":\"overlay_status\"}", [](const auto& j) { return j.value("save_menu_open", false); }, 200);
  ASSERT_TRUE(open.value("save_menu_open", false)) << open.dump();
  ASSERT_TRUE(xdotool({"keydown", "s"}));
  sleep_ms(1500);  // twice the guard's longest hold
  ASSERT_TRUE(xdotool({"keyup", "s"}));
  int saved = 0;
  for (int i = 0; i < 100 && !saved; ++i, sleep_ms(50)) saved = files_ending(s.dir / "cards", "_slot00.pst");
  EXPECT_EQ(saved, 1) << "a slot-1 file in the savestate folder\n" << s.game->output;
  EXPECT_TRUE(s.reaches(s.demo_frame() + 30)) << "the game runs on";
  EXPECT_FALSE(s.game->wait_for("tty: demo: pad 0xDFFF", 1000)) << s.game->output;
}
