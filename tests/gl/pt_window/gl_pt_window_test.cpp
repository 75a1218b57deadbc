// The present thread with presentation's real present path, swap path and callbacks, in an X window (EGL's
// offscreen surfaces cannot be current on two threads): the render thread draws and presents 120 guest frames of
// changing colour, the present thread shows every one of them in order, and a resized window re-creates the slot
// it draws into next. What the window shows is read on the present thread just before each swap.
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_present_thread.h"
#include "gl/gl_rth.h"
#include "gl/gl_sdl.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "present/present_paths.h"
#include "present/present_swap.h"
#include "support/gl_fixture.h"

namespace {
std::mutex s_m;
std::vector<int> s_shown;  // per swap: the dominant channel at the window's centre (0 red, 1 green, 2 blue, -1)
int s_swap_errors = 0;     // GL errors on the present context

void read_centre() {
  int w = 0, h = 0;
  glsdl_drawable_size(s_win, &w, &h);
  uint8_t px[4] = {};
  p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  int c = -1;
  for (int i = 0; i < 3; ++i)
    if (px[i] > 200 && px[(i + 1) % 3] < 60 && px[(i + 2) % 3] < 60) c = i;
  std::lock_guard<std::mutex> g(s_m);
  s_shown.push_back(c);
  if (glGetError() != GL_NO_ERROR) ++s_swap_errors;
}

constexpr uint16_t kColours[3] = {0x001F, 0x03E0, 0x7C00};  // red, green, blue

void guest_frame(int f) {
  const GpuRenderBackend* b = gr_current();
  b->set_draw_area(0, 0, 1023, 511);
  b->fill_rect(0, 0, 320, 240, kColours[f % 3]);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  gl_renderer_render_thread_frame_boundary();
  rt_drain();  // never two frames ahead, so the replay drops no present; the present thread may still lag
}

class GlPresentThreadWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    gl_renderer_render_thread_stop();  // also after a failed assertion: the threads never outlive the case
    g_present_test_before_swap = nullptr;
    s_pt_want = 0;
    s_pt_slots = 2;
    gr_use_table_for_tests(nullptr, 0);
  }
};

TEST_F(GlPresentThreadWindow, OneHundredTwentyFramesThroughPresentationsRealPresentPath) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
  if (std::string(glsdl_video_driver()) == "offscreen")
    GTEST_SKIP() << "EGL lets a window surface be current on one thread only; ctest runs this under xvfb-run";
  s_vram = gpu_get_vram();  // the renderer on the guest machine's VRAM, as a session has it
  sw_renderer_rebind_vram(s_vram);
  gl_coh_reset_at_init();
  flush_cpu_upload();
  gr_use_table_for_tests(&GL_BACKEND, 1);
  s_pt_want = 1;
  s_pt_slots = 3;
  g_present_test_before_swap = read_centre;
  const std::string out =
      gl_test_capture_stdout([](void*) { EXPECT_EQ(gl_renderer_render_thread_start(2), 1); }, nullptr);
  ASSERT_NE(out.find("tovrik: present thread on (3 slots)\n"), std::string::npos) << out;
  ASSERT_EQ(s_pt_on, 1);
  for (int f = 0; f < 120; ++f) guest_frame(f);
  rt_drain();
  pt_drain();
  PtStats st;
  pt_get_stats(&st);
  EXPECT_EQ(st.submits, 120u);
  EXPECT_EQ(st.presents, 120u);
  {
    std::lock_guard<std::mutex> g(s_m);
    ASSERT_EQ(s_shown.size(), 120u);
    int wrong = 0;
    for (int f = 0; f < 120; ++f) wrong += s_shown[f] != f % 3;
    EXPECT_EQ(wrong, 0) << "frames shown out of order, lost or not drawn into their slot";
  }
  char json[1024];
  ASSERT_GT(gl_renderer_render_thread_json(json, sizeof json), 0);
  EXPECT_NE(strstr(json, "\"present_thread\":{\"active\":1,\"slots\":3,\"submits\":120,\"presents\":120,"), nullptr)
      << json;
  // A resized window: the next frame's slot is re-created at the new size with the next generation.
  const int next = pt_current();
  const uint32_t gen = s_pts_gen[next];
  int w0 = 0, h0 = 0;
  glsdl_drawable_size(s_win, &w0, &h0);
  SDL_SetWindowSize(s_win, w0 + 32, h0 + 16);
  guest_frame(0);
  rt_drain();
  pt_drain();
  EXPECT_EQ(s_pts_gen[next], gen + 1);
  EXPECT_EQ(s_pts_w[next], w0 + 32);
  EXPECT_EQ(s_pts_h[next], h0 + 16);
  {
    std::lock_guard<std::mutex> g(s_m);
    ASSERT_EQ(s_shown.size(), 121u);
    EXPECT_EQ(s_shown.back(), 0) << "the re-created slot reached the window";
    EXPECT_EQ(s_swap_errors, 0);
  }
  gl_renderer_render_thread_stop();
  EXPECT_EQ(s_pt_on, 0);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  SDL_SetWindowSize(s_win, w0, h0);
}
}  // namespace
