// GP0 rectangles 60h-7Fh and their widescreen work: HUD anchoring and squashing, tiling of tagged strips, margin
// clears, repeats and feedback copies, the split-screen divider and the background-layer host sprites. Called by
// the GP0 executor for every rectangle packet. Emulation thread only; nothing allocates.
//
// Index: helpers · flat rectangles · textured rectangles · fixed-size rectangles · entry
#include <algorithm>

#include "core/machine_renderer_calls.h"
#include "gpu/gpu_backend.h"
#include "gpu/ws_internal.h"

namespace ws {
namespace {
// These are the two lowest bits of the opcode byte: 65h has the raw bit set, 66h the
// semi-transparency bit.
constexpr uint32_t kRawBit = 1u << 24, kSemiBit = 1u << 25;

// All four edges are inclusive, so a width is right - left + 1.
struct Bounds {
  int left, right, top, bottom;
};

// The drawing area, widened horizontally by the widescreen margin as the triangle bounding-box test widens it.
Bounds wide_bounds() {
  const GpuRegs& r = g_gpu;
  Bounds b{(int)r.draw_area_left, (int)r.draw_area_right, (int)r.draw_area_top, (int)r.draw_area_bottom};
  if (ld(g_ws_mode) == 2) draw_area_widen(&b.left, &b.right);
  return b;
}

// The rectangle's own far edge is exclusive: x = 10 with w = 5 covers 10 to 14 and is outside when
// b.left is 15.
bool outside(const Bounds& b, int x, int y, int w, int h) {
  return x + w <= b.left || x > b.right || y + h <= b.top || y > b.bottom;
}

int32_t scale_about(int32_t x, int32_t a) { return a + R(x - a); }
// Rounds to the nearest pixel and never returns less than 1, so thin elements survive: at 3/4, 16
// becomes 12 and 1 stays 1. A width of 0 would also become 1, which is why callers test w > 0
// first.
int32_t scale_width(int32_t w) {
  const int32_t xn = ld(g_cfg.xnum), xd = ld(g_cfg.xden);
  return std::max(1, (xd / 2 + w * xn) / xd);
}

// ws_nw_hud_shift() without the call outside native-wide (it answers 0 there).
int32_t hud_shift(int32_t x, int32_t w) { return ld(g_ws_mode) == 2 ? ws_nw_hud_shift(x, w) : 0; }

bool live_squash() { return squashing() && !gpu_ws_present_native_43(); }

// The view the screen-space rules of rectangles use: base x and width (local viewport, else the display).
void view_of(int32_t* b, int32_t* v) {
  int32_t bx, vw;
  if (ws_local_viewport_layout(&bx, &vw, nullptr, nullptr)) {
    *b = bx;
    *v = vw;
  } else {
    *b = 0;
    *v = ws_disp_w();
  }
}

// Gives the packet's address as the key for tag lookups. Masking makes the mirrors of one address
// equal, so 0x80012340 yields 0x00012340. On false, *src is left unset.
bool source_in_ram(uint32_t* src) {
  const int32_t s = g_gpu.gp0_cmd_source_addr;
  if (s == -1 || ((uint32_t)s & 3) || !guest_range_ok((uint32_t)s, 4)) return false;
  *src = (uint32_t)s & 0x1FFFFFFF;
  return true;
}

// C++ division truncates toward zero, which would pick the wrong repeat to the left of the origin:
// -7 / 4 gives -1, while this returns -2. The divisor must not be zero.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

struct Tex {
  int u0, v0;
  uint16_t clut_x, clut_y, page;
};
// The CLUT column is stored in steps of 16 pixels. For 0x12345678 the result is u0 = 120, v0 = 86,
// clut_x = 52 * 16 = 832 and clut_y = 72. The page comes from the current GPU state, not from this
// word.
Tex decode_tex(uint32_t t) {
  return {(int)(t & 0xFF), (int)((t >> 8) & 0xFF), (uint16_t)(((t >> 16) & 0x3F) * 16), (uint16_t)((t >> 22) & 0x1FF),
          gpu_texpage_bits()};
}

void set_modulation(uint32_t cmd_word) {
  gr_set_color_modulation((int)(cmd_word & 0xFF), (int)((cmd_word >> 8) & 0xFF), (int)((cmd_word >> 16) & 0xFF),
                          (cmd_word & kRawBit) ? 1 : 0);
  gr_set_semi_transparency((cmd_word & kSemiBit) ? 1 : 0, (int)g_gpu.semi_transparency);
}

// ---- Flat rectangles ------------------------------------------------------------------------------------------
bool split_divider(uint32_t cmd_word, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t size_word) {
  // Only an opaque black rectangle in native-wide mode with a local viewport can be the divider; a
  // false return leaves the packet to the normal path.
  if ((cmd_word & 0xFFFFFF) != 0 || (cmd_word & kSemiBit) || !nw_active()) return false;
  if (!ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr)) return false;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const int32_t ox = g_gpu.draw_offset_x, cx = d.display_x + d.width / 2;
  // The bar must lie within one pixel of the display centre and span its full height. With
  // display_x = 0 and a width of 320, that means a left edge of at least 159 and a right edge of
  // at most 161.
  if (!(x + ox >= cx - 1 && x + w + ox <= cx + 1 && y <= 0 && (size_word & 0xFFFF) != 0 && y + h >= d.height))
    return false;
  // The wide target is off for this one draw only; the sync has to follow the draw so that later
  // packets do not inherit the disabled state.
  gr_wide_disable_target();
  gr_set_semi_transparency(0, (int)g_gpu.semi_transparency);
  gr_draw_flat_rect(x + ox, y + g_gpu.draw_offset_y, w, h, 0);
  ws_nw_sync_target();
  return true;
}

void flat_variable(uint32_t cmd_word) {
  const uint32_t* buf = g_gpu.gp0_cmd_buf;
  int32_t x = gpu_vertex_x(buf[1]), y = gpu_vertex_y(buf[1]);
  // Oversized values are clamped here, whereas textured_variable masks them: a width of 1024
  // becomes 1023 here and 0 there.
  int32_t w = std::min<int32_t>((int32_t)(buf[2] & 0xFFFF), 1023), h = std::min<int32_t>((int32_t)(buf[2] >> 16), 511);
  // Must run before any transform, because the test compares the packet's own coordinates with the
  // display centre.
  if (split_divider(cmd_word, x, y, w, h, buf[2])) return;
  ws_expand_fullscreen_rect(&x, &y, &w, &h);
  if (live_squash() && w > 0) {
    // An explicit tag takes precedence; the automatic UI rule is tried only for untagged
    // rectangles.
    if (const TagEntry* t = ws_screen_tag_entry()) {
      x = scale_about(x, t->anchor_x);
      w = scale_width(w);
    } else {
      ws_auto_ui_transform_rect(&x, &y, &w, &h);
    }
  }
  x += hud_shift(x, w);
  if (w < 1 || h < 1) return;
  x += g_gpu.draw_offset_x;
  y += g_gpu.draw_offset_y;
  if (outside(wide_bounds(), x, y, w, h)) return;
  gr_set_semi_transparency((cmd_word & kSemiBit) ? 1 : 0, (int)g_gpu.semi_transparency);
  gr_draw_flat_rect(x, y, w, h, gpu_c15(cmd_word));
}

// ---- Textured rectangles ----------------------------------------------------------------------------------------
void reveal_clear(int32_t y, int32_t h) {
  uint32_t src;
  if (!nw_active() || h <= 0 || !source_in_ram(&src)) return;
  if (anchor_lookup(g_tags.reveal_clear, src, g_gpu.gp0_words_needed, nullptr, nullptr) != 1) return;
  const GpuRegs& r = g_gpu;
  const int left = (int)r.draw_area_left, right = (int)r.draw_area_right, top = (int)r.draw_area_top,
            bottom = (int)r.draw_area_bottom;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  int32_t bx, vw, target = -1;
  if (ws_local_viewport_layout(&bx, &vw, nullptr, nullptr) && vw > 0 && d.height > 0 && right >= bx && left < bx + vw &&
      bottom >= top) {
    target = bx;
  } else if (!ld(g_ws_local_viewport) && !d.depth24 && !d.disabled && d.width > 0 && d.height > 0 && right >= d.display_x &&
             left < d.display_x + d.width && bottom >= d.display_y && top < d.display_y + d.height) {
    target = d.display_x;
  } else if (!ld(g_ws_local_viewport)) {
    // When the drawing area does not overlap the displayed buffer, its left edge is compared with
    // the recorded framebuffer bases, so a buffer not on display can still be found.
    for (int i = 0; i < g_ws_fb_n && i < 4; ++i)
      if (left == g_ws_fb_base[i]) target = left;
  }
  if (target < 0) return;
  // Rows are clipped to the drawing area, whose bottom is inclusive, hence the + 1. With top 0, a
  // rectangle starting at -8 and 16 high clears rows 0 to 7.
  const int first = std::max(top, y + r.draw_offset_y), end = std::min(y + r.draw_offset_y + h, bottom + 1);
  if (end > first) gr_wide_clear_margins(target, first, end - first, 0, 3);
}

// Tiles a tagged strip across the view; false when the element is to be drawn untiled instead.
bool draw_tiled(uint32_t cmd_word, const TagEntry& t, int32_t x, int32_t y, int32_t w, int32_t h, Tex tex) {
  const int32_t p = t.tile_period;
  int32_t tw = t.tile_width;
  // Without a tile width, each copy repeats the packet's own rectangle. With one, the tile starts
  // at texture column 0, and x moves left by u0 to keep texels in place: x = 100, u0 = 32 becomes
  // x = 68, u0 = 0.
  if (tw < 1) {
    tw = w;
  } else {
    x -= tex.u0;
    tex.u0 = 0;
  }
  int32_t b, v;
  view_of(&b, &v);
  const int64_t xn = ld(g_cfg.xnum), xd = ld(g_cfg.xden), a = t.anchor_x;
  // The view edges are mapped back through the squash, so the tiles fill the view after scaling.
  // At 3/4 with anchor 160 and a view of 0 to 320, the range becomes -53 to 373.
  const int64_t L = a + (b - a) * xd / xn, Rr = a + (b + v - a) * xd / xn;
  // The extra tile on either side makes up for truncating division; the loop skips those that miss
  // the view. The caller guarantees p > 0.
  const int64_t k0 = (L - x) / p - 1, k1 = (Rr - x) / p + 1;
  // Decided before anything is drawn, so the caller can still draw the element untiled.
  if (k1 - k0 > 128) return false;
  if (k1 < k0) return true;
  set_modulation(cmd_word);
  const Bounds bd = wide_bounds();
  for (int64_t k = k0; k <= k1; ++k) {
    const int64_t tx = x + k * p;
    if (!(tx < Rr && L < tx + tw)) continue;
    // Both edges are scaled, rather than the left edge and a width. When the tile width equals the
    // period, one tile's right edge is then exactly the next one's left, and rounding opens no
    // seams.
    const int32_t s0 = scale_about((int32_t)tx, (int32_t)a), s1 = scale_about((int32_t)(tx + tw), (int32_t)a);
    const int32_t sw = s1 - s0;
    if (sw < 1) continue;
    const int32_t dx = s0 + g_gpu.draw_offset_x, dy = y + g_gpu.draw_offset_y;
    if (outside(bd, dx, dy, sw, h)) continue;
    gr_draw_textured_rect_scaled(dx, dy, sw, h, tex.u0, tex.v0, tex.u0 + tw, tex.v0 + h, tex.clut_x, tex.clut_y,
                                 tex.page);
  }
  return true;
}

// Repeats a tagged rectangle at its period into the strips of m pixels on either side of the view.
// The x and y passed in already include the draw offset; the copy inside the view is drawn by
// textured_variable.
void margin_repeats(int32_t x, int32_t y, int32_t w, int32_t h, const Tex& tex, int32_t m, int32_t v) {
  uint32_t src;
  if (m <= 0 || !source_in_ram(&src)) return;
  const GpuRegs& r = g_gpu;
  const int left = (int)r.draw_area_left;
  // Only a drawing area exactly as wide as the view qualifies, such as columns 0 to 319 for v =
  // 320.
  if ((int)r.draw_area_right - left + 1 != v) return;
  const int p = ws_repeat_rect_tag_lookup(0, src, g_gpu.gp0_words_needed);
  if (p <= 0) return;
  if (w < 1 || w > 256 || x < -8192 || x > 8192 || left > 1023 || v > 1024 || tex.u0 + w > 256 || m > 2048 || p > 4096)
    return;
  // Half-open ranges: with left = 0, v = 320 and m = 53 they are -53 to 0 and 320 to 373, end
  // excluded.
  const int64_t spans[2][2] = {{left - m, left}, {left + v, left + v + m}};
  int pieces = 0;
  for (const auto& s : spans)
    pieces += (int)std::max<int64_t>(0, floor_div(s[1] - 1 - x, p) - floor_div(s[0] - x - w, p));
  // Both margins are counted before the first draw, so too many pieces means no repeats at all,
  // not a partial set.
  if (pieces > 128) return;
  const Bounds bd = wide_bounds();
  for (const auto& s : spans) {
    // Visits just the copies that touch the span. With x = 0, w = p = 64 and the span -53 to 0,
    // only k = -1 remains: the copy at -64 is cut to start at -53, and its texture column moves on
    // by 11.
    for (int64_t k = floor_div(s[0] - x - w, p) + 1; k <= floor_div(s[1] - 1 - x, p); ++k) {
      const int64_t cx = x + k * p;
      const int32_t x0 = (int32_t)std::max<int64_t>(cx, s[0]), x1 = (int32_t)std::min<int64_t>(cx + w, s[1]);
      if (x1 <= x0 || outside(bd, x0, y, x1 - x0, h)) continue;
      gr_draw_textured_rect(x0, y, x1 - x0, h, tex.u0 + (int)(x0 - cx), tex.v0, tex.clut_x, tex.clut_y, tex.page);
    }
  }
}

void feedback_copies(uint32_t cmd_word, int32_t x, int32_t y, int32_t w, int32_t h, const Tex& tex, int32_t m,
                     int32_t v) {
  uint32_t src;
  if (m <= 0 || !source_in_ram(&src)) return;
  const GpuRegs& r = g_gpu;
  if ((int)r.draw_area_right - (int)r.draw_area_left + 1 != v) return;
  if (ws_repeat_rect_tag_lookup(1, src, g_gpu.gp0_words_needed) <= 0 || r.texpage_colors != 2) return;
  // A texture page step is 64 framebuffer columns, so page 5 with u0 = 16 reads from column 336.
  // The loop below looks for the recorded framebuffer containing that column.
  const int32_t tex_x = (int32_t)r.texpage_x * 64 + tex.u0;
  for (int i = 0; i < g_ws_fb_n && i < 4; ++i) {
    const int32_t base = g_ws_fb_base[i];
    if (tex_x < base || tex_x >= base + v) continue;
    // Room for two spans of three values: destination x, source x and width. A blend argument of
    // -1 marks an opaque copy, because 0 is itself a valid semi-transparency mode.
    int32_t out[6];
    const int n = ws_feedback_rect_spans((int32_t)r.draw_area_left, v, tex_x, x, w, m, out);
    for (int k = 0; k < n; ++k)
      gr_wide_feedback_rect(base, out[3 * k + 1], tex.v0 + (r.texpage_y ? 256 : 0), out[3 * k], y, out[3 * k + 2], h,
                            (int)(cmd_word & 0xFF), (int)((cmd_word >> 8) & 0xFF), (int)((cmd_word >> 16) & 0xFF),
                            (cmd_word & kRawBit) ? 1 : 0, (cmd_word & kSemiBit) ? (int)r.semi_transparency : -1);
    return;
  }
}

void textured_variable(uint32_t cmd_word) {
  const uint32_t* buf = g_gpu.gp0_cmd_buf;
  int32_t x = gpu_vertex_x(buf[1]), y = gpu_vertex_y(buf[1]);
  const int32_t w = (int32_t)(buf[3] & 0x3FF), h = (int32_t)((buf[3] >> 16) & 0x1FF);
  const Tex tex = decode_tex(buf[2]);
  // Runs before any drawing, so the clear cannot wipe what this rectangle puts in the margins.
  reveal_clear(y, h);
  if (h > 0 && w > 0) {
    const TagEntry* t = ld(g_ws_mode) == 1 ? ws_screen_tag_entry() : nullptr;  // only stretch mode tiles
    // A tiled element is finished here and skips the margin work below. If draw_tiled refuses, x,
    // y and tex are unchanged, as it works on copies.
    if (t && t->tile_period > 0 && draw_tiled(cmd_word, *t, x, y, w, h, tex)) return;
  }
  int32_t dw = w, dh = h;
  if (live_squash() && w > 0) {
    int32_t a;
    if (ws_tagged_anchor(&a)) {
      x = scale_about(x, a);
      dw = scale_width(w);
    } else if (!ws_auto_ui_transform_rect(&x, &y, &dw, &dh) && ld(g_cfg.hud_sprt)) {
      int32_t b, v;
      view_of(&b, &v);
      // Picks the left, centre or right anchor by the third of the view holding the rectangle's
      // centre; the factor 6 avoids fractions. With b = 0, v = 320 and w = 16, x = 20 gives 168,
      // below 640, so left; x = 152 gives 960, so centre; x = 290 gives 1788, above 1280, so
      // right.
      const int64_t k = 6 * (int64_t)x + 3 * (int64_t)w - 6 * (int64_t)b;
      a = k < 2 * (int64_t)v ? b : k <= 4 * (int64_t)v ? b + v / 2 : b + v;
      x = scale_about(x, a);
      dw = scale_width(w);
    }
  }
  x += hud_shift(x, w);  // the decoded width, not the drawn one
  if (dh < 1 || dw < 1) return;
  x += g_gpu.draw_offset_x;
  y += g_gpu.draw_offset_y;
  const Bounds bd = wide_bounds();
  // Being outside skips only this draw, not the margin work after it, since copies can be visible
  // when the original is not.
  if (!outside(bd, x, y, dw, dh)) {
    set_modulation(cmd_word);
    if (dw == w && dh == h)
      gr_draw_textured_rect(x, y, w, h, tex.u0, tex.v0, tex.clut_x, tex.clut_y, tex.page);
    else
      gr_draw_textured_rect_scaled(x, y, dw, dh, tex.u0, tex.v0, tex.u0 + w, tex.v0 + h, tex.clut_x, tex.clut_y,
                                   tex.page);
  }
  const int32_t m = draw_area_x_margin();
  if (m <= 0) return;
  int32_t b, v;
  view_of(&b, &v);
  margin_repeats(x, y, w, h, tex, m, v);
  feedback_copies(cmd_word, x, y, w, h, tex, m, v);
}

// ---- Fixed-size rectangles ------------------------------------------------------------------------------------
// A 16x16 background-layer host sprite: always 16 x 16, optionally mirrored or drawn with a live-CLUT bank.
void host_sprite(uint32_t cmd_word, uint32_t host, int32_t x, int32_t y, const Tex& tex) {
  // The bank is the upper half of its word, so 0x00030000 selects bank 3.
  const uint32_t flag = psx_read_word(host + 28), bank = psx_read_word(host + 16) >> 16;
  x += g_gpu.draw_offset_x;
  y += g_gpu.draw_offset_y;
  if (outside(wide_bounds(), x, y, 16, 16)) return;
  set_modulation(cmd_word);
  // The top bit of flag is the mirror switch, so it is masked out before the comparison; mirrored
  // and plain sprites can both use a bank.
  const bool banked = (flag & 0x7FFFFFFF) == 0x514A4248 && bank != 0;
  // If the bank cannot be selected, the sprite is dropped rather than drawn with the ordinary
  // texture.
  if (banked && (gr_backend() != 1 || !gl_renderer_select_texture_bank_live_clut((int)bank))) return;
  // Mirroring runs the texture columns backwards with an exclusive end: for u0 = 32 they go from
  // 47 down to 32, stopping before 31.
  if (flag & 0x80000000u)
    gr_draw_textured_rect_scaled(x, y, 16, 16, tex.u0 + 15, tex.v0, tex.u0 - 1, tex.v0 + 16, tex.clut_x, tex.clut_y,
                                 tex.page);
  else
    gr_draw_textured_rect(x, y, 16, 16, tex.u0, tex.v0, tex.clut_x, tex.clut_y, tex.page);
  // The bank selection is renderer state, so it is reset to keep later textured draws from using
  // it.
  if (banked) gl_renderer_select_texture_bank_live_clut(0);
}

void fixed_size(uint32_t cmd_word, uint8_t cmd) {
  const uint32_t* buf = g_gpu.gp0_cmd_buf;
  static const int kSize[4] = {0, 1, 8, 16};
  // Bits 3 and 4 of the opcode choose the size: 74h gives 8, 7Ch gives 16. Index 0 means variable
  // size and is routed elsewhere by ws_exec_rect.
  const int s = kSize[(cmd >> 3) & 3];
  const bool textured = cmd & 4;
  int32_t x = gpu_vertex_x(buf[1]), y = gpu_vertex_y(buf[1]);
  const Tex tex = textured ? decode_tex(buf[2]) : Tex{};
  // Host sprites leave before the fixed-size transform and the HUD shift, so neither moves or
  // resizes them.
  if (s == 16 && textured) {
    if (const uint32_t host = ws_bg2d_host_packet()) return host_sprite(cmd_word, host, x, y, tex);
  }
  int32_t h = s;
  // May also change x, y and h. A result of 0 means the width stays s, and a negative one
  // suppresses the 8 and 16 pixel sizes further down.
  int32_t w = ws_sprt_fixed_transform(&x, &y, s, &h);
  if (w == 0) w = s;
  x += hud_shift(x, s);
  x += g_gpu.draw_offset_x;
  y += g_gpu.draw_offset_y;
  const Bounds bd = wide_bounds();
  // Single pixels ignore the transformed w and h and are drawn as 1 x 1.
  if (s == 1) {
    if (!textured) {
      if (x < bd.left || x > bd.right || y < bd.top || y > bd.bottom) return;
      gr_set_semi_transparency((cmd_word & kSemiBit) ? 1 : 0, (int)g_gpu.semi_transparency);
      gr_draw_flat_rect(x, y, 1, 1, gpu_c15(cmd_word));
    } else {
      set_modulation(cmd_word);
      gr_draw_textured_rect(x, y, 1, 1, tex.u0, tex.v0, tex.clut_x, tex.clut_y, tex.page);
    }
    return;
  }
  if (w < 0) return;
  if (s == 8 || textured) {
    if (h < 1 || outside(bd, x, y, w, h)) return;
  }
  if (!textured) {
    gr_set_semi_transparency((cmd_word & kSemiBit) ? 1 : 0, (int)g_gpu.semi_transparency);
    gr_draw_flat_rect(x, y, w, h, gpu_c15(cmd_word));
    return;
  }
  set_modulation(cmd_word);
  if (w == s && h == s)
    gr_draw_textured_rect(x, y, s, s, tex.u0, tex.v0, tex.clut_x, tex.clut_y, tex.page);
  else
    gr_draw_textured_rect_scaled(x, y, w, h, tex.u0, tex.v0, tex.u0 + s, tex.v0 + s, tex.clut_x, tex.clut_y, tex.page);
}
}  // namespace
}  // namespace ws

// Size bits of zero mean the packet carries its own size, and bit 2 marks a texture: 60h goes to
// flat_variable, 64h to textured_variable and 74h to fixed_size.
extern "C" void ws_exec_rect(uint32_t cmd_word) {
  const uint8_t cmd = (uint8_t)(cmd_word >> 24);
  if (((cmd >> 3) & 3) != 0) return ws::fixed_size(cmd_word, cmd);
  if (cmd & 4) return ws::textured_variable(cmd_word);
  ws::flat_variable(cmd_word);
}
