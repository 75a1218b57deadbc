/* The binding front end: the layer between the controller page and the binding stores. It picks the stores of the
 * running game's console profile, passes captured keys, gamepad sources and hotkeys into them, and keeps the
 * model's display rows (key_label, key_label_alt, pad_label, camera_label, hotkey_label) in step with them. For the
 * PSX profile it also ties gamepad players to physical gamepads by GUID and keeps their remembered profiles in
 * input.ini.
 *
 * Players are numbered 1..8 and inputs from 0 unless a comment says otherwise; out-of-range players, inputs and
 * indexes, and operations of another console than the model's, do nothing. Every change goes to its file at once.
 * Launcher UI thread only; no lock. */
#ifndef TOVRIK_LAUNCHER_BINDS_H
#define TOVRIK_LAUNCHER_BINDS_H

#include <stdint.h>

#include "launcher_input.h"
#include "launcher_model.h"
#include "rui_pad_binds.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The keys of the host hotkeys 0..19 in config.ini's "KeyMap" section ("Fullscreen" ... "QuickLoad"). */
extern const char* const kHotkeyKey[LAUNCHER_HOTKEYS];

/* ---- Loading and display rows ------------------------------------------------------------------------------------ */

/* Remembers config.ini (null or "": "config.ini") and the console's binding file (null or "": the console's default
 * file; for PSX "keybinds.ini", with input.ini beside it), loads the console's stores, fills every display row and
 * reads the hotkey labels from config.ini's KeyMap sections (each the last assignment of its key, as the game reads
 * them). */
void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path);
/* reload_player_display for players 1..8. */
void launcher_binds_refresh(LauncherModel* m);
/* Refills the player's key, alternate and pad labels from the stores. */
void reload_player_display(LauncherModel* m, int32_t player);
/* The label of a key code: "(unbound)" for 0 (and a code SDL has no name for), "Mouse1".."Mouse5" for 513..517,
 * else SDL's scancode name. Static text, never null. */
const char* scancode_label(int32_t code);

/* ---- Captured bindings ------------------------------------------------------------------------------------------- */

/* A captured key as the input's primary binding. */
void launcher_binds_set_button(LauncherModel* m, int32_t player, int32_t input, int32_t code);
/* A captured key in slot 0 (primary) or 1 (alternate); PSX and Game Boy profiles. */
void launcher_binds_set_button_slot(LauncherModel* m, int32_t player, int32_t input, int32_t slot, int32_t code);
/* A captured gamepad source: kind 0 clears, 1 SDL button `code`, 2 SDL axis `code` in the direction's sign. For PSX
 * it lands in the profile of the player's own gamepad (created from the base mapping on first use); a player
 * without a gamepad GUID changes nothing. */
void launcher_binds_set_pad_button(LauncherModel* m, int32_t player, int32_t input, int32_t kind, int32_t code,
                                   int32_t direction);
/* Hotkey 0..19 from a captured key code (0 unbinds) and SDL key modifiers: "Ctrl+", "Alt+", "Shift+" and SDL's key
 * name into config.ini's KeyMap section, and into its label. The assignment the game uses (the last one in any KeyMap
 * section) is replaced; without one the line is placed as launcher_ini_kv_write places it. A key whose name holds a
 * comma (",", "Keypad ,") is refused, since the game splits the value at commas: config.ini and the label keep the
 * old binding, and the model's hotkey_notice (otherwise cleared) and a line on standard error say why. */
void launcher_binds_set_hotkey(LauncherModel* m, int32_t index, int32_t keycode, uint32_t modifiers);
/* The player's bindings back to the console's defaults; for PSX a player with a gamepad GUID resets only that
 * gamepad's profile. */
void launcher_binds_reset_player(LauncherModel* m, int32_t player);
/* PSX: writes keybinds.ini from the keyboard store and refills the player's rows. */
void launcher_binds_save_psx_keyboard(LauncherModel* m, int32_t player);
/* N64 only: one slot (`field` 0 primary, 1 alternate) of input 0..17 as `kind` and `value` of input.cfg, on the
 * gamepad device when the kind is not a key and the player is on a gamepad, else on the keyboard. */
void launcher_binds_set_field(LauncherModel* m, int32_t player, int32_t input, int32_t field, int32_t kind,
                              int32_t value);
/* NES outside assist mode: camera key 0..11, its defaults, and the 12 camera labels from the store. */
void launcher_binds_set_camera(LauncherModel* m, int32_t index, int32_t code);
void launcher_binds_reset_camera(LauncherModel* m);
void launcher_binds_refresh_camera(LauncherModel* m);
/* The light gun's two switches into the NES binding file. */
void launcher_binds_set_zapper(int32_t mouse, int32_t crosshair);

/* ---- PSX gamepad players ------------------------------------------------------------------------------------------
 * Each does nothing unless the profile is "psx". `pads` is the connected list in polling order (at most 8). */

/* Every frame after polling: gives shown gamepad players without a GUID a gamepad (a connected one not claimed by
 * another player, else a remembered one), follows each player's gamepad as it comes and goes and keeps its shown
 * name usable. Answers from the loaded store: input.ini is written only when a gamepad's name changes. */
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int32_t count);
/* Fills missing gamepad names of gamepad players from input.ini, else with the fallback name. */
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m);
/* Player index 0..7 (clamped): the remembered name and dead zone of the player's gamepad into the model. */
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int32_t player_index);
/* Saves the player's gamepad profile: its name (or the fallback name), custom flag and dead zone. */
void launcher_binds_save_psx_gamepad(LauncherModel* m, int32_t player);
/* Renames the player's gamepad profile with a name of the user's choice. */
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int32_t player, const char* name);
/* Deletes the player's gamepad profile; every gamepad player that used its GUID moves to the keyboard. */
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int32_t player);
/* Before the game starts: gives gamepad players without a GUID a connected gamepad and saves every gamepad
 * player's profile, so the runtime finds a "[mapping.<guid>]" section with its name and dead zone for each. */
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int32_t count);
int32_t launcher_binds_psx_known_count(void);
int32_t launcher_binds_psx_known_at(int32_t i, char* guid_out, int32_t guid_len, char* label_out, uint32_t label_len);
/* 0 for a null or empty GUID. */
int32_t launcher_binds_psx_name_is_custom(const char* guid);

/* ---- SNES gamepads (players 1..2; their profiles live in config.ini) --------------------------------------------- */

/* 1 when the player's GUID has a non-empty "Controls" or "Name" in its profile section. */
int launcher_binds_snes_profile_exists(const LauncherModel* m, int32_t player);
/* Every frame: gives gamepad players without a GUID a connected gamepad the other player does not hold (and applies
 * its profile), and keeps each gamepad player's name and instance current. */
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads, int32_t count);
/* The profile's map, dead zone (10 without one) and name into the player's active map and model fields. */
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int32_t player);
void launcher_binds_save_snes_gamepad(LauncherModel* m, int32_t player);
void launcher_binds_rename_snes_gamepad(LauncherModel* m, int32_t player, const char* name);
/* Empties the profile's values; the section stays. */
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int32_t player);

/* ---- N64 gamepads: the PSX operations of the same name on the N64 gamepad store ----------------------------------- */

void launcher_binds_save_n64_gamepad(LauncherModel* m, int32_t player);
void launcher_binds_rename_n64_gamepad(LauncherModel* m, int32_t player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* m, int32_t player);

#ifdef __cplusplus
}

#include <stddef.h>

namespace launcher_core {
// The remembered config.ini; the binding file (the console's default file when none was given) and input.ini
// beside it, as the stores use them.
const char* binds_config_file();
const char* binds_keyboard_file(const LauncherModel* m);
const char* binds_psx_input_ini(const LauncherModel* m);
// The SNES config token of a captured gamepad source (kind 0 clears); false when the source has none.
bool snes_capture_token(int32_t kind, int32_t code, int32_t direction, char* out, size_t size);
// True when the model's console profile id is `id` (any letter case); a model without a profile has no id.
bool binds_console_is(const LauncherModel* m, const char* id);
// Text `src` into a display label (at most 31 characters).
void binds_set_label(char (&label)[32], const char* src);
// The gamepad-profile requests of the controller page on one console's gamepad store (`ini` its file): save the
// player's profile (name or fallback name, custom flag, dead zone; needs a gamepad player with a GUID), rename it
// (needs a GUID and a name), delete it and move every gamepad player of that GUID to the keyboard (needs a GUID).
// Save and delete answer whether they acted.
bool binds_save_gamepad(LauncherModel* m, int32_t player, const RuiPadSpec* spec, const char* ini);
void binds_rename_gamepad(LauncherModel* m, int32_t player, const char* name, const RuiPadSpec* spec,
                          const char* ini);
bool binds_delete_gamepad(LauncherModel* m, int32_t player, const RuiPadSpec* spec, const char* ini);
}  // namespace launcher_core
#endif

#endif
