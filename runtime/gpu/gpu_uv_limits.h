// The UV extent a textured draw really samples: shared by the HD-texture observer of the dispatch layer and the
// bilinear filter limits of the software rasteriser. Pure functions; any thread.
#pragma once
#include <stdint.h>

// Limits {u_min, v_min, u_max, v_max} (inclusive, 0..255) of a rectangle whose texels run from (u0, v0) to
// (u1, v1), end exclusive; a mirrored axis runs the other way.
void gpu_uv_rect_limits(int u0, int v0, int u1, int v1, int32_t out[4]);
// Limits of a triangle. An affine triangle never samples the far texel of an axis its texels grow along; with
// perspective weights the plain minimum and maximum count.
void gpu_uv_tri_limits(const int* x, const int* y, const int* u, const int* v, bool perspective, int32_t out[4]);
