// The recorded-frame history fed the way the render thread's replay feeds it (its capture and present checks,
// this thread standing in for the render thread): primitives of the shown buffer only, the index order with and
// without a pending generation, the reset of the setters, the planning step's fit, and the kept real frame shown
// on the window (a real context, read just before the swap).
#include "present/fg_wire.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "present/fg_tick.h"
#include "present/present_paths.h"
#include "present/present_swap.h"
#include "present_fixture.h"

namespace {

void feed(uint16_t op, const std::vector<int32_t>& w) {
  RtCommandHeader h{};
  h.opcode = op;
  h.payload_bytes = (uint32_t)(w.size() * 4);
  rth_fg_capture(&h, reinterpret_cast<const uint8_t*>(w.data()));
}

void present(int x, int w = 320) {
  uint8_t p[80] = {};
  const uint32_t args[8] = {(uint32_t)x, 0, (uint32_t)w, 240, 0, 0, 0, 0};
  memcpy(p + 44, args, sizeof args);
  rth_fg_present(kRthPresentVram, p, 0);
}

void area(int x1, int y1, int x2, int y2) { s_area_x1 = x1, s_area_y1 = y1, s_area_x2 = x2, s_area_y2 = y2; }

// The 84-byte source of one triangle: hashes, screen positions, view positions, distances.
void source(const uint32_t hash[3], const int32_t screen[6], const int32_t view[9], const uint32_t dist[3]) {
  uint8_t p[84];
  memcpy(p, hash, 12), memcpy(p + 12, screen, 24), memcpy(p + 36, view, 36), memcpy(p + 72, dist, 12);
  RtCommandHeader h{};
  h.opcode = kRthFgSource;
  h.payload_bytes = sizeof p;
  rth_fg_capture(&h, p);
}

class FgWire : public ::testing::Test {
 protected:
  void SetUp() override {
    // Presents plan through the real surfaces, which need the renderer up.
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
    s_fg_nbuf = 0;
    area(0, 0, 1023, 511);
    g_wide_w = g_wide_off = 0;
    out_scale_ = s_out_scale;
    s_out_scale = 2;
    s_fg_pending = 0, s_fg_k = s_fg_n = 0;
    fg_history_reset();
    present(64);  // display buffer at (64, 0), drawn into from the fill on
    feed(kRthFill, {64, 0, 8, 8, 0});
  }
  void TearDown() override {
    s_out_scale = out_scale_;  // the renderer's own again: later cases draw at its scale
    fg_surfaces_free();        // made at that scale by the presents here
    s_fg_pending = 0, s_fg_pa = s_fg_pb = -1;
    fg_history_reset();
    fg_wire_free();
  }
  int out_scale_ = 1;
  // One guest frame into buffer 64, then the other buffer and buffer 64 shown: the history rotates once.
  static void frame() {
    feed(kRthFill, {64, 0, 8, 8, 0});
    present(512);
    present(64);
  }
};

TEST_F(FgWire, ClosedFrameKeepsPrimitivesOfTheShownBufferOnly) {
  area(64, 0, 383, 239);
  const uint32_t hash[3] = {11, 12, 13}, dist[3] = {300, 301, 302};
  const int32_t screen[6] = {100, 10, 140, 10, 100, 50}, view[9] = {1, 2, 300, 3, 4, 310, 5, 6, 320};
  source(hash, screen, view, dist);
  feed(kRthFlatTri, {100, 10, 140, 10, 100, 50, 0x1F});
  feed(kRthFlatTri, {101, 11, 141, 11, 101, 51, 0x3E0});  // same area, other content, no source
  area(600, 300, 700, 400);                                // an off-screen target outside every buffer
  feed(kRthFlatTri, {610, 310, 620, 310, 610, 320, 0x1F});
  const int closing = s_fg_cur;
  const uint32_t cmds = (uint32_t)s_fg_l[closing].n;
  present(512);
  present(64);
  ASSERT_EQ(s_fg_newer, closing);
  const FgRecordedFrame* f = fg_recorded_frame(closing);
  ASSERT_TRUE(f->valid);
  EXPECT_EQ(f->cmd_count, cmds);
  EXPECT_EQ(f->display[0], 64);
  EXPECT_EQ(f->display[2], 320);
  ASSERT_EQ(f->prims.count, 2u);
  const FgPrim& a = f->prims.items[0];
  const FgPrim& b = f->prims.items[1];
  EXPECT_EQ(a.view_key, b.view_key) << "one drawing area, one view";
  EXPECT_NE(a.prim_key, b.prim_key);
  EXPECT_EQ(a.area[0], 0.0f);
  EXPECT_EQ(a.area[2], 319.0f);
  EXPECT_EQ(a.sx[1], 76.0f) << "screen x relative to the display origin";
  EXPECT_EQ(a.src[2], 13u);
  EXPECT_EQ(a.view[4], 4.0f);
  EXPECT_EQ(a.view[8], 320.0f);
  EXPECT_EQ(a.dist[0], 300.0f);
  EXPECT_EQ(b.src[0], 0u);
  EXPECT_EQ(f->cmd_to_prim[cmds - 1], -1) << "the off-screen triangle";
  EXPECT_EQ(f->cmd_to_prim[cmds - 2], 1);
  EXPECT_EQ(f->cmd_to_prim[0], -1) << "the fill";
}

TEST_F(FgWire, IndicesTakeTheLowestFreeOneAndAFullHistoryEndsThePendingGeneration) {
  struct Step {
    int pending, current, newer, older, flushed;
  };
  // From current 0: plain rotations, then a generation on frames 1 and 2 pending at the flip leaves 3 (and the new
  // real frame then ends it, flushed), then nothing free: the rotation itself ends it.
  const Step steps[] = {{0, 1, 0, -1, 0}, {0, 2, 1, 0, 0}, {0, 0, 2, 1, 0}, {1, 3, 0, 2, 1}, {1, 1, 3, 0, 1}};
  for (const Step& s : steps) {
    feed(kRthFill, {64, 0, 8, 8, 0});
    present(512);
    if (s.pending) s_fg_pending = 1, s_fg_pa = 1, s_fg_pb = 2, s_fg_k = 1, s_fg_n = 2;
    const uint64_t flushed = s_fg_flushed;
    present(64);
    EXPECT_EQ(s_fg_cur, s.current);
    EXPECT_EQ(s_fg_newer, s.newer);
    EXPECT_EQ(s_fg_older, s.older);
    EXPECT_EQ(s_fg_flushed - flushed, (uint64_t)s.flushed);
  }
  EXPECT_EQ(s_fg_pending, 0) << "ended, its real frame shown";
  EXPECT_EQ(s_fg_pa, -1);
}

TEST_F(FgWire, AllFramesShownEndsWithoutAFlush) {
  frame(), frame(), frame();  // current 0, newer 2, older 1
  s_fg_pending = 1, s_fg_pa = 1, s_fg_pb = 2, s_fg_k = 3, s_fg_n = 2;
  const uint64_t flushed = s_fg_flushed;
  frame();
  frame();
  EXPECT_EQ(s_fg_flushed, flushed);
  EXPECT_EQ(s_fg_pending, 0);
}

TEST_F(FgWire, ResetOfTheSettersInvalidatesEveryFrame) {
  frame(), frame();
  ASSERT_TRUE(fg_recorded_frame(s_fg_newer)->valid);
  ASSERT_TRUE(fg_recorded_frame(s_fg_older)->valid);
  fg_history_reset();
  for (int i = 0; i < FG_HISTORY; ++i) EXPECT_FALSE(fg_recorded_frame(i)->valid) << i;
  EXPECT_EQ(s_fg_newer, -1);
  EXPECT_EQ(fg_recorded_frame(4), nullptr);
}

// Two recorded frames of one view: 60 points seen from a camera that turns by 0.05 rad and steps forward.
void scene(FgPrimList* a, FgPrimList* b, bool sources) {
  const double c = cos(0.05), s = sin(0.05);
  for (int q = 0; q < 20; ++q) {
    FgPrim pa = {}, pb = {};
    const float ar[4] = {0, 0, 319, 239};
    memcpy(pa.area, ar, sizeof ar), memcpy(pb.area, ar, sizeof ar);
    uint32_t w[4] = {0, 0, 319, 239};
    pa.view_key = pb.view_key = fg_hash(0x811C9DC5u, w, 4);
    for (int k = 0; k < 3; ++k) {
      const double p[3] = {(q * 7 + k * 13) % 40 - 20.0, (q * 11 + k * 5) % 30 - 15.0, 200.0 + 10 * q + k};
      const double o[3] = {c * p[0] + s * p[2], p[1], -s * p[0] + c * p[2] - 4};
      pa.src[k] = pb.src[k] = sources ? (uint32_t)(3 * q + k + 1) : 0;
      for (int j = 0; j < 3; ++j) pa.view[3 * k + j] = (float)p[j], pb.view[3 * k + j] = (float)o[j];
      pa.dist[k] = pb.dist[k] = 300;
      pa.sx[k] = (float)(160 + 300 * p[0] / p[2]), pa.sy[k] = (float)(120 + 300 * p[1] / p[2]);
      pb.sx[k] = (float)(160 + 300 * o[0] / o[2]), pb.sy[k] = (float)(120 + 300 * o[1] / o[2]);
    }
    fg_prims_add(a, &pa);
    fg_prims_add(b, &pb);
  }
}

TEST_F(FgWire, PlanningFitPlacesOneFrameAndTimesIt) {
  frame(), frame();  // older and newer closed and valid
  const int older = s_fg_older, newer = s_fg_newer;
  for (bool sources : {true, false}) {
    fg_prims_reset(&g_fg_history.frames[older].prims);
    fg_prims_reset(&g_fg_history.frames[newer].prims);
    scene(&g_fg_history.frames[older].prims, &g_fg_history.frames[newer].prims, sources);
    const uint64_t rejected = g_fg_gen.rejected;
    const char* why = "unset";
    const int ok = fg_fit_generation(older, newer, 0, 1, &why);
    EXPECT_GT(g_fg_gen.match_ns, 0u);
    if (sources) {
      ASSERT_EQ(ok, 1) << why;
      EXPECT_EQ(why, nullptr);
      EXPECT_EQ(g_fg_gen.placed, g_fg_gen.placed_newer ? newer : older);
      EXPECT_EQ(g_fg_cam_fit.with_camera, 60u);
      EXPECT_GE(g_fg_gen.capacity, 60u);
      // Half-way between the frames (n = 1) the placed frame has moved off its recorded positions.
      const FgPrimList& placed = g_fg_history.frames[g_fg_gen.placed].prims;
      EXPECT_NE(g_fg_gen.x[0], placed.items[0].sx[0]);
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_STREQ(why, "no projections");
      EXPECT_EQ(g_fg_gen.rejected, rejected + 1);
      EXPECT_EQ(g_fg_gen.placed, -1);
    }
  }
  s_fg_l[older].complete = 0;  // invalidated by the capture after it closed
  EXPECT_FALSE(fg_recorded_frame(older)->valid);
}

// ---- The kept real frame on the window ----------------------------------------------------------------------
std::vector<uint32_t> s_shown;
int s_shown_w = 0, s_shown_h = 0;
void grab_window() {
  s_shown = pres::read_colour(0, 0, 0, s_shown_w, s_shown_h);
}

TEST(FgPresentReal, KeptFrameIsCopiedOneToOneAndSwappedNothingKeptOnlyEndsThePending) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
  s_fg_real_kept = 0;
  s_fg_pending = 1;
  const uint64_t swaps = s_swaps_total, presents = s_fg_real.load();
  fg_present_real();
  EXPECT_EQ(s_fg_pending, 0);
  EXPECT_EQ(s_swaps_total, swaps);
  EXPECT_EQ(s_fg_real.load(), presents);

  int ww = 0, wh = 0;
  present_window_size(&ww, &wh);
  ASSERT_GT(ww, 16);
  ASSERT_GT(wh, 16);
  pres::Surface kept = pres::surface(
      16, 8, false, [](int x, int) { return x < 8 ? pres::rgba(255, 0, 0, 255) : pres::rgba(0, 0, 255, 255); });
  s_fg_real_fbo = kept.fbo, s_fg_real_w = 16, s_fg_real_h = 8, s_fg_real_kept = 1;
  s_fg_pending = 1;
  s_fg_step_ns = 8000000, s_fg_due = 0;
  s_shown_w = 24, s_shown_h = 10;
  g_present_test_before_swap = grab_window;
  const uint64_t before = rt_now_ns();
  fg_present_real();
  g_present_test_before_swap = nullptr;
  EXPECT_EQ(s_fg_pending, 0);
  EXPECT_EQ(s_fg_real_kept, 0);
  EXPECT_EQ(s_swaps_total, swaps + 1);
  EXPECT_EQ(s_fg_real.load(), presents + 1);
  EXPECT_GE(s_fg_due, before + s_fg_step_ns) << "next due one step from now";
  ASSERT_EQ(s_shown.size(), 240u);
  EXPECT_EQ(s_shown[0], pres::rgba(255, 0, 0, 255));
  EXPECT_EQ(s_shown[7 * 24 + 15], pres::rgba(0, 0, 255, 255));
  EXPECT_EQ(s_shown[20], pres::rgba(0, 0, 0, 255)) << "window larger than the frame: cleared black";
  EXPECT_EQ(s_shown[9 * 24], pres::rgba(0, 0, 0, 255));
  pres::release(kept);
  s_fg_real_fbo = 0, s_fg_real_w = s_fg_real_h = 0, s_fg_step_ns = 0, s_fg_due = 0;
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
