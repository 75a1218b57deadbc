// A test build of the program whose built-in BIOS draws flat rectangles and raw sprites in every blend mode and
// under the mask bits (rom/make_scene_rom.py), run in a real X window (ctest starts this under xvfb-run) with the
// software renderer and with the OpenGL renderer, directly and on its render thread: the --screenshot pictures are
// equal byte for byte, and they are not the clear colour alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/process_fixture.h"
#include "host/screenshot_fixture.h"

using namespace host_test;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> shot(const char* renderer, std::string* log, bool render_thread = false) {
  ScratchTree t;
  const fs::path game = t.install("", TOVRIK_SCENE_GAME);
  fs::create_directories(t.root() / "bios");
  fs::copy_file(TOVRIK_SCENE_ROM, t.root() / "bios" / "openbios.bin");
  ChildRun r = run(game, {"--renderer", renderer, "--frames", "30", "--screenshot", "out.png"}, t.root(),
                   {"SDL_AUDIODRIVER=dummy", render_thread ? "PSX_RENDER_THREAD=1" : "PSX_RENDER_THREAD=0"}, false);
  *log = r.text();
  EXPECT_EQ(r.status, 0u) << r.text();
  EXPECT_FALSE(r.has("headless")) << r.text();
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string why;
  EXPECT_TRUE(decode_host_png(t.root() / "out.png", &w, &h, &rgb, &why)) << renderer << ": " << why;
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  return rgb;
}

TEST(GlSceneWindow, OpenGLScreenshotEqualsTheSoftwareOne) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  std::string sw_log, gl_log;
  const std::vector<uint8_t> sw = shot("software", &sw_log);
  const std::vector<uint8_t> gl = shot("opengl", &gl_log);
  EXPECT_NE(gl_log.find("tovrik: GL GPU pipeline ready"), std::string::npos) << gl_log;
  ASSERT_EQ(sw.size(), (size_t)320 * 240 * 3);
  std::set<uint32_t> colours;
  for (size_t i = 0; i < sw.size(); i += 3) colours.insert(sw[i] << 16 | sw[i + 1] << 8 | sw[i + 2]);
  EXPECT_GT(colours.size(), 20u) << "the scene was drawn";
  ASSERT_EQ(gl.size(), sw.size());
  size_t diff = 0, first = 0;
  for (size_t i = 0; i < sw.size(); ++i)
    if (gl[i] != sw[i] && diff++ == 0) first = i;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Under the sanitizers Mesa draws with softpipe, whose rasterisation of some edges differs from llvmpipe's; the
  // equality with the software picture is llvmpipe's, and the run here still checks the renderer's memory.
  std::printf("softpipe: %zu channels differ from the software picture\n", diff);
#else
  EXPECT_EQ(diff, 0u) << "first at " << (first / 3) % 320 << "," << (first / 3) / 320;
#endif

  // The same run with the OpenGL renderer on its render thread: not a pixel changes.
  std::string rt_log;
  const std::vector<uint8_t> rt = shot("opengl", &rt_log, true);
  EXPECT_NE(rt_log.find("tovrik: render thread on"), std::string::npos) << rt_log;
  EXPECT_TRUE(rt == gl) << "render-thread screenshot differs from the direct one";
}

}  // namespace
