// Frame generation end to end: a GTE-style projected ground grid drawn through the GPU front end's recorder table
// on the renderer's own render thread, each frame's source records sent as the GTE sends them, double-buffered
// presents at guest 60 on a 120 Hz display, frame generation forced. Every window image is read just before its
// swap, tagged real or generated. The truth is a second run, frame generation off, whose camera is half a step on:
// each generated frame must be close to it and clearly closer than either real neighbour.
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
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
#include "support/fg_grid_scene.h"

extern "C" {
int fg_presenting(void);
int gl_renderer_set_frame_generation(int on);
void gl_renderer_set_frame_generation_method(int method);
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);
void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view[9], const uint32_t dist[3],
                           const int32_t sx[3], const int32_t sy[3]);
}

extern GLuint s_fg_hr_fbo;  // presentation's generation surface

namespace {

struct Shot {
  bool generated;
  double phase;  // of a generated frame
  std::vector<uint32_t> px;
  std::vector<uint32_t> display;  // the picture at the display's own 320 x 240, before the window scales it
};
std::mutex s_mu;
std::vector<Shot> s_shots;
int s_w = 0, s_h = 0;
std::atomic<int> s_real_seen{0};  // real frames shown in this run
std::vector<uint16_t> g_vram(1024 * 512);

// The display picture behind the window image: a generated frame's in the generation surface at its source's rows,
// a real frame's in the live surface at the buffer it was drawn to (the buffers alternate, starting at row 0).
std::vector<uint32_t> display_picture(bool generated) {
  int y0 = (s_real_seen.load() & 1) * 256;
  GLuint fbo = s_hr_fbo;
  if (generated) {
    const FgRecordedFrame& f = fg_history_instance()->frames[s_fg_src_older ? s_fg_pa : s_fg_pb];
    y0 = f.display[1] > 0 ? f.display[1] : 0;
    fbo = s_fg_hr_fbo;
  } else {
    ++s_real_seen;
  }
  return pres::read_colour(fbo, 0, y0 * s_hr_scale, 320 * s_hr_scale, 240 * s_hr_scale);
}

void grab() {
  const bool generated = fg_presenting() != 0;
  Shot s{generated, s_fg_shown_phase, pres::read_colour(0, 0, 0, s_w, s_h), display_picture(generated)};
  std::lock_guard<std::mutex> g(s_mu);
  s_shots.push_back(std::move(s));
}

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
  int method;  // 0 redraw, 1 depth reprojection
  int parts = 0;
};

using fg_grid::kDist;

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

// One guest frame of the grid seen at time f, drawn into the buffer at row by and presented.
void draw_frame(const Motion& m, double f, int by) {
  fg_grid::clear(by);
  if (m.parts & kDepthRecords) draw_wall(m, f, by);
  fg_grid::grid((float)(m.yaw_per_frame * f), (float)(m.dolly_per_frame * f), by, (m.parts & kDepthRecords) != 0);
  if (m.parts & kMover) draw_mover(m, f, by);
  if (m.parts & kHud) draw_hud(f, by);
  gl_renderer_present_vram(0, by, 320, 240, 0, 0);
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
    if (m.parts & kMover) {
      const std::vector<uint16_t> tex(16 * 16, kMoverColour);
      gr_current()->vram_transfer_in(kTexX, 0, 16, 16, tex.data());
    }
    {
      std::lock_guard<std::mutex> g(s_mu);
      s_shots.clear();
      s_real_seen = 0;
    }
    g_present_test_before_swap = grab;
    for (size_t f = 0; f < times.size(); ++f) {
      draw_frame(m, times[f], (int)(f & 1) * 256);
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
  const uint64_t builds0 = s_rp_zbuilds;
  const std::vector<Shot> shots = run(m, times, true);
  if (m.method == 1) {
    EXPECT_GT(s_rp_frames - warps0, 0u) << "warped, not only redrawn (fallbacks " << s_rp_fallback << ")";
    EXPECT_LE(s_rp_zbuilds - builds0, (uint64_t)kFrames) << "one newer depth map per guest frame at most";
  }
  // Ordering depths are half the view depth: the warp scales them back by the median ratio.
  if (m.method == 1 && (m.parts & kDepthRecords)) {
    EXPECT_NEAR(s_rp_pzs_last, 2.0f, 1e-3f);
  }
  // The needle moved between the last two frames, so the depth map flagged it for the redraw.
  if (m.method == 1 && (m.parts & kHud)) {
    EXPECT_TRUE(s_rp_needle_n > 0 && std::count(s_rp_needle, s_rp_needle + s_rp_needle_n, 1) == 1)
        << "the needle, and nothing else, is flagged";
  }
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
  // Scenes with parts a few pixels across in the window are judged at the display's own size.
  auto pic = [&](const Shot& s) -> const std::vector<uint32_t>& { return m.parts ? s.display : s.px; };
  for (size_t i = 0; i < judged.size(); ++i) {
    double close, mean, close_b, mean_b, close_a, mean_a;
    compare(pic(*judged[i].gen), pic(truth[i]), &close, &mean);
    compare(pic(*judged[i].before), pic(truth[i]), &close_b, &mean_b);
    compare(pic(*judged[i].after), pic(truth[i]), &close_a, &mean_a);
    EXPECT_GE(close, 0.98) << m.name << " at " << truth_times[i] << " phase " << judged[i].gen->phase;
    if (m.parts & kHud) {
      const Overlap q = overlap(pic(*judged[i].gen), pic(truth[i]), kHudColour);
      EXPECT_GT(q.truth, 500u);
      EXPECT_EQ(q.both, q.truth) << "the screen-fixed quad stays where it is, whole";
      EXPECT_EQ(q.generated, q.truth) << "and nowhere else";
      const Overlap n = overlap(pic(*judged[i].gen), pic(truth[i]), kNeedleColour);
      EXPECT_GE((double)n.both, 0.75 * (double)n.truth) << "the needle at its in-between angle, " << n.both << " of "
                                                        << n.truth << " at phase " << judged[i].gen->phase;
    }
    if (m.parts & kMover) {
      const Overlap q = overlap(pic(*judged[i].gen), pic(truth[i]), kMoverColour);
      EXPECT_GT(q.truth, 500u);
      EXPECT_GE((double)q.both, 0.85 * (double)q.truth)
          << "the mover at its in-between place: " << q.both << " of " << q.truth << " at phase " << judged[i].gen->phase;
      // A copy left where a real frame had it would nearly double the count; its torn edges stay well below that.
      EXPECT_LE((double)q.generated, 1.3 * (double)q.truth)
          << "no copy where a real frame had it: " << q.generated << " for " << q.truth;
    }
    // Near the middle, closer than either real neighbour; the phase follows the clock, so a late tick lands near
    // the newer frame, where that frame is as close as anything can be.
    const double phase = judged[i].gen->phase;
    if (phase >= 0.3 && phase <= 0.75) {
      EXPECT_LT(mean, std::min(mean_b, mean_a)) << m.name << " at " << truth_times[i];
      EXPECT_LT(mean, 0.6 * std::max(mean_b, mean_a)) << m.name << " at " << truth_times[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Motions, FgScene,
                         ::testing::Values(Motion{"yaw", 0.05f, 0.0f, 0}, Motion{"yaw_back", -0.05f, 0.0f, 0},
                                           Motion{"yaw_reprojected", 0.05f, 0.0f, 1}),
                         [](const ::testing::TestParamInfo<Motion>& i) { return std::string(i.param.name); });

// Reprojection's own cases: what it warps (depth-recorded scene without sources), what it must leave in place (the
// screen-fixed display) and what it hands to the redraw (the needle, the object moving on its own).
INSTANTIATE_TEST_SUITE_P(Reprojected, FgScene,
                         ::testing::Values(Motion{"depth_records_reprojected", 0.05f, 0.0f, 1, kDepthRecords},
                                           Motion{"hud_reprojected", 0.05f, 0.0f, 1, kHud},
                                           Motion{"mover_reprojected", 0.05f, 0.0f, 1, kMover}),
                         [](const ::testing::TestParamInfo<Motion>& i) { return std::string(i.param.name); });

}  // namespace
