// The in-game menu as a player meets it, in a real X11 window with an OpenGL 3.3 core context (ctest runs this
// under xvfb-run): this test's event loop hands every SDL event to the provider's event and calls its draw before
// each swap, over a white clear, with the recording host attached. Keys are typed by xdotool and the window is read
// back from the X server with XGetImage. Test thread only.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ingame/recording_host.h"
#include "support/xdotool.h"

using namespace ingame_test;

using test_x::xdotool;

namespace {

constexpr int kW = 1280, kH = 720;
constexpr char kTitle[] = "tovrik in-game menu";

struct GameWindow {
  SDL_Window* window = nullptr;
  SDL_GLContext ctx = nullptr;
  Display* x = nullptr;
  Window xwin = 0;

  bool open() {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow(kTitle, 0, 0, kW, kH, SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
    ctx = window ? SDL_GL_CreateContext(window) : nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!ctx || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    x = info.info.x11.display;
    xwin = info.info.x11.window;
    SDL_GL_SetSwapInterval(0);
    return true;
  }
  // One pass of the game's loop: every pending event offered to the menu, then the frame (white) with the menu drawn
  // over it, swapped.
  void frame() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) offer(e);
    glViewport(0, 0, kW, kH);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    provider().draw(provider().user, kW, kH);
    SDL_GL_SwapWindow(window);
  }
  // The window's pixel as the X server holds it, as grey levels (r, g, b); -1s when it cannot be read.
  std::array<int, 3> read(int px, int py) {
    XSync(x, False);
    XImage* img = XGetImage(x, xwin, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!img) return {-1, -1, -1};
    const unsigned long v = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
  }
  // Runs frames until `done` holds, up to five seconds; whether it did.
  bool run_until(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      frame();
      if (done()) return true;
      SDL_Delay(10);
    }
    return false;
  }
  // Runs frames until (px, py) reads grey level `want` ± 1 in every channel; the last reading.
  std::array<int, 3> await_grey(int px, int py, int want) {
    std::array<int, 3> v{};
    run_until([&] {
      v = read(px, py);
      for (int c : v)
        if (std::abs(c - want) > 1) return false;
      return true;
    });
    return v;
  }
  ~GameWindow() {
    if (ctx) SDL_GL_DeleteContext(ctx);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

std::string text(const std::array<int, 3>& v) {
  return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]);
}

}  // namespace

TEST(InGameWindow, F10OpensTheMenuKeysWorkItAndF10ClosesIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  GameWindow w;
  ASSERT_TRUE(w.open()) << SDL_GetError();
  RecordingHost host;
  ASSERT_EQ(attach(host), 1);
  w.frame();
  ASSERT_TRUE(xdotool({"search", "--sync", "--name", kTitle, "windowfocus", "--sync"}));
  ASSERT_TRUE(w.run_until([&] { return SDL_GetKeyboardFocus() == w.window; })) << "the window never had the focus";
  EXPECT_EQ(text(w.await_grey(5, 5, 255)), "255,255,255") << "the game's frame alone";

  // F10 opens the menu: the backdrop, black at alpha 150, over the white frame.
  ASSERT_TRUE(xdotool({"key", "F10"}));
  const int grey = int(255.0 * (1.0 - 150.0 / 255.0) + 0.5);
  EXPECT_EQ(text(w.await_grey(5, 5, grey)), text({grey, grey, grey})) << "the backdrop at (5, 5)";
  EXPECT_EQ(is_open(), 1);
  EXPECT_TRUE(host.called("set_paused(1)")) << "the game is paused while the menu is open";

  // Down Return opens System; Down Return turns "Pause in menu" off, which lets the game go at once.
  ASSERT_TRUE(xdotool({"key", "Down", "Return"}));
  ASSERT_TRUE(w.run_until([] {
    std::lock_guard<std::mutex> lock(rui_psx::lock());
    const RecompRuntimeUi* m = rui_psx::model();
    return m->in_items && std::string(m->sections[m->section]) == "System";
  })) << "the System page never opened";
  host.take();
  ASSERT_TRUE(xdotool({"key", "Down", "Return"}));
  EXPECT_TRUE(w.run_until([&] { return host.called("set_paused(0)"); })) << "the host never saw set_paused(0)";

  // F10 closes the menu: the frame is white again.
  ASSERT_TRUE(xdotool({"key", "F10"}));
  EXPECT_EQ(text(w.await_grey(5, 5, 255)), "255,255,255") << "the menu closed";
  EXPECT_EQ(is_open(), 0);
  detach();
}
