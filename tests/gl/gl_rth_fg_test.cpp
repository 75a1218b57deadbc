// Frame generation's capture and present checks, called as the replay calls them (this thread stands in for the
// render thread, none runs): which records are logged, the display-buffer registry, side data that applies to the
// next triangle only, source matching, appearance hashes against an independent FNV-1a, the reasons no plan can be
// made, and an accepted plan (held real frame, schedule, tick) with recording fakes of presentation's calls.
#include <math.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw_fixture.h"
#include "gl/gl_backend.h"
#include "gl/gl_draw.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_rth_fg_test_seams.h"
#include "gl/gl_state.h"
#include "present/fg_plan.h"
#include "present/fg_state.h"

// Recording fakes of presentation's frame-generation calls, in the replay's seam for the whole program. The
// render-thread tests of this program run the tick too (it is the ring's tick callback): it records only while a
// case here asks.
namespace {
std::atomic<int> s_fake_surfaces{1}, s_fake_recording{0}, s_fake_ticks{0}, s_fake_reals{0};
std::atomic<uint64_t> s_fake_tick_now{0}, s_fake_tick_due{0};
int fake_fg_surfaces_ensure(int) { return s_fake_surfaces.load(); }
uint64_t fake_fg_tick(void* user, uint64_t now_ns) {
  if (!s_fake_recording.load() || user) return 0;
  ++s_fake_ticks;
  s_fake_tick_now.store(now_ns);
  return s_fake_tick_due.exchange(0);  // once: a due time already past would be run again at once
}
void fake_fg_present_real(void) {
  s_fg_pending = 0;
  if (s_fake_recording.load()) ++s_fake_reals;
}
[[maybe_unused]] const bool s_fakes_installed = [] {
  const RthFgSeams fakes = {fake_fg_surfaces_ensure, fake_fg_present_real, fake_fg_tick};
  rth_fg_set_seams(&fakes);
  return true;
}();
}  // namespace
// gl_rth_test.cpp's present fake: what it was last handed, and the capture request then.
extern const void* g_test_present_record;
extern int g_test_present_capture;

namespace {
// FNV-1a written out byte by byte, apart from the code under test.
uint32_t fnv(const std::vector<uint32_t>& words) {
  uint32_t h = 0x811C9DC5u;
  for (uint32_t w : words) {
    const uint8_t b[4] = {(uint8_t)w, (uint8_t)(w >> 8), (uint8_t)(w >> 16), (uint8_t)(w >> 24)};
    for (uint8_t c : b) h = (h ^ c) * 16777619u;
  }
  return h;
}

void feed(uint16_t op, const std::vector<int32_t>& w) {
  RtCommandHeader h{};
  h.opcode = op;
  h.payload_bytes = (uint32_t)(w.size() * 4);
  rth_fg_capture(&h, reinterpret_cast<const uint8_t*>(w.data()));
}
void feed_bytes(uint16_t op, const void* p, uint32_t n) {
  RtCommandHeader h{};
  h.opcode = op;
  h.payload_bytes = n;
  rth_fg_capture(&h, static_cast<const uint8_t*>(p));
}
int present(uint16_t op, std::vector<uint32_t> args, int behind = 0) {
  uint8_t p[80] = {};
  args.resize(8);
  memcpy(p + 44, args.data(), 32);
  return rth_fg_present(op, p, behind);
}

class GlFrameGenCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    s_fg_pending = 0;
    s_fg_nbuf = 0;
    s_area_x1 = s_area_y1 = 0;
    s_area_x2 = 1023, s_area_y2 = 511;
    g_wide_w = g_wide_off = 0;
    s_out_scale = 2;
    rth_fg_reset();
    // Display buffer 0 at (0,0) 320 x 240, drawn into from here on.
    present(kRthPresentVram, {0, 0, 320, 240, 0, 0});
    feed(kRthFill, {0, 0, 8, 8, 0});
  }
  static const GlFgList& cur() { return s_fg_l[s_fg_cur]; }
  static uint16_t op_at(int i) {
    uint16_t op;
    memcpy(&op, cur().log + cur().off[i], 2);
    return op;
  }
};

TEST_F(GlFrameGenCapture, OnlyDrawingRecordsAreLogged) {
  ASSERT_EQ(s_fg_cur_buf, 0);
  const int n0 = cur().n;
  std::vector<uint16_t> logged;
  for (uint16_t op = 1; op <= 42; ++op) {
    if (op == kRthFgSource || op == kRthFrameCost || op == kRthProjected) continue;
    feed(op, std::vector<int32_t>(20, 0));
  }
  for (int i = n0; i < cur().n; ++i) logged.push_back(op_at(i));
  const std::vector<uint16_t> want = {1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14, 15, 16,
                                      17, 20, 21, 23, 24, 25, 26, 27, 33, 39, 41};
  EXPECT_EQ(logged, want);
  // An entry is its header, then the payload padded to 4 bytes.
  uint32_t bytes;
  memcpy(&bytes, cur().log + cur().off[n0] + 4, 4);
  EXPECT_EQ(bytes, 80u);
  EXPECT_EQ(cur().off[n0 + 1] - cur().off[n0], 88u);
  // The source is kept, not logged.
  std::vector<int32_t> src(21, 0);
  const int n1 = cur().n;
  feed(kRthFgSource, src);
  EXPECT_EQ(cur().n, n1);
  EXPECT_EQ(s_fg_src_valid, 1);
}

TEST_F(GlFrameGenCapture, AFifthBufferDropsTheOldestAndTheCurrentOne) {
  for (int i = 1; i < 4; ++i) present(kRthPresentVram, {(uint32_t)(320 * i % 1024), 256, 320, 240, 0, 0});
  EXPECT_EQ(s_fg_nbuf, 4);
  EXPECT_EQ(s_fg_cur_buf, 0);
  present(kRthPresentVram, {0, 0, 320, 240, 0, 0});  // identical: unchanged
  present(kRthPresentVram, {0, 0, 256, 240, 0, 0});  // same origin: replaced
  EXPECT_EQ(s_fg_nbuf, 4);
  EXPECT_EQ(s_fg_buf[0].w, 256);
  present(kRthPresentVram, {640, 0, 320, 240, 0, 0});
  EXPECT_EQ(s_fg_nbuf, 4);
  EXPECT_EQ(s_fg_cur_buf, -1);
  EXPECT_EQ(s_fg_buf[0].y, 256) << "the oldest went";
  EXPECT_EQ(s_fg_buf[3].x, 640);
}

TEST_F(GlFrameGenCapture, SideDataAppliesToTheNextTriangleOnly) {
  s_fg_nraw = 0;
  // Precise positions in 16.16, then two triangles.
  feed(kRthPrecise, {1, 10 << 16, 20 << 16, (30 << 16) + 32768, 40 << 16, 50 << 16, 60 << 16});
  feed(kRthFlatTri, {1, 2, 3, 4, 5, 6, 0x1234});
  feed(kRthFlatTri, {1, 2, 3, 4, 5, 6, 0x1234});
  ASSERT_EQ(s_fg_nraw, 2);
  EXPECT_FLOAT_EQ(s_fg_raw[0].x[1], 30.5f);
  EXPECT_FLOAT_EQ(s_fg_raw[0].y[2], 60.0f);
  EXPECT_FLOAT_EQ(s_fg_raw[1].x[1], 3.0f);
  EXPECT_FLOAT_EQ(s_fg_raw[1].y[2], 6.0f);
  EXPECT_EQ(s_fg_raw[1].index, cur().n - 1);
  // A source within 1.5 pixels matches; the next triangle has none.
  // Identity (12 bytes), six screen positions, three vertex vectors.
  int32_t src[21] = {0x55667788, 0x11223344, 0x99, 11, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  feed_bytes(kRthFgSource, src, 84);
  feed(kRthDepthTri, {1, 0x3F000000 /* 0.5 */, 0x40000000 /* 2.0 */, 0x40400000 /* 3.0 */});
  feed(kRthFlatTri, {11 - 1, 2, 3, 4, 5, 6, 0});  // x0 off by 1: within 1.5
  feed(kRthFlatTri, {11 - 1, 2, 3, 4, 5, 6, 0});
  feed_bytes(kRthFgSource, src, 84);
  feed(kRthFlatTri, {11 - 2, 2, 3, 4, 5, 6, 0});  // off by 2: no match
  ASSERT_EQ(s_fg_nraw, 5);
  const uint8_t zero[12] = {};
  EXPECT_EQ(memcmp(s_fg_raw[2].id, src, 12), 0);
  EXPECT_FLOAT_EQ(s_fg_raw[2].vec[2][3], 12.0f);
  EXPECT_FLOAT_EQ(s_fg_raw[2].z[0], 0.0f) << "below 1.0";
  EXPECT_FLOAT_EQ(s_fg_raw[2].z[2], 3.0f);
  for (int i : {3, 4}) {
    EXPECT_EQ(memcmp(s_fg_raw[i].id, zero, 12), 0) << i;
    EXPECT_FLOAT_EQ(s_fg_raw[i].vec[0][0], 0.0f) << i;
    EXPECT_FLOAT_EQ(s_fg_raw[i].z[2], 0.0f) << i;
  }
}

TEST_F(GlFrameGenCapture, AppearanceHashesAreFnvOverTheirWords) {
  s_fg_nraw = 0;
  feed(kRthFlatTri, {0, 0, 9, 0, 0, 9, 0x7C1F});
  feed(kRthGouraudTri, {0, 0, 1, 9, 0, 2, 0, 9, 3});
  feed(kRthTexTri, {0, 0, 1, 2, 9, 0, 3, 4, 0, 9, 5, 6, 64, 480, 0x25});
  feed(kRthShadedTexTri, {0, 0, 1, 2, 7, 9, 0, 3, 4, 7, 0, 9, 5, 6, 7, 64, 480, 0x25, 1});
  GlProjectedVertex v[3] = {{0, 0, 1, 1.5, 2.25, 0, 0, 0}, {18, 0, 2, 3.0, 0.0, 0, 0, 0}, {0, 9, 1, 0.5, 7.0, 0, 0, 0}};
  std::vector<uint8_t> proj(sizeof v + 24);
  memcpy(proj.data(), v, sizeof v);
  const int32_t tail[6] = {0x25, 64, 480, 1, -1, 0};
  memcpy(proj.data() + sizeof v, tail, sizeof tail);
  feed_bytes(kRthProjected, proj.data(), (uint32_t)proj.size());
  ASSERT_EQ(s_fg_nraw, 5);
  EXPECT_EQ(s_fg_raw[0].hash, fnv({9, 0x7C1F}));
  EXPECT_EQ(s_fg_raw[1].hash, fnv({10}));
  EXPECT_EQ(s_fg_raw[2].hash, fnv({1 + (2 << 16), 3 + (4 << 16), 5 + (6 << 16), 11, 64, 480, 0x25}));
  EXPECT_EQ(s_fg_raw[3].hash, fnv({1 + (2 << 16), 3 + (4 << 16), 5 + (6 << 16), 12, 64, 480, 0x25, 1}));
  EXPECT_EQ(s_fg_raw[4].hash, fnv({24 + (36 << 16), 48 + (0 << 16), 8 + (112 << 16), 28, 0x25, 64, 480, 1}));
  EXPECT_FLOAT_EQ(s_fg_raw[4].x[1], 9.0f) << "homogeneous x over w";
}

TEST_F(GlFrameGenCapture, APlanNeedsTwoCompleteListsOfOneDisplaySize) {
  // Buffer 0's frames complete at its next real present, with buffer 512 shown between them.
  present(kRthPresentVram, {512, 0, 320, 240, 0, 0});
  EXPECT_STREQ(s_fg_noplan_why, "newer list is another buffer");
  present(kRthPresentVram, {0, 0, 320, 240, 7, 8});
  EXPECT_STREQ(s_fg_noplan_why, "older list invalid");
  EXPECT_EQ(s_fg_l[s_fg_newer].words[0], 7);
  EXPECT_EQ(s_fg_l[s_fg_newer].words[1], 8);
  feed(kRthFill, {0, 0, 8, 8, 0});
  present(kRthPresentVram, {512, 0, 320, 240, 0, 0});
  present(kRthPresentVram, {0, 0, 320, 240, 0, 0});
  EXPECT_EQ(std::string(s_fg_noplan_why).rfind("no slot", 0), 0u)
      << "two complete lists of one size pass; a display of unknown rate leaves no slot: " << s_fg_noplan_why;
  feed(kRthFill, {0, 0, 8, 8, 0});
  present(kRthPresentVram, {512, 0, 320, 240, 0, 0});
  present(kRthPresentVram, {0, 0, 368, 240, 0, 0});  // same origin, new width: replaces the registration
  EXPECT_STREQ(s_fg_noplan_why, "display size changed 320x240@0,0 -> 368x240@0,0");
  EXPECT_EQ(s_fg_last_n, 0);
}

TEST_F(GlFrameGenCapture, PlansCountWhatFitsAndEveryRefusalHasAReason) {
  s_fg_refresh_hz = 120.0;  // two display slots per real frame: one in-between frame fits
  s_fg_guest_hz = 60.0;
  auto frame = [](int behind) {
    feed(kRthFill, {0, 0, 8, 8, 0});
    present(kRthPresentVram, {512, 0, 320, 240, 0, 0});
    return present(kRthPresentVram, {0, 0, 320, 240, 0, 0}, behind);
  };
  frame(0);
  frame(0);
  ASSERT_EQ(s_fg_plan_n, 1) << s_fg_noplan_why;
  EXPECT_EQ(s_fg_last_slots, 2);
  const uint64_t skipped = s_fg_skipped_plan, stale = s_fg_np_stale, held = s_fg_np_held, room = s_fg_np_room;
  EXPECT_EQ(frame(1), 0) << "the plain rule presents it";
  EXPECT_EQ(s_fg_plan_n, 0);
  EXPECT_EQ(s_fg_np_stale, stale + 1) << "behind";
  EXPECT_STREQ(s_fg_noplan_why, "render thread behind");
  s_fg_hold_until = rt_now_ns() + 60ull * 1000000000ull;
  frame(0);
  s_fg_hold_until = 0;
  EXPECT_EQ(s_fg_np_held, held + 1);
  EXPECT_EQ(std::string(s_fg_noplan_why).rfind("held (", 0), 0u) << s_fg_noplan_why;
  s_fg_refresh_hz = 60.0;  // one slot: no room
  frame(0);
  EXPECT_EQ(s_fg_np_room, room + 1);
  EXPECT_STREQ(s_fg_noplan_why, "no slot: the display (60.0 Hz) is no faster than the guest");
  EXPECT_EQ(s_fg_skipped_plan, skipped + 3);
  s_fg_force = 1;  // forced: every real frame, at least one
  frame(0);
  EXPECT_EQ(s_fg_plan_n, 1);
  s_fg_force = 0;
  s_fg_refresh_hz = 0.0;
  s_fg_guest_hz = 59.94;
}

// ---- Accepted plans ------------------------------------------------------------------------------------------------
// 30 triangles of one view, each vertex with its own source sent before it as the GTE sends it, projected at
// distance 300: two identical frames fit with no camera motion.
void add_scene() {
  for (int q = 0; q < 30; ++q) {
    uint8_t src[84];
    int32_t tri[7] = {};
    for (int v = 0; v < 3; ++v) {
      const int i = 3 * q + v;
      const int32_t x = ((i * 37) % 101) - 50, y = ((i * 53) % 89) - 44, z = 150 + (i * 71) % 97;
      const uint32_t hash = 100 + (uint32_t)i, dist = 300;
      tri[2 * v] = (int32_t)lrint(160.0 + 300.0 * x / z), tri[2 * v + 1] = (int32_t)lrint(120.0 + 300.0 * y / z);
      const int32_t view[3] = {x, y, z};
      memcpy(src + 4 * v, &hash, 4);
      memcpy(src + 12 + 8 * v, &tri[2 * v], 8);
      memcpy(src + 36 + 12 * v, view, 12);
      memcpy(src + 72 + 4 * v, &dist, 4);
    }
    feed_bytes(kRthFgSource, src, sizeof src);
    tri[6] = 0x1F;
    feed(kRthFlatTri, std::vector<int32_t>(tri, tri + 7));
  }
}

class GlFrameGenPlan : public GlFrameGenCapture {
 protected:
  void SetUp() override {
    GlFrameGenCapture::SetUp();
    s_fg_refresh_hz = 120.0;  // one in-between frame per real frame
    s_fg_guest_hz = 60.0;
    s_fg_hold_until = 0;
    s_fake_surfaces.store(1);
    s_fake_recording.store(1);
    s_fake_ticks.store(0);
    s_fake_reals.store(0);
    s_fake_tick_due.store(0);
  }
  void TearDown() override {
    s_fake_recording.store(0);
    s_fg_refresh_hz = 0.0;
    s_fg_guest_hz = 59.94;
    s_fg_force = 0;
    s_fg_pending = 0;
  }
  // One guest frame drawn into buffer 0 (its list gets the scene), buffer 512 shown between, then buffer 0 again
  // with the record given (null: one without images).
  int frame(bool scene, const std::vector<uint8_t>* record = nullptr) {
    feed(kRthFill, {0, 0, 8, 8, 0});
    if (scene) add_scene();
    present(kRthPresentVram, {512, 0, 320, 240, 0, 0});
    if (!record) return present(kRthPresentVram, {0, 0, 320, 240, 0, 0});
    return rth_fg_present(kRthPresentVram, record->data(), 0);
  }
};

// A present record of buffer 0 with a 3 x 2 notification image.
std::vector<uint8_t> record_with_image() {
  std::vector<uint8_t> r(80 + 4 * 6);
  const uint32_t flags = 1, w = 3, h = 2, args[6] = {0, 0, 320, 240, 1, 0};
  memcpy(r.data() + 4, &flags, 4);
  memcpy(r.data() + 8, &w, 4);
  memcpy(r.data() + 24, &h, 4);
  memcpy(r.data() + 44, args, sizeof args);
  for (int i = 0; i < 6; ++i) {
    const uint32_t px = 0xFF000000u + (uint32_t)i;
    memcpy(r.data() + 80 + 4 * i, &px, 4);
  }
  return r;
}

TEST_F(GlFrameGenPlan, AnAcceptedPlanHoldsACopyOfTheRealFrameAndArmsTheTick) {
  frame(true);
  s_fake_tick_due.store(12345);
  std::vector<uint8_t> rec = record_with_image();
  const uint64_t t0 = rt_now_ns(), flushed = s_fg_flushed;
  ASSERT_EQ(frame(true, &rec), 2) << s_fg_noplan_why << " / " << s_fg_reject_why;
  EXPECT_EQ(s_fg_pending, 1);
  EXPECT_EQ(s_fg_n, 1);
  EXPECT_EQ(s_fg_k, 1);
  EXPECT_EQ(s_fg_last_n, 1);
  EXPECT_EQ(s_fg_pa, s_fg_older);
  EXPECT_EQ(s_fg_pb, s_fg_newer);
  EXPECT_GE(s_fg_t0, t0);
  EXPECT_EQ(s_fg_due, s_fg_t0);
  EXPECT_NEAR((double)s_fg_flip_ns, 1e9 / 60, 1.0);
  EXPECT_NEAR((double)s_fg_step_ns, 1e9 / 120, 1.0);
  EXPECT_EQ(s_fg_src_older, 0) << "no motion: the newer frame is placed";
  EXPECT_EQ(s_fake_ticks.load(), 1) << "the tick is armed";
  EXPECT_GE(s_fake_tick_now.load(), s_fg_t0);
  // The present went into the capture, from the copy; the copy outlives the ring record.
  EXPECT_EQ(g_test_present_capture, 1);
  EXPECT_EQ(g_test_present_record, (const void*)s_fg_real_p);
  EXPECT_EQ(s_fg_capture_real, 0);
  ASSERT_GE(s_fg_real_cap, rec.size());
  const std::vector<uint8_t> orig = rec;
  std::fill(rec.begin(), rec.end(), 0xEE);
  EXPECT_EQ(memcmp(s_fg_real_p, orig.data(), orig.size()), 0);
  // A repeat while the sequence is pending is dropped; without one it is presented.
  const uint64_t dups = s_fg_dups;
  EXPECT_EQ(present(kRthPresentVram, {0, 0, 320, 240, 0, 0}), 1);
  EXPECT_EQ(s_fg_dups, dups + 1);
  // The next real frame ends the sequence first: the held frame goes at once, counted as flushed (k <= n).
  present(kRthPresentVram, {512, 0, 320, 240, 0, 0});
  EXPECT_EQ(s_fake_reals.load(), 1);
  EXPECT_EQ(s_fg_flushed, flushed + 1);
  EXPECT_EQ(s_fg_pending, 0);
  EXPECT_EQ(present(kRthPresentVram, {512, 0, 320, 240, 0, 0}), 0) << "a repeat with nothing pending";
}

// The display slot the last sequence left within a step of the new real frame is where its first in-between frame
// shows: the phases count from that slot, so the frame reads one step into the guest interval however early in the
// slot the real frame arrived (counted from the arrival, a quick present put every in-between frame next to the
// following real one). A slot already past starts the sequence at once.
TEST_F(GlFrameGenPlan, TheFirstInBetweenFramePhaseCountsFromItsDisplaySlot) {
  std::vector<uint8_t> rec = record_with_image();
  const uint64_t step = 1000000000ull / 120;
  frame(true);
  const uint64_t before = rt_now_ns();
  s_fg_due = before - 5 * step;  // long past
  ASSERT_EQ(frame(true, &rec), 2) << s_fg_noplan_why << " / " << s_fg_reject_why;
  EXPECT_GE(s_fg_t0, before) << "a passed slot: the sequence starts at the real frame";
  EXPECT_EQ(s_fg_due, s_fg_t0);
  s_fg_pending = 0;
  frame(true);
  const uint64_t kept = rt_now_ns() + step - step / 8;
  s_fg_due = kept;
  ASSERT_EQ(frame(true, &rec), 2) << s_fg_noplan_why << " / " << s_fg_reject_why;
  if (s_fg_due != kept) GTEST_SKIP() << "the plan took longer than a step: the kept slot had passed";
  EXPECT_EQ(s_fg_t0, kept) << "the kept slot starts the phases";
  // The first frame's phase, at its slot: one step of the guest interval.
  EXPECT_NEAR(fg_clock_phase(s_fg_due - s_fg_t0, s_fg_step_ns, s_fg_flip_ns), 0.5, 1e-6);
}

TEST_F(GlFrameGenPlan, RejectedFitsAndMissingSurfacesPresentPlainly) {
  frame(false);
  const uint64_t rejected = s_fg_rejected;
  EXPECT_EQ(frame(false), 0) << "lists without primitives give the fit nothing";
  EXPECT_EQ(s_fg_rejected, rejected + 1);
  EXPECT_STRNE(s_fg_reject_why, "");
  EXPECT_EQ(s_fg_last_n, 0);
  EXPECT_EQ(s_fg_pending, 0);
  s_fg_force = 1;  // forced: a rejected fit still plans
  EXPECT_EQ(frame(false), 2);
  EXPECT_EQ(s_fg_rejected, rejected + 1);
  s_fg_force = 0;
  s_fake_surfaces.store(0);
  EXPECT_EQ(frame(true), 0);
  EXPECT_STREQ(s_fg_noplan_why, "no surfaces");
  EXPECT_EQ(s_fg_pending, 0) << "the pending sequence was ended by the new frame";
}

TEST_F(GlFrameGenPlan, AHandOverShowsTheHeldFrameAndTheNextPresentForgetsTheOtherLists) {
  rth_fg_handover();
  EXPECT_EQ(s_fake_reals.load(), 0) << "nothing pending";
  frame(true);
  ASSERT_EQ(frame(true), 2);
  s_fg_k = 2;  // the tick showed the only in-between frame
  const uint64_t flushed = s_fg_flushed;
  rth_fg_handover();
  EXPECT_EQ(s_fake_reals.load(), 1);
  EXPECT_EQ(s_fg_flushed, flushed) << "all planned frames were shown";
  EXPECT_EQ(s_fg_pending, 0);
  s_fg_broken = 1;  // as the context callback marks it
  present(kRthPresentVram, {0, 8, 320, 240, 0, 0});
  for (int i = 0; i < 4; ++i)
    if (i != s_fg_cur) EXPECT_EQ(s_fg_l[i].complete, 0) << i;
  EXPECT_EQ(s_fg_partial, 1);
}

// Generated-frame timer queries as the tick leaves them: two in flight, the first finished.
GLuint64 s_q_gpu[2] = {3000000, 0};
void APIENTRY fake_query(GLuint id, GLenum pname, GLuint64* out) {
  if (pname == GL_QUERY_RESULT_AVAILABLE) *out = id == 1;
  else *out = s_q_gpu[id - 1];
}

TEST_F(GlFrameGenPlan, FinishedGeneratedFrameCostsReachTheCostModelInOrder) {
  auto keep = p_glGetQueryObjectui64v;
  const int qok = s_fg_qok;
  p_glGetQueryObjectui64v = fake_query;
  s_fg_qok = 1;
  s_fg_qt = 6, s_fg_qh = 8;  // slots 2 and 3
  s_fg_q[2] = 1, s_fg_q[3] = 2;
  s_fg_q_cpu[2] = 1000000, s_fg_q_cpu[3] = 9000000;
  const uint64_t seq = s_fg_gen_cost_seq.load(), ns = s_fg_gen_cost_ns.load(), measured = s_fg_gen_measured.load();
  frame(false);
  p_glGetQueryObjectui64v = keep;
  s_fg_qok = qok;
  EXPECT_EQ(s_fg_qt, 7u) << "stops at the unfinished one";
  EXPECT_EQ(s_fg_gen_measured.load(), measured + 1);
  EXPECT_EQ(s_fg_gen_cost_ns.load(), ns + 3000000) << "the larger of GPU and CPU";
  EXPECT_EQ(s_fg_gen_cost_seq.load(), seq + 2);
  EXPECT_DOUBLE_EQ(s_fg_gen_gpu_ms, 3.0);
  EXPECT_DOUBLE_EQ(s_fg_gen_cpu_ms, 1.0);
  EXPECT_GT(fg_published_estimate(), 0.0);
  s_fg_qt = s_fg_qh = 0;
}

// Reprojection's copy of the newer scene, on a real context at scale 2 (no render thread: this thread replays).
class GlFrameGenScene : public ::testing::Test, public drw::DrawBase {
 protected:
  void SetUp() override {
    start(2);
    s_fake_recording.store(1);
  }
  void TearDown() override {
    s_fake_recording.store(0);
    s_fg_reproject = 0;
    s_fg_pending = 0;
    rth_fg_release();
    EXPECT_EQ(s_rp_ls_new, -1);
    finish();
  }
};

TEST_F(GlFrameGenScene, RealFramesKeepTheNewerSceneInAlternateSlots) {
  GL_BACKEND.fill_rect(0, 400, 320, 112, 0x001F);  // red, the rows the display shows within VRAM
  GL_BACKEND.fill_rect(0, 384, 320, 16, 0x03E0);   // green just above them
  s_fg_older = 0, s_fg_newer = 1;
  GlFgList& b = s_fg_l[1];
  b.present_x = 0, b.present_y = 400, b.disp_w = 320, b.disp_h = 240;  // rows past 512 are cut
  const int slot = (s_rp_ls_new + 1) & 1;
  const int32_t other_li = s_rp_ls_li[slot ^ 1];
  ++s_fg_flips;  // each real frame counts itself before its picture is kept
  rth_fg_keep_picture();
  ASSERT_EQ(s_rp_ls_new, slot);
  EXPECT_EQ(s_rp_ls_li[slot], 1);
  EXPECT_EQ(s_rp_ls_S[slot], s_hr_scale);
  EXPECT_EQ(s_rp_ls_w[slot], 320 * s_hr_scale);
  EXPECT_EQ(s_rp_ls_h[slot], 112 * s_hr_scale);
  EXPECT_EQ(s_rp_ls_li[slot ^ 1], other_li) << "the other slot keeps the older scene";
  EXPECT_GE(fg_cost_instance()->cold_remaining, 3) << "a new slot texture makes the cost model skip samples";
  uint8_t px[2][4] = {};
  p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_rp_ls_fbo[slot]);
  glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px[0]);
  glReadPixels(4, 112 * s_hr_scale - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px[1]);
  p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
  for (auto& p : px) {
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[1], 60) << "no row from above the display";
  }
  // The next real frame fills the other slot and keeps this one as the older scene.
  s_fg_newer = 2;
  s_fg_l[2] = b;
  ++s_fg_flips;
  rth_fg_keep_picture();
  EXPECT_EQ(s_rp_ls_new, slot ^ 1);
  EXPECT_EQ(s_rp_ls_li[slot ^ 1], 2);
  EXPECT_EQ(s_rp_ls_li[slot], 1);
  // After a real frame whose picture was not kept, the older slot may name a history index reused since.
  s_fg_newer = 3;
  s_fg_l[3] = b;
  s_fg_flips += 2;
  rth_fg_keep_picture();
  EXPECT_EQ(s_rp_ls_li[slot], 3);
  EXPECT_EQ(s_rp_ls_li[slot ^ 1], -1) << "kept two real frames ago";
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// On the render thread: a forced plan arms the ring's tick, which then runs at the due time the tick asked for.
class GlFrameGenRenderThread : public ::testing::Test, public drw::DrawBase {
 protected:
  void SetUp() override {
    start(1);
    gr_use_table_for_tests(&GL_BACKEND, 1);
  }
  void TearDown() override {
    gl_renderer_render_thread_stop();
    s_fake_recording.store(0);
    s_fg_on = 0;
    s_fg_force = 0;
    s_fg_refresh_hz = 0.0;
    s_fg_guest_hz = 59.94;
    gr_use_table_for_tests(nullptr, 0);
    finish();
  }
  static void present_at(uint32_t x) {
    uint8_t* p = rt_cmd_begin(kRthPresentVram, 0, 80);
    ASSERT_NE(p, nullptr);
    const uint32_t a[8] = {x, 0, 320, 240, 0, 0, 0, 0}, count = 6;
    memset(p, 0, 44);
    memcpy(p + 44, a, sizeof a);
    memcpy(p + 76, &count, 4);
    rt_cmd_commit();
  }
};

TEST_F(GlFrameGenRenderThread, AnAcceptedPlanArmsTheRingsTickNeverTorn) {
  s_fg_on = 1;
  s_fg_force = 1;  // the lists carry no primitives: only force plans
  s_fg_refresh_hz = 120.0;
  s_fg_guest_hz = 60.0;
  s_fake_ticks.store(0);
  s_fake_tick_due.store(0);
  s_fake_recording.store(1);
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  present_at(0);
  gl_renderer_render_thread_frame_boundary();
  uint64_t due = 0;
  for (int f = 0; f < 2; ++f) {
    gr_current()->set_draw_area(0, 0, 319, 239);
    gr_current()->fill_rect(0, 0, 16, 16, 0x1F);
    present_at(512);
    gl_renderer_render_thread_frame_boundary();
    if (f == 1) s_fake_tick_due.store(due = rt_now_ns() + 200'000'000);  // the second real frame of buffer 0 plans
    present_at(0);
    gl_renderer_render_thread_frame_boundary();
    rt_drain();
  }
  EXPECT_EQ(s_fake_ticks.load(), 1) << "the plan called the tick once";
  for (int i = 0; i < 2000 && s_fake_ticks.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(s_fake_ticks.load(), 2) << "the ring ran the tick at the due time it was armed with";
  EXPECT_GE(s_fake_tick_now.load(), due);
}
}  // namespace
