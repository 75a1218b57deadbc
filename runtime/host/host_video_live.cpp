// Live video settings: the record the in-game menu and the launcher's runtime menu exchange with the front end,
// what of it applies without a restart, the restart bits for the rest, and the default window size. The settings
// at start (g_video_boot) are the reference for restart bits. Main (guest) thread, from the menu host's pause
// service and during start-up; the applied-resolution record is also read by debug queries under its mutex.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "gl/gl_dynres.h"
#include "gl/gl_renderer.h"
#include "host/host_frame.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "present/fg_settings.h"
#include "state/netplay.h"

// Filled by the first psx_video_current call after start or a run reset, then left alone until
// g_video_boot_valid is cleared.
PsxHostVideoSettings g_video_boot{};
uint8_t g_video_boot_valid = 0;
std::mutex g_video_res_applied_mutex;
int32_t g_video_res_applied_ir = 0, g_video_res_applied_ss = 1000;
std::atomic<uint8_t> g_video_res_live_capable{0}, g_video_res_live_failed{0};
uint8_t g_mod_vsync_baseline_valid = 0;
int32_t g_mod_vsync_baseline = 1;
PsxWindowFullscreen s_window_fullscreen;

namespace {
// The GL renderer is asked only when it is active and the scale reaches it; the && order keeps the
// call from being made otherwise.
bool live_capable_now() {
  return g_gl_active && g_video_scale_applies && gl_renderer_internal_scale_live_capable();
}
}  // namespace

// Clearing the valid flag makes the next psx_video_current take a new boot snapshot and seed the
// applied pair from it.
void host_video_run_reset() {
  g_video_boot_valid = 0;
  {
    std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
    g_video_res_applied_ir = 0;
    g_video_res_applied_ss = 1000;
  }
  g_video_res_live_capable.store(0);
  g_video_res_live_failed.store(0);
}

extern "C" void psx_video_current(PsxHostVideoSettings* out) {
  if (!out) return;
  PsxHostVideoSettings s{};
  s.fullscreen = s_window_fullscreen.mode;
  s.frame_generation = g_frame_generation ? 1 : 0;
  s.renderer = g_video_renderer;
  // Dynamic resolution is reported as the request -2 and hides the fixed request kept in
  // g_video_internal_res.
  s.internal_resolution = g_video_dynres ? -2 : g_video_internal_res;
  // Once the snapshot exists its scale is reported, not the running one. With a boot scale of 4
  // and a running scale of 2, a menu that hands the record back unchanged still sends 4 and raises
  // no scale restart bit.
  s.scale = g_video_boot_valid ? g_video_boot.scale : g_video_scale;
  s.render_thread = g_render_thread ? 1 : 0;
  s.present_thread = g_present_thread ? 1 : 0;
  s.supersample_milli = g_video_ss_milli;
  s.vsync = g_mod_vsync_baseline_valid ? g_mod_vsync_baseline : g_video_vsync;
  g_video_res_live_capable.store(live_capable_now() ? 1 : 0);
  if (!g_video_boot_valid) {
    g_video_boot = s;
    g_video_boot_valid = 1;
    std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
    g_video_res_applied_ir = s.internal_resolution;
    g_video_res_applied_ss = s.supersample_milli;
  }
  *out = s;
}

// Covers only the fields that can change while running; renderer, scale and threads belong to
// psx_host_video_restart_bits.
extern "C" uint32_t psx_host_video_live_changes(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* next) {
  if (!cur || !next) return 0;
  uint32_t bits = 0;
  if (cur->fullscreen != next->fullscreen) bits |= kVideoLiveFullscreen;
  if (cur->frame_generation != next->frame_generation) bits |= kVideoLiveFrameGeneration;
  if (cur->internal_resolution != next->internal_resolution || cur->supersample_milli != next->supersample_milli)
    bits |= kVideoLiveResolution;
  if (cur->vsync != next->vsync) bits |= kVideoLiveVsync;
  return bits;
}

extern "C" uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b) {
  if (!a || !b) return 0;
  uint32_t bits = 0;
  if (a->renderer != b->renderer) bits |= kVideoRestartRenderer;
  if (a->scale != b->scale) bits |= kVideoRestartScale;
  if (a->render_thread != b->render_thread || a->present_thread != b->present_thread) bits |= kVideoRestartThreads;
  return bits;
}

extern "C" uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings* boot,
                                                        const PsxHostVideoSettings* next, int live_capable) {
  if (!boot || !next) return 0;
  uint32_t bits = psx_host_video_restart_bits(boot, next);
  // Without live capability, a different request or supersample can only arrive through a restart,
  // so it counts as a scale change.
  if (!live_capable && (boot->internal_resolution != next->internal_resolution ||
                        boot->supersample_milli != next->supersample_milli))
    bits |= kVideoRestartScale;
  return bits;
}

// Applies what can change now, saves the settings, then returns the restart bits for the rest.
// Reading the current record first also guarantees that the boot snapshot predates any change made
// here.
extern "C" uint32_t psx_video_apply_live(const PsxHostVideoSettings* s) {
  if (!s) return 0;
  PsxHostVideoSettings cur{};
  psx_video_current(&cur);
  const uint32_t live = psx_host_video_live_changes(&cur, s);
  const bool netplay = psx_netplay_active() != 0;

  if ((live & kVideoLiveFullscreen) && psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, s->fullscreen) == 0) {
    apply_present_cadence();
    log_present_cadence();
  }
  if ((live & kVideoLiveVsync) && s->vsync >= -1 && s->vsync <= 2) {
    g_video_vsync = s->vsync;
    g_mod_vsync_baseline = s->vsync;
    apply_present_cadence();
    log_present_cadence();
  }
  if (!netplay && (live & kVideoLiveResolution)) {
    // A request of 0 means none, so it never replaces the one in force. In that case, or when only
    // the supersample differs, the current request and dynamic flag are passed again with the new
    // supersample.
    if (s->internal_resolution != cur.internal_resolution && s->internal_resolution != 0)
      video_resolution_apply_live(s->internal_resolution, s->internal_resolution == -2, s->supersample_milli);
    else
      video_resolution_apply_live(g_video_internal_res, g_video_dynres, s->supersample_milli);
  }
  if (!netplay && (live & kVideoLiveFrameGeneration) && g_gl_active) {
    g_frame_generation = s->frame_generation ? 1 : 0;
    gl_renderer_set_frame_generation(g_frame_generation);
  }

  // Runs even when nothing changed live, so a new renderer or thread choice is stored for the next
  // start. Loading first keeps the player's other keys; resolution, supersample and scale are not
  // written here.
  if (!g_overlay_settings_path.empty()) {
    try {
      TovrikV4::UserSettings us = TovrikV4::load_user_settings(g_overlay_settings_path);
      // A file that exists but does not parse (one start-up could not move aside) keeps every key of the player's;
      // writing six keys over it would lose the rest.
      if (!us.parse_failed) {
        us.has_fullscreen = true;
        us.fullscreen = s->fullscreen;
        us.has_frame_generation = true;
        us.frame_generation = s->frame_generation != 0;
        us.has_vsync = true;
        us.vsync = s->vsync;
        us.has_renderer = true;
        us.renderer = s->renderer;
        us.has_render_thread = true;
        us.render_thread = s->render_thread != 0;
        us.has_present_thread = true;
        us.present_thread = s->present_thread != 0;
        TovrikV4::save_user_settings(g_overlay_settings_path, us);
      }
    } catch (const std::exception&) {
      // The save is a convenience; the live change above stands without it.
    }
  }

  // Resolution is compared with the applied record, not the boot one: a request that record
  // already holds needs no restart. Passing 0 as live_capable below keeps that comparison switched
  // on.
  PsxHostVideoSettings boot = g_video_boot;
  {
    std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
    boot.internal_resolution = g_video_res_applied_ir;
    boot.supersample_milli = g_video_res_applied_ss;
  }
  uint32_t bits = psx_host_video_restart_bits_backend(&boot, s, 0);
  // Netplay holds back resolution and frame generation. For example, live bits 0x081 leave 0x080
  // after the mask, so the netplay bit is set.
  if (netplay && (live & ~(kVideoLiveFullscreen | kVideoLiveVsync))) bits |= kVideoRestartNetplay;
  return bits;
}

// Fits the width first and derives the height from it, so the incoming *h is never read. A ratio
// with a zero or negative part becomes 4:3.
void clamp_window_aspect_in(int* w, int* h, int num, int den, int usable_w, int usable_h) {
  if (!w || !h) return;
  if (num <= 0 || den <= 0) {
    num = 4;
    den = 3;
  }
  int width = *w;
  if (usable_w > 0) {
    bool ends = false;
    if (width <= 0) {
      // The default height is a multiple of 240 lines, at least two. At 4:3 with 1400 usable
      // lines, 1400 / 360 gives 3, so the width is 4 * 3 * 240 / 3 = 960 and the height 720.
      width = usable_h <= 0 ? std::max(640, num * 480 / den) : std::max(640, num * std::max(2, usable_h / 360) * 240 / den);
    } else if (width < 641) {
      width = 640;
      ends = usable_h <= 0;
    }
    if (!ends) {
      // Width is limited before height, and either limit may go below 640. At 4:3 in 1920x1040, a
      // width of 1600 would need 1200 lines, so it becomes 4 * 1040 / 3 = 1386 and the height 1039
      // by integer division.
      width = std::min(width, usable_w);
      if (usable_h > 0 && den * width / num > usable_h) width = num * usable_h / den;
    }
  } else {
    // With no usable bounds only the 640 minimum holds; there is no upper limit.
    width = width <= 0 ? std::max(640, num * 480 / den) : std::max(640, width);
  }
  *w = width;
  *h = den * width / num;
}
