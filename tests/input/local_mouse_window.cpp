// The flat local-mouse layer with real SDL2 events in a real X11 window (run under xvfb-run; the offscreen driver
// gives neither keyboard focus nor relative mode): capture by click, motion, release by the left button, Escape
// and focus loss, and the keyboard bindings' suppression when no policy is installed. Events are pushed with
// SDL_PushEvent, which stamps them with SDL's clock, and drained with SDL_PollEvent as the host frame drains them.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/keybinds.h"
#include "input/local_mouse.h"

namespace {

SDL_Window* s_window = nullptr;
std::vector<std::string> s_events;

bool can_capture(uint32_t) { return true; }
void on_event(const PSXModMouseEvent* e) {
  char b[64];
  if (e->kind == 2) std::snprintf(b, sizeof b, "ev2(%d,%d)", (int)e->dx, (int)e->dy);
  else std::snprintf(b, sizeof b, "ev%u%s", e->kind, e->kind == 1 && e->time_ns == 0 ? "@0" : "");
  s_events.push_back(b);
}
void sample(uint64_t, PSXModMouseSample*) {}
const PSXModMousePolicy kPolicy = {32, 0, can_capture, on_event, sample};

class LocalMouseWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    s_window = SDL_CreateWindow("tovrik input", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
    ASSERT_NE(s_window, nullptr) << SDL_GetError();
    // Without a window manager nobody gives the window focus; ask for it until SDL reports it.
    for (int i = 0; i < 500 && SDL_GetKeyboardFocus() != s_window; ++i) {
      SDL_SetWindowInputFocus(s_window);
      SDL_PumpEvents();
      SDL_Delay(10);
    }
    ASSERT_EQ(SDL_GetKeyboardFocus(), s_window) << "the window never got keyboard focus";
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  static void TearDownTestSuite() {
    psx_local_mouse_clear();
    if (s_window) SDL_DestroyWindow(s_window);
    s_window = nullptr;
    SDL_Quit();
  }
  void SetUp() override {
    psx_local_mouse_clear();
    s_events.clear();
  }
  void TearDown() override { psx_local_mouse_clear(); }

  // Pushes `e` and drains the queue through the layer; returns whether the pushed event was consumed.
  static bool push(SDL_Event e) {
    EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    bool consumed = false, seen = false;
    SDL_Event got;
    while (SDL_PollEvent(&got)) {
      const bool c = psx_local_mouse_event(got);
      if (!seen && got.type == e.type) {
        seen = true;
        consumed = c;
      }
    }
    EXPECT_TRUE(seen) << "event " << e.type << " never came back";
    return consumed;
  }
  static SDL_Event button(bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(s_window);
    e.button.which = 0;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    return e;
  }
  static SDL_Event key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(s_window);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    return e;
  }
  // A frame as the host runs it: begin, then player 1's present analog pad at rest.
  static void frame() {
    psx_local_mouse_begin(s_window, true);
    uint8_t rx = 128, ry = 128;
    psx_local_mouse_pad(true, true, 0xFFFF, rx, ry);
  }
};

TEST_F(LocalMouseWindow, ClickCapturesMotionReachesThePluginAndTheReleasesGiveTheMouseBack) {
  ASSERT_EQ(psx_mod_set_local_mouse_policy(&kPolicy), 1);
  frame();
  s_events.clear();

  EXPECT_TRUE(push(button(true))) << "the capturing click is consumed";
  EXPECT_TRUE(SDL_GetRelativeMouseMode());
  EXPECT_TRUE(psx_keybinds_control_suppressed(1, 0x201)) << "and taken from player 1 until it comes up";
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.windowID = SDL_GetWindowID(s_window);
  m.motion.xrel = 5;
  m.motion.yrel = -3;
  push(m);
  EXPECT_EQ(s_events, (std::vector<std::string>{"ev1", "ev2(5,-3)"}));
  EXPECT_TRUE(push(button(false))) << "its release is consumed too";
  EXPECT_FALSE(SDL_GetRelativeMouseMode()) << "neither keep flag: the release gives the mouse back";
  EXPECT_FALSE(psx_keybinds_control_suppressed(1, 0x201));

  frame();
  ASSERT_TRUE(push(button(true)));
  ASSERT_TRUE(SDL_GetRelativeMouseMode());
  EXPECT_TRUE(push(key(SDL_SCANCODE_ESCAPE, true))) << "Escape while captured";
  EXPECT_FALSE(SDL_GetRelativeMouseMode());
  EXPECT_TRUE(push(key(SDL_SCANCODE_ESCAPE, false))) << "its key-up stays suppressed until it is up";
  EXPECT_FALSE(psx_keybinds_control_suppressed(1, 41));
  EXPECT_FALSE(push(key(SDL_SCANCODE_ESCAPE, true))) << "Escape while not captured";
  push(key(SDL_SCANCODE_ESCAPE, false));

  frame();  // SDL's own button state is up: the pushed click is released here
  ASSERT_TRUE(push(button(true)));
  ASSERT_TRUE(SDL_GetRelativeMouseMode());
  SDL_Event w{};
  w.type = SDL_WINDOWEVENT;
  w.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  w.window.windowID = SDL_GetWindowID(s_window);
  push(w);
  EXPECT_FALSE(SDL_GetRelativeMouseMode()) << "focus lost releases";
}

TEST_F(LocalMouseWindow, WithoutAPolicyEventsServeTheKeyboardSuppressionOnly) {
  psx_keybinds_suppress_control(1, SDL_SCANCODE_X);
  EXPECT_TRUE(push(key(SDL_SCANCODE_X, true))) << "a suppressed key is consumed";
  EXPECT_TRUE(psx_keybinds_control_suppressed(1, SDL_SCANCODE_X)) << "until it comes up";
  EXPECT_TRUE(push(key(SDL_SCANCODE_X, false)));
  EXPECT_FALSE(psx_keybinds_control_suppressed(1, SDL_SCANCODE_X)) << "its key-up lifts the suppression";
  EXPECT_FALSE(push(key(SDL_SCANCODE_X, true)));
  push(key(SDL_SCANCODE_X, false));
  psx_keybinds_suppress_control(1, 0x201);
  EXPECT_TRUE(push(button(true)));
  EXPECT_TRUE(push(button(false)));
  EXPECT_FALSE(psx_keybinds_control_suppressed(1, 0x201));
  EXPECT_FALSE(SDL_GetRelativeMouseMode());
}

}  // namespace
