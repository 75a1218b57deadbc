// The loops the host frame stands in while the guest must not run: the runtime menu, the save-state menu, the rewind
// browser and the host pause stack. Each polls the window and player 1's pad, feeds its menu, redraws the frozen
// frame about every 8 ms and returns when its condition ends; the guest then continues from the same vblank. Also
// the save-state menu's controls and slot submission, and the front end's reaction to a restored state. Entered
// from the host frame (through held_still, which tells the freeze watchdog); main (guest) thread inside the vblank
// callback.
//
// Contents: common pieces; pause reset; runtime menu; save-state menu; rewind; host pause; restored states.
#include "host/pause_loops.h"

#include <cstdio>

#include "cdrom_spu/audio_host.h"
#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "cdrom_spu/sdl_audio.h"
#include "core/psx_devices.h"
#include "cpu/pgxp_projection.h"
#include "debug/debug_server.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "host/disc_tray.h"
#include "host/frame_readouts.h"
#include "host/host_frame.h"
#include "host/host_hooks.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/osd.h"
#include "host/post_load_probe.h"
#include "input/gamepad_eval.h"
#include "input/host_hotkeys.h"
#include "input/input_haptics.h"
#include "input/input_config.h"
#include "input/input_sdl.h"
#include "input/keybinds.h"
#include "input/local_mouse.h"
#include "input/player_devices.h"
#include "mods/mod_plan_apply.h"
#include "present/blend.h"
#include "present/present_entries.h"
#include "present/present_vulkan.h"
#include "state/netplay.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_menu.h"
#include "mods/psx_mod_plugin.h"

int32_t savestate_menu_slot = 0;
int32_t savestate_menu_open_key = 0;
bool savestate_menu_ignore_toggle_release = false;

namespace {

// ---- Common pieces --------------------------------------------------------------------------------------------------
// SDL's gamepad button numbers, and the runtime menu's code each navigation button sends.
constexpr int kPadSouth = 0, kPadEast = 1, kPadBack = 4, kPadLeftStick = 7, kPadUp = 11, kPadDown = 12,
              kPadLeft = 13, kPadRight = 14;
constexpr struct {
  int button, code;
} kPadCodes[] = {{kPadEast, 1}, {kPadUp, 2}, {kPadDown, 3}, {kPadLeft, 4}, {kPadRight, 5}, {kPadSouth, 6}};
// Bits of the PlayStation pad word (active low).
constexpr uint16_t kPsxSelect = 1u << 0, kPsxR3 = 1u << 2, kPsxUp = 1u << 4, kPsxRight = 1u << 5, kPsxDown = 1u << 6,
                   kPsxLeft = 1u << 7, kPsxCircle = 1u << 13, kPsxCross = 1u << 14, kPsxSquare = 1u << 15;
// SDL2's scancodes of the keys held-state navigation reads: Right, Left, Down, Up, Return, Space, Escape, Backspace,
// and the Shift keys.
constexpr int kScRight = 79, kScLeft = 80, kScDown = 81, kScUp = 82, kScReturn = 40, kScSpace = 44, kScEscape = 41,
              kScBackspace = 42;
constexpr uint32_t kModShift = 0x0001 | 0x0002;  // KMOD_LSHIFT | KMOD_RSHIFT
constexpr int32_t kStickPress = 16000;
constexpr uint32_t kStepRepeatMs = 160;

const uint8_t* keys() { return input_sdl_device_state()->keyboard_state(); }
bool key_held(int scancode) {
  const uint8_t* k = keys();
  return k && k[scancode];
}

// A window close inside a loop ends the run as it does outside one.
[[noreturn]] void quit_from_loop() { host_orderly_exit("sdl_window_close", 0); }

// Gamepad hot-plug inside a loop: a removal closes both players' pads (stopping rumble and force feedback) before
// the devices are matched again; an addition only matches them again.
bool pad_hotplug(const HostEvent& e) {
  if (e.kind == kHostEventPadRemoved) {
    close_player(g_players[0]);
    close_player(g_players[1]);
    refresh_player_devices();
    return true;
  }
  if (e.kind == kHostEventPadAdded) {
    refresh_player_devices();
    return true;
  }
  return false;
}

// Every pass ends alike: a pending soft exit carried out, the starvation watchdog told, then the wait (shorter
// headless, where nothing is drawn).
void loop_tail() {
  host_soft_exit_poll();
  starvation_watchdog_heartbeat();
  host_sdl_delay(g_headless ? 1 : 8);
}

// The loops present unless headless; a headless run with its hidden OpenGL window still keeps its context busy.
bool loop_presents() { return !g_headless || g_gl_active; }

// Player 1's pad word for menu navigation: the gamepad through its map with the claimed shortcut buttons withheld,
// the keyboard bindings for a keyboard player, else nothing pressed; and the left stick's X.
uint16_t p1_menu_pad_word(int16_t* stick_x) {
  const PlayerInput& p = g_players[0];
  *stick_x = 0;
  if (p.source == 2 && p.gamepad) {
    *stick_x = input_sdl_gamepad_axis(p.gamepad, 0);
    return controller_pad_buttons(controller_map_for(p), p.gamepad, true, player_axis_threshold(p),
                                  g_p1_claimed_buttons);
  }
  if (p.source == 1) return psx_keybinds_pad_word(keys(), 1);
  return 0xFFFF;
}
bool pressed(uint16_t word, uint16_t bit) { return (word & bit) == 0; }

// Stops both players' JogCon force feedback: the guest stands still, so the wheel must not keep pulling.
void stop_jogcon_effects() {
  for (PlayerInput& p : g_players) {
    if (!p.jogcon_ffb.effect_running) continue;
    ffb_stop(&p.jogcon_ffb.haptic);
    p.jogcon_ffb.effect_running = 0;
  }
}

// ---- Pause reset ----------------------------------------------------------------------------------------------------
// After a loop that stopped the guest and the audio: each owner's per-frame state starts again as after a load, so
// the first frames after the pause are neither skipped, blended with the frozen one nor paced against its time.
void pause_reset() {
  host_present_reset_state();
  host_readouts_fps_reset();
  host_readouts_forget_title();
  frame_pacer_reset(&s_frame_pacer);
  host_frame_reset_counters();
  host_turbo_audio_reset();
  sdl_audio_fadein_left = 0;
  gpu_vblank_clear_deferred_present();
  g_audio_cycle_resync = true;
  g_dynres_post_load_hold_s = 2.0;
  savestate_input_guard_arm();  // resets the local mouse too
}

// The loops begin with the local mouse off and forgotten, so a captured pointer is released to the menu.
void mouse_off() {
  psx_local_mouse_begin(sdl_window, false);
  psx_local_mouse_reset();
}

// ---- Save-state menu ------------------------------------------------------------------------------------------------
int32_t s_key_direction = 0;  // a keyboard step waiting for the next poll
struct SavestateNav {
  bool load = false, save = false, cancel = false, toggle = false;
  int held_direction = 0;
  uint32_t last_step_ms = 0;
} s_nav;

// Why saving and loading are unavailable, as the menu shows it.
const char* unavailable_reason() {
  if (savestate_title_blocked() || !psx_mod_netplay_savestates_supported())
    return "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE";
  if (psx_netplay_active() && !psx_netplay_is_host()) return "ONLY THE NETPLAY HOST CAN SAVE OR LOAD";
  return nullptr;
}

void refresh_menu() {
  psx_savestate_menu_set_unavailable(unavailable_reason());
  psx_savestate_menu_set_state(savestate_menu_open ? 1 : 0, savestate_menu_slot);
}

void select_slot(int slot) {
  savestate_menu_slot = slot;
  refresh_menu();
}

// The slot key of the number row: "1".."9" slots 0..8, "0" 9, "-" 10, "=" 11; -1 for another key.
int slot_for_key(int32_t key) {
  if (key >= '1' && key <= '9') return key - '1';
  if (key == '0') return 9;
  if (key == '-') return 10;
  if (key == '=') return 11;
  return -1;
}

// A key the menu acts on by its press; false for any other key.
bool savestate_key_acts(const HostEvent& e) {
  if (const int slot = slot_for_key(e.key); slot >= 0) {
    select_slot(slot);
    return true;
  }
  if (host_keymap_match_event(kHostKeySaveStateMenu, e.key, e.scancode, e.mods) || e.key == kHostKeyEscape ||
      e.key == kHostKeyBackspace) {
    savestate_menu_close();
    return true;
  }
  if (e.key == kHostKeyLeft || e.key == kHostKeyUp) s_key_direction = -1;
  else if (e.key == kHostKeyRight || e.key == kHostKeyDown) s_key_direction = 1;
  else if (e.key == kHostKeyReturn || e.key == kHostKeySpace) savestate_menu_submit((e.mods & kModShift) ? 1 : 0);
  else if (e.key == 'l') savestate_menu_submit(0);
  else if (e.key == 's') savestate_menu_submit(1);
  else return false;
  return true;
}

// The press the menu acted on is the menu's alone: the key does not also reach the keyboard pad (S is Circle,
// which would close the menu) until it is released.
void savestate_key_down(const HostEvent& e) {
  if (savestate_key_acts(e)) psx_keybinds_suppress_bound(e.scancode);
}

void savestate_poll(uint32_t now) {
  int16_t stick_x = 0;
  const uint16_t word = p1_menu_pad_word(&stick_x);
  const bool up_left = s_key_direction < 0 || key_held(kScLeft) || key_held(kScUp) || pressed(word, kPsxUp) ||
                       pressed(word, kPsxLeft) || stick_x < -kStickPress;
  int direction = 0;
  if (s_key_direction > 0 || key_held(kScRight) || key_held(kScDown) || pressed(word, kPsxRight) ||
      pressed(word, kPsxDown) || stick_x > kStickPress)
    direction = 1;
  else if (up_left)
    direction = -1;
  s_key_direction = 0;

  const bool load = pressed(word, kPsxCross), save = pressed(word, kPsxSquare);
  const bool toggle = hotkey_shortcut_down(1, g_hotkey_pad_save_state_menu);
  bool cancel = pressed(word, kPsxCircle);
  if (savestate_menu_ignore_toggle_release) {
    if (!toggle) savestate_menu_ignore_toggle_release = false;
  } else if (toggle && !s_nav.toggle) {
    cancel = true;
  }
  const bool new_load = load && !s_nav.load, new_save = save && !s_nav.save, new_cancel = cancel && !s_nav.cancel;
  s_nav.load = load;
  s_nav.save = save;
  s_nav.cancel = cancel;
  s_nav.toggle = toggle;
  if (new_load) savestate_menu_submit(0);
  else if (new_save) savestate_menu_submit(1);
  else if (new_cancel) savestate_menu_close();
  if (!savestate_menu_open) return;

  if (direction == 0) {
    s_nav.held_direction = 0;
  } else if (direction != s_nav.held_direction || now - s_nav.last_step_ms >= kStepRepeatMs) {
    s_nav.held_direction = direction;
    s_nav.last_step_ms = now;
    select_slot((savestate_menu_slot + direction + SAVESTATE_MENU_SLOTS) % SAVESTATE_MENU_SLOTS);
  }
}

// ---- Restored states ------------------------------------------------------------------------------------------------
uint32_t s_fmv_timeline_epoch = 0;

// The renderers' copies of VRAM follow the restored one, and no present compares against a frame from before.
void restage_renderers() {
  gl_renderer_restage_vram_after_savestate();
  vk_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
}

}  // namespace

// ---- Common ---------------------------------------------------------------------------------------------------------
extern "C" bool host_pause_refuse_netplay(void) { return psx_netplay_active() != 0; }

extern "C" void rewind_pause_present(void) {
  psx_rewind_present_tick(host_loop_ticks_ms());
  if (g_gl_active) {
    gl_renderer_set_interpolation_suspended(1);
    if (!gl_renderer_present_hold_last()) gl_renderer_present_blank();
  } else if (!g_vk_active && sdl_renderer) {
    host_present_hold_software();
  }
}

// ---- Runtime menu ---------------------------------------------------------------------------------------------------
extern "C" void runtime_menu_host_loop(void) {
  mouse_off();
  psx_sdl_audio_set_paused(sdl_audio_device, 1);

  // Buttons already held when the menu opened do not act until released and pressed again.
  bool held[6] = {}, chord = false;
  auto sample = [&](SDL_GameController* pad) {
    for (int i = 0; i < 6; ++i) held[i] = input_sdl_gamepad_button(pad, kPadCodes[i].button);
    chord = input_sdl_gamepad_button(pad, kPadBack) && input_sdl_gamepad_button(pad, kPadLeftStick);
  };
  sample(g_players[0].gamepad);

  while (psx_runtime_menu_is_open()) {
    // Tools keep their debug server while the game stands in a menu.
    debug_server_poll();
    if (!g_headless) {
      HostEvent e;
      while (host_sdl_poll_event(&e)) {
        if (e.kind == kHostEventQuit) {
          psx_runtime_menu_close();
          quit_from_loop();
        }
        if (pad_hotplug(e) || e.kind != kHostEventKeyDown) continue;
        if (!e.repeat && host_keymap_match_event(kHostKeyOpenLauncher, e.key, e.scancode, e.mods)) {
          psx_runtime_menu_close();
          continue;
        }
        const int code = e.key == kHostKeyBackspace || e.key == kHostKeyEscape ? 1
                         : e.key == kHostKeyUp                                  ? 2
                         : e.key == kHostKeyDown                                ? 3
                         : e.key == kHostKeyLeft                                ? 4
                         : e.key == kHostKeyRight                               ? 5
                         : e.key == kHostKeyReturn || e.key == kHostKeySpace    ? 6
                                                                                : -1;
        if (code >= 0) psx_runtime_menu_input(code, e.repeat ? 1 : 0);
      }
      host_sdl_update_gamepads();
      if (SDL_GameController* pad = g_players[0].gamepad) {
        const bool now_chord = input_sdl_gamepad_button(pad, kPadBack) && input_sdl_gamepad_button(pad, kPadLeftStick);
        if (now_chord && !chord) psx_runtime_menu_close();
        chord = now_chord;
        for (int i = 0; i < 6 && psx_runtime_menu_is_open(); ++i) {
          const bool down = input_sdl_gamepad_button(pad, kPadCodes[i].button);
          if (down && !held[i]) psx_runtime_menu_input(kPadCodes[i].code, 0);
          held[i] = down;
        }
      } else {
        sample(nullptr);
      }
    }
    if (loop_presents()) rewind_pause_present();
    loop_tail();
  }

  runtime_menu_chord_was = chord;
  psx_sdl_audio_set_paused(sdl_audio_device, 0);
  pause_reset();
}

// ---- Save-state menu ------------------------------------------------------------------------------------------------
extern "C" void savestate_menu_toggle(int key) {
  psx_local_mouse_reset();
  if (psx_rewind_is_open()) return;
  if (savestate_menu_open) {
    savestate_menu_close();
    return;
  }
  savestate_menu_open = true;
  savestate_menu_ignore_toggle_release = true;
  savestate_menu_open_key = key;
  refresh_menu();
}

extern "C" void savestate_menu_close(void) {
  savestate_menu_open = false;
  s_key_direction = 0;
  refresh_menu();
  host_osd_push("Save states closed", 800);
}

extern "C" int savestate_menu_submit(int save) {
  const int rc = savestate_submit_slot(savestate_menu_slot, save);
  if (rc != 0 && savestate_menu_open) {
    savestate_menu_open = false;
    s_key_direction = 0;
    refresh_menu();
  }
  return rc;
}

extern "C" int savestate_menu_selected_slot(void) { return savestate_menu_slot; }

extern "C" int savestate_submit_slot(int slot, int save) {
  if (savestate_title_blocked() || !psx_mod_netplay_savestates_supported()) {
    host_osd_push("Save states are unavailable in this game mode", 1800);
    return 0;
  }
  const bool netplay = psx_netplay_active() != 0;
  if (slot == SAVESTATE_MENU_QUICK_SLOT && netplay) {
    host_osd_push("Use the Save states menu during netplay", 1800);
    return 0;
  }
  if (netplay && !psx_netplay_is_host()) {
    host_osd_push("Save states are host-only in netplay", 1500);
    return 0;
  }
  if (save) return netplay ? psx_netplay_request_save(slot) : savestate_request_save(slot);
  if (!savestate_slot_exists(slot)) {
    char text[32];
    if (slot == SAVESTATE_MENU_QUICK_SLOT) std::snprintf(text, sizeof text, "No quick save exists");
    else std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
    host_osd_push(text, 1200);
    return 0;
  }
  savestate_input_guard_arm();
  return netplay ? psx_netplay_request_load(slot) : savestate_request_load(slot);
}

extern "C" void savestate_menu_host_pause_loop(void) {
  stop_jogcon_effects();
  mouse_off();
  // Held states and the open key start from what is down now, so the toggle that opened the menu does nothing.
  int16_t stick_x = 0;
  const uint16_t word = p1_menu_pad_word(&stick_x);
  s_nav = SavestateNav{};
  s_nav.load = pressed(word, kPsxCross);
  s_nav.save = pressed(word, kPsxSquare);
  s_nav.cancel = pressed(word, kPsxCircle);
  s_nav.toggle = hotkey_shortcut_down(1, g_hotkey_pad_save_state_menu);
  refresh_menu();

  while (savestate_menu_open) {
    debug_server_poll();
    HostEvent e;
    while (!g_headless && host_sdl_poll_event(&e)) {
      psx_local_mouse_event(*e.sdl);
      if (e.kind == kHostEventQuit) quit_from_loop();
      if (pad_hotplug(e)) continue;
      if (e.kind == kHostEventKeyUp) {
        if (savestate_menu_open_key && e.key == savestate_menu_open_key) savestate_menu_open_key = 0;
        continue;
      }
      if (e.kind != kHostEventKeyDown || e.repeat) continue;
      if (savestate_menu_open_key && e.key == savestate_menu_open_key) continue;  // still down since it opened
      savestate_key_down(e);
      if (!savestate_menu_open) break;
    }
    if (!savestate_menu_open) break;
    host_sdl_update_gamepads();
    savestate_poll(host_loop_ticks_ms());
    if (!savestate_menu_open) break;
    if (loop_presents()) rewind_pause_present();
    loop_tail();
  }
  psx_local_mouse_reset();
  savestate_input_guard_arm();
}

// ---- Rewind ---------------------------------------------------------------------------------------------------------
extern "C" void rewind_poll_nav(uint32_t now_ms) {
  int16_t stick_x = 0;
  const uint16_t word = p1_menu_pad_word(&stick_x);
  const bool left = pressed(word, kPsxLeft) || key_held(kScLeft) || stick_x < -kStickPress;
  const bool right = pressed(word, kPsxRight) || key_held(kScRight) || stick_x > kStickPress;
  const bool accept = pressed(word, kPsxCross) || key_held(kScReturn) || key_held(kScSpace);
  const bool cancel = pressed(word, kPsxCircle) || pressed(word, kPsxSelect) || pressed(word, kPsxR3) ||
                      key_held(kScEscape) || key_held(kScBackspace);
  psx_rewind_nav_held(left, right, accept, cancel, now_ms);
}

extern "C" void rewind_host_pause_loop(void) {
  stop_jogcon_effects();
  mouse_off();
  while (psx_rewind_is_open()) {
    debug_server_poll();
    if (g_headless) {
      rewind_poll_nav(host_loop_ticks_ms());
      host_soft_exit_poll();
      host_sdl_delay(1);
      continue;
    }
    HostEvent e;
    while (host_sdl_poll_event(&e)) {
      psx_local_mouse_event(*e.sdl);
      if (e.kind == kHostEventQuit) quit_from_loop();
      if (pad_hotplug(e)) continue;
      if (e.kind == kHostEventKeyDown && !e.repeat &&
          host_keymap_match_event(kHostKeyRewind, e.key, e.scancode, e.mods))
        psx_rewind_toggle();
    }
    host_sdl_update_gamepads();
    rewind_poll_nav(host_loop_ticks_ms());
    rewind_pause_present();
    loop_tail();
  }
  psx_local_mouse_reset();
  savestate_input_guard_arm();
}

// ---- Host pause -----------------------------------------------------------------------------------------------------
extern "C" void host_pause_loop(void) {
  mouse_off();
  psx_sdl_audio_set_paused(sdl_audio_device, 1);
  while (psx_host_pause_depth() > 0) {
    debug_server_poll();
    HostEvent e;
    while (!g_headless && host_sdl_poll_event(&e)) {
      psx_local_mouse_event(*e.sdl);
      if (psx_host_input_sink_dispatch(e.sdl)) continue;
      if (e.kind == kHostEventQuit) quit_from_loop();
      pad_hotplug(e);
    }
    host_pause_service();
    if (!g_headless) rewind_pause_present();
    loop_tail();
  }
  psx_sdl_audio_set_paused(sdl_audio_device, 0);
  pause_reset();
}

// ---- Restored states ------------------------------------------------------------------------------------------------
extern "C" uint32_t psx_fmv_timeline_epoch(void) { return s_fmv_timeline_epoch; }

// After a successful savestate or rewind load, on the guest thread: the session's per-load state follows the
// restored machine (projection, local mouse, the mod plan's writes and plugins), and presentation starts again as
// after a pause, except that the first frame is presented even if it looks unchanged. A 24-bit movie on screen
// keeps playing: the cut-over treats it as already running, so its next frames are not blanked.
extern "C" void psx_frontend_on_savestate_loaded(void) {
  ++s_fmv_timeline_epoch;
  psx_projection_reset_session();
  psx_local_mouse_reset();
  mod_runtime_on_savestate_loaded();
  g_dynres_post_load_hold_s = 2.0;
  s_disabled_frame_presented = false;
  s_force_present_after_load = true;
  smooth_60_reset();
  frame_pacer_reset(&s_frame_pacer);
  host_readouts_fps_reset();
  g_audio_cycle_resync = true;
  gpu_depth24_on_savestate_loaded();
  s_d24_cutover_blank = 0;
  s_d24_saw_gap = 0;
  s_d24_prev_mdec = gpu_display_is_depth24() ? 1 : 0;
  restage_renderers();
  post_load_probe_arm();
}

// After a rollback snapshot load: the same for a movie in progress (24-bit display, MDEC busy in the last 8 vblanks,
// a pending movie or an XA stream), so the re-simulated frames neither blank nor skip its pictures.
extern "C" void psx_frontend_on_rb_snap_loaded(void) {
  ++s_fmv_timeline_epoch;
  g_audio_cycle_resync = true;
  s_d24_cutover_blank = 0;
  const bool d24 = gpu_display_is_depth24() != 0, mdec = mdec_recently_active(8) != 0;
  if (d24 || mdec || cdrom_fmv_stream_pending() || cdrom_xa_stream_active()) {
    s_d24_saw_gap = 0;
    s_d24_prev_mdec = d24 || mdec ? 1 : 0;
    s_disabled_frame_presented = false;
    s_force_present_after_load = true;
  }
  restage_renderers();
}
