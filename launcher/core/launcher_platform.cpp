// The launcher window (see launcher_platform.h): SDL start, the OpenGL context, the fit to the player's screen
// before the window exists and its size and place after, the metrics the views draw with, the icon and the close.
// SDL is reached through launcher_sdl.h. Main thread.
#include "launcher_platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "launcher_sdl.h"
#include "recomp_launcher.h"

namespace {

int s_quit_sdl = 1;

struct Area {
  int x = 0, y = 0, w = 0, h = 0;
};

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// VTQ_FORCE_USABLE_BOUNDS="WxH": a usable area at the origin, for scripted runs and tests on any screen.
bool forced_bounds(Area* a) {
  const char* v = std::getenv("VTQ_FORCE_USABLE_BOUNDS");
  int w = 0, h = 0;
  if (!v || std::sscanf(v, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
  *a = Area{0, 0, w, h};
  return true;
}

// VTQ_FORCE_SCALE, accepted in 1 < v <= 4 as the UI scale holds it: a float, so a value that rounds to 1 or to 4
// counts as that (1.00000006 is 1 and refused, 4.0000002 is 4 and taken).
bool forced_scale(float* out) {
  const char* v = std::getenv("VTQ_FORCE_SCALE");
  if (!v || !*v) return false;
  char* end = nullptr;
  const double d = std::strtod(v, &end);
  if (end == v) return false;
  if (!(d >= double(std::nextafter(1.0f, 2.0f)) && d < double(std::nextafter(4.0f, 5.0f)))) return false;
  *out = float(d);
  return true;
}

// The wished size scaled down, before the window exists, to leave 32 units on every side of the usable area; on a
// screen large enough the launcher keeps at least 820 x 600, its smallest comfortable size.
void fit_to_screen(int width, int height, int* out_w, int* out_h) {
  Area u;
  if (!forced_bounds(&u) && !lsdl_primary_usable_bounds(&u.x, &u.y, &u.w, &u.h)) return;
  if (u.w < 65 || u.h < 65) return;
  const int room_w = u.w - 64, room_h = u.h - 64;
  if (width <= room_w && height <= room_h) return;
  const float s = std::min(float(room_w) / float(width), float(room_h) / float(height));
  if (!(s > 0.0f && s < 1.0f)) return;
  int w = int(float(width) * s), h = int(float(height) * s);
  if (u.w >= 884) w = std::max(w, 820);
  if (u.h >= 664) h = std::max(h, 600);
  w = std::min(w, room_w);
  h = std::min(h, room_h);
  *out_w = w > 0 ? w : width;
  *out_h = h > 0 ? h : height;
}

// Sizes the window to the wish in window coordinates (the unit scale of a self-scaled launcher included) and
// centres it on the usable area of its display, inside a margin of 16 units; a size that does not fit is capped
// to the room and the window maximized, which a window manager turns into the whole usable area.
void place_on_screen(LauncherPlatform* p, int width, int height) {
  const float f = p->unit_scale > 0.0f ? p->unit_scale : 1.0f;
  const int want_w = int(float(width) * f), want_h = int(float(height) * f);
  Area u;
  const bool have = forced_bounds(&u) || lsdl_window_usable_bounds(p->window, &u.x, &u.y, &u.w, &u.h);
  if (!have || u.w <= 0 || u.h <= 0) {
    if (f != 1.0f) {
      lsdl_set_window_size(p->window, want_w, want_h);
      lsdl_center_window(p->window);
      launcher_platform_refresh_metrics(p);
    }
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  lsdl_window_borders(p->window, &top, &left, &bottom, &right);
  const int margin = 2 * int(16.0f * f);
  const int room_w = u.w - margin - left - right, room_h = u.h - margin - top - bottom;
  const bool capped = room_w > 0 && room_h > 0 && (want_w > room_w || want_h > room_h);
  const int w = capped ? std::min(want_w, room_w) : want_w;
  const int h = capped ? std::min(want_h, room_h) : want_h;
  lsdl_set_window_size(p->window, w, h);
  const int spare = u.w - left - w - right;
  const int x = u.x + left + (spare < 0 ? 0 : spare / 2);
  const int y = std::max(u.y + top + (u.h - top - h - bottom) / 2, u.y + top);
  lsdl_set_window_position(p->window, x, y);
  if (capped) lsdl_maximize_window(p->window);
  launcher_platform_refresh_metrics(p);
}

}  // namespace

extern "C" {

void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit ? 1 : 0; }

bool launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
  if (!p) return false;
  *p = LauncherPlatform{};
  launcher_boot_timing_mark("rui:platform_open:begin");
  char err[512];
  if (!lsdl_launcher_init(err, sizeof err)) {
    std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", err);
    return false;
  }
  int major = 0, minor = 0, micro = 0;
  const char* revision = "";
  lsdl_runtime_version(&major, &minor, &micro, &revision);
  std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", major, minor, micro, revision ? revision : "");
  lsdl_request_gl_33_core();

  const bool wish = width >= 1 && height >= 1;
  int create_w = width, create_h = height;
  if (wish) fit_to_screen(width, height, &create_w, &create_h);
  const bool hidden = env_set("VTQ_SCRIPT") && env_set("VTQ_TEST_HIDDEN");
  p->window = lsdl_create_window(title ? title : "Launcher", create_w, create_h, hidden ? 1 : 0);
  if (!p->window) {
    std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", lsdl_error());
    if (s_quit_sdl) lsdl_quit();
    return false;
  }
  p->gl_context = lsdl_create_gl_context(p->window);
  if (!p->gl_context) {
    std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", lsdl_error());
    lsdl_destroy_window(p->window);
    p->window = nullptr;
    if (s_quit_sdl) lsdl_quit();
    return false;
  }
  launcher_platform_refresh_metrics(p);
  if (wish) place_on_screen(p, width, height);
  launcher_boot_timing_mark("rui:platform_open:window+gl_ready");
  return true;
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
  if (!p || !p->window) return;
  int w = 0, h = 0;
  lsdl_window_size(p->window, &w, &h);
  lsdl_drawable_size(p->window, &p->pixel_width, &p->pixel_height);
  // SDL2 has no display scale of its own: a drawable larger than the window is the system scaling it; otherwise
  // a display of 120 DPI or more (125 %) asks the launcher to scale itself.
  float d = 1.0f;
  if (w > 0 && p->pixel_width != w) {
    d = float(p->pixel_width) / float(w);
  } else {
    const float hdpi = lsdl_window_hdpi(p->window);
    if (hdpi >= 120.0f) d = hdpi / 96.0f;
  }
  if (!(d > 0.0f)) d = 1.0f;
  float forced = 0.0f;
  p->ui_scale = forced_scale(&forced) ? forced : d;
  p->unit_scale = 1.0f;
  p->logical_width = w;
  p->logical_height = h;
  if (p->ui_scale > 1.0f && w > 0 && p->pixel_width == w) {
    p->logical_width = int(float(w) / p->ui_scale);
    p->logical_height = int(float(p->pixel_height) / p->ui_scale);
    if (p->logical_width > 0) p->unit_scale = float(w) / float(p->logical_width);
  }
}

void launcher_platform_maximize(LauncherPlatform* p) {
  if (!p || !p->window) return;
  lsdl_maximize_window(p->window);
  launcher_platform_refresh_metrics(p);
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* image_path) {
  if (!p || !p->window || !image_path || !*image_path) return;
  int w = 0, h = 0;
  uint8_t* px = launcher_image_load_rgba(image_path, &w, &h);
  if (!px) return;
  lsdl_set_window_icon_rgba(p->window, px, w, h);
  launcher_image_free(px);
}

void launcher_platform_present(LauncherPlatform* p) {
  if (p && p->window) lsdl_swap_window(p->window);
}

void launcher_platform_close(LauncherPlatform* p) {
  if (!p) return;
  lsdl_delete_gl_context(p->gl_context);
  p->gl_context = nullptr;
  lsdl_destroy_window(p->window);
  p->window = nullptr;
  if (s_quit_sdl) lsdl_quit();
}

}  // extern "C"
