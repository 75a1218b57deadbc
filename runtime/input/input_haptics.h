// JogCon force feedback on a steering wheel: opens the wheel's haptic device with a constant force and a spring,
// plays the JogCon's motor commands on it and closes it. Called by the host frame's JogCon driver and by player
// handling. Main (guest) thread.
#pragma once
#include <cstdint>

#include "input/input_sdl.h"

// One JogCon motor command as the wheel plays it.
struct PsxJogconFfb {
  int16_t constant_level;  // signed force of the constant effect; 0 stops it
  int16_t spring_coeff;    // spring coefficient for both directions; 0 stops the spring
};

// A player's open haptic device and its two effects.
struct JogconHaptic {
  SDL_Haptic* haptic;       // null when closed
  int32_t constant_effect;  // effect id, -1 when the wheel has none
  int32_t spring_effect;    // effect id, -1 when the wheel has none
};

// A player's whole force-feedback block: the haptic record, then what the host frame's JogCon driver keeps
// between frames.
struct JogconFfbState {
  JogconHaptic haptic = {nullptr, -1, -1};
  uint8_t last_command = 0;    // the last motor command decoded from the serial port
  uint8_t last_level = 0;      // its strength
  uint8_t effect_running = 0;  // an effect was started and not yet stopped
  uint8_t open_attempted = 0;  // opening the haptic device was tried for the current gamepad
};

// What the host frame plays JogCon commands through. `user` is the player's JogconHaptic.
struct PsxJogconFfbBackend {
  void* user;
  void (*play)(void* user, const PsxJogconFfb* command, uint32_t duration_ms);
  void (*stop)(void* user);
};

extern "C" {

// Opens the haptic device of `joystick` into `rec` and creates the effects the device supports (a constant
// force, a spring; 120 ms, at rest). True when at least one effect exists; false, with `rec` closed ({null, -1,
// -1}), for a null record or joystick, no haptic subsystem, no haptic device or no usable effect.
bool psx_jogcon_haptic_open(JogconHaptic* rec, SDL_Joystick* joystick);

// Stops every effect and closes the device; `rec` is closed afterwards. A null or closed record is ignored.
void psx_jogcon_haptic_close(JogconHaptic* rec);

// Fills `out` with {user, ffb_play, ffb_stop} and returns it.
PsxJogconFfbBackend* psx_jogcon_haptic_backend(PsxJogconFfbBackend* out, void* user);

// The backend's play: updates each existing effect to the command for `duration_ms` and runs it once, or stops it
// when its value is 0. Does nothing without a record, an open device or a command.
void ffb_play(void* user, const PsxJogconFfb* command, uint32_t duration_ms);

// The backend's stop: stops every effect of an open device.
void ffb_stop(void* user);

}  // extern "C"
