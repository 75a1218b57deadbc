// The NES profile's keybinds.ini: four players' keys, the light-gun switches and the 12 camera keys, with the key
// names the cartridge stores share. Dormant here: only an NES game record reaches it. Launcher UI thread.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_ini.h"
#include "launcher_keynames.h"
#include "launcher_sdl.h"
#include "launcher_util.h"
#include "rui_cart_binds.h"

using namespace launcher_core;

// Keeps the keyboard bindings in static arrays of scancodes and mirrors them to an ini file as key
// names. The first call to an accessor loads the file over the built-in defaults; from then on
// reads are answered from memory, and a setter or reset changes memory first and then writes the
// affected keys to the file. The name tables tie the two sides together, since an array index is
// the position of its key name. Loading can also write: an unreadable file is replaced by a
// default one, and absent camera keys are added.
extern "C" const char* const kNesCameraKeyName[RUI_NES_CAMERA_KEYS] = {
    "look_up", "look_down", "look_left", "look_right", "roll_left", "roll_right", "zoom_in", "zoom_out",
    "sprite_smaller", "sprite_larger", "reset", "toggle"};

namespace {

// The position here is the input number used by the defaults, kOrder and the callers, so
// reordering means changing them all. Names stay lower case because the loader lower-cases a key
// before comparing.
const char* const kNesKey[RUI_NES_INPUTS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Player 1: arrows, Z X, Return, Backslash; player 2: W S A D, K L, Backslash, Right Shift.
constexpr int32_t kNesDefaults[2][RUI_NES_INPUTS] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
// The keypad: 8 2 4 6 look, 7 9 roll, + - zoom, 1 3 sprite size, 5 reset, 0 toggle.
constexpr int32_t kNesCameraDefaults[RUI_NES_CAMERA_KEYS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

// Scancodes by player and input; 0 means unbound.
int32_t s_nes_binds[RUI_NES_PLAYERS][RUI_NES_INPUTS];
int32_t s_nes_camera_binds[RUI_NES_CAMERA_KEYS];
// Filled during a load: which camera keys had a line in the file.
bool s_nes_camera_seen[RUI_NES_CAMERA_KEYS];
int32_t s_nes_zapper_mouse = 1, s_nes_zapper_crosshair = 1;
// Tells that a load has happened, not from which path; reading another file takes an explicit
// rui_nes_binds_init.
bool s_nes_loaded;

const char* file_of(const char* path) { return empty(path) ? "keybinds.ini" : path; }

void player_defaults(int p) {
  // The default table has two rows, so the test on p keeps the index inside it and leaves later
  // players unbound.
  for (int i = 0; i < RUI_NES_INPUTS; ++i) s_nes_binds[p][i] = p < 2 ? kNesDefaults[p][i] : 0;
}

// Writes the values now in memory, so the defaults must be in place before the call.
void write_default_file(const char* path) {
  std::string out =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
  static const int kOrder[RUI_NES_INPUTS] = {4, 5, 7, 6, 0, 1, 2, 3};  // a b select start up down left right
  for (int p = 0; p < 2; ++p) {
    out += "[player" + std::to_string(p + 1) + "]\n";
    for (int i : kOrder) out += std::string(kNesKey[i]) + " = " + lsdl_scancode_name_or_none(s_nes_binds[p][i]) + "\n";
    out += "\n";
  }
  out += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  out += std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false") + "\n";
  out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  out += std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
  out += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int i = 0; i < RUI_NES_CAMERA_KEYS; ++i)
    out += std::string(kNesCameraKeyName[i]) + " = " + lsdl_scancode_name_or_none(s_nes_camera_binds[i]) + "\n";
  out += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
  // Fixed text: the loader here knows no gamepad section and skips these lines.
  for (int p = 1; p <= 2; ++p)
    out += "[gamepad" + std::to_string(p) +
           "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
           "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  ini_write_file(path, out);
}

void ensure_loaded(const char* path) {
  if (!s_nes_loaded) rui_nes_binds_init(path);
}

void write_key(const char* path, const std::string& section, const char* key, int32_t code) {
  launcher_ini_kv_write(file_of(path), section.c_str(), key, lsdl_scancode_name_or_none(code));
}

}  // namespace

extern "C" {

void rui_nes_binds_init(const char* path) {
  path = file_of(path);
  for (int p = 0; p < RUI_NES_PLAYERS; ++p) player_defaults(p);
  std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
  std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
  s_nes_zapper_mouse = s_nes_zapper_crosshair = 1;
  // Set before the read so that the early return for an unreadable file counts as loaded too.
  s_nes_loaded = true;
  std::vector<std::string> lines;
  if (!ini_read_lines(path, &lines)) {
    write_default_file(path);
    return;
  }
  // The special sections are negative so that a value of 0 or more is directly the player index.
  enum { kNone = -1, kZapper = -2, kCamera = -3 };
  int section = kNone;
  for (const std::string& raw : lines) {
    const std::string_view line = ini_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // For "[player2]" the bracket is at 8, so 7 characters from position 1 give "player2".
      // Without a closing bracket the count is huge and substr stops at the end of the line. The
      // case of a section name matters, unlike that of a key.
      const std::string_view name = line.substr(1, line.find(']') - 1);
      // Cleared first, so the keys of an unknown section are ignored instead of landing in the
      // section before it.
      section = kNone;
      for (int p = 0; p < RUI_NES_PLAYERS; ++p)
        if (name == "player" + std::to_string(p + 1)) section = p;
      if (name == "zapper") section = kZapper;
      if (name == "camera") section = kCamera;
      continue;
    }
    // Only the first "=" splits the line: "a = =" binds input a to the key named "=".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || section == kNone) continue;
    const std::string key = ini_lower(ini_trim(line.substr(0, eq)));
    const std::string value(ini_trim(line.substr(eq + 1)));
    if (section >= 0) {
      // A repeated key takes its last value, and one without a line keeps its default.
      for (int i = 0; i < RUI_NES_INPUTS; ++i)
        if (key == kNesKey[i]) s_nes_binds[section][i] = nes_kb_name_to_scancode(value.c_str());
    } else if (section == kZapper) {
      const std::string v = ini_lower(value, 15);
      // Any other text, "on" included, switches the option off; only a missing line leaves it on.
      const int32_t on = v == "1" || v == "yes" || v == "true";
      if (key == "mouse") s_nes_zapper_mouse = on;
      if (key == "crosshair") s_nes_zapper_crosshair = on;
    } else {
      for (int i = 0; i < RUI_NES_CAMERA_KEYS; ++i)
        if (key == kNesCameraKeyName[i]) {
          s_nes_camera_binds[i] = nes_kb_name_to_scancode(value.c_str());
          // Marks that the line exists, whatever its value, so a key the user unbound is not given
          // its default back below.
          s_nes_camera_seen[i] = true;
        }
    }
  }
  // Files from before the camera keys existed gain them with their defaults.
  for (int i = 0; i < RUI_NES_CAMERA_KEYS; ++i)
    if (!s_nes_camera_seen[i]) write_key(path, "camera", kNesCameraKeyName[i], s_nes_camera_binds[i]);
}

// An index out of range reads as 0, the same as an unbound input.
int32_t rui_nes_binds_get(const char* path, int32_t player, int32_t input) {
  ensure_loaded(path);
  if (player < 0 || player >= RUI_NES_PLAYERS || input < 0 || input >= RUI_NES_INPUTS) return 0;
  return s_nes_binds[player][input];
}

void rui_nes_binds_set(const char* path, int32_t player, int32_t input, int32_t code) {
  // Loading must come first: a later first load would put defaults and file values over the new
  // code.
  ensure_loaded(path);
  if (player < 0 || player >= RUI_NES_PLAYERS || input < 0 || input >= RUI_NES_INPUTS) return;
  s_nes_binds[player][input] = code;
  write_key(path, "player" + std::to_string(player + 1), kNesKey[input], code);
}

// Restores one player and writes one key at a time; for players 3 and 4 this unbinds everything.
void rui_nes_binds_reset(const char* path, int32_t player) {
  ensure_loaded(path);
  if (player < 0 || player >= RUI_NES_PLAYERS) return;
  player_defaults(player);
  for (int i = 0; i < RUI_NES_INPUTS; ++i)
    write_key(path, "player" + std::to_string(player + 1), kNesKey[i], s_nes_binds[player][i]);
}

// Either output may be null when the caller wants just one.
void rui_nes_zapper_get(const char* path, int32_t* mouse, int32_t* crosshair) {
  ensure_loaded(path);
  if (mouse) *mouse = s_nes_zapper_mouse;
  if (crosshair) *crosshair = s_nes_zapper_crosshair;
}

// Both switches are stored and written together, so a caller changing one passes the current value
// of the other. Any nonzero value becomes 1.
void rui_nes_zapper_set(const char* path, int32_t mouse, int32_t crosshair) {
  ensure_loaded(path);
  s_nes_zapper_mouse = mouse ? 1 : 0;
  s_nes_zapper_crosshair = crosshair ? 1 : 0;
  launcher_ini_kv_write(file_of(path), "zapper", "mouse", mouse ? "true" : "false");
  launcher_ini_kv_write(file_of(path), "zapper", "crosshair", crosshair ? "true" : "false");
}

int32_t rui_nes_camera_bind_get(const char* path, int32_t index) {
  ensure_loaded(path);
  return index >= 0 && index < RUI_NES_CAMERA_KEYS ? s_nes_camera_binds[index] : 0;
}

void rui_nes_camera_bind_set(const char* path, int32_t index, int32_t code) {
  ensure_loaded(path);
  if (index < 0 || index >= RUI_NES_CAMERA_KEYS) return;
  s_nes_camera_binds[index] = code;
  write_key(path, "camera", kNesCameraKeyName[index], code);
}

void rui_nes_camera_bind_reset(const char* path) {
  ensure_loaded(path);
  std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
  for (int i = 0; i < RUI_NES_CAMERA_KEYS; ++i) write_key(path, "camera", kNesCameraKeyName[i], s_nes_camera_binds[i]);
}

}  // extern "C"
