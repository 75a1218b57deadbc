// Host events, hotkeys and the in-game menu's requests: the window's event queue drained once per host frame (mouse
// and overlay owners first, then window close, the host hotkeys and gamepad hot-plug) and, right after, the
// requests the in-game menu provider posted through its mailbox. Main (guest) thread; the mailbox is shared with
// the provider's callbacks under g_ovl_mu.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/psx_sched.h"
#include "debug/crash_trace.h"
#include "host/disc_tray.h"
#include "host/frame_readouts.h"
#include "host/host_frame.h"
#include "host/host_hooks.h"
#include "host/host_mod_setters.h"
#include "host/menu_host.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_util.h"
#include "host/host_video.h"
#include "host/netplay_glue.h"
#include "host/osd.h"
#include "host/pause_loops.h"
#include "input/host_hotkeys.h"
#include "input/input_config.h"
#include "input/input_sdl.h"
#include "input/keybinds.h"
#include "input/local_mouse.h"
#include "input/player_devices.h"
#include "mods/psx_mod_plugin.h"
#include "state/rewind.h"

namespace {

// The quick save and quick load slot.
constexpr int kQuickSlot = 12;

bool matches(uint32_t action, const HostEvent& e) {
  return host_keymap_match_event(action, e.key, e.scancode, e.mods);
}

void toggle_fullscreen() {
  const int target = s_window_fullscreen.mode != 0 ? 0 : (g_fullscreen != 0 ? g_fullscreen : 1);
  if (!sdl_window || psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, target) != 0) {
    host_osd_push("Fullscreen change failed", 1500);
    return;
  }
  apply_present_cadence();
  log_present_cadence();
  host_osd_push(target != 0 ? "Fullscreen" : "Windowed", 1500);
}

// The modifier groups of SDL's key state: either Ctrl, either Alt, either Shift.
constexpr uint32_t kHotkeyModifiers = 0x00C0 | 0x0300 | 0x0003;

// Whether a key press makes a host hotkey with a modifier held.
bool modified_hotkey(const HostEvent& e) {
  if (!(e.mods & kHotkeyModifiers)) return false;
  bool hotkey = e.ctrl && e.key == 'c';
  for (uint32_t a = 0; a < kHostKeyActionCount && !hotkey; ++a) hotkey = matches(a, e);
  return hotkey;
}

// A hotkey made with a modifier held is the host's alone: its key does not also reach a keyboard pad for this press
// (Alt+Return is not also Start), until the key is released. A key bound to a pad control and to an unmodified
// hotkey keeps both.
void keep_modified_hotkey_from_pads(const HostEvent& e) {
  if (modified_hotkey(e)) psx_keybinds_suppress_bound(e.scancode);
}

// A key press; false when the netplay session was left.
bool key_down(const HostEvent& e) {
  keep_modified_hotkey_from_pads(e);
  if (!e.repeat && matches(kHostKeyOpenLauncher, e) && !savestate_menu_open && !psx_rewind_is_open() &&
      psx_runtime_menu_open())
    return true;
  if (e.key == kHostKeyEscape && psx_netplay_active()) {
    netplay_soft_exit("netplay_escape");
    return false;
  }
  if (e.ctrl && e.key == 'c') {
    const int rc = psx_disc_tray_cycle(0, 2);
    host_osd_push(rc == 0 ? "CD reinsert" : "Disc changes are unavailable in this game mode.", 1500);
    return true;
  }
  if (!e.repeat) {
    if (matches(kHostKeyRewind, e)) {
      psx_local_mouse_reset();
      psx_rewind_toggle();
      return true;
    }
    if (matches(kHostKeySaveStateMenu, e)) {
      psx_local_mouse_reset();
      savestate_menu_toggle(e.key);
      return true;
    }
    const bool save = matches(kHostKeyQuickSave, e), load = matches(kHostKeyQuickLoad, e);
    if (save && load) {
      host_osd_push("Quick save/load bindings conflict", 2000);
      return true;
    }
    if (save || load) {
      savestate_submit_slot(kQuickSlot, save ? 1 : 0);
      return true;
    }
    if (matches(kHostKeyTurboToggle, e)) {
      fast_forward_toggle_flip();
      return true;
    }
    if (matches(kHostKeyCaptureMark, e)) {
      host_osd_push("Capture mark needs a debug-tools build", 2000);
      return true;
    }
    if (matches(kHostKeyDisplayPerf, e)) {
      fps_telemetry_toggle();
      return true;
    }
    if (matches(kHostKeyScanlines, e)) {
      const bool on = !g_video_scanlines;
      psx_video_set_scanlines(on ? 1 : 0, g_video_scanline_strength);
      host_osd_push(on ? "Scanlines on" : "Scanlines off", 1200);
      return true;
    }
  }
  if (matches(kHostKeyVolumeUp, e)) {
    host_volume_adjust(5);
  } else if (matches(kHostKeyVolumeDown, e)) {
    host_volume_adjust(-5);
  } else if (!e.repeat && matches(kHostKeyFullscreen, e)) {
    toggle_fullscreen();
  }
  return true;
}

}  // namespace

void host_orderly_exit(const char* origin, int code) {
  psx_crash_trace_set_exit_origin(origin);
  shutdown_runtime();
  host_release_presentation();
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

// The sigwait thread has recorded the signal's origin and set the pending flag itself; nothing needs waking, since
// this thread looks at the flag every host frame and every pass of a pause loop.
void host_soft_exit_ask() {}

void host_soft_exit_poll() {
  if (psx_crash_trace_soft_exit_pending()) host_orderly_exit(psx_crash_trace_exit_origin(), 0);
}

bool host_modified_hotkey_queued() { return host_sdl_key_down_queued(modified_hotkey); }

bool drain_host_events() {
  HostEvent e;
  while (host_sdl_poll_event(&e)) {
    input_sdl_note_event(*e.sdl);
    if (psx_local_mouse_event(*e.sdl)) continue;
    if (psx_host_input_sink_dispatch(e.sdl)) continue;
    switch (e.kind) {
      case kHostEventQuit:
        if (psx_netplay_active()) {
          netplay_soft_exit("sdl_window_close");
          return false;
        }
        host_orderly_exit("sdl_window_close", 0);
      case kHostEventKeyDown:
        if (!key_down(e)) return false;
        break;
      case kHostEventPadRemoved:
        if ((g_players[0].gamepad && e.instance == g_players[0].instance_id) ||
            (g_players[1].gamepad && e.instance == g_players[1].instance_id)) {
          close_player(g_players[0]);
          close_player(g_players[1]);
          refresh_player_devices();
        }
        break;
      case kHostEventPadAdded:
        refresh_player_devices();
        break;
      default:
        break;
    }
  }
  return true;
}

// ---- The in-game menu's requests ------------------------------------------------------------------------------------
namespace {
void publish() {
  std::lock_guard<std::mutex> lock(g_ovl_mu);
  psx_video_current(&g_ovl_video_current);
  g_ovl_video_boot = g_video_boot;
  g_ovl_netplay = psx_netplay_active() ? 1 : 0;
}

void pop_overlay_pause() {
  if (!g_ovl_pause_held) return;
  psx_host_pause_pop();
  g_ovl_pause_held = 0;
}

}  // namespace

void host_pause_service() {
  if (!g_ovl_on) return;
  publish();

  if (const int disc = g_ovl_disc_req.exchange(0)) {
    const int rc = psx_disc_tray_cycle(disc, 1);
    if (rc != 0) {
      host_osd_push("Disc unavailable. Check files and choose again.", 5000);
      psx_menu_provider_set_open(1);
    }
    std::printf("tovrik: in-game menu disc %d -> %d\n", disc, rc);
  }

  const bool open = psx_menu_provider_is_open() != 0;
  psx_host_set_ui_capture(open ? 1 : 0);
  if (g_ovl_pause_wanted.load() && open) {
    if (!g_ovl_pause_held) g_ovl_pause_held = psx_host_pause_push("overlay") ? 1 : 0;
  } else {
    pop_overlay_pause();
  }

  bool video_pending = false, ls_pending = false;
  PsxHostVideoSettings video{}, from_launcher{};
  std::vector<OvlModSet> mods;
  {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    if ((video_pending = g_ovl_video_pending != 0)) video = g_ovl_video_post;
    if ((ls_pending = g_ovl_ls_pending != 0)) from_launcher = mh_launcher_video_proposal(g_ovl_video_current, g_ovl_ls_post);
    g_ovl_video_pending = g_ovl_ls_pending = 0;
    mods.swap(g_ovl_mod_posts);
  }
  if (video_pending) psx_video_apply_live(&video);
  if (ls_pending) psx_video_apply_live(&from_launcher);
  for (const OvlModSet& m : mods) {
    if (m.option.empty()) {
      psx_mod_feature_enable(m.package.c_str(), m.feature.c_str(), m.value == "true" ? 1 : 0);
    } else {
      psx_mod_feature_set_option(m.package.c_str(), m.feature.c_str(), m.option.c_str(), m.value.c_str());
      psx_mod_set_option_live(m.package.c_str(), m.feature.c_str(), m.option.c_str(), m.value.c_str());
    }
  }
  if (!mods.empty()) psx_mod_save_selection();

  if (g_ovl_reload_binds.exchange(0)) {
    const std::string exe = g_main_argc > 0 && g_main_argv ? g_main_argv[0] : "";
    psx_keybinds_init((input_exe_dir(exe.c_str()) / "keybinds.ini").string().c_str());
    load_input_config(exe.c_str());
    load_host_keymap(exe.c_str());
  }
  publish();

  const int exit_kind = g_ovl_exit.exchange(0);
  if (exit_kind == 2) {
    g_ovl_pause_wanted = 0;
    pop_overlay_pause();
    psx_menu_provider_set_open(0);
    if (psx_netplay_active()) {
      netplay_soft_exit("menu_to_frontend");
    } else {
      std::printf("tovrik: in-game menu -> frontend loop%s\n", "");
      g_netplay_from_lobby = 1;
      psx_request_return_to_lobby();
    }
  } else if (exit_kind == 3) {
    std::printf("tovrik: in-game menu -> relaunch for restart-only settings\n");
    psx_crash_trace_set_exit_origin("menu_relaunch");
    shutdown_runtime();
    std::fprintf(stderr, "tovrik: relaunching\n");
    psx_relaunch_self(g_main_argc, g_main_argv);
    // The restart did not happen: this run is over all the same, and the caller must hear that it failed.
    std::fprintf(stderr, "tovrik: relaunch failed (%s)\n", std::strerror(errno));
    std::fflush(stderr);
    std::exit(1);
  } else if (exit_kind != 0) {
    if (psx_netplay_active())
      netplay_soft_exit("menu_quit");
    else
      host_orderly_exit("menu_quit", 0);
  }
}

// ---- Hotkey actions -------------------------------------------------------------------------------------------------
void fast_forward_toggle_flip() {
  g_manual_turbo_latched = !g_manual_turbo_latched;
  const double speed = manual_fast_forward_multiplier();
  char text[64];
  if (!g_manual_turbo_latched)
    std::snprintf(text, sizeof text, "Fast forward: off");
  else if (speed < 0)
    std::snprintf(text, sizeof text, "Fast forward: max (locked)");
  else
    std::snprintf(text, sizeof text, "Fast forward: %.1fx (locked)", speed);
  host_osd_push(text, 900);
}

void fps_telemetry_toggle() {
  bool on;
  if (s_fps_telemetry_enabled >= 0) {
    on = s_fps_telemetry_enabled != 0;
  } else {
    const char* env = std::getenv("PSX_FPS_TELEMETRY");
    on = env && *env && *env != '0';
  }
  s_fps_telemetry_enabled = on ? 0 : 1;
  host_readouts_fps_reset();
  if (on) {
    if (sdl_window) host_readouts_restore_title(sdl_window);
    host_osd_set_status(nullptr);
    host_osd_push("FPS readout off", 1500);
  } else {
    host_osd_push("FPS readout on", 1500);
  }
  host_readouts_forget_title();
}
