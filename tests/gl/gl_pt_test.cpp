// The present thread: its slot queue driven by the test's own callbacks (no GL), random submit and present timings
// across two threads, and the renderer's set-up and teardown on a real shared context with stand-ins for
// presentation's three callbacks that do the fence work for real (wait, delete, place). Tests whose names end in
// "NeverTorn" also run under ThreadSanitizer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "draw_fixture.h"
#include "gl/gl_backend.h"
#include "gl/gl_present_thread.h"
#include "gl/gl_rth.h"
#include "gl/gl_sdl.h"
#include "gl/gl_state.h"
#include "present/present_thread_cb.h"
#include "support/gl_fixture.h"

// Presentation's callbacks as the renderer's own tests have them (the real ones copy and swap): the context on the
// present thread, a present that orders itself after the submitted fence and hands back a fence of its own, and
// the disposal of such a fence. All fences go through the driver, so the test can ask which still exist.
namespace {
std::atomic<int> s_cb_binds{0}, s_cb_releases{0}, s_cb_presents{0}, s_cb_disposed{0}, s_cb_waited{0};
std::atomic<int> s_cb_bind_fails{0};  // the next bind fails
GLsync as_sync(uint64_t v) { return reinterpret_cast<GLsync>(static_cast<uintptr_t>(v)); }
}  // namespace
extern "C" int pt_cb_ctx(void*, int bind) {
  if (bind) {
    if (s_cb_bind_fails.exchange(0)) return 0;
    if (!glsdl_make_current(s_win, s_pt_ctx)) {
      printf("present thread context: %s\n", glsdl_error());
      return 0;
    }
    ++s_cb_binds;
    return 1;
  }
  glFinish();
  glsdl_make_current(s_win, nullptr);
  ++s_cb_releases;
  return 1;
}
extern "C" uint64_t pt_cb_present(void*, int, uint64_t fence) {
  if (fence) {
    p_glWaitSync(as_sync(fence), 0, GL_TIMEOUT_IGNORED);
    p_glDeleteSync(as_sync(fence));
    ++s_cb_waited;
  }
  ++s_cb_presents;
  GLsync done = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(done));
}
extern "C" void pt_cb_dispose(void*, uint64_t fence) {
  if (fence) p_glDeleteSync(as_sync(fence));
  ++s_cb_disposed;
}

namespace {
// ---- The queue alone ---------------------------------------------------------------------------------------------
// A present callback that records the order of slots and can be held at a gate; its result is 1000 + slot.
struct Recorder {
  std::mutex m;
  std::vector<int> shown;
  std::vector<uint64_t> fences, disposed;
  std::atomic<int> gate{0};  // 1: presents wait
  std::atomic<int> ctx_ok{1}, released{0};
};
Recorder* s_rec = nullptr;
int rec_ctx(void*, int bind) {
  if (!bind) ++s_rec->released;
  return bind ? s_rec->ctx_ok.load() : 1;
}
uint64_t rec_present(void*, int slot, uint64_t fence) {
  while (s_rec->gate.load()) std::this_thread::yield();
  std::lock_guard<std::mutex> g(s_rec->m);
  s_rec->shown.push_back(slot);
  s_rec->fences.push_back(fence);
  return 1000 + (uint64_t)slot;
}
void rec_dispose(void*, uint64_t v) {
  std::lock_guard<std::mutex> g(s_rec->m);
  s_rec->disposed.push_back(v);
}
PtStartConfig rec_config(int slots) { return PtStartConfig{slots, rec_ctx, rec_present, rec_dispose, nullptr}; }

class PresentThread : public ::testing::Test {
 protected:
  void SetUp() override { s_rec = &rec; }
  void TearDown() override {
    rec.gate.store(0);
    pt_stop();
    s_rec = nullptr;
  }
  Recorder rec;
};

TEST_F(PresentThread, StartRefusesBadConfigsAndSlotZeroIsTheFirstTarget) {
  EXPECT_EQ(pt_current(), -1) << "off";
  EXPECT_EQ(pt_start(nullptr), 0);
  for (int slots : {0, 1, 5}) {
    const PtStartConfig c = rec_config(slots);
    EXPECT_EQ(pt_start(&c), 0) << slots;
  }
  PtStartConfig no_present = rec_config(2);
  no_present.present = nullptr;
  EXPECT_EQ(pt_start(&no_present), 0);
  rec.ctx_ok.store(0);
  const PtStartConfig c = rec_config(2);
  EXPECT_EQ(pt_start(&c), 0) << "the context failed on the thread";
  EXPECT_EQ(pt_running(), 0);
  uint64_t res = 7, wait = 7;
  EXPECT_EQ(pt_submit(5, &res, &wait), -1);
  EXPECT_EQ(res, 0u);
  EXPECT_EQ(wait, 0u);
  rec.ctx_ok.store(1);
  ASSERT_EQ(pt_start(&c), 1);
  EXPECT_EQ(pt_start(&c), 0) << "already running";
  EXPECT_EQ(pt_running(), 1);
  EXPECT_EQ(pt_current(), 0);
  PtStats st;
  pt_get_stats(&st);
  EXPECT_EQ(st.slots, 2);
  EXPECT_EQ(st.submits, 0u);
}

TEST_F(PresentThread, ASecondSubmitWaitsForTheFirstPresentAndLeftoversComeBack) {
  const PtStartConfig c = rec_config(2);
  ASSERT_EQ(pt_start(&c), 1);
  rec.gate.store(1);  // the first present does not finish
  uint64_t res = 9, wait = 9;
  EXPECT_EQ(pt_submit(11, &res, &wait), 1);
  EXPECT_EQ(res, 0u) << "slot 1 was never shown";
  EXPECT_EQ(wait, 0u);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    rec.gate.store(0);
  });
  EXPECT_EQ(pt_submit(12, &res, &wait), 0) << "slot 0 again, once shown";
  release.join();
  EXPECT_EQ(res, 1000u) << "what its present returned";
  EXPECT_GT(wait, 0u);
  pt_drain();
  PtStats st;
  pt_get_stats(&st);
  EXPECT_EQ(st.waits, 1u);
  EXPECT_EQ(st.wait_ns, wait);
  EXPECT_EQ(st.submits, 2u);
  EXPECT_EQ(st.presents, 2u);
  EXPECT_GE(st.queue_high, 1);
  EXPECT_GE(st.swap_ns_max, 1u);
  EXPECT_GE(st.swap_ns_total, st.swap_ns_max);
  // Without a result pointer the leftover goes to dispose.
  EXPECT_EQ(pt_submit(13, nullptr, nullptr), 1);
  std::lock_guard<std::mutex> g(rec.m);
  EXPECT_EQ(rec.disposed, (std::vector<uint64_t>{1001}));
  EXPECT_EQ(rec.fences[0], 11u);
  EXPECT_EQ(rec.fences[1], 12u);
}

TEST_F(PresentThread, StopPresentsWhatIsQueuedThenDisposesTheResults) {
  const PtStartConfig c = rec_config(3);
  ASSERT_EQ(pt_start(&c), 1);
  rec.gate.store(1);
  EXPECT_EQ(pt_submit(21, nullptr, nullptr), 1);
  EXPECT_EQ(pt_submit(22, nullptr, nullptr), 2);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rec.gate.store(0);
  });
  pt_stop();
  release.join();
  EXPECT_EQ(pt_running(), 0);
  EXPECT_EQ(pt_current(), -1);
  std::lock_guard<std::mutex> g(rec.m);
  EXPECT_EQ(rec.shown, (std::vector<int>{0, 1}));
  std::vector<uint64_t> d = rec.disposed;
  std::sort(d.begin(), d.end());
  EXPECT_EQ(d, (std::vector<uint64_t>{1000, 1001}));
  EXPECT_EQ(rec.released.load(), 1);
  PtStats st;
  pt_get_stats(&st);
  EXPECT_EQ(st.presents, 2u) << "the statistics stay for the report";
}

// Random timings on both sides: the render side writes a frame number into its slot, the present side checks that
// the slot it shows holds the number queued with it and that no frame is lost or shown twice.
std::atomic<int64_t> s_slot_frame[4];
std::atomic<int> s_torn{0};
std::atomic<int64_t> s_next_shown{0};
std::atomic<uint32_t> s_seed{1};
uint64_t torn_present(void*, int slot, uint64_t fence) {
  if ((int64_t)fence != s_slot_frame[slot].load()) ++s_torn;
  if ((int64_t)fence != s_next_shown.load()) ++s_torn;
  s_next_shown.store((int64_t)fence + 1);
  std::minstd_rand r(s_seed.fetch_add(1));
  if (r() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(r() % 300));
  s_slot_frame[slot].store(-1);  // shown: whoever reads it next must have written it again
  return 0;
}
int torn_ctx(void*, int) { return 1; }

TEST(PresentThreadQueue, SlotQueueNeverTorn) {
  for (int slots = 2; slots <= 4; ++slots) {
    const PtStartConfig c{slots, torn_ctx, torn_present, nullptr, nullptr};
    s_next_shown.store(1);
    for (auto& f : s_slot_frame) f.store(-1);
    ASSERT_EQ(pt_start(&c), 1);
    std::minstd_rand r((uint32_t)slots);
    int cur = pt_current();
    constexpr int kFrames = 400;
    for (int f = 1; f <= kFrames; ++f) {
      if (s_slot_frame[cur].load() != -1) ++s_torn;  // still queued or being shown: two threads, one slot
      s_slot_frame[cur].store(f);
      if (r() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(r() % 200));
      cur = pt_submit((uint64_t)f, nullptr, nullptr);
      ASSERT_GE(cur, 0);
      ASSERT_LT(cur, slots);
    }
    pt_stop();
    PtStats st;
    pt_get_stats(&st);
    EXPECT_EQ(st.submits, (uint64_t)kFrames) << slots;
    EXPECT_EQ(st.presents, (uint64_t)kFrames) << slots << " slots: no frame lost";
    EXPECT_LE(st.queue_high, slots) << "the submitted slot is queued before a free one is found";
    EXPECT_EQ(s_next_shown.load(), kFrames + 1);
    EXPECT_EQ(s_torn.load(), 0) << slots;
  }
}
}  // namespace

// ---- The renderer's set-up and teardown on a real shared context --------------------------------------------------
#include <SDL2/SDL.h>

namespace {
using IsSyncFn = GLboolean(APIENTRY*)(GLsync);

class GlPresentThread : public ::testing::Test, public drw::DrawBase {
 protected:
  void SetUp() override {
    start(1);
    gr_use_table_for_tests(&GL_BACKEND, 1);
    s_pt_want = 1;
    s_pt_slots = 3;
  }
  void TearDown() override {
    gl_renderer_render_thread_stop();
    s_pt_want = 0;
    s_pt_slots = 2;
    gr_use_table_for_tests(nullptr, 0);
    finish();
  }
  static std::string start_rth() {
    return gl_test_capture_stdout([](void*) { EXPECT_EQ(gl_renderer_render_thread_start(2), 1); }, nullptr);
  }
};

TEST_F(GlPresentThread, SlotsAreFencedBothWaysAndTheWindowBindLandsInTheCurrentSlot) {
  const int binds = s_cb_binds.load(), releases = s_cb_releases.load();
  const std::string out = start_rth();
  if (!s_pt_on && std::string(glsdl_video_driver()) == "offscreen")
    GTEST_SKIP() << "EGL lets a window surface be current on one thread only; GlPresentThread.XvfbWindow runs this"
                 << " in an X window (" << out << ")";
  EXPECT_NE(out.find("tovrik: present thread on (3 slots)\n"), std::string::npos) << out;
  ASSERT_EQ(s_pt_on, 1);
  EXPECT_EQ(pt_running(), 1);
  EXPECT_EQ(s_cb_binds.load(), binds + 1) << "the shared context was made current on the present thread";
  gl_renderer_render_thread_sync("pt_test");  // this thread draws and swaps as the render thread would
  auto is_sync = reinterpret_cast<IsSyncFn>(glsdl_proc_address("glIsSync"));
  ASSERT_NE(is_sync, nullptr);
  std::vector<GLsync> made;
  GLint bound = 0;
  const int waited0 = s_cb_waited.load();
  for (int f = 0; f < 120; ++f) {
    const int cur = pt_current();
    ASSERT_GE(cur, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    ASSERT_NE(s_pts_fbo[cur], 0u);
    ASSERT_EQ((GLuint)bound, s_pts_fbo[cur]) << "framebuffer 0 is the current slot";
    glClearColor((float)(f & 1), 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The swap path of presentation, on this side.
    GLsync fence = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    made.push_back(fence);
    glFlush();
    uint64_t previous = 0;
    ASSERT_GE(pt_submit(reinterpret_cast<uint64_t>(fence), &previous, nullptr), 0);
    if (previous) {
      made.push_back(as_sync(previous));
      p_glWaitSync(as_sync(previous), 0, GL_TIMEOUT_IGNORED);
      p_glDeleteSync(as_sync(previous));
    }
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  // A resized window re-creates the slot's objects with the next generation.
  const int cur = pt_current();
  const uint32_t gen = s_pts_gen[cur];
  const int w0 = s_pts_w[cur];
  SDL_SetWindowSize(s_win, w0 + 32, s_pts_h[cur] + 16);
  int dw = 0, dh = 0;
  glsdl_drawable_size(s_win, &dw, &dh);
  ASSERT_EQ(dw, w0 + 32) << "the window did not resize";
  pt_target_fbo();
  EXPECT_EQ(s_pts_gen[cur], gen + 1);
  EXPECT_EQ(s_pts_w[cur], dw);
  EXPECT_EQ(s_pts_h[cur], dh);
  SDL_SetWindowSize(s_win, w0, dh - 16 > 0 ? dh - 16 : 1);
  pt_drain();
  PtStats st;
  pt_get_stats(&st);
  EXPECT_EQ(st.submits, 120u);
  EXPECT_EQ(st.presents, 120u);
  EXPECT_EQ(st.slots, 3);
  EXPECT_EQ(s_cb_waited.load(), waited0 + 120) << "every submitted fence was waited for on the present side";
  gl_renderer_render_thread_stop();
  EXPECT_EQ(s_pt_on, 0);
  EXPECT_EQ(pt_running(), 0);
  EXPECT_EQ(s_cb_releases.load(), releases + 1);
  for (int i = 0; i < kGlPresentSlots; ++i) EXPECT_EQ(s_pts_fbo[i], 0u) << i;
  EXPECT_EQ(s_pt_ctx, nullptr);
  for (GLsync s : made) EXPECT_FALSE(is_sync(s)) << "fence left behind";
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0) << "the window again";
}

TEST_F(GlPresentThread, EveryFailedSetUpLeavesSwapsOnTheRenderThread) {
  // No sync objects.
  auto wait = p_glWaitSync;
  p_glWaitSync = nullptr;
  std::string out = start_rth();
  p_glWaitSync = wait;
  EXPECT_NE(out.find("tovrik: present thread: no sync objects; swaps stay on the render thread\n"), std::string::npos)
      << out;
  EXPECT_EQ(s_pt_on, 0);
  EXPECT_EQ(gl_renderer_render_thread_active(), 1);
  gl_renderer_render_thread_stop();
  // No second context: a version no driver has is asked for that one creation.
  int major = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 9);
  out = start_rth();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
  EXPECT_NE(out.find("tovrik: present thread: shared context failed ("), std::string::npos) << out;
  EXPECT_NE(out.find("); swaps stay on the render thread\n"), std::string::npos) << out;
  EXPECT_EQ(s_pt_on, 0);
  EXPECT_EQ(s_pt_ctx, nullptr);
  EXPECT_EQ(gl_renderer_render_thread_active(), 1);
  gl_renderer_render_thread_sync("pt_test");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "the renderer's context is current again";
  gl_renderer_render_thread_stop();
  // The present thread cannot make its context current.
  s_cb_bind_fails.store(1);
  out = start_rth();
  EXPECT_NE(out.find("tovrik: present thread: start failed; swaps stay on the render thread\n"), std::string::npos)
      << out;
  EXPECT_EQ(s_pt_on, 0);
  EXPECT_EQ(s_pt_ctx, nullptr);
  EXPECT_EQ(gl_renderer_render_thread_active(), 1);
  gl_renderer_render_thread_stop();
  // Not wanted: nothing is set up; a failed ring start ends a present thread it set up.
  s_pt_want = 0;
  out = start_rth();
  EXPECT_EQ(out.find("present thread"), std::string::npos) << out;
  EXPECT_EQ(s_pt_on, 0);
  gl_renderer_render_thread_stop();
  s_pt_want = 1;
  g_rth_test_ring_bytes = 3u << 20;  // not a power of two: the ring refuses
  EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
  g_rth_test_ring_bytes = 0;
  EXPECT_EQ(s_pt_on, 0);
  EXPECT_EQ(pt_running(), 0);
  EXPECT_EQ(s_pt_ctx, nullptr);
  EXPECT_EQ(gl_renderer_render_thread_active(), 0);
  EXPECT_EQ(s_vram, s_rth_vram_pub);
  EXPECT_EQ(s_rth_vram_priv, nullptr);
  EXPECT_EQ(gr_current(), &GL_BACKEND);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
}  // namespace
