// The binding front end: the stored paths, dispatch of loads, captures and resets to the stores of the model's
// console, the display rows, and the host hotkeys in config.ini's KeyMap section. Called by the launcher's views,
// the frame loop and the launcher entry. Launcher UI thread.
//
// Sections: consoles and paths - display rows - loading - captures - hotkeys - resets.
#include "launcher_binds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher_ini.h"
#include "launcher_players.h"
#include "launcher_sdl.h"
#include "launcher_util.h"
#include "rui_cart_binds.h"
#include "rui_n64_binds.h"
#include "rui_psx_binds.h"
#include "rui_snes_binds.h"

using namespace launcher_core;

// Keeps each console's bindings in its own store and mirrors them as text labels in the
// LauncherModel. console_of picks the store afresh on every call, a setter writes there, and the
// affected labels are then rewritten from the store or from the captured code. launcher_binds_load
// has to come first, because it sets the two global paths that the path helpers read and
// initialises the store. Hotkeys take a separate road through config.ini: this array gives their
// key names, and its order must match kHotkeyDefaultLabel and the model's hotkey_label, which
// share its index.
extern "C" const char* const kHotkeyKey[LAUNCHER_HOTKEYS] = {
    "Fullscreen", "Reset",     "Pause",         "PauseDimmed",  "Turbo",      "WindowBigger", "WindowSmaller",
    "VolumeUp",   "VolumeDown", "DisplayPerf",  "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",
    "Rewind",     "SaveStateMenu", "OpenLauncher", "TurboToggle", "QuickSave",  "QuickLoad"};

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Consoles and paths

// What the hotkey rows show before config.ini is read: the runtime's own defaults.
const char* const kHotkeyDefaultLabel[LAUNCHER_HOTKEYS] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab",    "",       "",     "Keypad +", "Keypad -", "F",
    "R",          "",       "",        "",   "F8",     "F7",     "Ctrl+L", "F9",     "F5",       "Shift+F5"};

// Page rows of the generic keyboard file's consoles: the generic button each row shows.
constexpr int32_t kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Generic buttons 2 and 3 have no row here, so the rows after the sixth differ from the SNES
// table: row 6 is generic button 4 here but 2 there.
constexpr int32_t kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// Other takes a missing profile and every id that console_of does not list, "gba" among them. It
// shares the generic keyboard store with Snes but has no pad labels.
enum class Console { Psx, N64, Nes, Genesis, Gb, Snes, Other };

// "gb" and "gbc" fold into one value because they use the same store. Code that must tell such ids
// apart compares profile_id itself, as row_table and binds_console_is do.
Console console_of(const LauncherModel* m) {
  const char* id = m->profile ? m->profile->profile_id : nullptr;
  if (lps_streq_ci(id, "psx")) return Console::Psx;
  if (lps_streq_ci(id, "n64")) return Console::N64;
  if (lps_streq_ci(id, "nes")) return Console::Nes;
  if (lps_streq_ci(id, "genesis")) return Console::Genesis;
  if (lps_streq_ci(id, "gb") || lps_streq_ci(id, "gbc")) return Console::Gb;
  if (lps_streq_ci(id, "snes")) return Console::Snes;
  return Console::Other;
}

// Empty means that no path was given, and the default file names apply. The path helpers return
// pointers into these strings, so a pointer kept across another launcher_binds_load may dangle.
std::string g_launcher_config_path;
std::string g_launcher_keybinds_path;
// Backing storage for the derived input.ini paths. Each helper call rewrites its buffer and
// returns a pointer to it, so the result is good until the next call. PSX and N64 have a buffer
// each and cannot overwrite one another.
struct {
  char buf[1024];
} psx_input_ini_path, n64_input_ini_path;

// Players count from 1 while the model's arrays count from 0. This check has to pass before
// anything indexes with player - 1.
bool valid_player(int32_t player) { return player >= 1 && player <= LAUNCHER_MAX_PLAYERS; }
// Does no range check: the caller has already validated the player. The result points into the
// model's settings and may be an empty string, which the pad setters treat as no pad.
const char* player_guid(const LauncherModel* m, int32_t player) { return m->settings.gamepad_guid[player - 1]; }
// Source value 2 is the only one treated as a gamepad; with any other value the N64 paths fall
// back to the keyboard device.
bool on_gamepad(const LauncherModel* m, int32_t player) { return m->settings.input_source[player - 1] == 2; }
// The NES rows belong to the assist tools in assist mode.
bool nes_keys(const LauncherModel* m) { return console_of(m) == Console::Nes && !m->assist_offered; }

// Derived from the keyboard file's path on every call, so it follows a path given to
// launcher_binds_load.
const char* n64_input_ini(const LauncherModel* m) {
  rui_n64_pad_binds_path(binds_keyboard_file(m), n64_input_ini_path.buf, sizeof n64_input_ini_path.buf);
  return n64_input_ini_path.buf;
}

// The generic file's rows of the console: SNES has 12, "gba" 10.
void row_table(const LauncherModel* m, const int32_t** rows, int* count) {
  // The id is compared directly because console_of reports "gba" as Other. A model without a
  // profile gets the 12 SNES rows.
  const bool gba = m->profile && lps_streq_ci(m->profile->profile_id, "gba");
  *rows = gba ? kGbaKbIndex : kKbIndexSnes;
  *count = gba ? 10 : 12;
}

// ---------------------------------------------------------------------------------------------------------------
// Display rows

void reload_psx_player(LauncherModel* m, int32_t player) {
  // Every input has two keyboard slots, 0 for key_label and 1 for key_label_alt, stored per
  // player. The pad label is looked up by the pad's guid instead, so two players with the same
  // guid show the same pad bindings.
  const char* kb = binds_keyboard_file(m);
  const char* ini = binds_psx_input_ini(m);
  const int p = player - 1;
  for (int i = 0; i < RUI_PSX_INPUTS; ++i) {
    binds_set_label(m->key_label[p][i], scancode_label(rui_psx_binds_get_slot(kb, uint32_t(p), uint32_t(i), 0)));
    binds_set_label(m->key_label_alt[p][i], scancode_label(rui_psx_binds_get_slot(kb, uint32_t(p), uint32_t(i), 1)));
    rui_psx_pad_binds_label(ini, player_guid(m, player), i, m->pad_label[p][i], int32_t(sizeof m->pad_label[p][i]));
  }
}

// Keys are read from device 0 whoever the player is, so all players show the same keyboard column;
// only the pad column depends on the player, through the guid. A change to the shared file
// therefore calls for refill_all, not for a reload of one player.
void reload_n64_player(LauncherModel* m, int32_t player) {
  const char* cfg = binds_keyboard_file(m);
  const int p = player - 1;
  for (int i = 0; i < RUI_N64_INPUTS; ++i) {
    int32_t kind = 0, value = -1;
    rui_n64_binds_get(cfg, 0, i, 0, &kind, &value);
    rui_n64_binds_label(kind, value, m->key_label[p][i], sizeof m->key_label[p][i]);
    rui_n64_pad_binds_source(n64_input_ini(m), player_guid(m, player), i, m->pad_label[p][i],
                             int32_t(sizeof m->pad_label[p][i]));
  }
}

// Keys and pad bindings both come from the one keyboard file and are stored by player index, so no
// guid is involved.
void reload_genesis_player(LauncherModel* m, int32_t player) {
  const char* file = binds_keyboard_file(m);
  const int p = player - 1;
  for (int b = 0; b < RUI_GEN_BUTTONS; ++b) {
    binds_set_label(m->key_label[p][b], scancode_label(rui_genesis_binds_get_key(file, p, b)));
    int32_t kind = 0, code = 0, direction = 0;
    rui_genesis_binds_get_pad(file, p, b, &kind, &code, &direction);
    genesis_pad_label(kind, code, direction, m->pad_label[p][b], sizeof m->pad_label[p][b]);
  }
}

// The generic store has two players, while refill_all also asks for the later ones, hence the
// early return. Note the mixed bases: recompui_keybinds_get_button takes the player from 1,
// snes_gamepad_read_controls from 0.
void reload_generic_player(LauncherModel* m, int32_t player) {
  if (player > 2) return;
  const int32_t* rows;
  int count;
  row_table(m, &rows, &count);
  for (int r = 0; r < count; ++r)
    binds_set_label(m->key_label[player - 1][r], scancode_label(recompui_keybinds_get_button(player, rows[r])));
  // Only SNES has pad tokens to show; for the other generic consoles the keyboard labels are all
  // there is.
  if (console_of(m) != Console::Snes) return;
  char tokens[SNES_PAD_TOKENS][SNES_TOKEN_CAP];
  snes_gamepad_read_controls(player - 1, tokens);
  for (int r = 0; r < SNES_PAD_TOKENS; ++r) snes_gamepad_label(tokens[r], m->pad_label[player - 1][r]);
}

// Needed after a write that can show up under several players, as with the N64's shared device
// rows.
void refill_all(LauncherModel* m) {
  for (int32_t p = 1; p <= LAUNCHER_MAX_PLAYERS; ++p) reload_player_display(m, p);
}

// ---------------------------------------------------------------------------------------------------------------
// Loading

// Calls `fn(line index, key, value)` for each assignment of config.ini's KeyMap sections, the lines recognised as
// the game's hotkey reader recognises them: after spaces and tabs, "#" and ";" begin comments and "[" a section;
// every section named KeyMap counts. The last assignment of a key is the one the game uses.
template <class Fn>
void for_each_keymap_assignment(const std::vector<std::string>& lines, Fn fn) {
  // Used to trim key names at both ends.
  constexpr std::string_view kNameBlanks = " \t\r\n";
  bool keymap = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = ini_skip_blanks(lines[i]);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // Skipped before the section test, so blank lines and comments inside a KeyMap section do not
    // end it.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // For "[KeyMap]" the bracket is at 7, so 6 characters from position 1 give "KeyMap". With no
      // closing bracket the length is huge and substr stops at the end of the line, so "[KeyMap"
      // opens the section too.
      keymap = ini_ieq(line.substr(1, line.find(']') - 1), "KeyMap");
      continue;
    }
    const size_t eq = line.find('=');
    if (!keymap || eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    // "Reset " has 6 characters and its last non-blank at 4, so 6 - 5 = 1 is cut. In a key of
    // blanks alone the search gives npos, npos + 1 wraps to 0, and the whole key is removed.
    key.remove_suffix(key.size() - (key.find_last_not_of(kNameBlanks) + 1));
    // An emptied key gives npos here; std::min turns that into 0, since removing more than the
    // view holds is undefined.
    key.remove_prefix(std::min(key.size(), key.find_first_not_of(kNameBlanks)));
    // The value goes out untrimmed, and both views point into lines[i]. The callback must neither
    // keep them longer than the lines nor change the lines while the loop runs.
    fn(i, key, line.substr(eq + 1));
  }
}

// config.ini's lines as the one-key writer splits them (whole, however long); none when it cannot be read.
std::vector<std::string> config_lines() {
  std::string text;
  ini_read_text(binds_config_file(), &text);
  return ini_split_lines(text, std::string::npos);
}

// The KeyMap section of config.ini over the default hotkey labels: each row shows the binding the game uses.
void read_hotkey_labels(LauncherModel* m) {
  // Each match overwrites the label, so with duplicate keys the last one stays, as in the game.
  // Hotkeys without an assignment keep the label they already had. The temporary line list lives
  // until the whole call ends, which keeps the views valid.
  for_each_keymap_assignment(config_lines(), [m](size_t, std::string_view key, std::string_view value) {
    value = ini_trim(value);
    // Drops a trailing comment: "F5 # quick" is cut to "F5 " and trimmed to "F5". Without a "#",
    // find gives npos and the whole value stays.
    value = ini_trim(value.substr(0, value.find('#')));
    for (int h = 0; h < LAUNCHER_HOTKEYS; ++h) {
      if (!ini_ieq(key, kHotkeyKey[h])) continue;
      // Three spellings of no key share one label. "None" is the one launcher_binds_set_hotkey
      // writes.
      const bool unbound = value.empty() || ini_ieq(value, "None") || ini_ieq(value, "(unbound)");
      binds_set_label(m->hotkey_label[h], unbound ? "(unbound)" : std::string(value).c_str());
    }
  });
}

}  // namespace

namespace launcher_core {

// The fallback is a relative name, so it resolves against the working directory.
const char* binds_config_file() {
  return g_launcher_config_path.empty() ? "config.ini" : g_launcher_config_path.c_str();
}

// A path given at load wins for every console. Otherwise the name depends on the console, and a
// null model is treated as PSX, which gives "keybinds.ini".
const char* binds_keyboard_file(const LauncherModel* m) {
  if (!g_launcher_keybinds_path.empty()) return g_launcher_keybinds_path.c_str();
  switch (m ? console_of(m) : Console::Psx) {
    case Console::N64: return "input.cfg";
    case Console::Genesis: return "settings.ini";
    case Console::Gb: return "runtime_prefs.ini";
    default: return "keybinds.ini";
  }
}

// Accepts a null model, as binds_keyboard_file does. The result lives in a shared buffer that the
// next call rewrites.
const char* binds_psx_input_ini(const LauncherModel* m) {
  rui_pad_binds_sibling_path(binds_keyboard_file(m), "input.ini", psx_input_ini_path.buf,
                             sizeof psx_input_ini_path.buf);
  return psx_input_ini_path.buf;
}

// Compares the raw profile id, so it can separate "gb" from "gbc" or find "gba", which console_of
// cannot. A null model or profile gives false.
bool binds_console_is(const LauncherModel* m, const char* id) {
  return m && m->profile && lps_streq_ci(m->profile->profile_id, id);
}

// Taking the array by reference fixes its size at 32 in the type, so a plain pointer or a label of
// another size does not compile.
void binds_set_label(char (&label)[32], const char* src) { copy_text(label, src); }

}  // namespace launcher_core

extern "C" {

// Mouse buttons share the number space with keys, placed above SDL's scancodes: 513 is index 0,
// "Mouse1", and 517 is "Mouse5". A scancode without a name reads as unbound, just like 0. The
// caller does not own the returned text.
const char* scancode_label(int32_t code) {
  static const char* const kMouse[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  if (code == 0) return "(unbound)";
  if (code >= 513 && code <= 517) return kMouse[code - 513];
  const char* name = lsdl_scancode_name(code);
  return *name ? name : "(unbound)";
}

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path) {
  if (!m) return;
  // Both paths are set before anything else, since every file name used below is derived from
  // them.
  g_launcher_config_path = or_empty(config_path);
  g_launcher_keybinds_path = or_empty(keybinds_path);
  const char* file = binds_keyboard_file(m);
  switch (console_of(m)) {
    case Console::Psx:
      rui_psx_binds_init(file);
      rui_psx_pad_binds_init(binds_psx_input_ini(m));
      launcher_binds_hydrate_psx_pad_names(m);
      break;
    case Console::N64:
      rui_n64_binds_init(file);
      rui_n64_pad_binds_init(n64_input_ini(m));
      break;
    case Console::Nes:
      // In assist mode the zapper state comes from the model's settings and the keyboard file is
      // not initialised; nes_keys is false then, so the label and camera code leaves that file
      // alone as well.
      if (m->assist_offered) {
        m->zapper_mouse_shown = m->settings.zapper_mouse >= 0;
        m->zapper_crosshair_shown = m->settings.zapper_crosshair >= 0;
      } else {
        rui_nes_binds_init(file);
        // Both start as on, which stands for whatever the getter does not fill in.
        int32_t mouse = 1, crosshair = 1;
        rui_nes_zapper_get(file, &mouse, &crosshair);
        m->zapper_mouse_shown = mouse ? 1 : 0;
        m->zapper_crosshair_shown = crosshair ? 1 : 0;
      }
      break;
    case Console::Genesis: rui_genesis_binds_init(file); break;
    case Console::Gb: rui_gb_binds_init(file); break;
    case Console::Snes:
    // The generic store is given no file name, here or in its later calls, unlike the other
    // stores, which receive the path with each call.
    case Console::Other: recompui_keybinds_init(nullptr); break;
  }
  launcher_binds_refresh(m);
  launcher_binds_refresh_camera(m);
  // Defaults go in first and config.ini is laid over them. In the other order the defaults would
  // wipe out the bindings just read.
  for (int h = 0; h < LAUNCHER_HOTKEYS; ++h) binds_set_label(m->hotkey_label[h], kHotkeyDefaultLabel[h]);
  read_hotkey_labels(m);
}

void launcher_binds_refresh(LauncherModel* m) {
  if (m) refill_all(m);
}

// Rereads one player's rows from the store and writes only to the model. A null model or a player
// out of range is ignored, so callers may pass an unchecked player.
void reload_player_display(LauncherModel* m, int32_t player) {
  if (!m || !valid_player(player)) return;
  const int p = player - 1;
  const char* file = binds_keyboard_file(m);
  switch (console_of(m)) {
    case Console::Psx: reload_psx_player(m, player); break;
    case Console::N64: reload_n64_player(m, player); break;
    case Console::Nes:
      // In assist mode the labels are left exactly as they are.
      if (nes_keys(m))
        for (int i = 0; i < RUI_NES_INPUTS; ++i)
          binds_set_label(m->key_label[p][i], scancode_label(rui_nes_binds_get(file, p, i)));
      break;
    case Console::Genesis: reload_genesis_player(m, player); break;
    case Console::Gb:
      // The Game Boy store takes no player argument, so its rows belong to player 1 alone.
      if (player != 1) break;
      for (int i = 0; i < RUI_GB_INPUTS; ++i) {
        binds_set_label(m->key_label[0][i], scancode_label(rui_gb_binds_get_slot(file, i, 0)));
        binds_set_label(m->key_label_alt[0][i], scancode_label(rui_gb_binds_get_slot(file, i, 1)));
      }
      break;
    case Console::Snes:
    case Console::Other: reload_generic_player(m, player); break;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Captures

void launcher_binds_set_button(LauncherModel* m, int32_t player, int32_t input, int32_t code) {
  // Only the lower bound of input is checked here, because the number of inputs differs by
  // console; each case or the function it calls checks the upper one.
  if (!m || !valid_player(player) || input < 0) return;
  const int p = player - 1;
  const char* file = binds_keyboard_file(m);
  switch (console_of(m)) {
    // A key always lands on the N64's shared device 0, so the capture shows for every player.
    case Console::N64: launcher_binds_set_field(m, player, input, 0, RUI_N64_KEY, code); break;
    case Console::Psx:
    case Console::Gb: launcher_binds_set_button_slot(m, player, input, 0, code); break;
    case Console::Nes:
      if (input >= RUI_NES_INPUTS) break;
      rui_nes_binds_set(file, p, input, code);
      // The label is made from the captured code without rereading the file.
      binds_set_label(m->key_label[p][input], scancode_label(code));
      break;
    case Console::Genesis:
      if (player > 2 || input >= RUI_GEN_BUTTONS) break;
      rui_genesis_binds_set_key(file, p, input, code);
      binds_set_label(m->key_label[p][input], scancode_label(code));
      break;
    case Console::Snes:
    case Console::Other: {
      const int32_t* rows;
      int count;
      row_table(m, &rows, &count);
      if (player > 2 || input >= count) break;
      // The row is translated to its generic button first: SNES row 0 writes button 8. The save is
      // a separate step for this store and must follow each change.
      recompui_keybinds_set_button(player, rows[input], code);
      recompui_keybinds_save();
      binds_set_label(m->key_label[p][input], scancode_label(code));
      break;
    }
  }
}

void launcher_binds_set_button_slot(LauncherModel* m, int32_t player, int32_t input, int32_t slot, int32_t code) {
  // Slot 0 is the main key and slot 1 the alternate. Only PSX, and Game Boy for player 1, have
  // slots; for any other console the call does nothing.
  if (!m || !valid_player(player) || input < 0) return;
  const char* file = binds_keyboard_file(m);
  if (console_of(m) == Console::Psx && input < RUI_PSX_INPUTS) {
    rui_psx_binds_set_slot(file, uint32_t(player - 1), uint32_t(input), slot, code);
    reload_psx_player(m, player);
  } else if (console_of(m) == Console::Gb && player == 1 && input < RUI_GB_INPUTS) {
    rui_gb_binds_set_slot(file, input, slot, code);
    reload_player_display(m, 1);
  }
}

void launcher_binds_set_pad_button(LauncherModel* m, int32_t player, int32_t input, int32_t kind, int32_t code,
                                   int32_t direction) {
  // A capture arrives as kind 1 for a button or kind 2 for an axis, whose sign is in direction.
  // PSX and N64 file it under the pad's guid and ignore it when there is none; SNES and Genesis
  // file it under the player, for players 1 and 2.
  if (!m || !valid_player(player) || input < 0) return;
  const int p = player - 1;
  const char* guid = player_guid(m, player);
  switch (console_of(m)) {
    case Console::Psx: {
      if (input >= RUI_PSX_INPUTS || empty(guid)) break;
      const char* ini = binds_psx_input_ini(m);
      rui_psx_pad_binds_set(ini, guid, input, kind, code, direction);
      rui_psx_pad_binds_remember(ini, guid, m->pad_name[p], -1);
      // Read back after the write, so the row shows what the store now holds.
      rui_psx_pad_binds_label(ini, guid, input, m->pad_label[p][input], int32_t(sizeof m->pad_label[p][input]));
      break;
    }
    case Console::N64: {
      if (input >= RUI_N64_INPUTS || empty(guid)) break;
      const char* ini = n64_input_ini(m);
      rui_n64_pad_binds_set(ini, guid, input, kind, code, direction);
      rui_n64_pad_binds_remember(ini, guid, m->pad_name[p], -1);
      // Kind 2 with direction -1 becomes RUI_N64_AXIS_NEG, with 0 or 1 RUI_N64_AXIS_POS. Any kind
      // but 1 and 2 becomes RUI_N64_NONE.
      const int32_t cfg_kind = kind == 1 ? RUI_N64_BUTTON : kind == 2 ? (direction < 0 ? RUI_N64_AXIS_NEG
                                                                                       : RUI_N64_AXIS_POS)
                                                                      : RUI_N64_NONE;
      // An N64 capture is stored twice: by guid in input.ini above, and here as device 1, field 0
      // of the shared file. Both have to change together to stay in step.
      rui_n64_binds_set(binds_keyboard_file(m), 1, input, 0, cfg_kind, cfg_kind ? code : -1);
      rui_n64_pad_binds_source(ini, guid, input, m->pad_label[p][input], int32_t(sizeof m->pad_label[p][input]));
      break;
    }
    case Console::Snes: {
      char token[SNES_TOKEN_CAP];
      // A capture that cannot be turned into a token leaves the old binding in place.
      if (player > 2 || input >= SNES_PAD_TOKENS || !snes_capture_token(kind, code, direction, token, sizeof token))
        break;
      char tokens[SNES_PAD_TOKENS][SNES_TOKEN_CAP];
      // The tokens are written as a full set, so all are read, one is replaced and all go back;
      // otherwise the other buttons would be lost. The file's order is not the row order, hence
      // the lookup through kSnesUiToGamepadConfig.
      snes_gamepad_read_config_order(p, tokens);
      copy_text(tokens[kSnesUiToGamepadConfig[input]], SNES_TOKEN_CAP, token);
      snes_gamepad_write_config_order(p, tokens);
      snes_gamepad_label(token, m->pad_label[p][input]);
      break;
    }
    case Console::Genesis: {
      if (player > 2 || input >= RUI_GEN_BUTTONS) break;
      rui_genesis_binds_set_pad(binds_keyboard_file(m), p, input, kind, code, direction);
      // Fetched again after the write, so the label reflects the stored binding and not the raw
      // capture.
      int32_t k = 0, c = 0, d = 0;
      rui_genesis_binds_get_pad(binds_keyboard_file(m), p, input, &k, &c, &d);
      genesis_pad_label(k, c, d, m->pad_label[p][input], sizeof m->pad_label[p][input]);
      break;
    }
    default: break;
  }
}

void launcher_binds_set_field(LauncherModel* m, int32_t player, int32_t input, int32_t field, int32_t kind,
                              int32_t value) {
  // The field number is passed on unchecked; only the player and the input are tested here.
  if (!m || console_of(m) != Console::N64 || !valid_player(player) || input < 0 || input >= RUI_N64_INPUTS) return;
  // Device 1 needs both a kind other than a key and a player set to a gamepad. A key goes to
  // device 0 even when the player uses a pad.
  const int32_t device = kind != RUI_N64_KEY && on_gamepad(m, player) ? 1 : 0;
  rui_n64_binds_set(binds_keyboard_file(m), device, input, field, kind, value);
  // The device rows are not kept per player, so a capture made for player 2 can change what player
  // 1 shows.
  refill_all(m);
}

void launcher_binds_set_camera(LauncherModel* m, int32_t index, int32_t code) {
  // Camera keys exist only for NES outside assist mode; elsewhere the call writes nothing.
  if (!m || !nes_keys(m) || index < 0 || index >= RUI_NES_CAMERA_KEYS) return;
  rui_nes_camera_bind_set(binds_keyboard_file(m), index, code);
  binds_set_label(m->camera_label[index], scancode_label(code));
}

void launcher_binds_reset_camera(LauncherModel* m) {
  if (!m || !nes_keys(m)) return;
  rui_nes_camera_bind_reset(binds_keyboard_file(m));
  // Follows the reset, because the labels are read back from the file.
  launcher_binds_refresh_camera(m);
}

void launcher_binds_refresh_camera(LauncherModel* m) {
  // launcher_binds_load calls this for every console, and this test makes it do nothing where
  // there are no camera keys.
  if (!m || !nes_keys(m)) return;
  for (int i = 0; i < RUI_NES_CAMERA_KEYS; ++i)
    binds_set_label(m->camera_label[i], scancode_label(rui_nes_camera_bind_get(binds_keyboard_file(m), i)));
}

void launcher_binds_set_zapper(int32_t mouse, int32_t crosshair) {
  // There is no model to ask for the console, so the default name is spelled out. It must stay
  // equal to what binds_keyboard_file returns for NES.
  rui_nes_zapper_set(g_launcher_keybinds_path.empty() ? "keybinds.ini" : g_launcher_keybinds_path.c_str(), mouse,
                     crosshair);
}

// ---------------------------------------------------------------------------------------------------------------
// Hotkeys

void launcher_binds_set_hotkey(LauncherModel* m, int32_t index, int32_t keycode, uint32_t modifiers) {
  if (!m || index < 0 || index >= LAUNCHER_HOTKEYS) return;
  // These stand when the capture clears the hotkey: the file gets "None" and the row "(unbound)",
  // the same text read_hotkey_labels shows for "None" after a restart.
  std::string value = "None", label = "(unbound)";
  // Keycode 0 and a key without a name both end in an empty string and so unbind the action.
  const char* name = keycode ? lsdl_key_name(keycode) : "";
  if (*name) {
    std::string text;
    // Left and right modifiers count alike, and the order is fixed as Ctrl, Alt, Shift: right
    // Shift with F5 gives "Shift+F5", the form the default labels use.
    if (modifiers & (LSDL_KMOD_LCTRL | LSDL_KMOD_RCTRL)) text += "Ctrl+";
    if (modifiers & (LSDL_KMOD_LALT | LSDL_KMOD_RALT)) text += "Alt+";
    if (modifiers & (LSDL_KMOD_LSHIFT | LSDL_KMOD_RSHIFT)) text += "Shift+";
    text += name;
    // The game reads a hotkey's value as keys separated by commas, so a key whose name holds one (",", "Keypad ,")
    // would leave the action with no key at all, its default included: such a capture keeps the old binding.
    if (std::strchr(name, ',')) {
      std::snprintf(m->hotkey_notice, sizeof m->hotkey_notice,
                    "%s cannot be a hotkey: the game reads commas as gaps between keys. %s keeps its key.",
                    text.c_str(), launcher_hotkey_name(index));
      std::fprintf(stderr, "[launcher] hotkey %s: %s\n", kHotkeyKey[index], m->hotkey_notice);
      // Leaves before the file or the row is touched, with the notice still set for display.
      return;
    }
    value = label = text.substr(0, 63);
  }
  // A capture that is accepted, unbinding included, clears the notice of an earlier refusal.
  m->hotkey_notice[0] = '\0';
  // A hand-edited file may assign the key twice: the capture replaces the assignment the game uses, so the game
  // and the row agree. Without one, the one-key writer places the line.
  std::vector<std::string> lines = config_lines();
  // The line count stands for "not found", as no index can equal it. Each match overwrites it, so
  // the last assignment wins. The callback only notes the index; the edit waits until the loop is
  // over, since the loop's views point into these lines.
  size_t in_force = lines.size();
  for_each_keymap_assignment(lines, [&](size_t i, std::string_view key, std::string_view) {
    if (ini_ieq(key, kHotkeyKey[index])) in_force = i;
  });
  if (in_force < lines.size()) {
    // The whole line is replaced, with any comment that followed the value. Earlier assignments of
    // the same key stay in the file but have no effect.
    lines[in_force] = std::string(kHotkeyKey[index]) + " = " + value;
    ini_write_lines(binds_config_file(), lines);
  } else {
    launcher_ini_kv_write(binds_config_file(), "KeyMap", kHotkeyKey[index], value.c_str());
  }
  binds_set_label(m->hotkey_label[index], label.c_str());
}

// ---------------------------------------------------------------------------------------------------------------
// Resets

void launcher_binds_reset_player(LauncherModel* m, int32_t player) {
  if (!m || !valid_player(player)) return;
  const int p = player - 1;
  const char* file = binds_keyboard_file(m);
  const char* guid = player_guid(m, player);
  switch (console_of(m)) {
    case Console::Psx:
      // The guid alone decides here: with a pad known, only its bindings are reset and the
      // keyboard keeps its keys; without one, the player's keyboard bindings are reset.
      if (!empty(guid)) rui_psx_pad_binds_reset(binds_psx_input_ini(m), guid);
      else rui_psx_binds_reset(file, uint32_t(p));
      reload_psx_player(m, player);
      break;
    case Console::N64: {
      // Unlike PSX, both the input source and a guid are required. A player set to a gamepad but
      // with an empty guid resets the keyboard, device 0.
      const bool pad = on_gamepad(m, player) && !empty(guid);
      if (pad) rui_n64_pad_binds_reset(n64_input_ini(m), guid);
      rui_n64_binds_reset_device(file, pad ? 1 : 0);
      // The device just reset is shared, so every player's rows are reread.
      refill_all(m);
      break;
    }
    case Console::Nes:
      rui_nes_binds_reset(file, p);
      reload_player_display(m, player);
      break;
    case Console::Genesis:
      if (player > 2) break;
      rui_genesis_binds_reset(file, p);
      reload_player_display(m, player);
      break;
    case Console::Gb:
      if (player != 1) break;
      rui_gb_binds_reset(file);
      reload_player_display(m, 1);
      break;
    case Console::Snes:
    case Console::Other:
      if (player > 2) break;
      recompui_keybinds_reset_player(player);
      recompui_keybinds_save();
      // SNES pad tokens are kept apart from the generic keyboard store, so they need their own
      // reset before the rows are reread.
      if (console_of(m) == Console::Snes) snes_gamepad_reset_player(p);
      reload_player_display(m, player);
      break;
  }
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, int32_t player) {
  if (!m || console_of(m) != Console::Psx) return;
  // Takes no player: the store is saved as a whole, and player only selects the rows to reread.
  // Its range is checked in reload_player_display.
  rui_psx_binds_save(binds_keyboard_file(m));
  reload_player_display(m, player);
}

void launcher_binds_save_n64_gamepad(LauncherModel* m, int32_t player) {
  // The rows are reread only when the save reports success, and then for all players, because
  // several may use the same pad.
  if (m && console_of(m) == Console::N64 && binds_save_gamepad(m, player, &kN64PadSpec, n64_input_ini(m)))
    refill_all(m);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* m, int32_t player, const char* name) {
  // No reread is needed: the binding labels are looked up by guid, not by the pad's name.
  if (m && console_of(m) == Console::N64) binds_rename_gamepad(m, player, name, &kN64PadSpec, n64_input_ini(m));
}

void launcher_binds_delete_n64_gamepad(LauncherModel* m, int32_t player) {
  // After a successful delete the pad labels of every player are looked up again, as the deleted
  // entry may have served more than one.
  if (m && console_of(m) == Console::N64 && binds_delete_gamepad(m, player, &kN64PadSpec, n64_input_ini(m)))
    refill_all(m);
}

}  // extern "C"
