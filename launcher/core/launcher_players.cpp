// The controller page's players: which tabs show (the PSX multitap beyond two players), each player's input
// source with its gamepad, the controller mode of the two ports, dead zones, the mouse and the gyro. UI thread.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "launcher_players.h"
#include "launcher_util.h"

using namespace launcher_core;

namespace {

// Writes the player choices into the model's working settings and answers from them what the page
// shows. Source changes store input_source first and then may move pad_mode to match it. Most
// per-player fields are indexed by a clamped player number, while launcher_model_set_pad_mode and
// launcher_model_active_button_count fold the players onto two ports. The multitap switches stay
// stored when the game cannot use them; the enabled queries mask them on reading.
const char* const kSrcNames[3] = {"None", "Keyboard", "Gamepad"};

int32_t clamp_player(int32_t player) { return std::clamp(player, 0, int32_t(LAUNCHER_MAX_PLAYERS - 1)); }

// Testing the profile, the pointer and the count here lets callers walk m->profile->pad_types
// without checks of their own.
bool has_pad_types(const LauncherModel* m) {
  return m->profile && m->profile->pad_types && m->profile->pad_type_count > 0;
}

// Modes chosen per player with analog and digital as the only kinds: a source change picks the matching one.
bool source_sets_mode(const LauncherModel* m) {
  return m->pad_mode_offered && m->pad_mode_unlocked && !has_pad_types(m);
}

// Reads the source already stored, so callers write input_source first. Source 0 leaves the mode
// as it was.
void follow_source(LauncherModel* m, int32_t player) {
  const int32_t src = m->settings.input_source[player];
  if (!source_sets_mode(m)) return;
  if (src == 1) m->settings.pad_mode[player] = 2;
  if (src == 2) m->settings.pad_mode[player] = 1;
}

// The gamepad's identity is spread over four fields; clearing them together keeps a stale name or
// GUID from being shown or matched later.
void forget_gamepad(LauncherModel* m, int32_t player) {
  m->player_pad[player] = 0;
  m->settings.pad_instance[player] = 0;
  m->pad_name[player][0] = '\0';
  m->settings.gamepad_guid[player][0] = '\0';
}

}  // namespace

extern "C" {

int32_t launcher_model_visible_player_count(const LauncherModel* m) {
  if (!m) return 1;
  const int32_t count = std::clamp(m->player_count, 1, int32_t(LAUNCHER_MAX_PLAYERS));
  // With player_count 4 on PSX this gives 2, or 4 once the multitap is on; a player_count of 0 was
  // raised to 1 above.
  return is_psx(m) && count > 2 && !m->settings.multitap ? 2 : count;
}

int launcher_model_multitap_available(const LauncherModel* m) { return m && m->player_count > 2 && is_psx(m); }
int launcher_model_multitap_enabled(const LauncherModel* m) {
  // A stored multitap of 1 reads as off when the game cannot use it.
  return launcher_model_multitap_available(m) && m->settings.multitap ? 1 : 0;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
  if (!launcher_model_multitap_available(m)) return;
  m->settings.multitap = m->settings.multitap ? 0 : 1;
  // Counted after the flip, because the count reads the new setting: with five players and tab
  // index 4 open, switching off leaves 2 visible and moves the tab to index 1.
  const int32_t visible = launcher_model_visible_player_count(m);
  if (m->player >= visible) m->player = visible - 1;
}

int launcher_model_multitap_analog_available(const LauncherModel* m) {
  // Every seat locked to digital pads leaves nothing for analog sticks to do.
  return launcher_model_multitap_available(m) && !(!m->pad_mode_unlocked && m->pad_mode_lock == 2) ? 1 : 0;
}
int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
  return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog ? 1 : 0;
}
void launcher_model_toggle_multitap_analog(LauncherModel* m) {
  if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

void launcher_model_set_pad_mode(LauncherModel* m, int32_t player, int32_t mode) {
  if (!m || !m->pad_mode_offered || !m->pad_mode_unlocked) return;
  const int port = player <= 0 ? 0 : 1;
  int32_t& target = m->settings.pad_mode[port];
  if (has_pad_types(m)) {
    const LauncherConsoleProfile* p = m->profile;
    // An id that no pad type carries leaves the port's mode untouched.
    for (int32_t t = 0; t < p->pad_type_count; ++t)
      if (p->pad_types[t].type_id == mode) target = mode;
    return;
  }
  if (mode == 2) {
    target = 2;
    return;
  }
  // A keyboard has no sticks: its port stays digital.
  if (m->settings.input_source[port] == 1) return;
  // Mode 2 has already returned, so 1 and below become 1, and 3 and above become 2.
  target = mode < 2 ? 1 : 2;
}

int32_t launcher_model_active_button_count(const LauncherModel* m, int32_t player) {
  if (!m) return 0;
  const LauncherConsoleProfile* p = m->profile;
  if (!p) return 12;
  if (has_pad_types(m)) {
    const int32_t mode = m->settings.pad_mode[player <= 0 ? 0 : 1];
    // A stored mode that matches no type falls through to the profile's own count.
    for (int32_t t = 0; t < p->pad_type_count; ++t)
      if (p->pad_types[t].type_id == mode) return std::clamp(p->pad_types[t].button_count, 0, int32_t(LAUNCHER_MAX_BUTTONS));
  }
  return std::clamp(p->button_count, 0, int32_t(LAUNCHER_MAX_BUTTONS));
}

// Only the source and perhaps the mode move: unlike launcher_model_set_source, this keeps the
// gamepad's name and GUID, so cycling round to gamepad again finds the same pad. Code that matches
// GUIDs must therefore check the source too.
int32_t launcher_model_cycle_player_src(LauncherModel* m, int32_t player) {
  player = clamp_player(player);
  if (!m) return player;
  int32_t& src = m->settings.input_source[player];
  // The added 3 and second remainder bring a negative stored value into range: -5 gives -4 % 3 =
  // -1, then 2. From 2 the result is 0.
  src = ((src + 1) % 3 + 3) % 3;
  follow_source(m, player);
  return player;
}

void launcher_model_set_source(LauncherModel* m, int32_t player, int32_t type, uint32_t device_index,
                               const char* display_name, const char* gamepad_guid) {
  if (!m) return;
  player = clamp_player(player);
  const int32_t src = std::clamp(type, 0, 2);
  m->settings.input_source[player] = src;
  if (src == 2) {
    m->player_pad[player] = device_index;
    // Shifted by one so that 0 can mean no gamepad: device index 0 is stored as 1.
    m->settings.pad_instance[player] = int32_t(device_index + 1);
    // "Gamepad" is a placeholder: launcher_model_player_src_label passes over it in favour of the
    // GUID.
    copy_text(m->pad_name[player], empty(display_name) ? "Gamepad" : display_name);
    copy_text(m->settings.gamepad_guid[player], gamepad_guid);
  } else {
    forget_gamepad(m, player);
  }
  follow_source(m, player);
}

void launcher_model_set_mouse_source(LauncherModel* m, int on) {
  if (!m || !m->mouse_offered) return;
  m->settings.input_source[0] = 1;
  forget_gamepad(m, 0);
  // The same step follow_source takes for a keyboard.
  if (source_sets_mode(m)) m->settings.pad_mode[0] = 2;
  m->settings.mouse_mode = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
  // std::clamp hands a NaN back unchanged, since its comparisons are false, so NaN is refused
  // first.
  if (m && !std::isnan(value)) m->settings.mouse_sensitivity = std::clamp(value, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
  if (m) m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}
void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
  if (m) m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int32_t index, int32_t code) {
  if (m && index >= 0 && index < 3) m->settings.mouse_bind[index] = code < 0 ? -1 : code;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
  if (m && m->gyro_offered && !std::isnan(value)) m->settings.gyro_sensitivity = std::clamp(value, 0.25f, 4.0f);
}

int32_t launcher_model_deadzone_delta(LauncherModel* m, int32_t player, int32_t delta) {
  if (!m) return 0;
  int32_t& dz = m->settings.deadzone_pct[clamp_player(player)];
  // The sum is taken in 64 bits so that an extreme delta cannot overflow before the clamp: 95 + 10
  // gives 100.
  dz = int32_t(std::clamp<int64_t>(int64_t(dz) + delta, 0, 100));
  return dz;
}

void launcher_model_set_deadzone(LauncherModel* m, int32_t player, int32_t value) {
  if (m) m->settings.deadzone_pct[clamp_player(player)] = std::clamp(value, 0, 100);
}

// A gamepad's name or GUID is returned as a pointer into the model, so the text changes with later
// edits and must not outlive the model.
const char* launcher_model_player_src_label(const LauncherModel* m, int32_t player) {
  if (!m) return kSrcNames[0];
  player = clamp_player(player);
  const int32_t src = std::clamp(m->settings.input_source[player], 0, 2);
  if (src == 1 && player == 0 && m->mouse_offered) return m->settings.mouse_mode ? "Keyboard + Mouse" : "Keyboard";
  if (src == 2) {
    const char* name = m->pad_name[player];
    if (name[0] && std::strcmp(name, "Gamepad") != 0) return name;
    if (m->settings.gamepad_guid[player][0]) return m->settings.gamepad_guid[player];
    return "Gamepad";
  }
  return kSrcNames[src];
}

}  // extern "C"
