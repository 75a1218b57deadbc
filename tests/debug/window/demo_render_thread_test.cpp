// tovrik-game playing the demo as scripts/run starts it (the build's demo game.toml and demo.cue), on the OpenGL
// renderer with the render thread on, in a real X window (ctest starts this under xvfb-run), watched through its
// debug server: the render thread's report of the running session, then the run's own end at its --frames.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "debug/game_child.h"

namespace fs = std::filesystem;

TEST(DebugGlWindow, DemoOnTheRenderThreadReportsItAndRunsToItsEnd) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  // Outside the build tree: the program takes the first game.toml it finds in the folders above it.
  const OutsideDir outside("tovrik-debug-rth");
  ASSERT_FALSE(outside.path.empty());
  const fs::path& dir = outside.path;
  fs::create_directories(dir / "bios");
  fs::copy_file(TOVRIK_DEMO_GAME, dir / "tovrik-game");
  fs::copy_file(TOVRIK_BIOS_ROM, dir / "bios" / "openbios.bin");
  std::vector<std::string> env = {"PSX_NO_LAUNCHER=1", "SDL_VIDEODRIVER=x11", "PSX_RENDER_THREAD=1",
                                  "LSAN_OPTIONS=fast_unwind_on_malloc=0:suppressions=" TOVRIK_LSAN_DRIVERS};
#if defined(__SANITIZE_ADDRESS__)
  const int scale = 4;
  env.push_back("GALLIUM_DRIVER=softpipe");  // as the host's window tests run under the sanitizers
#else
  const int scale = 1;
#endif
  GameChild g((dir / "tovrik-game").string(),
              {"--game", TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE, "--renderer",
               "opengl", "--frames", "240", "--memcard-dir", (dir / "cards").string()},
              env, dir);
  ASSERT_TRUE(g.wait_listening(30000 * scale)) << g.output;
  ASSERT_TRUE(g.wait_for("tovrik: render thread on (OpenGL, 2 frame(s) in flight)", 30000 * scale)) << g.output;

  // A quarter of the run on: the thread has replayed what the emulation recorded, presents among it, and the
  // emulation runs at most its frames ahead.
  const nlohmann::ordered_json f =
      g.ask_until("{\"cmd\":\"frame\"}", [](const auto& j) { return j.value("frame", 0) >= 60; }, 200 * scale);
  ASSERT_GE(f.value("frame", 0), 60) << g.output;
  const nlohmann::ordered_json r = g.ask("{\"cmd\":\"render_thread\"}");
  ASSERT_TRUE(r.contains("frames_produced")) << r.dump();
  EXPECT_EQ(r["active"], 1) << r.dump();
  EXPECT_EQ(r["max_frames"], 2) << r.dump();
  EXPECT_GT(r["records"].get<uint64_t>(), 0u) << r.dump();
  EXPECT_GT(r["presents"].get<uint64_t>(), 0u) << r.dump();
  const uint64_t produced = r["frames_produced"], consumed = r["frames_consumed"];
  EXPECT_GE(produced, 60u) << r.dump();
  EXPECT_LE(consumed, produced) << r.dump();
  EXPECT_LE(produced - consumed, r["max_frames"].get<uint64_t>()) << r.dump();
  EXPECT_TRUE(r["present_thread"].is_object()) << r.dump();

  // The run ends by itself at its frames, with the thread stopped on the way out.
  ASSERT_TRUE(g.wait_for("tovrik: frames=240 seconds=", 60000 * scale)) << g.output;
  bool timed_out = false;
  const uint32_t status = plat_process_wait(g.p, 30000 * scale, &timed_out);
  EXPECT_FALSE(timed_out) << g.output;
  EXPECT_EQ(status, 0u) << g.output;
  plat_process_free(g.p);
  g.p = nullptr;
}
