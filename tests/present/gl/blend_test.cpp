// Temporal blending on a real context (Mesa llvmpipe): the rate rules and their lines, suspension through command
// 30 while the render thread records, and the blended pictures themselves, read from the window just before each
// swap and compared with the CPU mix of the two captured frames. A 64 x 48 window shows a 32 x 24 source at twice
// its size (nearest), so every window pixel maps to one source texel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gl/gl_backend.h"
#include "gl/gl_rth.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "platform/plat_time.h"
#include "present/blend.h"
#include "present/present_paths.h"
#include "present/present_surfaces.h"
#include "present/present_swap.h"
#include "present/render_pass_gl.h"
#include "host_fakes.h"
#include "png_read.h"
#include "present_fixture.h"
#include "support/test_tmp.h"

namespace {

constexpr int kSw = 32, kSh = 24, kWw = 64, kWh = 48;

uint32_t frame_a(int x, int y) { return pres::rgba(x * 7, y * 9, 200, 255); }
uint32_t frame_b(int x, int y) { return pres::rgba(255 - x * 5, 40, y * 3 + 100, 255); }
int chan(uint32_t px, int c) { return int(px >> (8 * c) & 255); }

// Every swap's window, rows top first.
std::vector<std::vector<uint32_t>> s_shots;
void before_swap() {
  int w = 0, h = 0;
  present_window_size(&w, &h);
  std::vector<uint32_t> px = pres::read_colour(0, 0, 0, w, h);
  std::vector<uint32_t> top(px.size());
  for (int y = 0; y < h; ++y)
    std::copy(px.begin() + size_t(h - 1 - y) * w, px.begin() + size_t(h - y) * w, top.begin() + size_t(y) * w);
  s_shots.push_back(std::move(top));
}

// The largest channel difference between a window picture and mix(a, b, alpha) of the two sources.
int mix_error(const std::vector<uint32_t>& shot, uint32_t (*a)(int, int), uint32_t (*b)(int, int), double alpha) {
  int worst = 0;
  for (int y = 0; y < kWh; ++y)
    for (int x = 0; x < kWw; ++x)
      for (int c = 0; c < 3; ++c) {
        const double want = (1 - alpha) * chan(a(x / 2, y / 2), c) + alpha * chan(b(x / 2, y / 2), c);
        worst = std::max(worst, int(std::lround(std::fabs(chan(shot[size_t(y) * kWw + x], c) - want))));
      }
  return worst;
}

// The alpha a picture shows, from the texel whose red channel changes most (x 0: 0 to 255).
double alpha_of(const std::vector<uint32_t>& shot) { return chan(shot[0], 0) / 255.0; }

std::string set_line(int enable, double host, double rate, double guest, int mode) {
  struct Args {
    int e;
    double h, r, g;
    int m;
    int n;
  } a{enable, host, rate, guest, mode, 0};
  const std::string out = gl_test_capture_stdout(
      [](void* p) {
        Args* q = static_cast<Args*>(p);
        q->n = gl_renderer_set_interpolation(q->e, q->h, q->r, q->g, q->m);
      },
      &a);
  EXPECT_EQ(a.n, int(out.size()));
  return out;
}

class Blend : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
    static SDL_Window* win = glsdl_create_hidden_window(kWw, kWh);
    if (!win || !glsdl_make_current(win, s_ctx)) GTEST_SKIP() << "no second window";
    s_win = win;
    int w = 0, h = 0;
    present_window_size(&w, &h);
    if (w != kWw || h != kWh) GTEST_SKIP() << "the video driver cannot size the window";
    pres::reset_host_fakes();
    pres::plain_picture();
    gl_renderer_set_interpolation_source(0);
    gl_renderer_set_interpolation_suspended(0);
    gl_renderer_invalidate_present();
    a_ = pres::surface(kSw, kSh, false, frame_a);
    b_ = pres::surface(kSw, kSh, false, frame_b);
    s_shots.clear();
    g_present_test_before_swap = before_swap;
  }
  void TearDown() override {
    g_present_test_before_swap = nullptr;
    set_line(0, 60, 0, 60, 0);
    pres::release(a_);
    pres::release(b_);
    s_win = gl_test_window();
    glsdl_make_current(s_win, s_ctx);
  }
  int capture(const pres::Surface& s, int dirty = 1, int ox = 0) {
    return interp_capture(s.fbo, 0, 0, kSw, kSh, 0, 0, kPresentVram, ox, 0, dirty);
  }
  pres::Surface a_, b_;
};

TEST_F(Blend, RatesDecideTargetAndLine) {
  struct Case {
    double host, rate, guest;
    int mode;
    int on;
    double target;
    const char* line;
  } cases[] = {
      {120, 0, 60, 0, 1, 120,
       "tovrik: GL temporal frame blending enabled: 120.0 presents/s from 60.000 guest frames/s on the render thread "
       "(linear blend; no motion vectors)\n"},
      {144, 50, 60, 1, 1, 60, "(change-adaptive blend; no motion vectors)\n"},
      {240, 0, 30, 2, 1, 240, "(hold, in-between frames from render passes; no motion vectors)\n"},
      {120, 0, 0.5, 0, 0, 0, "tovrik: GL temporal frame blending disabled (host 120.0 Hz)\n"},
      {60, 1200, 60, 0, 0, 0, "tovrik: GL temporal frame blending disabled (host 60.0 Hz)\n"},
      {60, 0, 1001, 0, 0, 0, "disabled (host 60.0 Hz)\n"},
  };
  for (const Case& c : cases) {
    const std::string out = set_line(1, c.host, c.rate, c.guest, c.mode);
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(s_interp_enabled, c.on) << c.guest;
    EXPECT_EQ(s_interp_target_hz, c.target) << c.guest;
    EXPECT_EQ(s_interp_hold, c.mode == 2 && c.on);
  }
  EXPECT_EQ(set_line(0, 75, 0, 60, 0), "tovrik: GL temporal frame blending disabled (host 75.0 Hz)\n");
}

TEST_F(Blend, SettingsForgetOnlyWhatChanged) {
  set_line(1, 120, 0, 60, 0);
  ASSERT_EQ(capture(a_), 2);
  EXPECT_EQ(gl_renderer_set_interpolation_blend(2), 1);
  EXPECT_EQ(gl_renderer_set_interpolation_blend(1), 0);
  EXPECT_EQ(s_interp_valid, 1) << "the mode setter keeps the frames";
  set_line(1, 120, 0, 60, 1);
  EXPECT_EQ(s_interp_valid, 1) << "same rates";
  set_line(1, 120, 0, 50, 1);
  EXPECT_EQ(s_interp_valid, 0) << "another guest rate";
  ASSERT_EQ(capture(a_), 2);
  gl_renderer_set_interpolation_suspended(1);
  EXPECT_EQ(s_interp_valid, 0);
  EXPECT_EQ(capture(a_), 0) << "suspended: refused";
  EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
  gl_renderer_set_interpolation_suspended(0);
  EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
  ASSERT_EQ(capture(a_), 2);
  const std::string out = gl_test_capture_stdout([](void*) { gl_renderer_set_interpolation_source(1); }, nullptr);
  EXPECT_EQ(out, "tovrik: GL temporal blending follows guest frame flips (flip-aware source)\n");
  EXPECT_EQ(s_interp_valid, 0) << "flip-awareness changed";
  uint32_t on = 9;
  int32_t susp = 9, valid = 9;
  double host = 0, target = 0;
  uint64_t swaps = 1;
  gl_renderer_interpolation_diag(&on, &susp, &valid, &host, &target, nullptr);
  EXPECT_EQ(on + susp + valid, 1u);
  EXPECT_EQ(host, 120);
  EXPECT_EQ(target, 120);
  gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &swaps);
  EXPECT_EQ(swaps, s_interp_swaps);
}

// The ring's render thread plays the replayer: it keeps every record and applies command 30 only when told to.
struct Seen {
  uint16_t opcode;
  std::vector<uint8_t> payload;
};
std::vector<Seen> s_seen;
bool s_apply = false;
void seen_exec(void*, const RtCommandHeader* h, const uint8_t* p) {
  s_seen.push_back({h->opcode, std::vector<uint8_t>(p, p + h->payload_bytes)});
  if (s_apply && h->opcode == kRthInterpSuspend) {
    int32_t v;
    memcpy(&v, p, sizeof v);
    gl_renderer_set_interpolation_suspended(v);
  }
}
void no_ctx(void*, int) {}

TEST(BlendRing, SuspendingWhileRecordingRecordsCommand30) {
  gl_renderer_set_interpolation_suspended(0);
  s_seen.clear();
  s_apply = false;
  RtStartConfig c{1u << 20, 2, seen_exec, no_ctx, nullptr, nullptr};
  ASSERT_EQ(rt_start(&c), 1);
  const uint8_t on = s_rth_on;
  s_rth_on = 1;
  gl_renderer_set_interpolation_suspended(1);
  rt_drain();
  ASSERT_EQ(s_seen.size(), 1u);
  EXPECT_EQ(s_seen[0].opcode, 30);
  EXPECT_EQ(s_seen[0].payload, (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(s_interp_suspended, 0) << "the state waits for the replay";
  s_apply = true;
  gl_renderer_set_interpolation_suspended(7);
  rt_drain();
  EXPECT_EQ(s_interp_suspended, 1) << "applied by the render thread";
  s_rth_on = on;
  rt_stop();
  gl_renderer_set_interpolation_suspended(0);
}

TEST_F(Blend, IntervalsShowTheCpuMixAtEachSlot) {
  set_line(1, 120, 0, 60, 0);
  ASSERT_EQ(capture(a_), 2);
  interp_present_source_interval();
  ASSERT_EQ(capture(b_), 2);
  EXPECT_EQ(s_interp_valid, 2);
  // Two presents an interval (alpha 0.5, then 1.0); an interval entered a whole slot late keeps only its real
  // frame, which a loaded machine may cause now and then, never always.
  int in_betweens = 0;
  for (int interval = 0; interval < 6; ++interval) {
    const bool a_to_b = interval % 2 == 0;
    if (interval) {
      ASSERT_EQ(capture(a_to_b ? b_ : a_), 2);
    }
    s_shots.clear();
    const uint64_t swaps = s_interp_swaps;
    interp_present_source_interval();
    ASSERT_GE(s_shots.size(), 1u);
    ASSERT_LE(s_shots.size(), 2u) << "at most two presents per interval at 120 from 60";
    EXPECT_EQ(s_interp_swaps, swaps + s_shots.size());
    auto from = a_to_b ? frame_a : frame_b, to = a_to_b ? frame_b : frame_a;
    EXPECT_LE(mix_error(s_shots.back(), from, to, 1.0), 1) << interval;
    if (s_shots.size() < 2) continue;
    ++in_betweens;
    const double first = a_to_b ? alpha_of(s_shots[0]) : 1 - alpha_of(s_shots[0]);
    EXPECT_GE(first, 0.5 - 1.0 / 255) << "a late interval may raise the first alpha, never lower it";
    EXPECT_LE(mix_error(s_shots[0], from, to, first), 1) << interval;
  }
  EXPECT_GT(in_betweens, 0);
  PresentRecord r{};
  ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
  EXPECT_EQ(r.path, kPresentBlend);
  EXPECT_EQ((std::vector<int>{r.src[2], r.src[3], r.dst[2], r.dst[3]}), (std::vector<int>{kSw, kSh, kWw, kWh}));
}

// Pixels of frame a and of frame b differing by `d` (0..1) in every channel.
uint32_t flat_a(int, int) { return pres::rgba(100, 100, 100, 255); }
int s_delta = 0;
uint32_t flat_b(int, int) { return pres::rgba(100 + s_delta, 100 + s_delta, 100 + s_delta, 255); }

// Mend: a frame entered two source intervals late would continue a grid whose phase has passed and never be
// shown; it starts a new grid and is presented.
TEST_F(Blend, FrameEnteredLateIsStillPresented) {
  set_line(1, 120, 0, 60, 0);
  ASSERT_EQ(capture(a_), 2);
  interp_present_source_interval();
  ASSERT_EQ(capture(b_), 2);
  const uint64_t late = plat_perf_counter() + plat_perf_frequency() / 60 * 5 / 2;
  while (plat_perf_counter() < late) {
  }
  s_shots.clear();
  interp_present_source_interval();
  ASSERT_GE(s_shots.size(), 1u);
  EXPECT_LE(mix_error(s_shots.back(), frame_a, frame_b, 1.0), 1) << "the late frame itself";
}

TEST_F(Blend, ChangeAdaptiveSnapsLargeChangesAndBlendsSmallOnes) {
  set_line(1, 120, 0, 60, 1);
  pres::Surface p = pres::surface(kSw, kSh, false, flat_a);
  ASSERT_EQ(capture(p), 2);
  struct Case {
    int delta;
    double alpha, shown;
  } cases[] = {
      {64, 0.25, 0.0}, {64, 0.49, 0.0}, {64, 0.5, 1.0}, {64, 0.75, 1.0},  // 0.25: the nearer frame
      {13, 0.25, 0.25}, {13, 0.75, 0.75},                                  // 0.05: linear
  };
  for (const Case& c : cases) {
    s_delta = c.delta;
    pres::Surface q = pres::surface(kSw, kSh, false, flat_b);
    ASSERT_EQ(capture(q), 2);
    s_shots.clear();
    ASSERT_EQ(interp_present_pair(s_interp_tex[s_interp_prev], s_interp_tex[s_interp_cur], c.alpha, 1), 1);
    ASSERT_EQ(s_shots.size(), 1u);
    const double want = 100 + c.shown * c.delta;
    EXPECT_LE(std::fabs(chan(s_shots[0][100], 1) - want), 1.0) << c.delta << " at " << c.alpha;
    ASSERT_EQ(capture(p), 2);
    pres::release(q);
  }
  pres::release(p);
}

TEST_F(Blend, HoldShowsTheNewestFrameWhole) {
  set_line(1, 120, 0, 60, 2);
  ASSERT_EQ(capture(a_), 2);
  ASSERT_EQ(capture(b_), 2);
  interp_present_source_interval();
  ASSERT_EQ(s_shots.size(), 2u);
  for (const auto& shot : s_shots) EXPECT_EQ(mix_error(shot, frame_a, frame_b, 1.0), 0);
}

TEST_F(Blend, FlipAwareVblankWithoutNewFrameCapturesNothing) {
  set_line(1, 120, 0, 60, 0);
  gl_renderer_set_interpolation_source(1);
  ASSERT_EQ(capture(a_, 1), 2);
  ASSERT_EQ(capture(b_, 1), 2);
  uint64_t captures = 0, dups = 0;
  uint32_t flips = 0;
  gl_renderer_interpolation_source_diag(nullptr, &flips, &captures, &dups);
  EXPECT_EQ(capture(a_, 0), 1) << "same origin, nothing dirty";
  uint64_t captures2 = 0, dups2 = 0;
  int32_t source = 0;
  gl_renderer_interpolation_source_diag(&source, nullptr, &captures2, &dups2);
  EXPECT_EQ(source, 1);
  EXPECT_EQ(captures2, captures);
  EXPECT_EQ(dups2, dups + 1);
  EXPECT_EQ(s_interp_valid, 2) << "the held pair keeps blending";
  // Without a new frame the held image is the source copied into the hold texture.
  hold_publish_interpolated(1, b_.fbo, 0, 0, kSw, kSh, 0, 0);
  EXPECT_EQ(s_hold_kind, 2);
  s_shots.clear();
  ASSERT_EQ(gl_renderer_present_hold_last(), 1);
  ASSERT_EQ(s_shots.size(), 1u);
  EXPECT_EQ(s_shots[0][0], frame_b(0, 0));
  EXPECT_EQ(s_shots[0][size_t(kWw) * kWh - 1], frame_b(kSw - 1, kSh - 1));
  EXPECT_EQ(capture(a_, 0, 8), 2) << "a moved display origin is a new frame";
  EXPECT_EQ(s_interp_flip.flips, flips + 1);
}

// A display that flips between two buffers only when a new frame is drawn, presented every vblank by the VRAM
// path with blending holding guest flips for render passes: a generation is opened for some frames, and some
// vblanks show no new frame. A flip that no generation was drawn for, while one is shown, is the only miss; the
// vblanks without a new frame are no misses, whatever they promote (nothing).
TEST_F(Blend, OnlyANewFrameNoGenerationMatchesCountsAsUnmatched) {
  set_line(1, 120, 0, 60, 2);
  gl_renderer_set_interpolation_source(1);
  // A pass backs up the CPU copy of VRAM too.
  gpu_init();
  s_vram = gpu_get_vram();
  sw_renderer_rebind_vram(s_vram);
  struct Vblank {
    int buffer;      // display origin y: 0 or kSh (a flip when it differs from the last)
    bool generation;  // a render pass drew a generation for this buffer before the vblank
  };
  // Flips at 0, 1, 3, 4, 6 and 7; the others are duplicates. Flip 4 comes with no generation while flip 3's shows.
  const Vblank vblanks[] = {{0, false},  {kSh, true}, {kSh, false}, {kSh, false}, {0, true},    {kSh, false},
                            {kSh, false}, {0, true},   {0, false},   {kSh, true},  {kSh, false}};
  RenderPassGlDiag d0, d1;
  gl_renderer_pass_diag(&d0);
  uint64_t dup0 = 0, dup1 = 0;
  gl_renderer_interpolation_source_diag(nullptr, nullptr, nullptr, &dup0);
  int last = -1, duplicates = 0, promoted = 0;
  for (const Vblank& v : vblanks) {
    SCOPED_TRACE(testing::Message() << "vblank " << (&v - vblanks));
    if (v.generation) {  // drawn into the buffer about to be shown
      ASSERT_EQ(gl_renderer_pass_begin(0, v.buffer, kSw, kSh, 1, 1, 0), 1) << gl_renderer_pass_begin_reason();
      gl_renderer_pass_end(32768, 1);
      ++promoted;
    }
    duplicates += v.buffer == last;
    last = v.buffer;
    gpu_write_gp1(0x05000000u | uint32_t(v.buffer) << 10);  // the display start, as the guest flips it
    gl_renderer_present_vram(0, v.buffer, kSw, kSh, 0, 0);
  }
  gl_renderer_pass_diag(&d1);
  gl_renderer_interpolation_source_diag(nullptr, nullptr, nullptr, &dup1);
  EXPECT_EQ(dup1 - dup0, uint64_t(duplicates)) << "the vblanks without a new frame";
  EXPECT_EQ(d1.promotions - d0.promotions, uint64_t(promoted));
  EXPECT_EQ(d1.unmatched - d0.unmatched, 1u);
}

TEST_F(Blend, VramPresentHandsTheFrameToBlending) {
  set_line(1, 120, 0, 60, 0);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, a_.fbo);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hr_fbo);
  p_glBlitFramebuffer(0, 0, kSw, kSh, 16, 8, 16 + kSw, 8 + kSh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  const uint64_t captures = s_interp_captures;
  gl_renderer_present_vram(16, 8, kSw, kSh, 0, 0);
  EXPECT_EQ(s_interp_captures, captures + 1);
  EXPECT_EQ(s_interp_source_path, kPresentVram);
  EXPECT_EQ(s_hold_kind, 2) << "blending published the held frame";
  ASSERT_EQ(s_shots.size(), 2u) << "the interval's two presents";
  EXPECT_EQ(mix_error(s_shots[1], frame_a, frame_a, 1.0), 0);
  s_shots.clear();
  ASSERT_EQ(gl_renderer_present_hold_last(), 1);
  ASSERT_EQ(s_shots.size(), 1u);
  // The present program samples the held capture inset by half a texel: the corners are the capture's own.
  EXPECT_EQ(s_shots[0][0], frame_a(0, 0));
  EXPECT_EQ(s_shots[0][size_t(kWw) * kWh - 1], frame_a(kSw - 1, kSh - 1));
  EXPECT_EQ(s_hold_kind, 1) << "shown again, the hold is a window copy";
  gl_renderer_invalidate_present();
  EXPECT_EQ(s_interp_valid, 0);
  EXPECT_EQ(s_interp_source_path, -1);
}

TEST_F(Blend, WidePresentHandsTheFrameToBlending) {
  g_wide_w = 2 * kSw;
  g_wide_off = kSw / 2;
  ASSERT_EQ(wide_alloc_surface(1, &s_wide_tex[0], &s_wide_rb[0], &s_wide_fbo[0]), 1);
  s_wide_base[0] = 128;
  set_line(1, 120, 0, 60, 0);
  const uint64_t captures = s_interp_captures;
  EXPECT_EQ(gl_renderer_present_wide_fbo(128, 0, kSh, 0), 1);
  EXPECT_EQ(s_interp_captures, captures + 1);
  EXPECT_EQ((std::vector<int>{s_interp_source_path, s_interp_w, s_interp_h}),
            (std::vector<int>{kPresentWide, 2 * kSw, kSh}));
  EXPECT_GE(s_shots.size(), 1u);
  EXPECT_EQ(s_hold_kind, 2);
  EXPECT_EQ(gl_renderer_present_wide_fbo(64, 0, kSh, 0), 0) << "no target for that base";
  p_glDeleteFramebuffers(1, &s_wide_fbo[0]);
  p_glDeleteRenderbuffers(1, &s_wide_rb[0]);
  glDeleteTextures(1, &s_wide_tex[0]);
  s_wide_fbo[0] = s_wide_rb[0] = s_wide_tex[0] = 0;
  s_wide_base[0] = -1;
  g_wide_w = g_wide_off = 0;
}

TEST_F(Blend, GeometryChangeForgetsBothFrames) {
  set_line(1, 120, 0, 60, 0);
  ASSERT_EQ(capture(a_), 2);
  ASSERT_EQ(capture(b_), 2);
  EXPECT_EQ(s_interp_valid, 2);
  EXPECT_EQ(interp_capture(a_.fbo, 0, 0, kSw, kSh - 2, 0, 0, kPresentVram, 0, 0, 1), 2);
  EXPECT_EQ(s_interp_valid, 1);
  EXPECT_EQ(s_interp_h, kSh - 2);
  EXPECT_EQ(interp_capture(a_.fbo, 0, 0, kSw, kSh - 2, 0, 0, kPresentWide, 0, 0, 1), 2);
  EXPECT_EQ(s_interp_valid, 1) << "another path";
  EXPECT_EQ(interp_capture(0, 0, 0, kSw, kSh, 0, 0, kPresentVram, 0, 0, 1), 0) << "no framebuffer";
}

// Window mode never captures more than the window's fit: a 64 x 48 source at scale 2 in a 64 x 48 window is captured
// at 64 x 48, and a larger window changes the capture size and forgets both frames.
TEST_F(Blend, WindowModeCapturesAtTheWindowFit) {
  if (!pres::renderer_at(2, true) || !s_hiw || s_out_scale != 2) GTEST_SKIP() << "no window mode at 2x";
  static SDL_Window* big = glsdl_create_hidden_window(2 * kWw, 2 * kWh);
  for (SDL_Window* w : {s_win, big}) ASSERT_NE(w, nullptr);
  SDL_Window* small = s_win;
  set_line(1, 120, 0, 60, 0);
  pres::Surface src = pres::surface(4 * kSw, 4 * kSh, false, frame_a);
  auto take = [&] { return interp_capture(src.fbo, 0, 0, 2 * kSw, 2 * kSh, 1, 0, kPresentVram, 0, 0, 1); };
  ASSERT_EQ(take(), 2);
  ASSERT_EQ(take(), 2);
  EXPECT_EQ((std::vector<int>{s_interp_w, s_interp_h, s_interp_src_w, s_interp_src_h, s_interp_valid}),
            (std::vector<int>{kWw, kWh, 4 * kSw, 4 * kSh, 2}));
  ASSERT_EQ(glsdl_make_current(big, s_ctx), 1);
  s_win = big;
  ASSERT_EQ(take(), 2);
  EXPECT_EQ((std::vector<int>{s_interp_w, s_interp_h, s_interp_valid}), (std::vector<int>{2 * kWw, 2 * kWh, 1}));
  glsdl_make_current(small, s_ctx);
  s_win = small;
  pres::release(src);
  ASSERT_EQ(pres::renderer_at(1, false), 1);
}

TEST_F(Blend, PromotedGenerationDumpsEveryImage) {
  const auto dir = tovrik_test_dir();
  const uint32_t tex[2] = {a_.tex, b_.tex}, phases[2] = {0, 32768};
  EXPECT_EQ(interp_dump_generation(dir.c_str(), 7, tex, phases, 2, kSw, kSh), 2);
  int w = 0, h = 0;
  const std::vector<uint8_t> rgb = pres::decode_png((dir / "g007_01_a32768.png").string(), &w, &h);
  ASSERT_EQ(rgb.size(), size_t(kSw * kSh * 3));
  EXPECT_EQ((std::vector<int>{rgb[(5 * kSw + 3) * 3], rgb[(5 * kSw + 3) * 3 + 2]}),
            (std::vector<int>{chan(frame_b(3, 5), 0), chan(frame_b(3, 5), 2)}))
      << "rows top first";
  EXPECT_TRUE(std::filesystem::exists(dir / "g007_00_a00000.png"));
  EXPECT_EQ(interp_dump_generation("/proc/tovrik-none", 1, tex, phases, 2, kSw, kSh), 0);
}

// End to end: a square moving 8 pixels a frame, uploaded through the GPU front end into the GL surfaces and
// presented by the VRAM path at twice the guest rate. Each interval ends on its real frame (alpha 1), and the
// picture before it equals the CPU mix of the two real frames around it at the alpha its entering edge shows.
// The rates are 20 presents/s from 10: a frame's upload and capture that take longer than the half interval enter
// a whole slot late, and on a loaded machine with a software GL driver 8 ms (120 from 60) is not always enough.
TEST(BlendEndToEnd, MovingSquareInBetweensAreTheMixOfTheirRealNeighbours) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  ASSERT_EQ(gl_test_renderer_restart(1), 1) << gl_test_log();
  pres::reset_host_fakes();
  constexpr int kW = 640, kH = 480;
  SDL_Window* win = glsdl_create_hidden_window(kW, kH);
  ASSERT_NE(win, nullptr);
  ASSERT_EQ(glsdl_make_current(win, s_ctx), 1);
  s_win = win;
  pres::plain_picture();
  gl_renderer_invalidate_present();
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x06000000 | (0xC60u << 12) | 0x260u);
  gpu_write_gp1(0x07000000 | (256u << 10) | 16u);
  gpu_write_gp1(0x08000001);
  gpu_write_gp1(0x03000000);
  uint16_t* vram = gpu_get_vram();
  memset(vram, 0, 1024 * 512 * 2);
  s_vram = vram;
  sw_renderer_rebind_vram(vram);
  gl_coh_reset_at_init();
  flush_cpu_upload();
  gr_use_table_for_tests(&GL_BACKEND, 1);
  set_line(1, 20, 0, 10, 0);
  s_shots.clear();
  g_present_test_before_swap = before_swap;
  constexpr int kFrames = 4, kSide = 16;
  std::vector<size_t> ends;  // shots after each real frame's interval; its last shot is the real frame
  for (int f = 0; f < kFrames; ++f) {
    gpu_write_gp0(0x02000000);  // black fill of the display
    gpu_write_gp0(0);
    gpu_write_gp0(240u << 16 | 320u);
    gpu_write_gp0(0xA0000000u);  // the square's upload
    gpu_write_gp0(100u << 16 | uint32_t(40 + 8 * f));
    gpu_write_gp0(uint32_t(kSide) << 16 | uint32_t(kSide));
    for (int i = 0; i < kSide * kSide / 2; ++i) gpu_write_gp0(0x7FFF7FFFu);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ends.push_back(s_shots.size());
  }
  g_present_test_before_swap = nullptr;
  gr_use_table_for_tests(nullptr, 0);
  int in_betweens = 0;
  for (int f = 1; f < kFrames; ++f) {
    ASSERT_GE(ends[size_t(f)], ends[size_t(f - 1)] + 1) << "each interval presents its real frame";
    ASSERT_LE(ends[size_t(f)], ends[size_t(f - 1)] + 2);
    if (ends[size_t(f)] == ends[size_t(f - 1)] + 1) continue;  // entered a whole slot late
    ++in_betweens;
    const auto& before = s_shots[ends[size_t(f - 1)] - 1];  // real frame f - 1
    const auto& real = s_shots[ends[size_t(f)] - 1];        // real frame f
    const auto& mid = s_shots[ends[size_t(f)] - 2];
    // A column the square enters in frame f (window pixels of VRAM x 40 + 8f + 12, row 108).
    const size_t probe = size_t(2 * 108) * kW + size_t(2 * (40 + 8 * f + kSide - 4));
    const double range = chan(real[probe], 0) - chan(before[probe], 0);
    ASSERT_GT(range, 100) << "the square's new columns brighten";
    const double alpha = (chan(mid[probe], 0) - chan(before[probe], 0)) / range;
    EXPECT_GE(alpha, 0.5 - 1.0 / 255) << f;
    int worst = 0;
    for (size_t i = 0; i < mid.size(); ++i)
      for (int c = 0; c < 3; ++c) {
        const double want = (1 - alpha) * chan(before[i], c) + alpha * chan(real[i], c);
        worst = std::max(worst, int(std::lround(std::fabs(chan(mid[i], c) - want))));
      }
    EXPECT_LE(worst, 1) << "frame " << f;
  }
  EXPECT_GT(in_betweens, 0);
  set_line(0, 60, 0, 60, 0);
  s_win = gl_test_window();
  glsdl_make_current(s_win, s_ctx);
  glsdl_destroy_window(win);
}

}  // namespace
