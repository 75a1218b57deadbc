// Binding capture on the controller and hotkey pages: which button, assist binding, hotkey or camera binding the
// next key or gamepad input is for, the map-all walk over every PSX button, and storing what was captured into the
// working settings. Only one capture kind is live at a time. UI thread.
#include <algorithm>
#include <cstring>

#include "launcher_players.h"
#include "launcher_util.h"

using launcher_core::is_psx;

// Arms a capture by setting flags in the model, then writes the code that arrives into the working
// settings. The begin functions pick the target; the two set_captured functions store to it and
// leave the capture armed, so the caller must advance or cancel it. Hotkey and camera captures are
// armed and cancelled here, but their results are not stored here. The map-all walk keeps its
// position as an index into this table, in which each button number from 0 to 23 stands once.
extern "C" const int32_t kPsxGamepadBindOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                                     20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

namespace {

// Without a profile 12 buttons are assumed; a profile's own count is clamped so that it can bound
// an index into the binding arrays.
int32_t profile_buttons(const LauncherModel* m) {
  return m->profile ? std::clamp(m->profile->button_count, 0, int32_t(LAUNCHER_MAX_BUTTONS)) : 12;
}

// Clamped because the result indexes the per-player arrays of the settings.
int32_t tab(const LauncherModel* m) { return std::clamp(m->player, 0, int32_t(LAUNCHER_MAX_PLAYERS - 1)); }

// A player with a remembered gamepad binds from it; everyone else from the keyboard.
bool gamepad_player(const LauncherModel* m, int32_t player) {
  return m->settings.input_source[player] == 2 && m->settings.gamepad_guid[player][0];
}

void end_other_captures(LauncherModel* m) {
  m->assist_capture = 0;
  m->hk_capturing = 0;
  m->camera_capturing = 0;
}

// Leaves map_all alone, because the walk arms its steps through this function and must survive
// them.
void start(LauncherModel* m, int32_t button, int32_t slot, bool pad) {
  m->capturing = 1;
  m->capture_button = button;
  m->capture_slot = slot;
  m->capture_pad = pad ? 1 : 0;
  m->capture_mouse_ok = 1;  // fresh: the views let the click that started it pass
  end_other_captures(m);
}

}  // namespace

extern "C" {

// The answer is the button count even when `button` is out of range; in that case a capture
// already live stays as it was.
int32_t launcher_model_begin_capture(LauncherModel* m, int32_t button) {
  if (!m) return 0;
  const int32_t count = profile_buttons(m);
  if (button >= 0 && button < count) start(m, button, 0, false);
  return count;
}

// Unlike the other begin functions this answers the slot, not the count: 1 stays 1, and any other
// value becomes 0.
int launcher_model_begin_capture_slot(LauncherModel* m, int32_t button, int32_t slot) {
  if (!m) return 0;
  if (button >= 0 && button < profile_buttons(m)) start(m, button, slot == 1 ? 1 : 0, false);
  return slot == 1 ? 1 : 0;
}

int32_t launcher_model_begin_pad_capture(LauncherModel* m, int32_t button) {
  if (!m) return 0;
  const int32_t count = profile_buttons(m);
  // An out-of-range button, such as -1, arms nothing new but turns a capture that is already live
  // over to gamepad input.
  if (button >= 0 && button < count)
    start(m, button, 0, true);
  else if (m->capturing)
    m->capture_pad = 1;
  return count;
}

void launcher_model_begin_map_all(LauncherModel* m) {
  if (!m || !is_psx(m)) return;
  m->map_all = 1;
  m->map_all_pos = 0;
  const bool pad = gamepad_player(m, tab(m));
  m->wait_release = pad ? 1 : 0;
  if (profile_buttons(m) > 0) start(m, kPsxGamepadBindOrder[0], 0, pad);
}

void launcher_model_map_all_advance(LauncherModel* m) {
  if (!m || !m->map_all) return;
  // 23 is the table's last index. Testing it before the increment below keeps the walk from
  // reading past the end, and the same call that finds the end clears the capture flags.
  if (m->map_all_pos >= 23) {
    m->map_all = m->capturing = m->capture_pad = m->wait_release = 0;
    m->map_all_pos = 0;
    return;
  }
  // The increment comes first: from position 3 the walk moves to position 4, whose entry is button
  // 16.
  const int32_t button = kPsxGamepadBindOrder[++m->map_all_pos];
  const int32_t player = tab(m);
  const bool pad = gamepad_player(m, player);
  m->wait_release = pad ? 1 : 0;
  if (button < launcher_model_active_button_count(m, player))
    start(m, button, 0, pad);
  else if (pad && m->capturing)
    m->capture_pad = 1;
}

// capture_button holds an assist index here. The assist_capture flag tells the two store functions
// to use the assist arrays instead of a player's row, so both must be set together.
void launcher_model_begin_assist_capture(LauncherModel* m, int32_t index, int pad) {
  if (!m || index < 0 || index >= m->assist_count) return;
  m->capturing = 1;
  m->assist_capture = 1;
  m->hk_capturing = 0;
  m->capture_pad = pad ? 1 : 0;
  m->capture_button = index;
  m->capture_slot = 0;
  m->capture_mouse_ok = 1;
}

// A key is dropped while the capture waits for a gamepad, and set_captured_pad does the reverse,
// so a stray input from the other device cannot land in the wrong array.
void launcher_model_set_captured_key(LauncherModel* m, int32_t code) {
  if (!m || !m->capturing || m->capture_pad) return;
  const int32_t i = m->capture_button;
  if (m->assist_capture) {
    if (i >= 0 && i < m->assist_count) m->settings.assist_key[i] = code;
    return;
  }
  const int32_t player = tab(m);
  // The index is checked again because the selected player, and with it the active button count,
  // is read now and not when the capture began.
  if (i >= 0 && i < launcher_model_active_button_count(m, player)) m->settings.key_bind[player][i] = code;
}

void launcher_model_set_captured_pad(LauncherModel* m, int32_t code) {
  if (!m || !m->capturing || !m->capture_pad) return;
  const int32_t i = m->capture_button;
  if (m->assist_capture) {
    if (i >= 0 && i < m->assist_count) m->settings.assist_pad[i] = code;
    return;
  }
  const int32_t player = tab(m);
  if (i >= 0 && i < launcher_model_active_button_count(m, player)) m->settings.pad_bind[player][i] = code;
}

int32_t launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int32_t index, int32_t button) {
  if (button < 0 || button >= 32) return 0;
  // The mask-coded binding holds a chord: one bit per gamepad button, above 1000.
  if (m && index == m->assist_pad_index) return int32_t((1u << button) + 1000u);
  // Codes start at 1, so 0 can answer an invalid button: button 3 gives 4 here, but (1 << 3) +
  // 1000 = 1008 for the mask-coded binding.
  return button + 1;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int32_t player) {
  if (!m || !m->assist_offered || !m->has_defaults) return;
  player = std::clamp(player, 0, int32_t(LAUNCHER_MAX_PLAYERS - 1));
  std::memcpy(m->settings.key_bind[player], m->defaults.key_bind[player], sizeof m->settings.key_bind[player]);
  std::memcpy(m->settings.pad_bind[player], m->defaults.pad_bind[player], sizeof m->settings.pad_bind[player]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
  if (!m) return;
  std::memcpy(m->settings.assist_key, m->assist_default_keys, sizeof m->settings.assist_key);
  std::memcpy(m->settings.assist_pad, m->assist_default_pads, sizeof m->settings.assist_pad);
}

// Ends the walk as well, but bindings it has already stored stay in the settings.
void launcher_model_cancel_capture(LauncherModel* m) {
  if (!m) return;
  m->capturing = m->capture_pad = m->assist_capture = m->map_all = m->wait_release = 0;
  m->map_all_pos = 0;
}

// An invalid hotkey leaves the current capture untouched. A valid one also drops map_all, so a
// half-done walk does not continue afterwards.
void launcher_model_begin_hk_capture(LauncherModel* m, int32_t hotkey) {
  if (!m || hotkey < 0 || hotkey >= LAUNCHER_HOTKEYS) return;
  m->capturing = m->capture_pad = m->assist_capture = m->map_all = m->wait_release = 0;
  m->map_all_pos = 0;
  m->camera_capturing = 0;
  m->hk_capturing = 1;
  m->hk_index = hotkey;
  m->hotkey_notice[0] = '\0';
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
  if (m) m->hk_capturing = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int32_t index) {
  if (!m || index < 0 || index >= 12) return;
  m->capturing = m->capture_pad = m->assist_capture = m->map_all = m->wait_release = 0;
  m->map_all_pos = 0;
  m->hk_capturing = 0;
  m->camera_capturing = 1;
  m->camera_index = index;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
  if (m) m->camera_capturing = 0;
}

}  // extern "C"
