// Texturing in the software rasteriser: texel fetch through pages, CLUTs and the texture window, the bilinear
// filter with its UV limits, and the textured triangles and rectangles on all three draw targets.
// Called through SW_BACKEND. One thread at a time; per-pixel code allocates nothing.
#include <cmath>

#include "gpu/gpu_uv_limits.h"
#include "gpu/sw_internal.h"
#include "gpu/sw_renderer.h"

// ---- Texel fetch ------------------------------------------------------------------------------------------------
SwTex sw_tex_setup(uint16_t texpage, uint16_t clut_x, uint16_t clut_y) {
  // The descriptor points into VRAM and copies the texture window, so it has to be built after the
  // window or the VRAM pointer changes.
  SwTex t;
  t.vram = g_sw.vram;
  // Bits 0-3 pick the page column in steps of 64 pixels, bit 4 the upper or lower half of VRAM:
  // 0x1A gives x 640, y 256.
  t.page_x = (texpage & 0xF) * 64;
  t.page_y = ((texpage >> 4) & 1) * 256;
  // Bit 8 wins over bit 7, so both 0x100 and 0x180 select depth 2, while 0x80 alone selects 1.
  t.depth = (texpage & 0x100) ? 2 : ((texpage >> 7) & 1);
  t.clut_row = g_sw.vram + (clut_y & 511) * 1024;
  t.clut_x = clut_x;
  t.window = g_sw.tw_mask_x || g_sw.tw_mask_y;
  // The window becomes one AND and one OR per coordinate. With mask 1 and offset 1, and_u is 0xF7
  // and or_u is 8, so u = 3 turns into 11. Offset bits outside the mask are dropped, and a zero
  // mask leaves the coordinate unchanged.
  t.and_u = ~(g_sw.tw_mask_x * 8) & 0xFF;
  t.or_u = (g_sw.tw_off_x & g_sw.tw_mask_x) * 8;
  t.and_v = ~(g_sw.tw_mask_y * 8) & 0xFF;
  t.or_v = (g_sw.tw_off_y & g_sw.tw_mask_y) * 8;
  return t;
}

static inline int clamp_to(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Mixes the texel under the sample point with its nearest neighbours in u, in v and diagonally.
// Without a window it relies on g_sw.uv_lim, which the caller must have set for the current
// primitive.
uint16_t sw_texel_bilinear(const SwTex& t, float u, float v) {
  const float fu_floor = std::floor(u), fv_floor = std::floor(v);
  // The floor comes before the wrap so that negative coordinates work: u = -0.25 gives texel 255
  // with a fraction of 192/256.
  int iu = (int)fu_floor & 255, iv = (int)fv_floor & 255;
  const int fu = (int)((u - fu_floor) * 256.0f), fv = (int)((v - fv_floor) * 256.0f);
  // Without a window the filter stays inside the texels the console would sample.
  const bool clampit = !t.window;
  const int32_t* lim = g_sw.uv_lim;
  if (clampit) {
    iu = clamp_to(iu, lim[0], lim[2]);
    iv = clamp_to(iv, lim[1], lim[3]);
  }
  const uint16_t base = sw_texel(t, iu, iv);
  // A transparent base texel ends the lookup, so cut-out shapes keep the outline of unfiltered
  // sampling and do not grow into their surroundings.
  if (base == 0) return 0;
  // A texel's centre is at fraction 128, so the neighbour is taken from the side of the centre on
  // which the sample lies.
  int nu = (fu < 128 ? iu - 1 : iu + 1) & 255, nv = (fv < 128 ? iv - 1 : iv + 1) & 255;
  if (clampit) {
    nu = clamp_to(nu, lim[0], lim[2]);
    nv = clamp_to(nv, lim[1], lim[3]);
  }
  const uint16_t tex[4] = {base, sw_texel(t, nu, iv), sw_texel(t, iu, nv), sw_texel(t, nu, nv)};
  // Distance from the texel centre, 0 to 128. At fu = 64 it is 64, which gives the base 192/256
  // and the neighbour 64/256; on the border between two texels both get half.
  const int du = std::abs(fu - 128) < 128 ? std::abs(fu - 128) : 128;
  const int dv = std::abs(fv - 128) < 128 ? std::abs(fv - 128) : 128;
  const int bu = 256 - du, bv = 256 - dv;
  int wt[4] = {bu * bv, du * bv, bu * dv, du * dv};
  int total = 0, semi = 0, r = 0, g = 0, b = 0;
  for (int i = 0; i < 4; ++i) {
    // Transparent neighbours lose their weight, which keeps black out of the edges of cut-outs.
    // The base is not zero here and weighs at least 128 * 128, so total cannot be 0 in the
    // divisions below.
    if (i > 0 && tex[i] == 0) wt[i] = 0;
    total += wt[i];
    if (tex[i] & 0x8000) semi += wt[i];
    r += wt[i] * (tex[i] & 31);
    g += wt[i] * ((tex[i] >> 5) & 31);
    b += wt[i] * ((tex[i] >> 10) & 31);
  }
  // Dividing by the remaining total restores full brightness after neighbours were dropped. Bit 15
  // cannot be averaged, so it is set when texels carrying it hold at least half of the weight.
  return (uint16_t)((r / total) | ((g / total) << 5) | ((b / total) << 10) | (2 * semi >= total ? 0x8000 : 0));
}

// ---- UV limits ----------------------------------------------------------------------------------------------------
void sw_rect_uv_limits(int u0, int u1, int v0, int v1) { gpu_uv_rect_limits(u0, v0, u1, v1, g_sw.uv_lim); }

// Takes the console-resolution vertices and the perspective flag, so it has to run before
// sw_end_triangle. The same limits then serve all three targets.
void sw_tri_uv_limits(const int* x, const int* y, const int* u, const int* v) {
  gpu_uv_tri_limits(x, y, u, v, g_sw.perspective_valid != 0, g_sw.uv_lim);
}

namespace {

// The bilinear sample point sits half a target pixel in, less 1/64.
inline float filter_offset(int scale) { return 0.5f / (float)scale - 1.0f / 64.0f; }

// Per-vertex attributes: u, v, u*q, v*q, q, and the 8-bit colour r, g, b.
enum { A_U, A_V, A_UQ, A_VQ, A_Q, A_R, A_G, A_B, A_N };

// The modulation of one pixel from an interpolated 8-bit colour: its 5-bit part.
inline int mod5(int c8) { return sw_clamp255(c8) >> 3; }

// Console sampling: u, v (and the colour) over the triangle's plane at each pixel, rounded (sw_planes; u and v
// with their halves down).
template <bool SHADED>
void raster_textured_triangle_exact(const RasterTarget& t, const int* x, const int* y, const int* u, const int* v,
                                    const uint32_t* c24, const SwTex& tex, int raw) {
  int it, im, ib;
  sw_sort3(y, &it, &im, &ib);
  constexpr int N = SHADED ? 5 : 2;
  int a[3][N];
  for (int i = 0; i < 3; ++i) {
    a[i][0] = u[i];
    a[i][1] = v[i];
    if constexpr (SHADED)
      for (int k = 0; k < 3; ++k) a[i][2 + k] = (int)((c24[i] >> (8 * k)) & 0xFF);
  }
  const SwPlanes<N> pl = sw_planes<N>(x, y, a, t.scale, 3u);  // u and v round their halves down
  if (pl.den == 0) return;  // collinear on this target (precise vertices rounded together): nothing to draw
  // Only VRAM spans are reported with their row number; the shadow and the wide surface pass -1.
  const bool is_vram = t.pixels == g_sw.vram;
  const int cx0 = sw_span_lo(t), cx1 = sw_span_hi(t);
  const SwMode m = sw_mode();
  const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b;
  sw_tri_walk(t, x, y, it, im, ib, [&](int yy, int xl, int xs, bool) {
    // The two edges may come in either order. The span is half-open: the right-hand pixel is left
    // out, so two triangles that share an edge do not both draw it, which would show as a double
    // blend when semi-transparent.
    const int lo = sw_imax(sw_imin(xl, xs), cx0), hi = sw_imin(sw_imax(xl, xs), cx1);
    if (lo >= hi) return;
    SwStep s[N];
    // The planes are evaluated at the clipped start, so cutting a span on the left does not shift
    // its texture or colour.
    for (int k = 0; k < N; ++k) s[k] = sw_plane_at(pl, k, lo, yy);
    uint16_t* row = t.pixels + (size_t)yy * t.width;
    bool wrote = false;
    for (int xx = lo; xx < hi; ++xx) {
      const uint16_t texel = sw_texel(tex, s[0].q & 255, s[1].q & 255);
      if constexpr (SHADED)
        wrote |= sw_put_textured(row + xx, texel, mod5(s[2].q), mod5(s[3].q), mod5(s[4].q), raw, m);
      else
        wrote |= sw_put_textured(row + xx, texel, mr, mg, mb, raw, m);
      // Steps for each pixel, including those that were not written, to keep the coordinates in
      // line with xx.
      for (int k = 0; k < N; ++k) sw_step(s[k]);
    }
    sw_span_done(is_vram ? yy : -1, wrote);
  });
}

// Perspective-correct or filtered sampling (not the console's own): the attributes in floats along the edges and
// across each span. With perspective the coordinates round as the planes do (halves down, a float's worth of
// noise from a half taken as the half), at the same sample point; the filter samples at its own offset.
constexpr float kUvRound = 0.5f - 1.0f / 1024.0f;
// Interpolates in two stages: down the long edge and the current short edge for each row, then
// between them for each pixel. The flags are template arguments, so the pixel loop holds no test
// for modes that are off. Only combinations with perspective or filtering are instantiated.
template <bool SHADED, bool PERSP, bool FILTER>
void raster_textured_triangle_t(const RasterTarget& t, const int* x, const int* y, const float (*at)[A_N],
                                const SwTex& tex, int raw) {
  int it, im, ib;
  sw_sort3(y, &it, &im, &ib);
  const int yt = y[it], yb = y[ib];
  const bool is_vram = t.pixels == g_sw.vram;
  const int cx0 = sw_span_lo(t), cx1 = sw_span_hi(t);
  const float o = filter_offset(t.scale);
  // The planes' sample point (sw_planes) where the filter does not set its own.
  const float c = FILTER ? 0.0f : 0.5f * (float)(1 - t.scale);
  const SwMode m = sw_mode();
  const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b;
  // Attributes past this index are not needed: plain affine stops after v, unshaded perspective
  // after q, and shaded runs through blue.
  constexpr int kLast = SHADED ? A_N : (PERSP ? A_Q + 1 : A_V + 1);
  sw_tri_walk(t, x, y, it, im, ib, [&](int yy, int xl, int xs, bool upper) {
    const float tl = ((float)(yy - yt) + c) / (float)(yb - yt);
    // Above the middle vertex the short edge runs from top to middle, below it from middle to
    // bottom.
    const int ia = upper ? it : im, ic = upper ? im : ib;
    const int ya = y[ia], yc = y[ic];
    const float ss = ((float)(yy - ya) + c) / (float)(yc - ya == 0 ? 1 : yc - ya);
    float al[A_N], as[A_N];
    for (int k = A_U; k < kLast; ++k) {
      if (!PERSP && (k == A_UQ || k == A_VQ || k == A_Q)) continue;
      al[k] = at[it][k] + (at[ib][k] - at[it][k]) * tl;
      as[k] = at[ia][k] + (at[ic][k] - at[ia][k]) * ss;
    }
    // The short edge is the left one only when strictly left of the long edge.
    const bool short_left = xs < xl;
    const float* aL = short_left ? as : al;
    const float* aR = short_left ? al : as;
    const int xL = short_left ? xs : xl, xR = short_left ? xl : xs;
    const float den = (float)(xR - xL == 0 ? 1 : xR - xL);
    const int a = sw_imax(sw_imin(xl, xs), cx0), b = sw_imin(sw_imax(xl, xs), cx1);
    uint16_t* row = t.pixels + (size_t)yy * t.width;
    bool wrote = false;
    for (int xx = a; xx < b; ++xx) {
      // Measured from the unclipped left edge, not from a, so clipping leaves the texture in
      // place.
      const float f = ((float)(xx - xL) + c) / den;
      float u = aL[A_U] + (aR[A_U] - aL[A_U]) * f;
      float v = aL[A_V] + (aR[A_V] - aL[A_V]) * f;
      if (PERSP) {
        const float q = aL[A_Q] + (aR[A_Q] - aL[A_Q]) * f;
        // u*q and q are linear on screen, u itself is not. With u 0 and 64 and q 1 and 0.5, the
        // midpoint has u*q = 16 and q = 0.75, so u is 21.3 where the affine value is 32. When q is
        // too small to divide by, the affine u and v stand.
        if (q > 1e-12f) {
          u = (aL[A_UQ] + (aR[A_UQ] - aL[A_UQ]) * f) / q;
          v = (aL[A_VQ] + (aR[A_VQ] - aL[A_VQ]) * f) / q;
        }
      }
      // With kUvRound, 10.5 still gives texel 10 while 10.6 gives 11.
      const uint16_t texel = FILTER ? sw_texel_bilinear(tex, u + o, v + o)
                                    : sw_texel(tex, (int)floorf(u + kUvRound) & 255, (int)floorf(v + kUvRound) & 255);
      if (SHADED) {
        int cm[3];
        for (int k = 0; k < 3; ++k) cm[k] = mod5((int)floorf(aL[A_R + k] + (aR[A_R + k] - aL[A_R + k]) * f + 0.5f));
        wrote |= sw_put_textured(row + xx, texel, cm[0], cm[1], cm[2], raw, m);
      } else {
        wrote |= sw_put_textured(row + xx, texel, mr, mg, mb, raw, m);
      }
    }
    sw_span_done(is_vram ? yy : -1, wrote);
  });
}

// Picks the rasteriser once per triangle and target. With neither perspective nor filter it has to
// be the integer plane version, since that one follows the console's sampling.
void raster_textured_triangle(const RasterTarget& t, const int* x, const int* y, const float (*at)[A_N],
                              const int* u, const int* v, const uint32_t* c24, const SwTex& tex, bool shaded,
                              int raw) {
  const bool p = g_sw.perspective_valid, f = g_sw.filter;
  if (!p && !f) {
    shaded ? raster_textured_triangle_exact<true>(t, x, y, u, v, c24, tex, raw)
           : raster_textured_triangle_exact<false>(t, x, y, u, v, c24, tex, raw);
  } else if (shaded) {
    if (p) f ? raster_textured_triangle_t<true, true, true>(t, x, y, at, tex, raw)
           : raster_textured_triangle_t<true, true, false>(t, x, y, at, tex, raw);
    else raster_textured_triangle_t<true, false, true>(t, x, y, at, tex, raw);
  } else {
    if (p) f ? raster_textured_triangle_t<false, true, true>(t, x, y, at, tex, raw)
           : raster_textured_triangle_t<false, true, false>(t, x, y, at, tex, raw);
    else raster_textured_triangle_t<false, false, true>(t, x, y, at, tex, raw);
  }
}

// Draws one triangle on each target that exists. The perspective and precise requests must hold
// through all of them, so sw_end_triangle comes last and is reached on the early return as well.
void draw_textured_triangle_all(const int* x, const int* y, const int* u, const int* v, const uint32_t* c24,
                                uint16_t clut_x, uint16_t clut_y, uint16_t texpage, bool shaded, int raw) {
  // Compares the two products of the edge cross product; they are equal when the area is zero, as
  // for (0,0), (10,10), (20,20). The 64-bit cast keeps large coordinates from overflowing the
  // products.
  if ((int64_t)(x[1] - x[0]) * (y[2] - y[0]) == (int64_t)(x[2] - x[0]) * (y[1] - y[0])) {
    sw_end_triangle();  // collinear: nothing drawn, but the one-triangle requests are used up
    return;
  }
  if (g_sw.filter) sw_tri_uv_limits(x, y, u, v);
  float at[3][A_N];
  for (int i = 0; i < 3; ++i) {
    const float q = g_sw.perspective_valid ? g_sw.perspective_q[i] : 1.0f;
    at[i][A_U] = (float)u[i];
    at[i][A_V] = (float)v[i];
    at[i][A_UQ] = (float)u[i] * q;
    at[i][A_VQ] = (float)v[i] * q;
    at[i][A_Q] = q;
    // c24 is null for unshaded triangles, so it may be read only when shaded is set.
    at[i][A_R] = shaded ? (float)(c24[i] & 0xFF) : 0.f;
    at[i][A_G] = shaded ? (float)((c24[i] >> 8) & 0xFF) : 0.f;
    at[i][A_B] = shaded ? (float)((c24[i] >> 16) & 0xFF) : 0.f;
  }
  const SwTex tex = sw_tex_setup(texpage, clut_x, clut_y);
  raster_textured_triangle(sw_target_vram(), x, y, at, u, v, c24, tex, shaded, raw);
  int tx[3], ty[3];
  if (g_sw.hr) {
    // The other targets get their own vertices, but the attributes in at belong to the vertices
    // and are reused unchanged.
    sw_tri_target_vertices(1, x, y, tx, ty);
    raster_textured_triangle(sw_target_hires(), tx, ty, at, u, v, c24, tex, shaded, raw);
  }
  if (g_wide.cur) {
    sw_tri_target_vertices(2, x, y, tx, ty);
    raster_textured_triangle(sw_target_wide(), tx, ty, at, u, v, c24, tex, shaded, raw);
  }
  sw_end_triangle();
}

// ---- Rectangles -------------------------------------------------------------------------------------------------
// Visits every target pixel of a w x h rectangle at (x, y), clipped, as fn(pixel, row i, column j) -> wrote.
template <class Fn>
void rect_walk(const RasterTarget& t, int x, int y, int w, int h, Fn&& fn) {
  // Also guards the scaled rectangles, whose callbacks divide by w and h.
  if (w <= 0 || h <= 0 || !t.pixels) return;
  // Clipping moves only the loop bounds. The callback still gets offsets from the unclipped
  // corner, so a rectangle at x = -8 starts with j = 8 and shows the right part of its texture.
  const int x0 = sw_imax(x, sw_span_lo(t)), x1 = sw_imin(x + w, sw_span_hi(t));
  const int y0 = sw_imax(sw_imax(y, t.clip_y1), 0), y1 = sw_imin(sw_imin(y + h - 1, t.clip_y2), t.height - 1);
  const bool is_vram = t.pixels == g_sw.vram;
  for (int yy = y0; yy <= y1; ++yy) {
    uint16_t* row = t.pixels + (size_t)yy * t.width;
    bool wrote = false;
    for (int xx = x0; xx < x1; ++xx) wrote |= fn(row + xx, yy - y, xx - x);
    sw_span_done(is_vram ? yy : -1, wrote);
  }
}

// Texture coordinates always increase to the right and downward: a plain rectangle is never mirrored.
void raster_textured_rect(const RasterTarget& t, int x, int y, int w, int h, int u, int v, const SwTex& tex) {
  const int s = t.scale;
  const SwMode m = sw_mode();
  const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b, raw = g_sw.raw_texture;
  if (g_sw.filter) {
    const float o = filter_offset(s);
    rect_walk(t, x, y, w, h, [&](uint16_t* p, int i, int j) {
      // Target pixels are turned back into texel units before the offset is added. At scale 1 the
      // offset is 0.484, just left of the texel centre, so the base keeps 252/256 of the weight in
      // each direction.
      const uint16_t texel =
          sw_texel_bilinear(tex, (float)j / (float)s + (float)u + o, (float)i / (float)s + (float)v + o);
      return sw_put_textured(p, texel, mr, mg, mb, raw, m);
    });
  } else {
    rect_walk(t, x, y, w, h, [&](uint16_t* p, int i, int j) {
      // The integer division repeats each texel s times: at scale 2, j = 4 and j = 5 both read u +
      // 2.
      const uint16_t texel = sw_texel(tex, (u + j / s) & 255, (v + i / s) & 255);
      return sw_put_textured(p, texel, mr, mg, mb, raw, m);
    });
  }
}

void raster_textured_rect_scaled(const RasterTarget& t, int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                 const SwTex& tex) {
  const SwMode m = sw_mode();
  const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b, raw = g_sw.raw_texture;
  if (g_sw.filter) {
    const float o = filter_offset(t.scale);
    rect_walk(t, x, y, w, h, [&](uint16_t* p, int i, int j) {
      const float u = (float)j * (float)(u1 - u0) / (float)w + (float)u0 + o;
      const float v = (float)i * (float)(v1 - v0) / (float)h + (float)v0 + o;
      return sw_put_textured(p, sw_texel_bilinear(tex, u, v), mr, mg, mb, raw, m);
    });
  } else {
    rect_walk(t, x, y, w, h, [&](uint16_t* p, int i, int j) {
      const int u = (int)((u0 + ((int64_t)j * (u1 - u0)) / w) & 255);
      const int v = (int)((v0 + ((int64_t)(v1 - v0) * i) / h) & 255);
      return sw_put_textured(p, sw_texel(tex, u, v), mr, mg, mb, raw, m);
    });
  }
}

}  // namespace

extern "C" {

uint16_t texel_fetch(int u, int v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y) {
  return sw_texel(sw_tex_setup(texpage, clut_x, clut_y), u, v);
}

// Without a texture window the result depends on the UV limits currently stored, since no limits
// are computed here.
uint16_t texel_fetch_bilinear(float u, float v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y) {
  return sw_texel_bilinear(sw_tex_setup(texpage, clut_x, clut_y), u, v);
}

uint16_t blend_pixels(uint16_t back, uint16_t front, int mode) { return sw_blend(back, front, mode); }

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  draw_textured_triangle_all(x, y, u, v, nullptr, clut_x, clut_y, texpage, false, g_sw.raw_texture);
}

// The raw flag comes from the argument, not from the state set by sw_set_color_modulation, which
// the unshaded version uses.
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw_texture) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  const uint32_t c[3] = {c0, c1, c2};
  draw_textured_triangle_all(x, y, u, v, c, clut_x, clut_y, texpage, true, raw_texture);
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
  if (w <= 0 || h <= 0) return;
  if (g_sw.filter) sw_rect_uv_limits(u, u + w, v, v + h);
  const SwTex tex = sw_tex_setup(texpage, clut_x, clut_y);
  raster_textured_rect(sw_target_vram(), x, y, w, h, u, v, tex);
  const int s = g_sw.scale;
  if (g_sw.hr) raster_textured_rect(sw_target_hires(), s * x, s * y, s * w, s * h, u, v, tex);
  if (g_wide.cur) {
    if (sw_backdrop_stretch_active()) {
      // Both edges are stretched, not the width, so neighbouring tiles agree on the edge they
      // share and rounding leaves no gap between them. The texture still covers u..u + w, now
      // spread over r - l columns.
      const int l = sw_backdrop_stretch_x(x), r = sw_backdrop_stretch_x(x + w);
      raster_textured_rect_scaled(sw_target_wide(), s * (l + sw_wide_shift()), s * y, s * (r - l), s * h, u, v,
                                  u + w, v + h, tex);
    } else {
      raster_textured_rect(sw_target_wide(), s * (x + sw_wide_shift()), s * y, s * w, s * h, u, v, tex);
    }
  }
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage) {
  if (w <= 0 || h <= 0) return;
  if (g_sw.filter) sw_rect_uv_limits(u0, u1, v0, v1);
  const SwTex tex = sw_tex_setup(texpage, clut_x, clut_y);
  raster_textured_rect_scaled(sw_target_vram(), x, y, w, h, u0, v0, u1, v1, tex);
  const int s = g_sw.scale;
  if (g_sw.hr) raster_textured_rect_scaled(sw_target_hires(), s * x, s * y, s * w, s * h, u0, v0, u1, v1, tex);
  if (g_wide.cur) {
    // Without the stretch the edges stay as given, and the same scaled path serves both cases.
    int l = x, r = x + w;
    if (sw_backdrop_stretch_active()) {
      l = sw_backdrop_stretch_x(x);
      r = sw_backdrop_stretch_x(x + w);
    }
    raster_textured_rect_scaled(sw_target_wide(), s * (l + sw_wide_shift()), s * y, s * (r - l), s * h, u0, v0, u1,
                                v1, tex);
  }
}

void sw_wide_emit_tile(int y_base, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                       uint32_t colour, int semi_enabled, int semi_mode, int raw_texture) {
  if (!g_wide.cur) return;
  // The state must be set before the draw, because raster_textured_rect reads the modulation, raw
  // flag and blend mode from g_sw.
  sw_set_color_modulation((int)(colour & 0xFF), (int)((colour >> 8) & 0xFF), (int)((colour >> 16) & 0xFF),
                          raw_texture);
  sw_set_semi_transparency(semi_enabled, semi_mode);
  const int s = g_sw.scale;
  RasterTarget t = sw_target_wide();
  // Replaces the target's usual clip: the tile may cover the full surface width, padding included,
  // and rows follow y_base instead of the draw area. At scale 2 with y_base 256 the rows are
  // 512..991.
  t.clip_x1 = 0;
  t.clip_x2 = t.width - 1;
  t.clip_y1 = s * y_base;
  t.clip_y2 = s * (y_base + 240) - 1;
  raster_textured_rect(t, s * (x + sw_wide_shift()), s * y, 16 * s, 16 * s, u, v,
                       sw_tex_setup(texpage, clut_x, clut_y));
}

}  // extern "C"

// The textured pixel rule for feedback copies between wide surfaces.
void sw_put_textured_pixel(uint16_t* dst, uint16_t texel, int mr, int mg, int mb, int raw) {
  // Takes the drawing mode anew for each pixel, where the rasterisers above take it once per
  // target. The result is dropped, so no written row is reported from here.
  sw_put_textured(dst, texel, mr, mg, mb, raw, sw_mode());
}
