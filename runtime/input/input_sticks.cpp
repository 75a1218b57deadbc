// Stick conversion from host stick positions to DualShock bytes. Called by the gamepad evaluation each host
// frame. Main (guest) thread.
#include "input/input_sticks.h"

#include <algorithm>
#include <cmath>

extern "C" void psx_stick_to_dualshock(int16_t x, int16_t y, int deadzone, int anti_deadzone, uint8_t* out_x,
                                       uint8_t* out_y) {
  constexpr double kFull = 32767.0;
  const double floor_units = std::clamp(anti_deadzone, 0, 32767);
  *out_x = 0x80;
  *out_y = 0x80;
  if (deadzone > 32766) return;  // also keeps the divisor below from reaching 0
  const double m2 = (double)x * x + (double)y * y;
  const double m = std::sqrt(m2);
  const double dz = std::max(deadzone, 0);
  if (m2 == 0.0 || dz >= m) return;
  const double t = std::clamp((std::min(kFull, m) - dz) / (kFull - dz), 0.0, 1.0);
  const double s = ((kFull - floor_units) * t + floor_units) / m;
  // std::round rounds halves away from zero.
  const int ox = (int)std::clamp(std::round(x * s), -32768.0, 32767.0);
  const int oy = (int)std::clamp(std::round(y * s), -32768.0, 32767.0);
  // The high byte with its top bit flipped: -32768 -> 0, 0 -> 128, 32767 -> 255.
  *out_x = (uint8_t)((ox >> 8) + 128);
  *out_y = (uint8_t)((oy >> 8) + 128);
}
