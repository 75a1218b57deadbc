// Frame generation end to end (fg_scene_fixture.h): a GTE-style projected ground grid drawn through the GPU front
// end's recorder table, each frame's source records sent as the GTE sends them and its vertices at sub-pixel
// positions as geometry correction hands them over (so the truth is the geometry itself, not its rounding, which
// the small window would magnify into whole rows), the two buffers one above the other or side by side.
#include <math.h>

#include <string>

#include "fg_scene_fixture.h"

extern "C" void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view[9], const uint32_t dist[3],
                                      const int32_t sx[3], const int32_t sy[3]);

namespace {

// The camera at time `f` (in guest frames): yaw turns, dolly moves forward.
struct Motion {
  const char* name;
  float yaw_per_frame, dolly_per_frame;
  int method;  // 0 redraw, 1 depth reprojection
  bool side;   // the two buffers side by side (x 0 and 320) rather than one above the other (y 0 and 256)
};

constexpr int kGrid = 8;
constexpr float kDist = 300.0f;

// World vertex (i, j) of the ground grid, y below the eye.
void world(int i, int j, float* p) {
  p[0] = -280.0f + 70.0f * (float)i;
  p[1] = 60.0f;
  p[2] = 240.0f + 50.0f * (float)j;
}

// One guest frame of the grid seen at time f, drawn into buffer `buf` (0 or 1) and presented.
void draw_frame(const Motion& m, double f, int buf) {
  const GpuRenderBackend* g = gr_current();
  const int bx = m.side ? 320 * buf : 0, by = m.side ? 0 : 256 * buf;
  g->set_draw_area(bx, by, bx + 319, by + 239);
  g->set_draw_offset(bx, by);
  g->fill_rect(bx, by, 320, 240, 0x0000);
  const float a = (float)(m.yaw_per_frame * f), dz = (float)(m.dolly_per_frame * f);
  int32_t view[kGrid + 1][kGrid + 1][3], sx[kGrid + 1][kGrid + 1], sy[kGrid + 1][kGrid + 1];
  int32_t fx[kGrid + 1][kGrid + 1], fy[kGrid + 1][kGrid + 1];  // 16.16, as geometry correction hands them over
  for (int i = 0; i <= kGrid; ++i)
    for (int j = 0; j <= kGrid; ++j) {
      float w[3];
      world(i, j, w);
      w[2] -= dz;
      const float x = cosf(a) * w[0] - sinf(a) * w[2], z = sinf(a) * w[0] + cosf(a) * w[2];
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
        const auto& [a0, a1, a2] = t;
        g->set_precise_triangle(1, fx[a0[0]][a0[1]], fy[a0[0]][a0[1]], fx[a1[0]][a1[1]], fy[a1[0]][a1[1]],
                                fx[a2[0]][a2[1]], fy[a2[0]][a2[1]]);
        g->draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], colour);
      }
    }
  gl_renderer_present_vram(bx, by, 320, 240, 0, 0);
  gl_renderer_render_thread_frame_boundary();
}

class FgScene : public ::testing::TestWithParam<Motion> {
 protected:
  void SetUp() override { fgscene::up(); }
  void TearDown() override { fgscene::down(); }
};

TEST_P(FgScene, GeneratedFramesShowTheSceneWhereItIsAtTheirTime) {
  const Motion m = GetParam();
  fgscene::judge(m.name, m.method, [&m](double t, int buffer) { draw_frame(m, t, buffer); });
}

INSTANTIATE_TEST_SUITE_P(Motions, FgScene,
                         ::testing::Values(Motion{"yaw", 0.05f, 0.0f, 0, false},
                                           Motion{"yaw_back", -0.05f, 0.0f, 0, false},
                                           Motion{"dolly", 0.0f, 20.0f, 0, false},
                                           Motion{"dolly_back", 0.0f, -20.0f, 0, false},
                                           Motion{"dolly_side_by_side", 0.0f, 20.0f, 0, true},
                                           Motion{"yaw_side_by_side", -0.05f, 0.0f, 0, true},
                                           Motion{"yaw_reprojected", 0.05f, 0.0f, 1, false}),
                         [](const ::testing::TestParamInfo<Motion>& i) { return std::string(i.param.name); });

}  // namespace
