// Frame generation end to end: a GTE-style projected ground grid drawn through the GPU front end's recorder table
// on the renderer's own render thread, each frame's source records sent as the GTE sends them and its vertices at
// sub-pixel positions as geometry correction hands them over (so the truth is the geometry itself, not its rounding,
// which the small window would magnify into whole rows), double-buffered presents (buffers one above the other or
// side by side) at guest 60 on a 120 Hz display, frame generation forced. Every window image is read just before its
// swap, tagged real or generated. The truth is a second run, frame generation off, whose camera is half a step on:
// each generated frame must be close to it and clearly closer than either real neighbour.
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gl/gl_backend.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gpu/gpu_backend.h"
#include "present/fg_reproj.h"
#include "present/fg_state.h"
#include "present/fg_tick.h"
#include "present/present_paths.h"
#include "present/present_swap.h"
#include "present_fixture.h"

extern "C" {
int fg_presenting(void);
int gl_renderer_set_frame_generation(int on);
void gl_renderer_set_frame_generation_method(int method);
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);
void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view[9], const uint32_t dist[3],
                           const int32_t sx[3], const int32_t sy[3]);
}

namespace {

struct Shot {
  bool generated;
  double phase;  // of a generated frame
  std::vector<uint32_t> px;
};
std::mutex s_mu;
std::vector<Shot> s_shots;
int s_w = 0, s_h = 0;
std::vector<uint16_t> g_vram(1024 * 512);

void grab() {
  Shot s{fg_presenting() != 0, s_fg_shown_phase, pres::read_colour(0, 0, 0, s_w, s_h)};
  std::lock_guard<std::mutex> g(s_mu);
  s_shots.push_back(std::move(s));
}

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

// Share of pixels within 8/255 on every channel, and the mean absolute channel difference.
void compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, double* close, double* mean) {
  size_t near = 0;
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    int worst = 0;
    for (int c = 0; c < 24; c += 8) {
      const int d = abs((int)((a[i] >> c) & 0xFF) - (int)((b[i] >> c) & 0xFF));
      worst = d > worst ? d : worst;
      sum += d;
    }
    near += worst <= 8;
  }
  *close = (double)near / (double)a.size();
  *mean = sum / (3.0 * (double)a.size());
}

class FgScene : public ::testing::TestWithParam<Motion> {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    gl_test_renderer_down();  // a fresh renderer: nothing earlier cases set is left in the frames compared
    ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
    if (!s_vram) glb_init(g_vram.data());
    s_fg_nbuf = 0;  // display buffers other cases registered
    present_window_size(&s_w, &s_h);
    gr_use_table_for_tests(&GL_BACKEND, 1);
  }
  void TearDown() override {
    g_present_test_before_swap = nullptr;
    gl_renderer_render_thread_stop();
    gr_use_table_for_tests(nullptr, 0);
    s_fg_force = 0;
    gl_renderer_set_frame_generation_method(0);
    gl_renderer_set_frame_generation(0);
    gl_renderer_frame_gen_configure(0.0, 59.94);
    fg_surfaces_free();
  }
  // One frame at each time, alternating buffers; the shots taken meanwhile.
  static std::vector<Shot> run(const Motion& m, const std::vector<double>& times, bool fg) {
    gl_renderer_set_frame_generation(fg ? 1 : 0);
    gl_renderer_set_frame_generation_method(m.method);
    s_fg_force = fg ? 1 : 0;
    gl_renderer_frame_gen_configure(120.0, 60.0);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
    {
      std::lock_guard<std::mutex> g(s_mu);
      s_shots.clear();
    }
    g_present_test_before_swap = grab;
    for (size_t f = 0; f < times.size(); ++f) {
      draw_frame(m, times[f], (int)(f & 1));
      rt_drain();
      // Room for the in-between frame and the held real frame at its due time.
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    rt_drain();
    g_present_test_before_swap = nullptr;
    gl_renderer_render_thread_stop();
    std::lock_guard<std::mutex> g(s_mu);
    return s_shots;
  }
};

// The in-between frame's time follows the clock (its phase), so the truth is drawn at that time.
TEST_P(FgScene, GeneratedFramesShowTheSceneWhereItIsAtTheirTime) {
  const Motion m = GetParam();
  constexpr int kFrames = 8;
  std::vector<double> times;
  for (int f = 0; f < kFrames; ++f) times.push_back(f);
  const uint64_t gen0 = s_fg_generated.load(), rejected0 = s_fg_rejected, warps0 = s_rp_frames;
  const std::vector<Shot> shots = run(m, times, true);
  if (m.method == 1) EXPECT_GT(s_rp_frames - warps0, 0u) << "warped, not only redrawn (fallbacks " << s_rp_fallback << ")";
  EXPECT_GT(s_fg_generated.load() - gen0, 0u) << s_fg_noplan_why;
  EXPECT_EQ(s_fg_rejected - rejected0, 0u) << s_fg_reject_why;
  // Each generated frame with the real frames around it; its truth is the older one's time plus its phase.
  struct Judged {
    const Shot *gen, *before, *after;
  };
  std::vector<Judged> judged;
  std::vector<double> truth_times;
  for (size_t i = 0; i < shots.size(); ++i) {
    if (!shots[i].generated) continue;
    const Shot* before = nullptr;
    const Shot* after = nullptr;
    int older = -1;
    for (size_t j = 0; j < shots.size(); ++j)
      if (!shots[j].generated && j < i) before = &shots[j], ++older;
      else if (!shots[j].generated && j > i && !after) after = &shots[j];
    ASSERT_TRUE(before) << "a generated frame before any real one";
    if (!after) continue;
    judged.push_back({&shots[i], before, after});
    truth_times.push_back(older + shots[i].phase);
  }
  ASSERT_FALSE(judged.empty());
  const std::vector<Shot> truth = run(m, truth_times, false);
  ASSERT_EQ(truth.size(), judged.size());
  for (size_t i = 0; i < judged.size(); ++i) {
    double close, mean, close_b, mean_b, close_a, mean_a;
    compare(judged[i].gen->px, truth[i].px, &close, &mean);
    compare(judged[i].before->px, truth[i].px, &close_b, &mean_b);
    compare(judged[i].after->px, truth[i].px, &close_a, &mean_a);
    EXPECT_GE(close, 0.98) << m.name << " at " << truth_times[i];
    // Near the middle, closer than either real neighbour; the phase follows the clock, so a late tick lands near
    // the newer frame, where that frame is as close as anything can be.
    const double phase = judged[i].gen->phase;
    if (phase >= 0.3 && phase <= 0.75) {
      // A neighbour the window's rows cannot tell from the truth leaves nothing closer but the same.
      if (std::min(mean_b, mean_a) > 0.0)
        EXPECT_LT(mean, std::min(mean_b, mean_a)) << m.name << " at " << truth_times[i];
      else
        EXPECT_EQ(mean, 0.0) << m.name << " at " << truth_times[i];
      EXPECT_LT(mean, 0.6 * std::max(mean_b, mean_a)) << m.name << " at " << truth_times[i];
      // A full redraw is the geometry itself: under half either neighbour's difference, and nothing of the base
      // picture left round the moved shapes.
      if (m.method == 0) {
        EXPECT_LE(mean, 0.5 * std::min(mean_b, mean_a)) << m.name << " at " << truth_times[i];
        EXPECT_GE(close, 0.995) << m.name << " at " << truth_times[i];
      }
    }
  }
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
