// The dynamic-resolution sample: after each host frame body, how much of the last vblank interval was spare is fed
// to the internal-scale controller that matches the presenter (the vblank controller, or the render-thread cost
// controller while the render thread runs), with the disturbances (boot, game entry, movies, fast-forward, overlay
// compiles, resizes, loads) labelled so the controller holds its level instead of reacting. OpenGL only. Main
// (guest) thread.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cdrom_spu/mdec_device.h"
#include "cpu/interp_api.h"
#include "gl/gl_dynres.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gpu/gpu.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "overlay/autocompile.h"
#include "platform/plat_time.h"
#include "present/dynres.h"
#include "present/fg_settings.h"

double g_dynres_post_load_hold_s = 0.0;

namespace {

// The swap time counts as the presenter's own cost only when the interval is within this many pacer periods.
constexpr double kSwapIntervalThreshold = 1.5;

struct SampleState {
  bool primed = false;
  uint64_t stamp = 0;
  GlHostLedger ledger{};
  uint64_t pacer_wait = 0;
  bool title_started = false;
  int win_w = 0, win_h = 0;
  int render_thread = -1;
  const char* label = "";
  double label_s = 0;
  int level = 0;
  bool rt_header = false;
} s_sample;

}  // namespace

double dynres_spare_seconds(double interval_s, const GlHostLedger& prev, const GlHostLedger& cur,
                            uint64_t pacer_wait_delta, uint64_t extra_ticks, double freq, double period_s,
                            double threshold) {
  const double passes = double(cur.pass_ticks - prev.pass_ticks) / freq;
  const uint64_t n = cur.presents - prev.presents;
  const double surplus =
      n >= 2 ? double(n - 1) / double(n) * double(cur.present_ticks - prev.present_ticks) / freq : 0.0;
  double swap = double(cur.swap_ticks - prev.swap_ticks) / freq;
  if (!(passes > 0 || interval_s <= threshold * period_s)) swap = 0;
  return interval_s - double(pacer_wait_delta) / freq - double(cur.wait_ticks - prev.wait_ticks) / freq - swap -
         passes - surplus - double(extra_ticks) / freq;
}

void host_dynres_sample() {
  const uint64_t now = plat_perf_counter();
  const double freq = double(plat_perf_frequency());
  GlHostLedger ledger{};
  if (!g_gl_active) {
    s_sample.stamp = now;
    s_sample.pacer_wait = g_dynres_pacer_wait_ticks;
    return;
  }
  gl_renderer_host_ledger(&ledger);
  const bool started = fntrace_is_game_started() != 0;
  int win_w = 0, win_h = 0;
  host_sdl_window_size(sdl_window, nullptr, nullptr, &win_w, &win_h);
  const int rt = gl_renderer_render_thread_active() ? 1 : 0;
  if (!s_sample.primed) {
    s_sample = SampleState{};
    s_sample.primed = true;
    s_sample.stamp = now;
    s_sample.ledger = ledger;
    s_sample.pacer_wait = g_dynres_pacer_wait_ticks;
    s_sample.title_started = started;
    s_sample.win_w = win_w;
    s_sample.win_h = win_h;
    s_sample.render_thread = rt;
    return;
  }
  const double now_s = double(now) / freq;
  const double interval = double(now - s_sample.stamp) / freq;
  const double period_s = g_frame_period_ms / 1000.0;
  const double spare =
      dynres_spare_seconds(interval, s_sample.ledger, ledger, g_dynres_pacer_wait_ticks - s_sample.pacer_wait,
                           0 /* no subsystem counts extra host work between samples */, freq, period_s,
                           kSwapIntervalThreshold);

  if (g_dynres.step_done) {
    g_dynres.step_done = 0;
    if (g_dynres.trace)
      std::fprintf(g_dynres.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", now_s - g_dynres.start_s,
                   g_dynres.last_to, g_dynres.last_from, g_dynres.last_to, g_dynres.last_ms, interval * 1000.0);
  }

  const char* label = "";
  double hold = 0;
  bool disturbed = false;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (!started) {
    label = "boot";
    disturbed = true;
  } else if (!s_sample.title_started) {
    label = "game entry";
    hold = 5;
  } else if (info.depth24 || info.disabled || mdec_recently_active(2)) {
    label = "FMV or no display";
    hold = 1;
    disturbed = true;
  } else if (s_presentation_fast_forward) {
    label = "fast-forward";
    hold = 1;
    disturbed = true;
  } else if (autocompile_busy()) {
    label = "overlay compile";
    hold = 1;
    disturbed = true;
  } else if (psx_netplay_is_resimulating()) {
    label = "resim";
    hold = 1;
    disturbed = true;
  } else if (s_sample.win_w > 0 && (win_w != s_sample.win_w || win_h != s_sample.win_h)) {
    label = "window resize";
    hold = 1;
  }
  if (g_dynres_post_load_hold_s > 0) {
    label = "savestate load";
    hold = std::max(hold, g_dynres_post_load_hold_s);
    g_dynres_post_load_hold_s = 0;
  }
  if (rt != s_sample.render_thread) {
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    const int level = st.scale;
    // The controller that becomes active starts from the renderer's scale and keeps the force of the one before.
    const int forced = rt ? g_dynres.vblank.forced : g_dynres.render_thread.forced;
    if (rt) {
      dynrt_init(&g_dynres.render_thread, nullptr, g_dynres.floor, g_dynres.ceiling, level);
      if (forced) dynrt_force(&g_dynres.render_thread, forced);
      label = "render thread started";
    } else {
      dynres_init(&g_dynres.vblank, nullptr, g_dynres.floor, g_dynres.ceiling, level);
      if (forced) dynres_force(&g_dynres.vblank, forced);
      label = "render thread stopped";
    }
    g_dynres.active = rt;
    hold = std::max(hold, 1.0);
  }

  int level;
  if (!rt) {
    if (hold > 0) dynres_hold(&g_dynres.vblank, now_s, hold);
    // The controller wants the time spent working: the interval less what was spare in it.
    const DynresSample sample{period_s, interval, interval - spare, disturbed ? 1 : 0};
    level = dynres_sample(&g_dynres.vblank, now_s, &sample);
    if (g_dynres.trace && level != s_sample.level)
      std::fprintf(g_dynres.trace, "%.3f,%d,%.3f,%d,%.2f,%s\n", now_s - g_dynres.start_s, level,
                   period_s > 0 ? 1.0 - spare / period_s : 0.0, disturbed ? 1 : 0,
                   interval > 0 ? 1.0 / interval : 0.0, *label ? label : g_dynres.vblank.decision);
  } else {
    const bool fast = !std::strcmp(label, "savestate load") || !std::strcmp(label, "game entry") ||
                      !std::strcmp(label, "window resize");
    if (fast) dynrt_arm_descent(&g_dynres.render_thread);
    if (!std::strcmp(label, "game entry")) hold = std::min(hold, 0.5);
    if (hold > 0) dynrt_hold(&g_dynres.render_thread, now_s, hold);
    DynrtSample sample{};
    gl_renderer_dynrt_costs(&sample);
    sample.budget = period_s;
    sample.elapsed = interval;
    if (disturbed) sample.skip = 1;
    const DynrtController& c = g_dynres.render_thread;
    const int before = c.level;
    const uint64_t windows = c.windows;
    level = dynrt_sample(&g_dynres.render_thread, now_s, &sample);
    // Frame generation waits while the level settles: after a step down, and while the last window was over budget.
    if (level < before)
      gl_renderer_frame_gen_hold(1, 0.25);
    else if (c.windows != windows && c.last_cost >= 1.0 - c.params.budget_margin)
      gl_renderer_frame_gen_hold(2, 0.1);
    if (g_dynres.trace && level != s_sample.level) {
      if (!s_sample.rt_header) {
        s_sample.rt_header = true;
        std::fputs("# render thread: t_s,level,cost,bp_share,frame_hz,cost_no_gen,guest_bound,decision\n",
                   g_dynres.trace);
      }
      std::fprintf(g_dynres.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.3f,%d,%s\n", now_s - g_dynres.start_s, level, c.last_cost,
                   c.last_queue, c.last_fps, c.last_cost_no_gen, c.guest_bound, *label ? label : c.decision);
    }
  }
  dynres_apply_level(level);

  s_sample.level = level;
  s_sample.label = label;
  s_sample.label_s = now_s;
  s_sample.stamp = now;
  s_sample.ledger = ledger;
  s_sample.pacer_wait = g_dynres_pacer_wait_ticks;
  s_sample.title_started = started;
  s_sample.win_w = win_w;
  s_sample.win_h = win_h;
  s_sample.render_thread = rt;
}
