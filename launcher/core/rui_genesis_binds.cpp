// The Genesis profile's settings.ini: four players' keys and gamepad sources in [input.p1]..[input.p4], each
// player's 24 lines rewritten in place of the old ones. Dormant here: only a Genesis game record reaches it.
// Launcher UI thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher_ini.h"
#include "launcher_sdl.h"
#include "launcher_util.h"
#include "rui_cart_binds.h"

using namespace launcher_core;

// Keeps key codes and gamepad sources in two static tables indexed by player and button, and
// answers reads from them. The first getter, setter or reset call fills the tables from the
// built-in defaults and then the file; after that only an explicit init reads bindings again. A
// change goes into the table first, then the writer rereads the file as text and replaces that
// player's lines, so other sections and comments survive. The order of the names here is the
// button index used by the defaults, the tables and the file.
extern "C" const char* const kGenKeyName[RUI_GEN_BUTTONS] = {"Up", "Down", "Left",  "Right", "A", "B",
                                                             "C",  "Start", "X",   "Y",     "Z", "Mode"};

namespace {

// kind is 0 for none, 1 for a button and 2 for an axis. direction is -1 or +1 for an axis and 0
// otherwise.
struct Pad {
  int32_t kind, code, direction;
};

// Player 1: arrows, Z X C, Return, A S D, Backspace; player 2: I K J L, N M Comma, Right Shift, U O P, Slash.
constexpr int32_t kGenDefaultKeyP1[RUI_GEN_BUTTONS] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int32_t kGenDefaultKeyP2[RUI_GEN_BUTTONS] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
// Every player: the d-pad, A on east, B on south, C on west, Start, X on north, Y Z the shoulders, Mode on back.
constexpr Pad kGenDefaultPad[RUI_GEN_BUTTONS] = {{1, 11, 0}, {1, 12, 0}, {1, 13, 0}, {1, 14, 0}, {1, 1, 0},  {1, 0, 0},
                                                 {1, 2, 0},  {1, 6, 0},  {1, 3, 0},  {1, 9, 0},  {1, 10, 0}, {1, 4, 0}};

int32_t s_key[RUI_GEN_PLAYERS][RUI_GEN_BUTTONS];
Pad s_pad[RUI_GEN_PLAYERS][RUI_GEN_BUTTONS];
bool s_gen_loaded;

const char* file_of(const char* path) { return empty(path) ? "settings.ini" : path; }
bool valid(int32_t player, int32_t button) {
  return player >= 0 && player < RUI_GEN_PLAYERS && button >= 0 && button < RUI_GEN_BUTTONS;
}

// Players 3 and 4 start with no keys (code 0) but with the same gamepad sources as the others.
void player_defaults(int p) {
  for (int b = 0; b < RUI_GEN_BUTTONS; ++b) {
    s_key[p][b] = p == 0 ? kGenDefaultKeyP1[b] : p == 1 ? kGenDefaultKeyP2[b] : 0;
    s_pad[p][b] = kGenDefaultPad[b];
  }
}

void ensure_loaded(const char* path) {
  if (!s_gen_loaded) rui_genesis_binds_init(path);
}

// Writes all 12 buttons of player p (counted from 0) from the tables, so these must be loaded
// before the call.
void gen_write_player(const char* path, int p) {
  path = file_of(path);
  std::string text;
  ini_read_text(path, &text);
  std::vector<std::string> lines = ini_split_lines(text, std::string::npos);
  // With a carriage return left on it, a blank last line would not count as empty in the check
  // further down.
  for (std::string& l : lines) l.erase(std::remove(l.begin(), l.end(), '\r'), l.end());
  std::vector<std::pair<std::string, std::string>> mine;  // prefix, whole line
  char value[48];
  for (int b = 0; b < RUI_GEN_BUTTONS; ++b) mine.push_back({"key." + std::string(kGenKeyName[b]),
                                                           "key." + std::string(kGenKeyName[b]) + " = " +
                                                               std::to_string(s_key[p][b])});
  // The values take the forms the loader parses: {1, 6, 0} on Start gives "pad.Start = button:6",
  // and {2, 0, -1} gives "axis:0:-".
  for (int b = 0; b < RUI_GEN_BUTTONS; ++b) {
    const Pad& e = s_pad[p][b];
    if (e.kind == 1) std::snprintf(value, sizeof value, "button:%d", e.code);
    else if (e.kind == 2) std::snprintf(value, sizeof value, "axis:%d:%c", e.code, e.direction < 0 ? '-' : '+');
    else std::snprintf(value, sizeof value, "none");
    mine.push_back({"pad." + std::string(kGenKeyName[b]), "pad." + std::string(kGenKeyName[b]) + " = " + value});
  }
  const std::string head = "[input.p" + std::to_string(p + 1) + "]";
  // lines.size() stands for "section not found"; the loop stops at the first matching header.
  size_t at = lines.size();
  for (size_t i = 0; i < lines.size() && at == lines.size(); ++i)
    if (ini_skip_blanks(lines[i]).compare(0, head.size(), head) == 0) at = i;
  if (at == lines.size()) {
    // A blank line separates the new section from earlier text, unless the file is empty or
    // already ends with one.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(head);
    for (const auto& [prefix, line] : mine) lines.push_back(line);
  } else {
    for (const auto& [prefix, line] : mine) {
      // The section's end is searched again for each entry, because an insertion moves every line
      // after it.
      size_t end = at + 1;
      while (end < lines.size() && !ini_starts_section(lines[end])) ++end;
      // found == end means no line for this entry yet. last starts at the header, so an empty
      // section gets its first line directly below it. With the header at 4, text at 5 and 6, a
      // blank at 7 and the next section at 8, the new line goes in at 7 and the blank stays before
      // the next section.
      size_t found = end, last = at;
      for (size_t i = at + 1; i < end; ++i) {
        if (found == end && ini_assigns(lines[i], prefix, false)) found = i;
        if (!ini_skip_blanks(lines[i]).empty()) last = i;
      }
      if (found != end) lines[found] = line;
      else lines.insert(lines.begin() + std::ptrdiff_t(last + 1), line);
    }
  }
  ini_write_lines(path, lines);
}

}  // namespace

extern "C" {

// The case must match exactly; a null name ends the loop at once and gives -1.
int32_t gen_button_by_name(const char* name) {
  for (int b = 0; b < RUI_GEN_BUTTONS && name; ++b)
    if (std::strcmp(name, kGenKeyName[b]) == 0) return b;
  return -1;
}

void genesis_pad_label(int32_t kind, int32_t code, int32_t direction, char* out, size_t size) {
  if (!out || size == 0) return;
  char text[32] = "(unbound)";
  // An axis without a name still shows its sign, as "axis-" or "axis+", while a button without a
  // name keeps "(unbound)".
  if (kind == 2) {
    const char* axis = lsdl_pad_axis_name(code);
    std::snprintf(text, sizeof text, "%s%c", *axis ? axis : "axis", direction < 0 ? '-' : '+');
  } else if (kind == 1 && *lsdl_pad_button_name(code)) {
    std::snprintf(text, sizeof text, "%s", lsdl_pad_button_name(code));
  }
  copy_text(out, size, text);
}

void rui_genesis_binds_init(const char* path) {
  for (int p = 0; p < RUI_GEN_PLAYERS; ++p) player_defaults(p);
  // Set before the read, so a missing file leaves the defaults in force and is not looked for
  // again on every call.
  s_gen_loaded = true;
  std::string text;
  if (!ini_read_text(file_of(path), &text)) return;
  int player = -1;
  for (const std::string& raw : ini_split_lines(text, 511)) {
    const std::string_view line = ini_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Without a closing bracket the length becomes huge and substr stops at the line's end, so
      // "[input.p1" still selects player 1.
      const std::string_view name = line.substr(1, line.find(']') - 1);
      // An unrelated section clears the player, so its lines are skipped.
      player = -1;
      for (int p = 0; p < RUI_GEN_PLAYERS; ++p)
        if (name == "input.p" + std::to_string(p + 1)) player = p;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || player < 0) continue;
    const std::string key(ini_trim(line.substr(0, eq)));
    const std::string value(ini_trim(line.substr(eq + 1)));
    const bool is_key = key.compare(0, 4, "key.") == 0, is_pad = key.compare(0, 4, "pad.") == 0;
    const int32_t b = is_key || is_pad ? gen_button_by_name(key.c_str() + 4) : -1;
    if (b < 0) continue;
    if (is_key) {
      s_key[player][b] = std::atoi(value.c_str());
    } else if (value.compare(0, 7, "button:") == 0) {
      s_pad[player][b] = {1, std::atoi(value.c_str() + 7), 0};
    } else if (value.compare(0, 5, "axis:") == 0) {
      const size_t colon = value.rfind(':');
      // The sign follows the last colon: "axis:0:-" gives direction -1. In "axis:2" the last colon
      // is the first one, the character after it is '2', and the direction becomes +1.
      s_pad[player][b] = {2, std::atoi(value.c_str() + 5), colon + 1 < value.size() && value[colon + 1] == '-' ? -1 : 1};
    } else {
      // "none" and unknown forms unbind the button; a button with no pad line keeps its default.
      s_pad[player][b] = {0, 0, 0};
    }
  }
}

int32_t rui_genesis_binds_get_key(const char* path, int32_t player, int32_t button) {
  ensure_loaded(path);
  return valid(player, button) ? s_key[player][button] : 0;
}

void rui_genesis_binds_get_pad(const char* path, int32_t player, int32_t button, int32_t* kind, int32_t* code,
                               int32_t* direction) {
  ensure_loaded(path);
  const Pad e = valid(player, button) ? s_pad[player][button] : Pad{0, 0, 0};
  if (kind) *kind = e.kind;
  if (code) *code = e.code;
  if (direction) *direction = e.direction;
}

void rui_genesis_binds_set_key(const char* path, int32_t player, int32_t button, int32_t code) {
  // Loading first matters because the writer stores the player's other 11 buttons too.
  ensure_loaded(path);
  if (!valid(player, button)) return;
  s_key[player][button] = code;
  gen_write_player(path, player);
}

void rui_genesis_binds_set_pad(const char* path, int32_t player, int32_t button, int32_t kind, int32_t code,
                               int32_t direction) {
  ensure_loaded(path);
  if (!valid(player, button)) return;
  // The direction is normalised to what the loader would read back: -1 or +1 for an axis, 0 for
  // other kinds.
  s_pad[player][button] = {kind, code, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
  gen_write_player(path, player);
}

void rui_genesis_binds_reset(const char* path, int32_t player) {
  ensure_loaded(path);
  if (player < 0 || player >= RUI_GEN_PLAYERS) return;
  player_defaults(player);
  gen_write_player(path, player);
}

}  // extern "C"
