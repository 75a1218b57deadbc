// The binding front end: the stored paths, dispatch of loads, captures and resets to the console's stores, the
// display rows, and the host hotkeys in config.ini's KeyMap section. Called by the launcher's views, the frame
// loop and the launcher entry. Launcher UI thread.
#include "launcher_binds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher_ini.h"
#include "launcher_sdl.h"
#include "launcher_util.h"
#include "rui_psx_binds.h"

using namespace launcher_core;

extern "C" const char* const kHotkeyKey[LAUNCHER_HOTKEYS] = {
    "Fullscreen", "Reset",     "Pause",         "PauseDimmed",  "Turbo",      "WindowBigger", "WindowSmaller",
    "VolumeUp",   "VolumeDown", "DisplayPerf",  "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",
    "Rewind",     "SaveStateMenu", "OpenLauncher", "TurboToggle", "QuickSave",  "QuickLoad"};

namespace {

// What the hotkey rows show before config.ini is read: the runtime's own defaults.
const char* const kHotkeyDefaultLabel[LAUNCHER_HOTKEYS] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab",    "",       "",     "Keypad +", "Keypad -", "F",
    "R",          "",       "",        "",   "F8",     "F7",     "Ctrl+L", "F9",     "F5",       "Shift+F5"};

std::string g_launcher_config_path;
std::string g_launcher_keybinds_path;
struct {
  char buf[1024];
} psx_input_ini_path;

bool valid_player(int32_t player) { return player >= 1 && player <= LAUNCHER_MAX_PLAYERS; }

const char* config_file() { return g_launcher_config_path.empty() ? "config.ini" : g_launcher_config_path.c_str(); }

const char* player_guid(const LauncherModel* m, int32_t player) { return m->settings.gamepad_guid[player - 1]; }

void reload_psx_player(LauncherModel* m, int32_t player) {
  const char* kb = binds_keyboard_file(m);
  const char* ini = binds_psx_input_ini(m);
  const int p = player - 1;
  for (int i = 0; i < RUI_PSX_INPUTS; ++i) {
    binds_set_label(m->key_label[p][i], scancode_label(rui_psx_binds_get_slot(kb, uint32_t(p), uint32_t(i), 0)));
    binds_set_label(m->key_label_alt[p][i], scancode_label(rui_psx_binds_get_slot(kb, uint32_t(p), uint32_t(i), 1)));
    rui_psx_pad_binds_label(ini, player_guid(m, player), i, m->pad_label[p][i], int32_t(sizeof m->pad_label[p][i]));
  }
}

// The KeyMap section of config.ini over the default hotkey labels.
void read_hotkey_labels(LauncherModel* m) {
  std::string text;
  if (!ini_read_text(config_file(), &text)) return;
  bool keymap = false;
  for (const std::string& raw : ini_split_lines(text, std::string::npos)) {
    const std::string_view line = ini_trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      keymap = ini_ieq(line.substr(1, line.find(']') - 1), "KeyMap");
      continue;
    }
    const size_t eq = line.find('=');
    if (!keymap || eq == std::string_view::npos) continue;
    const std::string_view key = ini_trim(line.substr(0, eq));
    std::string_view value = ini_trim(line.substr(eq + 1));
    value = ini_trim(value.substr(0, value.find('#')));
    for (int h = 0; h < LAUNCHER_HOTKEYS; ++h) {
      if (!ini_ieq(key, kHotkeyKey[h])) continue;
      const bool unbound = value.empty() || ini_ieq(value, "None") || ini_ieq(value, "(unbound)");
      binds_set_label(m->hotkey_label[h], unbound ? "(unbound)" : std::string(value).c_str());
    }
  }
}

}  // namespace

namespace launcher_core {

const char* binds_keyboard_file(const LauncherModel* m) {
  (void)m;
  return g_launcher_keybinds_path.empty() ? "keybinds.ini" : g_launcher_keybinds_path.c_str();
}

const char* binds_psx_input_ini(const LauncherModel* m) {
  rui_pad_binds_sibling_path(binds_keyboard_file(m), "input.ini", psx_input_ini_path.buf,
                             sizeof psx_input_ini_path.buf);
  return psx_input_ini_path.buf;
}

bool binds_console_is(const LauncherModel* m, const char* id) {
  return m && m->profile && lps_streq_ci(m->profile->profile_id, id);
}

void binds_set_label(char (&label)[32], const char* src) { copy_text(label, src); }

}  // namespace launcher_core

extern "C" {

const char* scancode_label(int32_t code) {
  static const char* const kMouse[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  if (code == 0) return "(unbound)";
  if (code >= 513 && code <= 517) return kMouse[code - 513];
  const char* name = lsdl_scancode_name(code);
  return *name ? name : "(unbound)";
}

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path) {
  if (!m) return;
  g_launcher_config_path = or_empty(config_path);
  g_launcher_keybinds_path = or_empty(keybinds_path);
  if (binds_console_is(m, "psx")) {
    rui_psx_binds_init(binds_keyboard_file(m));
    rui_psx_pad_binds_init(binds_psx_input_ini(m));
    launcher_binds_hydrate_psx_pad_names(m);
  }
  launcher_binds_refresh(m);
  launcher_binds_refresh_camera(m);
  for (int h = 0; h < LAUNCHER_HOTKEYS; ++h) binds_set_label(m->hotkey_label[h], kHotkeyDefaultLabel[h]);
  read_hotkey_labels(m);
}

void launcher_binds_refresh(LauncherModel* m) {
  for (int32_t p = 1; p <= LAUNCHER_MAX_PLAYERS; ++p) reload_player_display(m, p);
}

void reload_player_display(LauncherModel* m, int32_t player) {
  if (!m || !valid_player(player)) return;
  if (binds_console_is(m, "psx")) reload_psx_player(m, player);
}

void launcher_binds_refresh_camera(LauncherModel* m) { (void)m; }

void launcher_binds_set_button(LauncherModel* m, int32_t player, int32_t input, int32_t code) {
  if (!m) return;
  if (binds_console_is(m, "psx")) launcher_binds_set_button_slot(m, player, input, 0, code);
}

void launcher_binds_set_button_slot(LauncherModel* m, int32_t player, int32_t input, int32_t slot, int32_t code) {
  if (!m || !valid_player(player) || input < 0) return;
  if (binds_console_is(m, "psx")) {
    if (input >= RUI_PSX_INPUTS) return;
    rui_psx_binds_set_slot(binds_keyboard_file(m), uint32_t(player - 1), uint32_t(input), slot, code);
    reload_psx_player(m, player);
  }
}

void launcher_binds_set_pad_button(LauncherModel* m, int32_t player, int32_t input, int32_t kind, int32_t code,
                                   int32_t direction) {
  if (!m || !valid_player(player) || input < 0) return;
  if (binds_console_is(m, "psx")) {
    const char* guid = player_guid(m, player);
    if (input >= RUI_PSX_INPUTS || empty(guid)) return;
    const char* ini = binds_psx_input_ini(m);
    rui_psx_pad_binds_set(ini, guid, input, kind, code, direction);
    rui_psx_pad_binds_remember(ini, guid, m->pad_name[player - 1], -1);
    rui_psx_pad_binds_label(ini, guid, input, m->pad_label[player - 1][input],
                            int32_t(sizeof m->pad_label[player - 1][input]));
  }
}

void launcher_binds_set_hotkey(LauncherModel* m, int32_t index, int32_t keycode, uint32_t modifiers) {
  if (!m || index < 0 || index >= LAUNCHER_HOTKEYS) return;
  std::string value = "None", label = "(unbound)";
  const char* name = keycode ? lsdl_key_name(keycode) : "";
  if (*name) {
    std::string text;
    if (modifiers & (LSDL_KMOD_LCTRL | LSDL_KMOD_RCTRL)) text += "Ctrl+";
    if (modifiers & (LSDL_KMOD_LALT | LSDL_KMOD_RALT)) text += "Alt+";
    if (modifiers & (LSDL_KMOD_LSHIFT | LSDL_KMOD_RSHIFT)) text += "Shift+";
    text += name;
    value = label = text.substr(0, 63);
  }
  launcher_ini_kv_write(config_file(), "KeyMap", kHotkeyKey[index], value.c_str());
  binds_set_label(m->hotkey_label[index], label.c_str());
}

void launcher_binds_reset_player(LauncherModel* m, int32_t player) {
  if (!m || !valid_player(player)) return;
  if (binds_console_is(m, "psx")) {
    const char* guid = player_guid(m, player);
    if (!empty(guid)) rui_psx_pad_binds_reset(binds_psx_input_ini(m), guid);
    else rui_psx_binds_reset(binds_keyboard_file(m), uint32_t(player - 1));
    reload_psx_player(m, player);
  }
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, int32_t player) {
  if (!m || !binds_console_is(m, "psx")) return;
  rui_psx_binds_save(binds_keyboard_file(m));
  reload_player_display(m, player);
}

}  // extern "C"
