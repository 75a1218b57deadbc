// A running OpenGL session watched through its debug server: the GL tests' scene-ROM build (its built-in BIOS draws
// flat rectangles and raw sprites in every blend mode and reads no VRAM) in a real X window (ctest starts this under
// xvfb-run). The coherence ring shows at most one read-back per presented frame, and a present shot staged by a
// client is written by the presenter as a PNG of the window, after the folder rule refused a path outside; at four
// times the native lines, the internal-resolution screenshot and the scale-step self-test.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "debug/game_child.h"
#include "host/screenshot_fixture.h"

namespace fs = std::filesystem;

namespace {

GameChild scene_session(const fs::path& dir, std::vector<std::string> env = {}) {
  fs::create_directories(dir / "bios");
  fs::copy_file(TOVRIK_SCENE_GAME, dir / "tovrik-game", fs::copy_options::overwrite_existing);
  fs::copy_file(TOVRIK_SCENE_ROM, dir / "bios" / "openbios.bin", fs::copy_options::overwrite_existing);
  env.insert(env.begin(), {"PSX_NO_LAUNCHER=1", "SDL_VIDEODRIVER=x11", "PSX_RENDER_THREAD=0"});
  return GameChild((dir / "tovrik-game").string(), {"--renderer", "opengl"}, env, dir);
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

// The same scene at four times the native lines with dynamic resolution on: the internal-resolution screenshot is
// four times the display each way, the scale-step self-test steps and comes back with VRAM intact, and a forced
// level is released.
TEST(DebugGlWindow, InternalResolutionShotsAndScaleSteps) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  const OutsideDir outside("tovrik-debug-gl-scale");
  ASSERT_FALSE(outside.path.empty());
  const fs::path& dir = outside.path;
  GameChild g = scene_session(dir, {"PSX_INTERNAL_RESOLUTION=960", "PSX_DYNRES=1"});
  ASSERT_TRUE(g.wait_listening()) << g.output;
  g.ask_until("{\"cmd\":\"frame\"}", [](const auto& j) { return j.value("frame", 0) >= 30; }, 600);

  const nlohmann::ordered_json info = g.ask("{\"cmd\":\"video_info\"}");
  ASSERT_EQ(info["backend"], "opengl") << info.dump();
  ASSERT_EQ(info["effective_scale"], 4) << info.dump();
  ASSERT_EQ(info["display_w"], 320);
  ASSERT_EQ(info["display_h"], 240);
  EXPECT_EQ(info["dynamic"], 1);
  EXPECT_EQ(info["internal_lines"], 960);

  const nlohmann::ordered_json shot = g.ask("{\"cmd\":\"screenshot_hires\",\"path\":\"hi.png\"}");
  EXPECT_EQ(shot, nlohmann::ordered_json::parse(
                      "{\"id\":0,\"ok\":true,\"path\":\"hi.png\",\"width\":1280,\"height\":960,\"scale\":4}"));
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string why;
  ASSERT_TRUE(host_test::decode_host_png(dir / "hi.png", &w, &h, &rgb, &why)) << why;
  EXPECT_EQ(w * 10000 + h, 1280 * 10000 + 960);
  size_t lit = 0;
  for (uint8_t c : rgb) lit += c != 0;
  EXPECT_GT(lit, rgb.size() / 10) << "the scene, not an empty surface";

  // Two steps down and back: VRAM the same after each, the level it found restored.
  const int level = info["level"];
  const nlohmann::ordered_json check = g.ask("{\"cmd\":\"dynres_check\",\"seq\":\"2,1\"}");
  ASSERT_EQ(check["ok"], true) << check.dump();
  ASSERT_EQ(check["steps"].size(), 2u) << check.dump();
  EXPECT_EQ(check["steps"][0]["to"], 2);
  EXPECT_EQ(check["steps"][0]["level"], 2);
  EXPECT_EQ(check["steps"][1]["level"], 1);
  EXPECT_EQ(check["restored"], level);
  EXPECT_EQ(check["mismatches"], 0);
  EXPECT_EQ(g.ask("{\"cmd\":\"video_info\"}")["level"], level);
  EXPECT_EQ(g.ask("{\"cmd\":\"dynres_force\",\"scale\":0}")["forced"], 0);
  EXPECT_EQ(g.ask("{\"cmd\":\"dynres\"}")["enabled"], 1);

  const nlohmann::ordered_json set = g.ask("{\"cmd\":\"video_set\",\"internal_resolution\":-2}");
  EXPECT_EQ(set["ok"], true) << set.dump();
  EXPECT_EQ(set["applied_internal_resolution"], -2);
}
