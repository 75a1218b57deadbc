// The netplay raster authority switch on the real OpenGL renderer (the GL fixture's hidden window on llvmpipe) and
// the software presenter it makes on demand on an offscreen window: dual raster at the clamped scale and its
// re-assertion, the software presenter's sizes, a missing window reported and retried, and the session teardown
// clearing the flags. Test thread only.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>

#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/netplay_glue.h"
#include "support/gl_fixture.h"

namespace {

std::string switch_stderr() {
  testing::internal::CaptureStderr();
  psx_frontend_netplay_force_sw_gpu();
  return testing::internal::GetCapturedStderr();
}

void clear_flags() { s_netplay_sw_gpu_locked = s_netplay_gl_present = s_netplay_sim_native_scale = 0; }

TEST(NetplayRaster, DualRasterOnOpenGLAtTheClampedScale) {
  if (!gl_test_window()) GTEST_SKIP() << gl_test_error();
  ASSERT_EQ(gl_test_renderer_up(1), 1);
  g_gl_active = 1;
  gr_set_backend(1);
  for (const auto& [scale, shown] : {std::pair{8, 8}, {40, 32}}) {
    clear_flags();
    gl_renderer_set_cpu_auth_dual(0);
    g_video_scale = scale;
    const std::string err = switch_stderr();
    EXPECT_EQ(err, "tovrik: netplay dual-raster (SW@1x CPU-auth + OpenGL@" + std::to_string(shown) +
                       "x present; no FBO readback)\n");
    EXPECT_EQ(s_netplay_sw_gpu_locked, 1);
    EXPECT_EQ(s_netplay_gl_present, 1);
    EXPECT_EQ(s_netplay_sim_native_scale, 1);
    EXPECT_EQ(g_gl_fbo_present, 0);
    EXPECT_EQ(gl_renderer_cpu_auth_dual(), 1);
    EXPECT_TRUE(netplay_gl_dual_quality());
  }
  EXPECT_EQ(switch_stderr(), "") << "a second call only re-asserts";
  EXPECT_EQ(gr_backend(), 1);
  EXPECT_EQ(gl_renderer_cpu_auth_dual(), 1);

  gl_renderer_set_cpu_auth_dual(0);
  gr_set_backend(0);
  gr_set_scale(1);
  g_gl_active = 0;
  g_video_scale = 1;
  clear_flags();
  gl_test_renderer_down();
}

TEST(NetplayRaster, SoftwarePresenterMadeOnDemandAndAMissingWindowRetried) {
#if defined(__SANITIZE_ADDRESS__)
  // SDL's renderer here draws through Mesa's EGL, whose allocations LeakSanitizer reports from the driver SDL has
  // unloaded by then, in frames no suppression can name: the case runs in the release build.
  GTEST_SKIP() << "Mesa's EGL driver, unloaded at exit, leaves leaks LeakSanitizer cannot name";
#endif
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  g_gl_active = g_vk_active = 0;
  g_video_scale = 4;
  clear_flags();

  // No window: nothing to present on, not locked, and the next call tries the whole set-up again.
  ASSERT_EQ(sdl_window, nullptr);
  EXPECT_EQ(ensure_sw_sdl_present(), -1);
  const std::string failed =
      "tovrik: netplay SW GPU forced but present path failed (expect black/empty window \xE2\x80\x94 will retry)\n";
  EXPECT_EQ(switch_stderr(), failed);
  EXPECT_EQ(s_netplay_sw_gpu_locked, 0);
  EXPECT_EQ(switch_stderr(), failed);

  // A window without a presenter at scale 4: the presenter at native size.
  std::string error;
  sdl_window = host_sdl_create_window("netplay raster", 640, 480, 0, &error);
  ASSERT_NE(sdl_window, nullptr) << error;
  EXPECT_EQ(switch_stderr(), "tovrik: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
  EXPECT_EQ(s_netplay_sw_gpu_locked, 1);
  EXPECT_NE(sdl_renderer, nullptr);
  EXPECT_EQ(sdl_texture_width, 640);
  EXPECT_EQ(sdl_texture_height, 576);
  EXPECT_EQ(sdl_pixel_buf_capacity, 368640u);
  EXPECT_EQ(gr_backend(), 0);
  EXPECT_EQ(gr_scale(), 1);
  EXPECT_EQ(switch_stderr(), "") << "complete: only re-asserted";

  // The session teardown clears the flags (and releases the presenter).
  testing::internal::CaptureStdout();
  teardown_game_session_keep_lobby();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(s_netplay_sw_gpu_locked + s_netplay_gl_present + s_netplay_sim_native_scale, 0);
  EXPECT_EQ(sdl_window, nullptr);
  g_video_scale = 1;
}

}  // namespace
