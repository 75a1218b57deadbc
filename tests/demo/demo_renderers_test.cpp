// The demo's picture in both renderers: tovrik-game plays the demo's disc to frame 90 with the software rasteriser
// and with the OpenGL renderer at scale 1 (SDL's offscreen video driver, EGL on llvmpipe) and writes each screenshot.
// Without dithering the two are equal pixel for pixel: GL covers the pixels the rasteriser covers and samples the
// cube's texture over each triangle's plane as the rasteriser does. With dithering (the title's E1h asks for it)
// the OpenGL renderer dithers the textured faces, which the software back end never does: every differing pixel lies
// on the cube (not on the clear colour or the HUD, flat primitives neither dither) and is one step away at most.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo_pose.h"
#include "host/screenshot_fixture.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

namespace {

namespace fs = std::filesystem;

// The demo's game.toml with absolute paths and the dithering setting of the case.
fs::path write_game_toml(const fs::path& dir, const char* dithering) {
  const fs::path p = dir / (std::string("game_") + dithering + ".toml");
  std::ofstream f(p);
  f << "[game]\nname = \"Tovrik demo\"\nid = \"TVRK-00001\"\nregion = \"NTSC-U\"\nexe = \"" << TOVRIK_DEMO_EXE
    << "\"\nplayers = 1\n[recompiler]\nseeds = \"" << (fs::path(TOVRIK_SOURCE_DIR) / "demo" / "title.json").string()
    << "\"\n[video]\ndithering = \"" << dithering << "\"\n";
  return p;
}

struct Shot {
  std::vector<uint8_t> rgb;  // 320 x 240
  std::string log;
};

Shot play(const fs::path& dir, const fs::path& toml, const char* renderer) {
  const fs::path png = dir / (std::string(renderer) + "_" + toml.stem().string() + ".png");
  Shot s;
  PlatSpawnOptions opt;
  opt.env_set = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
  opt.cwd = dir;
  const PlatRunResult res = plat_run({TOVRIK_GAME, "--game", toml.string(), "--disc",
                                      TOVRIK_DEMO_CUE, "--renderer", renderer,
                                      "--frames", "90", "--screenshot", png.string(), "--memcard-dir",
                                      (dir / "cards").string()},
                                     opt, [&](std::string_view l) { s.log += std::string(l) + "\n"; }, nullptr, 120000);
  EXPECT_FALSE(res.timed_out) << s.log;
  EXPECT_EQ(res.exit_code, 0u) << s.log;
  int w = 0, h = 0;
  std::string why;
  EXPECT_TRUE(host_test::decode_host_png(png, &w, &h, &s.rgb, &why)) << png << ": " << why;
  EXPECT_EQ(w, DEMO_SCREEN_W);
  EXPECT_EQ(h, DEMO_SCREEN_H);
  return s;
}

struct Comparison {
  int differing = 0, off_the_cube = 0, beyond_a_step = 0;
  int on_the_cube = 0;  // pixels the software picture shows neither the clear colour nor the HUD in
};

// Pixels compared in 5-bit channels (the screenshot shows a channel c as c << 3 | c >> 2).
Comparison compare(const std::vector<uint8_t>& sw, const std::vector<uint8_t>& gl) {
  Comparison c;
  const uint8_t clear[3] = {DEMO_CLEAR_R >> 3, DEMO_CLEAR_G >> 3, DEMO_CLEAR_B >> 3};
  for (int y = 0; y < DEMO_SCREEN_H; ++y)
    for (int x = 0; x < DEMO_SCREEN_W; ++x) {
      const uint8_t* a = &sw[(size_t)(y * DEMO_SCREEN_W + x) * 3];
      const uint8_t* b = &gl[(size_t)(y * DEMO_SCREEN_W + x) * 3];
      const bool hud = x >= DEMO_HUD_X && x < DEMO_HUD_X + DEMO_HUD_W && y >= DEMO_HUD_Y && y < DEMO_HUD_Y + DEMO_HUD_H;
      const bool cube = !hud && !(a[0] >> 3 == clear[0] && a[1] >> 3 == clear[1] && a[2] >> 3 == clear[2]);
      c.on_the_cube += cube;
      if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) continue;
      ++c.differing;
      c.off_the_cube += !cube;
      for (int k = 0; k < 3; ++k)
        if (std::abs((a[k] >> 3) - (b[k] >> 3)) > 1) {
          ++c.beyond_a_step;
          break;
        }
    }
  return c;
}

TEST(DemoRenderers, OpenGlAtScaleOneDrawsTheSoftwarePictureAndDithersOnlyTheFaces) {
  const fs::path dir = tovrik_test_dir();
  const fs::path off = write_game_toml(dir, "off"), on = write_game_toml(dir, "on");
  const Shot sw = play(dir, off, "software");
  const Shot gl_off = play(dir, off, "opengl");
  ASSERT_NE(gl_off.log.find("tovrik: GL GPU pipeline ready (internal scale 1x"), std::string::npos) << gl_off.log;
  ASSERT_EQ(sw.rgb.size(), gl_off.rgb.size());
  const Comparison plain = compare(sw.rgb, gl_off.rgb);
  EXPECT_GT(plain.on_the_cube, 10000) << "the cube fills a good part of the picture";
  EXPECT_EQ(plain.differing, 0) << "without dithering";

  const Shot gl_on = play(dir, on, "opengl");
  ASSERT_EQ(sw.rgb.size(), gl_on.rgb.size());
  const Comparison dithered = compare(sw.rgb, gl_on.rgb);
  EXPECT_GT(dithered.differing, 100) << "the OpenGL renderer dithers the textured faces";
  EXPECT_EQ(dithered.off_the_cube, 0) << "flat primitives are not dithered";
  EXPECT_EQ(dithered.beyond_a_step, 0) << "dithering moves a pixel by one step at most";
}

}  // namespace
