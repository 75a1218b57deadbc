// Debug host input and local pad readers: the debug server injects host input by pushing SDL events into the
// normal event queue (they reach the event drain - hotkeys, the mouse policy - not the polled state the pad
// capture reads); mod plugins read a local player's raw sticks and the first pad's digital buttons through an
// edge-preserving reader that never loses a short tap between two reads; and the local mouse's live-input verdict.
// Called by the debug server's command handlers (on the main thread), plugins and the host frame. Main (guest)
// thread.
#pragma once
#include <stdint.h>

#include "input/input_sdl.h"
#include "input/sio.h"

extern "C" {

// A mod's reader of the first pad's digital buttons, owned by the caller and passed back on every read.
typedef struct PSXModDigitalPadReader {
  uint32_t struct_size;  // 152
  uint32_t generation;   // of the pad record it follows
  uint32_t mask;         // last reported pressed buttons, active high (bit n = pad bit n)
  uint32_t valid;        // 1 once primed
  uint64_t stamp;        // frame counter at the last read
  uint32_t last_counts[16];
  uint32_t pending[16];  // press edges not yet reported
} PSXModDigitalPadReader;

// ---- Debug injection (the debug server's "host_key", "host_button", "host_mouse") ------------------------------
// Each returns whether SDL queued the last event. Key: a scancode name ("F1", "Return"; unknown or null: false,
// nothing pushed), for the game window, with `mod` as the modifier state.
bool psx_debug_push_host_key(const char* name, int down, int mod);
// A gamepad button by SDL name ("a", "start"; unknown: false) on player 1's gamepad instance.
bool psx_debug_push_host_button(const char* name, int down);
// Motion to (x, y) in the game window, then a wheel event of `wheel` or, with wheel 0, a left click (down, up).
bool psx_debug_push_host_mouse(float x, float y, int wheel);
// Debug key toggles are not built: writes "unavailable (debug tools not built)" into `state` (cut to size - 1
// characters and terminated, when state is given and size positive) and returns 0.
int psx_debug_toggle_key(int key, char* state, int size);
// The game window the injected events belong to (the host front end sets it when its window opens and clears it
// when it closes); without one events carry window ID 0.
void psx_debug_set_game_window(SDL_Window* window);

// ---- Readers for mods -----------------------------------------------------------------------------------------
// The raw stick bytes of local player 0 or 1 (whatever mode the pad presents): false (out centred) under netplay,
// for a player above 1, or for a player without a source or gamepad (unless the development switch feeds
// player 0).
bool psx_mod_read_local_pad_sticks(unsigned player, uint8_t out[4]);
// The first pad's pressed buttons (active high) through `reader`. False with the reader reset when another input
// path owns the pad this frame: a debug override, a port other than 0, an offline pad count other than 1, blocked
// live input, a mouse policy, a multitap, any mod extension of player 1, or no digital pad on port 0. False
// without touching a null reader or one of the wrong size.
bool psx_mod_read_digital_pad(int port, PSXModDigitalPadReader* reader, uint16_t initial_mask, uint32_t* out_mask);

}  // extern "C"

// The reader's update from a press history at frame `stamp`: true with *out_mask when the reader follows this
// record and read one frame ago (or this frame); otherwise it is re-primed (mask = initial_mask) and false.
bool digital_pad_reader_read(PSXModDigitalPadReader* reader, const PSXResolvedDigitalPad* pad, uint64_t stamp,
                             uint16_t initial_mask, uint32_t* out_mask);

// Live host input for the local mouse this frame: no override (`override` negative) and none of the blocking
// conditions of the pad pipeline. The host front end passes it to psx_local_mouse_begin.
bool local_mouse_live(int override);
