// UV extents of textured rectangles and triangles (HD-texture observation, bilinear filter limits).
// Called by the dispatch layer and the software rasteriser; pure functions.
#include "gpu/gpu_uv_limits.h"

namespace {
// A range crossing a 256-texel boundary covers the whole page axis; otherwise it is taken within the page.
void wrap(int32_t* lo, int32_t* hi) {
  if ((*hi ^ *lo) > 255) {
    *lo = 0;
    *hi = 255;
  } else {
    *lo &= 255;
    *hi &= 255;
  }
}

void rect_axis(int start, int end, int32_t* lo, int32_t* hi) {
  *lo = start < end ? start : end;
  *hi = start < end ? end : start;
  if (end - start > 0) (*hi)--;
  if (*hi > *lo && end - start < 0) (*lo)++;
  wrap(lo, hi);
}
}  // namespace

void gpu_uv_rect_limits(int u0, int v0, int u1, int v1, int32_t out[4]) {
  rect_axis(u0, u1, &out[0], &out[2]);
  rect_axis(v0, v1, &out[1], &out[3]);
}

void gpu_uv_tri_limits(const int* x, const int* y, const int* u, const int* v, bool perspective, int32_t out[4]) {
  int grad[2] = {0, 0};
  if (!perspective) {
    const int64_t a = (int64_t)(x[1] - x[0]) * (y[2] - y[0]) - (int64_t)(x[2] - x[0]) * (y[1] - y[0]);
    if (a != 0) {
      for (int axis = 0; axis < 2; ++axis) {
        const int* t = axis ? v : u;
        const int64_t tx =
            (int64_t)t[0] * (y[1] - y[2]) + (int64_t)t[1] * (y[2] - y[0]) + (int64_t)t[2] * (y[0] - y[1]);
        const int64_t ty =
            (int64_t)t[0] * (x[2] - x[1]) + (int64_t)t[1] * (x[0] - x[2]) + (int64_t)t[2] * (x[1] - x[0]);
        int64_t g = tx == 0 ? ty : (ty == 0 ? tx : 0);
        if (a < 0) g = -g;
        grad[axis] = g > 0 ? 1 : (g < 0 ? -1 : 0);
      }
    }
  }
  for (int axis = 0; axis < 2; ++axis) {
    const int* t = axis ? v : u;
    int32_t lo = t[0], hi = t[0];
    for (int i = 1; i < 3; ++i) {
      if (t[i] < lo) lo = t[i];
      if (t[i] > hi) hi = t[i];
    }
    if (hi > lo && grad[axis] > 0) hi--;
    if (hi > lo && grad[axis] < 0) lo++;
    wrap(&lo, &hi);
    out[axis] = lo;
    out[axis + 2] = hi;
  }
}
