// tovrik-game's in-game menu as a player meets it (ctest runs this under xvfb-run): a title of two discs on the
// OpenGL renderer, so the host attaches the launcher core's built-in provider; F10 typed by xdotool opens its menu,
// drawn with ImGui over the presented frame, and holds the game (the demo's frame counter g_demo_frame, read over the
// debug server, stands); F10 again closes it and the game runs on. The window is read back through present shots.
// Everything runs from a scratch folder outside the checkout. Test thread.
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
  Session() : DemoSession("tovrik-menu-window") {}
};

// The shot's pixel darkened by the menu's backdrop (black at alpha 150): every channel at 105/255 of `under`, ± 2.
bool backdrop_over(uint32_t got, uint32_t under) {
  for (int s = 0; s <= 16; s += 8) {
    const int want = int(((under >> s) & 0xFF) * (255.0 - 150.0) / 255.0 + 0.5);
    if (std::abs(int((got >> s) & 0xFF) - want) > 2) return false;
  }
  return true;
}

}  // namespace

TEST(HostMenuWindow, F10OpensTheBuiltInMenuOverTheGameAndClosesIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Session s;
  ASSERT_NE(s.frame_addr, 0u) << "no g_demo_frame in the demo's ELF";
  const fs::path cue = fs::path(TOVRIK_BINARY_DIR) / "demo" / "demo.cue";
  ASSERT_TRUE(s.start("opengl", {cue, cue}, "tovrik menu window")) << (s.game ? s.game->output : std::string());
  ASSERT_TRUE(s.game->wait_for("tovrik: in-game menu ready (zavezu-da)", 20000)) << s.game->output;
  ASSERT_TRUE(s.advances()) << "the demo runs";

  // (300, 5) lies in the game's picture above the menu's window (780 x 680, centred on the 1920 x 1080 output, its
  // left edge at 570): only the backdrop covers it. (580, 540) lies inside the window's padding.
  ASSERT_TRUE(xdotool({"key", "F10"}));
  ASSERT_TRUE(s.stands()) << "the menu holds the game\n" << s.game->output;
  const Shot open = s.shot();
  ASSERT_TRUE(xdotool({"key", "F10"}));
  EXPECT_TRUE(s.advances()) << "F10 closed the menu\n" << s.game->output;
  const Shot closed = s.shot();
  char text[96];
  std::snprintf(text, sizeof text, "open %06X, closed %06X", open.at(300, 5), closed.at(300, 5));
  EXPECT_TRUE(backdrop_over(open.at(300, 5), closed.at(300, 5))) << text;
  // The PS theme's window colour, (12, 14, 22), nearly opaque over the darkened game.
  const uint32_t pad = open.at(580, 540);
  std::snprintf(text, sizeof text, "window padding %06X", pad);
  EXPECT_NEAR(int(pad >> 16), 12, 4) << text;
  EXPECT_NEAR(int(pad >> 8 & 0xFF), 14, 4) << text;
  EXPECT_NEAR(int(pad & 0xFF), 22, 4) << text;
}
