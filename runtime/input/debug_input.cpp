// Debug host input (pushed SDL events) and the mod readers of local pads (raw sticks, the edge-preserving digital
// reader). Called by the debug server's handlers, plugins and the host frame. Main (guest) thread.
#include "input/debug_input.h"

#include <algorithm>
#include <cstring>

#include "core/machine_hook_calls.h"
#include "core/machine_state_calls.h"
#include "host/host_values.h"
#include "input/gamepad_eval.h"
#include "input/keybinds.h"
#include "input/local_mouse.h"
#include "input/mod_pad.h"
#include "input/pad_pipeline.h"
#include "input/player_devices.h"

// Injects host input as SDL events stamped with the game window's ID, and answers mods that ask
// for a local player's sticks or digital buttons. For the digital path, psx_mod_read_digital_pad
// first rules out other owners of the pad, then fetches the press history and hands it to
// digital_pad_reader_read, which turns press counts into a button mask. What must last between
// reads lives in the caller's reader; the file itself holds only the window pointer.
static_assert(sizeof(PSXModDigitalPadReader) == 152, "the plugin record is 152 bytes");
static_assert(sizeof(PSXResolvedDigitalPad) == 72, "the press history is 72 bytes");

namespace {

SDL_Window* s_game_window = nullptr;

uint32_t game_window_id() { return input_sdl_window_id(s_game_window); }

// More presses than this between two reads mean the reader lost track: it starts over.
constexpr uint32_t kMaxPending = 4;

// Clearing valid makes the next accepted read prime again. The size is put back because both read
// functions refuse a record without it, and the constant false lets callers return this call
// directly.
bool reader_reset(PSXModDigitalPadReader* r) {
  std::memset(r, 0, sizeof *r);
  r->struct_size = sizeof *r;
  return false;
}

}  // namespace

extern "C" {

bool psx_debug_push_host_key(const char* name, int down, int mod) {
  const int32_t sc = input_sdl_scancode_from_name(name ? name : "");
  if (sc == 0) return false;
  return input_sdl_push_key(game_window_id(), sc, down != 0, (uint16_t)mod);
}

bool psx_debug_push_host_button(const char* name, int down) {
  const int button = input_sdl_gamepad_button_from_string(name);
  if (button < 0) return false;
  return input_sdl_push_gamepad_button(g_players[0].instance_id, button, down != 0);
}

bool psx_debug_push_host_mouse(float x, float y, int wheel) {
  const uint32_t w = game_window_id();
  if (!input_sdl_push_mouse_motion(w, x, y)) return false;
  if (wheel != 0) return input_sdl_push_mouse_wheel(w, (float)wheel, x, y);
  if (!input_sdl_push_mouse_button(w, 1, true, x, y)) return false;
  return input_sdl_push_mouse_button(w, 1, false, x, y);
}

int psx_debug_toggle_key(int, char* state, int size) {
  if (state && size > 0) {
    static const char kText[] = "unavailable (debug tools not built)";
    const size_t n = std::min(sizeof kText - 1, (size_t)size - 1);
    // With size 8, n is 7: "unavail" is copied and state[7] takes the terminator.
    std::memcpy(state, kText, n);
    state[n] = '\0';
  }
  return 0;
}

void psx_debug_set_game_window(SDL_Window* window) { s_game_window = window; }

bool psx_mod_read_local_pad_sticks(unsigned player, uint8_t out[4]) {
  if (!out) return false;
  // Centred ahead of the gates, so every later false leaves neutral bytes.
  out[0] = out[1] = out[2] = out[3] = 128;
  if (psx_netplay_active() || psx_netplay_is_resimulating() || player > 1) return false;
  const bool any = player == 0 && dev_any_input_enabled();
  const PlayerInput& p = g_players[player];
  if (p.source == 1 || (p.source == 2 && p.gamepad)) {
    pad_sticks_for(p, (int)player + 1, out);
    return true;
  }
  if (!any) return false;
  // The keyboard goes first: the gamepad pass writes only sticks that are off centre, so a resting
  // gamepad keeps the bytes already here.
  psx_keybinds_sticks(input_sdl_device_state()->keyboard_state(), player + 1, out);
  dev_any_controller_sticks(out);
  return true;
}

bool psx_mod_read_digital_pad(int port, PSXModDigitalPadReader* reader, uint16_t initial_mask, uint32_t* out_mask) {
  // The size is tested before any reset, since a reset writes the full record.
  if (!reader || !out_mask || reader->struct_size != sizeof *reader) return false;
  if (pad_pipeline_override_this_frame() || debug_server_input_override_active()) return reader_reset(reader);
  if (port != 0 || g_offline_pad_count != 1) return reader_reset(reader);
  const PadExtLiveFlags live = pad_ext_live_flags(-1);
  if (!pad_ext_live(&live) || psx_local_mouse_installed() || sio_get_multitap()) return reader_reset(reader);
  if (mod_controller_source_present(0) || mod_pad_transform_initial_type(0) >= 0 ||
      g_mod_controller_policy[0].callback || g_mod_controller_mode_override[0] != -1)
    return reader_reset(reader);
  PSXResolvedDigitalPad pad;
  if (!sio_get_resolved_digital_pad(0, &pad)) return reader_reset(reader);
  return digital_pad_reader_read(reader, &pad, s_frame_count, initial_mask, out_mask);
}

}  // extern "C"

bool digital_pad_reader_read(PSXModDigitalPadReader* r, const PSXResolvedDigitalPad* pad, uint64_t stamp,
                             uint16_t initial_mask, uint32_t* out_mask) {
  if (!r || !pad || !out_mask || r->struct_size != sizeof *r) return false;
  // A skipped frame breaks the chain: after stamp 10, 10 and 11 follow but 12 primes again.
  bool follow = r->valid && r->generation == pad->generation && (stamp == r->stamp || stamp == r->stamp + 1);
  // A second read in the same frame repeats the answer and consumes no pending press.
  if (follow && stamp == r->stamp) {
    *out_mask = r->mask;
    return true;
  }
  uint32_t d[16];
  for (int n = 0; follow && n < 16; ++n) {
    // Unsigned subtraction survives a counter wrap (0xFFFFFFFF to 1 gives 2), while a counter that
    // went back gives a huge difference and ends the following.
    d[n] = pad->press_counts[n] - r->last_counts[n];
    if (d[n] > kMaxPending || r->pending[n] + d[n] > kMaxPending) follow = false;
  }
  if (!follow) {
    std::memset(r, 0, sizeof *r);
    r->struct_size = sizeof *r;
    r->generation = pad->generation;
    r->stamp = stamp;
    // The caller's mask counts as already reported, so a button set in it and still held causes no
    // new press.
    r->mask = initial_mask;
    r->valid = 1;
    std::memcpy(r->last_counts, pad->press_counts, sizeof r->last_counts);
    return false;
  }
  uint32_t mask = 0;
  // Two taps between reads, with the button now up, give pending 2 and come out over four reads as
  // pressed, released, pressed, released.
  for (int n = 0; n < 16; ++n) {
    const uint32_t bit = 1u << n;
    r->pending[n] += d[n];
    r->last_counts[n] = pad->press_counts[n];
    bool pressed;
    if (r->mask & bit) {
      // An outstanding press must first be reported as a release.
      pressed = (pad->held & bit) && r->pending[n] == 0;
    } else if (r->pending[n] > 0) {
      --r->pending[n];
      pressed = true;
    } else {
      pressed = (pad->held & bit) != 0;
    }
    if (pressed) mask |= bit;
  }
  r->mask = mask;
  r->stamp = stamp;
  *out_mask = mask;
  return true;
}

bool local_mouse_live(int override) {
  const PadExtLiveFlags f = pad_ext_live_flags(override);
  return pad_ext_live(&f);
}
