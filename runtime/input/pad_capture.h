// Pad capture: one host player (gamepad or keyboard, plus the any-gamepad development switch) turned into a
// PsxNetPad, the 8-byte pad sample that SIO0, netplay, the rollback self-check and mods exchange; and the mode the
// pad presents this frame (configured mode, multitap restriction, wheel, a mod's presentation policy). Called by
// the pad pipeline and the host front end's netplay admission. Main (guest) thread, a few times per vblank.
#pragma once
#include <stdint.h>

#include "input/input_config.h"

extern "C" {

// The pad sample. Empty: buttons 0xFFFF, axes 128, type 0, present 0.
typedef struct PsxNetPad {
  uint16_t buttons;  // active-low: bit 0 Select, 1 L3, 2 R3, 3 Start, 4 Up, 5 Right, 6 Down, 7 Left, 8 L2, 9 R2,
                     // 10 L1, 11 R1, 12 Triangle, 13 Circle, 14 Cross, 15 Square
  uint8_t axis[4];   // left X, left Y, right X, right Y (a JogCon steers with axis 0); NeGcon: twist, L, I, II
  uint8_t type;      // 0 digital, 1 analog, 2 JogCon, 3 NeGcon; above 3 counts as digital
  uint8_t present;   // the sample belongs to a connected pad
} PsxNetPad;

// Applies `pad` to SIO port 0 or 1 (anything else, or null, does nothing): a port on a multitap without analog
// pads loses its configuration capability; the buttons; for a NeGcon the sticks (axis 0, 128, 128, 128) and the
// NeGcon inputs (axis 2, axis 3, axis 1), otherwise the four stick bytes and NeGcon inputs 0; then the pad type is
// requested (above 3 as digital). Called by the pad pipeline for every sampled port and by the rollback self-check.
void psx_pad_apply_to_sio(int port, const PsxNetPad* pad);

}  // extern "C"

// Where a player's input may come from this frame.
struct PadSources {
  uint8_t configured;   // the player has a source
  uint8_t keyboard;     // keyboard bindings may feed the player (always 1)
  uint8_t any_gamepad;  // port 0 under the development switch
};

constexpr PsxNetPad kEmptyNetPad = {0xFFFF, {128, 128, 128, 128}, 0, 0};

// The mode to present this frame: `mode` unchanged without a presentation policy for the port; otherwise the
// policy's answer (1 analog or 2 digital), or `mode` after one line on standard error for any other answer.
int controller_policy_resolve_mode(int port, int player_number, int mode, const PadSources& sources,
                                   const PlayerInput& player, uint16_t buttons, const uint8_t sticks[4]);

// The live (non-netplay) local pad of port 0 or 1 into `out`; false (out empty) when the port's player has no
// source and the development switch does not feed it. `neutral` asks for a present idle pad (the savestate guard);
// `analog_view` for real stick bytes even when the pad presents itself as digital. Keyboard bindings always add to
// a gamepad player; a host menu capturing input gives a present idle pad.
bool capture_pad_slot_view(int port, PsxNetPad* out, bool neutral, bool analog_view);

// The local player's own pad for netplay: no keyboard merge into a gamepad player, no development switch, no
// host-menu blanking. `sio_port` selects the port whose multitap restriction applies (negative: `port`).
bool capture_pad_slot_exclusive(int port, PsxNetPad* out, int sio_port);
