// The in-game menu drawn by the provider on a real OpenGL context (the GL fixture's hidden window, SDL's offscreen
// driver on llvmpipe), into a 1280 x 720 framebuffer of the test's own that it clears to white and reads back: the
// backdrop and window colours, a closed menu leaving the frame alone, detach and a second attach; and the thread
// rule, with draw running on a second thread (the render thread's place) while events and set_open arrive on this
// one. The last case runs again under ThreadSanitizer (its name ends in NeverTorn).
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "gl/gl_sdl.h"
#include "ingame/recording_host.h"
#include "launcher_theme.h"
#include "support/gl_fixture.h"

using namespace ingame_test;

namespace {

constexpr int kW = 1280, kH = 720;

// The few entry points the test itself calls, from the driver.
struct Gl {
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
  PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
  PFNGLGENRENDERBUFFERSPROC GenRenderbuffers;
  PFNGLBINDRENDERBUFFERPROC BindRenderbuffer;
  PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers;
  PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
  void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei);
  void(APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
  void(APIENTRY* Clear)(GLbitfield);
  void(APIENTRY* ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  void(APIENTRY* Finish)(void);
};

template <typename F>
void load(F& f, const char* name) {
  f = reinterpret_cast<F>(glsdl_proc_address(name));
}

// A context of the test's own on the fixture's window, with a 1280 x 720 colour framebuffer bound.
class InGameGl : public ::testing::Test {
 protected:
  static inline void* s_ctx = nullptr;
  static inline Gl gl{};
  static inline GLuint s_fbo = 0, s_rb = 0;
  RecordingHost host;

  static void SetUpTestSuite() {
    SDL_Window* w = gl_test_window();
    if (!w) return;
    s_ctx = glsdl_create_context(w);
    if (!s_ctx) return;
    load(gl.GenFramebuffers, "glGenFramebuffers");
    load(gl.BindFramebuffer, "glBindFramebuffer");
    load(gl.DeleteFramebuffers, "glDeleteFramebuffers");
    load(gl.GenRenderbuffers, "glGenRenderbuffers");
    load(gl.BindRenderbuffer, "glBindRenderbuffer");
    load(gl.DeleteRenderbuffers, "glDeleteRenderbuffers");
    load(gl.RenderbufferStorage, "glRenderbufferStorage");
    load(gl.FramebufferRenderbuffer, "glFramebufferRenderbuffer");
    load(gl.CheckFramebufferStatus, "glCheckFramebufferStatus");
    load(gl.Viewport, "glViewport");
    load(gl.ClearColor, "glClearColor");
    load(gl.Clear, "glClear");
    load(gl.ReadPixels, "glReadPixels");
    load(gl.Finish, "glFinish");
    gl.GenRenderbuffers(1, &s_rb);
    gl.BindRenderbuffer(GL_RENDERBUFFER, s_rb);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kW, kH);
    gl.GenFramebuffers(1, &s_fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_fbo);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s_rb);
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) s_fbo = 0;
  }
  static void TearDownTestSuite() {
    if (!s_ctx) return;
    glsdl_make_current(gl_test_window(), s_ctx);
    gl.DeleteFramebuffers(1, &s_fbo);
    gl.DeleteRenderbuffers(1, &s_rb);
    glsdl_make_current(gl_test_window(), nullptr);
    glsdl_delete_context(s_ctx);
    s_ctx = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(s_ctx, nullptr) << gl_test_error() << " " << glsdl_error();
    ASSERT_NE(s_fbo, 0u) << "no 1280 x 720 framebuffer";
    g_features.clear();
  }
  void TearDown() override { detach(); }

  static void white() {
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_fbo);
    gl.Viewport(0, 0, kW, kH);
    gl.ClearColor(1, 1, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  static void draw() { provider().draw(provider().user, kW, kH); }
  // The pixel at (x, y) counted from the top left, as the player sees it.
  static std::array<int, 3> pixel(int x, int y) {
    unsigned char p[4] = {};
    gl.Finish();
    gl.ReadPixels(x, kH - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
  }
  static bool all_white() {
    std::vector<unsigned char> p(size_t(kW) * kH * 4);
    gl.Finish();
    gl.ReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    for (size_t i = 0; i < p.size(); i += 4)
      if (p[i] != 255 || p[i + 1] != 255 || p[i + 2] != 255) return false;
    return true;
  }
};

void expect_near(const std::array<int, 3>& got, const int (&want)[3], int tol, const char* what) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[size_t(c)], want[c], tol) << what << ", channel " << c;
}

TEST_F(InGameGl, TheOpenMenuDarkensTheFrameAndTheClosedOneLeavesItAlone) {
  ASSERT_EQ(attach(host), 1);
  // Closed, with no toast: not one pixel changes.
  white();
  draw();
  EXPECT_TRUE(all_white()) << "the closed menu drew";

  set_open(1);
  white();
  draw();
  white();
  draw();
  // The backdrop: black at alpha 150 over white.
  const int grey = int(255.0 * (1.0 - 150.0 / 255.0) + 0.5);
  expect_near(pixel(5, 5), {grey, grey, grey}, 1, "backdrop at (5, 5)");
  // Inside the window's padding (the window is 780 x 672, centred: its left edge at 250, top at 24): the theme's
  // window colour at 0.98 of its alpha over the backdrop.
  const LauncherTheme t = launcher_theme_by_name("psx");
  const double a = t.window_bg.a * 0.98;
  const double rgb[3] = {t.window_bg.r, t.window_bg.g, t.window_bg.b};
  int want[3];
  for (int c = 0; c < 3; ++c) want[c] = int(rgb[c] * 255.0 * a + grey * (1.0 - a) + 0.5);
  expect_near(pixel(260, 324), want, 2, "window padding at (260, 324)");

  // Closed again: the frame stays as cleared.
  set_open(0);
  white();
  draw();
  EXPECT_TRUE(all_white()) << "the menu drew after closing";

  // Detach releases the context and its GL objects; a second attach draws again.
  detach();
  ASSERT_EQ(attach(host), 1);
  set_open(1);
  white();
  draw();
  white();
  draw();
  expect_near(pixel(5, 5), {grey, grey, grey}, 1, "backdrop after a second attach");
}

// The render thread draws with the Disc page shown (its rows ask the host for the disc count and netplay), while
// this thread, as the host's main thread, hands over events and opens the menu again and again.
TEST_F(InGameGl, DrawOnTheRenderThreadWhileEventsArriveNeverTorn) {
  host.discs = 3;
  ASSERT_EQ(attach(host), 1);
  ASSERT_TRUE(select("Disc", "media.disc"));
  host.take();
  glsdl_make_current(gl_test_window(), nullptr);

  std::atomic<int> drawn{0};
  std::atomic<bool> ready{false};
  std::thread render([&] {
    if (!glsdl_make_current(gl_test_window(), s_ctx)) return;
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_fbo);
    ready = true;
    for (int i = 0; i < 200; ++i) {
      draw();
      drawn.fetch_add(1);
    }
    gl.Finish();
    glsdl_make_current(gl_test_window(), nullptr);
  });
  const SDL_Keycode keys[] = {SDLK_RIGHT, SDLK_LEFT, SDLK_a};
  for (int i = 0; drawn.load() < 200 && i < 1000000; ++i) {
    offer(down(keys[i % 3]));
    offer(key(SDL_KEYUP, keys[i % 3]));
    set_open(1);
    if (i % 64 == 0) std::this_thread::yield();
  }
  render.join();
  glsdl_make_current(gl_test_window(), s_ctx);
  ASSERT_TRUE(ready.load()) << "the second thread could not make the context current: " << glsdl_error();
  EXPECT_EQ(drawn.load(), 200);

  std::set<std::thread::id> threads;
  {
    std::lock_guard<std::mutex> lock(host.mu);
    for (const Call& c : host.calls) threads.insert(c.thread);
  }
  EXPECT_EQ(threads.size(), 2u) << "the host's slots were called from both threads";
  EXPECT_EQ(is_open(), 1);
}

}  // namespace
