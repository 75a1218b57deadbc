// The runtime menu's software picture on screen, in a real X11 window (ctest runs this under xvfb-run): the host's
// 640 x 480 buffer streamed into an SDL ARGB8888 texture and presented, read back from the X server with XGetImage;
// a Down key typed by xdotool, turned into the down code by this event loop as the host's disc menu does, moves the
// selection bar on the next redraw. Test thread only.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/xdotool.h"
#include "runtime_ui_fixture.h"

using namespace rui_test;

// Under LeakSanitizer: SDL2's X11 back end opens the system D-Bus library, which keeps one buffer for the life of
// the process; that is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

using test_x::xdotool;

namespace {

constexpr int kW = 640, kH = 480;

struct MenuScreen {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  Display* x = nullptr;
  Window xwin = 0;
  std::vector<uint32_t> buf = std::vector<uint32_t>(size_t(kW) * kH);

  bool open(const char* title) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    window = SDL_CreateWindow(title, 0, 0, kW, kH, SDL_WINDOW_SHOWN);
    renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kW, kH)
                       : nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!texture || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    x = info.info.x11.display;
    xwin = info.info.x11.window;
    return true;
  }
  // As the host's disc menu draws: the buffer filled with 0xFF10151C, then the menu over it.
  void present(RecompRuntimeUi* ui) {
    std::fill(buf.begin(), buf.end(), 0xFF10151Cu);
    recomp_runtime_ui_render_argb8888(ui, buf.data(), kW, kH, kW * 4);
    SDL_UpdateTexture(texture, nullptr, buf.data(), kW * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  }
  // The window's pixel as the X server holds it (0xRRGGBB of a 24-bit visual), -1 when it cannot be read.
  long read(int px, int py) {
    XSync(x, False);
    XImage* img = XGetImage(x, xwin, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!img) return -1;
    const long v = long(XGetPixel(img, 0, 0) & 0xFFFFFF);
    XDestroyImage(img);
    return v;
  }
  // Waits up to two seconds for (px, py) to read `want` (the X server may show a present a moment later).
  long await(int px, int py, uint32_t want) {
    long v = -1;
    for (int i = 0; i < 200; ++i) {
      SDL_PumpEvents();
      if ((v = read(px, py)) == long(want & 0xFFFFFF)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return v;
  }
  ~MenuScreen() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

}  // namespace

TEST(RuntimeUiWindow, ThePictureOnScreenAndADownKeyMovesTheBar) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Owner owner;
  const std::vector<RecompRuntimeUiItem> items = {item("media.insert", "Disc"), item("system.resume", "Game")};
  RecompRuntimeUi* ui = make_ui(owner, items);
  ASSERT_NE(ui, nullptr);
  recomp_runtime_ui_open(ui);

  MenuScreen s;
  ASSERT_TRUE(s.open("tovrik runtime menu")) << SDL_GetError();
  s.present(ui);
  const struct {
    int x, y;
    uint32_t want;
  } table[] = {{0, 0, 0xFF070A0Du}, {80, 20, 0xFF111623u}, {76, 100, 0xFF2D7CFFu}, {90, 72, 0xFF202C45u}};
  for (const auto& c : table) EXPECT_EQ(s.await(c.x, c.y, c.want), long(c.want & 0xFFFFFF)) << c.x << "," << c.y;

  // The Down key through the X server and SDL's event queue, as a player types it.
  ASSERT_TRUE(xdotool({"search", "--sync", "--name", "tovrik runtime menu", "windowfocus", "--sync"}));
  for (int i = 0; i < 500 && SDL_GetKeyboardFocus() != s.window; ++i) {
    SDL_PumpEvents();
    SDL_Delay(10);
  }
  ASSERT_TRUE(xdotool({"key", "Down"}));
  bool moved = false;
  for (int i = 0; i < 300 && !moved; ++i) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_DOWN)
        moved = recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_INPUT_DOWN, 1, e.key.repeat) == 1;
    SDL_Delay(10);
  }
  ASSERT_TRUE(moved) << "the Down key never reached the window";
  s.present(ui);
  EXPECT_EQ(s.await(90, 72, 0xFF111623u), 0x111623L) << "row 0 is no longer selected";
  EXPECT_EQ(s.await(90, 102, 0xFF202C45u), 0x202C45L) << "row 1 is";

  // Dim 1.0 darkens the backdrop to k = 220.
  recomp_runtime_ui_set_backdrop(ui, 1.0f, 1.0f);
  s.present(ui);
  EXPECT_EQ(s.await(0, 0, 0xFF020203u), 0x020203L);
  recomp_runtime_ui_destroy(ui);
}
