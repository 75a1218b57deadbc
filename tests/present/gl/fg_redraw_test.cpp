// Frame generation by redraw on a real context: the settings and holds the host feeds in, the status record, the
// tick's gate on the test ring's render thread (only the ring's two queue counts are a test double), the unplaced
// area rule, and the replay of a hand-built recorded frame through the real back end into the generation surface.
#include <math.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "gl/gl_backend.h"
#include "gl/gl_draw.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gpu/gpu_backend.h"
#include "present/fg_plan.h"
#include "present/fg_state.h"
#include "present/fg_tick.h"
#include "present/present_commands.h"
#include "present/present_paths.h"
#include "present/present_swap.h"
#include "present_fixture.h"

extern "C" {
int gl_renderer_set_frame_generation(int on);
void gl_renderer_set_frame_generation_method(int method);
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);
void gl_renderer_frame_gen_hold(int kind, double seconds);
double gl_renderer_frame_gen_real_share(void);
int gl_renderer_frame_gen_json(char* buf, uint64_t size);
void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view[9], const uint32_t dist[3],
                           const int32_t sx[3], const int32_t sy[3]);
}
extern GLuint s_fg_hr_fbo;

namespace {

// The ring's two queue counts, as the tick sees them.
std::atomic<int64_t> g_ahead{0};
std::atomic<uint64_t> g_bp{0};
int64_t fake_ahead() { return g_ahead.load(); }
uint64_t fake_bp() { return g_bp.load(); }
std::vector<uint16_t> g_vram(1024 * 512);

class FgRedraw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
    if (!s_vram) glb_init(g_vram.data());
    s_fg_on = 1;
    s_fg_force = s_fg_reproject = 0;
    s_fg_pending = 0;
    g_ahead = 0;
    g_fg_test_frames_ahead = fake_ahead;
    g_fg_test_backpressure = fake_bp;
  }
  void TearDown() override {
    g_fg_test_history = nullptr;
    g_fg_test_frames_ahead = nullptr;
    g_fg_test_backpressure = nullptr;
    s_fg_pending = 0;
    s_fg_force = s_fg_reproject = 0;
    s_fg_hold_until = 0;
    s_fg_guest_hz = 59.94;
    s_fg_refresh_hz = 0;
    s_fg_flip_vb = 1;
    s_fg_swap_ema = 0;
    s_fg_replay_objects_only = 0;
    fg_publish_estimate(0);
    fg_surfaces_free();
    s_fg_on = 0;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
};

// ---- Settings ------------------------------------------------------------------------------------------------------

TEST_F(FgRedraw, SettingsHoldsRatesAndTheKeptFrame) {
  // The same method again keeps the history; another one forgets it.
  gl_renderer_set_frame_generation_method(1);
  s_fg_l[1].complete = 1;
  gl_renderer_set_frame_generation_method(1);
  EXPECT_EQ(s_fg_l[1].complete, 1);
  gl_renderer_set_frame_generation_method(0);
  EXPECT_EQ(s_fg_l[1].complete, 0);

  struct Hold {
    int reproject, kind;
    double seconds, lo, hi;  // hold left afterwards, seconds (0, 0: none)
  } holds[] = {{1, 1, 5.0, 0, 0}, {1, 2, 2.0, 0.03, 0.05}, {0, 2, 0.0, 0.08, 0.1}, {0, 1, 0.5, 0.45, 0.5}};
  for (const Hold& h : holds) {
    s_fg_hold_until = 0;
    s_fg_reproject = h.reproject;
    gl_renderer_frame_gen_hold(h.kind, h.seconds);
    const double left = s_fg_hold_until ? (double)(int64_t)(s_fg_hold_until - rt_now_ns()) * 1e-9 : 0.0;
    EXPECT_GE(left, h.lo) << h.kind << " " << h.seconds;
    EXPECT_LE(left, h.hi) << h.kind << " " << h.seconds;
  }
  s_fg_reproject = 0;
  gl_renderer_frame_gen_hold(2, 10.0);
  const uint64_t long_hold = s_fg_hold_until;
  gl_renderer_frame_gen_hold(2, 0.0);
  EXPECT_EQ(s_fg_hold_until, long_hold) << "a hold never shortens";
  s_fg_on = 0;
  s_fg_hold_until = 0;
  gl_renderer_frame_gen_hold(2, 1.0);
  EXPECT_EQ(s_fg_hold_until, 0u) << "off: no hold";
  s_fg_on = 1;

  gl_renderer_frame_gen_configure(144.0, 60.0);
  gl_renderer_frame_gen_configure(120.0, 1.0);
  EXPECT_EQ(s_fg_guest_hz, 60.0);
  EXPECT_EQ(s_fg_refresh_hz, 120.0);

  // No kept frame: only the pending flag goes.
  const uint64_t swaps = s_swaps_total, real = s_fg_real.load(), due = s_fg_due = 12345;
  s_fg_pending = 1;
  s_fg_real_kept = 0;
  fg_present_real();
  EXPECT_EQ(s_fg_pending, 0);
  EXPECT_EQ(s_swaps_total, swaps);
  EXPECT_EQ(s_fg_real.load(), real);
  EXPECT_EQ(s_fg_due, due);

  // A new surface is warmed, and the cost model skips the next two samples.
  fg_surfaces_free();
  FgCostModel* m = fg_cost_instance();
  m->cold_remaining = 0;
  ASSERT_EQ(fg_surfaces_ensure(0), 1);
  EXPECT_EQ(pres::read_colour(s_fg_hr_fbo, 5, 5, 1, 1)[0], 0u) << "cleared to (0,0,0,0)";
  const int32_t samples = m->samples, skipped = m->cold_skipped;
  for (int i = 0; i < 3; ++i) fg_cost_add(m, 0.001, 0.016);
  EXPECT_EQ(m->cold_skipped - skipped, 2);
  EXPECT_EQ(m->samples - samples, 1);

  // Switching off frees the surfaces and the kept frame and forgets the history.
  ASSERT_EQ(fg_keep_real(), 1);
  s_fg_l[2].complete = 1;
  EXPECT_EQ(gl_renderer_set_frame_generation(0), 0);
  EXPECT_EQ(s_fg_hr_fbo, 0u);
  EXPECT_EQ(s_fg_real_kept, 0);
  EXPECT_EQ(s_fg_l[2].complete, 0);
  EXPECT_EQ(gl_renderer_set_frame_generation(1), 1);
}

TEST_F(FgRedraw, RealShareAndSourcesNeedTheRenderThread) {
  gl_renderer_frame_gen_configure(120.0, 60.0);
  s_fg_flip_vb = 2;
  fg_publish_estimate(0.002);
  s_fg_swap_ema = 0.001;
  EXPECT_EQ(gl_renderer_frame_gen_real_share(), 1.0) << "no render thread";
  gr_use_table_for_tests(&GL_BACKEND, 1);
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  const double interval = 2.0 / 60.0;
  EXPECT_NEAR(gl_renderer_frame_gen_real_share(), (0.85 * interval - 0.003 * 3) / interval, 1e-9);
  EXPECT_NEAR(gl_renderer_frame_gen_real_share(), 0.58, 1e-9);
  s_fg_flip_vb = 1;
  EXPECT_EQ(gl_renderer_frame_gen_real_share(), 1.0);

  // A source is one ring record the replay counts, and nothing while frame generation is off.
  const uint32_t hash[3] = {1, 2, 3}, dist[3] = {256, 256, 256};
  const int32_t view[9] = {1, 2, 300, 4, 5, 300, 7, 8, 300}, sx[3] = {1, 2, 3}, sy[3] = {4, 5, 6};
  gl_renderer_render_thread_frame_boundary();
  rt_drain();
  const uint64_t seen = s_fg_src_seen;
  gl_renderer_fg_source(hash, view, dist, sx, sy);
  GL_RT_BACKEND.fill_rect(0, 0, 4, 4, 0);  // a draw keeps the frame's window open for the capture
  rt_drain();
  EXPECT_EQ(s_fg_src_seen, seen + 1);
  EXPECT_EQ(memcmp(s_fg_src + 36, view, 36), 0) << "view positions at 36, distances at 72";
  EXPECT_EQ(memcmp(s_fg_src + 72, dist, 12), 0);
  s_fg_on = 0;
  gl_renderer_fg_source(hash, view, dist, sx, sy);
  rt_drain();
  EXPECT_EQ(s_fg_src_seen, seen + 1);
  gl_renderer_render_thread_stop();
  gr_use_table_for_tests(nullptr, 0);
}

TEST_F(FgRedraw, StatusParsesWithItsMembersInOrder) {
  char buf[8192];
  const int n = gl_renderer_frame_gen_json(buf, sizeof buf);
  ASSERT_GT(n, 0);
  ASSERT_EQ((size_t)n, strlen(buf));
  const auto j = nlohmann::ordered_json::parse(std::string("{") + buf + "}");
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> want = {
      "enabled", "active", "forced", "generated", "real", "flips", "dups", "flushed", "not_planned", "last_n",
      "slots", "flip_vblanks", "refresh_hz", "real_ms", "gen_ms", "gen_cpu_ms", "gen_gpu_ms", "swap_ms", "match_ms",
      "prims", "views", "pairs", "inliers", "src_triangles", "breaker_s", "trips", "last_trip", "held_s",
      "last_hold", "swaps", "gen_samples", "gen_cold", "gen_probes", "ignored_late", "ignored_bp", "real_cpu_ms",
      "real_gpu_ms", "ceiling", "trips_late", "trips_backed_up", "trips_behind", "place_camera", "place_object",
      "place_neighbour", "place_unchanged", "skip_unplaced", "rp_older", "pz_scale", "cam_angle_deg", "cam_shift",
      "clamped", "guessed", "verdict_ok", "rejected", "reject_why", "noplan_why", "rp_ms", "rp_zn", "reprojected",
      "reproject_fallback", "reproject", "np", "end_ahead", "end_bp", "end_phase"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(j["enabled"], 1);
  EXPECT_EQ(j["rp_ms"].size(), 3u);
  EXPECT_EQ(j["np"].size(), 4u);
  EXPECT_LT(gl_renderer_frame_gen_json(buf, 16), 16) << "cut to fit";
  EXPECT_EQ(strlen(buf), 15u);
}

// ---- The tick's gate --------------------------------------------------------------------------------------------


constexpr uint64_t kFlip = 33333333;  // ns: one guest frame at 30 Hz

// A sequence of n generated frames starting now, with a kept real frame to show at its end.
void arm(int n) {
  fg_keep_real();
  s_fg_n = n;
  s_fg_k = 1;
  s_fg_t0 = rt_now_ns();
  s_fg_flip_ns = kFlip;
  s_fg_step_ns = kFlip / (uint64_t)(n + 1);
  s_fg_due = s_fg_t0;
  s_fg_bp_seen = g_bp.load();
  s_fg_pending = 1;
}

struct Counts {
  uint64_t real, generated, flushed, ahead, bp, phase, behind;
  static Counts now() {
    return {s_fg_real.load(), s_fg_generated.load(), s_fg_flushed, s_fg_end_ahead, s_fg_end_bp, s_fg_end_phase,
            s_fg_trips_behind};
  }
};

void gate_cases(void*) {
  auto tick = [](uint64_t at) { return fg_tick(nullptr, at); };
  // No sequence: 0, nothing touched.
  Counts c0 = Counts::now();
  s_fg_k = 7;
  EXPECT_EQ(tick(rt_now_ns()), 0u);
  EXPECT_EQ(s_fg_k, 7);
  EXPECT_EQ(Counts::now().real, c0.real);

  // Before the due time: the due time, unchanged.
  arm(2);
  s_fg_due = s_fg_t0 + 1000000000ull;
  EXPECT_EQ(tick(s_fg_t0), s_fg_t0 + 1000000000ull);
  EXPECT_EQ(s_fg_k, 1);

  // n = 0: the real frame at once.
  arm(0);
  c0 = Counts::now();
  EXPECT_EQ(tick(s_fg_t0), 0u);
  EXPECT_EQ(s_fg_pending, 0);
  EXPECT_EQ(Counts::now().real, c0.real + 1);
  EXPECT_EQ(Counts::now().flushed, c0.flushed);

  // Forced: a full queue and new back pressure do not end it (the failing step still advances k).
  arm(2);
  s_fg_force = 1;
  g_ahead = 5;
  g_bp = g_bp + 1;
  EXPECT_GT(tick(s_fg_t0), s_fg_t0);
  EXPECT_EQ(s_fg_pending, 1);
  EXPECT_EQ(s_fg_k, 2);
  s_fg_force = 0;
  g_ahead = 0;

  // Ahead by one before the last generated frame: ended, counted, no ceiling trip.
  arm(2);
  c0 = Counts::now();
  s_fg_last_gen_ns = rt_now_ns();
  g_ahead = 1;
  EXPECT_EQ(tick(s_fg_t0), 0u);
  Counts c1 = Counts::now();
  EXPECT_EQ(c1.ahead, c0.ahead + 1);
  EXPECT_EQ(c1.flushed, c0.flushed + 1);
  EXPECT_EQ(c1.behind, c0.behind);
  EXPECT_EQ(c1.real, c0.real + 1);

  // Ahead by two within 500 ms of a generated frame: also a ceiling trip.
  arm(2);
  c0 = Counts::now();
  g_ahead = 2;
  s_fg_last_gen_ns = rt_now_ns() - 100000000ull;
  EXPECT_EQ(tick(rt_now_ns()), 0u);
  c1 = Counts::now();
  EXPECT_EQ(c1.behind, c0.behind + 1);
  EXPECT_EQ(c1.ahead, c0.ahead + 1);
  // New back pressure ends it as back pressure.
  arm(2);
  c0 = Counts::now();
  g_ahead = 0;
  g_bp = g_bp + 1;
  EXPECT_EQ(tick(rt_now_ns()), 0u);
  EXPECT_EQ(Counts::now().bp, c0.bp + 1);
  EXPECT_EQ(s_fg_bp_seen, g_bp.load());

  // A phase of 0.985 or more: flushed and end_phase.
  arm(2);
  c0 = Counts::now();
  const uint64_t late = s_fg_t0 + kFlip - s_fg_step_ns / 2;
  EXPECT_EQ(tick(late), 0u);
  c1 = Counts::now();
  EXPECT_EQ(c1.flushed, c0.flushed + 1);
  EXPECT_EQ(c1.phase, c0.phase + 1);

  // A tick that runs late within its step makes the frame for the slot it is shown in: phase k / (n + 1), not the
  // later moment the render thread got to it.
  arm(2);
  EXPECT_EQ(tick(s_fg_t0 + s_fg_step_ns * 4 / 10), s_fg_t0 + s_fg_step_ns) << "the grid kept";
  EXPECT_DOUBLE_EQ(s_fg_shown_phase, double(s_fg_step_ns) / kFlip) << "the first slot, one step into the frame";
  const uint64_t late2 = s_fg_t0 + s_fg_step_ns + s_fg_step_ns * 9 / 10;
  EXPECT_EQ(tick(late2), late2 + s_fg_step_ns) << "the grid taken up again from the late swap";
  EXPECT_DOUBLE_EQ(s_fg_shown_phase, double(2 * s_fg_step_ns) / kFlip) << "the second slot";
  fg_present_real();

  // Failing steps (no history to redraw) keep the old picture, still advance k and the due time, and the real frame
  // comes at the due time after the last one.
  arm(2);
  c0 = Counts::now();
  uint64_t at = s_fg_t0;
  for (int k = 1; k <= 2; ++k) {
    const uint64_t due = tick(at);
    EXPECT_EQ(due, at + s_fg_step_ns) << k;
    EXPECT_EQ(s_fg_k, k + 1);
    at = due;
  }
  EXPECT_EQ(Counts::now().generated, c0.generated);
  EXPECT_EQ(Counts::now().real, c0.real);
  EXPECT_EQ(tick(at - 1), at) << "not yet";
  EXPECT_EQ(tick(at), 0u);
  EXPECT_EQ(Counts::now().real, c0.real + 1);
  EXPECT_EQ(Counts::now().flushed, c0.flushed);
}

TEST_F(FgRedraw, TickGateOnTheRenderThread) {
  ASSERT_EQ(pres::render_thread_start(), 1);
  pres::on_render_thread(gate_cases, nullptr);
  rt_stop();
}

// ---- Recorded frames by hand -----------------------------------------------------------------------------------

struct Built {
  FgRecordedFrame f{};
  std::vector<int32_t> map;
  void cmd(uint16_t op, std::vector<int32_t> w, const FgPrim* prim = nullptr) {
    ASSERT_EQ(fg_frame_append(&f, op, 0, w.data(), (uint32_t)(w.size() * 4)), 1);
    map.push_back(-1);
    if (prim) {
      ASSERT_EQ(fg_prims_add(&f.prims, prim), 1);
      map.back() = (int32_t)f.prims.count - 1;
    }
    f.cmd_to_prim = map.data();
  }
  ~Built() {
    free(f.cmd_bytes);
    free(f.cmd_offsets);
    fg_prims_free(&f.prims);
  }
};

FgPrim tri(float x0, float y0, float x1, float y1, float x2, float y2, uint32_t src = 0) {
  FgPrim p{};
  const float xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  memcpy(p.sx, xs, sizeof xs);
  memcpy(p.sy, ys, sizeof ys);
  for (uint32_t& s : p.src) s = src;
  return p;
}

TEST_F(FgRedraw, UnplacedAreaCountsLargeTrianglesAfterTheFirstSourcedOne) {
  FgCamFit fit{};
  fit.views = 1;
  const float area[4] = {0, 0, 320, 240};
  memcpy(fit.view[0].area, area, sizeof area);
  const double screen = 320.0 * 240.0;
  struct Case {
    const char* name;
    std::vector<FgPrim> prims;
    double want;
  } cases[] = {
      {"before the first sourced triangle nothing counts", {tri(0, 0, 100, 0, 0, 100), tri(0, 0, 1, 0, 0, 1, 9)}, 0},
      {"20 x 100 after it is small", {tri(0, 0, 1, 0, 0, 1, 9), tri(0, 0, 20, 0, 0, 100)}, 0},
      {"30 x 130 after it counts", {tri(0, 0, 1, 0, 0, 1, 9), tri(0, 0, 30, 0, 0, 130)}, 30.0 * 130 / 2 / screen},
  };
  for (const Case& c : cases) {
    Built b;
    for (const FgPrim& p : c.prims) b.cmd(kRthFlatTri, {0, 0, 0, 0, 0, 0, 0}, &p);
    EXPECT_NEAR(fg_unplaced_share(&b.f, &fit), c.want, 1e-12) << c.name;
  }
  // Above the limit the reprojection method skips the frame and counts it.
  FgHistory h{};
  Built older, newer;
  for (Built* b : {&older, &newer}) {
    b->cmd(kRthFlatTri, {0, 0, 0, 0, 0, 0, 0}, &cases[2].prims[0]);
    FgPrim big = tri(0, 0, 300, 0, 0, 200);
    b->cmd(kRthFlatTri, {0, 0, 0, 0, 0, 0, 0}, &big);
    b->f.valid = 1;
    const int32_t d[4] = {0, 0, 320, 240};
    memcpy(b->f.display, d, sizeof d);
  }
  h.frames[0] = older.f;
  h.frames[1] = newer.f;
  g_fg_test_history = &h;
  g_fg_cam_fit = fit;
  g_fg_cam_fit.ok = 1;
  s_fg_reproject = 1;
  s_fg_pa = 0, s_fg_pb = 1, s_fg_src_older = 0;
  arm(1);
  const uint64_t skipped = s_fg_skip_unplaced, gen = s_fg_generated.load();
  fg_tick(nullptr, s_fg_t0);
  EXPECT_EQ(s_fg_skip_unplaced, skipped + 1);
  EXPECT_EQ(s_fg_generated.load(), gen);
  g_fg_cam_fit = FgCamFit{};
  memset(&h, 0, sizeof h);  // the frames' storage belongs to the Built records
}

// ---- Replay through the back end ---------------------------------------------------------------------------------

bool reddish(uint32_t px) { return (px & 0xFF) > 150 && ((px >> 8) & 0xFF) < 60 && ((px >> 16) & 0xFF) < 60; }
bool greenish(uint32_t px) { return ((px >> 8) & 0xFF) > 150 && (px & 0xFF) < 60 && ((px >> 16) & 0xFF) < 60; }
bool bluish(uint32_t px) { return ((px >> 16) & 0xFF) > 150 && (px & 0xFF) < 60 && ((px >> 8) & 0xFF) < 60; }

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;

class FgReplay : public FgRedraw {
 protected:
  void SetUp() override {
    FgRedraw::SetUp();
    glb_set_draw_area(0, 0, 1023, 511);
    glb_set_draw_offset(0, 0);
    glb_set_semi_transparency(0, 0);
    glb_set_mask_bits(0, 0);
    glb_fill_rect(0, 0, 320, 240, kGreen);  // the live picture: the base under the redraw
    flush_flat_batch_impl();
    gl_renderer_flush_cpu_uploads();
    for (Built* b : {&older, &newer}) {
      b->f.valid = 1;
      const int32_t d[4] = {0, 0, 320, 240};
      memcpy(b->f.display, d, sizeof d);
      fg_state_capture(b->f.draw_state);
    }
  }
  // One generated frame of `newer` through the tick; the generation surface's pixel at (x, y) afterwards.
  void generate() {
    h.frames[0] = older.f;
    h.frames[1] = newer.f;
    g_fg_test_history = &h;
    s_fg_pa = 0, s_fg_pb = 1, s_fg_src_older = 0;
    arm(1);
    const uint64_t gen = s_fg_generated.load();
    fg_tick(nullptr, s_fg_t0);
    EXPECT_EQ(s_fg_generated.load(), gen + 1);
    s_fg_pending = 0;
    memset(&h, 0, sizeof h);
  }
  uint32_t at(int x, int y) { return pres::read_colour(s_fg_hr_fbo, x, y, 1, 1)[0]; }
  // An objects-only replay of `newer` at t = 0.5 into the generation surface over a copy of the live picture, as
  // the tick runs it after a reprojection; the replay's inputs are forgotten afterwards.
  void replay_objects_only() {
    ASSERT_EQ(fg_surfaces_ensure(0), 1);
    fg_blit2(s_hr_fbo, s_fg_hr_fbo, 0, 0, 0, 0, 320, 240);
    const GLuint live = s_hr_fbo;
    s_hr_fbo = s_fg_hr_fbo;
    s_fg_drawing = true;
    s_fg_replay_objects_only = 1;
    fg_replay(&older.f, &newer.f, 0.5, 0);
    s_fg_replay_objects_only = 0;
    s_fg_drawing = false;
    s_hr_fbo = live;
    s_rp_needle = nullptr;
    s_rp_needle_n = 0;
    s_fg_verts = nullptr;
    s_fg_verts_cap = 0;
  }
  FgHistory h{};
  Built older, newer;
};

TEST_F(FgReplay, ClearFillAndDrawsOutsideTheDisplayAreNotReplayed) {
  FgPrim t = tri(10, 10, 60, 10, 10, 60);
  newer.cmd(kRthFill, {0, 0, 320, 240, kRed});            // the frame's clear: not replayed
  newer.cmd(kRthFlatTri, {10, 10, 60, 10, 10, 60, kBlue}, &t);
  newer.cmd(kRthFill, {200, 200, 10, 10, kRed});          // after a draw: replayed
  newer.cmd(kRthDrawArea, {400, 300, 500, 400});
  newer.cmd(kRthFlatRect, {100, 100, 20, 20, kRed});      // its area misses the display: not replayed
  newer.cmd(kRthDrawArea, {0, 0, 1023, 511});
  std::vector<uint16_t> vram_before(s_vram, s_vram + 1024 * 512);
  generate();
  EXPECT_TRUE(greenish(at(150, 150))) << std::hex << at(150, 150);
  EXPECT_TRUE(bluish(at(15, 15))) << std::hex << at(15, 15);
  EXPECT_TRUE(reddish(at(205, 205))) << std::hex << at(205, 205);
  EXPECT_TRUE(greenish(at(105, 105))) << std::hex << at(105, 105);
  EXPECT_TRUE(greenish(at(5, 5)));
  EXPECT_EQ(memcmp(vram_before.data(), s_vram, vram_before.size() * 2), 0) << "the guest's VRAM copy is untouched";
  EXPECT_TRUE(greenish(pres::read_colour(s_hr_fbo, 15, 15, 1, 1)[0])) << "the live surface is untouched";
}

TEST_F(FgReplay, ObjectsOnlyDrawsHudElementsAndNoRectangleLineOrFill) {
  FgPrim hud = tri(10, 10, 60, 10, 10, 60), scene = tri(100, 100, 150, 100, 100, 150);
  newer.cmd(kRthFlatTri, {100, 100, 150, 100, 100, 150, kBlue}, &scene);
  newer.cmd(kRthFlatTri, {10, 10, 60, 10, 10, 60, kBlue}, &hud);
  newer.cmd(kRthFill, {200, 200, 10, 10, kRed});
  newer.cmd(kRthFlatRect, {250, 50, 20, 20, kRed});
  newer.cmd(kRthLine, {0, 220, 300, 220, kRed});
  uint8_t needle[2] = {0, 1};
  s_rp_needle = needle;
  s_rp_needle_n = 2;
  std::vector<FgVertexState> states(6);
  for (FgVertexState& v : states) v.view = 0, v.state = FG_V_CAMERA;
  s_fg_verts = states.data();
  s_fg_verts_cap = 2;
  replay_objects_only();
  EXPECT_TRUE(bluish(at(15, 15))) << "the head-up-display element";
  EXPECT_TRUE(greenish(at(105, 105))) << "the first triangle of a class only enables it";
  EXPECT_TRUE(greenish(at(205, 205)));
  EXPECT_TRUE(greenish(at(255, 55)));
  EXPECT_TRUE(greenish(at(150, 220)));
}

TEST_F(FgReplay, PlacedTrianglesFollowTheHudLerpAndTheOlderSourceMirrorsThePhase) {
  // The same screen-space triangle 20 pixels apart in the two frames: placement moves it between them.
  FgPrim a = tri(10, 10, 40, 10, 10, 40), b = tri(30, 10, 60, 10, 30, 40);
  a.prim_key = b.prim_key = 77;
  older.cmd(kRthFlatTri, {10, 10, 40, 10, 10, 40, kBlue}, &a);
  newer.cmd(kRthFlatTri, {30, 10, 60, 10, 30, 40, kBlue}, &b);
  std::vector<FgVertexState> states(3);
  s_fg_verts = states.data();
  s_fg_verts_cap = 1;
  for (int older_source = 0; older_source < 2; ++older_source) {
    SetUp();
    h.frames[0] = older.f;
    h.frames[1] = newer.f;
    g_fg_test_history = &h;
    s_fg_pa = 0, s_fg_pb = 1, s_fg_src_older = older_source;
    // One step of three at phase 1/4: a quarter of the way from the older place (x 10) to the newer (x 30), whichever
    // frame is replayed (unmirrored, the older source would land at 25).
    arm(3);
    fg_tick(nullptr, s_fg_t0);
    s_fg_pending = 0;
    const int lead = 15;  // left edge of the drawn triangle
    EXPECT_TRUE(bluish(at(lead + 2, 12))) << older_source << std::hex << " " << at(lead + 2, 12);
    EXPECT_TRUE(greenish(at(lead - 3, 12))) << older_source;
  }
  memset(&h, 0, sizeof h);
  s_fg_verts = nullptr;
  s_fg_verts_cap = 0;
}

TEST_F(FgReplay, ObjectsOnlyRedrawsOnlySmallTexturedTrianglesMovingOnTheirOwn) {
  glb_fill_rect(640, 0, 256, 256, kBlue);  // a 15-bit texture page of opaque blue at x 640
  flush_flat_batch_impl();
  pack_flush();  // as the tick's housekeeping does before a redraw
  const int32_t page = 10 | 2 << 7;
  glb_set_color_modulation(128, 128, 128, 1);
  fg_state_capture(newer.f.draw_state);
  FgPrim scene = tri(200, 180, 240, 180, 200, 220), small = tri(20, 100, 110, 100, 20, 160),
         wide = tri(150, 100, 250, 100, 150, 150);
  for (FgPrim* p : {&scene, &small, &wide})
    for (int k = 0; k < 3; ++k) {
      p->view[3 * k] = p->sx[k], p->view[3 * k + 1] = p->sy[k], p->view[3 * k + 2] = 100.0f;
      p->dist[k] = 100.0f;
    }
  auto textured = [&](const FgPrim& p) {
    return std::vector<int32_t>{(int32_t)p.sx[0], (int32_t)p.sy[0], 0, 0, (int32_t)p.sx[1], (int32_t)p.sy[1], 60, 0,
                                (int32_t)p.sx[2], (int32_t)p.sy[2], 0, 60, 0, 0, page};
  };
  newer.cmd(kRthTexTri, textured(scene), &scene);
  newer.cmd(kRthTexTri, textured(small), &small);
  newer.cmd(kRthTexTri, textured(wide), &wide);
  // The scene triangle moves with the camera (it opens view class 0); the two others on their own, 10 units apart
  // from where the camera would put them, so at t = 0.5 they are drawn 5 pixels to the right.
  std::vector<FgVertexState> states(9);
  for (int i = 0; i < 9; ++i) {
    states[i].view = 0;
    states[i].state = i < 3 ? FG_V_CAMERA : FG_V_OWN;
    const FgPrim& p = i < 3 ? scene : i < 6 ? small : wide;
    const int k = i % 3;
    states[i].target[0] = p.view[3 * k] + 10.0f, states[i].target[1] = p.view[3 * k + 1];
    states[i].target[2] = 100.0f;
  }
  g_fg_cam_fit = FgCamFit{};
  g_fg_cam_fit.ok = 1;
  g_fg_cam_fit.views = 1;
  g_fg_cam_fit.view[0].ok = 1;
  g_fg_cam_fit.view[0].rot[0] = 1.0;
  s_fg_verts = states.data();
  s_fg_verts_cap = 3;
  uint8_t needle[3] = {};
  s_rp_needle = needle;
  s_rp_needle_n = 3;
  EXPECT_TRUE(rp_is_car(newer.f.prims.items, 1));
  EXPECT_FALSE(rp_is_car(newer.f.prims.items, 0));
  replay_objects_only();
  g_fg_cam_fit = FgCamFit{};
  EXPECT_TRUE(greenish(at(205, 185))) << "the class opener is not drawn";
  EXPECT_TRUE(bluish(at(28, 105))) << "90 x 60, moved: drawn " << std::hex << at(28, 105);
  EXPECT_TRUE(greenish(at(22, 105))) << "at its moved place " << std::hex << at(22, 105);
  EXPECT_TRUE(greenish(at(160, 105))) << "100 x 50 is too wide";
}

const uint32_t* g_plane_seen = nullptr;
uint32_t g_plane_first = 0;
void note_overlay() {
  g_plane_seen = s_rth_ov.image[0];
  g_plane_first = g_plane_seen ? g_plane_seen[0] : 0;
}

TEST_F(FgReplay, HeldFramePlanesComeFromTheCopyAndTheRealFrameIsKeptUnswapped) {
  // The held present's payload: a head with one 2 x 1 notification plane; the ring's original is overwritten
  // after the copy was taken (as the producer reuses that space).
  std::vector<uint8_t> payload(sizeof(PresentCommandPayload) + 8);
  PresentCommandPayload head{};
  head.image_flags = kPresentImageNotification;
  head.image_w[0] = 2, head.image_h[0] = 1;
  memcpy(payload.data(), &head, sizeof head);
  const uint32_t px[2] = {0xFF112233u, 0xFF445566u};
  memcpy(payload.data() + sizeof head, px, sizeof px);
  std::vector<uint8_t> held = payload;  // the capture's copy, kept with the sequence
  s_fg_real_p = held.data();
  memset(payload.data(), 0xEE, payload.size());
  g_present_test_before_swap = note_overlay;
  generate();
  g_present_test_before_swap = nullptr;
  ASSERT_NE(g_plane_seen, nullptr);
  EXPECT_EQ(g_plane_first, 0xFF112233u);
  EXPECT_EQ(s_rth_ov.active, 0) << "cleared after the generated frame";
  s_fg_real_p = nullptr;

  // A real present asked for by frame generation is kept, not swapped.
  const uint64_t swaps = s_swaps_total;
  s_fg_real_kept = 0;
  s_fg_capture_real = 1;
  gl_swap_with_osd();
  s_fg_capture_real = 0;
  EXPECT_EQ(s_swaps_total, swaps);
  EXPECT_EQ(s_fg_real_kept, 1);
  s_fg_pending = 1;
  fg_present_real();
  EXPECT_EQ(s_swaps_total, swaps + 1);
  EXPECT_EQ(s_fg_real_kept, 0);
}

TEST_F(FgReplay, SubPixelOrDepthMakesAPreciseTriangleWholePixelsDoNot) {
  struct Case {
    const char* name;
    float x0;
    bool depth;
    uint64_t precise;
  } cases[] = {{"whole pixels, no depth", 10.0f, false, 0}, {"a half pixel", 10.5f, false, 1},
               {"whole pixels with depth", 10.0f, true, 1}};
  for (const Case& c : cases) {
    Built f;
    f.f.valid = 1;
    const int32_t d[4] = {0, 0, 320, 240};
    memcpy(f.f.display, d, sizeof d);
    fg_state_capture(f.f.draw_state);
    FgPrim t = tri(c.x0, 10, 40, 10, 10, 40);
    if (c.depth) {
      const float z[3] = {100, 100, 100};
      int32_t w[4] = {1};
      memcpy(w + 1, z, sizeof z);
      f.cmd(kRthDepthTri, {w[0], w[1], w[2], w[3]});
    }
    f.cmd(kRthFlatTri, {10, 10, 40, 10, 10, 40, kBlue}, &t);
    const uint64_t before = s_fg_replay_precise;
    fg_replay(nullptr, &f.f, 0.5, 0);
    EXPECT_EQ(s_fg_replay_precise - before, c.precise) << c.name;
  }
}

// ---- The real frame's timing around generated frames -------------------------------------------------------------

// A record that opens the render thread's timing of a frame (and draws nothing), and the frame's end marker.
void frame_record(uint16_t opcode) {
  RtCommandHeader h{32, opcode, 0, 0, 0};
  uint8_t none[4] = {};
  gl_rth_exec(nullptr, &h, none);
}

void slow_swap() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

struct TimedFrame {
  std::function<void()> generate;
  int generated;  // generated frames made while the real frame's timing is open
  bool gpu;       // the frame timing's GPU queries
  RtFrameCosts before, after;
  GLenum error;
};

void timed_frame(void* arg) {
  auto* t = static_cast<TimedFrame*>(arg);
  if (!t->gpu) setenv("PSX_DYNRES_GPU_TIMER", "0", 1);
  rth_costs_reset();  // the timing's GPU decision is taken again at the next frame
  gl_renderer_render_thread_costs(&t->before);
  frame_record(kRthFgSource);
  for (int i = 0; i < t->generated; ++i) t->generate();
  frame_record(kRthFrameCost);
  gl_renderer_render_thread_costs(&t->after);
  t->error = glGetError();
  unsetenv("PSX_DYNRES_GPU_TIMER");
}

TEST_F(FgReplay, GeneratedFramesAreNotChargedToTheRealFrameWhoseTimingIsOpen) {
  FgPrim t = tri(10, 10, 60, 10, 10, 60);
  newer.cmd(kRthFlatTri, {10, 10, 60, 10, 10, 60, kBlue}, &t);
  generate();  // the kept frame, the surfaces and the programs are made outside the timed frames
  ASSERT_EQ(pres::render_thread_start(), 1);
  // CPU timing: a generated frame whose swap takes 50 ms leaves the real frame's cost below that.
  g_present_test_before_swap = slow_swap;
  TimedFrame cpu{[this] { generate(); }, 1, false, {}, {}, GL_NO_ERROR};
  pres::on_render_thread(timed_frame, &cpu);
  g_present_test_before_swap = nullptr;
  EXPECT_EQ(cpu.after.frames, cpu.before.frames + 1);
  EXPECT_LT(cpu.after.cpu_ns - cpu.before.cpu_ns, 50000000u);
  EXPECT_EQ(cpu.error, (GLenum)GL_NO_ERROR);
  // GPU timing: the frame's query segment ends before the generation's own query begins (two running at once are
  // an error); a frame has four segments, so the fourth generated frame inside it spoils its timing.
  for (int generated : {3, 4}) {
    TimedFrame gpu{[this] { generate(); }, generated, true, {}, {}, GL_NO_ERROR};
    pres::on_render_thread(timed_frame, &gpu);
    EXPECT_EQ(gpu.error, (GLenum)GL_NO_ERROR) << generated;
    EXPECT_EQ(gpu.after.dropped - gpu.before.dropped, generated == 4 ? 1u : 0u) << generated;
  }
  rt_stop();
}

// ---- The hold reason -------------------------------------------------------------------------------------------

std::string last_hold() {
  char buf[8192];
  gl_renderer_frame_gen_json(buf, sizeof buf);
  return nlohmann::json::parse(std::string("{") + buf + "}")["last_hold"].get<std::string>();
}

// A VRAM present of the buffer at (0, y) as the render thread replays it.
void present_at(void* y) {
  uint8_t p[80] = {};
  const int32_t args[4] = {0, (int32_t)(intptr_t)y, 320, 240};
  memcpy(p + 44, args, sizeof args);
  rth_fg_present(kRthPresentVram, p, 0);
}

TEST_F(FgRedraw, HoldReasonReachesTheStatusAtTheNextRealFrame) {
  ASSERT_EQ(pres::render_thread_start(), 1);
  pres::on_render_thread(present_at, (void*)0);
  const std::string before = last_hold();
  gl_renderer_frame_gen_hold(1, 0.25);
  EXPECT_EQ(last_hold(), before) << "handed over, not yet taken";
  pres::on_render_thread(present_at, (void*)256);
  EXPECT_EQ(last_hold(), "dynres over budget");
  gl_renderer_frame_gen_hold(2, 0.1);
  pres::on_render_thread(present_at, (void*)256);
  EXPECT_EQ(last_hold(), "dynres over budget") << "a repeated frame is no new real frame";
  pres::on_render_thread(present_at, (void*)0);
  EXPECT_EQ(last_hold(), "dynres stepped down");
  // An ignored hold hands nothing over; a taken reason stays the last one.
  s_fg_reproject = 1;
  gl_renderer_frame_gen_hold(1, 0.25);
  pres::on_render_thread(present_at, (void*)256);
  EXPECT_EQ(last_hold(), "dynres stepped down");
  rt_stop();
}

}  // namespace
