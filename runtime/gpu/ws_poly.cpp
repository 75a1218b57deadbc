// The widescreen adjustments of polygon vertices, per polygon family, that the GP0 executor applies after the
// rejection test and before the drawing offset: automatic UI squash, explicit and tagged HUD anchors, screen
// transforms, backdrop stretch, radial and screen masks, full-screen quads and the split-screen divider.
// Emulation thread only; nothing allocates.
#include <algorithm>

#include "gpu/gpu_backend.h"
#include "gpu/ws_internal.h"

namespace ws {
namespace {
constexpr uint32_t kSemiBit = 1u << 25;

void semi(uint32_t cmd_word) { gr_set_semi_transparency((cmd_word & kSemiBit) ? 1 : 0, (int)g_gpu.semi_transparency); }

bool rect_shaped(const int32_t* x, const int32_t* y) {
  return x[0] == x[2] && x[1] == x[3] && y[0] == y[1] && y[2] == y[3];
}

// An opaque black quad down the middle of a split screen: drawn into VRAM only, never onto the wide surface.
bool split_divider(uint32_t cmd_word, const int32_t* x, const int32_t* y) {
  if ((cmd_word & 0xFFFFFF) != 0 || (cmd_word & kSemiBit) || !rect_shaped(x, y) || !nw_active() ||
      !ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr))
    return false;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const int32_t ox = g_gpu.draw_offset_x, cx = d.display_x + d.width / 2;
  if (!(x[0] + ox >= cx - 1 && x[1] + ox <= cx + 1 && y[0] <= 0 && x[0] < x[1] && y[2] >= d.height)) return false;
  gr_wide_disable_target();
  gr_set_semi_transparency(0, (int)g_gpu.semi_transparency);
  gr_draw_flat_rect(x[0] + ox, y[0] + g_gpu.draw_offset_y, x[1] - x[0], y[2] - y[0], 0);
  ws_nw_sync_target();
  return true;
}

// A tagged screen-mask quad reaches into the margins with flat pieces of its colour; true when tagged.
bool screen_mask_pieces(uint32_t cmd_word, const int32_t* x, const int32_t* y) {
  const int32_t src = g_gpu.gp0_cmd_source_addr;
  if (!nw_active() || src == -1) return false;
  if (anchor_lookup(g_tags.screen_mask, psx_gpu_packet_key((uint32_t)src), 5, nullptr, nullptr) != 1) return false;
  const int32_t m = draw_area_wide_x_margin();
  const FrameGeom g = frame_geom();
  if (m <= 0 || g.W <= 0) return true;
  const int32_t w = g.W, h = g.H, ox = g_gpu.draw_offset_x, oy = g_gpu.draw_offset_y;
  const uint16_t colour = gpu_c15(cmd_word);
  const auto piece = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    if (x1 <= x0 || y1 <= y0) return;
    semi(cmd_word);
    gr_draw_flat_rect(x0 + ox, y0 + oy, x1 - x0, y1 - y0, colour);
  };
  const bool band = x[0] == x[2] && x[0] <= 0 && x[1] == x[3] && x[1] >= w && y[0] == y[1] && y[1] < y[2] &&
                    y[2] == y[3] && ((y[0] <= 0 && y[2] < h) || (y[0] > 0 && y[2] >= h));
  if (band) {
    if (x[0] > -m) piece(-m, x[0], y[0], y[2]);
    if (x[1] < w + m) piece(x[1], w + m, y[0], y[2]);
    return true;
  }
  const bool full_height = y[0] == 0 && y[1] == 0 && y[2] == h && y[3] == h;
  if (full_height && x[0] == x[2] && x[0] <= 0 && x[0] > -m && x[0] < x[1] && x[0] < x[3]) piece(-m, x[0], 0, h);
  if (full_height && x[1] == x[3] && x[1] >= w && x[1] < w + m && x[0] < x[1] && x[2] < x[1]) piece(x[1], w + m, 0, h);
  return true;
}

bool flat_quad(uint32_t cmd_word, int32_t* x, int32_t* y, const int32_t* us) {
  if (split_divider(cmd_word, x, y)) return true;
  const bool radial = ws_nw_radial_mask_transform(x, y);
  const bool mask = screen_mask_pieces(cmd_word, x, y);
  if (!mask && !radial) ws_auto_ui_transform_quad(x, y);
  ws_screen_transform_quad(x);
  if (rect_shaped(x, y) && y[0] <= 0 && x[0] <= 0 && x[1] >= ws_disp_w() && y[2] >= frame_geom().H) {
    int32_t rx = x[0], ry = y[0], rw = x[1] - x[0], rh = y[2] - y[0];
    ws_expand_fullscreen_rect(&rx, &ry, &rw, &rh);
    semi(cmd_word);
    gr_draw_flat_rect(rx + g_gpu.draw_offset_x, ry + g_gpu.draw_offset_y, rw, rh, gpu_c15(cmd_word));
    return true;
  }
  if (!mask && !radial) {
    ws_nw_backdrop_stretch_quad(x, us);
    ws_nw_hud_shift_vertices(x, 4);
  }
  return false;
}
}  // namespace
}  // namespace ws

using namespace ws;

extern "C" bool ws_poly_adjust(uint32_t cmd_word, int32_t* x, int32_t* y, const int32_t* us) {
  if (ld(g_ws_mode) == 0) return false;
  const uint8_t cmd = (uint8_t)(cmd_word >> 24);
  const bool quad = cmd & 8, textured = cmd & 4, shaded = cmd & 0x10;
  if (!quad) {
    ws_auto_ui_transform_part(x, y, 3);
    ws_nw_hud_shift_vertices(x, 3);
    return false;
  }
  if (!shaded && !textured) return flat_quad(cmd_word, x, y, us);
  if (!shaded) {  // 2Ch textured quad
    int32_t a;
    if (ws_tagged_anchor(&a))
      for (int i = 0; i < 4; ++i) x[i] = a + R(x[i] - a);
    ws_auto_ui_transform_quad(x, y);
    ws_nw_backdrop_stretch_quad(x, us);
    ws_nw_hud_shift_vertices(x, 4);
    return false;
  }
  if (!textured) {  // 38h shaded quad
    if (ws_nw_radial_mask_transform(x, y)) return false;
    ws_screen_transform_quad(x);
    ws_auto_ui_transform_quad(x, y);
    ws_nw_backdrop_stretch_quad(x, us);
    ws_nw_hud_shift_vertices(x, 4);
    return false;
  }
  ws_screen_transform_quad(x);  // 3Ch shaded textured quad
  ws_auto_ui_transform_quad(x, y);
  ws_nw_hud_shift_vertices(x, 4);
  return false;
}
