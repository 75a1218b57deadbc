// The window swap: the present-thread setting, the swap interval with its adaptive fallback, the swap-gap histogram
// and both JSON fragments byte for byte, the swap-time average on the ring's render thread, the host ledger, and
// the slot hand-over while a present thread is in use (the renderer's queue with this file's present callback).
#include "present/present_swap.h"

#include <string.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gl/gl_present_thread.h"
#include "gl/gl_sdl.h"
#include "host/video_telemetry.h"
#include "present_fixture.h"

namespace {
// Swaps the video telemetry counted: all of them, and the successful ones.
int telemetry_calls() {
  PsxVideoTelemetry t;
  psx_video_telemetry_snapshot(&t);
  return int(t.presents + t.errors);
}
int telemetry_oks() {
  PsxVideoTelemetry t;
  psx_video_telemetry_snapshot(&t);
  return int(t.presents);
}

// The present thread's side without a context: it keeps the fences submitted with the slots (this thread deletes
// them) and hands back `s_leftover` from its first present.
std::mutex s_q_lock;
// The present callback appends here under s_q_lock. The test clears it before pt_start and reads
// it after pt_stop, so those two accesses need no lock.
std::vector<uint64_t> s_submitted;
uint64_t s_leftover = 0;
int q_ctx(void*, int) { return 1; }
// The size is tested after the push, so s_leftover goes back from the first present after a clear
// and 0, no fence, from later ones. A list left filled by an earlier run would keep the leftover
// from being handed out.
uint64_t q_present(void*, int, uint64_t fence) {
  std::lock_guard<std::mutex> g(s_q_lock);
  s_submitted.push_back(fence);
  return s_submitted.size() == 1 ? s_leftover : 0;
}
}  // namespace


namespace {
class Swap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
    present_swap_test_reset();
    unsetenv("PSX_PRESENT_TIMING");
  }
  void TearDown() override {
    present_swap_test_reset();
    unsetenv("PSX_PRESENT_TIMING");
    // The setting is global and the settings test ends on its off case with 4 slots, so off and 2
    // slots are put back here.
    s_pt_want = 0;
    s_pt_slots = 2;
    // glGetError needs a current context, and the interval test ends with the renderer taken down.
    if (s_raster_ok) {
      EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
  }
};

// The 0x7f fill shows up in the result if the writer leaves out its terminator. The string's own
// terminator after `size` bytes still ends the read.
std::string timing_json(int size = 2048) {
  std::string buf((size_t)size, '\x7f');
  gl_renderer_swap_timing_json(buf.data(), size);
  return std::string(buf.c_str());
}

// Buckets 0 to 62 are written as 0 and bucket 63 takes the argument, so gaps_json(1, 1) ends in
// ",0,1]".
std::string gaps_json(int measured, int bucket63) {
  std::string s = "\"measured\":" + std::to_string(measured) + ",\"gap_ms\":[";
  for (int i = 0; i < 64; ++i) {
    if (i) s += ",";
    s += i == 63 ? std::to_string(bucket63) : "0";
  }
  return s + "]";
}

TEST_F(Swap, PresentThreadSettingKeepsTwoToFourSlotsAndStartsNothing) {
  struct Case {
    int on, slots, want, stored;
  };
  // One slot is raised to 2 and nine are lowered to 4, any nonzero `on` such as 5 is stored as 1,
  // and a slot count given together with off is still kept.
  for (const Case c : {Case{1, 1, 1, 2}, Case{1, 3, 1, 3}, Case{1, 9, 1, 4}, Case{5, 2, 1, 2}, Case{0, 4, 0, 4}}) {
    gl_renderer_set_present_thread(c.on, c.slots);
    EXPECT_EQ(s_pt_want, c.want) << "on " << c.on << ", slots " << c.slots;
    EXPECT_EQ(s_pt_slots, c.stored) << "on " << c.on << ", slots " << c.slots;
  }
  EXPECT_EQ(s_pt_on, 0);
  EXPECT_EQ(gl_renderer_present_thread_active(), 0);
}

TEST_F(Swap, AdaptiveIntervalRefusedBecomesOneAndEverySetBumpsTheGeneration) {
  // The generation is compared with its starting value because it is not put back between tests.
  // Two set calls must give exactly two bumps, so the fallback from -1 to 1 inside the first call
  // does not count as another set.
  const uint32_t gen = s_pt_interval_gen;
  gl_renderer_set_swap_interval(-1);
  EXPECT_EQ(s_swap_interval, 1);
  EXPECT_EQ(gl_renderer_get_swap_interval(), 1);
  gl_renderer_set_swap_interval(0);
  EXPECT_EQ(s_swap_interval, 0);
  EXPECT_EQ(gl_renderer_get_swap_interval(), 0);
  EXPECT_EQ(s_pt_interval_gen, gen + 2);
  gl_renderer_set_swap_interval(1);

  gl_test_renderer_down();
  EXPECT_EQ(gl_renderer_get_swap_interval(), -2) << "no context";
  // Without a context there is no driver to refuse -1, so the raw value stays stored while the
  // getter reports -2. The last line of the test sets 1 again so that the next renderer does not
  // start from -1.
  gl_renderer_set_swap_interval(-1);
  EXPECT_EQ(s_swap_interval, -1) << "kept for the next context, which falls back itself";
  gl_renderer_set_swap_interval(1);
}

TEST_F(Swap, GapHistogramCountsFromTheSecondSwapAndPutsLongGapsInTheLastBucket) {
  EXPECT_EQ(timing_json(), gaps_json(0, 0)) << "not read before the first swap";
  // The variable has to be set before the first swap, which is when it is read.
  setenv("PSX_PRESENT_TIMING", "1", 1);
  const int calls = telemetry_calls(), oks = telemetry_oks();
  gl_window_swap();
  EXPECT_EQ(timing_json(), gaps_json(1, 0)) << "the first swap only records its tick";
  // sleep_for waits at least the time asked for, and a busy machine can only lengthen the gap, so
  // it lands in bucket 63 on slow hosts too.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  gl_window_swap();
  EXPECT_EQ(timing_json(), gaps_json(1, 1));
  EXPECT_EQ(telemetry_calls(), calls + 2);
  EXPECT_EQ(telemetry_oks(), oks + 2);

  // A short buffer holds the text's start and stays terminated.
  EXPECT_EQ(timing_json(20), gaps_json(1, 1).substr(0, 19));
  EXPECT_EQ(timing_json(1), "");

  // The reset drops the count of the first half, so measured is 0 again, and the value "0" has to
  // keep it there through two more swaps.
  present_swap_test_reset();
  setenv("PSX_PRESENT_TIMING", "0", 1);
  gl_window_swap();
  gl_window_swap();
  EXPECT_EQ(timing_json(), gaps_json(0, 0)) << "off";
}

TEST_F(Swap, PresentThreadJsonByteForByte) {
  char buf[512];
  const PtStats zero{};
  // With zero presents the average must print as 0.000 and not as the result of a division by
  // zero.
  pt_test_set_stats(&zero);
  const char* idle =
      "\"present_thread\":{\"active\":0,\"slots\":0,\"submits\":0,\"presents\":0,\"waits\":0,\"wait_ms\":0.000,"
      "\"swap_ms_avg\":0.000,\"swap_ms_max\":0.000,\"queued_high\":0}";
  EXPECT_EQ(gl_renderer_present_thread_json(buf, sizeof buf), (int)strlen(idle));
  EXPECT_STREQ(buf, idle);
  // The times are nanoseconds printed as milliseconds: 3500000 gives wait_ms 3.500, and 10000000
  // spread over 4 presents gives an average of 2.500. The slot count 3 and the high mark 2 come
  // last in the struct.
  const PtStats busy_stats{7, 4, 2, 3500000, 10000000, 4000000, 3, 2};
  pt_test_set_stats(&busy_stats);
  const char* busy =
      "\"present_thread\":{\"active\":0,\"slots\":3,\"submits\":7,\"presents\":4,\"waits\":2,\"wait_ms\":3.500,"
      "\"swap_ms_avg\":2.500,\"swap_ms_max\":4.000,\"queued_high\":2}";
  EXPECT_EQ(gl_renderer_present_thread_json(buf, sizeof buf), (int)strlen(busy));
  EXPECT_STREQ(buf, busy);
  // The return value is the full length even when the text is cut, as with snprintf, so a null
  // buffer of size 0 can be used to ask for the length.
  EXPECT_EQ(gl_renderer_present_thread_json(buf, 10), (int)strlen(busy));
  EXPECT_STREQ(buf, "\"present_");
  EXPECT_EQ(gl_renderer_present_thread_json(nullptr, 0), (int)strlen(busy));
  pt_test_set_stats(&zero);
}

TEST_F(Swap, RenderThreadSwapTimeFeedsTheAverageAndTheLedger) {
  s_fg_swap_ema = 0.0;
  s_rthf_swap_ns = 0;
  const uint64_t swaps = s_swaps_total;
  gl_swap_now();
  EXPECT_EQ(s_swaps_total, swaps + 1);
  EXPECT_EQ(s_fg_swap_ema, 0.0) << "only render-thread swaps are averaged";
  EXPECT_EQ(s_rthf_swap_ns, 0u);

  s_dyn_on = 1;
  // The ledger accumulates, so the checks below compare against this copy instead of expecting
  // absolute values.
  const GlHostLedger before = s_dyn_ledger;
  ASSERT_EQ(pres::render_thread_start(), 1);
  // The average and the nanoseconds are read right after this call, which relies on the swap
  // having finished by the time it returns.
  pres::on_render_thread([](void*) { gl_swap_now(); }, nullptr);
  const double first = s_fg_swap_ema;
  const uint64_t first_ns = s_rthf_swap_ns;
  pres::on_render_thread([](void*) { gl_swap_now(); }, nullptr);
  rt_stop();
  s_dyn_on = 0;
  EXPECT_GT(first_ns, 0u);
  EXPECT_EQ(first, (double)first_ns * 1e-9) << "the first swap's seconds";
  const double second = (double)(s_rthf_swap_ns - first_ns) * 1e-9;
  // The first sample seeds the average as it is and later ones weigh a tenth: 10 ms followed by 20
  // ms would give 11 ms.
  EXPECT_DOUBLE_EQ(s_fg_swap_ema, 0.9 * first + 0.1 * second);
  EXPECT_EQ(s_swaps_total, swaps + 3);
  EXPECT_EQ(s_dyn_ledger.swaps, before.swaps + 2);
  EXPECT_GT(s_dyn_ledger.swap_ticks, before.swap_ticks);
  EXPECT_GT(s_dyn_last_swap_ticks, 0u);
  // The last swap is one of the two added since `before`, so its ticks cannot exceed their sum.
  EXPECT_LE(s_dyn_last_swap_ticks, s_dyn_ledger.swap_ticks - before.swap_ticks);
  s_fg_swap_ema = 0.0;
  s_rthf_swap_ns = 0;
}

TEST_F(Swap, WithAPresentThreadTheSlotIsFencedQueuedAndTheWindowBindMovesToTheNextSlot) {
  pres::Surface slot[2];
  for (int i = 0; i < 2; ++i) {
    slot[i] = pres::surface(64, 64, false, [](int, int) { return 0u; });
    s_pts_fbo[i] = slot[i].fbo;
  }
  // Sized as the window, so the queue's framebuffer test keeps them.
  int ww = 0, wh = 0;
  glsdl_drawable_size(s_win, &ww, &wh);
  for (int i = 0; i < 2; ++i) {
    s_pts_w[i] = ww;
    s_pts_h[i] = wh;
  }
  // The fence the present thread leaves on the slot it showed first.
  s_leftover = (uint64_t)(uintptr_t)p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  s_submitted.clear();
  const PtStartConfig c{2, q_ctx, q_present, nullptr, nullptr};
  ASSERT_EQ(pt_start(&c), 1);
  // pt_start runs just the queue. This flag is what makes the renderer bind a slot where
  // framebuffer 0 is asked for.
  s_pt_on = 1;
  const int calls = telemetry_calls();
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);  // "the window": slot 0
  GLint bound = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ((GLuint)bound, slot[0].fbo);
  gl_swap_now();
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  EXPECT_EQ((GLuint)bound, slot[1].fbo) << "drawing goes on in the new current slot";
  EXPECT_EQ((GLuint)read, slot[1].fbo);
  // The first present must have handed its leftover fence back before the second swap returns to
  // slot 0.
  pt_drain();
  EXPECT_TRUE(pres::is_sync(s_leftover)) << "nobody took slot 0 back yet";
  gl_swap_now();  // slot 0 again: its leftover fence is waited for on the GPU and deleted
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ((GLuint)bound, slot[0].fbo);
  pt_stop();
  s_pt_on = 0;
  ASSERT_EQ(s_submitted.size(), 2u);
  for (uint64_t f : s_submitted) {
    EXPECT_TRUE(pres::is_sync(f)) << "the queued slot carries a fence";
    // The queue passed these fences to q_present, which kept them, so the test has to delete them.
    p_glDeleteSync(reinterpret_cast<GLsync>((uintptr_t)f));
  }
  EXPECT_FALSE(pres::is_sync(s_leftover)) << "the leftover fence was waited on and deleted";
  EXPECT_EQ(telemetry_calls(), calls) << "the present thread swaps, not this one";
  // With s_pt_on cleared, 0 is the window itself again. It is bound before the slot surfaces are
  // released, and the slot fields are then zeroed so that no later test finds deleted names.
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (int i = 0; i < 2; ++i) {
    pres::release(slot[i]);
    s_pts_fbo[i] = 0;
    s_pts_w[i] = s_pts_h[i] = 0;
  }
}
}  // namespace
