// Projected triangles: a textured triangle in homogeneous screen coordinates, rebuilt by the GPU front end from the
// GTE's precise data for the native-wide view, clipped against the widened drawing area in homogeneous space and
// drawn as a fan through the textured-triangle path with perspective-correct positions and texture coordinates.
// Context-owner thread.
#include <math.h>
#include <string.h>

#include "gl/gl_draw.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"

namespace {
// Five planes can add at most one vertex each to a triangle.
constexpr int kMaxClip = 16;

struct Poly {
  GlProjectedVertex v[kMaxClip];
  int n = 0;
};

// Clips `in` against the plane whose signed distance is d(vertex) (inside: d >= 0).
template <class D>
void clip_plane(const Poly& in, Poly* out, D d) {
  out->n = 0;
  if (in.n == 0) return;
  const GlProjectedVertex* prev = &in.v[in.n - 1];
  double dp = d(*prev);
  for (int i = 0; i < in.n; ++i) {
    const GlProjectedVertex& cur = in.v[i];
    const double dc = d(cur);
    if ((dp >= 0) != (dc >= 0) && out->n < kMaxClip) {
      const double t = dp / (dp - dc);
      const double* a = &prev->x;
      const double* b = &cur.x;
      double* o = &out->v[out->n].x;
      for (int k = 0; k < 8; ++k) o[k] = a[k] + (b[k] - a[k]) * t;
      ++out->n;
    }
    if (dc >= 0 && out->n < kMaxClip) out->v[out->n++] = cur;
    prev = &cur;
    dp = dc;
  }
}
}  // namespace

static_assert(sizeof(GlProjectedVertex) == 64, "projected vertex layout");

void gl_renderer_draw_projected_triangle(const GlProjectedVertex v[3], uint16_t texpage, uint16_t clut_x,
                                         uint16_t clut_y, int32_t raw, int32_t semi, int32_t perspective) {
  if (!v) return;
  if (rth_record_projected(v, texpage, clut_x, clut_y, raw, semi, perspective)) return;
  const double shift = (double)view_shift + g_wide_off - g_wide_cur_base;
  const double xl = fmin((double)s_area_x1, -shift) - 1.0;
  const double xh = fmax((double)s_area_x2 + 1.0, (double)g_wide_w - shift) + 1.0;
  const double yl = (double)s_area_y1 - 1.0, yh = (double)s_area_y2 + 1.0;
  Poly a, b;
  a.n = 3;
  memcpy(a.v, v, 3 * sizeof *v);
  clip_plane(a, &b, [](const GlProjectedVertex& p) { return p.w - 1.0; });
  clip_plane(b, &a, [xl](const GlProjectedVertex& p) { return p.x - xl * p.w; });
  clip_plane(a, &b, [xh](const GlProjectedVertex& p) { return xh * p.w - p.x; });
  clip_plane(b, &a, [yl](const GlProjectedVertex& p) { return p.y - yl * p.w; });
  clip_plane(a, &b, [yh](const GlProjectedVertex& p) { return yh * p.w - p.y; });
  const Poly& P = b;
  if (P.n >= 3) {
    int32_t lim[4] = {(int32_t)v[0].u, (int32_t)v[0].v, (int32_t)v[0].u, (int32_t)v[0].v};
    for (int k = 1; k < 3; ++k) {
      const int32_t u = (int32_t)v[k].u, t = (int32_t)v[k].v;
      if (u < lim[0]) lim[0] = u;
      if (t < lim[1]) lim[1] = t;
      if (u > lim[2]) lim[2] = u;
      if (t > lim[3]) lim[3] = t;
    }
    for (int i = 1; i + 1 < P.n; ++i) {
      const GlProjectedVertex* t[3] = {&P.v[0], &P.v[i], &P.v[i + 1]};
      int32_t xs[3], ys[3], us[3], vs[3];
      float rgb[9];
      for (int k = 0; k < 3; ++k) {
        s_pc_x[k] = (float)(t[k]->x / t[k]->w);
        s_pc_y[k] = (float)(t[k]->y / t[k]->w);
        xs[k] = (int32_t)floorf(s_pc_x[k]);
        ys[k] = (int32_t)floorf(s_pc_y[k]);
        s_pq[k] = (float)(1.0 / t[k]->w);
        s_projected_u[k] = (float)t[k]->u;
        s_projected_v[k] = (float)t[k]->v;
        us[k] = (int32_t)t[k]->u;
        vs[k] = (int32_t)t[k]->v;
        rgb[3 * k] = (float)t[k]->r;
        rgb[3 * k + 1] = (float)t[k]->g;
        rgb[3 * k + 2] = (float)t[k]->b;
      }
      s_pc_valid = true;
      s_pq_valid = perspective != 0;
      s_projected_uv_valid = true;
      gpu_textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, raw, semi, lim);
      s_pz_valid = false;
    }
  }
  s_pc_valid = false;
  s_pq_valid = false;
  s_projected_uv_valid = false;
  s_pz_valid = false;
}

