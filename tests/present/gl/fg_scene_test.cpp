// Frame generation end to end (fg_scene_fixture.h): a GTE-style projected ground grid (fg_grid_scene.h) drawn
// through the GPU front end's recorder table, each frame's source records sent as the GTE sends them and its
// vertices at sub-pixel positions, the two buffers one above the other or side by side; reprojection's own cases add
// depth records and a far wall, a head-up display with a turning needle, and an object moving on its own.
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fg_scene_fixture.h"
#include "support/fg_grid_scene.h"

extern "C" void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view[9], const uint32_t dist[3],
                                      const int32_t sx[3], const int32_t sy[3]);

namespace {

using fgscene::Shot;
using fg_grid::kDist;

// What a scene holds besides the sourced ground grid.
enum Parts : int {
  kDepthRecords = 1,  // depth records with every triangle (half the view depth, as ordering depths run), and a
                      // far wall of triangles that have depth records but no source
  kHud = 2,           // a screen-fixed quad and a gauge needle that turns, both without sources, drawn last
  kMover = 4,         // a textured quad with sources that slides on its own, against the camera's turn
};

// The camera at time `f` (in guest frames): yaw turns, dolly moves forward.
struct Motion {
  const char* name;
  float yaw_per_frame, dolly_per_frame;
  int method;         // 0 redraw, 1 depth reprojection
  bool side = false;  // the two buffers side by side (x 0 and 320) rather than one above the other (y 0 and 256)
  int parts = 0;
};

// Colours only the extra parts use, so each can be found in a picture.
constexpr uint16_t kHudColour = 0x7C00, kNeedleColour = 0x03FF, kMoverColour = 0x7C1F;
constexpr uint16_t kWallColours[2] = {0x4210, 0x3180};
constexpr int kTexX = 640;  // the mover's 15-bit texture, at the top of VRAM column 640

// The camera's view of a world point at time f, projected; false behind the eye.
bool project(const Motion& m, double f, const float w[3], int32_t v[3], int32_t* x, int32_t* y) {
  const float a = (float)(m.yaw_per_frame * f), z0 = w[2] - (float)(m.dolly_per_frame * f);
  const float vx = cosf(a) * w[0] - sinf(a) * z0, vz = sinf(a) * w[0] + cosf(a) * z0;
  v[0] = (int32_t)lrintf(vx), v[1] = (int32_t)lrintf(w[1]), v[2] = (int32_t)lrintf(vz);
  if (vz < 1.0f) return false;
  *x = (int32_t)lrintf(160.0f + kDist * vx / vz);
  *y = (int32_t)lrintf(120.0f + kDist * w[1] / vz);
  return true;
}

// The far wall: tall columns (taller than the small-element limit, so they count as scene) without sources.
void draw_wall(const Motion& m, double f, int by) {
  const GpuRenderBackend* g = gr_current();
  for (int c = 0; c < 20; ++c) {  // wide enough that its ends never turn into view
    const float x0 = -1500.0f + 150.0f * (float)c, x1 = x0 + 150.0f;
    const float corner[4][3] = {{x0, -500, 900}, {x1, -500, 900}, {x0, 60, 900}, {x1, 60, 900}};
    int32_t v[4][3], x[4], y[4];
    for (int k = 0; k < 4; ++k) project(m, f, corner[k], v[k], &x[k], &y[k]);
    const int tris[2][3] = {{0, 1, 2}, {1, 3, 2}};
    for (const auto& t : tris) {
      const int32_t vv[9] = {v[t[0]][0], v[t[0]][1], v[t[0]][2], v[t[1]][0], v[t[1]][1],
                             v[t[1]][2], v[t[2]][0], v[t[2]][1], v[t[2]][2]};
      fg_grid::depth_record(vv);
      g->draw_flat_triangle(x[t[0]], by + y[t[0]], x[t[1]], by + y[t[1]], x[t[2]], by + y[t[2]], kWallColours[c & 1]);
    }
  }
}

// The mover: a 40 x 30 quad standing on the ground at depth 330 (the ground behind it: nothing warps into empty
// background) that slides left 20 units a frame while the camera turns the other way.
void draw_mover(const Motion& m, double f, int by) {
  const GpuRenderBackend* g = gr_current();
  const float cx = 150.0f - 20.0f * (float)f;
  const float corner[4][3] = {{cx - 20, 30, 330}, {cx + 20, 30, 330}, {cx - 20, 60, 330}, {cx + 20, 60, 330}};
  const int uv[4][2] = {{0, 0}, {15, 0}, {0, 15}, {15, 15}};
  int32_t v[4][3], x[4], y[4];
  for (int k = 0; k < 4; ++k) project(m, f, corner[k], v[k], &x[k], &y[k]);
  g->set_color_modulation(128, 128, 128, 1);
  const int tris[2][3] = {{0, 1, 2}, {1, 3, 2}};
  for (const auto& t : tris) {
    uint32_t hash[3], dist[3];
    int32_t vv[9], sx[3], sy[3];
    for (int k = 0; k < 3; ++k) {
      hash[k] = 5000u + (uint32_t)t[k];
      dist[k] = (uint32_t)kDist;
      for (int c = 0; c < 3; ++c) vv[3 * k + c] = v[t[k]][c];
      sx[k] = x[t[k]], sy[k] = by + y[t[k]];
    }
    gl_renderer_fg_source(hash, vv, dist, sx, sy);
    if (m.parts & kDepthRecords) fg_grid::depth_record(vv);
    g->draw_textured_triangle(sx[0], sy[0], uv[t[0]][0], uv[t[0]][1], sx[1], sy[1], uv[t[1]][0], uv[t[1]][1], sx[2],
                              sy[2], uv[t[2]][0], uv[t[2]][1], 0, 0, (uint16_t)(kTexX / 64 | 2 << 7));
  }
}

// The head-up display: a fixed quad at the bottom left and a needle turning about (290, 200), 0.5 rad a frame.
void draw_hud(double f, int by) {
  const GpuRenderBackend* g = gr_current();
  g->draw_flat_triangle(8, by + 200, 88, by + 200, 8, by + 216, kHudColour);
  g->draw_flat_triangle(88, by + 200, 88, by + 216, 8, by + 216, kHudColour);
  const float a = 0.5f * (float)f, c = cosf(a), sn = sinf(a);
  const float tip[2] = {290.0f - 40.0f * c, 200.0f - 40.0f * sn}, side[2] = {-5.0f * sn, 5.0f * c};
  g->draw_flat_triangle((int)lrintf(tip[0]), by + (int)lrintf(tip[1]), (int)lrintf(290.0f + side[0]),
                        by + (int)lrintf(200.0f + side[1]), (int)lrintf(290.0f - side[0]),
                        by + (int)lrintf(200.0f - side[1]), kNeedleColour);
}

// One guest frame of the scene seen at time f, drawn into buffer `buf` (0 or 1) and presented.
void draw_frame(const Motion& m, double f, int buf) {
  const int bx = m.side ? 320 * buf : 0, by = m.side ? 0 : 256 * buf;
  fg_grid::clear(bx, by);
  if (m.parts & kDepthRecords) draw_wall(m, f, by);
  fg_grid::grid((float)(m.yaw_per_frame * f), (float)(m.dolly_per_frame * f), bx, by, (m.parts & kDepthRecords) != 0);
  if (m.parts & kMover) draw_mover(m, f, by);
  if (m.parts & kHud) draw_hud(f, by);
  gl_renderer_present_vram(bx, by, 320, 240, 0, 0);
  gl_renderer_render_thread_frame_boundary();
}

// Which pixels show a 15-bit colour (each channel within 8/255 of its 8-bit expansion).
std::vector<bool> showing(const std::vector<uint32_t>& px, uint16_t c) {
  const int want[3] = {(c & 31) * 255 / 31, (c >> 5 & 31) * 255 / 31, (c >> 10 & 31) * 255 / 31};
  std::vector<bool> out(px.size());
  for (size_t i = 0; i < px.size(); ++i) {
    bool near = true;
    for (int k = 0; k < 3; ++k) near = near && abs((int)(px[i] >> (8 * k) & 0xFF) - want[k]) <= 8;
    out[i] = near;
  }
  return out;
}

// Pixels of colour c in the truth, in the generated frame, and in both.
struct Overlap {
  size_t truth, generated, both;
};
Overlap overlap(const std::vector<uint32_t>& generated, const std::vector<uint32_t>& truth, uint16_t c) {
  const std::vector<bool> g = showing(generated, c), t = showing(truth, c);
  Overlap o{0, 0, 0};
  for (size_t i = 0; i < g.size(); ++i) o.truth += t[i], o.generated += g[i], o.both += t[i] && g[i];
  return o;
}

// The checks each part of a scene adds.
fgscene::Judging judging(const Motion& m) {
  fgscene::Judging how;
  how.display = m.parts != 0;  // parts a few pixels across in the window are judged at the display's own size
  if (m.parts & kMover)
    how.prepare = [] {
      const std::vector<uint16_t> tex(16 * 16, kMoverColour);
      gr_current()->vram_transfer_in(kTexX, 0, 16, 16, tex.data());
    };
  how.generated = [m] {
    // Ordering depths are half the view depth: the warp scales them back by the median ratio.
    if (m.method == 1 && (m.parts & kDepthRecords)) EXPECT_NEAR(s_rp_pzs_last, 2.0f, 1e-3f);
    // The needle moved between the last two frames, so the depth map flagged it for the redraw.
    if (m.method == 1 && (m.parts & kHud))
      EXPECT_TRUE(s_rp_needle_n > 0 && std::count(s_rp_needle, s_rp_needle + s_rp_needle_n, 1) == 1)
          << "the needle, and nothing else, is flagged";
  };
  how.each = [m](const Shot& gen, const Shot& truth) {
    if (m.parts & kHud) {
      const Overlap q = overlap(gen.display, truth.display, kHudColour);
      EXPECT_GT(q.truth, 500u);
      EXPECT_EQ(q.both, q.truth) << "the screen-fixed quad stays where it is, whole";
      EXPECT_EQ(q.generated, q.truth) << "and nowhere else";
      const Overlap n = overlap(gen.display, truth.display, kNeedleColour);
      EXPECT_GE((double)n.both, 0.75 * (double)n.truth)
          << "the needle at its in-between angle, " << n.both << " of " << n.truth << " at phase " << gen.phase;
    }
    if (m.parts & kMover) {
      const Overlap q = overlap(gen.display, truth.display, kMoverColour);
      EXPECT_GT(q.truth, 500u);
      EXPECT_GE((double)q.both, 0.85 * (double)q.truth)
          << "the mover at its in-between place: " << q.both << " of " << q.truth << " at phase " << gen.phase;
      // A copy left where a real frame had it would nearly double the count; its torn edges stay well below that.
      EXPECT_LE((double)q.generated, 1.3 * (double)q.truth)
          << "no copy where a real frame had it: " << q.generated << " for " << q.truth;
    }
  };
  return how;
}

class FgScene : public ::testing::TestWithParam<Motion> {
 protected:
  void SetUp() override { fgscene::up(); }
  void TearDown() override { fgscene::down(); }
};

TEST_P(FgScene, GeneratedFramesShowTheSceneWhereItIsAtTheirTime) {
  const Motion m = GetParam();
  fgscene::judge(m.name, m.method, [&m](double t, int buffer) { draw_frame(m, t, buffer); }, nullptr, judging(m));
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

// Reprojection's own cases: what it warps (depth-recorded scene without sources), what it must leave in place (the
// screen-fixed display) and what it hands to the redraw (the needle, the object moving on its own).
INSTANTIATE_TEST_SUITE_P(Reprojected, FgScene,
                         ::testing::Values(Motion{"depth_records_reprojected", 0.05f, 0.0f, 1, false, kDepthRecords},
                                           Motion{"hud_reprojected", 0.05f, 0.0f, 1, false, kHud},
                                           Motion{"mover_reprojected", 0.05f, 0.0f, 1, false, kMover}),
                         [](const ::testing::TestParamInfo<Motion>& i) { return std::string(i.param.name); });

}  // namespace
