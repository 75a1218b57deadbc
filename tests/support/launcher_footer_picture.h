// Where the launcher's footer and button rows lie in a window's picture, as a player finds them: PLAY by its accent
// body (blue well above red, faded or not) in the bottom-right quarter, buttons by the PlayStation theme's button
// fill, plain or disabled. Test thread.
#pragma once
#include <algorithm>
#include <vector>

#include "support/x_picture.h"

namespace test_x {

constexpr int kLauncherW = 1100, kLauncherH = 880;
const Rgb kLauncherButton{22, 29, 46};
// A disabled button: its fill at DisabledAlpha 0.6 over the backdrop's top.
const Rgb kLauncherButtonFaded{18, 25, 42};

inline bool launcher_button_fill(const Rgb& c) {
  return near(c, kLauncherButton, 2) || near(c, kLauncherButtonFaded, 2);
}

// PLAY's body; its faint glow is not.
inline bool launcher_accent_body(const Rgb& c) { return c.b - c.r > 90; }

// The box of PLAY's body: rows about as wide as PLAY in the right half of the footer band, the window's last 110 rows
// (the footer's rule, lit towards the right, is wider; the dashboard's cards above it carry the accent too). Empty
// when none.
inline Box launcher_play_box(const Shot& s, int w = kLauncherW, int h = kLauncherH) {
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = std::max(h / 2, h - 110); y < h; ++y) {
    int n = 0, l = w, r = -1;
    for (int x = w / 2; x < w; ++x)
      if (launcher_accent_body(s.at(x, y))) ++n, l = std::min(l, x), r = std::max(r, x);
    if (n < 150 || n > 260) continue;
    left = std::min(left, l), right = std::max(right, r);
    top = std::min(top, y), bottom = std::max(bottom, y);
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

inline bool launcher_play_shown(const Box& b) { return std::abs(b.w - 210) <= 2 && std::abs(b.h - 46) <= 2; }

// The button fills crossing the middle row of the band y0..y1, left to right, each as a box (fill inside the border).
inline std::vector<Box> launcher_buttons_in(const Shot& s, int y0, int y1, int w = kLauncherW) {
  std::vector<Box> found;
  const int mid = (y0 + y1) / 2;
  for (int x = 0; x < w; ++x) {
    if (!launcher_button_fill(s.at(x, mid))) continue;
    int end = x;
    while (end + 1 < w && launcher_button_fill(s.at(end + 1, mid))) ++end;
    if (end - x + 1 >= 40) {
      int top = mid, bottom = mid;
      while (top > y0 && launcher_button_fill(s.at(x + 4, top - 1))) --top;
      while (bottom + 1 < y1 && launcher_button_fill(s.at(x + 4, bottom + 1))) ++bottom;
      found.push_back({x, top, end - x + 1, bottom - top + 1});
    }
    x = end;
  }
  return found;
}

}  // namespace test_x
