// The child launcher's window as a player sees it, for the demo's window cases: shots awaited by the clock, texts
// found by their ink, and clicks that rest on a button before pressing it (ImGui presses what it already hovers).
// Test thread only.
#pragma once
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "launcher/views/support/card_manager_picture.h"
#include "platform/plat_process.h"
#include "support/launcher_footer_picture.h"
#include "support/xdotool.h"

struct LauncherScreen {
  static constexpr int kW = test_x::kLauncherW, kH = test_x::kLauncherH;
  Display* dpy = XOpenDisplay(nullptr);
  Window win = 0;
  explicit LauncherScreen(const char* title = "Tovrik demo - Launcher") {
    plat_run({"xdotool", "search", "--sync", "--name", title}, {}, [&](std::string_view l) {
      if (!win && !l.empty()) win = Window(std::stoul(std::string(l)));
    }, nullptr, 15000);
  }
  ~LauncherScreen() {
    if (dpy) XCloseDisplay(dpy);
  }
  LauncherScreen(const LauncherScreen&) = delete;
  LauncherScreen& operator=(const LauncherScreen&) = delete;
  std::string id() const { return std::to_string(win); }
  bool await(const std::function<bool(const test_x::Shot&)>& ok, int timeout_ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (dpy && win && std::chrono::steady_clock::now() < end) {
      {
        const test_x::Shot s(dpy, win, 0, 0, kW, kH);
        if (s.ok() && ok(s)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return false;
  }
  // The box of `text` in `region` (the whole window when empty), awaited; with `button`, on a button's face.
  test_x::Box text(const std::string& text, const test_x::Rgb& ink, const test_x::Rgb& bg, bool button = false,
                   const std::function<test_x::Box(const test_x::Shot&)>& region = {}) {
    test_x::Box found;
    await([&](const test_x::Shot& s) {
      found = card_picture::text_box(s, region ? region(s) : test_x::Box{0, 0, kW, kH}, text,
                                     views_test::ink(ink, bg), button);
      return !found.empty();
    });
    return found;
  }
  void point(int x, int y) { test_x::xdotool({"mousemove", "--window", id(), std::to_string(x), std::to_string(y)}); }
  // A click on a box's middle once the pointer rested there; the pointer then leaves for the window's corner.
  bool click(const test_x::Box& b) {
    if (b.empty()) return false;
    const bool ok = test_x::xdotool({"mousemove", "--window", id(), std::to_string(b.x + b.w / 2),
                                     std::to_string(b.y + b.h / 2), "sleep", "0.25", "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    point(4, kH - 4);
    return ok;
  }
};
