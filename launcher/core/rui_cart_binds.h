/* The keyboard binding stores of the NES, Genesis and Game Boy profiles and the generic keyboard binds file that
 * every other cartridge profile (SNES, "gba" and unknown ids) uses. Each keeps its table in static memory, loads its
 * file on the first operation (or its explicit init) and writes every change at once, by replacing the file in one
 * step. Reached only through the binding front end with those profiles, which this system never runs. Key codes
 * are SDL scancodes, 0 none; key names are read with nes_kb_name_to_scancode. Launcher UI thread. */
#ifndef TOVRIK_RUI_CART_BINDS_H
#define TOVRIK_RUI_CART_BINDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- NES (keybinds.ini): 4 players x 8 inputs (up down left right a b start select), light gun, 12 camera keys --- */

enum { RUI_NES_PLAYERS = 4, RUI_NES_INPUTS = 8, RUI_NES_CAMERA_KEYS = 12 };
extern const char* const kNesCameraKeyName[RUI_NES_CAMERA_KEYS];

/* Loads the file (camera keys it does not name are added to its "camera" section), or writes the default file. */
void rui_nes_binds_init(const char* path);
int32_t rui_nes_binds_get(const char* path, int32_t player, int32_t input);
void rui_nes_binds_set(const char* path, int32_t player, int32_t input, int32_t code);
/* Players 0 and 1 back to their defaults, 2 and 3 to none. */
void rui_nes_binds_reset(const char* path, int32_t player);
void rui_nes_zapper_get(const char* path, int32_t* mouse, int32_t* crosshair);
void rui_nes_zapper_set(const char* path, int32_t mouse, int32_t crosshair);
int32_t rui_nes_camera_bind_get(const char* path, int32_t index);
void rui_nes_camera_bind_set(const char* path, int32_t index, int32_t code);
void rui_nes_camera_bind_reset(const char* path);

/* ---- Genesis (settings.ini, sections [input.p1]..[input.p4]): 12 buttons of key codes and gamepad sources ------ */

enum { RUI_GEN_PLAYERS = 4, RUI_GEN_BUTTONS = 12 };
extern const char* const kGenKeyName[RUI_GEN_BUTTONS];

void rui_genesis_binds_init(const char* path);
int32_t rui_genesis_binds_get_key(const char* path, int32_t player, int32_t button);
/* kind 0 none, 1 SDL button `code`, 2 SDL axis `code` in `direction` (+1 or -1); zeros out of range. */
void rui_genesis_binds_get_pad(const char* path, int32_t player, int32_t button, int32_t* kind, int32_t* code,
                               int32_t* direction);
void rui_genesis_binds_set_key(const char* path, int32_t player, int32_t button, int32_t code);
void rui_genesis_binds_set_pad(const char* path, int32_t player, int32_t button, int32_t kind, int32_t code,
                               int32_t direction);
void rui_genesis_binds_reset(const char* path, int32_t player);
/* The index of a button name (exact case), -1 when none. */
int32_t gen_button_by_name(const char* name);
/* "leftx-", "a" or "(unbound)" into `out` (at most 31 characters). */
void genesis_pad_label(int32_t kind, int32_t code, int32_t direction, char* out, size_t size);

/* ---- Game Boy (runtime_prefs.ini): one player, 8 inputs x primary and alternate, each key in one slot at most --- */

enum { RUI_GB_INPUTS = 8 };

/* Loads the file over the defaults and makes every key stand in one slot only; writes nothing. */
void rui_gb_binds_init(const char* path);
int32_t rui_gb_binds_get_slot(const char* path, int32_t input, int32_t slot);
int32_t rui_gb_binds_get(const char* path, int32_t input);
/* Codes 0..511; the code leaves every other slot. Writes the file when a path is given. */
void rui_gb_binds_set_slot(const char* path, int32_t input, int32_t slot, int32_t code);
void rui_gb_binds_set(const char* path, int32_t input, int32_t code);
void rui_gb_binds_reset(const char* path);

/* ---- Generic keyboard binds file (keybinds.ini): 2 players x 16 buttons ------------------------------------------ */

enum { RECOMPUI_KB_PLAYERS = 2, RECOMPUI_KB_BUTTONS = 16 };

/* keybinds.ini in the folder of `path` (its file name is ignored), else in the working folder; loads it, or writes
 * it when missing. 0 when it can be neither read nor created. */
int recompui_keybinds_init(const char* path);
const int32_t* recompui_keybinds_get(void); /* 2 rows of 16 codes */
int32_t recompui_keybinds_button_count(void);
const char* recompui_keybinds_button_name(int32_t button); /* "?" above 15 */
/* Player 2 is the second player, any other value the first. */
int32_t recompui_keybinds_get_button(int32_t player, int32_t button);
void recompui_keybinds_set_button(int32_t player, int32_t button, int32_t code); /* memory only */
void recompui_keybinds_reset_player(int32_t player);
int recompui_keybinds_save(void);
/* The SNES report bits of the player's held buttons in a keyboard state (flags indexed by scancode); 0 for null. */
uint16_t recompui_keybinds_read_player(const uint8_t* keyboard_state, int32_t player);

#ifdef __cplusplus
}
#endif

#endif
