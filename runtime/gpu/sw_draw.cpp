// Untextured primitives of the software rasteriser: fill, copy, flat and Gouraud triangles, flat rectangles and
// lines, each drawn into VRAM, the hi-res shadow and the current wide surface. Also the wide-surface mapping shared
// with the textured primitives. Called through SW_BACKEND. One thread at a time; the loops allocate nothing.
#include <cstring>

#include "gpu/gpu_ws.h"
#include "gpu/sw_internal.h"
#include "gpu/sw_renderer.h"

// Triangle and rectangle calls rasterise at native coordinates into VRAM first, then again into
// g_sw.hr and g_wide.cur when those pointers are set, with coordinates converted for each target.
// The raster functions clip to the RasterTarget they are given and report written rows for dirty
// tracking only when it is VRAM. Lines take another path: bresenham produces native points and
// line_point plots each one on the surfaces. Fill and copy address VRAM and the hi-res shadow
// directly with wraparound, ignoring the clip rectangle and leaving the wide surface alone. Clip,
// mask and blend state is read from g_sw, so it must be set before the call.
int g_ws_bd_stretch_on = 1;
// The backdrop stretch percentage the debug server sets; 0 stretches the inner picture to the full wide width.
int g_ws_bd_stretch_pct = 0;
// The OpenGL renderer's backdrop classification, set by the debug server: by the engine's backdrop phase instead of
// by tag (mode), with this many pixels of slack (thresh); and the stretch of textured edges (0: as the backdrop).
int g_ws_bd_phase_mode = 0;
int g_ws_bd_phase_thresh = 0;
int g_ws_tex_edge_pct = 0;

// ---- Wide-surface mapping --------------------------------------------------------------------------------------
bool sw_backdrop_stretch_active(void) {
  // The width tests also guarantee a positive inner width, which sw_backdrop_stretch_x divides by.
  return g_ws_bd_stretch_on && g_wide.w > 0 && g_wide.w - 2 * g_wide.off > 0 && psx_ws_prim_in_backdrop();
}

// Scales x about the centre of the inner picture; call it only once sw_backdrop_stretch_active has
// returned true. With w 400, off 40, cur_base 0 and pct 0, the centre is 160 and the factor 1.25,
// so x 0 gives -40 and x 320 gives 360. A wide shift of 40 then places them at 0 and 400, the full
// width.
int sw_backdrop_stretch_x(int x) {
  const int inner = g_wide.w - 2 * g_wide.off;
  const float c = (float)g_wide.cur_base + (float)inner * 0.5f;
  const float f = g_ws_bd_stretch_pct > 0 ? (float)g_ws_bd_stretch_pct / 100.0f : (float)g_wide.w / (float)inner;
  const float v = ((float)x - c) * f + c;
  // The cast truncates toward zero, so the half carries the sign of v: -40.5 becomes -41.
  return (int)(v + (v < 0.f ? -0.5f : 0.5f));
}

namespace {

inline int imax(int a, int b) { return a > b ? a : b; }
inline int imin(int a, int b) { return a < b ? a : b; }

}  // namespace

// VRAM keeps the integer vertices even when a precise request is valid, so its native pixels do
// not depend on that request. On the other targets a precise request takes priority and also turns
// the backdrop stretch off.
void sw_tri_target_vertices(int which, const int* x, const int* y, int* ox, int* oy) {
  const int s = g_sw.scale;
  const bool precise = g_sw.precise_valid && which != 0;
  const bool stretch = which == 2 && !precise && sw_backdrop_stretch_active();
  const int shift = which == 2 ? sw_wide_shift() : 0;
  for (int i = 0; i < 3; ++i) {
    if (which == 0) {
      ox[i] = x[i];
      oy[i] = y[i];
    } else if (precise) {
      // Scaling happens before rounding, which keeps the sub-pixel part: 10.25 at scale 2 is 20.5
      // and lands on 21, where integer vertices would give 20. The shift is a whole number of
      // native pixels and is scaled separately.
      ox[i] = sw_round_precise((int64_t)s * g_sw.precise_x16[i]) + s * shift;
      oy[i] = sw_round_precise((int64_t)s * g_sw.precise_y16[i]);
    } else {
      // Stretch and shift both work in native units, so they come before the scale.
      ox[i] = s * ((stretch ? sw_backdrop_stretch_x(x[i]) : x[i]) + shift);
      oy[i] = s * y[i];
    }
  }
}

namespace {

void raster_flat_triangle(const RasterTarget& t, const int* x, const int* y, uint16_t colour) {
  int it, im, ib;
  sw_sort3(y, &it, &im, &ib);
  const bool is_vram = t.pixels == g_sw.vram;
  const int cx0 = sw_span_lo(t), cx1 = sw_span_hi(t);
  const SwMode m = sw_mode();
  sw_tri_walk(t, x, y, it, im, ib, [&](int yy, int xl, int xs, bool) {
    // The long edge can lie on either side, hence the min and max. Spans exclude their right end,
    // so triangles sharing an edge do not both write its pixels, which would show as double
    // blending when semi-transparency is on.
    const int a = imax(imin(xl, xs), cx0), b = imin(imax(xl, xs), cx1);
    uint16_t* row = t.pixels + (size_t)yy * t.width;
    bool wrote = false;
    for (int xx = a; xx < b; ++xx) wrote |= sw_put_flat(row + xx, colour, m);
    sw_span_done(is_vram ? yy : -1, wrote);
  });
}

struct Rgb5 {
  int c[3];
};
inline Rgb5 rgb5(uint16_t p) { return {{p & 31, (p >> 5) & 31, (p >> 10) & 31}}; }

// Gouraud shading: the 8-bit colours over the triangle's plane, each pixel's value truncated to 5 bits (the
// software back end has no dithering at all).
void raster_gouraud_triangle(const RasterTarget& t, const int* x, const int* y, const uint32_t* col) {
  int it, im, ib;
  sw_sort3(y, &it, &im, &ib);
  int a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) a[i][k] = (int)((col[i] >> (8 * k)) & 0xFF);
  // Built from the unclipped vertices of this target; t.scale moves the sample point so that
  // scaled pixels follow the native grid.
  const SwPlanes<3> pl = sw_planes<3>(x, y, a, t.scale);
  if (pl.den == 0) return;  // collinear: every span is empty
  const bool is_vram = t.pixels == g_sw.vram;
  const int cx0 = sw_span_lo(t), cx1 = sw_span_hi(t);
  const SwMode m = sw_mode();
  sw_tri_walk(t, x, y, it, im, ib, [&](int yy, int xl, int xs, bool) {
    const int lo = imax(imin(xl, xs), cx0), hi = imin(imax(xl, xs), cx1);
    if (lo >= hi) return;
    // Evaluated at the clipped start, so cutting off the left of a span does not shift its
    // colours.
    SwStep r = sw_plane_at(pl, 0, lo, yy), g = sw_plane_at(pl, 1, lo, yy), b = sw_plane_at(pl, 2, lo, yy);
    uint16_t* row = t.pixels + (size_t)yy * t.width;
    bool wrote = false;
    for (int xx = lo; xx < hi; ++xx) {
      // Scaled samples can fall slightly outside the triangle and leave 0..255; unclamped, they
      // would spill into neighbouring channels.
      const uint16_t c = (uint16_t)((sw_clamp255(r.q) >> 3) | ((sw_clamp255(g.q) >> 3) << 5) |
                                    ((sw_clamp255(b.q) >> 3) << 10));
      wrote |= sw_put_flat(row + xx, c, m);
      sw_step(r);
      sw_step(g);
      sw_step(b);
    }
    sw_span_done(is_vram ? yy : -1, wrote);
  });
}

void raster_flat_rect(const RasterTarget& t, int x, int y, int w, int h, uint16_t colour) {
  if (w <= 0 || h <= 0 || !t.pixels) return;
  const int x0 = imax(x, sw_span_lo(t)), x1 = imin(x + w, sw_span_hi(t));
  // Rows are inclusive at both ends, while x1 above is exclusive.
  const int y0 = imax(imax(y, t.clip_y1), 0), y1 = imin(imin(y + h - 1, t.clip_y2), t.height - 1);
  const bool is_vram = t.pixels == g_sw.vram;
  const SwMode m = sw_mode();
  for (int yy = y0; yy <= y1; ++yy) {
    uint16_t* row = t.pixels + (size_t)yy * t.width;
    bool wrote = false;
    // With no blending and no mask test the result does not depend on the destination, so the
    // colour is worked out once for the whole rectangle.
    if (!m.semi && !m.mask_check) {
      const uint16_t c = m.mask_set ? (uint16_t)(colour | 0x8000) : colour;
      for (int xx = x0; xx < x1; ++xx) row[xx] = c;
      // A span clipped to nothing must not mark its row dirty.
      wrote = x1 > x0;
    } else {
      for (int xx = x0; xx < x1; ++xx) wrote |= sw_put_flat(row + xx, colour, m);
    }
    sw_span_done(is_vram ? yy : -1, wrote);
  }
}

// One point of a line on a scaled surface: an s x s block through the write rule, clipped to the target.
void put_block(const RasterTarget& t, int bx, int by, uint16_t colour) {
  const int s = t.scale;
  const SwMode m = sw_mode();
  for (int j = 0; j < s; ++j) {
    const int yy = by + j;
    if (yy < 0 || yy >= t.height || yy < t.clip_y1 || yy > t.clip_y2) continue;
    uint16_t* row = t.pixels + (size_t)yy * t.width;
    for (int i = 0; i < s; ++i) {
      const int xx = bx + i;
      if (xx < 0 || xx >= t.width || xx < t.clip_x1 || xx > t.clip_x2) continue;
      // The result is dropped because blocks go only to the hi-res and wide surfaces; line_point
      // marks the VRAM row itself.
      sw_put_flat(row + xx, colour, m);
    }
  }
}

// Each surface applies its own bounds, so a point outside VRAM or its clip can still appear on the
// wide surface. Lines use neither precise vertices nor the backdrop stretch.
void line_point(int x, int y, uint16_t colour) {
  if (x >= 0 && x <= 1023 && y >= 0 && y <= 511 && x >= g_sw.clip_x1 && x <= g_sw.clip_x2 && y >= g_sw.clip_y1 &&
      y <= g_sw.clip_y2)
    sw_span_done(y, sw_put_flat(g_sw.vram + y * 1024 + x, colour, sw_mode()));
  const int s = g_sw.scale;
  if (g_sw.hr) put_block(sw_target_hires(), s * x, s * y, colour);
  if (g_wide.cur) put_block(sw_target_wide(), s * (x + sw_wide_shift()), s * y, colour);
}

// Draws both end points, and a single point when they coincide. k counts steps from 0 for the
// colour callback. From (0,0) to (3,1), err starts at 2 and the points are (0,0), (1,0), (2,1),
// (3,1), with k ending at 3.
template <class ColourFn>
void bresenham(int x0, int y0, int x1, int y1, ColourFn&& colour_at) {
  const int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx - dy, x = x0, y = y0, k = 0;
  for (;;) {
    line_point(x, y, colour_at(k));
    if (x == x1 && y == y1) break;
    // Taken before either update, so both tests see the same error and one step can move
    // diagonally.
    const int e2 = 2 * err;
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
    if (e2 >= -dy) {
      err -= dy;
      x += sx;
    }
    ++k;
  }
}

}  // namespace

// ---- Primitives -----------------------------------------------------------------------------------------------------
extern "C" {

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  raster_flat_triangle(sw_target_vram(), x, y, colour);
  int tx[3], ty[3];
  if (g_sw.hr) {
    sw_tri_target_vertices(1, x, y, tx, ty);
    raster_flat_triangle(sw_target_hires(), tx, ty, colour);
  }
  if (g_wide.cur) {
    sw_tri_target_vertices(2, x, y, tx, ty);
    raster_flat_triangle(sw_target_wide(), tx, ty, colour);
  }
  // Must follow the last target, since sw_tri_target_vertices reads the precise request for both
  // scaled surfaces.
  sw_end_triangle();
}

void sw_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                              uint32_t c2) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  const uint32_t c[3] = {c0 & 0xFFFFFFu, c1 & 0xFFFFFFu, c2 & 0xFFFFFFu};
  raster_gouraud_triangle(sw_target_vram(), x, y, c);
  int tx[3], ty[3];
  if (g_sw.hr) {
    sw_tri_target_vertices(1, x, y, tx, ty);
    raster_gouraud_triangle(sw_target_hires(), tx, ty, c);
  }
  if (g_wide.cur) {
    sw_tri_target_vertices(2, x, y, tx, ty);
    raster_gouraud_triangle(sw_target_wide(), tx, ty, c);
  }
  sw_end_triangle();
}

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
  if (w <= 0 || h <= 0) return;
  raster_flat_rect(sw_target_vram(), x, y, w, h, colour);
  const int s = g_sw.scale;
  if (g_sw.hr) raster_flat_rect(sw_target_hires(), s * x, s * y, s * w, s * h, colour);
  if (g_wide.cur) {
    const int inner = g_wide.w - 2 * g_wide.off;
    // With w 400, off 40 and cur_base 0, inner is 320: a rectangle at x 0 of width 320 is drawn
    // 400 wide, while width 319 takes the other branch.
    if (inner > 0 && x <= g_wide.cur_base && x + w - g_wide.cur_base >= inner) {
      // A rectangle over the whole native display covers the whole wide surface.
      raster_flat_rect(sw_target_wide(), 0, s * y, s * g_wide.w, s * h, colour);
    } else {
      int wx = x, ww = w;
      if (sw_backdrop_stretch_active()) {
        wx = sw_backdrop_stretch_x(x);
        // Both edges are stretched and subtracted, rather than scaling w, so rectangles that touch
        // natively still touch after rounding.
        ww = sw_backdrop_stretch_x(x + w) - wx;
      }
      raster_flat_rect(sw_target_wide(), s * (wx + sw_wide_shift()), s * y, s * ww, s * h, colour);
    }
  }
}

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
  bresenham(x0, y0, x1, y1, [colour](int) { return colour; });
}

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  const int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
  // The longer axis gives the step count; the fallback of 1 avoids dividing by zero for a single
  // point.
  const int n = (dx > dy ? dx : dy) ? (dx > dy ? dx : dy) : 1;
  const Rgb5 a = rgb5(c0), b = rgb5(c1);
  bresenham(x0, y0, x1, y1, [&](int k) {
    int c[3];
    // Interpolates in 5 bits, truncating: 0 to 31 over 4 steps gives 0, 7, 15, 23, 31. Bit 15 of
    // the end colours is lost in rgb5.
    for (int i = 0; i < 3; ++i) c[i] = a.c[i] + k * (b.c[i] - a.c[i]) / n;
    return (uint16_t)(c[0] | (c[1] << 5) | (c[2] << 10));
  });
}

// Stores the colour as given, with no mask test, forced mask bit or blending, and wraps at the
// VRAM edges.
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour) {
  if (w <= 0 || h <= 0) return;
  const int bx = x & 1023, by = y & 511;
  for (int r = 0; r < h; ++r) {
    uint16_t* row = g_sw.vram + ((by + r) & 511) * 1024;
    if (bx + w <= 1024) {
      for (int i = 0; i < w; ++i) row[bx + i] = colour;
    } else {
      for (int i = 0; i < w; ++i) row[(bx + i) & 1023] = colour;
    }
  }
  gpu_vram_dirty_mark_rect(bx, by, w, h);
  if (g_sw.hr) {
    const int s = g_sw.scale;
    for (int r = 0; r < h * s; ++r) {
      uint16_t* row = g_sw.hr + (size_t)((by * s + r) % g_sw.hr_h) * g_sw.hr_w;
      for (int i = 0; i < w * s; ++i) row[(bx * s + i) % g_sw.hr_w] = colour;
    }
  }
}

void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  // Rows go through a row buffer top to bottom, so a copy never reads pixels it already wrote in the same row.
  static uint16_t row_buf[1024];
  // Holds s rows of w * s pixels, enough for scale 4 at the full width of 1024; the clamp on w
  // below keeps both buffers within bounds.
  static uint16_t hr_buf[4 * 4 * 1024];
  if (w <= 0 || h <= 0) return;
  if (w > 1024) w = 1024;
  const int s = g_sw.scale;
  const uint16_t force = g_sw.mask_set ? 0x8000 : 0;
  // Row order matters when areas overlap vertically: copying down by one line, the second row
  // reads what the first has just written.
  for (int r = 0; r < h; ++r) {
    const uint16_t* src = g_sw.vram + ((src_y + r) & 511) * 1024;
    for (int i = 0; i < w; ++i) row_buf[i] = src[(src_x + i) & 1023];
    // The hi-res source is buffered before the destination loop starts, so the shadow keeps its
    // own detail instead of enlarged native pixels.
    if (g_sw.hr) {
      for (int j = 0; j < s; ++j) {
        const uint16_t* hs = g_sw.hr + (size_t)((((src_y + r) & 511) * s + j) % g_sw.hr_h) * g_sw.hr_w;
        for (int i = 0; i < w * s; ++i) hr_buf[j * w * s + i] = hs[((((src_x) & 1023) * s) + i) % g_sw.hr_w];
      }
    }
    const int dy = (dst_y + r) & 511;
    uint16_t* dst = g_sw.vram + dy * 1024;
    for (int i = 0; i < w; ++i) {
      const int dx = (dst_x + i) & 1023;
      // The native pixel's mask bit decides for its whole s x s hi-res block, keeping the two
      // surfaces in step.
      if (g_sw.mask_check && (dst[dx] & 0x8000)) continue;
      dst[dx] = (uint16_t)(row_buf[i] | force);
      if (g_sw.hr) {
        for (int j = 0; j < s; ++j) {
          uint16_t* hd = g_sw.hr + (size_t)((dy * s + j) % g_sw.hr_h) * g_sw.hr_w;
          for (int k = 0; k < s; ++k)
            hd[(dx * s + k) % g_sw.hr_w] = (uint16_t)(hr_buf[j * w * s + i * s + k] | force);
        }
      }
    }
    // Marks the row even if the mask test skipped all its pixels; that costs at most one needless
    // row copy.
    gpu_vram_dirty_note_row((unsigned)dy);
  }
}

}  // extern "C"
