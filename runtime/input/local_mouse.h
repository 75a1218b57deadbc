// The program's one local mouse policy and the game window it watches: the plugin's registration, the host
// frame's per-frame and per-event entries, the pad pipeline's fold into player 1's right stick, and the resets of
// loads, menus and teardown. Implements the policy's host callbacks with SDL's relative mouse mode (through the
// thin SDL layer), the keyboard bindings' suppression and the on-screen notices. Main (guest) thread.
#pragma once
#include <stdint.h>

#include "input/input_sdl.h"
#include "input/mouse_policy.h"

extern "C" {

// ---- Plugins --------------------------------------------------------------------------------------------------
// Registers a policy (see psx::LocalMousePolicy::install): 1, or 0 with one line on standard error.
int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* policy);
// Keep the capture after the left button comes up / suspend it while the game leaves mouse control. 0 for values
// above 1 or without a policy, else 1.
int psx_mod_set_local_mouse_persistent_capture(uint32_t on);
int psx_mod_set_local_mouse_capture_across_transitions(uint32_t on);

// ---- Host front end and pad pipeline -----------------------------------------------------------------------------
bool psx_local_mouse_installed(void);
// Once per host frame with the frame's live-input verdict, and from the pause and menu loops with live false:
// watches `window`, refreshes the host view and releases buttons that are physically up.
void psx_local_mouse_begin(SDL_Window* window, bool live);
// Every window-system event while draining events; true when the event is consumed (it must not reach the host's
// shortcuts or the pad). Without a policy it only serves the keyboard bindings' suppression of player 1.
bool psx_local_mouse_event(const SDL_Event& event);
// Port 0 only: player 1's pad this frame; the plugin's sample may replace the right-stick bytes.
void psx_local_mouse_pad(bool present, bool analog, uint16_t buttons, uint8_t& right_x, uint8_t& right_y);
// Releases the mouse (loads, device refresh, rewind, menus, the savestate guard, the pad pipeline).
void psx_local_mouse_reset(void);
// Back to no policy and no window (shutdown and session teardown).
void psx_local_mouse_clear(void);

}  // extern "C"

// The policy object itself (created on first use), for the host front end's queries.
psx::LocalMousePolicy& psx_local_mouse_state();
