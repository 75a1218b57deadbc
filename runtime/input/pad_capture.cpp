// Pad capture and controller mode resolution: the live and the netplay view of a host player as a PsxNetPad, and a
// sample applied to its SIO port. Called by the pad pipeline (every vblank), the digital pad reader, the rollback
// self-check and the host front end's netplay admission.
// Main (guest) thread; the development switch's scans are the only part that enumerates SDL joysticks.
#include "input/pad_capture.h"

#include <cmath>
#include <cstdio>

#include "host/host_hooks.h"
#include "host/host_values.h"
#include "input/gamepad_eval.h"
#include "input/keybinds.h"
#include "input/mod_pad.h"
#include "input/player_devices.h"
#include "input/sio.h"

namespace {

// Turns one player's host devices into a pad sample and writes samples to the emulated serial
// port. Both capture functions read the sticks, resolve the mode, read the buttons for that mode,
// then centre the sticks if the pad ends up digital. The order matters: a mod's callback needs
// sticks and buttons to choose the mode, while the mode decides whether sticks press buttons, so
// the buttons are read twice. The live view also merges the keyboard and, under the development
// switch, other gamepads.
const uint8_t* keyboard() { return input_sdl_device_state()->keyboard_state(); }

// The range test comes first because the port indexes the policy table.
bool has_policy(int port) { return port >= 0 && port <= 1 && g_mod_controller_policy[port].callback; }

// Distance from the centre, so a diagonal counts in full: axes 6000 and 8000 give 10000. Doubles
// keep the squares from overflowing an int at full deflection.
double left_stick_length(SDL_GameController* pad) {
  const double x = input_sdl_gamepad_axis(pad, 0), y = input_sdl_gamepad_axis(pad, 1);
  return std::sqrt(x * x + y * y);
}

// The four direction bits are active-low and read 0x00F0 only when none is pressed; Up alone turns
// 0xFFEF into 0x00E0.
bool dpad_held(uint16_t word) { return (word & 0x00F0) != 0x00F0; }

// The player's button word before the mode is known: analog evaluation, so the sticks press nothing.
uint16_t pre_buttons(const PlayerInput& p, int player_number, uint32_t skip) {
  if (p.source == 2) return controller_pad_buttons(controller_map_for(p), p.gamepad, true, player_axis_threshold(p), skip);
  if (p.source == 1) return psx_keybinds_pad_word(keyboard(), (uint32_t)player_number);
  return 0xFFFF;
}

void centre(uint8_t axis[4]) { axis[0] = axis[1] = axis[2] = axis[3] = 128; }

}  // namespace

int controller_policy_resolve_mode(int port, int player_number, int mode, const PadSources& sources,
                                   const PlayerInput& player, uint16_t buttons, const uint8_t sticks[4]) {
  if (!has_policy(port)) return mode;
  PSXModControllerPolicyQuery q{};
  q.struct_size = sizeof q;
  q.player_number = (uint32_t)player_number;
  q.port = (uint32_t)port;
  // The callback sees only 1 or 2, but an invalid answer returns the caller's own `mode`
  // unchanged.
  q.mode = q.default_mode = mode == 2 ? 2u : 1u;
  q.buttons = buttons;
  for (int i = 0; i < 4; ++i) q.axis[i] = sticks[i];
  // A gamepad player whose handle is null falls through to the other sources.
  const bool own_pad = sources.configured && player.source == 2 && player.gamepad;
  if (own_pad) {
    q.stick_active = left_stick_length(player.gamepad) > player_axis_threshold(player);
    // The skip mask is 0, so claimed buttons still count as D-pad activity, unlike in the word
    // passed in `buttons`.
    const uint16_t w =
        controller_pad_buttons(controller_map_for(player), player.gamepad, true, player_axis_threshold(player), 0);
    q.dpad_active = dpad_held(w);
  } else if (sources.any_gamepad) {
    // The flags are only ever set, so one active pad among several is enough. These pads belong to
    // no player, hence the shared deadzone and a map chosen by GUID.
    for_each_connected_gamepad([&](SDL_GameController* pad, const char* guid) {
      if (left_stick_length(pad) > controller_deadzone) q.stick_active = 1;
      if (dpad_held(controller_pad_buttons(controller_map_for_guid(guid), pad, true, controller_deadzone, 0)))
        q.dpad_active = 1;
    });
  } else if (sources.keyboard) {
    // The keyboard reports only its D-pad here; stick_active stays 0.
    q.dpad_active = psx_keybinds_dpad_active(keyboard(), (uint32_t)player_number);
  }
  const int r = g_mod_controller_policy[port].callback(&q);
  if (r == 1 || r == 2) return r;
  std::fprintf(stderr, "tovrik: mod controller policy returned invalid mode %u (player %u)\n", (unsigned)r,
               (unsigned)player_number);
  return mode;
}

bool capture_pad_slot_view(int port, PsxNetPad* out, bool neutral, bool analog_view) {
  const bool ui = psx_host_ui_capture_active() != 0;
  if (!out) return false;
  *out = kEmptyNetPad;
  if (port < 0 || port > 1) return false;
  const PlayerInput& p = g_players[port];
  const bool any = port == 0 && dev_any_input_enabled();
  if (p.source == 0 && !any) return false;
  const PadSources sources = {(uint8_t)(p.source != 0), 1, (uint8_t)any};
  const int pn = port + 1;
  const int mode = player_port_digital_only(port) ? 2 : (int)p.mode;
  uint8_t sticks[4] = {128, 128, 128, 128};
  // A policy forces the read even in digital mode: its callback is given the sticks and may answer
  // analog, which then needs real values.
  if (mode == 1 || p.is_wheel || analog_view || has_policy(port)) pad_sticks_for(p, pn, sticks);
  const uint32_t skip = port == 0 ? g_p1_claimed_buttons : 0;
  // Resolved before the idle return below, so an idle pad keeps the type it would have in play.
  const int resolved = controller_policy_resolve_mode(port, pn, mode, sources, p, pre_buttons(p, pn, skip), sticks);
  const uint8_t type = p.is_wheel ? 2 : resolved == 1 ? 1 : 0;
  if (neutral || ui) {
    *out = {0xFFFF, {128, 128, 128, 128}, type, 1};
    return true;
  }
  const bool analog_eval = p.is_wheel || analog_view || resolved == 1;
  uint16_t buttons = 0xFFFF;
  if (p.source == 2)
    buttons = controller_pad_buttons(controller_map_for(p), p.gamepad, analog_eval, player_axis_threshold(p), skip);
  else if (p.source == 1)
    buttons = psx_keybinds_pad_word(keyboard(), (uint32_t)pn);
  // Active-low words merge with AND: Start on the gamepad (0xFFF7) and Cross on the keyboard
  // (0xBFFF) give 0xBFF7. For a keyboard player this repeats the same word and changes nothing.
  buttons &= psx_keybinds_pad_word(keyboard(), (uint32_t)pn);
  if (any)
    for_each_connected_gamepad([&](SDL_GameController* pad, const char* guid) {
      buttons &= controller_pad_buttons(controller_map_for_guid(guid), pad, analog_eval, controller_deadzone, 0);
    });
  if (analog_view || resolved == 1) {
    psx_keybinds_sticks(keyboard(), (uint32_t)pn, sticks);
    if (any) dev_any_controller_sticks(sticks);
  }
  // The sticks may have been read only for the policy, so a digital pad must drop them. A wheel
  // keeps them because it steers with axis 0.
  if (resolved != 1 && !analog_view && !p.is_wheel) centre(sticks);
  *out = {buttons, {sticks[0], sticks[1], sticks[2], sticks[3]}, type, 1};
  // Asked again to cover a menu that began capturing after the first check; type and present stay
  // as resolved.
  if (psx_host_ui_capture_active()) {
    out->buttons = 0xFFFF;
    centre(out->axis);
  }
  return true;
}

bool capture_pad_slot_exclusive(int port, PsxNetPad* out, int sio_port) {
  if (!out) return false;
  *out = kEmptyNetPad;
  if (port < 0 || port > 1) return false;
  const PlayerInput& p = g_players[port];
  if (p.source == 0) return false;
  const PadSources sources = {1, 1, 0};
  const int pn = port + 1;
  // Settings come from `port`, the restriction from the SIO port: port 0 with sio_port 1 uses
  // player 1's mode but tests port 1.
  const int mode = player_port_digital_only(sio_port < 0 ? port : sio_port) ? 2 : (int)p.mode;
  uint8_t sticks[4] = {128, 128, 128, 128};
  if (mode == 1 || p.is_wheel || has_policy(port)) pad_sticks_for(p, pn, sticks);
  const uint32_t skip = port == 0 ? g_p1_claimed_buttons : 0;
  const int resolved = controller_policy_resolve_mode(port, pn, mode, sources, p, pre_buttons(p, pn, skip), sticks);
  uint16_t buttons = 0xFFFF;
  if (p.source == 2)
    buttons = controller_pad_buttons(controller_map_for(p), p.gamepad, resolved == 1 || p.is_wheel,
                                     player_axis_threshold(p), skip);
  else if (p.source == 1)
    buttons = psx_keybinds_pad_word(keyboard(), (uint32_t)pn);
  if (resolved != 1 && !p.is_wheel) centre(sticks);
  *out = {buttons, {sticks[0], sticks[1], sticks[2], sticks[3]}, (uint8_t)(p.is_wheel ? 2 : resolved == 1 ? 1 : 0), 1};
  return true;
}

void psx_pad_apply_to_sio(int port, const PsxNetPad* pad) {
  if (port < 0 || port > 1 || !pad) return;
  // Done before the type request at the end, so the request meets the reduced capability.
  if (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) sio_set_pad_config_capable(port, 0);
  sio_set_pad_state_slot(port, pad->buttons);
  if (pad->type == SIO_PAD_NEGCON) {
    sio_set_pad_sticks(port, pad->axis[0], 128, 128, 128);
    // The sample stores L, I, II in axes 1 to 3, while this call takes I, II, L.
    sio_set_pad_negcon(port, pad->axis[2], pad->axis[3], pad->axis[1]);
  } else {
    sio_set_pad_sticks(port, pad->axis[0], pad->axis[1], pad->axis[2], pad->axis[3]);
    // Clears analog values an earlier NeGcon sample may have left on this port.
    sio_set_pad_negcon(port, 0, 0, 0);
  }
  sio_request_pad_type(port, pad->type > 3 ? 0 : int(pad->type));
}
