// The overlay picture commands of tovrik-game on the demo disc in a real X window (ctest runs this under
// xvfb-run), the overlays opened as a player opens them: F7 opens the save-state menu, whose picture
// overlay_image writes as a PNG of the menu's 640 x 480 pixels, the same picture again while nothing changes, and
// none once Escape has closed it; F8 opens the rewind browser (switched on for the run), whose 640 x 176 panel it writes the same way.
// Everything runs from a scratch folder outside the checkout. Test thread.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host/window_session.h"

namespace fs = std::filesystem;
using window_test::xdotool;

namespace {

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string why;
};

Picture decode(const fs::path& path) {
  Picture p;
  host_test::decode_host_png(path, &p.w, &p.h, &p.rgb, &p.why);
  return p;
}

// Distinct colours among the pixels: a picture of a menu has many, an empty buffer one.
size_t colours(const Picture& p) {
  std::vector<uint32_t> seen;
  for (size_t i = 0; i + 2 < p.rgb.size() && seen.size() < 64; i += 3) {
    const uint32_t c = uint32_t(p.rgb[i]) << 16 | uint32_t(p.rgb[i + 1]) << 8 | p.rgb[i + 2];
    if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
  }
  return seen.size();
}

}  // namespace

TEST(DebugOverlayWindow, HotkeysOpenTheOverlaysThatOverlayImageWrites) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  window_test::DemoSession s("tovrik-overlay-window");
  ASSERT_TRUE(s.start("opengl", {fs::path(TOVRIK_BINARY_DIR) / "demo" / "demo.cue"}, "tovrik overlay window",
                      {"PSX_REWIND=1"}))
      << (s.game ? s.game->output : std::string());
  GameChild& g = *s.game;
  EXPECT_EQ(g.ask("{\"cmd\":\"overlay_image\",\"panel\":\"save_states\",\"path\":\"menu.png\"}")["error"],
            "overlay is not open");
  EXPECT_FALSE(fs::exists(s.dir / "menu.png"));

  ASSERT_TRUE(xdotool({"key", "F7"}));
  const nlohmann::ordered_json open =
      g.ask_until("{\"cmd\":\"overlay_status\"}", [](const auto& j) { return j.value("save_menu_open", false); });
  ASSERT_EQ(open.value("save_menu_open", false), true) << open.dump() << "\n" << g.output;
  EXPECT_EQ(g.ask("{\"cmd\":\"overlay_image\",\"id\":5,\"panel\":\"save_states\",\"path\":\"menu.png\"}").dump(),
            "{\"id\":5,\"ok\":true,\"width\":640,\"height\":480}");
  const Picture menu = decode(s.dir / "menu.png");
  ASSERT_EQ(menu.w, 640) << menu.why;
  ASSERT_EQ(menu.h, 480);
  EXPECT_GT(colours(menu), 8u) << "the menu's cards and text";
  ASSERT_EQ(g.ask("{\"cmd\":\"overlay_image\",\"panel\":\"save_states\",\"path\":\"menu2.png\"}")["ok"], true);
  EXPECT_EQ(decode(s.dir / "menu2.png").rgb, menu.rgb) << "an unchanged menu gives the same picture";
  EXPECT_EQ(g.ask("{\"cmd\":\"overlay_image\",\"panel\":\"save_states\",\"path\":\"../o.png\"}")["error"],
            "path outside the working folder (--debug-any-path allows it)");
  EXPECT_FALSE(fs::exists(s.dir.parent_path() / "o.png"));

  ASSERT_TRUE(xdotool({"key", "Escape"}));
  const nlohmann::ordered_json closed =
      g.ask_until("{\"cmd\":\"overlay_status\"}", [](const auto& j) { return !j.value("save_menu_open", true); });
  ASSERT_EQ(closed.value("save_menu_open", true), false) << closed.dump();
  EXPECT_EQ(g.ask("{\"cmd\":\"overlay_image\",\"panel\":\"save_states\",\"path\":\"menu3.png\"}")["error"],
            "overlay is not open");
  EXPECT_FALSE(fs::exists(s.dir / "menu3.png"));

  // The rewind panel slides in once the browser opens; it needs a snapshot or two taken first.
  ASSERT_TRUE(s.advances());
  ASSERT_EQ(g.ask("{\"cmd\":\"rewind_status\"}").value("enabled", false), true) << "PSX_REWIND=1";
  ASSERT_TRUE(xdotool({"key", "F8"}));
  const nlohmann::ordered_json panel = g.ask_until(
      "{\"cmd\":\"overlay_image\",\"panel\":\"rewind\",\"path\":\"rewind.png\"}",
      [](const auto& j) { return j.value("ok", false); });
  EXPECT_EQ(panel.value("width", 0), 640) << panel.dump() << "\n" << g.output;
  EXPECT_EQ(panel.value("height", 0), 176);
  const Picture rw = decode(s.dir / "rewind.png");
  EXPECT_EQ(rw.w, 640) << rw.why;
  EXPECT_EQ(rw.h, 176);
  EXPECT_EQ(g.ask("{\"cmd\":\"overlay_status\"}").value("rewind_open", false), true);
  ASSERT_TRUE(xdotool({"key", "Escape"}));
}
