// Controller rumble and JogCon force feedback: once per host frame the pads' motor values the guest asked for, with
// the mods' rumble requests, become SDL gamepad rumble, and a JogCon's motor commands become haptic effects on a
// wheel with force feedback. Main (guest) thread.
#include <cstdio>
#include <cstdlib>

#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_state.h"
#include "host/host_values.h"
#include "input/input_config.h"
#include "input/input_haptics.h"
#include "input/input_sdl.h"
#include "input/mod_pad.h"
#include "input/sio.h"

namespace {

bool trace_on() {
  static int on = -1;
  if (on < 0) {
    const char* env = std::getenv("PSX_RUMBLE_TRACE");
    on = env && *env && *env != '0';
  }
  return on == 1;
}

// A mod request stays in force this many vblanks after it was made.
constexpr uint32_t kModRumbleVblanks = 7;
// Each rumble call lasts a little longer than a frame, so the motors stop soon after the host stops calling.
constexpr uint32_t kRumbleMs = 100;
constexpr uint32_t kJogconEffectMs = 120;

void jogcon_step(int p, PlayerInput& player) {
  JogconFfbState& ffb = player.jogcon_ffb;
  uint8_t command = 0, strength = 0;
  sio_get_pad_jogcon_motor(p, &command, &strength);
  if (player.gamepad && !ffb.open_attempted) {
    ffb.open_attempted = 1;
    if (psx_jogcon_haptic_open(&ffb.haptic, input_sdl_gamepad_joystick(player.gamepad)))
      std::printf("tovrik runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring %s)\n", p + 1,
                  ffb.haptic.constant_effect >= 0 ? "yes" : "no", ffb.haptic.spring_effect >= 0 ? "yes" : "no");
  }
  const int level = (strength & 15) * 32767 / 15;
  const int nibble = command & 15;
  int constant = 0, spring = 0;
  if (nibble == 1 || nibble == 2) {
    constant = nibble == 1 ? level : -level;
    if (g_jogcon_ffb_invert) constant = -constant;
  } else if (nibble > 2) {
    spring = level;
  }
  const uint32_t word = uint32_t(spring) << 16 | (uint32_t(constant) & 0xFFFF);
  PsxJogconFfbBackend backend;
  psx_jogcon_haptic_backend(&backend, &ffb.haptic);
  if (nibble && strength && word) {
    const PsxJogconFfb c = {int16_t(constant), int16_t(spring)};
    backend.play(backend.user, &c, kJogconEffectMs);
    ffb.effect_running = 1;
  } else if (ffb.effect_running) {
    backend.stop(backend.user);
    ffb.effect_running = 0;
  }
  if (trace_on() && (command != ffb.last_command || strength != ffb.last_level))
    std::printf("tovrik ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", p + 1, command,
                strength, constant, unsigned(spring), ffb.haptic.haptic ? "wheel" : "none");
  ffb.last_command = command;
  ffb.last_level = strength;
}

}  // namespace

bool (*g_host_rumble_send)(SDL_GameController*, uint16_t, uint16_t, uint32_t) = input_sdl_gamepad_rumble;

void update_controller_rumble() {
  ++g_rumble_vblank;
  for (int p = 0; p < 2; ++p) {
    PlayerInput& player = g_players[p];
    if (g_jogcon_ffb == 1 && sio_get_pad_analog(p) == 2) jogcon_step(p, player);

    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(p, &small, &large);
    const ModRumbleRequest& mod = g_mod_rumble[p];
    if (mod.pending && uint32_t(g_rumble_vblank - mod.vblank) <= kModRumbleVblanks) {
      if (mod.on && small == 0) small = 255;
      if (large < mod.strength) large = mod.strength;
    }

    const bool changed = !player.rumble_active || small != player.rumble_small || large != player.rumble_large;
    if (player.gamepad) {
      if (small || large || (changed && player.rumble_active)) {
        const bool on = small || large;
        if (!g_host_rumble_send(player.gamepad, uint16_t(large * 257), small ? 0xFFFF : 0, on ? kRumbleMs : 0) &&
            !player.rumble_error_logged) {
          player.rumble_error_logged = 1;
          std::printf("tovrik runtime: controller for slot %d rejected rumble: %s\n", p + 1, host_sdl_error());
        }
      }
      if (trace_on() && changed) std::printf("tovrik rumble: slot=%d small=%u large=%u\n", p + 1, small, large);
    } else if (trace_on() && changed) {
      std::printf("tovrik rumble: slot=%d small=%u large=%u host=none\n", p + 1, small, large);
    }
    player.rumble_small = small;
    player.rumble_large = large;
    player.rumble_active = 1;
  }
}
