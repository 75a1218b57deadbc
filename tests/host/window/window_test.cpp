// The game window in a real X server: run by ctest under xvfb-run with a 1920x1080 screen and SDL's x11 video and
// disk audio drivers (see tests/host/CMakeLists.txt). In-process: the window, the SDL software presenter on the
// "opengl" render driver with its own context, the streaming texture and the audio device; as a child process:
// the test build of the program in a window, ended by --frames.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "cdrom_spu/audio_host.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_video.h"
#include "host/process_fixture.h"
#include "host/screenshot_fixture.h"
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

// The looping build in a window for 120 frames: the pacer holds it to the guest's rate (119 waits of a period
// within 2 % of 59.94 Hz after the first frame's baseline: a lower bound only), and --screenshot writes the
// displayed area at scale 1.
TEST(HostWindow, FramesAndScreenshotEndAWindowedRun) {
  ScratchTree t;
  const fs::path game = t.install("", TOVRIK_LOOP_GAME);
  fs::create_directories(t.root() / "bios");
  fs::copy_file(TOVRIK_LOOP_ROM, t.root() / "bios" / "openbios.bin");
  const auto t0 = std::chrono::steady_clock::now();
  ChildRun r = run(game, {"--frames", "120", "--screenshot", "out.png"}, t.root(), {}, false);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("tovrik: frames=120 seconds=")) << r.text();
  EXPECT_FALSE(r.has("headless")) << r.text();
  EXPECT_GE(seconds, 119 * (1000.0 / (59.94 * 1.02)) / 1000.0) << r.text();
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string why;
  ASSERT_TRUE(decode_host_png(t.root() / "out.png", &w, &h, &rgb, &why)) << why;
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_TRUE(rgb == session_rom_picture()) << "the displayed area at scale 1";
}


// The software presenter in a 1280 x 720 window: the 4:3 picture letterboxed between black columns, read back by the
// screenshot writer before the present; and the real probe of Xvfb's panel.
TEST(HostWindow, SoftwarePresentLetterboxesA1280x720Window) {
  HostStartup ctx = fresh_startup(tovrik_test_dir());
  ctx.window_title = "tovrik present test";
  gr_set_backend(0);
  gr_set_scale(1);
  g_video_scale = 1;
  g_video_renderer = 0;
  g_video_aa = 0;  // nearest: every pixel of the picture is the fill, up to its edges
  Captured out = capture([&] { ASSERT_EQ(host_window_start(ctx), kHostContinue); });
  ASSERT_NE(sdl_renderer, nullptr) << out.out << out.err;
  EXPECT_TRUE(out.out.find("tovrik: sync-to-host-refresh: pacing to ") != std::string::npos ||
              out.out.find("does not match guest cadence; keeping 59.94 Hz pacing") != std::string::npos ||
              out.out.find("tovrik: host refresh unknown; keeping 59.94 Hz pacing") != std::string::npos)
      << out.out;
  EXPECT_GE(g_host_refresh_hz, 0.0);
  // X11 resizes asynchronously: wait until the renderer draws at the new size.
  SDL_SetWindowSize(sdl_window, 1280, 720);
  int ow = 0, oh = 0;
  for (int i = 0; i < 200 && (ow != 1280 || oh != 720); ++i) {
    SDL_Delay(10);
    SDL_PumpEvents();
    host_sdl_render_output_size(sdl_renderer, &ow, &oh);
  }
  ASSERT_EQ(ow, 1280);
  SDL_Delay(50);
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

  gpu_init();
  gpu_write_gp1(0x08000001);  // 320 wide, NTSC, 15-bit
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x06C60260);
  gpu_write_gp1(0x07040010);  // 240 lines
  uint16_t* vram = gpu_get_vram();
  for (int i = 0; i < 1024 * 512; ++i) vram[i] = 0x03E0;  // green 31
  gpu_write_gp1(0x03000000);

  ASSERT_TRUE(host_present_frame());
  const fs::path shot = tovrik_test_dir() / "present.png";
  const uint32_t seq = present_shot_seq();
  ASSERT_EQ(present_shot_request(shot.string().c_str()), 1);
  ASSERT_TRUE(host_present_frame());
  EXPECT_EQ(present_shot_seq(), seq + 1);
  EXPECT_EQ(present_shot_ok(), 1);
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string why;
  ASSERT_TRUE(decode_host_png(shot, &w, &h, &rgb, &why)) << why;
  ASSERT_EQ(w, 1280);
  ASSERT_EQ(h, 720);
  auto px = [&](int x, int y) {
    return rgb[(size_t(y) * w + x) * 3] << 16 | rgb[(size_t(y) * w + x) * 3 + 1] << 8 |
           rgb[(size_t(y) * w + x) * 3 + 2];
  };
  for (int y : {0, 360, 719}) {
    for (int x : {0, 159, 1120, 1279}) EXPECT_EQ(px(x, y), 0) << "black column " << x << " row " << y;
    for (int x : {160, 640, 1119}) EXPECT_EQ(px(x, y), 0x00FF00) << "the picture at " << x << " row " << y;
  }
  capture([] {
    shutdown_runtime();
    host_release_presentation();
  });
}
