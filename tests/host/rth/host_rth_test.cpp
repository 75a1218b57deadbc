// The host front end's per-vblank render-thread decision, in process, on the OpenGL renderer of the GL test fixture
// (llvmpipe, SDL's offscreen driver): the first vblank with the setting on starts the render thread and says so,
// and every vblank then ends a guest frame for it. Headless, so no present is involved. The start is tried once
// per process, so this program holds this one case.
#include <gtest/gtest.h>

#include <string>

#include "gl/gl_backend.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "host/host_frame.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "support/gl_fixture.h"


namespace {

void vblank(void*) { sdl_vblank_present(); }

uint64_t frames_produced() {
  RtStats s;
  rt_get_stats(&s);
  return s.frames_produced;
}

TEST(HostRenderThread, TheFirstVblankStartsItAndEveryVblankEndsAFrame) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  ASSERT_EQ(gl_test_renderer_up(2), 1) << gl_test_log();
  // The GPU front end drawing on OpenGL, as the host's renderer choice leaves it.
  gr_use_table_for_tests(&GL_BACKEND, 1);
  gr_init(gpu_get_vram());
  g_gl_active = 1;
  g_headless = true;
  g_render_thread = 1;
  g_render_thread_frames = 3;

  const std::string out = gl_test_capture_stdout(vblank, nullptr);
  EXPECT_NE(out.find("tovrik: render thread on (OpenGL, 3 frame(s) in flight)"), std::string::npos) << out;
  ASSERT_EQ(gl_renderer_render_thread_active(), 1);
  EXPECT_EQ(gr_current(), &GL_RT_BACKEND);
  EXPECT_EQ(frames_produced(), 1u);
  for (int i = 0; i < 4; ++i) sdl_vblank_present();
  EXPECT_EQ(frames_produced(), 5u);
  char json[2048];
  const int n = gl_renderer_render_thread_json(json, sizeof json);
  ASSERT_GT(n, 0);
  EXPECT_NE(std::string(json, (size_t)n).find("\"active\":1,\"held\":0,\"max_frames\":3"), std::string::npos)
      << json;

  gl_renderer_render_thread_stop();
  EXPECT_EQ(gr_current(), &GL_BACKEND);
  g_render_thread = 0;
  g_gl_active = 0;
  gr_use_table_for_tests(nullptr, 0);
}

}  // namespace
