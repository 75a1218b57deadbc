// Shared by the end-to-end frame-generation scenes: a scene drawn frame by frame on the renderer's own render
// thread, double-buffered presents at guest 60 on a 120 Hz display, every window image read just before its swap
// and tagged real or generated; then a truth run, frame generation off, drawn at each generated frame's own time,
// against which every in-between frame must be close and clearly closer than either real neighbour.
#pragma once
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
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
}

// presentation's generation surface
extern GLuint s_fg_hr_fbo;

namespace fgscene {

struct Shot {
  bool generated;
  double phase;  // of a generated frame
  std::vector<uint32_t> px;
  std::vector<uint32_t> display;  // the picture at the display's own 320 x 240, before the window scales it
};
inline std::mutex s_mu;
inline std::vector<Shot> s_shots;
inline int s_w = 0, s_h = 0;
inline std::atomic<int> s_real_seen{0};  // real frames shown in this run
inline std::vector<uint16_t> g_vram(1024 * 512);

// The display picture behind the window image: a generated frame's in the generation surface at its source's place,
// a real frame's in the live surface at the buffer it was drawn to (the buffers alternate one above the other,
// starting at row 0: the scenes judged at this size never sit side by side).
inline std::vector<uint32_t> display_picture(bool generated) {
  int x0 = 0, y0 = (s_real_seen.load() & 1) * 256;
  GLuint fbo = s_hr_fbo;
  if (generated) {
    const FgRecordedFrame& f = fg_history_instance()->frames[s_fg_src_older ? s_fg_pa : s_fg_pb];
    x0 = f.display[0] > 0 ? f.display[0] : 0;
    y0 = f.display[1] > 0 ? f.display[1] : 0;
    fbo = s_fg_hr_fbo;
  } else {
    ++s_real_seen;
  }
  return pres::read_colour(fbo, x0 * s_hr_scale, y0 * s_hr_scale, 320 * s_hr_scale, 240 * s_hr_scale);
}

inline void grab() {
  const bool generated = fg_presenting() != 0;
  Shot s{generated, s_fg_shown_phase, pres::read_colour(0, 0, 0, s_w, s_h), display_picture(generated)};
  std::lock_guard<std::mutex> g(s_mu);
  s_shots.push_back(std::move(s));
}

// What a case adds to the judging.
struct Judging {
  bool display = false;                   // judge at the display's own size (parts a few pixels across in the window)
  std::function<void()> prepare;          // after the render thread starts, before the first frame of each run
  std::function<void()> generated;        // after the generating run, before the truth run
  std::function<void(const Shot& gen, const Shot& truth)> each;  // more checks of every in-between frame
};

// Share of pixels within 8/255 on every channel, and the mean absolute channel difference.
inline void compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, double* close, double* mean) {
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

// A fresh renderer (nothing earlier cases set is left in the frames compared) drawing through GL_BACKEND.
inline void up() {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  gl_test_renderer_down();
  ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
  if (!s_vram) glb_init(g_vram.data());
  s_fg_nbuf = 0;  // display buffers other cases registered
  present_window_size(&s_w, &s_h);
  gr_use_table_for_tests(&GL_BACKEND, 1);
}

inline void down() {
  g_present_test_before_swap = nullptr;
  gl_renderer_render_thread_stop();
  gr_use_table_for_tests(nullptr, 0);
  s_fg_force = 0;
  gl_renderer_set_frame_generation_method(0);
  gl_renderer_set_frame_generation(0);
  gl_renderer_frame_gen_configure(0.0, 59.94);
  fg_surfaces_free();
}

// One frame at each time, `draw` (time, buffer 0 or 1) drawing and presenting it into alternating buffers; the
// shots taken meanwhile.
inline std::vector<Shot> run(int method, const std::vector<double>& times, bool fg,
                             const std::function<void(double, int)>& draw, const Judging& how = {}) {
  gl_renderer_set_frame_generation(fg ? 1 : 0);
  gl_renderer_set_frame_generation_method(method);
  s_fg_force = fg ? 1 : 0;
  gl_renderer_frame_gen_configure(120.0, 60.0);
  EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
  if (how.prepare) how.prepare();
  {
    std::lock_guard<std::mutex> g(s_mu);
    s_shots.clear();
    s_real_seen = 0;
  }
  g_present_test_before_swap = grab;
  for (size_t f = 0; f < times.size(); ++f) {
    draw(times[f], (int)(f & 1));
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

// Frames at times 0..7 with frame generation forced, then the truth at each generated frame's time (the older
// frame's plus its phase, which follows the clock); every in-between frame judged against it.
// The shots of the generating run go to `out` when given.
inline void judge(const char* name, int method, const std::function<void(double, int)>& draw,
                  std::vector<Shot>* out = nullptr, const Judging& how = {}) {
  constexpr int kFrames = 8;
  std::vector<double> times;
  for (int f = 0; f < kFrames; ++f) times.push_back(f);
  uint64_t gen0 = 0, real0 = 0, rejected0 = 0, warps0 = 0, builds0 = 0;
  std::vector<Shot> shots;
  // The tick generates against the wall clock: a run that a loaded machine (sanitizers, every test at once) keeps
  // from the render thread past each in-between frame's due time generates nothing. Such a run is run again, up to
  // three times; a renderer that never generates still fails below.
  for (int attempt = 1;; ++attempt) {
    gen0 = s_fg_generated.load(), real0 = s_fg_real.load(), rejected0 = s_fg_rejected;
    warps0 = s_rp_frames, builds0 = s_rp_zbuilds;
    shots = run(method, times, true, draw, how);
    if (s_fg_generated.load() != gen0 || attempt == 3) break;
    std::printf("%s: run %d generated no frame (%s), running again\n", name, attempt, s_fg_noplan_why);
  }
  if (out) *out = shots;
  if (method == 1) {
    EXPECT_GT(s_rp_frames - warps0, 0u) << "warped, not only redrawn (fallbacks " << s_rp_fallback << ")";
    EXPECT_LE(s_rp_zbuilds - builds0, (uint64_t)kFrames) << "one newer depth map per guest frame at most";
  }
  if (how.generated) how.generated();
  EXPECT_GT(s_fg_generated.load() - gen0, 0u) << s_fg_noplan_why;
  EXPECT_GT(s_fg_real.load() - real0, 0u) << "held real frames shown";
  EXPECT_EQ(s_fg_rejected - rejected0, 0u) << s_fg_reject_why;
  // Each generated frame with the real frames around it.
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
    for (size_t j = 0; j < shots.size(); ++j) {
      if (!shots[j].generated && j < i) before = &shots[j], ++older;
      else if (!shots[j].generated && j > i && !after) after = &shots[j];
    }
    ASSERT_TRUE(before) << "a generated frame before any real one";
    if (!after) continue;
    judged.push_back({&shots[i], before, after});
    truth_times.push_back(older + shots[i].phase);
  }
  ASSERT_FALSE(judged.empty());
  const std::vector<Shot> truth = run(method, truth_times, false, draw, how);
  ASSERT_EQ(truth.size(), judged.size());
  auto pic = [&how](const Shot& s) -> const std::vector<uint32_t>& { return how.display ? s.display : s.px; };
  // A full redraw holds its time to a fraction of a frame, not exactly: where the scene's rounded geometry steps
  // (many edges moving a pixel at once) within that fraction, the truth a hundredth of a frame to either side is
  // the scene it may show.
  constexpr double kSlack = 0.01;
  constexpr double kNearFloor = 0.3;  // mean channel levels (of 255)
  std::vector<Shot> beside;
  if (method == 0) {
    std::vector<double> t2;
    for (double t : truth_times) t2.push_back(t - kSlack), t2.push_back(t + kSlack);
    beside = run(method, t2, false, draw, how);
    ASSERT_EQ(beside.size(), t2.size());
  }
  for (size_t i = 0; i < judged.size(); ++i) {
    double close, mean, close_b, mean_b, close_a, mean_a;
    compare(pic(*judged[i].gen), pic(truth[i]), &close, &mean);
    compare(pic(*judged[i].before), pic(truth[i]), &close_b, &mean_b);
    compare(pic(*judged[i].after), pic(truth[i]), &close_a, &mean_a);
    EXPECT_GE(close, 0.98) << name << " at " << truth_times[i] << " phase " << judged[i].gen->phase;
    if (how.each) how.each(*judged[i].gen, truth[i]);
    // Near the middle, closer than either real neighbour; the phase follows the clock, so a late tick lands near
    // the newer frame, where that frame is as close as anything can be.
    const double phase = judged[i].gen->phase;
    if (phase >= 0.3 && phase <= 0.75) {
      // A neighbour the window's rows cannot tell from the truth leaves nothing closer but the same.
      if (std::min(mean_b, mean_a) > 0.0)
        EXPECT_LT(mean, std::min(mean_b, mean_a)) << name << " at " << truth_times[i];
      else
        EXPECT_EQ(mean, 0.0) << name << " at " << truth_times[i];
      EXPECT_LT(mean, 0.6 * std::max(mean_b, mean_a)) << name << " at " << truth_times[i];
      // A full redraw is the geometry itself: under half either neighbour's difference, and nothing of the base
      // picture left round the moved shapes.
      if (method == 0) {
        double close_n = close, mean_n = mean;
        for (int k = 0; k < 2; ++k) {
          double c, m;
          compare(pic(*judged[i].gen), pic(beside[2 * i + k]), &c, &m);
          if (m < mean_n) close_n = c, mean_n = m;
        }
        // Where the nearer real frame is already within a fraction of a level of the truth (an object moving on
        // its own), about half of that is below what the kept base shows in cleared sky the redraw does not
        // repaint (the frame's clear is not replayed): there it must only be closer. The sequence's clock starts
        // when the held frame is ready, so at 120 Hz the in-between frame falls at the middle of the interval,
        // where the kept base lies farthest from the truth.
        if (std::min(mean_b, mean_a) >= kNearFloor)
          EXPECT_LE(mean_n, 0.55 * std::min(mean_b, mean_a))
              << name << " at " << truth_times[i] << " (or within " << kSlack << ")";
        EXPECT_GE(close_n, 0.99)
            << name << " at " << truth_times[i] << " (or within " << kSlack << ")";
      }
    }
  }
}

}  // namespace fgscene
