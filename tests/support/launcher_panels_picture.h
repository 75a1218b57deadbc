// The launcher's bordered panels in a window's picture, as a player sees them: the 1-pixel border of the
// PlayStation theme, found by its top and bottom edges. Test thread.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/launcher_footer_picture.h"
#include "support/x_picture.h"

namespace test_x {

const Rgb kLauncherPanelBorder{40, 50, 72};

// A panel on screen: the span of its top border and the rows of its top and bottom borders (bottom -1 while the
// page's scrolling clips it).
struct Panel {
  int x0, x1, top, bottom;
  int w() const { return x1 - x0 + 1; }
  int h() const { return bottom < 0 ? -1 : bottom - top + 1; }
};

inline std::string panels_text(const std::vector<Panel>& ps) {
  std::string out;
  for (const Panel& p : ps)
    out += std::to_string(p.x0) + ".." + std::to_string(p.x1) + " @" + std::to_string(p.top) + "-" +
           std::to_string(p.bottom) + "; ";
  return out;
}

// The bordered panels of the page body (between the header line and the footer line), top to bottom, left to
// right: horizontal runs of border ink of 200 pixels or more (the rounded corners left out), paired by their span.
inline std::vector<Panel> panels(const Shot& s, int w = kLauncherW, int h = kLauncherH) {
  std::vector<Panel> out;
  std::vector<int> last;  // the last row of each panel's edge seen so far
  for (int y = 110; y < h - 110; ++y)
    for (int x = 0; x < w; ++x) {
      if (!near(s.at(x, y), kLauncherPanelBorder, 4)) continue;
      int end = x;
      while (end + 1 < w && near(s.at(end + 1, y), kLauncherPanelBorder, 4)) ++end;
      if (end - x + 1 >= 300) {
        size_t i = 0;
        while (i < out.size() && !(std::abs(out[i].x0 - x) <= 1 && std::abs(out[i].x1 - end) <= 1 &&
                                   (out[i].bottom < 0 || y - last[i] <= 2)))
          ++i;
        if (i == out.size()) {
          out.push_back({x, end, y, -1});
          last.push_back(y);
        } else {
          if (y - last[i] > 2) out[i].bottom = y;
          last[i] = y;
        }
      }
      x = end;
    }
  std::sort(out.begin(), out.end(), [](const Panel& a, const Panel& b) { return a.top != b.top ? a.top < b.top : a.x0 < b.x0; });
  return out;
}

}  // namespace test_x
