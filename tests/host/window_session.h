// tovrik-game on the demo disc in a real X window for the window tests (ctest runs them under xvfb-run with a
// 1920 x 1080 screen): the program copied out of the build folder into a scratch folder, --game-mode for a
// 1920 x 1080 output, keys typed by xdotool and the window read back through the debug server's present shots.
// Test thread only.
#pragma once
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "debug/game_child.h"
#include "host/screenshot_fixture.h"
#include "support/xdotool.h"

namespace window_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One present shot: 8-bit RGB rows.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  std::vector<uint32_t> region(int x0, int y0, int x1, int y1) const {
    std::vector<uint32_t> v;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) v.push_back(at(x, y));
    return v;
  }
};

using test_x::xdotool;

inline void sleep_until(Clock::time_point t) { std::this_thread::sleep_until(t); }

// The program copied out of the build folder with its BIOS, a game.toml naming the build's demo files by absolute
// path, `discs` cue sheets and the build's recompiler inputs, and the program running it in a window under the
// debug server.
struct WindowSession {
  OutsideDir outside;
  fs::path dir;
  std::unique_ptr<GameChild> game;
  int shots = 0;
  // The sections of the build's own game.toml that the session's game.toml takes over, as they stand there.
  std::vector<std::string> built_sections = {"[recompiler]"};

  explicit WindowSession(const std::string& prefix) : outside(prefix) {}

  // Runs the program with `renderer` on the first of `discs`, the window titled `title` and `env` added; true once
  // the demo has drawn a second of frames and the window has the focus.
  bool start(const std::string& renderer, const std::vector<fs::path>& discs, const std::string& title,
             const std::vector<std::string>& extra_env = {}) {
    dir = outside.path;
    if (dir.empty()) return false;
    const fs::path build = TOVRIK_BINARY_DIR;
    fs::create_directories(dir / "bios");
    fs::copy_file(build / "tovrik-game", dir / "tovrik-game");
    for (const auto& e : fs::directory_iterator(build / "bios"))
      if (e.is_regular_file()) fs::copy_file(e.path(), dir / "bios" / e.path().filename());
    std::ofstream toml(dir / "game.toml");
    toml << "[game]\nname = \"Tovrik demo\"\nid = \"TVRK-00001\"\nregion = \"NTSC-U\"\nexe = \""
         << (build / "demo" / "TVRK_000.01").string() << "\"\ndiscs = [";
    for (size_t i = 0; i < discs.size(); ++i) toml << (i ? ", " : "") << '"' << discs[i].string() << '"';
    toml << "]\nplayers = 1\n";
    // The recompiler's inputs (and any other section asked for) as the build's own game.toml names them.
    std::ifstream built(build / "game.toml");
    bool taken = false;
    for (std::string line; std::getline(built, line);) {
      if (!line.empty() && line[0] == '[')
        taken = std::find(built_sections.begin(), built_sections.end(), line) != built_sections.end();
      if (taken) toml << line << "\n";
    }
    toml.close();
    std::vector<std::string> env = {"PSX_NO_LAUNCHER=1", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                    "PSX_RENDER_THREAD=0"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    game = std::make_unique<GameChild>(
        (dir / "tovrik-game").string(),
        std::vector<std::string>{"--game", (dir / "game.toml").string(), "--disc", discs[0].string(), "--game-mode",
                                 "--renderer", renderer, "--memcard-dir", (dir / "cards").string(), "--window-title",
                                 title},
        env, dir);
    if (!game->wait_listening(60000)) return false;
    // The demo draws its scene from its first frames on; a second of them is plenty.
    const nlohmann::ordered_json f =
        game->ask_until("{\"cmd\":\"frame\"}", [](const auto& j) { return j.value("frame", 0) >= 60; }, 600);
    if (f.value("frame", 0) < 60) return false;
    return xdotool({"search", "--sync", "--name", title, "windowfocus", "--sync"});
  }

  // The window as the presenter shows it next.
  Shot shot() {
    const std::string name = "shot" + std::to_string(shots++) + ".png";
    const nlohmann::ordered_json staged = game->ask("{\"cmd\":\"present_shot\",\"path\":\"" + name + "\"}");
    EXPECT_EQ(staged.value("staged", false), true) << staged.dump();
    const int seq = staged.value("seq", 0);
    const nlohmann::ordered_json done = game->ask_until(
        "{\"cmd\":\"present_shot_seq\"}", [&](const auto& j) { return j.value("seq", 0) > seq; }, 400);
    EXPECT_EQ(done.value("wrote", 0), 1) << done.dump();
    Shot s;
    std::string why;
    EXPECT_TRUE(host_test::decode_host_png(dir / name, &s.w, &s.h, &s.rgb, &why)) << name << ": " << why;
    EXPECT_EQ(s.w, 1920);
    EXPECT_EQ(s.h, 1080);
    if (s.w != 1920 || s.h != 1080) s.rgb.assign(size_t(1920) * 1080 * 3, 0), s.w = 1920, s.h = 1080;
    return s;
  }
};

// A session whose demo's own frame counter g_demo_frame (found with the cross nm) is read over the debug server.
struct DemoSession : WindowSession {
  uint32_t frame_addr = demo_symbols()["g_demo_frame"].addr;
  explicit DemoSession(const std::string& prefix) : WindowSession(prefix) {}

  // The demo's own frame counter, -1 when unreadable.
  long demo_frame() {
    char line[96];
    std::snprintf(line, sizeof line, "{\"cmd\":\"read_ram\",\"addr\":\"%08X\",\"len\":4}", frame_addr);
    const nlohmann::ordered_json j = game->ask(line);
    const std::string hex = j.value("hex", "");
    if (hex.size() != 8) return -1;
    long v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::stol(hex.substr(size_t(i) * 2, 2), nullptr, 16);
    return v;
  }
  // Whether the counter moves within `ms` (a loaded machine runs the demo slowly, so a running game is given time).
  bool advances(int ms = 5000) {
    const long a = demo_frame();
    for (const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (demo_frame() > a) return true;
    }
    return false;
  }
  // Waits until the counter stands still for a second (a held game); false when it still runs after `ms`.
  bool stands(int ms = 20000) {
    for (const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;)
      if (!advances(1000)) return true;
    return false;
  }
};

}  // namespace window_test
