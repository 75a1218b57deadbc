// Keyboard keybinds: for five keyboard players, a primary and an alternate binding of each of the 24 pad
// controls, read from and written to keybinds.ini, and the pad word and stick bytes a keyboard state gives.
// Called by the input configuration loader, the pause service's reload, the launcher's Controls page, the pad
// capture and the local mouse policy. Main (guest) thread.
//
// Binding codes: 0 unbound, 1-511 a scancode, 0x201-0x205 mouse buttons 1-5 (0x200 | button); 512 is accepted
// but never down. Players are numbered 1 to 5; keyboard states are 512 key-down flags indexed by scancode.
#pragma once
#include <cstdint>

constexpr int kKeybindPlayers = 5;
constexpr int kKeybindControls = 24;
constexpr int32_t kKeybindMouseFirst = 0x201;
constexpr int32_t kKeybindMouseLast = 0x205;
// Characters of a keybinds.ini line that count; the rest of a longer line is dropped.
constexpr int kKeybindLineMax = 255;

extern "C" {

// Sets the keybinds.ini path from `path` and loads it. The path: null or empty gives "keybinds.ini"; text ending
// in "/" is a folder and gets "keybinds.ini" appended; an existing folder gets "/keybinds.ini"; any other text
// with a "/" is a file beside which keybinds.ini lies; text without "/" gives "keybinds.ini".
// A missing file is written from the bindings in memory (and "[Keybinds] Wrote %s" printed on standard output);
// an existing file is read over the bindings ("[Keybinds] Loaded %s"), and a player left with no primary binding
// at all gets the default map. A line counts up to its first 255 characters and the rest of a longer one is
// dropped, never read as a line of its own (a cut line that is not a comment is named on standard error).
// Returns 1 on success; 0 when the file cannot be written, or exists but cannot be read (the file and the
// bindings are left alone, one line on standard error).
int psx_keybinds_init(const char* path);

// Writes the bindings to the keybinds.ini path ("keybinds.ini" before any init). 1 on success, 0 when the file
// cannot be replaced (it is then left as it was).
int psx_keybinds_save(void);

// A key name of keybinds.ini as a binding code: SDL scancode names, the aliases ("esc", "rshift", "lmb", "Mouse1"
// to "Mouse5", "mouse x2", "comma"...) and "None". Unknown and empty names give 0.
int32_t name_to_scancode(const char* name);

// The primary bindings of all players: 5 rows of 24 codes, row (player - 1). Valid for the process.
const int32_t* psx_keybinds_get(void);

// The primary code of a control; 0 for a player outside 1-5 or a control outside 0-23.
int32_t psx_keybinds_get_button(uint32_t player, uint32_t control);
// Binds `code` as the primary of a control, first taking a non-zero code away from every other primary and from
// every alternate of the player. Nothing for a player or control out of range.
void psx_keybinds_set_button(uint32_t player, uint32_t control, int32_t code);
// The alternate code of a control; 0 for a player or control out of range.
int32_t psx_keybinds_get_button_alt(uint32_t player, uint32_t control);
// Binds `code` as the alternate of a control, first taking a non-zero code away from every primary and from every
// other alternate of the player. Nothing for a player or control out of range.
void psx_keybinds_set_button_alt(uint32_t player, uint32_t control, int32_t code);
// Restores the default map of a player and clears its alternates.
void psx_keybinds_reset_player(uint32_t player);

// 24; the control names of keybinds.ini ("up" ... "rs_right") and their display labels ("Cross (X)"...), "" for a
// control outside 0-23.
uint32_t psx_keybinds_button_count(void);
const char* psx_keybinds_button_name(uint32_t control);
const char* psx_keybinds_button_label(uint32_t control);

// Replaces a player's bindings for the session with the 24 `codes` (alternates then do not count). 1, or 0 for a
// player out of range or null codes.
int psx_keybinds_set_session_player(uint32_t player, const int32_t* codes);
// Ends every session replacement.
void psx_keybinds_clear_session_players(void);

// Takes a code (1-517) away from a player's pad until it has been seen released once, and gives it back.
void psx_keybinds_suppress_control(uint32_t player, int32_t code);
void psx_keybinds_release_control(uint32_t player, int32_t code);
// Whether the code is taken away from the player; false for a player or code out of range.
bool psx_keybinds_control_suppressed(uint32_t player, int32_t code);
// Takes a code away, as psx_keybinds_suppress_control does, from every player whose tables in force (primary and
// alternate, or the session table) bind it: a key the host used for itself does not also reach a pad for that
// press. A code no player binds is left alone (no pad poll would ever give it back).
void psx_keybinds_suppress_bound(int32_t code);

// Copies a keyboard state (512 entries, all 0 for a null state) into `out` with the scancodes that are taken away
// from player 1 cleared, so the host's own shortcuts do not see them. Nothing for a null `out`.
void psx_keybinds_host_keys(const uint8_t* keyboard_state, uint8_t* out);

// The active-low pad word of a player's held button controls; 0xFFFF for a null state or a player out of range.
uint16_t psx_keybinds_pad_word(const uint8_t* keyboard_state, uint32_t player);
// Sets the stick bytes (left X, left Y, right X, right Y) of held stick directions to 0 or 255 and leaves the
// others as the caller set them (centred first); with both directions held, right and down win.
void psx_keybinds_sticks(const uint8_t* keyboard_state, uint32_t player, uint8_t sticks[4]);
// Whether any of up, down, left, right is held.
bool psx_keybinds_dpad_active(const uint8_t* keyboard_state, uint32_t player);

}  // extern "C"
