// Gamepad evaluation: the PlayStation view of one SDL gamepad through a source map (the active-low button word and
// the four stick bytes), the sticks of every connected gamepad for the development switch, and whether a host
// shortcut chord is held on player 1's gamepad. No state of its own. Called every frame by pad capture, player
// devices and the host front end. Main (guest) thread; SDL's gamepad state is pumped by the host frame first.
//
// Stick bytes: 0..255 with 128 at rest, 0 = left or up; a quadruple is left X, left Y, right X, right Y.
#pragma once
#include <cstdint>

#include "input/input_config.h"

// A source evaluation's threshold: `threshold` when above 0, else controller_deadzone.
int32_t gamepad_threshold(int32_t threshold);
// A player's stick and source threshold: its axis_threshold when at least 1, else controller_deadzone.
int32_t player_axis_threshold(const PlayerInput& player);

// The active-low button word of `pad` through `map`; 0xFFFF for a null pad. Button sources whose bit is set in
// `skip_buttons` are ignored; in analog mode the stick axes (0..3) press nothing, in digital mode the stick
// directions also press the d-pad.
uint16_t controller_pad_buttons(const PsxSourceMap& map, SDL_GameController* pad, bool analog, int threshold,
                                uint32_t skip_buttons);

// The four stick bytes of a player: a keyboard player's held stick keys (player_number 1-based), a gamepad player's
// sticks (natively converted, or driven fully by the sources of a remapped stick), else centred.
void pad_sticks_for(const PlayerInput& player, int player_number, uint8_t out[4]);

// Overlays the sticks of every connected gamepad onto `out` (the development switch's stick source): each stick
// off centre replaces its pair; the last one wins. Gamepads nobody had open are opened and stay open.
void dev_any_controller_sticks(uint8_t out[4]);

// Host shortcut indices: 0 rewind, 1 save states, 2 fast-forward, 3 fast-forward toggle.
// Whether the pad shortcut `code` (1..26 Back + button code-1, 100..111 Back + an axis half, 1000 + a button mask)
// is held on player 1's gamepad. A single-button chord needs Back unless the shortcut is direct (a mod allowed it,
// and for rewind the player enabled rewind and the title does not block it).
bool hotkey_shortcut_down(int shortcut_index, int code);

// The per-device map of a gamepad GUID (its [mapping.<guid>] section), else the default map.
const PsxSourceMap& controller_map_for_guid(const char* guid);

// Calls `fn(pad, guid)` for every connected joystick SDL recognises as a gamepad, in enumeration order, with its
// controller (opened when nobody had it open; it then stays open) and its GUID text. Skips one that cannot open.
template <typename Fn>
void for_each_connected_gamepad(Fn&& fn);

// ---- implementation of the template ----
SDL_GameController* gamepad_for_index(int index, char guid[40]);
template <typename Fn>
void for_each_connected_gamepad(Fn&& fn) {
  const int n = input_sdl_joystick_count();
  for (int i = 0; i < n; ++i) {
    char guid[40];
    if (SDL_GameController* pad = gamepad_for_index(i, guid)) fn(pad, guid);
  }
}
