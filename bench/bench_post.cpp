// Post effects and temporal blending on the machine's driver (Mesa's llvmpipe in CI): one present of the bloom
// preset and of a 4-pass player chain over a 1280 x 960 window (GPU work finished inside each timing), and the
// blending cadence at 120 presents/s from a 60 frames/s source with swap interval 0: presents per second against
// the target and the present-interval percentiles over 600 presents (pacing figures, never asserted).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "gl/gl_rt.h"
#include "gl/gl_sdl.h"
#include "gl/gl_state.h"
#include "present/blend.h"
#include "present/post_stages.h"
#include "present/present_paths.h"
#include "present/present_swap.h"
#include "support/gl_fixture.h"

namespace {
constexpr int kWinW = 1280, kWinH = 960;

// The renderer at 1x on a headless 1280 x 960 window (the offscreen driver's surfaces keep their first size).
bool setup() {
  if (!gl_test_window() || !gl_test_renderer_up(1)) return false;
  static SDL_Window* win = nullptr;
  if (!win) win = glsdl_create_hidden_window(kWinW, kWinH);
  if (!win || !glsdl_make_current(win, s_ctx)) return false;
  s_win = win;
  return true;
}

void teardown() {
  gl_renderer_set_bloom(0.0f);
  gl_renderer_set_post_shader(nullptr);
  s_win = gl_test_window();
  glsdl_make_current(s_win, s_ctx);
}

// The VRAM surface's 640 x 480 corner in one colour, drawn into the window as a present would.
void frame(float r, float g, float b) {
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 640, 480);
  glClearColor(r, g, b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  p_glBlitFramebuffer(0, 0, 640, 480, 0, 0, kWinW, kWinH, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void run_effects(benchmark::State& state) {
  for (auto _ : state) {
    postfx_note_source(s_hr_fbo, s_hr_tex, 1024.0f, 512.0f, 0, 0, 640, 480);
    postfx_present(1, 1, 0, 0, kWinW, kWinH);
    glFinish();
  }
}

void BM_BloomPresent1280x960(benchmark::State& state) {
  if (!setup()) {
    state.SkipWithError("renderer unavailable");
    return;
  }
  frame(0.8f, 0.6f, 0.2f);
  gl_renderer_set_bloom(1.0f);
  run_effects(state);
  teardown();
}
BENCHMARK(BM_BloomPresent1280x960)->Unit(benchmark::kMillisecond);

void BM_PlayerChain4Pass1280x960(benchmark::State& state) {
  if (!setup()) {
    state.SkipWithError("renderer unavailable");
    return;
  }
  const auto dir = std::filesystem::temp_directory_path() / "tovrik_bench_post";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "down.glsl") << "void main() { o = texture(u_s, v_uv); }\n";
  std::ofstream(dir / "blur.glsl")
      << "void main() { vec4 c = vec4(0.0);\n"
         "  for (int i = -2; i <= 2; ++i) c += texture(u_p, v_uv + vec2(float(i) * u_rcp.x, 0.0));\n"
         "  o = c / 5.0; }\n";
  std::ofstream(dir / "blurv.glsl")
      << "void main() { vec4 c = vec4(0.0);\n"
         "  for (int i = -2; i <= 2; ++i) c += texture(u_p, v_uv + vec2(0.0, float(i) * u_rcp.y));\n"
         "  o = c / 5.0; }\n";
  std::ofstream(dir / "mix.glsl") << "void main() { o = mix(texture(u_s, v_uv), texture(u_p, v_uv), 0.3); }\n";
  std::ofstream(dir / "chain.pfx") << "pfx 1\npass down\n shader down.glsl\n scale 0.5\n input u_s source\n"
                                      "pass blur\n shader blur.glsl\n scale 0.5\n input u_p previous\n"
                                      "pass blurv\n shader blurv.glsl\n scale 0.5\n input u_p previous\n"
                                      "pass mix\n shader mix.glsl\n input u_s source\n input u_p previous\n";
  frame(0.3f, 0.5f, 0.7f);
  gl_renderer_set_post_shader((dir / "chain.pfx").c_str());
  if (!gl_renderer_post_shader_loaded()) {
    state.SkipWithError("chain not loaded");
    teardown();
    return;
  }
  run_effects(state);
  teardown();
}
BENCHMARK(BM_PlayerChain4Pass1280x960)->Unit(benchmark::kMillisecond);

std::vector<uint64_t> s_swap_ns;
void note_swap() { s_swap_ns.push_back(rt_now_ns()); }

void BM_BlendCadence120From60(benchmark::State& state) {
  if (!setup()) {
    state.SkipWithError("renderer unavailable");
    return;
  }
  gl_renderer_set_swap_interval(0);
  gl_renderer_set_interpolation(1, 60.0, 120.0, 60.0, 0);
  s_swap_ns.clear();
  s_swap_ns.reserve(1024);
  g_present_test_before_swap = note_swap;
  int n = 0;
  for (auto _ : state) {
    frame((n & 1) ? 1.0f : 0.0f, 0.5f, 0.25f);
    interp_capture(s_hr_fbo, 0, 0, 640, 480, 1, 0, 0, 0, 0, 1);
    interp_present_source_interval();
    ++n;
  }
  g_present_test_before_swap = nullptr;
  gl_renderer_set_interpolation(0, 60.0, 0, 60.0, 0);
  std::vector<double> gaps;
  for (size_t i = 1; i < s_swap_ns.size(); ++i) gaps.push_back(double(s_swap_ns[i] - s_swap_ns[i - 1]) / 1e6);
  std::sort(gaps.begin(), gaps.end());
  auto pct = [&](double p) { return gaps.empty() ? 0.0 : gaps[std::min(gaps.size() - 1, size_t(p * gaps.size()))]; };
  const double span = s_swap_ns.size() > 1 ? double(s_swap_ns.back() - s_swap_ns.front()) / 1e9 : 0;
  state.counters["presents_per_s"] = span > 0 ? double(s_swap_ns.size() - 1) / span : 0;
  state.counters["target_per_s"] = 120;
  state.counters["p50_ms"] = pct(0.50);
  state.counters["p95_ms"] = pct(0.95);
  state.counters["p99_ms"] = pct(0.99);
  teardown();
}
// 300 source intervals: 600 presents.
BENCHMARK(BM_BlendCadence120From60)->Unit(benchmark::kMillisecond)->Iterations(300);
}  // namespace
