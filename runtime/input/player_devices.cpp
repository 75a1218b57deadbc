// Player devices: opening, keeping and closing each player's gamepad, wheel detection, the SIO port
// configuration and the development switch. Called by the host front end. Main (guest) thread.
#include "input/player_devices.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/machine_state_calls.h"
#include "input/input_haptics.h"
#include "input/local_mouse.h"
#include "input/mod_pad.h"
#include "input/sio.h"

namespace {

// Tokens must be lower case, because only the controller's name is lowered before the search; a
// token with a capital would never match.
constexpr const char* kWheelTokens[] = {"wheel", "g29",          "g920",        "g923", "g27",
                                        "g25",   "driving force", "t150",       "t300", "t500",
                                        "t248",  "tx racing",     "thrustmaster", "fanatec", "moza"};

bool device_empty(const PlayerInput& p) { return p.device[0] == '\0'; }

// The comparison is bounded by the array size, the same limit at which set_device cuts a longer
// GUID.
bool device_is(const PlayerInput& p, const char* guid) {
  return std::strncmp(p.device, guid, sizeof p.device) == 0;
}

void set_device(PlayerInput& p, const char* guid) {
  std::snprintf(p.device, sizeof p.device, "%s", guid);
}

// Chooses a gamepad for `p` among the connected ones, the other player being `other`; -1 when none.
int choose_gamepad(const PlayerInput& p, const PlayerInput& other) {
  // Preferences, strongest first: the pad this player last held, if it fits the stored device; the
  // first pad with the stored GUID; the first pad not ruled out. With free pads A and B, where
  // only B has the stored GUID, B is taken although A comes first; if neither has it, A is.
  int guid_match = -1, first = -1;
  const int n = input_sdl_joystick_count();
  for (int i = 0; i < n; ++i) {
    if (!input_sdl_joystick_is_gamepad(i)) continue;
    // Pads are told apart by instance id, because the index `i` is only a place in the current
    // list and shifts as pads come and go.
    const int32_t inst = input_sdl_joystick_instance(i);
    if (other.gamepad && inst == other.instance_id) continue;
    // The other player's last pad waits for its return.
    if (other.source == 2 && inst == other.last_instance_id && inst != p.last_instance_id) continue;
    char guid[40];
    input_sdl_joystick_guid(i, guid, sizeof guid);
    if (inst == p.last_instance_id && (device_empty(p) || device_is(p, guid))) return i;
    if (!device_empty(p) && guid_match < 0 && device_is(p, guid)) guid_match = i;
    if (first < 0) first = i;
  }
  return guid_match >= 0 ? guid_match : first;
}

void open_for(PlayerInput& p, int slot, int index) {
  SDL_GameController* pad = input_sdl_gamepad_open(index);
  if (!pad) return;  // tried again at the next refresh
  p.gamepad = pad;
  p.instance_id = p.last_instance_id = input_sdl_gamepad_instance(pad);
  char guid[40];
  // The GUID of the pad actually opened replaces the stored one, so after falling back to a
  // different pad the player is bound to that pad from then on.
  if (input_sdl_gamepad_guid(pad, guid, sizeof guid)) set_device(p, guid);
  const char* name = input_sdl_gamepad_name(pad);
  p.is_wheel = psx_controller_name_is_wheel(name) ? 1 : 0;
  std::printf("tovrik runtime: opened controller for slot %d (instance %d): %s\n", slot, p.instance_id,
              name && *name ? name : "(unnamed)");
  if (p.is_wheel) std::printf("tovrik runtime: steering wheel detected for slot %d; using JogCon SIO input\n", slot);
  p.rumble_active = 0;
  p.rumble_error_logged = 0;
}

void configure_port(const PlayerInput& p, int port) {
  const uint32_t mode = effective_player_mode_for_sio(p, port);
  const ModControllerPolicy* policy = g_mod_controller_policy[port].callback ? &g_mod_controller_policy[port] : nullptr;
  const bool connected = p.source != 0 || (port == 0 && dev_any_input_enabled());
  bool capable = policy ? policy->config_capable != 0 : (mode != 2 || p.is_wheel);
  int type;
  if (const int xf = mod_pad_transform_initial_type((unsigned)port); xf >= 0) type = xf;
  else if (p.is_wheel) type = SIO_PAD_JOGCON;
  else type = (policy ? (uint32_t)policy->initial_mode : mode) == 1 ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL;
  // These two types need configuration commands whatever the mode says. With a transform that
  // starts as analog on a mode 2 player without a policy or wheel, `capable` is false up to here
  // and true afterwards.
  if (type == SIO_PAD_ANALOG || type == SIO_PAD_JOGCON) capable = true;
  sio_set_pad_connected(port, connected ? 1 : 0);
  sio_set_pad_config_capable(port, capable ? 1 : 0);
  sio_set_pad_type(port, type, 128, 128, 128, 128);
}

}  // namespace

extern "C" bool psx_controller_name_is_wheel(const char* name) {
  if (!name || !*name) return false;
  std::string lower(name);
  // The cast matters: a negative char, as in a non-ASCII name, is undefined input for tolower.
  for (char& c : lower) c = (char)std::tolower((unsigned char)c);
  for (const char* token : kWheelTokens)
    if (lower.find(token) != std::string::npos) return true;
  return false;
}

bool player_port_digital_only(int port) { return sio_pad_on_multitap(port) && !sio_get_multitap_analog(); }

uint32_t effective_player_mode_for_sio(const PlayerInput& player, int port) {
  return player_port_digital_only(port) ? 2u : player.mode;
}

bool dev_any_input_enabled() {
  static int cached = -1;
  // -1 marks the variable as not yet read; later changes to the environment have no effect.
  if (cached < 0) {
    const char* v = std::getenv("PSX_DEV_INPUT");
    std::string t = v ? trim_copy(v) : std::string();
    for (char& c : t) c = (char)std::tolower((unsigned char)c);
    cached = t == "1" || t == "on" || t == "yes" || t == "true" ? 1 : 0;
  }
  return cached == 1;
}

void close_player(PlayerInput& p) {
  // Order matters here: the running effect is stopped before its haptic device is closed, and
  // rumble is silenced while the gamepad handle is still open.
  if (p.jogcon_ffb.effect_running) {
    PsxJogconFfbBackend backend;
    psx_jogcon_haptic_backend(&backend, &p.jogcon_ffb.haptic);
    backend.stop(backend.user);
    p.jogcon_ffb.effect_running = 0;
  }
  psx_jogcon_haptic_close(&p.jogcon_ffb.haptic);
  p.jogcon_ffb.open_attempted = 0;
  if (p.gamepad && (p.rumble_small || p.rumble_large)) input_sdl_gamepad_rumble(p.gamepad, 0, 0, 0);
  input_sdl_gamepad_close(p.gamepad);
  p.gamepad = nullptr;
  // `last_instance_id` and `device` are deliberately not cleared, since choose_gamepad uses them
  // to give the player the same pad again.
  p.instance_id = -1;
  p.is_wheel = 0;
  p.rumble_small = p.rumble_large = p.rumble_active = p.rumble_error_logged = 0;
}

void refresh_player_devices() {
  psx_local_mouse_reset();
  const bool netplay = psx_netplay_active() != 0;
  for (int i = 0; i < 2; ++i) {
    PlayerInput& p = g_players[i];
    const PlayerInput& other = g_players[1 - i];
    if (p.source != 2) {
      close_player(p);
    } else {
      if (p.gamepad) {
        char guid[40];
        const bool have_guid = input_sdl_gamepad_guid(p.gamepad, guid, sizeof guid);
        // An open pad is kept while it is connected and fits the stored device; an empty device or
        // an unreadable GUID counts as fitting. Otherwise it is closed, and the next step chooses
        // a replacement in the same pass.
        if (!(input_sdl_gamepad_connected(p.gamepad) && (device_empty(p) || !have_guid || device_is(p, guid))))
          close_player(p);
      }
      if (!p.gamepad) {
        // Player 0 chooses first, and a pad opened here is then barred to player 1 through
        // `other`. When nothing suitable is connected, the player stays without a gamepad until a
        // later refresh.
        const int index = choose_gamepad(p, other);
        if (index >= 0) open_for(p, i + 1, index);
      }
    }
    if (!netplay) configure_port(p, i);
  }
}
