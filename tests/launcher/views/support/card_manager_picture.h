// The memory-card manager as its window shows it, for the tests that drive it from outside (the views host's and
// tovrik-game's): the demo save's icon by its palette, the body of a modal question by its fill, the theme's text
// and button colours, a text by the width of its ink, and a drag of the pointer with the left button held across frames. Test thread only.
#pragma once
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/views/support/screen_text.h"
#include "support/x_picture.h"
#include "support/xdotool.h"

namespace card_picture {

// Colour 0 of the demo save's icon palette, on the icon's top row.
const test_x::Rgb kIcon{0, 198, 255};
const test_x::Rgb kPopupBg{18, 24, 38}, kText{232, 236, 245}, kButton{22, 29, 46};

// The top-left pixel of an icon whose top row is colour 0 (drawn at twice its 16 pixels) between columns x0 and x1
// of a window `h` high; (-1, -1) when none shows.
inline std::pair<int, int> icon_at(const test_x::Shot& s, int x0, int x1, int h) {
  for (int y = 0; y + 1 < h; ++y)
    for (int x = x0; x + 31 < x1; ++x)
      if (test_x::near(s.at(x, y), kIcon, 8) && test_x::near(s.at(x + 31, y), kIcon, 8) &&
          test_x::near(s.at(x, y + 1), kIcon, 8) && test_x::near(s.at(x + 31, y + 1), kIcon, 8))
        return {x, y};
  return {-1, -1};
}

// The body of the modal question or confirmation over the dimmed manager in a window `w` wide; empty when none
// shows.
inline test_x::Box modal_box(const test_x::Shot& s, int w) {
  const test_x::Box b = s.ink(kPopupBg, 2);
  return b.w >= 100 && b.w <= w / 2 + 200 ? b : test_x::Box{};
}

// The line of ink in `region` (less a 4-pixel margin) as wide as `text` in the launcher's font, the closest width
// winning ("Export" and "Delete" differ by little); with `button`, only a line on a button's face counts. Empty when
// none; `seen` gets the widths there were.
inline test_x::Box text_box(const test_x::Shot& s, const test_x::Box& region, const std::string& text,
                            const views_test::InkTest& is_ink, bool button = false, std::string* seen = nullptr) {
  test_x::Box found;
  if (region.w <= 8 || region.h <= 8) return found;
  const int width = views_test::widths18().of(text);
  const std::vector<test_x::Box> lines =
      views_test::ink_lines(s, {region.x + 4, region.y + 4, region.w - 8, region.h - 8}, is_ink);
  if (seen) *seen = views_test::widths_text(lines);
  int best = 4;
  for (const test_x::Box& b : lines)
    if (std::abs(b.w - width) < best && (!button || test_x::near(s.at(b.x - 6, b.y + b.h / 2), kButton, 2)))
      best = std::abs(b.w - width), found = b;
  return found;
}

// The pointer from `from` to `to` in window `id` with the left button held.
inline bool drag(const std::string& id, std::pair<int, int> from, std::pair<int, int> to) {
  auto move = [&](int x, int y) {
    return test_x::xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
  };
  if (!move(from.first, from.second)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (!test_x::xdotool({"mousedown", "1"})) return false;
  // A frame of a slow machine takes up to a second: the press must be seen where it began (else the pointer is
  // already on the manager's background, which the press would drag as a window), the hover over the target
  // before the release (a drop counts once a frame has seen the payload over it).
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  for (int i = 1; i <= 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    move(from.first + (to.first - from.first) * i / 10, from.second + (to.second - from.second) * i / 10);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  return test_x::xdotool({"mouseup", "1"});
}

}  // namespace card_picture
