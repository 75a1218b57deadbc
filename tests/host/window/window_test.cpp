// The game window in a real X server: run by ctest under xvfb-run with a 1920x1080 screen and SDL's x11 video and
// disk audio drivers (see tests/host/CMakeLists.txt). In-process: the window, the SDL software presenter on the
// "opengl" render driver with its own context, the streaming texture and the audio device; as a child process:
// the test build of the program in a window, ended by --frames.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cdrom_spu/audio_host.h"
#include "gpu/gpu_backend.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_video.h"
#include "host/process_fixture.h"
#include "host/startup_fixture.h"

namespace fs = std::filesystem;
using namespace host_test;

TEST(HostWindow, SoftwarePresenterWindowAtScale1) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
#if defined(__SANITIZE_ADDRESS__)
  ::setenv("GALLIUM_DRIVER", "softpipe", 1);  // as for the child processes (process_fixture.h)
#endif
  HostStartup ctx = fresh_startup(tovrik_test_dir());
  ctx.window_title = "tovrik window test";
  g_video_renderer = 1;  // OpenGL asked for: no OpenGL renderer is built, so the SDL presenter takes over
  gr_set_backend(0);
  gr_set_scale(1);
  g_video_scale = 1;
  Captured out;
  int rc = 0;
  out = capture([&] { rc = host_window_start(ctx); });
  ASSERT_EQ(rc, kHostContinue) << out.out << out.err;
  ASSERT_NE(sdl_window, nullptr);
  int w = 0, h = 0;
  host_sdl_window_size(sdl_window, &w, &h, nullptr, nullptr);
  EXPECT_EQ(w, 960) << "k = 1080 / 360 = 3 at 4:3";
  EXPECT_EQ(h, 720);
  EXPECT_EQ(host_sdl_window_flags(sdl_window) & (kHostWindowOpenGL | kHostWindowResizable),
            kHostWindowOpenGL | kHostWindowResizable);
  EXPECT_EQ(g_gl_active, 0);
  ASSERT_NE(sdl_renderer, nullptr);
  EXPECT_STREQ(host_sdl_renderer_name(sdl_renderer), "opengl");
  EXPECT_TRUE(host_sdl_gl_context_current());
  EXPECT_EQ(sdl_texture_width, 640);
  EXPECT_EQ(sdl_texture_height, 576);
  EXPECT_GE(sdl_pixel_buf_capacity, 368640u);
  EXPECT_EQ(g_logical_w, 640);
  EXPECT_NE(sdl_audio_device, 0u) << "the disk driver opens a device";
  EXPECT_EQ(g_audio_host_rate, 44100);
  capture([] {
    shutdown_runtime();
    host_release_presentation();
  });
  EXPECT_EQ(sdl_window, nullptr);
  EXPECT_EQ(sdl_audio_device, 0u);
}

TEST(HostWindow, FramesEndAWindowedRun) {
  ScratchTree t;
  const fs::path game = t.install("", TOVRIK_SESSION_GAME);
  fs::create_directories(t.root() / "bios");
  fs::copy_file(TOVRIK_SESSION_ROM, t.root() / "bios" / "openbios.bin");
  ChildRun r = run(game, {"--frames", "30"}, t.root(), {}, false);
  EXPECT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("tovrik: frames=30 seconds=")) << r.text();
  EXPECT_FALSE(r.has("headless")) << r.text();
}
