// The host input, window, pause and look commands of tovrik-game on the demo disc in a real X window (ctest runs
// this under xvfb-run), driven as a tool drives a player's session: keys pushed into the window's queue reach the
// demo's pad, the window is resized as the X server sees it, a pause stack holds the demo's own frame counter, the
// swaps show in the present cadence, and the session ends with quit. Everything runs from a scratch folder outside the checkout. Test thread.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "debug/game_child.h"
#include "support/xdotool.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::string> keys(const json& j) {
  std::vector<std::string> k;
  for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
  return k;
}

// The window's size as the X server reports it ("WIDTH=", "HEIGHT=" of xdotool's shell output).
std::pair<int, int> x_window_size(const std::string& title) {
  int w = 0, h = 0;
  plat_run({"xdotool", "search", "--name", title, "getwindowgeometry", "--shell"}, {},
           [&](std::string_view line) {
             const std::string l(line);
             if (l.rfind("WIDTH=", 0) == 0) w = std::atoi(l.c_str() + 6);
             if (l.rfind("HEIGHT=", 0) == 0) h = std::atoi(l.c_str() + 7);
           },
           nullptr, 10000);
  return {w, h};
}

struct Session {
  OutsideDir outside{"tovrik-host-window"};
  std::unique_ptr<GameChild> game;
  uint32_t frame_addr = demo_symbols()["g_demo_frame"].addr;
  const std::string title = "tovrik host input window";

  bool start() {
    if (outside.path.empty() || !frame_addr) return false;
    game = std::make_unique<GameChild>(
        std::vector<std::string>{"--game", TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE, "--renderer", "opengl",
                                 "--memcard-dir", (outside.path / "cards").string(), "--window-title", title},
        std::vector<std::string>{"PSX_NO_LAUNCHER=1", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                 "PSX_RENDER_THREAD=0"},
        outside.path);
    if (!game->wait_listening(60000)) return false;
    const json f = game->ask_until("{\"cmd\":\"frame\"}", [](const json& j) { return j.value("frame", 0) >= 60; }, 600);
    if (f.value("frame", 0) < 60) return false;
    return test_x::xdotool({"search", "--sync", "--name", title, "windowfocus", "--sync"});
  }
  // The demo's own frame counter, -1 when unreadable.
  long demo_frame() {
    char line[96];
    std::snprintf(line, sizeof line, "{\"cmd\":\"read_ram\",\"addr\":\"%08X\",\"len\":4}", frame_addr);
    const std::string hex = game->ask(line).value("hex", "");
    if (hex.size() != 8) return -1;
    long v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::stol(hex.substr(size_t(i) * 2, 2), nullptr, 16);
    return v;
  }
  // Whether the counter moves within `ms` (a loaded machine runs the demo slowly).
  bool advances(int ms = 5000) {
    const long a = demo_frame();
    for (const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (demo_frame() > a) return true;
    }
    return false;
  }
};

}  // namespace

TEST(DebugHostWindow, ToolDrivesKeysWindowPauseAndLookOfTheRunningDemo) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Session s;
  ASSERT_TRUE(s.start()) << (s.game ? s.game->output : std::string());
  GameChild& g = *s.game;

  // The present cadence of the window's swaps.
  g.ask_until("{\"cmd\":\"frame\"}", [](const json& j) { return j.value("frame", 0) >= 120; }, 600);
  const json perf = g.ask("{\"cmd\":\"perf\"}");
  EXPECT_EQ(keys(perf), (std::vector<std::string>{"id", "ok", "valid", "measurement", "swaps", "span_ms", "fps",
                                                 "mean_us", "p50_us", "p95_us", "p99_us", "max_us", "hitches"}));
  EXPECT_EQ(perf["valid"], true) << perf.dump();
  EXPECT_EQ(perf["measurement"], "host_api_completion");
  EXPECT_GT(perf.value("swaps", 0), 0);

  // Keys: the default binding of pad 1 Down is the Down arrow key.
  EXPECT_EQ(g.ask("{\"cmd\":\"host_key\",\"id\":2,\"name\":\"Down\",\"down\":1}").dump(), "{\"id\":2,\"ok\":true}");
  EXPECT_TRUE(g.wait_for("demo: pad 0xFFBF")) << g.output;
  EXPECT_EQ(g.ask("{\"cmd\":\"host_key\",\"name\":\"Down\",\"down\":0}")["ok"], true);
  EXPECT_TRUE(g.wait_for("demo: pad 0xFFFF")) << g.output;
  const size_t pad_lines = g.output.size();
  EXPECT_EQ(g.ask("{\"cmd\":\"host_key\",\"name\":\"NoSuchKey\",\"down\":1}")["ok"], false);
  EXPECT_EQ(g.ask("{\"cmd\":\"host_key\",\"name\":\"Down\"}")["ok"], true) << "a tap: down, then up";
  EXPECT_EQ(g.ask("{\"cmd\":\"host_key\",\"name\":\"Left\",\"down\":1}")["ok"], true);
  EXPECT_TRUE(g.wait_for("demo: pad 0xFF7F")) << "only Left is held: the unknown name pushed nothing\n"
                                               << g.output.substr(pad_lines);
  EXPECT_EQ(g.ask("{\"cmd\":\"host_key\",\"name\":\"Left\",\"down\":0}")["ok"], true);
  EXPECT_EQ(g.ask("{\"cmd\":\"host_button\",\"id\":3,\"name\":\"nope\"}").dump(), "{\"id\":3,\"ok\":false}");
  EXPECT_EQ(keys(g.ask("{\"cmd\":\"host_button\",\"name\":\"a\",\"down\":1}")), (std::vector<std::string>{"id", "ok"}));
  EXPECT_EQ(g.ask("{\"cmd\":\"host_mouse\",\"id\":4,\"x\":20,\"y\":30}").dump(), "{\"id\":4,\"ok\":true}");
  EXPECT_EQ(g.ask("{\"cmd\":\"host_mouse\",\"x\":20,\"y\":30,\"wheel\":-2}")["ok"], true);

  // The window, as the X server sees it.
  EXPECT_EQ(g.ask("{\"cmd\":\"window_size\",\"id\":5,\"w\":63,\"h\":64}").dump(),
            "{\"id\":5,\"ok\":false,\"error\":\"need a window and 64<=w,h<=16384\"}");
  EXPECT_EQ(g.ask("{\"cmd\":\"window_size\",\"h\":16385,\"w\":640}")["ok"], false);
  EXPECT_EQ(g.ask("{\"cmd\":\"window_size\",\"id\":6,\"w\":64,\"h\":64}").dump(),
            "{\"id\":6,\"ok\":true,\"w\":64,\"h\":64}");
  std::pair<int, int> size;
  for (int k = 0; k < 100 && size != std::pair<int, int>{64, 64}; ++k) {
    size = x_window_size(s.title);
    if (size != std::pair<int, int>{64, 64}) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(size, (std::pair<int, int>{64, 64}));
  EXPECT_EQ(g.ask("{\"cmd\":\"window_size\",\"w\":800,\"h\":600}")["ok"], true);

  // The pause stack holds eight reasons; while it holds one the demo's frame counter stands.
  for (int k = 1; k <= 8; ++k) {
    const json r = g.ask("{\"cmd\":\"host_pause\",\"on\":1}");
    EXPECT_EQ(r["ok"], true) << k;
    EXPECT_EQ(r["depth"], k);
  }
  EXPECT_EQ(g.ask("{\"cmd\":\"host_pause\",\"id\":7,\"on\":1}").dump(), "{\"id\":7,\"ok\":false,\"depth\":8}");
  EXPECT_EQ(g.ask("{\"cmd\":\"host_pause\",\"on\":5}").dump(), "{\"id\":0,\"ok\":true,\"depth\":8}");
  const json host = g.ask("{\"cmd\":\"menu_host\"}");
  EXPECT_EQ(keys(host), (std::vector<std::string>{"id", "ok", "provider", "attached", "default_selection", "open",
                                                 "paused", "pause_depth", "ui_capture", "netplay",
                                                 "internal_resolution", "fullscreen", "render_thread",
                                                 "frame_generation", "disc_count", "disc_mounted"}));
  EXPECT_EQ(host["pause_depth"], 8);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(s.advances(1500)) << "held while paused";
  for (int k = 7; k >= 0; --k) EXPECT_EQ(g.ask("{\"cmd\":\"host_pause\",\"on\":0}")["depth"], k);
  EXPECT_EQ(g.ask("{\"cmd\":\"host_pause\",\"on\":0}").dump(), "{\"id\":0,\"ok\":true,\"depth\":0}")
      << "a pop of an empty stack changes nothing";
  EXPECT_TRUE(s.advances()) << "running again";

  // Display aspect: the fixed test, or the adaptive setter's own.
  EXPECT_EQ(g.ask("{\"cmd\":\"display_aspect\",\"id\":8,\"num\":4,\"den\":5}").dump(),
            "{\"id\":8,\"ok\":false,\"error\":\"invalid display aspect (4:3 or wider, terms 1..99)\"}");
  EXPECT_EQ(g.ask("{\"cmd\":\"display_aspect\",\"num\":100,\"den\":9}")["ok"], false);
  EXPECT_EQ(g.ask("{\"cmd\":\"display_aspect\",\"id\":9,\"num\":16,\"den\":9}").dump(),
            "{\"id\":9,\"ok\":true,\"num\":16,\"den\":9,\"adaptive\":0}");
  EXPECT_TRUE(g.wait_for("mod selected fixed display aspect 16:9")) << g.output;
  EXPECT_EQ(g.ask("{\"cmd\":\"display_aspect\",\"num\":0,\"den\":0,\"adaptive\":1}").dump(),
            "{\"id\":0,\"ok\":true,\"num\":0,\"den\":0,\"adaptive\":1}")
      << "0:0 is the adaptive view without a limit";
  EXPECT_TRUE(g.wait_for("fit to window, no upper aspect limit")) << g.output;
  EXPECT_EQ(g.ask("{\"cmd\":\"display_aspect\",\"num\":4,\"den\":3}")["ok"], true);

  // Scanlines: a strength outside 0..100 keeps the current one.
  const json now = g.ask("{\"cmd\":\"scanline\",\"id\":10}");
  EXPECT_EQ(keys(now), (std::vector<std::string>{"id", "ok", "scanlines", "strength_pct"}));
  const json kept = g.ask("{\"cmd\":\"scanline\",\"on\":1,\"pct\":150}");
  EXPECT_EQ(kept["scanlines"], 1);
  EXPECT_EQ(kept["strength_pct"], now["strength_pct"]);
  const json set = g.ask("{\"cmd\":\"scanline\",\"pct\":40}");
  EXPECT_EQ(set["scanlines"], 1) << "an absent switch stays";
  EXPECT_EQ(set["strength_pct"], 40);
  EXPECT_EQ(g.ask("{\"cmd\":\"scanline\",\"on\":0}")["strength_pct"], 40);

  // Debug key toggles are not built here.
  const struct {
    int key;
    const char* state;
  } debug_keys[] = {{5, "unavailable (debug tools not built)"}, {110, "unavailable (debug tools not built)"},
                    {50, ""}, {-1, ""}};
  for (const auto& c : debug_keys) {
    const json r = g.ask("{\"cmd\":\"debug_key\",\"key\":" + std::to_string(c.key) + "}");
    EXPECT_EQ(keys(r), (std::vector<std::string>{"id", "ok", "state"})) << c.key;
    EXPECT_EQ(r["ok"], false) << c.key;
    EXPECT_EQ(r["state"], c.state) << c.key;
  }

  // quit from a window session: the reply, then the normal exit with its report.
  EXPECT_EQ(g.send("{\"cmd\":\"quit\",\"id\":11}"), "{\"id\":11,\"ok\":true}\n");
  bool timed_out = false;
  EXPECT_EQ(plat_process_wait(g.p, 10000, &timed_out), 0u);
  EXPECT_FALSE(timed_out);
  std::ifstream report(s.outside.path / "psx_last_run_report.json");
  EXPECT_EQ(json::parse(report, nullptr, false).value("exit_origin", ""), "tcp_quit");
}
