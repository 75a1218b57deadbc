// A running OpenGL session watched through its debug server: the GL tests' scene-ROM build (its built-in BIOS draws
// flat rectangles and raw sprites in every blend mode and reads no VRAM) in a real X window (ctest starts this under
// xvfb-run). The coherence ring shows at most one read-back per presented frame, and a present shot staged by a
// client is written by the presenter as a PNG of the window, after the folder rule refused a path outside.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "debug/game_child.h"
#include "host/screenshot_fixture.h"

namespace fs = std::filesystem;

namespace {

GameChild scene_session(const fs::path& dir) {
  fs::create_directories(dir / "bios");
  fs::copy_file(TOVRIK_SCENE_GAME, dir / "tovrik-game", fs::copy_options::overwrite_existing);
  fs::copy_file(TOVRIK_SCENE_ROM, dir / "bios" / "openbios.bin", fs::copy_options::overwrite_existing);
  return GameChild((dir / "tovrik-game").string(), {"--renderer", "opengl"},
                   {"PSX_NO_LAUNCHER=1", "SDL_VIDEODRIVER=x11", "PSX_RENDER_THREAD=0"}, dir);
}

}  // namespace

TEST(DebugGlWindow, ReadBacksPerPresentedFrameAndAPresentShot) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  // Outside the build tree: the program takes the first game.toml it finds in the folders above it, and the build
  // folder holds the demo's.
  const OutsideDir outside("tovrik-debug-gl");
  ASSERT_FALSE(outside.path.empty());
  const fs::path& dir = outside.path;
  GameChild g = scene_session(dir);
  ASSERT_TRUE(g.wait_listening()) << g.output;

  // Thirty host frames on: the scene is drawn once and presented; identical frames after it are skipped, not
  // presented again. The whole ring fits the listing, so every frame is counted.
  const nlohmann::ordered_json f =
      g.ask_until("{\"cmd\":\"frame\"}", [](const auto& j) { return j.value("frame", 0) >= 30; }, 600);
  ASSERT_GE(f.value("frame", 0), 30) << g.output;
  const nlohmann::ordered_json ring = g.ask("{\"cmd\":\"gl_coh_ring\",\"n\":8192}");
  ASSERT_TRUE(ring.contains("events")) << g.output;
  ASSERT_LE(ring["total"].get<uint64_t>(), 8192u) << "the listing holds every record";
  ASSERT_EQ(ring["events"].size(), ring["total"].get<size_t>());
  std::map<uint32_t, int> read_backs;
  int presents = 0, draws = 0, total_read_backs = 0;
  for (const auto& e : ring["events"]) {
    presents += e[2] == "present";
    draws += e[2] == "draw";
    if (e[2] == "ensure") ++read_backs[e[1].get<uint32_t>()], ++total_read_backs;
  }
  EXPECT_GE(presents, 1) << ring.dump().substr(0, 2000);
  EXPECT_GE(draws, 20) << "flat rectangles and raw sprites reached GL";
  for (const auto& [frame, n] : read_backs) EXPECT_LE(n, 1) << "frame " << frame;
  EXPECT_LE(total_read_backs, presents) << "at most one read-back per presented frame";

  // A present shot outside the working folder is refused; inside it is staged and written by the presenter.
  EXPECT_EQ(g.ask("{\"cmd\":\"present_shot\",\"path\":\"../escape.png\"}")["error"],
            "path outside the working folder (--debug-any-path allows it)");
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.png"));
  const nlohmann::ordered_json staged = g.ask("{\"cmd\":\"present_shot\",\"path\":\"shot.png\"}");
  ASSERT_EQ(staged["staged"], true) << staged.dump();
  const int seq = staged["seq"];
  const nlohmann::ordered_json done = g.ask_until("{\"cmd\":\"present_shot_seq\"}",
                                                  [&](const auto& j) { return j.value("seq", 0) > seq; }, 600);
  EXPECT_EQ(done["wrote"], 1) << done.dump() << g.output;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string why;
  ASSERT_TRUE(host_test::decode_host_png(dir / "shot.png", &w, &h, &rgb, &why)) << why;
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  size_t lit = 0;
  for (uint8_t c : rgb) lit += c != 0;
  EXPECT_GT(lit, rgb.size() / 10) << "the scene is in the window, not the clear colour";
}
