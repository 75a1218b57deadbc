// Pacing of frame generation by redraw on the renderer's own render thread: a projected ground grid turning at
// guest 60 Hz (every vertex with its source record), frame generation forced, a 120 or 240 Hz display, headless
// with swap interval 0, until 600 generated frames were shown after a warm-up. The render loop sleeps to each due
// time and the tick shows what is due. Counters, each as p50/p95/p99 in ms: the due-time error of the generated
// frames and of the held real frames the tick shows at their due time (swap minus due), and the frame time between
// consecutive presents of all kinds. tick_allocs counts the heap allocations made inside fg_tick after the warm-up:
// our code's malloc family (linked wrapped) and every operator new on the render thread meanwhile. Reported, not
// gated. gen_cpu_ms and gen_gpu_ms: CPU and GPU ms per generated frame (the tick's timer queries) of this scene,
// at internal scale 1 and 4.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "gl/gl_backend.h"
#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "present/fg_state.h"
#include "present/fg_tick.h"
#include "present/present_paths.h"
#include "present/present_swap.h"
#include "support/fg_grid_scene.h"
#include "support/gl_fixture.h"

extern "C" {
int fg_presenting(void);
int gl_renderer_set_frame_generation(int on);
void gl_renderer_set_frame_generation_method(int method);
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);
}

// ---- Allocations inside the tick ------------------------------------------------------------------------------
namespace {
thread_local bool t_in_tick = false;
std::atomic<bool> s_counting{false};
std::atomic<uint64_t> s_tick_allocs{0};
inline void note_alloc() {
  if (t_in_tick && s_counting.load(std::memory_order_relaxed)) s_tick_allocs.fetch_add(1);
}
}  // namespace

extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t n, size_t size);
void* __real_realloc(void* p, size_t n);
uint64_t __real_fg_tick(void* user, uint64_t now_ns);
void* __wrap_malloc(size_t n) {
  note_alloc();
  return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t size) {
  note_alloc();
  return __real_calloc(n, size);
}
void* __wrap_realloc(void* p, size_t n) {
  note_alloc();
  return __real_realloc(p, n);
}
uint64_t __wrap_fg_tick(void* user, uint64_t now_ns) {
  t_in_tick = true;
  const uint64_t next = __real_fg_tick(user, now_ns);
  t_in_tick = false;
  return next;
}
}

void* operator new(size_t n) {
  note_alloc();
  if (void* p = __real_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {
// ---- What the swaps saw (render thread; fixed storage, the hook runs inside the tick) -------------------------
struct Swap {
  uint64_t at, due;
  bool generated, by_tick;
  uint64_t measured;           // generation costs measured so far
  double gen_cpu_ms, gen_gpu_ms;  // the last one
};
constexpr int kMaxSwaps = 8192;
Swap s_swaps[kMaxSwaps];
std::atomic<int> s_nswaps{0};

void note_swap() {
  const int i = s_nswaps.load(std::memory_order_relaxed);
  if (i >= kMaxSwaps) return;
  s_swaps[i] = {rt_now_ns(), s_fg_due, fg_presenting() != 0, t_in_tick,
                s_fg_gen_measured.load(std::memory_order_relaxed), s_fg_gen_cpu_ms, s_fg_gen_gpu_ms};
  s_nswaps.store(i + 1, std::memory_order_release);
}

// ---- The scene: one guest frame of the ground grid after `f` frames of yaw, into the buffer at row by ----------
void draw_frame(double f, int by) {
  fg_grid::draw((float)(0.05 * f), 0.0f, by);
  gl_renderer_present_vram(0, by, 320, 240, 0, 0);
  gl_renderer_render_thread_frame_boundary();
}

double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, (size_t)(p * (double)(v.size() - 1) + 0.5))];
}

void report(benchmark::State& state, const char* name, const std::vector<double>& v) {
  const std::string n(name);
  state.counters[n + "_p50"] = pct(v, 0.50);
  state.counters[n + "_p95"] = pct(v, 0.95);
  state.counters[n + "_p99"] = pct(v, 0.99);
}

void BM_FgPacing(benchmark::State& state) {
  const double refresh = (double)state.range(0);
  const int scale = (int)state.range(1);
  if (!gl_test_window() || !gl_test_renderer_up(scale)) {
    state.SkipWithError("GL unavailable");
    return;
  }
  s_vram = gpu_get_vram();
  sw_renderer_rebind_vram(gpu_get_vram());
  gr_use_table_for_tests(&GL_BACKEND, 1);
  gl_renderer_set_swap_interval(0);
  // The timer queries are probed once per process, on the context of that time; another scale brought up a new one.
  s_fg_qok = -1;
  s_fg_qh = s_fg_qt = 0;
  constexpr uint64_t kWanted = 600, kWarm = 30;
  constexpr double kGuestHz = 60.0;
  for (auto _ : state) {
    gl_renderer_set_frame_generation_method(0);
    gl_renderer_set_frame_generation(1);
    s_fg_force = 1;
    gl_renderer_frame_gen_configure(refresh, kGuestHz);
    if (gl_renderer_render_thread_start(2) != 1) {
      state.SkipWithError("no render thread");
      break;
    }
    s_nswaps = 0;
    s_tick_allocs = 0;
    s_counting = false;
    g_present_test_before_swap = note_swap;
    const uint64_t gen0 = s_fg_generated.load(), rejected0 = s_fg_rejected;
    int warm_swaps = -1;
    const auto start = std::chrono::steady_clock::now();
    const auto period = std::chrono::duration<double>(1.0 / kGuestHz);
    // Enough guest frames for the generated ones wanted even if a few sequences end early.
    const int frames_cap = (int)(2 * (kWanted + kWarm));
    for (int f = 0; f < frames_cap && s_fg_generated.load() - gen0 < kWanted + kWarm; ++f) {
      std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * f));
      if (warm_swaps < 0 && s_fg_generated.load() - gen0 >= kWarm) {
        warm_swaps = s_nswaps.load(std::memory_order_acquire);
        s_counting = true;
      }
      draw_frame(f, (f & 1) * 256);
    }
    rt_drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the last held frame
    s_counting = false;
    g_present_test_before_swap = nullptr;
    gl_renderer_render_thread_stop();
    std::vector<double> gen_err, real_err, frame;
    double cpu = 0.0, gpu = 0.0;
    int costs = 0;
    const int n = s_nswaps.load(std::memory_order_acquire);
    for (int i = warm_swaps < 0 ? n : warm_swaps; i < n; ++i) {
      const Swap& s = s_swaps[i];
      if (s.by_tick) (s.generated ? gen_err : real_err).push_back((double)(int64_t)(s.at - s.due) * 1e-6);
      if (i > 0) frame.push_back((double)(s.at - s_swaps[i - 1].at) * 1e-6);
      // The cost of a generated frame is read a real frame later; each new measurement once.
      if (i > 0 && s.measured != s_swaps[i - 1].measured) cpu += s.gen_cpu_ms, gpu += s.gen_gpu_ms, ++costs;
    }
    report(state, "gen_due_err_ms", gen_err);
    report(state, "real_due_err_ms", real_err);
    report(state, "frame_ms", frame);
    state.counters["gen_cpu_ms"] = costs ? cpu / costs : 0.0;
    state.counters["gen_gpu_ms"] = costs ? gpu / costs : 0.0;
    state.counters["generated"] = (double)gen_err.size();
    state.counters["tick_allocs"] = (double)s_tick_allocs.load();
    state.counters["rejected"] = (double)(s_fg_rejected - rejected0);
    s_fg_force = 0;
    gl_renderer_set_frame_generation(0);
  }
  gr_use_table_for_tests(nullptr, 0);
  gl_renderer_frame_gen_configure(0.0, 59.94);
}
// {display refresh Hz, internal scale}
BENCHMARK(BM_FgPacing)->Args({120, 1})->Args({240, 1})->Args({120, 4})->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
