// Gamepad texts and the gamepad choices the controller views share: the label of a gamepad binding code and of an
// SDL gamepad button, the last gamepad poll of the frame loop, and the input-source items of a player's combo.
// Main thread, inside the frame loop.
#pragma once
#include <stddef.h>

#include "launcher_input.h"
#include "launcher_model.h"

// The text of gamepad binding code `code` into `out` (always terminated when `out_size` is not 0, cut to fit):
// 1..99 the button code - 1 ("a", "select"), 100..999 an axis direction ("leftx+", "lefty-"), 1000 and above the
// buttons of the chord mask code - 1000 from bit 0 up joined by " + " (at most 95 characters), else "(unbound)".
// Returns what snprintf reports for the whole text, so a result of `out_size` or more means it was cut.
int settings_pad_label(int code, char* out, size_t out_size);
// A constant text for SDL gamepad button `button`: SDL's name with "back" as "select", "leftstick" / "rightstick"
// as "l3" / "r3", "leftshoulder" / "rightshoulder" as "l1" / "r1"; "button" when SDL has no name. Never null.
const char* settings_pad_button_label(int button);

namespace launcher_views {
// The frame loop's last gamepad poll, in SDL's order; refreshed once a frame before the views draw.
extern LauncherGamepadInfo g_pads[LAUNCHER_MAX_OPEN_PADS];
extern int g_pad_count;
}  // namespace launcher_views

// Whether player `player` (0-based) has a gamepad, and its SDL instance id into `id`: the one opened for it
// (`player_pad`), else the polled one of its remembered GUID while its source is a gamepad. SDL2 numbers the first
// pad 0, the same as "none" in `player_pad`, so the GUID is what finds that pad.
bool launcher_views_player_gamepad(const LauncherModel* m, int player, uint32_t* id);
// The first record of the last poll that is player `player`'s gamepad: its instance id is the player's non-zero
// `player_pad`, or its GUID the player's remembered one. Null when none is connected (whatever the source).
const LauncherGamepadInfo* launcher_views_polled_pad(const LauncherModel* m, int player);

// The items of an open input-source combo for player `player` (0-based): None, Keyboard (or Keyboard and
// Keyboard + Mouse for player 1 of a mouse game), then every remembered or connected gamepad; a gamepad another
// shown player uses is disabled. The caller owns the combo.
void draw_source_selectables(LauncherModel* m, int player);
