// The frame-generation ground grid as a GTE-projected title would draw it: an 8 x 8 grid of flat triangles below
// the eye, turned by `yaw` radians and moved `dolly` units forward, drawn through the current GPU back end table into
// the buffer at (bx, by), each triangle after its source record as the GTE would send it (so every vertex has a
// source) and with its vertices at sub-pixel positions as geometry correction hands them over (so a truth drawn at
// another time is the geometry itself, not its rounding, which a small window magnifies into whole rows). Shared
// by the frame-generation scene tests and the pacing benchmark; the caller presents.
#pragma once
#include <math.h>
#include <stdint.h>

#include "gpu/gpu_backend.h"

extern "C" void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view[9], const uint32_t dist[3],
                                      const int32_t sx[3], const int32_t sy[3]);

namespace fg_grid {

constexpr int kGrid = 8;
constexpr float kDist = 300.0f;

// World vertex (i, j) of the ground grid, y below the eye.
inline void world(int i, int j, float* p) {
  p[0] = -280.0f + 70.0f * (float)i;
  p[1] = 60.0f;
  p[2] = 240.0f + 50.0f * (float)j;
}

// Aims drawing at the buffer at (bx, by) and clears it.
inline void clear(int bx, int by) {
  const GpuRenderBackend* g = gr_current();
  g->set_draw_area(bx, by, bx + 319, by + 239);
  g->set_draw_offset(bx, by);
  g->fill_rect(bx, by, 320, 240, 0x0000);
}

// A depth record as ordering depths run: half the view depth of each vertex.
inline void depth_record(const int32_t v[9]) {
  gr_current()->set_depth_triangle(1, 0.5f * (float)v[2], 0.5f * (float)v[5], 0.5f * (float)v[8]);
}

// The grid alone, into the buffer at (bx, by) already aimed at; with `depth_records`, each triangle also sends its
// record.
inline void grid(float yaw, float dolly, int bx, int by, bool depth_records = false) {
  const GpuRenderBackend* g = gr_current();
  int32_t view[kGrid + 1][kGrid + 1][3], sx[kGrid + 1][kGrid + 1], sy[kGrid + 1][kGrid + 1];
  int32_t fx[kGrid + 1][kGrid + 1], fy[kGrid + 1][kGrid + 1];  // 16.16, as geometry correction hands them over
  for (int i = 0; i <= kGrid; ++i)
    for (int j = 0; j <= kGrid; ++j) {
      float w[3];
      world(i, j, w);
      w[2] -= dolly;
      const float x = cosf(yaw) * w[0] - sinf(yaw) * w[2], z = sinf(yaw) * w[0] + cosf(yaw) * w[2];
      view[i][j][0] = (int32_t)lrintf(x), view[i][j][1] = (int32_t)lrintf(w[1]), view[i][j][2] = (int32_t)lrintf(z);
      const float px = 160.0f + kDist * x / z, py = 120.0f + kDist * w[1] / z;
      sx[i][j] = (int32_t)lrintf(px);
      sy[i][j] = (int32_t)lrintf(py);
      fx[i][j] = (int32_t)lrint((px + (float)bx) * 65536.0), fy[i][j] = (int32_t)lrint((py + (float)by) * 65536.0);
    }
  for (int i = 0; i < kGrid; ++i)
    for (int j = 0; j < kGrid; ++j) {
      const uint16_t colour = (i + j) & 1 ? 0x7FFF : (uint16_t)(0x001F | (uint16_t)(j * 3) << 5);
      const int tris[2][3][2] = {{{i, j}, {i + 1, j}, {i, j + 1}}, {{i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
      for (const auto& t : tris) {
        uint32_t hash[3], dist[3];
        int32_t v[9], x[3], y[3];
        for (int k = 0; k < 3; ++k) {
          const int vi = t[k][0], vj = t[k][1];
          hash[k] = 1000u + (uint32_t)(vi * 31 + vj);
          dist[k] = (uint32_t)kDist;
          for (int c = 0; c < 3; ++c) v[3 * k + c] = view[vi][vj][c];
          x[k] = bx + sx[vi][vj], y[k] = by + sy[vi][vj];  // the front end adds the drawing offset
        }
        gl_renderer_fg_source(hash, v, dist, x, y);
        if (depth_records) depth_record(v);
        const auto& [a0, a1, a2] = t;
        g->set_precise_triangle(1, fx[a0[0]][a0[1]], fy[a0[0]][a0[1]], fx[a1[0]][a1[1]], fy[a1[0]][a1[1]],
                                fx[a2[0]][a2[1]], fy[a2[0]][a2[1]]);
        g->draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], colour);
      }
    }
}

// The grid alone in the buffer at row `by`, cleared first.
inline void draw(float yaw, float dolly, int by) {
  clear(0, by);
  grid(yaw, dolly, 0, by);
}

}  // namespace fg_grid
