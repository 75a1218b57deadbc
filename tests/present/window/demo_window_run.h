// tovrik-game playing the demo in a real X window (ctest starts these programs under xvfb-run) from a scratch copy
// outside the build tree, as a player sets it up: settings.toml beside the program, mod packages and their selection
// in mods/, a game.toml of its own where a case needs one. Bursts of presented pictures are taken over the debug
// server (present_shot with PSX_PRESENT_SHOT_BURST) and read back from their PNG files. Test thread.
#pragma once
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "debug/game_child.h"
#include "present/gl/png_read.h"
#include "support/xdotool.h"

namespace demo_window {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

// The full trial (scripts/frame-gen-trial) runs more bursts and more settings than CI's slice.
inline bool full_trial() {
  const char* v = std::getenv("TOVRIK_TRIAL");
  return v && std::string(v) == "full";
}

// Under the sanitizers llvmpipe runs several times slower (these cases are labelled nosan, but may be run so).
inline int slow() {
#if defined(__SANITIZE_ADDRESS__)
  return 4;
#else
  return 1;
#endif
}

// A scratch folder with the program, its BIOS and the bundled packages named, and optionally settings.toml,
// mods/state.toml and a game.toml whose paths point at the build's demo.
struct Scratch {
  OutsideDir outside{"tovrik-demo-window"};
  fs::path dir = outside.path;
  std::vector<std::string> packages;

  Scratch() {
    fs::create_directories(dir / "bios");
    fs::copy_file(TOVRIK_GAME, dir / "tovrik-game");
    fs::copy_file(fs::path(TOVRIK_GAME).parent_path() / "bios" / "openbios.bin", dir / "bios" / "openbios.bin");
  }
  void settings(const std::string& video) const { std::ofstream(dir / "settings.toml") << "[video]\n" << video; }
  void package(const std::string& id, const std::string& feature) {
    const fs::path bundled = fs::path(TOVRIK_GAME).parent_path() / "mods" / "bundled" / id;
    fs::create_directories(dir / "mods" / "bundled");
    fs::copy(bundled, dir / "mods" / "bundled" / id, fs::copy_options::recursive);
    std::ofstream(dir / "mods" / "state.toml", std::ios::app)
        << (packages.empty() ? "format_version = 2\n" : "") << "\n[[feature]]\npackage_id = \"" << id << "\"\nid = \""
        << feature << "\"\nenabled = true\n";
    packages.push_back(id);
  }
  // The build's demo description (its paths absolute) with `extra` appended; returns its path.
  std::string game_toml(const std::string& extra) const {
    std::ifstream in(TOVRIK_DEMO_TOML);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path p = dir / "game" / "game.toml";
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text << "\n" << extra;
    return p.string();
  }
};

// The program on the demo disc (or `disc`) with the OpenGL renderer in an X window; `env` as the case sets it.
inline GameChild start(const Scratch& s, std::vector<std::string> env, int frames, const std::string& game = {},
                       const std::string& disc = {}) {
  env.insert(env.begin(), {"PSX_NO_LAUNCHER=1", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
  return GameChild((s.dir / "tovrik-game").string(),
                   {"--game", game.empty() ? std::string(TOVRIK_DEMO_TOML) : game, "--disc",
                    disc.empty() ? std::string(TOVRIK_DEMO_CUE) : disc, "--renderer", "opengl", "--frames",
                    std::to_string(frames), "--memcard-dir", (s.dir / "cards").string()},
                   env, s.dir);
}

// Drags the program's window to w x h as a player drags it, and waits until the program follows (the fill status
// reports the X server's size).
inline void drag_window(GameChild& g, int w, int h) {
  const std::string pid = std::to_string(plat_process_pid(g.p));
  ASSERT_TRUE(test_x::xdotool({"search", "--sync", "--all", "--pid", pid, "--name", ".", "windowsize",
                               std::to_string(w), std::to_string(h)}));
  const ojson size = ojson::array({w, h});
  const ojson fill = g.ask_until("{\"cmd\":\"present_fill\"}",
                                 [&](const ojson& j) { return j.value("window", ojson()) == size; }, 1200 * slow());
  ASSERT_EQ(fill.value("window", ojson()), size) << "the window as dragged: " << fill.dump();
}

// One picture of a burst: its file, its index, whether it was generated and the frame-generation flip it names.
struct Shot {
  fs::path file;
  int index = 0;
  bool generated = false;
  uint64_t flip = 0;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

// Asks for a burst into `stem` (relative to the program's folder) and waits until the presenter has written it;
// the pictures sorted by index, read back.
inline std::vector<Shot> burst(GameChild& g, const std::string& stem) {
  std::vector<Shot> shots;
  const int seq = g.ask("{\"cmd\":\"present_shot_seq\"}").value("seq", -1);
  const ojson r = g.ask("{\"cmd\":\"present_shot\",\"path\":\"" + stem + "\"}");
  EXPECT_EQ(r.value("ok", false), true) << r.dump();
  const ojson done = g.ask_until("{\"cmd\":\"present_shot_seq\"}",
                                 [&](const ojson& j) { return j.value("seq", seq) != seq; }, 600 * slow());
  EXPECT_EQ(done.value("wrote", 0), 1) << done.dump() << "\n" << g.output;
  const fs::path base = g.dir / stem;
  const std::regex name(base.filename().string() + "_([0-9]+)_([rg])_f([0-9]+)\\.png");
  for (const auto& e : fs::directory_iterator(base.parent_path())) {
    std::smatch m;
    const std::string f = e.path().filename().string();
    if (!std::regex_match(f, m, name)) continue;
    Shot s;
    s.file = e.path();
    s.index = std::stoi(m[1]);
    s.generated = m[2] == "g";
    s.flip = std::stoull(m[3]);
    s.rgb = pres::decode_png(e.path().string(), &s.w, &s.h);
    EXPECT_FALSE(s.rgb.empty()) << f;
    shots.push_back(std::move(s));
  }
  std::sort(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) { return a.index < b.index; });
  return shots;
}

// Pixels whose colours differ by more than a 15-bit step in some channel.
inline int differing(const Shot& a, const Shot& b) {
  if (a.rgb.size() != b.rgb.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > 8) {
        ++n;
        break;
      }
  return n;
}

// ---- The cube's pose read from a picture ----------------------------------------------------------------------------
// The demo turns its cube by a known rule (pitch DEMO_PITCH0 + f, yaw DEMO_YAW0 + 2f steps of 256 per turn at guest
// frame f), and its frames are drawn here as the console draws them: the GTE's whole view coordinates and screen
// positions, each face's grid of triangles textured across its corners; at a fractional f each grid point lies that
// far from where the frame before draws it towards where the frame after does. The pose of a picture is the f whose
// picture differs from it in the fewest pixels: a real frame reads as its own whole frame, a picture between two
// frames between them.
double pose_of(const Shot& s, double lo, double hi);
// Pixels in which the picture differs from guest frame `frame` with its cube turned on by `phase` of a frame the way
// the demo's smooth-motion passes turn it (about the eye, the view offset that keeps the cube's centre in whole GTE
// units); -1 for an empty picture.
int turn_apart(const Shot& s, int frame, double phase);

}  // namespace demo_window
