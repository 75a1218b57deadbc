// Stick conversion: a host gamepad's signed 16-bit stick position to the unsigned bytes a DualShock reports.
// Called by the gamepad evaluation of every host frame. Main (guest) thread; pure arithmetic, no state.
#pragma once
#include <cstdint>

extern "C" {

// Converts the stick position (x, y) into DualShock bytes (0 = full left/up, 128 = centre, 255 = full right/down)
// with a radial dead zone of `deadzone` and an anti-dead-zone floor of `anti_deadzone` (both in host units,
// 0..32767): a position inside the dead zone is the centre, and the length from the dead zone to full scale is
// remapped onto floor..full scale, keeping the direction. A dead zone of 32767 or more always gives the centre.
// Never fails; both outputs must be valid.
void psx_stick_to_dualshock(int16_t x, int16_t y, int deadzone, int anti_deadzone, uint8_t* out_x, uint8_t* out_y);

}  // extern "C"
