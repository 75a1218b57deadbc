// The generic keyboard binds file: two players' 16 buttons in a keybinds.ini of its own layout, for the cartridge
// profiles without a store of their own (SNES, "gba", unknown ids), and the SNES report bits of a keyboard state.
// Dormant here: the PSX profile has its own store. Launcher UI thread.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_ini.h"
#include "launcher_keynames.h"
#include "launcher_sdl.h"
#include "launcher_util.h"
#include "rui_cart_binds.h"

using namespace launcher_core;

namespace {

const char* const s_buttons[RECOMPUI_KB_BUTTONS] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                                    "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// X Z S A, C V, Return, Right Shift, the arrows, Q E; no stick clicks.
constexpr int32_t s_default_binds[RECOMPUI_KB_BUTTONS] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
// The SNES controller report bit of each button; l2, r2, l3 and r3 have none.
constexpr int kReportBit[RECOMPUI_KB_BUTTONS] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4, -1, -1, -1, -1};

struct BindTable {
  int32_t binds[RECOMPUI_KB_PLAYERS][RECOMPUI_KB_BUTTONS];
  BindTable() {
    for (auto& player : binds) std::memcpy(player, s_default_binds, sizeof player);
  }
};
BindTable s_table;
auto& s_binds = s_table.binds;
std::string s_ini_path;

int row(int32_t player) { return player == 2 ? 1 : 0; }

}  // namespace

extern "C" {

int recompui_keybinds_init(const char* path) {
  const std::string p = or_empty(path);
  const size_t sep = p.find_last_of("/\\");
  // Only the folder of the argument counts: the file is always keybinds.ini.
  s_ini_path = sep != std::string::npos && sep <= 497 ? p.substr(0, sep + 1) + "keybinds.ini" : "keybinds.ini";
  std::vector<std::string> lines;
  if (!ini_read_lines(s_ini_path.c_str(), &lines)) return recompui_keybinds_save();
  int player = -1;
  for (const std::string& raw : lines) {
    const std::string_view line = ini_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::string_view name = line.substr(1, line.find(']') - 1);
      player = name == "player1" ? 0 : name == "player2" ? 1 : -1;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || player < 0) continue;
    const std::string key = ini_lower(ini_trim(line.substr(0, eq)));
    const std::string value(ini_trim(line.substr(eq + 1)));
    for (int b = 0; b < RECOMPUI_KB_BUTTONS; ++b)
      if (key == s_buttons[b]) s_binds[player][b] = nes_kb_name_to_scancode(value.c_str());
  }
  std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
  return 1;
}

const int32_t* recompui_keybinds_get(void) { return &s_binds[0][0]; }
int32_t recompui_keybinds_button_count(void) { return RECOMPUI_KB_BUTTONS; }

const char* recompui_keybinds_button_name(int32_t button) {
  return button >= 0 && button < RECOMPUI_KB_BUTTONS ? s_buttons[button] : "?";
}

int32_t recompui_keybinds_get_button(int32_t player, int32_t button) {
  return button >= 0 && button < RECOMPUI_KB_BUTTONS ? s_binds[row(player)][button] : 0;
}

void recompui_keybinds_set_button(int32_t player, int32_t button, int32_t code) {
  if (button >= 0 && button < RECOMPUI_KB_BUTTONS) s_binds[row(player)][button] = code;
}

void recompui_keybinds_reset_player(int32_t player) {
  std::memcpy(s_binds[row(player)], s_default_binds, sizeof s_default_binds);
}

int recompui_keybinds_save(void) {
  if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
  std::string out =
      "# Controller Keybinds\n"
      "# Edit values to customize. Restart the game to apply.\n"
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
      "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
      "#\n"
      "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
      "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
      "#\n"
      "# Both players default to the same keys. Only a player whose Input\n"
      "# source is Keyboard reads them, so this is not a conflict unless you\n"
      "# put BOTH players on the keyboard -- rebind one if you do.\n"
      "\n";
  char line[64];
  for (int p = 0; p < RECOMPUI_KB_PLAYERS; ++p) {
    out += p == 0 ? "[player1]\n" : "[player2]\n";
    for (int b = 0; b < RECOMPUI_KB_BUTTONS; ++b) {
      std::snprintf(line, sizeof line, "%-7s = %s\n", s_buttons[b], lsdl_scancode_name_or_none(s_binds[p][b]));
      out += line;
    }
    out += "\n";
  }
  if (!ini_write_file(s_ini_path.c_str(), out)) return 0;
  std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
  return 1;
}

uint16_t recompui_keybinds_read_player(const uint8_t* keyboard_state, int32_t player) {
  if (!keyboard_state) return 0;
  uint16_t mask = 0;
  for (int b = 0; b < RECOMPUI_KB_BUTTONS; ++b) {
    const int32_t code = s_binds[row(player)][b];
    if (code > 0 && code < 512 && kReportBit[b] >= 0 && keyboard_state[code]) mask |= uint16_t(1u << kReportBit[b]);
  }
  return mask;
}

}  // extern "C"
