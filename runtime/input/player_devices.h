// Player devices: binds the two host players (g_players) to SDL gamepads, recognises steering wheels (presented to
// the game as JogCon controllers) and tells SIO0 per port whether a pad is plugged in, its type and whether it
// answers configuration commands. Also owns the development switch PSX_DEV_INPUT, which lets every connected
// gamepad drive the first port. Called by the host front end (start-up, gamepad added or removed, pause and menu
// loops, netplay admission, shutdown). Main (guest) thread.
#pragma once
#include <cstdint>

#include "input/input_config.h"

// Reconciles both players with the connected gamepads and, unless netplay runs, pushes each port's configuration
// to SIO: plugged in when the player has a source (or port 0 under the development switch), the pad type (a mod
// transform's initial type, JogCon for a wheel, else analog or digital from the mode or a mod policy) and whether
// it answers configuration commands. Prints one line per gamepad opened. Resets the local mouse first.
void refresh_player_devices();

// Stops the player's force feedback and rumble and closes its gamepad: gamepad null, instance -1, no wheel,
// rumble levels 0. Harmless when nothing is open.
void close_player(PlayerInput& player);

extern "C" {
// Whether a controller name names a steering wheel (a fixed list of lower-case tokens, matched case-blind as
// substrings); false for null or empty.
bool psx_controller_name_is_wheel(const char* name);
}

// The player's mode, or 2 when `port` sits on a multitap that allows no analog pads.
uint32_t effective_player_mode_for_sio(const PlayerInput& player, int port);
// True when the port sits on a multitap that allows no analog pads.
bool player_port_digital_only(int port);

// PSX_DEV_INPUT, read once: "1", "on", "yes" or "true" after trimming and lower-casing enable it.
bool dev_any_input_enabled();
