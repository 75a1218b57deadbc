// Keyboard keybinds of five keyboard players: the binding tables, keybinds.ini, session tables, suppression and
// the pad word and sticks of a keyboard state. Called by the input configuration loader, the pause service, the
// launcher's Controls page, the pad capture and the local mouse policy. Main (guest) thread.
//
// Sections: controls and defaults - codes and names - held - file - bindings - pad state.
#include "input/keybinds.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "input/input_sdl.h"
#include "platform/plat_file.h"

// ---------------------------------------------------------------------------------------------------------------
// Controls and defaults

namespace {

// The row position in s_buttons is the control number that indexes the binding tables, the default
// map and the public functions, so moving a row changes what every stored code means.
struct KeybindControl {
  const char* name;
  const char* label;
  uint16_t pad_bit;  // active-low button bit; 0 for the stick directions
};

// Rows 0-15 carry one distinct pad bit each and rows 16-23 carry 0, since stick directions reach
// the pad through psx_keybinds_sticks instead of the pad word. The names are also the keys of
// keybinds.ini, compared after the file's key is lower-cased, so they must stay in lower case.
constexpr KeybindControl s_buttons[kKeybindControls] = {
    {"up", "Up", 0x0010},
    {"down", "Down", 0x0040},
    {"left", "Left", 0x0080},
    {"right", "Right", 0x0020},
    {"cross", "Cross (X)", 0x4000},
    {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},
    {"triangle", "Triangle", 0x1000},
    {"l1", "L1", 0x0400},
    {"r1", "R1", 0x0800},
    {"l2", "L2", 0x0100},
    {"r2", "R2", 0x0200},
    {"l3", "L3 (stick)", 0x0002},
    {"r3", "R3 (stick)", 0x0004},
    {"start", "Start", 0x0008},
    {"select", "Select", 0x0001},
    {"ls_up", "L-Stick Up", 0},
    {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0},
    {"ls_right", "L-Stick Right", 0},
    {"rs_up", "R-Stick Up", 0},
    {"rs_down", "R-Stick Down", 0},
    {"rs_left", "R-Stick Left", 0},
    {"rs_right", "R-Stick Right", 0},
};

// Row numbers of s_buttons; they have to follow any change to that table's order.
enum : int { kUp = 0, kDown, kLeft, kRight };
// Starts at 16 because sixteen button rows come first; kRsRight is then 23, the last control.
enum : int { kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };
// Controls below this number go into the pad word, those from here on drive the stick bytes.
constexpr int kFirstStickControl = kLsUp;

// Arrows, X S Z A, Q W E R, T Y, Return, Right Shift; the left stick shares the arrows.
constexpr int32_t s_default_binds[kKeybindControls] = {82, 81, 80, 79, 27, 22, 29, 4, 20, 26, 8,  21,
                                                       23, 28, 40, 229, 82, 81, 80, 79, 0, 0,  0,  0};

// Codes 0..517: scancodes 1-511, 512 (never down), mouse buttons 0x201-0x205.
constexpr int kCodeLimit = kKeybindMouseLast + 1;

// The constructor copies the default map into each player's row, so the bindings are usable before
// any file is loaded, and a first keybinds.ini can be written straight from memory.
struct KeybindTables {
  int32_t binds[kKeybindPlayers][kKeybindControls];
  KeybindTables() {
    for (auto& row : binds) std::memcpy(row, s_default_binds, sizeof row);
  }
};

// Lives in a struct so that the constructor can fill it; s_binds below lets the rest of the code
// index it as a plain [slot][control] table.
KeybindTables s_tables;
auto& s_binds = s_tables.binds;
// Zero-initialised, which means no control has an alternate until the file or a setter gives it
// one.
int32_t s_alt_binds[kKeybindPlayers][kKeybindControls];
// Consulted in place of both tables above while the slot's s_session_active flag is set; write_ini
// and the getters do not look at it, so a session map does not reach the file.
int32_t s_session_binds[kKeybindPlayers][kKeybindControls];
bool s_session_active[kKeybindPlayers];
// One flag per slot and binding code, indexed by the code itself. The same key can therefore be
// withheld from one player and still count for another, and two controls sharing a code share its
// flag.
uint8_t s_suppressed[kKeybindPlayers][kCodeLimit];
std::string s_ini_path;

// Public functions number players from 1 while the tables are indexed from 0, so callers of this
// check subtract 1 only after it passes. The argument is unsigned, so a negative number converted
// to it is huge and fails too.
bool valid_player(uint32_t player) { return player >= 1 && player <= (uint32_t)kKeybindPlayers; }
bool valid_control(uint32_t control) { return control < (uint32_t)kKeybindControls; }

// ---------------------------------------------------------------------------------------------------------------
// Codes and names

struct KeyAlias {
  const char* name;
  int32_t code;
};

// Names the window system does not know, compared in lower case. "comma" and "keypad comma" let the two keys
// whose own names are a comma survive the comma that separates primary and alternate in the file.
constexpr KeyAlias s_aliases[] = {
    {"enter", 40},       {"return", 40},         {"tab", 43},          {"space", 44},
    {"lshift", 225},     {"rshift", 229},        {"lctrl", 224},       {"rctrl", 228},
    {"lalt", 226},       {"ralt", 230},          {"backslash", 49},    {"esc", 41},
    {"escape", 41},      {"backspace", 42},      {"none", 0},          {"lmb", 0x201},
    {"mouse left", 0x201}, {"mmb", 0x202},       {"mouse middle", 0x202}, {"rmb", 0x203},
    {"mouse right", 0x203}, {"mouse x1", 0x204}, {"mouse x2", 0x205},  {"comma", 54},
    {"keypad comma", 133},
};

// Turns a code into the text that name_to_scancode reads back: 0x203 gives "Mouse3", which parses
// to 0x203 again. Codes 54 and 133 are caught before the general lookup because their names in the
// file must not contain a comma character.
const char* code_name(int32_t code) {
  static const char* const mouse[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  if (code == 0) return "None";
  if (code >= kKeybindMouseFirst && code <= kKeybindMouseLast) return mouse[code - kKeybindMouseFirst];
  if (code == 54) return "Comma";
  if (code == 133) return "Keypad Comma";
  const char* n = input_sdl_scancode_name(code);
  // A code without a name is written as "None", which reads back as 0, unbound.
  return *n ? n : "None";
}

std::string trim(const std::string& s) {
  // The two ends move towards each other and stop when they meet, so text of nothing but spaces
  // gives an empty string. The casts to unsigned char are needed because isspace is undefined for
  // negative char values, such as bytes of UTF-8 text.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace((unsigned char)s[b])) ++b;
  while (e > b && std::isspace((unsigned char)s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string lower(std::string s) {
  for (char& c : s) c = (char)std::tolower((unsigned char)c);
  return s;
}

// ---------------------------------------------------------------------------------------------------------------
// Held

bool code_down(const uint8_t* state, int32_t code) {
  // Excludes 0, the unbound code, and stops before 512, which would be one past the end of the
  // state array.
  if (code >= 1 && code < kInputScancodeCount) return state[code] != 0;
  // Mouse buttons are not part of the keyboard state, so they come from the device state as a bit
  // mask: 0x201 tests bit 0 and 0x203 tests bit 2. Code 512 fits neither range and falls through
  // to false.
  if (code >= kKeybindMouseFirst && code <= kKeybindMouseLast)
    return (input_sdl_device_state()->mouse_buttons() >> (code - kKeybindMouseFirst)) & 1u;
  // Reached for 0, 512 and anything outside the two ranges.
  return false;
}

// A suppressed code never counts, and is given back by the first poll that sees it up.
bool code_counts(const uint8_t* state, int slot, int32_t code) {
  // The setters and the session table store codes unchecked; this test is what keeps such a code
  // from indexing outside s_suppressed.
  if (code < 1 || code >= kCodeLimit) return false;
  const bool down = code_down(state, code);
  // The poll that lifts the suppression still reports false; a press counts from the next poll on.
  // Polls seeing down, up, down return false, false, true.
  if (s_suppressed[slot][code]) {
    if (!down) s_suppressed[slot][code] = 0;
    return false;
  }
  return down;
}

// Hot per-frame path: no allocation, no locks.
bool held(const uint8_t* state, int slot, int control) {
  // A session map replaces primary and alternate together, so a control set to 0 there is unbound
  // even if the player's own tables bind it.
  if (s_session_active[slot]) return code_counts(state, slot, s_session_binds[slot][control]);
  // The alternate is polled only when the primary does not count.
  return code_counts(state, slot, s_binds[slot][control]) || code_counts(state, slot, s_alt_binds[slot][control]);
}

// ---------------------------------------------------------------------------------------------------------------
// File

std::string ini_path_from(const char* path) {
  if (!path || !*path) return "keybinds.ini";
  std::string p = path;
  // Tested before asking the file system, so a folder that does not exist yet is still taken as a
  // folder when it is written with its slash.
  if (p.back() == '/') return p + "keybinds.ini";
  // The overload taking an error code does not throw for a missing or unreadable path; it returns
  // false and the text is then treated as a file path.
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) return p + "/keybinds.ini";
  // Keeps everything up to and including the last slash: "cfg/pad.ini" has it at 3, so the first 4
  // characters are kept and the result is "cfg/keybinds.ini".
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "keybinds.ini";
  return p.substr(0, slash + 1) + "keybinds.ini";
}

constexpr const char* s_header[] = {
    "# Tovrik Keyboard Keybinds (keyboard -> DualShock).",
    "# Edit values and restart, or rebind live in the launcher's Controls page.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
    "# Each input accepts an optional SECOND binding after a comma - both",
    "# assert the input:  cross = X, Mouse1",
    "#",
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
    "#",
    "# Every player slot defaults to the same keyboard map. Rebind per slot",
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
};

// Builds the complete text in memory and hands it over in a single replace, so a failed write does
// not leave a half-written file. The file is regenerated from the tables, so comments or unknown
// keys the player added are not carried over.
int write_ini() {
  std::string text;
  for (const char* line : s_header) {
    text += line;
    text += '\n';
  }
  text += '\n';
  char line[128];
  for (int p = 0; p < kKeybindPlayers; ++p) {
    std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
    text += line;
    for (int c = 0; c < kKeybindControls; ++c) {
      // The second name is written only for a bound alternate; read_line sets the alternate to 0
      // when it finds no comma, so both forms load back to the same pair. A control with just an
      // alternate becomes "None, X".
      if (s_alt_binds[p][c] != 0)
        std::snprintf(line, sizeof line, "%-9s = %s, %s\n", s_buttons[c].name, code_name(s_binds[p][c]),
                      code_name(s_alt_binds[p][c]));
      else
        std::snprintf(line, sizeof line, "%-9s = %s\n", s_buttons[c].name, code_name(s_binds[p][c]));
      text += line;
    }
    text += '\n';
  }
  std::string err;
  if (!plat_atomic_replace(plat_path_from_utf8(s_ini_path), text, &err)) {
    std::fprintf(stderr, "[Keybinds] Cannot write %s: %s\n", s_ini_path.c_str(), err.c_str());
    return 0;
  }
  std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
  std::fflush(stdout);
  return 1;
}

// One line of keybinds.ini; `player` is the selected slot (0-based) or -1.
void read_line(const std::string& raw, int* player) {
  const std::string line = trim(raw);
  if (line.empty() || line[0] == '#' || line[0] == ';') return;
  // A section line first deselects the player, so after an unknown or out-of-range section the key
  // lines are skipped until a valid one appears, rather than landing on the previous player.
  if (line[0] == '[') {
    const size_t close = line.find(']');
    // With no closing bracket the rest of the line is the name. For "[player2]" the bracket is at
    // 8, so 7 characters from position 1 give "player2".
    const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    *player = -1;
    // The section name is compared as written, without lower-casing, unlike the keys below.
    if (name.compare(0, 6, "player") == 0) {
      // Gives 0 when no digits follow, which the range test rejects.
      const long n = std::strtol(name.c_str() + 6, nullptr, 10);
      if (n >= 1 && n <= kKeybindPlayers) *player = (int)n - 1;
    }
    return;
  }
  const size_t eq = line.find('=');
  // Key lines before the first valid section have no slot to go to and are dropped.
  if (eq == std::string::npos || *player < 0) return;
  const std::string key = lower(trim(line.substr(0, eq)));
  const std::string value = trim(line.substr(eq + 1));
  for (int c = 0; c < kKeybindControls; ++c) {
    if (key != s_buttons[c].name) continue;
    // Splits at the first comma: "X, Mouse1" gives primary "X" and alternate "Mouse1". Unlike the
    // setters, loading does not take a repeated code away from other controls, which lets the
    // default map put the arrows on both the d-pad and the left stick.
    const size_t comma = value.find(',');
    if (comma == std::string::npos) {
      // An unrecognised name gives 0, so a misspelt key unbinds the control instead of keeping its
      // former code.
      s_binds[*player][c] = name_to_scancode(value.c_str());
      s_alt_binds[*player][c] = 0;
    } else {
      s_binds[*player][c] = name_to_scancode(trim(value.substr(0, comma)).c_str());
      s_alt_binds[*player][c] = name_to_scancode(trim(value.substr(comma + 1)).c_str());
    }
    return;
  }
}

}  // namespace

extern "C" {

int32_t name_to_scancode(const char* name) {
  if (!name || !*name) return 0;
  // The window system's names are tried first; 0 means it does not know the name, and the mouse
  // names and aliases follow.
  if (const int32_t sc = input_sdl_scancode_from_name(name)) return sc;
  const std::string n = lower(std::string(name).substr(0, 31));
  // Exactly six characters with a digit from 1 to 5: "Mouse3" gives 0x201 + 2 = 0x203. "mouse x1"
  // is longer and is found among the aliases.
  if (n.size() == 6 && n.compare(0, 5, "mouse") == 0 && n[5] >= '1' && n[5] <= '5')
    return kKeybindMouseFirst + (n[5] - '1');
  for (const KeyAlias& a : s_aliases)
    if (n == a.name) return a.code;
  return 0;
}

int psx_keybinds_init(const char* path) {
  // Stored before the file is opened, so a later save goes to the same path even when this load
  // fails.
  s_ini_path = ini_path_from(path);
  std::FILE* f = std::fopen(s_ini_path.c_str(), "r");
  if (!f) {
    // Only a file that is really absent is created; one that exists but cannot be read is the player's.
    if (errno == ENOENT) return write_ini();
    std::fprintf(stderr, "[Keybinds] Cannot read %s: %s\n", s_ini_path.c_str(), std::strerror(errno));
    return 0;
  }
  // A line is read to its end however long it is and only its first 255 characters are kept: read in pieces, the
  // tail of a long comment would be taken as a line of its own and could bind a key. The carriage return of a
  // CRLF line end is no character of the line.
  int player = -1, number = 0;
  std::string line;
  bool cut = false, cr = false;
  // Characters past the limit are consumed but only noted in `cut`, which keeps the reader on the
  // same line until its real end.
  auto add = [&](char c) {
    if (line.size() < size_t(kKeybindLineMax)) line += c;
    else cut = true;
  };
  auto take_line = [&] {
    ++number;
    // Trimmed just to tell whether the cut line holds a setting or a comment; the warning is given
    // for settings alone.
    const std::string kept = trim(line);
    if (cut && !kept.empty() && kept[0] != '#' && kept[0] != ';')
      std::fprintf(stderr, "[Keybinds] %s line %d: longer than %d characters; the rest is ignored\n",
                   s_ini_path.c_str(), number, kKeybindLineMax);
    read_line(line, &player);
    line.clear();
    cut = false;
  };
  // `c` is an int so that EOF stays distinct from a byte of value 255.
  for (int c; (c = std::getc(f)) != EOF;) {
    // A carriage return is held back for one character: if a line feed follows it is dropped,
    // otherwise it is added first, in its original place.
    if (cr && c != '\n') add('\r');
    cr = c == '\r';
    if (c == '\n') take_line();
    else if (!cr) add(char(c));
  }
  if (cr) add('\r');
  // The last line may lack a line feed and would otherwise be lost.
  if (!line.empty() || cut) take_line();
  std::fclose(f);
  // Runs after the whole file is read, when it is known whether a row is entirely 0. Alternates
  // are left as loaded. Controls the file does not mention keep the codes they had in memory.
  for (auto& row : s_binds) {
    bool any = false;
    for (int32_t code : row) any |= code != 0;
    if (!any) std::memcpy(row, s_default_binds, sizeof row);
  }
  std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
  std::fflush(stdout);
  return 1;
}

int psx_keybinds_save(void) {
  if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
  return write_ini();
}

// ---------------------------------------------------------------------------------------------------------------
// Bindings

const int32_t* psx_keybinds_get(void) { return &s_binds[0][0]; }

int32_t psx_keybinds_get_button(uint32_t player, uint32_t control) {
  if (!valid_player(player) || !valid_control(control)) return 0;
  return s_binds[player - 1][control];
}

// Changes memory only; psx_keybinds_save writes it out. With the default map, giving 82 to cross
// clears both up and ls_up, which share it.
void psx_keybinds_set_button(uint32_t player, uint32_t control, int32_t code) {
  if (!valid_player(player) || !valid_control(control)) return;
  int32_t* prim = s_binds[player - 1];
  int32_t* alt = s_alt_binds[player - 1];
  // Skipped for 0, since any number of controls may be unbound at once.
  if (code != 0)
    for (int c = 0; c < kKeybindControls; ++c) {
      if (c != (int)control && prim[c] == code) prim[c] = 0;
      // Has no exception for the control itself, so a code that was its alternate moves to primary
      // instead of standing in both.
      if (alt[c] == code) alt[c] = 0;
    }
  prim[control] = code;
}

int32_t psx_keybinds_get_button_alt(uint32_t player, uint32_t control) {
  if (!valid_player(player) || !valid_control(control)) return 0;
  return s_alt_binds[player - 1][control];
}

void psx_keybinds_set_button_alt(uint32_t player, uint32_t control, int32_t code) {
  if (!valid_player(player) || !valid_control(control)) return;
  int32_t* prim = s_binds[player - 1];
  int32_t* alt = s_alt_binds[player - 1];
  if (code != 0)
    for (int c = 0; c < kKeybindControls; ++c) {
      // Covers the control's own primary as well: making its primary code the alternate leaves the
      // primary at 0.
      if (prim[c] == code) prim[c] = 0;
      if (c != (int)control && alt[c] == code) alt[c] = 0;
    }
  alt[control] = code;
}

void psx_keybinds_reset_player(uint32_t player) {
  if (!valid_player(player)) return;
  std::memcpy(s_binds[player - 1], s_default_binds, sizeof s_default_binds);
  std::memset(s_alt_binds[player - 1], 0, sizeof s_alt_binds[0]);
}

uint32_t psx_keybinds_button_count(void) { return kKeybindControls; }

const char* psx_keybinds_button_name(uint32_t control) {
  return valid_control(control) ? s_buttons[control].name : "";
}

const char* psx_keybinds_button_label(uint32_t control) {
  return valid_control(control) ? s_buttons[control].label : "";
}

int psx_keybinds_set_session_player(uint32_t player, const int32_t* codes) {
  if (!valid_player(player) || !codes) return 0;
  // Reads 24 codes from the caller and keeps a copy, so the caller's array need not outlive the
  // call.
  std::memcpy(s_session_binds[player - 1], codes, sizeof s_session_binds[0]);
  s_session_active[player - 1] = true;
  return 1;
}

void psx_keybinds_clear_session_players(void) {
  // The stored codes stay behind but are ignored while the flag is off; the player's own bindings
  // apply again at the next poll.
  for (bool& active : s_session_active) active = false;
}

void psx_keybinds_suppress_control(uint32_t player, int32_t code) {
  if (valid_player(player) && code >= 1 && code < kCodeLimit) s_suppressed[player - 1][code] = 1;
}

void psx_keybinds_release_control(uint32_t player, int32_t code) {
  if (valid_player(player) && code >= 1 && code < kCodeLimit) s_suppressed[player - 1][code] = 0;
}

bool psx_keybinds_control_suppressed(uint32_t player, int32_t code) {
  return valid_player(player) && code >= 1 && code < kCodeLimit && s_suppressed[player - 1][code];
}

void psx_keybinds_suppress_bound(int32_t code) {
  if (code < 1 || code >= kCodeLimit) return;
  for (int slot = 0; slot < kKeybindPlayers; ++slot)
    for (int c = 0; c < kKeybindControls; ++c) {
      // Mirrors the choice made in held(): just the tables that are being polled matter, because a
      // flag on a code outside them would not be cleared by a poll.
      const bool bound = s_session_active[slot] ? s_session_binds[slot][c] == code
                                                : s_binds[slot][c] == code || s_alt_binds[slot][c] == code;
      if (bound) s_suppressed[slot][code] = 1;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Pad state

void psx_keybinds_host_keys(const uint8_t* keyboard_state, uint8_t* out) {
  if (!out) return;
  if (!keyboard_state) {
    std::memset(out, 0, kInputScancodeCount);
    return;
  }
  std::memcpy(out, keyboard_state, kInputScancodeCount);
  // Reads the flags without lifting them; that is left to the pad polls. Mouse codes have no entry
  // in this array, so the loop ends with the scancodes.
  for (int sc = 1; sc < kInputScancodeCount; ++sc)
    if (s_suppressed[0][sc]) out[sc] = 0;
}

uint16_t psx_keybinds_pad_word(const uint8_t* keyboard_state, uint32_t player) {
  if (!keyboard_state || !valid_player(player)) return 0xFFFF;
  uint16_t word = 0xFFFF;
  // Each held control clears its bit in a word that starts with all bits set: cross alone gives
  // 0xFFFF & ~0x4000 = 0xBFFF.
  for (int c = 0; c < kFirstStickControl; ++c)
    if (held(keyboard_state, (int)player - 1, c)) word &= (uint16_t)~s_buttons[c].pad_bit;
  return word;
}

void psx_keybinds_sticks(const uint8_t* keyboard_state, uint32_t player, uint8_t sticks[4]) {
  // Returns without touching the bytes, so the caller's centred values stand.
  if (!keyboard_state || !sticks || !valid_player(player)) return;
  const int slot = (int)player - 1;
  // In this order, so that with both directions held right and down win.
  static constexpr struct {
    // `axis` is the index into `sticks`, two per stick with X before Y.
    int control, axis;
    uint8_t value;
  } s_dirs[] = {{kLsLeft, 0, 0}, {kLsRight, 0, 255}, {kLsUp, 1, 0}, {kLsDown, 1, 255},
                {kRsLeft, 2, 0}, {kRsRight, 2, 255}, {kRsUp, 3, 0}, {kRsDown, 3, 255}};
  for (const auto& d : s_dirs)
    if (held(keyboard_state, slot, d.control)) sticks[d.axis] = d.value;
}

bool psx_keybinds_dpad_active(const uint8_t* keyboard_state, uint32_t player) {
  if (!keyboard_state || !valid_player(player)) return false;
  const int slot = (int)player - 1;
  bool any = false;
  // Every direction is polled, so each one's suppression is lifted as soon as it is seen up.
  for (int c : {kUp, kDown, kLeft, kRight}) any |= held(keyboard_state, slot, c);
  return any;
}

}  // extern "C"
