// The loops the host frame stands in while the guest must not run: the runtime disc menu's loop (keyboard and
// player 1's gamepad fed to the menu, the frozen frame presented about every 8 ms, audio paused) and the pause
// reset after it. Entered from the host frame through held_still; main (guest) thread inside the vblank callback.
#include "cdrom_spu/audio_host.h"
#include "cdrom_spu/sdl_audio.h"
#include "core/psx_devices.h"
#include "debug/debug_server.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "host/disc_tray.h"
#include "host/host_frame.h"
#include "host/host_frame_neighbours.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "input/host_hotkeys.h"
#include "input/input_config.h"
#include "input/input_sdl.h"
#include "input/local_mouse.h"
#include "input/player_devices.h"
#include "state/rewind.h"

namespace {

// SDL's gamepad button numbers, and the menu code each navigation button sends.
constexpr int kPadSouth = 0, kPadEast = 1, kPadBack = 4, kPadLeftStick = 7, kPadUp = 11, kPadDown = 12,
              kPadLeft = 13, kPadRight = 14;
constexpr struct {
  int button, code;
} kPadCodes[] = {{kPadEast, 1}, {kPadUp, 2}, {kPadDown, 3}, {kPadLeft, 4}, {kPadRight, 5}, {kPadSouth, 6}};

// The runtime menu's code for a key, -1 for none.
int menu_code(int32_t key) {
  switch (key) {
    case kHostKeyBackspace:
    case kHostKeyEscape: return 1;
    case kHostKeyUp: return 2;
    case kHostKeyDown: return 3;
    case kHostKeyLeft: return 4;
    case kHostKeyRight: return 5;
    case kHostKeyReturn:
    case kHostKeySpace: return 6;
    default: return -1;
  }
}

// The frozen frame again: the held picture with the on-screen display and the menu picture over it.
void present_frozen() {
  psx_rewind_present_tick(uint32_t(host_sdl_ticks_ms()));
  if (g_gl_active) {
    gl_renderer_set_interpolation_suspended(1);
    if (!gl_renderer_present_hold_last()) gl_renderer_present_blank();
  } else if (!g_vk_active && sdl_renderer) {
    host_present_hold_software();
  }
}

// After a loop that stopped the guest: presentation, pacing, audio and input start again as after a load.
void pause_reset() {
  host_present_reset_state();
  host_readouts_fps_reset();
  host_readouts_forget_title();
  frame_pacer_reset(&s_frame_pacer);
  host_frame_reset_counters();
  sdl_audio_fadein_left = 0;
  gpu_vblank_clear_deferred_present();
  g_audio_cycle_resync = true;
  g_dynres_post_load_hold_s = 2.0;
  psx_local_mouse_reset();
}

}  // namespace

extern "C" void runtime_menu_host_loop(void) {
  psx_local_mouse_begin(sdl_window, false);
  psx_local_mouse_reset();
  psx_sdl_audio_set_paused(sdl_audio_device, 1);

  // Buttons already held when the menu opened do not act until released and pressed again.
  bool held[6] = {}, chord = false;
  auto sample = [&](SDL_GameController* pad) {
    for (int i = 0; i < 6; ++i) held[i] = input_sdl_gamepad_button(pad, kPadCodes[i].button);
    chord = input_sdl_gamepad_button(pad, kPadBack) && input_sdl_gamepad_button(pad, kPadLeftStick);
  };
  sample(g_players[0].gamepad);

  while (psx_runtime_menu_is_open()) {
    // Tools keep their debug server while the game stands in the menu.
    debug_server_poll();
    if (!g_headless) {
      HostEvent e;
      while (host_sdl_poll_event(&e)) {
        if (e.kind == kHostEventQuit) {
          psx_runtime_menu_close();
          host_orderly_exit("sdl_window_close", 0);
        }
        if (e.kind == kHostEventPadRemoved) {
          close_player(g_players[0]);
          close_player(g_players[1]);
          refresh_player_devices();
        } else if (e.kind == kHostEventPadAdded) {
          refresh_player_devices();
        } else if (e.kind == kHostEventKeyDown) {
          if (!e.repeat && host_keymap_match_event(kHostKeyOpenLauncher, e.key, e.scancode, e.mods)) {
            psx_runtime_menu_close();
            continue;
          }
          const int code = menu_code(e.key);
          if (code >= 0) psx_runtime_menu_input(code, e.repeat ? 1 : 0);
        }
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
    if (!g_headless || g_gl_active) present_frozen();
    starvation_watchdog_heartbeat();
    host_sdl_delay(g_headless ? 1 : 8);
  }

  runtime_menu_chord_was = chord;
  psx_sdl_audio_set_paused(sdl_audio_device, 0);
  pause_reset();
}
