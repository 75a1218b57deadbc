// Frame-generation geometry on computed fixtures: a small projector in the test builds frames from view-space
// points with source hashes (B = R A + T for a known motion, screen = d x / z); the history's rotation, the camera
// fit's verdicts and classes, and the placement checked against positions computed here independently.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "present/fg_geometry.h"

namespace {

// Row-major rotation and translation that take a point of the older frame A to the newer frame B.
// A plain aggregate, so motion() can return it as a braced list.
struct Motion {
  double r[9];
  double t[3];
};

// Builds the unit quaternion (w, x, y, z) for the axis and angle in radians, then expands it to a
// matrix. The axis need not have unit length, but it must not be zero even when the angle is: a
// pure translation still passes (0, 1, 0), or the division below gives NaN.
Motion motion(double ax, double ay, double az, double angle, double tx, double ty, double tz) {
  const double n = sqrt(ax * ax + ay * ay + az * az);
  const double h = angle / 2, s = sin(h) / n;
  const double w = cos(h), x = ax * s, y = ay * s, z = az * s;
  return {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 2 * (x * y + w * z),
           1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 2 * (x * z - w * y), 2 * (y * z + w * x),
           1 - 2 * (x * x + y * y)},
          {tx, ty, tz}};
}

// The output must not be the input array: o[0] is written while p[0] is still needed for the other
// two rows.
void apply(const Motion& m, const double p[3], double o[3]) {
  for (int k = 0; k < 3; ++k) o[k] = m.r[3 * k] * p[0] + m.r[3 * k + 1] * p[1] + m.r[3 * k + 2] * p[2] + m.t[k];
}

// Distance from eye to screen in the projector, so a point at x = 10 and depth 100 lands at 200 x
// 10 / 100 = 20 px.
const double kDist = 200;

// The corners are truncated to integers before hashing, so areas that differ only in their
// fractions share a key. The cast goes through int32_t because converting a negative float
// straight to an unsigned type is undefined.
uint32_t view_key(const float area[4]) {
  uint32_t w[4];
  for (int k = 0; k < 4; ++k) w[k] = (uint32_t)(int32_t)area[k];
  return fg_hash(0x811C9DC5u, w, 4);
}

// A scene: points with hashes; each triangle takes three consecutive points.
struct Scene {
  // Point i is at 3 * i, and hash[i] belongs to it; the two vectors must grow together.
  std::vector<double> pts;  // 3 per point
  std::vector<uint32_t> hash;
};

// Hashes count up from hash_base. The default starts at 1 because the tests use 0 for a vertex
// without a source, and scenes that must not match each other need bases further apart than their
// vertex counts.
Scene grid_scene(int tris, uint32_t hash_base = 1, double z0 = 150) {
  Scene s;
  for (int i = 0; i < 3 * tris; ++i) {
    // Spread in x, y and depth without repeats (a tiny LCG of the test's own).
    const double u = ((i * 37) % 101) / 101.0, v = ((i * 53) % 89) / 89.0, w = ((i * 71) % 97) / 97.0;
    // The ranges are x in [-80, 80), y in [-60, 60) and z in [z0, z0 + 150). With the default z0
    // the depth stays between 150 and 300, well in front of the camera, and its median is about
    // 225.
    s.pts.insert(s.pts.end(), {(u - 0.5) * 160, (v - 0.5) * 120, z0 + w * 150});
    s.hash.push_back(hash_base + (uint32_t)i);
  }
  return s;
}

// Adds the scene as one view of a frame: without a motion the points go in as they are (frame A),
// with one they are moved first (frame B). Keys and hashes don't depend on the motion, which is
// what lets the two frames be paired.
void add_view(FgPrimList* list, const Scene& s, const Motion* m, const float area[4], uint32_t content = 7) {
  for (size_t q = 0; q < s.hash.size() / 3; ++q) {
    FgPrim p = {};
    p.cmd_index = (uint32_t)q;
    memcpy(p.area, area, sizeof p.area);
    p.view_key = view_key(area);
    p.prim_key = content + (uint32_t)q;
    for (int v = 0; v < 3; ++v) {
      double x[3];
      const double* src = &s.pts[3 * (3 * q + v)];
      if (m) apply(*m, src, x);
      else memcpy(x, src, sizeof x);
      p.src[v] = s.hash[3 * q + v];
      // The list keeps positions as floats while the projection below uses the doubles, so a fit
      // can recover a motion only to float precision.
      for (int k = 0; k < 3; ++k) p.view[3 * v + k] = (float)x[k];
      p.dist[v] = (float)kDist;
      p.depth[v] = (float)x[2];
      p.sx[v] = (float)(kDist * x[0] / x[2]);
      p.sy[v] = (float)(kDist * x[1] / x[2]);
    }
    // A failed ASSERT returns from this helper only, not from the test that called it, and it
    // needs the helper to return void.
    ASSERT_TRUE(fg_prims_add(list, &p));
  }
}

// One fit's worth of input and output: a is the older frame, b the newer one, st holds three
// states per primitive of b in list order. The destructor frees both lists.
struct Frames {
  FgPrimList a = {}, b = {};
  std::vector<FgVertexState> st;
  FgCamFit fit = {};
  FgCamParams p;
  Frames() { fg_cam_defaults(&p); }
  ~Frames() { fg_prims_free(&a), fg_prims_free(&b); }
  int fit_now() {
    // States are cleared before each fit, so a test can change the lists or parameters and fit
    // again. The three spare entries keep data() pointing at storage even if b is empty.
    st.assign(3 * b.count + 3, FgVertexState{});
    return fg_cam_fit(&a, &b, &p, &fit, st.data());
  }
};

const float kArea[4] = {0, 0, 320, 240};
// Left, top, right, bottom. It starts where kArea ends, so the two have different view keys and
// are fitted as separate views.
const float kArea2[4] = {320, 0, 640, 240};

// ---- Recorded frames and primitives -------------------------------------------------------------------------------

TEST(FgFrames, HashAndListGrowth) {
  const uint32_t zero = 0;
  EXPECT_EQ(fg_hash(0x811C9DC5u, &zero, 1), 0x4B95F515u);
  // With no words to mix in, the seed comes back as it is; a negative count is treated as none.
  EXPECT_EQ(fg_hash(1234, &zero, 0), 1234u);
  EXPECT_EQ(fg_hash(1234, &zero, -3), 1234u);
  FgPrimList l = {};
  FgPrim p = {};
  // One more than the first allocation holds, so the last add has to grow the list.
  for (uint32_t i = 0; i < 1025; ++i) ASSERT_TRUE(fg_prims_add(&l, &p));
  EXPECT_EQ(l.capacity, 2048u) << "1024 first, then doubling";
  fg_prims_reset(&l);
  EXPECT_EQ(l.count, 0u);
  EXPECT_EQ(l.capacity, 2048u) << "storage kept";
  fg_prims_free(&l);
  EXPECT_EQ(l.items, nullptr);
  EXPECT_EQ(l.capacity, 0u);
}

// The indices (newer, older, current) move like this over the five rotations: (2, 1, 0), (0, 2,
// 1), (1, 0, 3), (3, 1, 0), (0, 3, 1). Rotation makes current the newer frame, the former newer
// one the older, and then looks for a free index to record into.
TEST(FgFrames, RotateBuildsPrimitivesAndMovesIndices) {
  FgHistory h;
  fg_history_init(&h);
  EXPECT_EQ(h.current, 2);
  // Points at slot 2 for the rest of the test, while h.current moves on with each rotation.
  FgRecordedFrame* f = &h.frames[h.current];
  // Each command takes 8 header bytes and 5 payload bytes padded to 8, 16 in all, so the second
  // one starts at offset 16.
  for (int c = 0; c < 3; ++c) ASSERT_TRUE(fg_frame_append(f, 9, 0, "abcde", 5));
  EXPECT_EQ(f->byte_capacity, 1u << 20);
  EXPECT_EQ(f->offset_capacity, 8192u);
  EXPECT_EQ(f->cmd_offsets[1], 16u) << "8-byte header, payload padded to 4";
  FgRawPrim raw[3] = {};
  // The second area begins at x = 700, beyond the right edge of the 640 wide display set below.
  const int32_t on[4] = {10, 20, 110, 120}, off[4] = {700, 0, 900, 200};
  memcpy(raw[0].area, on, sizeof on), raw[0].cmd_index = 0, raw[0].content_hash = 1, raw[0].sx[0] = 50;
  memcpy(raw[1].area, off, sizeof off), raw[1].cmd_index = 1;
  memcpy(raw[2].area, on, sizeof on), raw[2].cmd_index = 2, raw[2].content_hash = 2;
  FgRotateInput in = {};
  in.raw = raw, in.raw_count = 3;
  const int32_t disp[4] = {0, 0, 640, 480};
  memcpy(in.display, disp, sizeof disp);
  // Draw state for the frame that becomes current, not for the one just finished: it turns up in
  // frame 0 below.
  in.next_state[0] = 77;
  EXPECT_EQ(fg_history_rotate(&h, &in), 0);
  ASSERT_TRUE(f->valid);
  ASSERT_EQ(f->prims.count, 2u);
  EXPECT_EQ(f->cmd_to_prim[0], 0);
  EXPECT_EQ(f->cmd_to_prim[1], -1) << "off-screen target makes no primitive";
  EXPECT_EQ(f->cmd_to_prim[2], 1);
  // Both primitives draw to the same target area, which alone decides the view key; their content
  // hashes 1 and 2 are what tell the primitive keys apart.
  EXPECT_EQ(f->prims.items[0].view_key, f->prims.items[1].view_key);
  EXPECT_NE(f->prims.items[0].prim_key, f->prims.items[1].prim_key);
  EXPECT_EQ(f->prims.items[0].sx[0], 50.f);
  EXPECT_EQ(h.newer, 2);
  EXPECT_EQ(h.older, 1);
  EXPECT_EQ(h.current, 0) << "lowest free index";
  EXPECT_EQ(h.frames[0].draw_state[0], 77);

  // Relative to the display origin; a partly recorded frame is invalid.
  in.display[0] = 10, in.display[1] = 20, in.partial = 1;
  fg_history_rotate(&h, &in);
  // An invalid frame still takes its place in the history, so the indices advance as usual.
  EXPECT_FALSE(h.frames[0].valid);
  EXPECT_EQ(h.current, 1);
  EXPECT_EQ(h.newer, 0);
  EXPECT_EQ(h.older, 2);

  // A pending generation blocks its two frames; with no index free it is ended and counted flushed.
  h.pending_newer = 0, h.pending_older = 2;
  in.partial = 0;
  EXPECT_EQ(fg_history_rotate(&h, &in), 0);
  EXPECT_EQ(h.current, 3) << "0 and 2 pending, 1 newer";
  // Before this call 0 and 2 are pending; the call makes 3 newer and 1 older, so all four frames
  // are taken and the generation has to give its two back.
  EXPECT_EQ(fg_history_rotate(&h, &in), FG_ROTATE_ENDED_PENDING | FG_ROTATE_FLUSHED);
  EXPECT_EQ(h.flushed, 1u);
  EXPECT_EQ(h.pending_newer, -1);
  EXPECT_EQ(h.pending_older, -1);
  EXPECT_EQ(h.current, 0) << "lowest index that is neither newer (3) nor older (1)";
  // The same squeeze again: the next rotation makes 0 newer and 3 older, while 1 and 2 are
  // pending.
  h.pending_newer = 1, h.pending_older = 2;
  in.pending_all_shown = 1;
  EXPECT_EQ(fg_history_rotate(&h, &in), FG_ROTATE_ENDED_PENDING) << "all shown: ended, not flushed";
  EXPECT_EQ(h.flushed, 1u);
  EXPECT_EQ(h.current, 1);
  fg_history_free(&h);
}

// Allocations that fail from the n-th on: growing the command map, then the primitive list.
int s_allocs_left = 0;
// Lets s_allocs_left calls through and refuses the rest. On refusal the old block is left alone,
// as realloc itself does, so the caller still owns it.
void* failing_realloc(void* p, size_t n) { return s_allocs_left-- > 0 ? realloc(p, n) : nullptr; }

TEST(FgFrames, FailedAllocationLeavesTheFrameInvalidAndTheListUnchanged) {
  for (int allowed : {0, 1}) {  // 0: the command map fails; 1: the map grows, the primitives do not
    FgHistory h;
    fg_history_init(&h);
    FgRecordedFrame* f = &h.frames[h.current];
    // Recorded before the hook is installed, so this storage comes from the normal allocator and
    // the allowance is spent on the rotation alone.
    for (int c = 0; c < 2; ++c) ASSERT_TRUE(fg_frame_append(f, 9, 0, "abcd", 4));
    FgRawPrim raw[2] = {};
    const int32_t on[4] = {0, 0, 100, 100};
    for (int r = 0; r < 2; ++r) memcpy(raw[r].area, on, sizeof on), raw[r].cmd_index = (uint32_t)r;
    FgRotateInput in = {};
    in.raw = raw, in.raw_count = 2;
    in.display[2] = 320, in.display[3] = 240;
    s_allocs_left = allowed;
    fg_frames_alloc_hook(failing_realloc);
    fg_history_rotate(&h, &in);
    EXPECT_FALSE(f->valid) << allowed;
    EXPECT_EQ(h.newer, 2) << "the history still moves on";
    FgPrim p = {};
    const uint32_t count = f->prims.count, capacity = f->prims.capacity;
    // The rotation has used up the allowance in both runs, so growing the list fails here too; a
    // failed add must leave count and capacity as they were.
    EXPECT_EQ(fg_prims_add(&f->prims, &p), 0);
    EXPECT_EQ(f->prims.count, count) << "unchanged";
    EXPECT_EQ(f->prims.capacity, capacity);
    FgRecordedFrame* next = &h.frames[h.current];
    EXPECT_EQ(fg_frame_append(next, 9, 0, "abcd", 4), 0) << "command storage too";
    EXPECT_EQ(next->cmd_count, 0u);
    // The hook is global. It has to be taken out before the next round appends its commands, and
    // before later tests allocate.
    fg_frames_alloc_hook(nullptr);
    fg_history_free(&h);
  }
}

// ---- Camera fit ---------------------------------------------------------------------------------------------------

TEST(FgCamFit, Defaults) {
  FgCamParams p;
  fg_cam_defaults(&p);
  EXPECT_EQ(p.iterations, 64);
  EXPECT_EQ(p.tolerance, 1.0f);
  EXPECT_EQ(p.inlier_share, 0.5f);
  // Matched vertices a view needs: 23 or 12 pairs are "few pairs" in the tests below. It is also
  // the number of primitives from which a failing view decides the whole fit.
  EXPECT_EQ(p.min_count, 24);
  // In radians; the verdict test turns by 0.4 to exceed it.
  EXPECT_EQ(p.max_turn, 0.35f);
  // A share of the scene's median depth: moving 160 at a depth of about 225 is 0.71, which is too
  // far.
  EXPECT_EQ(p.max_move, 0.5f);
  EXPECT_EQ(p.object_slack, 0.25f);
  EXPECT_EQ(p.accept_partial, 0);
  EXPECT_EQ(p.reprojection, 0);
}

TEST(FgCamFit, IdenticalAndRecoveredMotion) {
  {
    Frames f;
    const Scene s = grid_scene(20);
    add_view(&f.a, s, nullptr, kArea);
    add_view(&f.b, s, nullptr, kArea);
    ASSERT_EQ(f.fit_now(), 1) << f.fit.reason;
    EXPECT_DOUBLE_EQ(f.fit.view[0].rot[0], 1.0);
    for (double c : f.fit.view[0].trans) EXPECT_NEAR(c, 0, 1e-9);
    EXPECT_EQ(f.fit.view[0].pairs, 60u);
    EXPECT_EQ(f.fit.view[0].inliers, 60u);
    EXPECT_EQ(f.fit.with_camera, 60u);
  }
  Frames f;
  const Scene s = grid_scene(20);
  const Motion m = motion(0.3, 1, 0.2, 0.2, 4, -2, 6);
  add_view(&f.a, s, nullptr, kArea);
  add_view(&f.b, s, &m, kArea);
  ASSERT_EQ(f.fit_now(), 1) << f.fit.reason;
  // The expected quaternion, w first, worked out apart from motion(): half of the 0.2 angle is
  // 0.1, and the axis (0.3, 1, 0.2) is brought to unit length by n.
  const double n = sqrt(0.09 + 1 + 0.04), sh = sin(0.1) / n;
  const double q[4] = {cos(0.1), 0.3 * sh, 1 * sh, 0.2 * sh};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(f.fit.view[0].rot[k], q[k], 1e-5);
  EXPECT_NEAR(f.fit.view[0].trans[0], 4, 1e-3);  // float positions at depth ~300
  EXPECT_NEAR(f.fit.view[0].trans[1], -2, 1e-3);
  EXPECT_NEAR(f.fit.view[0].trans[2], 6, 1e-3);
  // A unit quaternion's w is the cosine of half the angle, so this reads back the size of the turn
  // whatever its axis.
  EXPECT_NEAR(2 * acos(f.fit.view[0].rot[0]), 0.2, 1e-5);

  // Same input, same fit.
  FgCamFit first = f.fit;
  // fit_now clears the states but leaves the previous result in fit, so the comparison also shows
  // that an earlier fit does not leak into the next.
  ASSERT_EQ(f.fit_now(), 1);
  EXPECT_EQ(memcmp(&first, &f.fit, sizeof first), 0);
}

// The two motion cases each break one limit only: a turn of 0.4 without translation, then a
// translation of 160 without a turn. The reason text therefore shows which check fired.
TEST(FgCamFit, Verdicts) {
  struct Case {
    const char* name;
    Motion m;
    const char* reason;
  } cases[] = {
      {"turn", motion(0, 1, 0, 0.4, 0, 0, 0), "camera turned too far"},
      {"move", motion(0, 1, 0, 0.0, 160, 0, 0), "camera moved too far"},  // median depth ~225
  };
  for (const Case& c : cases) {
    Frames f;
    const Scene s = grid_scene(20);
    add_view(&f.a, s, nullptr, kArea);
    add_view(&f.b, s, &c.m, kArea);
    f.p.min_count = 8;  // the view must be large enough for its failure to count: 20 primitives
    EXPECT_EQ(f.fit_now(), 0) << c.name;
    EXPECT_STREQ(f.fit.reason, c.reason) << c.name;
    EXPECT_EQ(f.fit.with_camera, 0u);
    for (const FgVertexState& v : f.st) EXPECT_EQ(v.state, 0);
  }
  {
    Frames f;  // B without sources
    FgPrim p = {};
    fg_prims_add(&f.b, &p);
    EXPECT_EQ(f.fit_now(), 0);
    EXPECT_STREQ(f.fit.reason, "no projections");
  }
  {
    Frames f;
    // Five areas, 90 wide and 100 apart, make five view keys. List a stays empty, so the number of
    // views has to be judged ahead of the lack of pairs.
    for (int v = 0; v < 5; ++v) {
      const float area[4] = {(float)(v * 100), 0, (float)(v * 100 + 90), 90};
      add_view(&f.b, grid_scene(1, 100 * v + 1), nullptr, area);
    }
    EXPECT_EQ(f.fit_now(), 0);
    EXPECT_STREQ(f.fit.reason, "too many views");
  }
}

TEST(FgCamFit, FewPairsSmallViewAndPartial) {
  // View 1: 30 primitives, matched. View 2: 8 primitives with 23 matched vertices (one hash missing from A).
  Frames f;
  const Motion m = motion(0, 1, 0, 0.05, 1, 0, 0);
  const Scene big = grid_scene(30);
  Scene small = grid_scene(8, 5000);
  add_view(&f.a, big, nullptr, kArea);
  add_view(&f.b, big, &m, kArea);
  Scene small_a = small;
  // Only the copy for A gets the new hash, so one vertex of B finds no partner: 8 x 3 - 1 = 23
  // pairs, one below min_count.
  small_a.hash[0] = 99999;
  add_view(&f.a, small_a, nullptr, kArea2);
  add_view(&f.b, small, &m, kArea2);
  // The fit succeeds although the second view fails, because 8 primitives are too few for that
  // failure to count.
  ASSERT_EQ(f.fit_now(), 1) << f.fit.reason;
  EXPECT_EQ(f.fit.view[1].pairs, 23u);
  EXPECT_STREQ(f.fit.view[1].reason, "few pairs");
  EXPECT_TRUE(f.fit.view[0].ok);
  // States follow the order of b: the 30 primitives of the first view take entries 0 to 89, so the
  // second view starts at 90.
  EXPECT_EQ(f.st[3 * 30].state, 0) << "vertices of the failed view stay";

  // With 24 or more primitives the failing view decides; accept-partial keeps the view that succeeded.
  Frames g;
  Scene small24 = grid_scene(24, 5000), small24_a = small24;
  // The new hashes occur nowhere in B. Of 72 vertices 60 lose their partner, and 12 pairs are
  // below min_count again, this time in a view large enough to matter.
  for (int i = 0; i < 60; ++i) small24_a.hash[i] = 90000 + i;  // 12 pairs
  add_view(&g.a, big, nullptr, kArea);
  add_view(&g.b, big, &m, kArea);
  add_view(&g.a, small24_a, nullptr, kArea2);
  add_view(&g.b, small24, &m, kArea2);
  EXPECT_EQ(g.fit_now(), 0);
  EXPECT_STREQ(g.fit.reason, "few pairs");
  g.p.accept_partial = 1;
  ASSERT_EQ(g.fit_now(), 1);
  EXPECT_EQ(g.st[0].state, FG_V_CAMERA);
  EXPECT_EQ(g.st[3 * 30 + 2].state, 0);
  EXPECT_EQ(g.st[3 * 30 + 2].view, -1);
}

TEST(FgCamFit, MoversAmbiguityAndNeighbours) {
  Frames f;
  const Motion m = motion(0.2, 1, 0, 0.1, 2, 1, -3);
  Scene s = grid_scene(40);
  add_view(&f.a, s, nullptr, kArea);
  add_view(&f.b, s, &m, kArea);
  // 30 % of the triangles (12 of 40) move on their own by 6 units along x in B, within the object slack.
  for (int q = 0; q < 12; ++q)
    for (int v = 0; v < 3; ++v) f.b.items[q].view[3 * v] += 6;
  // One more triangle whose last vertex has no source (like its neighbours).
  f.b.items[39].src[2] = 0;
  // Triangle 38's vertex 0 hash appears twice in A at nearly equal distance: not matched.
  FgPrim twin = f.a.items[38];
  twin.view[0] += 0.01f;
  // Only vertex 0 is meant to be ambiguous. With the other two hashes cleared, vertices 1 and 2 of
  // triangle 38 keep their single partner in A.
  twin.src[1] = twin.src[2] = 0;
  fg_prims_add(&f.a, &twin);
  // The 28 triangles that follow the camera are 0.7 of the view, above the inlier share of 0.5, so
  // the movers do not spoil the fit.
  ASSERT_EQ(f.fit_now(), 1) << f.fit.reason;
  EXPECT_NEAR(2 * acos(f.fit.view[0].rot[0]), 0.1, 1e-4);
  for (int q = 0; q < 12; ++q)
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(f.st[3 * q + v].state, FG_V_OWN) << q;
      // The target of a vertex with its own match is its partner's position in A, copied without
      // rounding.
      EXPECT_EQ(f.st[3 * q + v].target[0], f.a.items[q].view[3 * v]);
    }
  EXPECT_EQ(f.st[3 * 38].matched, 0) << "ambiguous hash";
  // This vertex has a source but no usable partner, and the rest of its triangle follows the
  // camera, so it does too. A vertex without a source is labelled like its neighbours instead,
  // even when those follow the camera.
  EXPECT_EQ(f.st[3 * 38].state, FG_V_CAMERA);
  EXPECT_EQ(f.st[3 * 39 + 2].state, FG_V_NEIGHBOURS);
  EXPECT_EQ(f.st[3 * 39 + 2].view, 0);
  // The 12 movers with 3 vertices each.
  EXPECT_EQ(f.fit.with_own_match, 36u);
  EXPECT_EQ(f.fit.like_neighbours, 1u);

  // A mover's unmatched partner becomes state 3: drop the A counterpart of one vertex of a moving triangle.
  Frames g;
  add_view(&g.a, s, nullptr, kArea);
  add_view(&g.b, s, &m, kArea);
  for (int q = 0; q < 12; ++q)
    for (int v = 0; v < 3; ++v) g.b.items[q].view[3 * v] += 6;
  // The vertex in B keeps its source hash here; only its partner is gone. Since the rest of the
  // triangle moves on its own, following the camera would pull this corner away from it.
  g.a.items[0].src[2] = 0;
  ASSERT_EQ(g.fit_now(), 1);
  EXPECT_EQ(g.st[0].state, FG_V_OWN);
  EXPECT_EQ(g.st[2].state, FG_V_NEIGHBOURS);
}

// ---- Placement ----------------------------------------------------------------------------------------------------

TEST(FgPlace, UnchangedAtOneOrUnusable) {
  Frames f;
  const Scene s = grid_scene(20);
  const Motion m = motion(0, 1, 0, 0.1, 0, 0, 0);
  add_view(&f.a, s, nullptr, kArea);
  add_view(&f.b, s, &m, kArea);
  ASSERT_EQ(f.fit_now(), 1);
  std::vector<float> x(60), y(60);
  // t runs from the older frame at 0 to the newer one at 1. At 1 the recorded screen positions
  // come back exactly, not projected anew.
  fg_cam_place(&f.b, &f.fit, f.st.data(), 1.0f, x.data(), y.data(), nullptr);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(x[i], f.b.items[i / 3].sx[i % 3]);
  // Stands for a failed fit: the newer frame's positions must come out unchanged even halfway
  // between the frames.
  f.fit.ok = 0;
  fg_cam_place(&f.b, &f.fit, f.st.data(), 0.5f, x.data(), y.data(), nullptr);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(y[i], f.b.items[i / 3].sy[i % 3]);
}

TEST(FgPlace, YawAndDollyAgainstIndependentProjection) {
  const Motion cases[] = {motion(0, 1, 0, 0.12, 0, 0, 0), motion(0, 1, 0, 0, 0, 0, -20)};
  for (const Motion& m : cases) {
    Frames f;
    const Scene s = grid_scene(20);
    add_view(&f.a, s, nullptr, kArea);
    add_view(&f.b, s, &m, kArea);
    ASSERT_EQ(f.fit_now(), 1) << f.fit.reason;
    for (float t : {0.25f, 0.5f, 0.75f}) {
      // R_t about the known axis by t x angle, T_t = t T.
      const double angle = 2 * acos(fmin(1.0, (m.r[0] + m.r[4] + m.r[8] + 1) / 4 > 0 ? sqrt((m.r[0] + m.r[4] + m.r[8] + 1) / 4) : 0));
      // Motion does not keep its angle, so it is read back from the matrix: w squared is (trace +
      // 1) / 4. The axis is fixed to y here, so a case that turns about another axis needs a
      // change to this line.
      const Motion mt = motion(0, 1, 0, angle * t, t * m.t[0], t * m.t[1], t * m.t[2]);
      std::vector<float> x(60), y(60);
      fg_cam_place(&f.b, &f.fit, f.st.data(), t, x.data(), y.data(), nullptr);
      for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(f.st[i].state, FG_V_CAMERA);
        double p[3];
        // Moves the point forward from A by a part of the motion. The placement starts from B
        // instead, so agreement checks both its direction and its interpolation.
        apply(mt, &s.pts[3 * i], p);
        EXPECT_NEAR(x[i], kDist * p[0] / p[2], 1e-3) << t << " " << i;
        EXPECT_NEAR(y[i], kDist * p[1] / p[2], 1e-3) << t << " " << i;
      }
    }
  }
}

// A hand-built fit and states: one view with a pure dolly of T = (0, 0, tz).
struct Hand {
  FgPrimList b = {};
  FgCamFit fit = {};
  std::vector<FgVertexState> st;
  // Rotation stays at the identity quaternion (1, 0, 0, 0), so depth at t is the depth in B minus
  // (1 - t) x tz, and x and y never change in view space.
  explicit Hand(double tz) {
    fit.ok = 1;
    fit.views = 1;
    memcpy(fit.view[0].area, kArea, sizeof kArea);
    fit.view[0].rot[0] = 1;
    fit.view[0].trans[2] = tz;
    fit.view[0].ok = 1;
  }
  ~Hand() { fg_prims_free(&b); }
  // Takes positions in B and one state per vertex, and adds to b and st together so that their
  // indices stay in step. States start in view 0; a triangle meant for another view needs its
  // states changed afterwards.
  void tri(const double p[9], const uint8_t state[3], const float* area = kArea) {
    FgPrim q = {};
    memcpy(q.area, area, sizeof q.area);
    for (int v = 0; v < 3; ++v) {
      for (int k = 0; k < 3; ++k) q.view[3 * v + k] = (float)p[3 * v + k];
      q.dist[v] = (float)kDist;
      q.src[v] = state[v] ? 1u + v : 0u;
      q.sx[v] = (float)(kDist * p[3 * v] / p[3 * v + 2]);
      q.sy[v] = (float)(kDist * p[3 * v + 1] / p[3 * v + 2]);
      st.push_back({state[v], 0, 1, {0, 0, 0}});
    }
    fg_prims_add(&b, &q);
  }
};

TEST(FgPlace, DepthClampTJunctionAndWelding) {
  {
    // B = A + (0, 0, 40): at t = 0 a vertex 10 ahead in B sits at -30, behind the camera: pushed to depth 16.
    Hand h(40);
    const double p[9] = {5, 0, 10, 0, 5, 10, 5, 5, 10};
    const uint8_t s[3] = {1, 1, 1};
    h.tri(p, s);
    std::vector<float> x(3), y(3);
    fg_cam_place(&h.b, &h.fit, h.st.data(), 0.0f, x.data(), y.data(), nullptr);
    EXPECT_EQ(h.fit.clamped, 3u);
    // Only the depth is replaced: x stays 5, which gives 200 x 5 / 16 = 62.5.
    EXPECT_NEAR(x[0], kDist * 5 / 16, 1e-4);
  }
  {
    // Triangle 0 has an edge from (0,0,100) to (40,0,100); triangle 1's state-3 vertex sits on its middle.
    Hand h(-10);
    const double e[9] = {0, 0, 100, 40, 0, 100, 0, 40, 100};
    const uint8_t s1[3] = {1, 1, 1};
    h.tri(e, s1);
    const double n[9] = {20, 0, 100, 20, -40, 100, 60, -40, 100};
    const uint8_t s2[3] = {3, 1, 1};
    h.tri(n, s2);
    // tri() gives each vertex with a non-zero state a source hash; a state-3 vertex on an edge
    // should have none here.
    h.b.items[1].src[0] = 0;
    std::vector<float> x(6), y(6);
    fg_cam_place(&h.b, &h.fit, h.st.data(), 0.5f, x.data(), y.data(), nullptr);
    // The dolly moves depth 100 -> 105 at t = 0.5: the midpoint of the edge goes from 40 to 40 x 100 / 105.
    EXPECT_NEAR(x[3], (x[0] + x[1]) / 2, 1e-4);
    EXPECT_NEAR(x[3], 20 * kDist / 105, 1e-3);
    EXPECT_NEAR(y[3], 0, 1e-4);
  }
  {
    // Two primitives sharing a screen position, one moved with its own match: both end on one delta.
    Hand h(-10);
    const double a[9] = {10, 10, 100, 30, 10, 100, 10, 30, 100};
    const uint8_t s[3] = {1, 1, 1};
    h.tri(a, s);
    h.tri(a, s);
    // The camera takes this corner from depth 100 to 105, that is from 20 px to 19.05 px, while
    // its own match aims at depth 90, the opposite way. Without welding, one corner would end in
    // two places.
    h.st[3] = {FG_V_OWN, 0, 1, {10, 10, 90}};
    std::vector<float> x(6), y(6);
    fg_cam_place(&h.b, &h.fit, h.st.data(), 0.5f, x.data(), y.data(), nullptr);
    EXPECT_EQ(x[0], x[3]);
    EXPECT_EQ(y[0], y[3]);
    // Rules out the easy way to agree, leaving both corners where they were.
    EXPECT_NE(x[0], h.b.items[0].sx[0]);
  }
}

TEST(FgPlace, HudLerpAndMatch) {
  FgPrimList a = {}, b = {};
  // Adds a 16 px square as two triangles with keys key and key + 1. All share one view key, so
  // matching has to rely on the primitive key and the distance moved.
  auto quad = [](FgPrimList* l, float ox, uint32_t key) {
    for (int k = 0; k < 2; ++k) {
      FgPrim p = {};
      p.prim_key = key + k;
      p.view_key = 5;
      const float xs[2][3] = {{0, 16, 0}, {16, 16, 0}}, ys[2][3] = {{0, 0, 16}, {0, 16, 16}};
      for (int v = 0; v < 3; ++v) p.sx[v] = xs[k][v] + ox, p.sy[v] = ys[k][v] + 200;
      fg_prims_add(l, &p);
    }
  };
  quad(&a, 100, 10);
  quad(&b, 104, 10);  // moved 4 px
  quad(&a, 0, 20);
  quad(&b, 30, 20);  // moved 30 px
  std::vector<float> x(12), y(12);
  // The arrays are filled with b's positions first, because fg_hud_lerp rewrites only matched
  // primitives; the unmatched square must keep its 30 below.
  for (uint32_t i = 0; i < 12; ++i) x[i] = b.items[i / 3].sx[i % 3], y[i] = b.items[i / 3].sy[i % 3];
  fg_hud_lerp(&b, &a, 0.25f, x.data(), y.data(), 24);
  // The weight counts towards the older list: 104 + 0.25 x (100 - 104) = 103. This is the reverse
  // of t in fg_cam_place, where 1 means the newer frame.
  EXPECT_FLOAT_EQ(x[0], 103);
  EXPECT_FLOAT_EQ(x[4], 16 + 103);
  EXPECT_FLOAT_EQ(x[6], 30) << "30 px is beyond the tolerance";
  uint8_t flags[4];
  fg_hud_match(&b, &a, 24, flags);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(flags[2], 0);
  // Without an older list nothing can match, and the flags set to 1 by the previous call must be
  // written back to 0.
  fg_hud_match(&b, nullptr, 24, flags);
  EXPECT_EQ(flags[0], 0);
  fg_prims_free(&a), fg_prims_free(&b);
}

TEST(FgPlace, ReprojectionInsetStaysAndAffines) {
  Hand h(-10);
  const float inset[4] = {0, 0, 100, 100};  // 10000 < 0.15 x 76800
  h.fit.views = 2;
  // The inset gets the same valid motion as the main view, so only its small area can be the
  // reason it stays still.
  h.fit.view[1] = h.fit.view[0];
  memcpy(h.fit.view[1].area, inset, sizeof inset);
  h.fit.reprojection = 1;
  const double p[9] = {10, 10, 100, 30, 10, 100, 10, 30, 100};
  const uint8_t s[3] = {1, 1, 1};
  h.tri(p, s);
  h.tri(p, s, inset);
  for (int v = 3; v < 6; ++v) h.st[v].view = 1;
  h.b.items[1].sx[0] += 50;  // keep the two views from welding together
  std::vector<float> x(6), y(6);
  fg_cam_place(&h.b, &h.fit, h.st.data(), 0.5f, x.data(), y.data(), nullptr);
  EXPECT_NE(x[1], h.b.items[0].sx[1]);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(x[i], h.b.items[1].sx[i - 3]);

  // Affines on a real fit: B and A positions both land on the placed position at t.
  Frames f;
  const Scene sc = grid_scene(20);
  const Motion m = motion(0.3, 1, 0.2, 0.15, 3, -1, 5);
  add_view(&f.a, sc, nullptr, kArea);
  add_view(&f.b, sc, &m, kArea);
  ASSERT_EQ(f.fit_now(), 1);
  const float t = 0.4f;
  float mb[9], tb[3], ma[9], ta[3];
  // One affine takes positions in B to time t, the other takes positions in A to the same t. For a
  // vertex that follows the camera both must give the same point, so either frame can be drawn at
  // t.
  ASSERT_EQ(fg_view_affine(&f.fit, 0, t, mb, tb), 1);
  ASSERT_EQ(fg_view_affine_older(&f.fit, 0, t, ma, ta), 1);
  std::vector<float> x2(60), y2(60);
  fg_cam_place(&f.b, &f.fit, f.st.data(), t, x2.data(), y2.data(), nullptr);
  for (int i = 0; i < 60; ++i) {
    const float* pb = &f.b.items[i / 3].view[3 * (i % 3)];
    const float* pa = &f.a.items[i / 3].view[3 * (i % 3)];
    float ob[3], oa[3];
    for (int k = 0; k < 3; ++k) {
      ob[k] = mb[3 * k] * pb[0] + mb[3 * k + 1] * pb[1] + mb[3 * k + 2] * pb[2] + tb[k];
      oa[k] = ma[3 * k] * pa[0] + ma[3 * k + 1] * pa[1] + ma[3 * k + 2] * pa[2] + ta[k];
      EXPECT_NEAR(ob[k], oa[k], 2e-3);
    }
    EXPECT_NEAR(x2[i], kDist * ob[0] / ob[2], 1e-2);
  }
  // View 1 does not exist in this fit, -1 is never a view, and a null fit is refused as well; each
  // returns 0.
  EXPECT_EQ(fg_view_affine(&f.fit, 1, t, mb, tb), 0);
  EXPECT_EQ(fg_view_affine_older(&f.fit, -1, t, ma, ta), 0);
  EXPECT_EQ(fg_view_affine(nullptr, 0, t, mb, tb), 0);
}

}  // namespace

namespace {

TEST(FgCamFit, SampleOrderGatherAndHistorySequence) {
  // c has the larger hash but the smallest second field, so it sorts last only if the hash is
  // compared first.
  const FgSample a = {1, 0, 0, 0, 0}, b = {1, 0, 1, 0, 0}, c = {2, -5, 0, 0, 0};
  EXPECT_EQ(fg_src_cmp(&a, &b), -1);
  EXPECT_EQ(fg_src_cmp(&c, &b), 1) << "hash first, unsigned";
  EXPECT_EQ(fg_src_cmp(&a, &a), 0);
  FgPrimList l = {};
  const Scene s = grid_scene(2);
  add_view(&l, s, nullptr, kArea);
  add_view(&l, s, nullptr, kArea);  // exact duplicates
  add_view(&l, grid_scene(1, 900), nullptr, kArea2);
  std::vector<FgSample> out(3 * l.count);
  // The list holds 15 vertices: the doubled scene's 12 shrink to 6 distinct samples, and the 3 in
  // kArea2 are left out by the view key. The buffer has room for all 15.
  EXPECT_EQ(fg_gather(&l, view_key(kArea), out.data()), 6u);
  // Strictly less, so this proves both the order and that no duplicate is left.
  for (int i = 1; i < 6; ++i) EXPECT_LT(fg_src_cmp(&out[i - 1], &out[i]), 0);
  fg_prims_free(&l);

  // Redraw: a camera that moves forward from newer to older places the older frame; else the newer one.
  for (double tz : {-20.0, 20.0}) {
    FgRecordedFrame older = {}, newer = {};
    const Scene sc = grid_scene(30);
    const Motion m = motion(0, 1, 0, 0, 0, 0, tz);
    add_view(&older.prims, sc, nullptr, kArea);
    add_view(&newer.prims, sc, &m, kArea);
    // The frames are filled by hand rather than by rotation, so the widening fields must be set
    // here: an area from 0 to 320 with offset 40 becomes -40 to 360.
    older.wide = newer.wide = 1;
    older.display[2] = newer.display[2] = 321;
    older.wide_offset = newer.wide_offset = 40;
    FgCamFit fit;
    std::vector<FgVertexState> st(90);
    int placed_newer = -1;
    ASSERT_EQ(fg_cam_fit_history(&older, &newer, 0, &fit, st.data(), &placed_newer), 1) << fit.reason;
    // newer = older + tz: newer -> older moves by -tz, forward when tz < 0; the kept fit always moves by +20.
    EXPECT_EQ(placed_newer, tz < 0 ? 0 : 1) << tz;
    EXPECT_NEAR(fit.view[0].trans[2], 20, 1e-3);
    EXPECT_EQ(fit.view[0].area[0], -40.f) << "widened on both sides";
    EXPECT_EQ(fit.view[0].area[2], 360.f);
    // With the reprojection argument set the newer frame is placed for both signs of tz, so the
    // direction of the camera no longer matters.
    ASSERT_EQ(fg_cam_fit_history(&older, &newer, 1, &fit, st.data(), &placed_newer), 1);
    EXPECT_EQ(placed_newer, 1);
    EXPECT_EQ(fit.reprojection, 1);
    fg_prims_free(&older.prims), fg_prims_free(&newer.prims);
  }
}

}  // namespace

