// Present cadence and display pacing: who owns the frame clock (the host frame's wall-clock pacer, the driver's
// vsync, or nothing), the guest frame period kept in step with the guest's video standard, the probe of the host
// panel's refresh rate with the snap of the pacer to a panel within 2 %, the swap interval every presenter gets,
// the manual fast-forward speed, the cadence line, the per-session reset of the present path and the display-timing
// JSON. Main (guest) thread; the OpenGL presenter reads the two exported answers from its own thread.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/audio_host.h"
#include "cdrom_spu/spu_shadow.h"
#include "core/psx_devices.h"
#include "debug/debug_traces.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gpu/gpu.h"
#include "host/frame_readouts.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "present/blend.h"
#include "present/present_swap.h"
#include "present/present_vulkan.h"
#include "state/savestate.h"

// Keeps two frame periods: g_guest_frame_period_ms follows the guest's video standard, and
// g_frame_period_ms is the one paced to, equal to the first or snapped to the panel. A change of
// standard sets both, then forces a probe, which may snap the second and hands the resulting swap
// interval to the presenters. The interval and the question of who owns the clock are worked out
// afresh from these globals at each call, so whoever changes an input must call
// apply_present_cadence for the presenters to follow.
double g_host_refresh_max_hz = 0.0;
int32_t g_host_refresh_display_idx = 0;
// 0 means that no probe has been made yet.
uint64_t g_host_refresh_last_probe_ms = 0;
int32_t g_video_timing_generation_seen = 0;

namespace {

// About 16.6834 ms.
constexpr double kNtscPeriodMs = 1000.0 / 59.94;
constexpr double kPalPeriodMs = 20.0;

// Environment values read once ("not read" until first use).
struct CadenceEnv {
  // Once set, later changes to the environment go unseen until host_cadence_reset_for_tests clears
  // the struct.
  bool read = false;
  bool trust_vsync = false;
  double refresh_hz = 0, refresh_max_hz = 0;
  bool ff_set = false;
  // A copy, because the pointer getenv returns may stop being valid when the environment changes.
  std::string ff;
} s_env;

const CadenceEnv& env() {
  if (!s_env.read) {
    s_env.read = true;
    const char* t = std::getenv("PSX_TRUST_DRIVER_VSYNC");
    // Judged by the first character alone: unset, empty or starting with 0 is off, anything else
    // is on.
    s_env.trust_vsync = t && *t && *t != '0';
    const char* hz = std::getenv("PSX_HOST_REFRESH_HZ");
    // atof gives 0 for text that is no number, and the probe takes only values above 0, so such
    // text means no override.
    s_env.refresh_hz = hz ? std::atof(hz) : 0.0;
    const char* max = std::getenv("PSX_HOST_REFRESH_MAX_HZ");
    s_env.refresh_max_hz = max ? std::atof(max) : 0.0;
    const char* ff = std::getenv("PSX_FAST_FORWARD_SPEED");
    s_env.ff_set = ff && *ff;
    if (s_env.ff_set) s_env.ff = ff;
  }
  return s_env;
}

// Rounds to the nearest tenth: 2.37 becomes 23.7, plus 0.5 is 24.2, floored to 24, giving 2.4.
double one_decimal(double x) { return std::floor(x * 10.0 + 0.5) / 10.0; }

}  // namespace

void host_cadence_reset_for_tests() {
  s_env = CadenceEnv{};
  g_host_refresh_last_probe_ms = 0;
  g_host_refresh_display_idx = 0;
  g_host_refresh_hz = g_host_refresh_max_hz = 0.0;
  g_video_timing_generation_seen = 0;
}

// ---- Who owns the clock ---------------------------------------------------------------------------------------------
bool present_driver_vsync_trusted() {
  // The order matters: the render thread is asked about only once OpenGL is known to be active,
  // and the vendor only when all these tests fail.
  if (env().trust_vsync || g_video_renderer != 1 || !g_gl_active || s_window_fullscreen.mode == 2 ||
      !gl_renderer_render_thread_active())
    return true;
  // An OpenGL render thread on a windowed or borderless window: with NVIDIA's driver the desktop compositor owns
  // composition, and the driver's vsync there paces nothing the host can rely on.
  return !gl_renderer_vendor_is_nvidia();
}

extern "C" bool present_vsync_owns_cadence(void) {
  if (g_video_vsync == 0 || g_video_vsync == 2 || g_present_vsync_disabled || !present_driver_vsync_trusted())
    return false;
  if (g_frame_period_ms <= 0 || g_frame_interpolation || g_netplay_vsync_forced_off || psx_netplay_active())
    return false;
  // A refresh of 0 means unknown. The test on the guest period also protects the division below.
  if (g_host_refresh_hz <= 0 || g_guest_frame_period_ms <= 0) return false;
  const double guest_hz = 1000.0 / g_guest_frame_period_ms;
  // For a 59.94 Hz guest the margin is about 1.2 Hz, so a 60 Hz panel may own the clock while a 75
  // or 144 Hz panel may not.
  return std::fabs(g_host_refresh_hz - guest_hz) <= 0.02 * guest_hz;
}

extern "C" int psx_present_vsync_owns_cadence(void) { return present_vsync_owns_cadence() ? 1 : 0; }
extern "C" int psx_present_every_vblank(void) { return g_present_every_vblank; }

extern "C" int present_effective_swap_interval(void) {
  if (g_netplay_vsync_forced_off || psx_netplay_active() || g_frame_interpolation || g_present_vsync_disabled) return 0;
  if (!present_driver_vsync_trusted()) return 0;
  const double pacer_hz = g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 0.0;
  // Looser than owning the clock, as there is no upper bound: at 59.94 Hz pacing the limit is
  // about 58.74 Hz, so a 144 Hz panel still gets synchronized swaps while the pacer keeps time. A
  // 50 Hz panel gets 0, since waiting for its refresh would hold frames below the paced rate.
  if ((g_video_vsync == 1 || g_video_vsync == -1) && g_host_refresh_hz > 0 && pacer_hz > 0)
    return g_host_refresh_hz >= 0.98 * pacer_hz ? g_video_vsync : 0;
  return 0;
}

extern "C" void apply_present_cadence(void) {
  const int s = present_effective_swap_interval();
  if (g_gl_active) gl_renderer_set_swap_interval(s);
  if (g_vk_active) vk_renderer_set_present_mode(s);
  // SDL is told just on or off here, so an interval of -1 counts as on.
  if (sdl_renderer) host_sdl_renderer_set_vsync(sdl_renderer, s != 0);
  latency_ring_set_present_mode(s);
}

extern "C" void log_present_cadence(void) {
  // The first matching case is printed, so ownership has to be tested before the pacer cases,
  // which would also fit.
  if (present_vsync_owns_cadence()) {
    std::printf("tovrik: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                g_host_refresh_hz, g_frame_period_ms);
  } else if (g_frame_period_ms <= 0) {
    std::printf("tovrik: present cadence: uncapped (no pacer, no vsync)\n");
  } else if (g_video_vsync == 0 || g_frame_interpolation || g_netplay_vsync_forced_off) {
    std::printf("tovrik: present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
  } else if (!present_driver_vsync_trusted()) {
    std::printf("tovrik: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (%s)\n", g_frame_period_ms,
                "Windows GL, NVIDIA render thread: DWM composes");
  } else if (present_effective_swap_interval() != 0) {
    std::printf("tovrik: present cadence: wall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz panel\n",
                g_frame_period_ms, g_host_refresh_hz);
  } else if (g_host_refresh_hz > 0) {
    std::printf("tovrik: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                g_frame_period_ms, g_host_refresh_hz);
  } else {
    std::printf("tovrik: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh unknown)\n",
                g_frame_period_ms);
  }
}

// ---- Probing the panel ----------------------------------------------------------------------------------------------
extern "C" void refresh_host_display_cadence(int force, int force_probe) {
  if (!sdl_window) return;
  const uint64_t now = host_sdl_ticks_ms();
  const int display = host_sdl_window_display(sdl_window);
  // Repeat calls within a second are dropped unless the window changed display or the clock ran
  // backwards. With a last probe at 5000 ms, a call at 5600 returns and one at 6000 probes. force
  // alone does not get past this; force_probe does.
  if (!force_probe && g_host_refresh_last_probe_ms && now >= g_host_refresh_last_probe_ms &&
      display == g_host_refresh_display_idx && now - g_host_refresh_last_probe_ms < 1000)
    return;
  // A tick of 0 is stored as 1, because 0 stands for no probe yet.
  g_host_refresh_last_probe_ms = now ? now : 1;

  const int probed = display >= 0 ? display : 0;
  int w = 0, h = 0;
  double hz = host_sdl_display_refresh_hz(probed, &w, &h);
  double max_hz = 0.0;
  if (hz > 0) max_hz = std::fmax(hz, host_sdl_display_max_refresh_hz(probed, w, h));
  // Overrides come after the probe, so they also supply a rate when the probe found none.
  if (env().refresh_hz > 0) hz = env().refresh_hz;
  if (env().refresh_max_hz > 0) max_hz = env().refresh_max_hz;
  g_host_refresh_max_hz = std::fmax(hz, max_hz);

  // A change of up to 0.05 Hz on the same display counts as noise. The maximum was already stored
  // above, so it is updated even on this return.
  if (!force && display == g_host_refresh_display_idx && std::fabs(hz - g_host_refresh_hz) <= 0.05) return;
  g_host_refresh_display_idx = display;
  g_host_refresh_hz = hz;
  // Starts again from the guest's period, so a snap to the previous panel does not survive a move
  // to one that doesn't match.
  g_frame_period_ms = g_guest_frame_period_ms;
  const double guest_hz = g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0;
  if (hz > 0 && g_guest_frame_period_ms > 0 && std::fabs(hz - guest_hz) <= 0.02 * guest_hz) {
    // On a 60 Hz panel an NTSC guest is paced at 16.6667 ms instead of 16.6834 ms.
    g_frame_period_ms = 1000.0 / hz;
    std::printf("tovrik: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", hz, g_frame_period_ms);
  } else if (hz > 0) {
    std::printf("tovrik: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", hz, guest_hz);
  } else {
    std::printf("tovrik: host refresh unknown; keeping %.2f Hz pacing\n", guest_hz);
  }
  // Must come last: the swap interval is derived from the refresh and period set above.
  apply_present_cadence();
}

extern "C" void sync_guest_cadence_to_video_standard(void) {
  const int generation = psx_video_timing_generation();
  if (generation == g_video_timing_generation_seen) return;
  // Recorded before the early returns below, so each generation is handled once.
  g_video_timing_generation_seen = generation;
  if (g_mod_native_vblank_rate) return;
  const bool pal = psx_video_timing_is_pal() != 0;
  const double period = pal ? kPalPeriodMs : kNtscPeriodMs;
  if (period == g_guest_frame_period_ms) return;
  g_guest_frame_period_ms = g_frame_period_ms = period;
  std::printf("tovrik: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", 1000.0 / period);
  if (sdl_window) {
    // Both flags are needed: without force_probe a recent probe would end the call, and without
    // force an unchanged panel would, leaving the new period unsnapped.
    refresh_host_display_cadence(1, 1);
    log_present_cadence();
  }
  // Comes after the probe so that the interpolator receives the new refresh and the snapped pacing
  // rate.
  if (g_frame_interpolation && g_gl_active)
    gl_renderer_set_interpolation(g_frame_interpolation, g_host_refresh_hz, g_frame_interpolation_fps,
                                  1000.0 / g_frame_period_ms, g_frame_interpolation_blend);
}

// ---- Fast-forward speed ---------------------------------------------------------------------------------------------
double fast_forward_multiplier_from(const char* text, double preference) {
  if (text && *text) {
    // -1 is the marker for no fixed multiplier. The match is exact: "Max" falls through and ends
    // up with the preference.
    if (!std::strcmp(text, "max") || !std::strcmp(text, "MAX") || !std::strcmp(text, "0")) return -1.0;
    char* end = nullptr;
    const double x = std::strtod(text, &end);
    // The range holds for the speed as shown (16.04 is 16.0x).
    if (end && end != text && !*end && std::isfinite(x) && one_decimal(x) >= 1.0 && one_decimal(x) <= 16.0)
      return one_decimal(x);
  }
  // Reached when the text is absent, malformed ("4x") or out of range ("17"). The preference is
  // held to 1 to 5, so 9 gives 5.0, while the text may go up to 16.
  if (!std::isfinite(preference)) return 4.0;
  return one_decimal(std::fmin(5.0, std::fmax(1.0, preference)));
}

extern "C" double manual_fast_forward_multiplier(void) {
  const CadenceEnv& e = env();
  return fast_forward_multiplier_from(e.ff_set ? e.ff.c_str() : nullptr, g_fast_forward_preference);
}

// ---- Reports and the session reset ----------------------------------------------------------------------------------
extern "C" int psx_display_timing_json(char* buf, int size) {
  const bool pal = psx_video_timing_is_pal() != 0;
  SpuShadowInfo shadow;
  std::memset(&shadow, 0, sizeof shadow);
  spu_shadow_get_info(&shadow);
  char swaps[2048];
  // Keeps the %s below valid even if nothing is written to the buffer.
  swaps[0] = 0;
  gl_renderer_swap_timing_json(swaps, int(sizeof swaps));
  // Writes members without enclosing braces, for the caller to wrap. The result is the full length
  // needed, so a value of size or more means the text was cut; a null buffer or a size of 0 or
  // less just measures.
  return std::snprintf(
      buf, buf && size > 0 ? size_t(size) : 0,
      "\"pal\":%d,\"guest_hz\":%.6f,\"pacer_hz\":%.6f,\"host_hz\":%.3f,\"vsync_requested\":%d,\"swap_requested\":%d,"
      "\"vsync_owns_clock\":%d,\"fast_forward\":%d,\"spu_hq_enabled\":%d,\"spu_hq_proven\":%d,\"spu_hq_reverts\":%llu,"
      "\"spu_hq_correlation\":%.6f,\"spu_hq_level_ratio\":%.6f,\"spu_hq_gain\":%.6f,\"fast_forward_target\":%.1f,"
      "\"fast_forward_toggle_mode\":%d,\"swaps\":{%s}",
      pal ? 1 : 0, pal ? 50.0 : 59.94, g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 0.0, g_host_refresh_hz,
      g_video_vsync, present_effective_swap_interval(), present_vsync_owns_cadence() ? 1 : 0,
      s_presentation_fast_forward ? 1 : 0, spu_shadow_enabled(), int(shadow.active),
      (unsigned long long)shadow.degrade_count, double(shadow.last_correlation), double(shadow.last_ratio),
      double(shadow.gain), manual_fast_forward_multiplier(), int(g_fast_forward_toggle_mode), swaps);
}

// Clears what one session leaves in the present path. The frame periods and the probed refresh are
// not assigned here.
extern "C" void present_session_reset(void) {
  host_present_reset_state();
  host_readouts_fps_reset();
  host_readouts_forget_title();
  frame_pacer_reset(&s_frame_pacer);
  host_frame_reset_counters();
  host_turbo_audio_reset();
  sdl_audio_fadein_left = 0;
  gpu_vblank_clear_deferred_present();
  smooth_60_reset();
}
