// The front end's save-state pieces that the pads and the savestate queue reach in every program: the save-state
// menu's open flag, the post-load input guard with the loops' clock, and the notices of save and load results.
// Called by the pad path each sample, by the savestate queue at its safe point and by the host's pause loops. Main
// (guest) thread.
#include <cstdio>

#include "core/machine_state_calls.h"
#include "host/osd.h"
#include "host/pause_loops.h"
#include "host/savestate_ui.h"
#include "input/input_config.h"
#include "input/input_sdl.h"
#include "input/keybinds.h"
#include "input/local_mouse.h"

bool savestate_menu_open = false;
uint32_t g_savestate_input_guard_min_until = 0, g_savestate_input_guard_max_until = 0;

namespace {

uint32_t (*s_clock)(void) = nullptr;

// SDL2's scancodes of the keys that confirm a load or close a menu: Return, keypad Enter, Space, L.
constexpr int kConfirmScancodes[] = {40, 88, 44, 15};
// Buttons counted as held: SDL3's 0..25 (SDL2 has no 21..25, which never report down).
constexpr int kGamepadButtons = 26;

bool any_gamepad_button_held() {
  for (int i = 0; i < input_sdl_joystick_count(); ++i) {
    if (!input_sdl_joystick_is_gamepad(i)) continue;
    SDL_GameController* pad = input_sdl_gamepad_from_instance(input_sdl_joystick_instance(i));
    // A pad nobody has open is opened for the check and stays open: found by its instance next time, so each pad
    // holds one handle however often the guard asks.
    if (!pad) pad = input_sdl_gamepad_open(i);
    if (!pad) continue;
    for (int b = 0; b < kGamepadButtons; ++b)
      if (input_sdl_gamepad_button(pad, b)) return true;
  }
  return false;
}

bool confirming_input_held() {
  const uint8_t* keys = input_sdl_device_state()->keyboard_state();
  if (keys)
    for (int sc : kConfirmScancodes)
      if (keys[sc]) return true;
  for (uint32_t p = 0; p < 2; ++p)
    if (g_players[p].source == 1 && psx_keybinds_pad_word(keys, p + 1) != 0xFFFF) return true;
  return any_gamepad_button_held();
}

}  // namespace

extern "C" {

uint32_t host_loop_ticks_ms(void) { return s_clock ? s_clock() : uint32_t(input_sdl_now_ns() / 1000000u); }

void host_loop_set_clock(uint32_t (*now_ms)(void)) { s_clock = now_ms; }

void savestate_input_guard_arm(void) {
  psx_local_mouse_reset();
  const uint32_t now = host_loop_ticks_ms();
  g_savestate_input_guard_min_until = now + 90;
  g_savestate_input_guard_max_until = now + 700;
  if (!g_savestate_input_guard_max_until) g_savestate_input_guard_max_until = 1;  // 0 means "no guard"
}

// The key or button that confirmed a load or closed a menu must not reach the guest as a fresh press: the guard
// holds at least 90 ms, then until nothing is held, and never beyond 700 ms.
int savestate_input_guard_active(void) {
  if (!g_savestate_input_guard_max_until) return 0;
  const uint32_t now = host_loop_ticks_ms();
  if (int32_t(now - g_savestate_input_guard_max_until) < 0) {
    if (int32_t(now - g_savestate_input_guard_min_until) < 0) return 1;
    if (confirming_input_held()) return 1;
  }
  g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
  return 0;
}

void psx_frontend_on_savestate_notify(int op, int slot, int success) {
  const bool load = op != 0;
  if (success && !load) psx_savestate_menu_note_slots_changed();
  if (success && load) savestate_input_guard_arm();  // resets the local mouse too
  char text[48];
  if (slot == SAVESTATE_MENU_QUICK_SLOT)
    std::snprintf(text, sizeof text, "%s",
                  load ? (success ? "Quick loaded" : "Quick load failed")
                       : (success ? "Quick saved" : "Quick save failed"));
  else
    std::snprintf(text, sizeof text, load ? (success ? "Loaded slot %d" : "Load failed slot %d")
                                          : (success ? "Saved slot %d" : "Save failed slot %d"),
                  slot + 1);
  host_osd_push(text, 2000);
}

void psx_frontend_on_savestate_refused(int, int, const char* text) { host_osd_push(text, 3000); }
}
