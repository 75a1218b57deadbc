// Software rasteriser internals shared by its files: drawing state, draw targets, the pixel write rules and the
// triangle edge walk. Not for use outside runtime/gpu/sw_*.cpp. One thread at a time; hot paths allocate nothing.
#pragma once
#include <stdint.h>

#include "gpu/gpu_vram_dirty.h"

struct SwState {
  uint16_t* vram;
  int clip_x1, clip_y1, clip_x2, clip_y2;
  int semi_enabled, semi_mode;
  int mask_set, mask_check;
  uint8_t tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
  uint8_t mod_r, mod_g, mod_b;
  int raw_texture;
  int filter_req, filter;
  int faithful;
  int precise_valid;
  int32_t precise_x16[3], precise_y16[3];
  int perspective_valid;
  float perspective_q[3];
  uint32_t perspective_triangles;
  int scale;
  uint16_t* hr;
  int hr_w, hr_h;
  int32_t uv_lim[4];
};
extern SwState g_sw;

// Wide-surface state (the widescreen engine's off-VRAM pictures).
struct SwWide {
  uint16_t* surf[4];
  int base[4];
  int w, off;
  uint16_t* cur;
  int cur_base;
  int view_enabled, view_shift, view_pad_left, view_pad_right;
};
extern SwWide g_wide;

// What every raster core draws into. A pixel is written only inside the surface and the clip rectangle.
struct RasterTarget {
  uint16_t* pixels;
  int width, height, scale;
  int clip_x1, clip_y1, clip_x2, clip_y2;
};

// ---- Targets ----------------------------------------------------------------------------------------------------
RasterTarget sw_target_vram(void);
RasterTarget sw_target_hires(void);
RasterTarget sw_target_wide(void);
// Native x to wide-surface x (before scaling).
static inline int sw_wide_shift(void) { return g_wide.view_shift + g_wide.off - g_wide.cur_base; }
// Whether the current primitive is stretched on the wide surface, and the stretch of one native x.
bool sw_backdrop_stretch_active(void);
int sw_backdrop_stretch_x(int x);
// Vertices of a triangle in the pixels of target `which` (0 VRAM, 1 hi-res, 2 wide surface): scaled, from the
// precise request when valid, shifted (and stretched for backdrops) on the wide surface.
void sw_tri_target_vertices(int which, const int* x, const int* y, int* ox, int* oy);
// Rounds s x p / 65536 half away from zero, p a 16.16 value.
static inline int sw_round_precise(int64_t p_times_s) {
  return p_times_s >= 0 ? (int)((p_times_s + 0x8000) >> 16) : -(int)((0x8000 - p_times_s) >> 16);
}

// ---- Pixel rules --------------------------------------------------------------------------------------------------
static inline int sw_clamp31(int v) { return v < 0 ? 0 : (v > 31 ? 31 : v); }
static inline uint16_t sw_blend(uint16_t b, uint16_t f, int mode) {
  const int br = b & 31, bg = (b >> 5) & 31, bb = (b >> 10) & 31;
  const int fr = f & 31, fg = (f >> 5) & 31, fb = (f >> 10) & 31;
  int r, g, bl;
  switch (mode) {
    case 0:
      r = (br + fr) >> 1;
      g = (bg + fg) >> 1;
      bl = (bb + fb) >> 1;
      break;
    case 1:
      r = sw_clamp31(br + fr);
      g = sw_clamp31(bg + fg);
      bl = sw_clamp31(bb + fb);
      break;
    case 2:
      r = sw_clamp31(br - fr);
      g = sw_clamp31(bg - fg);
      bl = sw_clamp31(bb - fb);
      break;
    case 3:
      r = sw_clamp31(br + (fr >> 2));
      g = sw_clamp31(bg + (fg >> 2));
      bl = sw_clamp31(bb + (fb >> 2));
      break;
    default:
      return (uint16_t)(f & 0x7FFF);
  }
  return (uint16_t)(r | (g << 5) | (bl << 10));
}

// The pixel-rule switches of one primitive, read once so the per-pixel code keeps them in registers.
struct SwMode {
  int mask_check, mask_set, semi, semi_mode;
};
static inline SwMode sw_mode(void) { return {g_sw.mask_check, g_sw.mask_set, g_sw.semi_enabled, g_sw.semi_mode}; }

// Untextured write rule for a pixel that passed the bounds and clip test. Returns whether it wrote, so the caller
// can mark the VRAM row once per span.
static inline bool sw_put_flat(uint16_t* dst, uint16_t colour, const SwMode& m) {
  const uint16_t d = *dst;
  if (m.mask_check && (d & 0x8000)) return false;
  uint16_t c = m.semi ? sw_blend(d, colour, m.semi_mode) : colour;
  if (m.mask_set) c |= 0x8000;
  *dst = c;
  return true;
}

// Textured write rule; the modulation channels are 5-bit (16 neutral). Returns whether it wrote.
static inline bool sw_put_textured(uint16_t* dst, uint16_t texel, int mr, int mg, int mb, int raw, const SwMode& m) {
  if (texel == 0) return false;
  const uint16_t d = *dst;
  if (m.mask_check && (d & 0x8000)) return false;
  uint16_t c;
  if (raw) {
    c = texel & 0x7FFF;
  } else {
    int r = (texel & 31) * mr, g = ((texel >> 5) & 31) * mg, b = ((texel >> 10) & 31) * mb;
    r = r >= 496 ? 31 : r >> 4;
    g = g >= 496 ? 31 : g >> 4;
    b = b >= 496 ? 31 : b >> 4;
    c = (uint16_t)(r | (g << 5) | (b << 10));
  }
  if ((texel & 0x8000) && m.semi) c = sw_blend(d, c, m.semi_mode);
  c = (uint16_t)((c & 0x7FFF) | ((m.mask_set || (texel & 0x8000)) ? 0x8000 : 0));
  *dst = c;
  return true;
}

// Marks a VRAM row after a span that wrote into it (vram_row < 0: another surface).
static inline void sw_span_done(int vram_row, bool wrote) {
  if (wrote && vram_row >= 0) gpu_vram_dirty_note_row((unsigned)vram_row);
}

// ---- Triangle edge walk -----------------------------------------------------------------------------------------
struct SwEdge {
  int64_t x0;     // (xa << 32) + 0xFFFFF800: the first pixel at or right of the exact edge minus 2^-21
  int64_t slope;  // 32.32
  int ya;
};
static inline SwEdge sw_edge(int xa, int ya, int xc, int yc) {
  SwEdge e;
  const int64_t dy = yc - ya, dx = xc - xa;
  e.ya = ya;
  e.x0 = ((int64_t)xa << 32) + 0xFFFFF800LL;
  if (dy <= 0) {
    e.slope = 0;
  } else {
    const int64_t bias = dx > 0 ? dy - 1 : (dx < 0 ? -(dy - 1) : 0);
    e.slope = ((dx << 32) + bias) / dy;
  }
  return e;
}
static inline int sw_edge_x(const SwEdge& e, int y) { return (int)((e.x0 + e.slope * (int64_t)(y - e.ya)) >> 32); }

// Vertex order of a triangle sorted by y: top, middle, bottom.
static inline void sw_sort3(const int* y, int* t, int* m, int* b) {
  int i0 = 0, i1 = 1, i2 = 2, tmp;
  if (y[i1] < y[i0]) { tmp = i0; i0 = i1; i1 = tmp; }
  if (y[i2] < y[i1]) { tmp = i1; i1 = i2; i2 = tmp; }
  if (y[i1] < y[i0]) { tmp = i0; i0 = i1; i1 = tmp; }
  *t = i0;
  *m = i1;
  *b = i2;
}

static inline int sw_imax(int a, int b) { return a > b ? a : b; }
static inline int sw_imin(int a, int b) { return a < b ? a : b; }

// The triangle walk: calls row(y, x_long, x_short, upper) for every row of the triangle that lies in the target.
template <class RowFn>
inline void sw_tri_walk(const RasterTarget& t, const int* x, const int* y, int it, int im, int ib, RowFn&& row) {
  const int yt = y[it], ym = y[im], yb = y[ib];
  if (yt >= yb) return;
  const SwEdge lng = sw_edge(x[it], yt, x[ib], yb);
  const SwEdge up = sw_edge(x[it], yt, x[im], ym);
  const SwEdge lo = sw_edge(x[im], ym, x[ib], yb);
  const int y0 = sw_imax(sw_imax(yt, t.clip_y1), 0);
  const int y1 = sw_imin(sw_imin(yb - 1, t.clip_y2), t.height - 1);
  for (int yy = y0; yy <= y1; ++yy) {
    const bool upper = yy < ym;
    row(yy, sw_edge_x(lng, yy), upper ? sw_edge_x(up, yy) : sw_edge_x(lo, yy), upper);
  }
}

// ---- Attribute planes --------------------------------------------------------------------------------------------
// The console computes a triangle's colours and texture coordinates over its plane and samples them at each
// pixel's integer position, rounded to the nearest integer (halves up). With d the doubled signed area made
// positive and (nx, ny) the plane's gradient numerators of the same sign:
//   value(x, y) = a0 + floor((2 (nx (x - x0) + ny (y - y0)) + d) / 2d)
// (less 1 in the numerator for halves rounded down) exact in integers, so a vertex's own pixel takes its own value and the renderers that follow the rule agree.
// On a target of scale s > 1 (vertices in its pixels, precise ones rounded there) a pixel samples at
// x + (1 - s) / 2, its centre's place on the native grid, so that a texel keeps the block of its native pixel.
// N attributes per vertex; spans step each one by a quotient and a remainder, with no division per pixel.
// Texture coordinates round their halves down instead (bit k of down_mask: attribute k): where a texel edge falls
// exactly on a pixel, the console samples the texel before it, so the next one begins a pixel later than the
// colours' rule would have it.
template <int N>
struct SwPlanes {
  int x0, y0;
  int64_t den;              // 2d, positive; 0 for a degenerate triangle
  int64_t nx2[N], ny2[N];   // 2 nx, 2 ny
  int64_t off[N];           // d plus the scale's sample offset, (nx + ny)(1 - s)
  int a0[N];
};
template <int N>
inline SwPlanes<N> sw_planes(const int* x, const int* y, const int (*a)[N], int scale, uint32_t down_mask = 0) {
  SwPlanes<N> p;
  const int64_t ex1 = x[1] - x[0], ey1 = y[1] - y[0], ex2 = x[2] - x[0], ey2 = y[2] - y[0];
  const int64_t d = ex1 * ey2 - ex2 * ey1;
  const int64_t sgn = d < 0 ? -1 : 1;
  p.x0 = x[0];
  p.y0 = y[0];
  p.den = 2 * d * sgn;
  for (int k = 0; k < N; ++k) {
    const int64_t da1 = a[1][k] - a[0][k], da2 = a[2][k] - a[0][k];
    p.nx2[k] = 2 * sgn * (da1 * ey2 - da2 * ey1);
    p.ny2[k] = 2 * sgn * (da2 * ex1 - da1 * ex2);
    p.off[k] = d * sgn + (p.nx2[k] + p.ny2[k]) / 2 * (1 - scale) - ((down_mask >> k) & 1);
    p.a0[k] = a[0][k];
  }
  return p;
}
static inline int64_t sw_floor_div(int64_t n, int64_t d) {  // d > 0
  const int64_t q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}
// One attribute along a span: its value q and the remainder r (0 <= r < den) of the exact quotient. A target is at
// most a few thousand pixels wide, so the doubled area (and with it r and dr) stays far below 2^31.
struct SwStep {
  int q, dq;
  int32_t r, dr, den;
};
template <int N>
inline SwStep sw_plane_at(const SwPlanes<N>& p, int k, int x, int y) {
  const int64_t num = p.nx2[k] * (x - p.x0) + p.ny2[k] * (y - p.y0) + p.off[k];
  const int64_t q = sw_floor_div(num, p.den), dq = sw_floor_div(p.nx2[k], p.den);
  return SwStep{p.a0[k] + (int)q, (int)dq, (int32_t)(num - q * p.den), (int32_t)(p.nx2[k] - dq * p.den),
                (int32_t)p.den};
}
static inline void sw_step(SwStep& s) {
  s.q += s.dq;
  s.r += s.dr;
  if (s.r >= s.den) {
    s.r -= s.den;
    ++s.q;
  }
}
static inline int sw_clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline int sw_span_lo(const RasterTarget& t) { return sw_imax(t.clip_x1, 0); }
inline int sw_span_hi(const RasterTarget& t) { return sw_imin(t.clip_x2 + 1, t.width); }  // exclusive

// Texture sampling context of one primitive.
struct SwTex {
  const uint16_t* vram;
  int page_x, page_y;  // in pixels and lines
  int depth;           // 0 4-bit, 1 8-bit, 2 15-bit
  const uint16_t* clut_row;
  int clut_x;
  int and_u, or_u, and_v, or_v;
  bool window;
};
SwTex sw_tex_setup(uint16_t texpage, uint16_t clut_x, uint16_t clut_y);
static inline uint16_t sw_texel(const SwTex& t, int u, int v) {
  u = (u & t.and_u) | t.or_u;
  v = (v & t.and_v) | t.or_v;
  const uint16_t* row = t.vram + (((t.page_y + v) & 511) << 10);
  switch (t.depth) {
    case 0: {
      uint16_t w = row[(t.page_x + (u >> 2)) & 1023];
      return t.clut_row[(t.clut_x + ((w >> ((u & 3) * 4)) & 0xF)) & 1023];
    }
    case 1: {
      uint16_t w = row[(t.page_x + (u >> 1)) & 1023];
      return t.clut_row[(t.clut_x + ((u & 1) ? (w >> 8) : (w & 0xFF))) & 1023];
    }
    default:
      return row[(t.page_x + u) & 1023];
  }
}
uint16_t sw_texel_bilinear(const SwTex& t, float u, float v);
// UV limits of a rectangle axis (start..end) and of a triangle, into g_sw.uv_lim.
void sw_rect_uv_limits(int u0, int u1, int v0, int v1);
void sw_tri_uv_limits(const int* x, const int* y, const int* u, const int* v);
// Clears the one-triangle requests.
static inline void sw_end_triangle(void) {
  g_sw.precise_valid = 0;
  g_sw.perspective_valid = 0;
}
