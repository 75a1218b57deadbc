// Gamepad evaluation of buttons, sticks and host shortcut chords through the source maps. Called by pad capture,
// player devices, the digital pad readers and the host front end's shortcut handling. Main (guest) thread,
// several times per frame.
#include "input/gamepad_eval.h"

#include <cstring>

#include "core/machine_state_calls.h"
#include "host/host_values.h"
#include "input/input_sticks.h"
#include "input/keybinds.h"
#include "input/mod_pad.h"

namespace {

// Evaluates an SDL gamepad through a source map into the pad's button word and stick bytes, and
// tests host shortcut codes. A map entry is active when one of its sources is;
// controller_pad_buttons folds the whole map into one word, while pad_sticks_for looks up the
// named stick entries. hotkey_shortcut_down bypasses the maps and reads player 1's gamepad
// directly.
constexpr int kButtonBack = 4;

// The comparisons are strict: with threshold 8000, an axis at 8000 is off and at 8001 on. An
// unknown kind is never active.
bool source_active(const ControllerSource& s, SDL_GameController* pad, int32_t threshold) {
  if (s.kind == kSourceButton) return input_sdl_gamepad_button(pad, (int)s.index);
  const int v = input_sdl_gamepad_axis(pad, (int)s.index);
  if (s.kind == kSourceAxisPositive) return v > threshold;
  if (s.kind == kSourceAxisNegative) return v < -threshold;
  return false;
}

bool entry_active(const PsxButtonMap& e, SDL_GameController* pad, int32_t threshold) {
  for (const ControllerSource& s : e.sources)
    if (source_active(s, pad, threshold)) return true;
  return false;
}

// The first entry of that name wins. Null means the map lacks it, which single and any_active both
// take as not bound.
const PsxButtonMap* find_entry(const PsxSourceMap& map, const char* name) {
  for (const PsxButtonMap& e : map)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

struct StickNames {
  const char *up, *down, *left, *right;
  int axis_x, axis_y;
};
constexpr StickNames kSticks[2] = {{"ls_up", "ls_down", "ls_left", "ls_right", 0, 1},
                                   {"rs_up", "rs_down", "rs_left", "rs_right", 2, 3}};

// Exactly one source is required: a second one, such as a button added to the same direction,
// would be lost if the raw axes were converted instead.
bool single(const PsxButtonMap* e, uint32_t kind, int axis) {
  return e && e->sources.size() == 1 && e->sources[0].kind == kind && (int)e->sources[0].index == axis;
}

// The stick's four entries each name exactly their own axis half: the raw axes are converted as a stick.
bool native_stick(const PsxSourceMap& map, const StickNames& n) {
  // One remapped direction is enough to send the whole stick down the full-deflection path.
  return single(find_entry(map, n.up), kSourceAxisNegative, n.axis_y) &&
         single(find_entry(map, n.down), kSourceAxisPositive, n.axis_y) &&
         single(find_entry(map, n.left), kSourceAxisNegative, n.axis_x) &&
         single(find_entry(map, n.right), kSourceAxisPositive, n.axis_x);
}

bool any_active(const PsxButtonMap* e, SDL_GameController* pad, int32_t threshold) {
  return e && entry_active(*e, pad, threshold);
}

}  // namespace

int32_t gamepad_threshold(int32_t threshold) { return threshold > 0 ? threshold : controller_deadzone; }

int32_t player_axis_threshold(const PlayerInput& player) {
  return player.axis_threshold >= 1 ? player.axis_threshold : controller_deadzone;
}

// Returns a reference into the global maps, not a copy; a null, empty or unlisted GUID gets the
// common map.
const PsxSourceMap& controller_map_for_guid(const char* guid) {
  if (!guid || !*guid) return controller_map;
  const auto it = controller_maps_by_guid.find(guid);
  return it == controller_maps_by_guid.end() ? controller_map : it->second;
}

SDL_GameController* gamepad_for_index(int index, char guid[40]) {
  // Emptied first, so a null result comes with an empty GUID.
  guid[0] = '\0';
  if (!input_sdl_joystick_is_gamepad(index)) return nullptr;
  SDL_GameController* pad = input_sdl_gamepad_from_instance(input_sdl_joystick_instance(index));
  if (!pad) pad = input_sdl_gamepad_open(index);  // kept open: the next scan finds it by instance
  if (pad) input_sdl_joystick_guid(index, guid, 40);
  return pad;
}

// The word is active low, 0xFFFF meaning nothing pressed: active entries with masks 0x0010 and
// 0x4000 give 0xBFEF. An entry's digital_mask bits are added only outside analog mode.
uint16_t controller_pad_buttons(const PsxSourceMap& map, SDL_GameController* pad, bool analog, int threshold,
                                uint32_t skip_buttons) {
  if (!pad) return 0xFFFF;
  const int32_t t = gamepad_threshold(threshold);
  uint32_t word = 0xFFFF;
  for (const PsxButtonMap& e : map) {
    bool active = false;
    for (const ControllerSource& s : e.sources) {
      // Only this source is dropped; another source of the entry can still press it. The index
      // test keeps the shift below 32.
      if (s.kind == kSourceButton && s.index < 32 && ((skip_buttons >> s.index) & 1u)) continue;
      // In analog mode the sticks are reported as stick bytes, not as buttons.
      if (s.kind != kSourceButton && analog && s.index <= 3) continue;
      if (source_active(s, pad, t)) {
        active = true;
        break;
      }
    }
    if (!active) continue;
    word &= ~e.mask;
    if (!analog) word &= ~e.digital_mask;
  }
  return (uint16_t)word;
}

void pad_sticks_for(const PlayerInput& player, int player_number, uint8_t out[4]) {
  out[0] = out[1] = out[2] = out[3] = 128;
  if (player.source == 1) {
    psx_keybinds_sticks(input_sdl_device_state()->keyboard_state(), (uint32_t)player_number, out);
    return;
  }
  if (player.source != 2 || !player.gamepad) return;
  const PsxSourceMap& map = controller_map_for(player);
  const int32_t t = player_axis_threshold(player);
  for (int s = 0; s < 2; ++s) {
    const StickNames& n = kSticks[s];
    // Stick 0 fills out[0] and out[1], stick 1 fills out[2] and out[3], x before y.
    uint8_t* xy = out + 2 * s;
    if (native_stick(map, n)) {
      psx_stick_to_dualshock(input_sdl_gamepad_axis(player.gamepad, n.axis_x),
                             input_sdl_gamepad_axis(player.gamepad, n.axis_y), t, controller_anti_deadzone, &xy[0],
                             &xy[1]);
      continue;
    }
    // Remapped: buttons (or other axes) drive the stick fully; right and down win.
    if (any_active(find_entry(map, n.left), player.gamepad, t)) xy[0] = 0;
    if (any_active(find_entry(map, n.right), player.gamepad, t)) xy[0] = 255;
    if (any_active(find_entry(map, n.up), player.gamepad, t)) xy[1] = 0;
    if (any_active(find_entry(map, n.down), player.gamepad, t)) xy[1] = 255;
  }
}

// Writes only sticks off centre, so the caller must fill out beforehand. Both bytes of a stick are
// replaced together, and with several gamepads deflected the last one visited wins.
void dev_any_controller_sticks(uint8_t out[4]) {
  for_each_connected_gamepad([&](SDL_GameController* pad, const char*) {
    for (int s = 0; s < 2; ++s) {
      uint8_t x = 128, y = 128;
      psx_stick_to_dualshock(input_sdl_gamepad_axis(pad, 2 * s), input_sdl_gamepad_axis(pad, 2 * s + 1),
                             controller_deadzone, controller_anti_deadzone, &x, &y);
      if (x != 128 || y != 128) {
        out[2 * s] = x;
        out[2 * s + 1] = y;
      }
    }
  });
}

bool hotkey_shortcut_down(int shortcut_index, int code) {
  SDL_GameController* pad = g_players[0].gamepad;
  if (code <= 0 || !pad) return false;
  // The range test comes first so that the shift count stays within 0 to 3. A direct shortcut may
  // fire from a single button without Back.
  bool direct = shortcut_index >= 0 && shortcut_index <= 3 && ((g_direct_shortcut_allowed >> shortcut_index) & 1u);
  if (shortcut_index == 0) direct = direct && g_rewind_enabled && !psx_rewind_title_blocked();
  const bool back = input_sdl_gamepad_button(pad, kButtonBack);
  // Codes 1 to 26 are Back plus button code - 1.
  if (code <= 26) return back && input_sdl_gamepad_button(pad, code - 1);
  if (code >= 100 && code <= 111) {
    // Two codes share an axis, even for its negative half and odd for its positive: 103 is axis 1
    // above 16000.
    const int v = input_sdl_gamepad_axis(pad, (code - 100) / 2);
    return back && ((code & 1) ? v > 16000 : v < -16000);
  }
  // Excludes 1000 as well, whose empty mask would pass the loop below with nothing held.
  if (code <= 1000) return false;
  const uint32_t mask = (uint32_t)(code - 1000);
  if (mask >> 26) return false;  // SDL3 numbers buttons 0..25
  // Code 1001 is mask 1, button 0 alone, and needs Back or a direct shortcut. Code 1513 is mask
  // 513, buttons 0 and 9 together, and needs neither.
  if (__builtin_popcount(mask) == 1 && !direct && !back) return false;
  // Each button in the mask must be down; others held at the same time do not matter.
  for (int b = 0; b < 26; ++b)
    if (((mask >> b) & 1u) && !input_sdl_gamepad_button(pad, b)) return false;
  return true;
}
