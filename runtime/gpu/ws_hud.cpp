// HUD anchoring and screen-space transforms: the per-primitive corrections the GP0 decoder applies just before
// drawing (squash about an anchor in stretch mode, outward shifts and widening in native-wide mode), chosen from
// the tags, the explicit HUD anchors and the UI prepass items. Emulation thread only; nothing allocates.
//
// Index: stretch-mode anchoring · native-wide corrections · vertex reading and packet geometry
#include <algorithm>
#include <cmath>

#include "gpu/gpu_backend.h"
#include "gpu/ws_internal.h"

namespace ws {
namespace {
// Zero counts as positive. The callers add sgn(v) times half the divisor before dividing, so
// halves round away from zero on both sides; with v = 0 the added half truncates back to 0.
int32_t sgn(int64_t v) { return v < 0 ? -1 : 1; }

// The thirds rule: anchor 0, width / 2 or width for an element whose v = 6 x (distance from origin) + 3 x w.
int32_t thirds(int64_t v, int32_t width) {
  // Both tests are the element's centre against one and two thirds of the width, multiplied by 6
  // to stay in integers. With width 320, x = 90 and w = 20 give 600 < 640, so 0; x = 100 gives
  // 660, so 160; x = 210 gives 1320 > 1280, so 320. A centre exactly on either boundary belongs to
  // the middle.
  if (v < 2 * (int64_t)width) return 0;
  if (v <= 4 * (int64_t)width) return width / 2;
  return width;
}

// Rounds to nearest: at a ratio of 3:4 a width of 10 becomes (2 + 30) / 4 = 8. The floor of 1
// keeps a thin sprite from vanishing.
int32_t scale_w(int32_t w) {
  const int32_t xn = ld(g_cfg.xnum), xd = ld(g_cfg.xden);
  return std::max(1, (xd / 2 + xn * w) / xd);
}

// True when ws_nw_hud_shift places the primitive from its explicit anchor; the automatic UI
// transforms must then leave it alone, or it would be moved twice.
bool explicit_nw_anchor() {
  return ld(g_ws_mode) == 2 && !gpu_ws_present_native_43() && ws_explicit_hud_anchor_ex(nullptr, nullptr);
}

// Scales x about the item's horizontal anchor, then adds the split-screen offset. The offset comes
// last so that it is not scaled itself.
int32_t auto_x(const UiItem& it, int32_t x, double s) {
  const int32_t xn = ld(g_cfg.xnum), xd = ld(g_cfg.xden);
  int32_t d;
  // The exact comparison holds because ws_auto_ui_size returns the literal 1.0 for full size.
  if (s == 1.0)
    d = R(x - it.anchor_x);
  else
    d = (int32_t)std::lround(s * ((double)xn * (x - it.anchor_x) / xd));
  return it.anchor_x + d + ws_shared_ui_delta();
}
}  // namespace
}  // namespace ws

using namespace ws;

extern "C" {
// A size of 0 switches every host-packet path below off. The generation is only compared for
// equality, to notice new contents in ws_exec_view.
uint32_t g_bg2d_host_base = 0, g_bg2d_host_size = 0, g_bg2d_host_generation = 0;
// Ranges are half-open, so a zero-filled entry matches no address.
WsViewLayer g_ws_view_layers[8];

// ---- Stretch-mode anchoring ---------------------------------------------------------------------------------------
bool ws_projection_hud_anchor_ex(int32_t* anchor_x, int* projected) {
  // On each false return the outputs keep their old values, so callers read them only after true.
  if (!squashing() || gpu_ws_present_native_43()) return false;
  int side = 0, proj = 0;
  if (!ws_explicit_hud_anchor_ex(&side, &proj)) return false;
  const FrameGeom g = frame_geom();
  if (anchor_x) *anchor_x = side < 0 ? g.B : side == 0 ? g.B + g.W / 2 : g.B + g.W;
  if (projected) *projected = proj;
  return true;
}

// One displacement for the whole primitive, taken from its anchor relative to the frame centre.
// Adding the same value to every vertex keeps the shape and size; an anchor at the centre gives 0.
int32_t ws_projected_hud_shift(int32_t a) {
  const FrameGeom g = frame_geom();
  const int32_t k = g.B + g.W / 2;
  return (a - k) - (R(a) - R(k));
}

double ws_auto_ui_size(void) {
  const int32_t xn = ld(g_cfg.xnum), xd = ld(g_cfg.xden);
  // Full size is the answer whenever proportional sizing is off or mode 2 is in force; the test on
  // xd also guards the division below.
  if (!ld(g_cfg.auto_ui_proportional) || ld(g_ws_mode) == 2 || xd <= 0) return 1.0;
  // A 3:4 ratio gives q = 1 and full size. A narrower 4:7 gives q = 0.762 and a size of 0.873,
  // applied to both axes by the callers.
  const double q = (double)xn * (4.0 / 3.0) / (double)xd;
  return q >= 1.0 ? 1.0 : std::sqrt(q);
}

// The anchor maps to itself. With ratio 4:7 and s = 0.873, a point 100 right of the anchor lands
// at 57.14 * 0.873, rounded to 50.
int32_t ws_ui_x(int32_t x, int32_t anchor, double s) {
  if (s >= 1.0) return anchor + R(x - anchor);
  const int32_t xn = ld(g_cfg.xnum), xd = ld(g_cfg.xden);
  return anchor + (int32_t)std::lround(s * ((double)xn * (x - anchor) / xd));
}

// Read by each automatic transform while a shared item is drawn once per half; it stays in force
// until set again, so it has to return to -1 after the second copy.
int ws_shared_ui_copy_index = -1;
void ws_set_shared_ui_copy(int copy) { ws_shared_ui_copy_index = copy; }
// Moves the frame centre to the centre of the chosen half: with a width of 320, copy 0 gives 80 -
// 160 = -80 and copy 1 gives 240 - 160 = 80.
int32_t ws_shared_ui_delta(void) {
  if (ws_shared_ui_copy_index < 0) return 0;
  const int32_t w = frame_geom().W;
  return (ws_shared_ui_copy_index != 0 ? 3 * w / 4 : w / 4) - w / 2;
}

// An explicit HUD anchor takes precedence over the automatic item. A projected one is only
// translated, any other is squashed about its anchor; y changes only for automatic items drawn
// below full size.
bool ws_auto_ui_transform_part(int32_t* xs, int32_t* ys, int n) {
  int32_t anchor;
  int projected;
  if (ws_projection_hud_anchor_ex(&anchor, &projected)) {
    const int32_t shift = projected ? ws_projected_hud_shift(anchor) : 0;
    for (int i = 0; i < n; ++i) xs[i] = projected ? xs[i] + shift : anchor + R(xs[i] - anchor);
    return true;
  }
  // Tagged primitives are positioned through their tag, so an automatic transform on top would
  // apply a second correction.
  if (explicit_nw_anchor() || psx_ws_prim_is_tagged()) return false;
  const UiItem* it = ws_auto_ui_item();
  if (!it) return false;
  const double s = ws_auto_ui_size();
  for (int i = 0; i < n; ++i) {
    xs[i] = auto_x(*it, xs[i], s);
    if (s < 1.0) ys[i] = it->anchor_y + (int32_t)std::lround((ys[i] - it->anchor_y) * s);
  }
  // Counts automatic transforms only; the explicit-anchor path has returned before this.
  g_ui.transform_count++;
  return true;
}

// Accepts the vertices in any order, provided each sits on a different corner of the bounding box.
bool ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys) {
  const int32_t x0 = std::min({xs[0], xs[1], xs[2], xs[3]}), x1 = std::max({xs[0], xs[1], xs[2], xs[3]});
  const int32_t y0 = std::min({ys[0], ys[1], ys[2], ys[3]}), y1 = std::max({ys[0], ys[1], ys[2], ys[3]});
  // A quad collapsed to a line or a point has coinciding corners and cannot be classified.
  if (x0 == x1 || y0 == y1) return false;
  int seen = 0;
  for (int i = 0; i < 4; ++i) {
    int corner;
    if (xs[i] == x0 && ys[i] == y0)
      corner = 1;
    else if (xs[i] == x1 && ys[i] == y0)
      corner = 2;
    else if (xs[i] == x0 && ys[i] == y1)
      corner = 4;
    else if (xs[i] == x1 && ys[i] == y1)
      corner = 8;
    else
      return false;
    // Two vertices on one corner would leave another corner empty, as in a triangle drawn as a
    // quad.
    if (seen & corner) return false;
    seen |= corner;
  }
  return seen == 15;
}

bool ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys) {
  int32_t anchor;
  int projected;
  // Explicit anchors skip the size test below, so even a large panel follows its anchor.
  if (ws_projection_hud_anchor_ex(nullptr, nullptr)) return ws_auto_ui_transform_part(xs, ys, 4);
  (void)anchor;
  (void)projected;
  if (explicit_nw_anchor() || psx_ws_prim_is_tagged()) return false;
  const UiItem* it = ws_auto_ui_item();
  if (!it) return false;
  const FrameGeom g = frame_geom();
  const int32_t x0 = std::min({xs[0], xs[1], xs[2], xs[3]}), x1 = std::max({xs[0], xs[1], xs[2], xs[3]});
  const int32_t y0 = std::min({ys[0], ys[1], ys[2], ys[3]}), y1 = std::max({ys[0], ys[1], ys[2], ys[3]});
  // Leaves full-screen pictures and large panels unsquashed. In a 320x240 frame a 200x70 quad is
  // refused, since 200 > 160 and 70 > 60, while a 200x50 bar is still treated as UI.
  if ((x0 <= g.B && x1 >= g.B + g.W && y0 <= 0 && y1 >= g.H) || (x1 - x0 > g.W / 2 && y1 - y0 > g.H / 4)) return false;
  if (!ws_axis_aligned_quad(xs, ys)) return ws_auto_ui_transform_part(xs, ys, 4);
  const double s = ws_auto_ui_size();
  for (int i = 0; i < 4; ++i) {
    xs[i] = auto_x(*it, xs[i], s);
    if (s < 1.0) ys[i] = it->anchor_y + (int32_t)std::lround((ys[i] - it->anchor_y) * s);
  }
  g_ui.transform_count++;
  return true;
}

// In and out values are written only when the result is true. An explicit projected anchor moves x
// and keeps the size; an unprojected one also scales the width.
bool ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  if (*w <= 0) return false;
  int32_t anchor;
  int projected;
  if (ws_projection_hud_anchor_ex(&anchor, &projected)) {
    if (projected) {
      *x += ws_projected_hud_shift(anchor);
    } else {
      *x = anchor + R(*x - anchor);
      *w = scale_w(*w);
    }
    return true;
  }
  if (explicit_nw_anchor() || psx_ws_prim_is_tagged()) return false;
  const FrameGeom g = frame_geom();
  // Same limits as for quads, so a panel is treated alike whether it is drawn as a rectangle or a
  // polygon.
  if ((*x <= g.B && *x + *w >= g.B + g.W && *y <= 0 && *y + *h >= g.H) || (*w > g.W / 2 && *h > g.H / 4)) return false;
  const UiItem* it = ws_auto_ui_item();
  if (!it) return false;
  const double s = ws_auto_ui_size();
  if (s >= 1.0) {
    *x = it->anchor_x + ws_shared_ui_delta() + R(*x - it->anchor_x);
    *w = scale_w(*w);
  } else {
    // Both edges are transformed and the width is their difference. Neighbouring rectangles that
    // share an edge thus still meet after rounding, which scaling x and w separately would not
    // ensure.
    const int32_t x0 = ws_ui_x(*x, it->anchor_x, s), x1 = ws_ui_x(*x + *w, it->anchor_x, s);
    *x = x0 + ws_shared_ui_delta();
    *w = std::max(1, x1 - x0);
    // The vertical edges are handled the same way, relative to the item's vertical anchor.
    const int32_t top = (int32_t)std::lround((*y - it->anchor_y) * s);
    const int32_t bottom = (int32_t)std::lround((*y + *h - it->anchor_y) * s);
    *y = it->anchor_y + top;
    *h = std::max(1, bottom - top);
  }
  g_ui.transform_count++;
  return true;
}

// Returns the new width, or 0 when the sprite is to be drawn unchanged; scale_w and the rectangle
// transform never yield less than 1, so 0 is unambiguous for a positive width. The tag's anchor is
// tried first, then the automatic item, then the thirds rule if HUD sprite squash is on.
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t* y, int32_t w, int32_t* h) {
  if (!squashing() || gpu_ws_present_native_43()) return 0;
  int32_t anchor;
  if (!ws_tagged_anchor(&anchor)) {
    // A copy, because the transform overwrites the width it is given.
    int32_t nw = w;
    if (ws_auto_ui_transform_rect(x, y, &nw, h)) return nw;
    if (!ld(g_cfg.hud_sprt)) return 0;
    const FrameGeom g = frame_geom();
    anchor = g.B + thirds(6 * (int64_t)(*x - g.B) + 3 * (int64_t)w, g.W);
  }
  *x = anchor + R(*x - anchor);
  return scale_w(w);
}

// The anchor is relative to the same origin as x: 0, half the width or the full width.
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width) {
  return thirds(6 * (int64_t)x + 3 * (int64_t)w, width);
}

bool ws_screen_transform_quad(int32_t* xs) {
  const TagEntry* t = ws_screen_tag_entry();
  if (!t) return false;
  // A non-empty source range selects stretching and keeps the divisor below above zero; otherwise
  // the tag holds a single anchor.
  if (t->src_left < t->src_right) {
    const int64_t left = t->src_left, right = t->src_right;
    const int64_t l = t->target_left + R((int32_t)left - t->target_left);
    const int64_t r = t->target_right + R((int32_t)right - t->target_right);
    for (int i = 0; i < 4; ++i) {
      const int64_t p = (xs[i] - left) * (r - l);
      // Linear map of the source range onto l..r in 64 bits. With source 0..100 and l..r = 10..85,
      // x = 50 gives (3750 + 50) / 100 = 38, hence 48. Vertices outside the range are
      // extrapolated.
      xs[i] = (int32_t)(l + (p + sgn(p) * ((right - left) / 2)) / (right - left));
    }
  } else {
    for (int i = 0; i < 4; ++i) xs[i] = t->anchor_x + R(xs[i] - t->anchor_x);
  }
  return true;
}

// ---- Native-wide corrections ----------------------------------------------------------------------------------
int32_t ws_nw_hud_shift(int32_t x, int32_t w) {
  // The first rule that applies decides: world tag, HUD tag side, explicit anchor, then the
  // position on screen. The result is added to x; 0 means no move.
  if (!nw_active()) return 0;
  const int32_t off = ws_nw_configured_offset();
  if (g_bg2d_host_size != 0 && ws_tagged_world_primitive()) return 0;
  if (off <= 0) return 0;
  const int side = ws_tagged_hud_side();
  if (side == -1 || side == 1) {
    int32_t s = side * off;
    // Takes the sampled view's shift back out of the HUD offset. Only a sample from this frame or
    // the one before counts; the unsigned difference also survives counter wrap.
    if (ws_view_enabled() && g_view_frame != -1 && now() - (uint32_t)g_view_frame <= 1u) s -= g_view[2];
    return s;
  }
  int es = 0;
  if (ws_explicit_hud_anchor_ex(&es, nullptr)) return es > 0 ? off : es < 0 ? -off : 0;
  // The mask drops the segment bits, so cached and uncached addresses of the same packet compare
  // equal. A source of -1 means no address and is excluded below.
  const uint32_t src = (uint32_t)g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF;
  const uint32_t lo = g_cfg.nw_left_hud_lo, hi = g_cfg.nw_left_hud_hi;
  const bool in_range = g_gpu.gp0_cmd_source_addr != -1 && lo < hi && src >= lo && src < hi;
  if (!(in_range || ld(g_cfg.nw_hud_corners))) return 0;
  if (ld(g_cfg.anchor_addr) && !ld(g_cfg.nw_hud_tag_rects) && psx_ws_prim_is_tagged()) return 0;
  const int32_t dx = ws_disp_x(), dw = ws_disp_w();
  // The thirds rule again, giving outward moves: with a display width of 320 and an offset of 53,
  // x - dx = 8 and w = 16 give 96 < 640, so -53.
  const int64_t v = 3 * (int64_t)w + 6 * (int64_t)(x - dx);
  if (v > 4 * (int64_t)dw) return off;
  if (v < 2 * (int64_t)dw) return -off;
  return 0;
}

void ws_nw_hud_shift_vertices(int32_t* xs, int n) {
  int32_t shift = 0;
  int side = 0;
  if (ws_explicit_hud_anchor_ex(&side, nullptr)) {
    const int32_t off = ws_nw_configured_offset();
    shift = side > 0 ? off : side < 0 ? -off : 0;
  } else if (ld(g_cfg.anchor_addr)) {
    // With a sprite anchor address configured, polygons without an explicit anchor stay where they
    // are.
    return;
  } else {
    // The bounding box decides for the whole polygon; judging vertices one by one could pull a
    // shape across a third's boundary apart.
    int32_t mn = xs[0], mx = xs[0];
    for (int i = 1; i < n; ++i) {
      mn = std::min(mn, xs[i]);
      mx = std::max(mx, xs[i]);
    }
    shift = ws_nw_hud_shift(mn, mx - mn);
  }
  for (int i = 0; i < n; ++i) xs[i] += shift;
}

// Gives the margin only when the drawing area belongs to the picture, so off-screen targets such
// as texture pages are not widened.
int draw_area_wide_x_margin(void) {
  if (!nw_active()) return 0;
  const int32_t off = ws_nw_configured_offset();
  if (off <= 0) return 0;
  const GpuRegs& r = g_gpu;
  const int left = (int)r.draw_area_left, right = (int)r.draw_area_right, top = (int)r.draw_area_top,
            bottom = (int)r.draw_area_bottom;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  int32_t bx, vw;
  if (ws_local_viewport_layout(&bx, &vw, nullptr, nullptr) && vw > 0 && d.height > 0 && right >= bx && left < bx + vw &&
      bottom >= top)
    return off;
  if (!d.depth24 && !d.disabled && d.width > 0 && d.height > 0 && right >= d.display_x &&
      left < d.display_x + d.width && bottom >= d.display_y && top < d.display_y + d.height)
    return off;
  // A target whose left edge is a recorded framebuffer base qualifies even while it is not on
  // display, as with double buffering.
  for (int i = 0; i < g_ws_fb_n && i < 4; ++i)
    if (left == g_ws_fb_base[i]) return off;
  return 0;
}

bool ws_expand_fullscreen_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  if (!nw_active()) return false;
  const int32_t off = ws_nw_configured_offset();
  if (off <= 0) return false;
  const FrameGeom g = frame_geom();
  // The rectangle must cover the entire frame. With an offset of 53, x = 0 and w = 320 become -53
  // and 426; y and height stay.
  if (!(*x <= g.B && *y <= 0 && *x + *w >= g.B + g.W && *y + *h >= g.H)) return false;
  *x -= off;
  *w += 2 * off;
  return true;
}

bool ws_nw_backdrop_stretch_quad(int32_t* xs, const int32_t* us) {
  if (!ld(g_cfg.nw_backdrop) || !nw_active() || ws_explicit_hud_anchor_ex(nullptr, nullptr)) return false;
  const int32_t off = ws_nw_configured_offset();
  if (off <= 0) return false;
  const FrameGeom g = frame_geom();
  const int32_t x0 = std::min({xs[0], xs[1], xs[2], xs[3]}), x1 = std::max({xs[0], xs[1], xs[2], xs[3]});
  const int32_t u0 = std::min({us[0], us[1], us[2], us[3]}), u1 = std::max({us[0], us[1], us[2], us[3]});
  // Allows 24 pixels of slack at each side. The texture span of at least 64 also excludes
  // untextured quads, whose u values are all 0.
  if (x0 > g.B + 24 || x1 < g.B + g.W - 24 || u1 - u0 < 64 || g.W <= 0) return false;
  for (int i = 0; i < 4; ++i) {
    // Each vertex must lie near an outer edge in both x and u, so a quad with a vertex in the
    // middle of the picture is not stretched.
    if (!(xs[i] - x0 <= 24 || x1 - xs[i] <= 24)) return false;
    if (!(us[i] - u0 <= 24 || u1 - us[i] <= 24)) return false;
  }
  const int64_t c = g.B + g.W / 2;
  for (int i = 0; i < 4; ++i) {
    const int64_t d = xs[i] - c;
    // Scales about the centre: with g.B = 0, width 320 and offset 53, x = 0 has d = -160 and gives
    // -68320 / 320 = -213, hence -53; x = 320 gives 373.
    xs[i] = (int32_t)(c + (d * (g.W + 2 * off) + sgn(d) * (g.W / 2)) / g.W);
  }
  return true;
}

bool ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys) {
  if (psx_ws_x_margin() <= 0 || g_gpu.gp0_cmd_source_addr == -1) return false;
  float scale = 1.0f;
  if (!ws_radial_lookup(psx_gpu_packet_key((uint32_t)g_gpu.gp0_cmd_source_addr), g_gpu.gp0_words_needed, &scale))
    return false;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const FrameGeom g = frame_geom();
  // A scale outside 1..64 or not finite leaves the vertices as they are, yet the function still
  // returns true because the packet is tagged.
  if (g.W > 0 && d.height >= 0 && std::isfinite(scale) && scale >= 1.0f && scale <= 64.0f) {
    const double cx = 0.5 * g.W, cy = 0.5 * g.H;
    for (int i = 0; i < 4; ++i) {
      xs[i] = (int32_t)std::llround((xs[i] - cx) * scale + cx);
      ys[i] = (int32_t)std::llround((ys[i] - cy) * scale + cy);
    }
  }
  return true;
}

// Writes up to two triples of position, matching source column and width, so out needs room for
// six values. Area 0..320, src_x 640, x 100, w 50 and pad 4 give {96, 736, 4} and {150, 790, 4}.
int ws_feedback_rect_spans(int32_t area_x, int32_t area_w, int32_t src_x, int32_t x, int32_t w, int32_t pad,
                           int32_t* out) {
  if (area_w <= 0 || w <= 0) return 0;
  int n = 0;
  if (x >= area_x && x < area_x + area_w) {
    out[3 * n] = x - pad;
    out[3 * n + 1] = src_x + x - area_x - pad;
    out[3 * n + 2] = pad;
    ++n;
  }
  // The right edge is exclusive, so it may equal the end of the area, while the left edge above
  // may not.
  if (x + w > area_x && x + w <= area_x + area_w) {
    out[3 * n] = x + w;
    out[3 * n + 1] = src_x + x + w - area_x;
    out[3 * n + 2] = pad;
    ++n;
  }
  return n;
}

// ---- Vertex reading and packet geometry -------------------------------------------------------------------------
uint32_t ws_bg2d_host_packet(void) {
  if (g_bg2d_host_size == 0 || g_gpu.gp0_cmd_source_addr == -1) return 0;
  const uint32_t src = (uint32_t)g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF, base = g_bg2d_host_base & 0x1FFFFFFF;
  // Both tests prevent unsigned wrap in the subtractions that follow.
  if (src < base + 4 || g_bg2d_host_size < 32) return 0;
  const uint32_t rel = src - base - 4;
  // Packets occupy 32-byte slots, and the source address points one word past the slot's start;
  // anything else is not a packet of this area.
  if (rel % 32 != 0 || rel > g_bg2d_host_size - 32) return 0;
  const uint32_t marker = psx_read_word(src + 24) & 0x7FFFFFFF;
  if (marker != 0x514A4247 && marker != 0x514A4248) return 0;
  return src - 4;
}

int gpu_ws_vertex_x_wide(void) {
  if (g_bg2d_host_size == 0) return 0;
  if (ws_bg2d_host_packet()) return 1;
  return ld(g_ws_mode) == 2 && !gpu_ws_present_native_43() && ws_tagged_world_primitive();
}

void prim_sx_extent(uint8_t opcode, int32_t* min_x, int32_t* max_x) {
  const uint32_t* buf = g_gpu.gp0_cmd_buf;
  // Commands other than polygons have their single position in word 1, so both extents are equal.
  if ((opcode >> 5) != 1) {
    *min_x = *max_x = gpu_vertex_x(buf[1]);
    return;
  }
  const int n = (opcode & 8) ? 4 : 3;
  // Words per vertex: position, plus colour if gouraud, plus texture coordinates if textured.
  // Opcode 3Ch has four vertices with stride 3, so x is read from words 1, 4, 7 and 10.
  const int stride = 1 + ((opcode & 0x10) ? 1 : 0) + ((opcode & 4) ? 1 : 0);
  int32_t mn = INT32_MAX, mx = INT32_MIN;
  for (int i = 0; i < n; ++i) {
    const int32_t x = gpu_vertex_x(buf[1 + i * stride]);
    mn = std::min(mn, x);
    mx = std::max(mx, x);
  }
  *min_x = mn;
  *max_x = mx;
}

void ws_view_packet(int32_t* view) {
  const bool nw = ld(g_ws_mode) == 2 && !gpu_ws_present_native_43();
  const int32_t off = nw ? ws_nw_configured_offset() : 0;
  const uint32_t host = ws_bg2d_host_packet();
  // A host packet carries its own view after the drawing words, which overrides the layer and
  // sampled views.
  if (host && host != 4) {
    const uint32_t src = host + 4;
    const uint32_t marker = psx_read_word(src + 24) & 0x7FFFFFFF;
    int32_t x = (int32_t)psx_read_word(src + 12);
    if (marker == 0x514A4248) x = (int16_t)x;
    const int32_t a = (int32_t)psx_read_word(src + 16), b = (int32_t)psx_read_word(src + 20);
    // In native-wide mode with off = 53, x = 10, a = 3 and b = 5, xp is 63, the left margin 60 and
    // the right 38; together they make 2 * off - a - b = 98.
    const int32_t xp = x + (ld(g_ws_mode) == 2 ? off : 0);
    view[0] = xp - a;
    view[1] = (nw ? 2 * off : 0) - b - xp;
    view[2] = x;
    view[3] = a;
    view[4] = b;
    return;
  }
  if (ws_view_enabled()) {
    const uint32_t src = (uint32_t)g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF;
    for (int k = 0; k < 7 && g_gpu.gp0_cmd_source_addr != -1; ++k) {
      const WsViewLayer& l = g_ws_view_layers[k];
      // The first matching layer wins, and one not refreshed since the previous frame is ignored.
      if (src >= l.begin && src < l.end && now() - l.frame <= 1u) {
        for (int i = 0; i < 5; ++i) view[i] = l.view[i];
        return;
      }
    }
    if (g_view_frame != -1 && now() - (uint32_t)g_view_frame <= 1u) {
      for (int i = 0; i < 5; ++i) view[i] = g_view[i];
      return;
    }
  }
  // Without a view the margins are symmetric, and shift and pads are zero.
  view[0] = view[1] = off;
  view[2] = view[3] = view[4] = 0;
}

// The executor's per-command view: clears the margins of the drawing target once per frame (or host-arena
// generation) while a view moves the picture, then hands the command's view to the back end.
static uint32_t s_row_frame[512], s_row_generation[512];

void ws_exec_view(uint8_t cmd) {
  const bool host = g_bg2d_host_size != 0;
  if (!(g_view_camera || ld(g_cfg.view_manual) || host)) return;
  if (cmd < 0x20 || cmd > 0x7F) return;
  const bool nw = nw_active();
  const bool view_on = ws_view_enabled();
  if (!view_on && !(host && nw && ws_disp_w() <= 384)) return;
  const bool sampled = view_on && g_view_frame != -1 && now() - (uint32_t)g_view_frame <= 1u;
  const int32_t pads = sampled ? (g_view[3] | g_view[4]) : 0;
  const GpuRegs& r = g_gpu;
  if (r.draw_area_top < 512 && (host || pads != 0)) {
    const uint32_t top = r.draw_area_top;
    // The frame stamp is stored plus one, so the zero-filled table reads as never cleared even at
    // frame 0.
    const bool stale = host ? s_row_generation[top] != g_bg2d_host_generation : s_row_frame[top] != now() + 1;
    bool base = false;
    for (int i = 0; i < g_ws_fb_n && i < 4; ++i) base = base || g_ws_fb_base[i] == (int)r.draw_area_left;
    if (stale && base) {
      s_row_frame[top] = now() + 1;
      s_row_generation[top] = g_bg2d_host_generation;
      // Has to run before the first command draws into this buffer; the stamps keep later commands
      // from wiping what was already drawn. The bottom row is inclusive, hence the + 1.
      gr_wide_clear_margins((int)r.draw_area_left, (int)top, (int)r.draw_area_bottom - (int)top + 1, 0, 3);
    }
  }
  int32_t v[5];
  ws_view_packet(v);
  int32_t shift = v[2], lp = v[3], rp = v[4];
  if (nw) {
    const uint32_t src = (uint32_t)g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF;
    const uint32_t lo = g_cfg.nw_left_hud_lo, hi = g_cfg.nw_left_hud_hi;
    const bool left_hud = g_gpu.gp0_cmd_source_addr != -1 && lo < hi && src >= lo && src < hi;
    // HUD pieces get a zero view so that they stay fixed while the picture moves. With a host
    // area, world-tagged primitives keep theirs even if they have an explicit anchor.
    if (left_hud || ((!host || !ws_tagged_world_primitive()) && ws_explicit_hud_anchor_ex(nullptr, nullptr)))
      shift = lp = rp = 0;
  }
  gr_wide_set_view(view_on ? 1 : 0, shift, lp, rp);
}

int ws_view_packet_shift(void) {
  if (ld(g_ws_mode) != 2) return 0;
  int32_t v[5];
  ws_view_packet(v);
  return v[2];
}

}  // extern "C"
