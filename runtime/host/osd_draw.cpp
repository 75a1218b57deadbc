// The on-screen display drawn through an SDL renderer: the notification picture, the volume bar, the rewind strip
// and the menu picture, each from a cached streaming texture, scaled by the screen's height as the OpenGL
// presenters scale them. Drawn on the output's own pixels, past the software presenter's 640 x 480 logical size, so
// that both presenters place and scale the pictures alike (whole-number scales, the menu over the whole window).
// Called by the software presenter and the pause and menu loops; main (guest) thread.
#include <cmath>

#include "host/disc_tray.h"
#include "host/host_sdl.h"
#include "host/osd.h"
#include "state/rewind.h"

namespace {
// The four pictures' textures: notification, volume bar, rewind strip, menu.
HostBlitSlot s_slots[4];
}  // namespace

extern "C" void host_osd_draw_sdl(SDL_Renderer* renderer) {
  if (!renderer) return;
  int logical_w = 0, logical_h = 0;
  host_sdl_render_lift_logical_size(renderer, &logical_w, &logical_h);
  int w = 0, h = 0;
  host_sdl_render_screen_size(renderer, &w, &h);
  if (w <= 0) w = 640;
  if (h <= 0) h = 480;
  int s = h / 480;
  s = s < 1 ? 1 : s > 8 ? 8 : s;
  const int m = 8 * s;

  const uint32_t* px[4] = {};
  int32_t iw[4] = {}, ih[4] = {};
  const bool shown[4] = {host_osd_image(&px[0], &iw[0], &ih[0]) != 0,
                         host_osd_volume_image(&px[1], &iw[1], &ih[1]) != 0,
                         psx_rewind_overlay_image(&px[2], &iw[2], &ih[2]) != 0,
                         psx_host_menu_overlay_image(&px[3], &iw[3], &ih[3]) != 0};
  if (shown[0]) host_sdl_blit_argb(renderer, &s_slots[0], px[0], iw[0], ih[0], m, m, s * iw[0], s * ih[0]);
  if (shown[1]) {
    int x = w - m - s * iw[1];
    if (x <= 0) x = m;
    const int y = h > s * ih[1] ? (h - s * ih[1]) / 2 : m;
    host_sdl_blit_argb(renderer, &s_slots[1], px[1], iw[1], ih[1], x, y, s * iw[1], s * ih[1]);
  }
  if (!shown[0] && !shown[1] && !shown[2] && !shown[3]) host_osd_present_done();
  if (shown[2]) {
    const int dh = int64_t(ih[2]) * h >= 3840 ? int(int64_t(ih[2]) * h / 480) : ih[2];
    const int top = h - int(std::lround(psx_rewind_slide() * float(dh)));
    host_sdl_blit_argb(renderer, &s_slots[2], px[2], iw[2], ih[2], 0, top, w, dh);
  }
  if (shown[3]) host_sdl_blit_argb(renderer, &s_slots[3], px[3], iw[3], ih[3], 0, 0, w, h);
  host_sdl_render_restore_logical_size(renderer, logical_w, logical_h);
}
