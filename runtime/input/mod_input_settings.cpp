// Mod input settings: controller presentation policies, forced modes, single-button host shortcuts, host rumble
// requests and the player's JogCon force-feedback switch. Called by plugins and, for the force-feedback switch, by
// the host front end from the player settings; read by pad capture, player devices and the host frame. Main
// (guest) thread.
#include <cstdio>

#include "core/machine_state_calls.h"
#include "host/host_values.h"
#include "input/input_config.h"
#include "input/input_haptics.h"
#include "input/mod_pad.h"

extern "C" {

ModControllerPolicy g_mod_controller_policy[2] = {{nullptr, 1, 0}, {nullptr, 1, 0}};
int32_t g_mod_controller_mode_override[2] = {-1, -1};
uint32_t g_direct_shortcut_allowed = 0;
ModRumbleRequest g_mod_rumble[2] = {};

int psx_mod_set_controller_presentation_policy(unsigned player, PSXModControllerPolicyFn callback,
                                               unsigned initial_mode, int config_capable) {
  if (!callback || player > 1 || (initial_mode != 1 && initial_mode != 2)) {
    std::fprintf(stderr, "tovrik: mod rejected controller-presentation policy (player %u, initial mode %u)\n", player,
                 initial_mode);
    return 0;
  }
  g_mod_controller_policy[player] = {callback, (int32_t)initial_mode, config_capable ? 1 : 0};
  return 1;
}

int psx_mod_set_controller_mode_override(unsigned player, unsigned mode) {
  if (player > 1 || (mode != 1 && mode != 2)) {
    std::fprintf(stderr, "tovrik: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
    return 0;
  }
  g_mod_controller_mode_override[player] = (int32_t)mode;
  return 1;
}

int psx_mod_allow_direct_shortcut(unsigned index) {
  if (index > 3) return 0;
  g_direct_shortcut_allowed |= 1u << index;
  return 1;
}

int psx_mod_set_host_rumble(unsigned player, int on, unsigned strength) {
  if (player > 1) return 0;
  if (psx_netplay_active()) {
    // Rumble is local: a resimulated frame or another peer's port must not shake this player's pad.
    if (psx_netplay_is_resimulating() || (int)player != psx_netplay_local_port()) return 1;
    const int local = psx_netplay_input_player();
    player = local == 0 || local == 1 ? (unsigned)local : 0;
  }
  ModRumbleRequest& r = g_mod_rumble[player];
  r.on = on ? 1 : 0;
  r.strength = (uint8_t)(strength > 255 ? 255 : strength);
  r.pending = 1;
  r.vblank = g_rumble_vblank;
  return 1;
}

void psx_jogcon_ffb_set_player_enabled(int enabled) {
  const uint8_t value = enabled ? 1 : 0;
  const uint8_t was = g_jogcon_ffb ? 1 : 0;
  g_jogcon_ffb = value;
  if (was && !value) {
    for (PlayerInput& p : g_players) {
      if (!p.jogcon_ffb.effect_running) continue;
      PsxJogconFfbBackend backend;
      psx_jogcon_haptic_backend(&backend, &p.jogcon_ffb.haptic);
      backend.stop(backend.user);
      p.jogcon_ffb.effect_running = 0;
    }
  }
  if (was != value)
    std::printf("tovrik: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n", value ? "on" : "off");
}

bool psx_jogcon_ffb_player_enabled(void) { return g_jogcon_ffb != 0; }

}  // extern "C"
