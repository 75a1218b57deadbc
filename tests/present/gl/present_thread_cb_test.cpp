// The present thread's callbacks, run on a second thread with a context that shares objects with the renderer's (as
// the present thread runs them), slot textures made here: a slot of the window's size is copied 1:1, a slot of
// another size (a resized window) is stretched with linear filtering, the given fence is waited on and deleted and
// the returned one goes with the dispose callback, a changed swap interval is applied once at the next present, and
// a context that cannot be made current is refused. What the window shows is read just before the swap.
#include "present/present_thread_cb.h"

#include <atomic>
#include <thread>

#include "present/present_swap.h"
#include "present_fixture.h"

namespace {
constexpr int kWin = 64;  // the fixture's window

uint32_t slot0_texel(int x, int y) { return pres::rgba(x * 4, y * 4, (x ^ y) * 3, 255); }
// Slot 1 (32 x 16): black on the left half, white on the right.
uint32_t slot1_texel(int x, int) { return x < 16 ? pres::rgba(0, 0, 0, 255) : pres::rgba(255, 255, 255, 255); }

std::vector<uint32_t> s_shown;  // the window just before the swap
void read_window() {
  s_shown.assign((size_t)kWin * kWin, 0);
  p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, kWin, kWin, GL_RGBA, GL_UNSIGNED_BYTE, s_shown.data());
}

class PresentThreadCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
    int w = 0, h = 0;
    glsdl_drawable_size(s_win, &w, &h);
    ASSERT_EQ(w, kWin);
    ASSERT_EQ(h, kWin);
    glsdl_request_sharing(1);
    s_pt_ctx = glsdl_create_context(s_win);
    glsdl_request_sharing(0);
    ASSERT_NE(s_pt_ctx, nullptr) << glsdl_error();
    ASSERT_EQ(glsdl_make_current(s_win, s_ctx), 1);
    slot_[0] = pres::surface(kWin, kWin, false, slot0_texel);
    slot_[1] = pres::surface(32, 16, false, slot1_texel);
    for (int i = 0; i < 2; ++i) {
      s_pts_tex[i] = slot_[i].tex;
      s_pts_w[i] = slot_[i].w;
      s_pts_h[i] = slot_[i].h;
      s_pts_gen[i] = 1;
    }
    g_present_test_before_swap = read_window;
  }
  void TearDown() override {
    g_present_test_before_swap = nullptr;
    glsdl_make_current(s_win, s_ctx);
    for (int i = 0; i < 2; ++i) {
      pres::release(slot_[i]);
      s_pts_tex[i] = 0;
      s_pts_w[i] = s_pts_h[i] = 0;
      s_pts_gen[i] = 0;
    }
    glsdl_delete_context(s_pt_ctx);
    s_pt_ctx = nullptr;
    ASSERT_EQ(glsdl_make_current(s_win, s_ctx), 1);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
  // Runs fn on a second thread while this one has released the renderer's context (the window can be current on
  // one thread at a time here).
  template <class Fn>
  void on_present_thread(Fn fn) {
    glFlush();
    ASSERT_EQ(glsdl_make_current(s_win, nullptr), 1);
    std::thread t(fn);
    t.join();
    ASSERT_EQ(glsdl_make_current(s_win, s_ctx), 1);
  }
  pres::Surface slot_[2];
};

TEST_F(PresentThreadCallbacks, SlotsAreCopiedFencedAndDisposed) {
  // The drawing's fence, as gl_swap_now submits it.
  const uint64_t submitted = (uint64_t)(uintptr_t)p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  struct Seen {
    int bound = -1, released = -1;
    uint64_t returned = 0;
    bool submitted_gone = false, returned_alive = false, returned_gone = false;
    std::vector<uint32_t> same_size, stretched;
  } seen;
  on_present_thread([&] {
    seen.bound = pt_cb_ctx(nullptr, 1);
    if (seen.bound != 1) return;
    seen.returned = pt_cb_present(nullptr, 0, submitted);
    seen.same_size = s_shown;
    seen.submitted_gone = !pres::is_sync(submitted);
    seen.returned_alive = pres::is_sync(seen.returned);
    pt_cb_dispose(nullptr, seen.returned);
    seen.returned_gone = !pres::is_sync(seen.returned);
    pt_cb_dispose(nullptr, pt_cb_present(nullptr, 1, 0));
    seen.stretched = s_shown;
    seen.released = pt_cb_ctx(nullptr, 0);
  });
  ASSERT_EQ(seen.bound, 1);
  EXPECT_EQ(seen.released, 1);
  EXPECT_TRUE(seen.submitted_gone) << "the given fence is waited on and deleted";
  EXPECT_TRUE(seen.returned_alive) << "a fence is placed after the copy";
  EXPECT_TRUE(seen.returned_gone) << "dispose deletes it";

  ASSERT_EQ(seen.same_size.size(), (size_t)kWin * kWin);
  int wrong = 0;
  for (int y = 0; y < kWin; ++y)
    for (int x = 0; x < kWin; ++x) wrong += seen.same_size[(size_t)y * kWin + x] != slot0_texel(x, y);
  EXPECT_EQ(wrong, 0) << "window texels that are not the slot's, 1:1";

  // 32 x 16 onto 64 x 64: the black-to-white edge at slot column 16 becomes a ramp (linear, not nearest).
  ASSERT_EQ(seen.stretched.size(), (size_t)kWin * kWin);
  const std::vector<uint32_t>& st = seen.stretched;
  EXPECT_EQ(st[32 * kWin + 0], pres::rgba(0, 0, 0, 255));
  EXPECT_EQ(st[32 * kWin + 63], pres::rgba(255, 255, 255, 255));
  int ramp = 0;
  for (int x = 0; x < kWin; ++x) {
    const uint32_t r = st[32 * kWin + x] & 0xFF;
    ramp += r > 0 && r < 255;
  }
  EXPECT_GT(ramp, 0) << "no grey between the halves: not filtered linearly";
}

TEST_F(PresentThreadCallbacks, AnIntervalSetMeanwhileIsAppliedOnceAtTheNextPresent) {
  int after_change = -1, after_second = -1;
  std::atomic<int> step{0};
  glFlush();
  ASSERT_EQ(glsdl_make_current(s_win, nullptr), 1);
  std::thread t([&] {
    if (pt_cb_ctx(nullptr, 1) != 1) {
      step = -1;
      return;
    }
    pt_cb_dispose(nullptr, pt_cb_present(nullptr, 0, 0));  // the interval at start-up is applied here
    glsdl_set_swap_interval(1);
    step = 1;
    while (step.load() == 1) std::this_thread::yield();
    pt_cb_dispose(nullptr, pt_cb_present(nullptr, 0, 0));
    after_change = glsdl_get_swap_interval();
    glsdl_set_swap_interval(1);
    pt_cb_dispose(nullptr, pt_cb_present(nullptr, 0, 0));
    after_second = glsdl_get_swap_interval();
    pt_cb_ctx(nullptr, 0);
  });
  while (step.load() == 0) std::this_thread::yield();
  // The emulation thread's setter, meanwhile (it holds no context here, so only the stored value changes).
  gl_renderer_set_swap_interval(0);
  step = 2;
  t.join();
  ASSERT_EQ(glsdl_make_current(s_win, s_ctx), 1);
  gl_renderer_set_swap_interval(1);
  EXPECT_EQ(after_change, 0) << "the new interval reaches the present context";
  EXPECT_EQ(after_second, 1) << "and is not applied again without a change";
}

TEST_F(PresentThreadCallbacks, AContextThatCannotBeBoundIsRefused) {
  void* shared = s_pt_ctx;
  int busy = -1, none = -1;
  // The renderer's context stays current here, so the other thread cannot make it current.
  s_pt_ctx = s_ctx;
  std::thread t([&] { busy = pt_cb_ctx(nullptr, 1); });
  t.join();
  s_pt_ctx = nullptr;
  std::thread u([&] { none = pt_cb_ctx(nullptr, 1); });
  u.join();
  s_pt_ctx = shared;
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(none, 0);
}
}  // namespace
