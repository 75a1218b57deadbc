// What the end-to-end pad tests share: a real X11 window that holds the keyboard focus (no window manager gives it
// one under xvfb-run), and one run of the pad-poll guest program with the five replies it read through SIO0.
// Programs that use it define TOVRIK_GUEST_DIR and depend on guest_sio_pad.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "guest_results.h"
#include "host/guest_session.h"

namespace pad_guest_support {

// A shown 320 x 240 window that has the keyboard focus, or null (with a failure) when it never got it.
inline SDL_Window* open_focused_window(const char* title) {
  SDL_Window* w = SDL_CreateWindow(title, 0, 0, 320, 240, SDL_WINDOW_SHOWN);
  if (!w) {
    ADD_FAILURE() << SDL_GetError();
    return nullptr;
  }
  for (int i = 0; i < 500 && SDL_GetKeyboardFocus() != w; ++i) {
    SDL_SetWindowInputFocus(w);
    SDL_PumpEvents();
    SDL_Delay(10);
  }
  if (SDL_GetKeyboardFocus() == w) return w;
  ADD_FAILURE() << "the window never got keyboard focus";
  SDL_DestroyWindow(w);
  return nullptr;
}

// Runs the pad-poll program once: the replies to 01 42 00 00 00 (0xFF 0x41 0x5A, then the pad word low, high).
inline std::vector<uint32_t> run_pad_poll() {
  Tovrik::GuestSessionOptions o;
  o.title = Tovrik::GuestTitleMode::Off;
  o.max_cycles = 20000000;
  const Tovrik::GuestSessionResult r = Tovrik::guest_session_run(TOVRIK_GUEST_DIR "/sio_pad.exe", o);
  EXPECT_EQ(r.exit, Tovrik::GuestExit::Returned) << r.error;
  std::vector<uint32_t> replies;
  for (int i = 0; i < 5; ++i) {
    uint32_t v = 0xDEAD;
    Tovrik::guest_session_peek(GUEST_SIO_REPLIES + 4 * i, &v);
    replies.push_back(v);
  }
  return replies;
}

}  // namespace pad_guest_support
