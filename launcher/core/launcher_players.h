/* The save panel's two memory-card slots and the controller page: each player's input source, controller mode
 * and dead zone, the multitap, the mouse, binding capture (one button, every button in order, assist bindings,
 * hotkeys and camera bindings), and the constant names these rows show. Captured codes go into the working
 * settings; the binding stores save them. A null model is ignored (0, "" or the named text). UI thread only. */
#ifndef TOVRIK_LAUNCHER_PLAYERS_H
#define TOVRIK_LAUNCHER_PLAYERS_H

#include "launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Map-all's walk over the PSX buttons (indices of kPsxPadButtons): d-pad, left stick, face buttons, right stick,
 * shoulders, Start, Select, L3, R3. */
extern const int32_t kPsxGamepadBindOrder[24];

/* ---- Memory cards (slot 0 or 1; other slots are ignored) -------------------------------------------------------- */

/* Stores the card path (null as ""), forgets the new-card mark and inspects the card. A path longer than 511 bytes
 * is refused: the slot keeps its card, the job error says why. */
void launcher_model_set_memcard_path(LauncherModel* m, int32_t slot, const char* path);
/* Flips memcard_enabled of the slot between 0 and 1. */
void launcher_model_toggle_memcard(LauncherModel* m, int32_t slot);
/* Creates a blank card file at `path` (which must not exist) and points the slot at it, inspected and marked new.
 * 0 on success; -1 for a bad slot, an empty path or one longer than the slot holds (511 bytes), and the
 * formatter's -1 when the file cannot be created or written whole: the slot is then unchanged. */
int32_t launcher_model_new_memcard(LauncherModel* m, int32_t slot, const char* path);
/* The save panel's used-block mask (bit i: block i of 15): the inspected card's; 0 for a new card or when the
 * runtime inspects cards but this one was not read; the profile's own answer; else a preview mask (0x25, 0x09). */
int32_t launcher_model_memcard_blocks_used(const LauncherModel* m, int32_t slot);

/* ---- Players (player 0..7, clamped) ------------------------------------------------------------------------------- */

/* The player tabs shown: the player count in 1..8, 2 for a PSX game beyond two players without the multitap; 1 for
 * a null model. */
int32_t launcher_model_visible_player_count(const LauncherModel* m);
int launcher_model_multitap_available(const LauncherModel* m); /* PSX and more than two players */
int launcher_model_multitap_enabled(const LauncherModel* m);
/* Flips the multitap when available and pulls the controller tab below the new visible count. */
void launcher_model_toggle_multitap(LauncherModel* m);
/* Beyond two PSX players, unless every player is locked to digital pads. */
int launcher_model_multitap_analog_available(const LauncherModel* m);
int launcher_model_multitap_analog_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap_analog(LauncherModel* m);
/* Sets the controller mode of the player's port: port 1 for player 1 (0 or less), port 2 for every other player
 * (the multitap's seats follow port 2). Only with modes offered per player. With profile pad types the mode must
 * be a type id; without, 2 (digital) is always stored, and analog (any mode below 2) only while the port's player
 * does not use the keyboard. */
void launcher_model_set_pad_mode(LauncherModel* m, int32_t player, int32_t mode);
/* The player's bindable buttons: the profile's count (at most 24, 12 without a profile), or that of the pad type
 * its port uses. */
int32_t launcher_model_active_button_count(const LauncherModel* m, int32_t player);
/* Source none → keyboard → gamepad → none; the clamped player. A new keyboard source makes the pad digital and a
 * new gamepad analog where modes are per player without pad types. */
int32_t launcher_model_cycle_player_src(LauncherModel* m, int32_t player);
/* Source = type (0 none, 1 keyboard, 2 gamepad, clamped). A gamepad keeps its device index (pad_instance = index
 * + 1), its name (null or "": "Gamepad", at most 63 bytes) and GUID text (at most 39); other sources clear them. */
void launcher_model_set_source(LauncherModel* m, int32_t player, int32_t type, uint32_t device_index,
                               const char* display_name, const char* gamepad_guid);
/* Keyboard + mouse for player 1 (on) or keyboard alone. Only with mouse_offered. */
void launcher_model_set_mouse_source(LauncherModel* m, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value); /* 0.01..0.5; NaN ignored */
void launcher_model_toggle_mouse_invert_x(LauncherModel* m);
void launcher_model_toggle_mouse_invert_y(LauncherModel* m);
/* Target of mouse button 0..2; a negative code unbinds (-1). */
void launcher_model_set_mouse_bind(LauncherModel* m, int32_t index, int32_t code);
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value); /* gyro_offered: 0.25..4; NaN ignored */
/* Adds `delta` to the player's dead zone, clamped to 0..100; the new value (0 for a null model). */
int32_t launcher_model_deadzone_delta(LauncherModel* m, int32_t player, int32_t delta);
void launcher_model_set_deadzone(LauncherModel* m, int32_t player, int32_t value);

/* ---- Capture ----------------------------------------------------------------------------------------------------- */

/* Starts a key capture of `button` when it is below the profile's button count (at most 24, 12 without a
 * profile), ending assist, hotkey and camera captures; returns that button count. */
int32_t launcher_model_begin_capture(LauncherModel* m, int32_t button);
/* The same for the alternate key slot when `slot` is 1; 1 when it was. */
int launcher_model_begin_capture_slot(LauncherModel* m, int32_t button, int32_t slot);
/* The same for a gamepad input; a button out of range switches an active capture to the gamepad. Returns the
 * button count. */
int32_t launcher_model_begin_pad_capture(LauncherModel* m, int32_t button);
/* PSX only: walks every button in kPsxGamepadBindOrder, from the gamepad for a player with a remembered gamepad,
 * else from the keyboard. */
void launcher_model_begin_map_all(LauncherModel* m);
/* The walk's next button; after the 24th it ends with the capture. */
void launcher_model_map_all_advance(LauncherModel* m);
/* Captures assist binding `index` (below assist_count), from the gamepad when `pad` is set. */
void launcher_model_begin_assist_capture(LauncherModel* m, int32_t index, int pad);
/* Stores a captured key (key capture only) into assist_key or the controller tab's key_bind. */
void launcher_model_set_captured_key(LauncherModel* m, int32_t code);
/* Stores a captured gamepad code (pad capture only) into assist_pad or the controller tab's pad_bind. */
void launcher_model_set_captured_pad(LauncherModel* m, int32_t code);
/* The code stored for gamepad button `button` on assist binding `index`: 0 for buttons 32 and above, (1 << button)
 * + 1000 on the game's mask-coded binding, else button + 1. */
int32_t launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int32_t index, int32_t button);
/* With assist bindings offered and a defaults snapshot: the player's 24 key and pad codes from the snapshot. */
void launcher_model_reset_player_bindings(LauncherModel* m, int32_t player);
/* The model's assist defaults into assist_key and assist_pad. */
void launcher_model_reset_assist_bindings(LauncherModel* m);
/* Ends every button capture and the walk. */
void launcher_model_cancel_capture(LauncherModel* m);
/* Captures hotkey 0..19 (other indices ignored), ending button and camera captures; the last refusal's notice goes. */
void launcher_model_begin_hk_capture(LauncherModel* m, int32_t hotkey);
void launcher_model_cancel_hk_capture(LauncherModel* m);
/* Captures camera binding 0..11 (other indices ignored), ending button and hotkey captures. */
void launcher_model_begin_camera_capture(LauncherModel* m, int32_t index);
void launcher_model_cancel_camera_capture(LauncherModel* m);

/* ---- Names -------------------------------------------------------------------------------------------------------- */

/* "None", "Keyboard" ("Keyboard + Mouse" for player 1 with the mouse), or the gamepad's name, else its GUID, else
 * "Gamepad". */
const char* launcher_model_player_src_label(const LauncherModel* m, int32_t player);
const char* launcher_button_name(int32_t index); /* "Up" … "Select"; "?" outside 0..11 */
const char* launcher_hotkey_name(int32_t index); /* "Fullscreen" … "Quick load"; "?" outside 0..19 */
/* The text for a netplay start refusal code; `relay_connected` picks the wording of "relay_unavailable". Null for
 * a null, empty or unknown code. */
const char* launcher_model_relay_error_text(const char* code, int relay_connected);

#ifdef __cplusplus
}
#endif

#endif
