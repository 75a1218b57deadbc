// A window's picture as the X server holds it, read with XGetImage, and the close a window manager asks for: the
// window tests judge a program from outside through these, as a player sees it. Test thread.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_x {

// An RGB colour of 0..255 channels, and a theme colour (0..1) turned into one.
struct Rgb {
  int r = -1, g = -1, b = -1;
};
inline Rgb rgb01(float r, float g, float b) { return {int(std::lround(r * 255)), int(std::lround(g * 255)), int(std::lround(b * 255))}; }
inline bool near(const Rgb& a, const Rgb& b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}
inline std::string text(const Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// A box in window pixels; empty when w or h is 0.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
};

// A picture of a window region as the X server holds it; not ok() when the server refused it, as it does for a
// window found by its name but not mapped yet, or one still smaller than the region (a busy machine shows both): the
// callers wait and look again, where Xlib's default handler would end the test program.
class Shot {
 public:
  Shot(Display* dpy, Window win, int x, int y, int w, int h) : x_(x), y_(y), w_(w), h_(h) {
    XSync(dpy, False);
    XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    img_ = XGetImage(dpy, win, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    XSync(dpy, False);
    XSetErrorHandler(before);
  }
  ~Shot() {
    if (img_) XDestroyImage(img_);
  }
  Shot(const Shot&) = delete;
  Shot& operator=(const Shot&) = delete;
  bool ok() const { return img_ != nullptr; }
  // The pixel at window coordinates (x, y), inside the shot.
  Rgb at(int x, int y) const {
    if (!img_ || x < x_ || y < y_ || x >= x_ + w_ || y >= y_ + h_) return {};
    const unsigned long v = XGetPixel(img_, x - x_, y - y_);
    return {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
  }
  Rgb mean() const {
    if (!img_) return {};
    double r = 0, g = 0, b = 0;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const Rgb c = at(x_ + x, y_ + y);
        r += c.r, g += c.g, b += c.b;
      }
    const double n = double(w_) * h_;
    return {int(std::lround(r / n)), int(std::lround(g / n)), int(std::lround(b / n))};
  }
  // The bounding box of the pixels within `tol` of `colour` (a text's ink in a theme colour, a widget's fill).
  Box ink(const Rgb& colour, int tol) const {
    int x0 = x_ + w_, y0 = y_ + h_, x1 = -1, y1 = -1;
    for (int y = y_; y < y_ + h_; ++y)
      for (int x = x_; x < x_ + w_; ++x)
        if (near(at(x, y), colour, tol)) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
  // Writes the shot as a binary PPM, for a look at a failure.
  bool save_ppm(const std::string& path) const {
    if (!img_) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", w_, h_);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const Rgb c = at(x_ + x, y_ + y);
        const unsigned char px[3] = {(unsigned char)c.r, (unsigned char)c.g, (unsigned char)c.b};
        std::fwrite(px, 1, 3, f);
      }
    std::fclose(f);
    return true;
  }
  int count(const Rgb& colour, int tol) const {
    int n = 0;
    for (int y = y_; y < y_ + h_; ++y)
      for (int x = x_; x < x_ + w_; ++x) n += near(at(x, y), colour, tol);
    return n;
  }

 private:
  XImage* img_ = nullptr;
  int x_, y_, w_, h_;
};

// Asks the window to close as the window manager's close button does (WM_DELETE_WINDOW): the server has no window
// manager, and xdotool's windowclose destroys the window instead of asking.
inline bool request_close(Display* dpy, Window win) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(dpy, win, False, NoEventMask, &ev) != 0;
  XFlush(dpy);
  return sent;
}

}  // namespace test_x
