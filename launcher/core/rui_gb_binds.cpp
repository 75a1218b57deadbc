// The Game Boy profile's runtime_prefs.ini: one player's primary and alternate key of 8 inputs as
// "keyboard.<input>.<slot>" lines, each key in one slot at most. Dormant here: only a Game Boy game record
// reaches it. Launcher UI thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher_ini.h"
#include "launcher_util.h"
#include "rui_cart_binds.h"

using namespace launcher_core;

namespace {

const char* const kGbActionName[RUI_GB_INPUTS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Arrows or W S A D, Z or J, X or K, Return, Backspace or Right Shift.
constexpr int32_t kGbDefaults[RUI_GB_INPUTS][2] = {{82, 26}, {81, 22}, {80, 4},  {79, 7},
                                                   {29, 13}, {27, 14}, {40, 0}, {42, 229}};
constexpr int32_t kGbCodeLimit = 512;

int32_t s_gb_binds[RUI_GB_INPUTS][2];
bool s_gb_loaded;

std::string slot_key(int input, int slot) {
  return "keyboard." + std::string(kGbActionName[input]) + "." + std::to_string(slot);
}

void ensure_loaded(const char* path) {
  if (!s_gb_loaded) rui_gb_binds_init(path);
}

// Clears `code` from every slot but (input, slot).
void gb_take_key(int32_t code, int input, int slot) {
  if (code == 0) return;
  for (int i = 0; i < RUI_GB_INPUTS; ++i)
    for (int s = 0; s < 2; ++s)
      if ((i != input || s != slot) && s_gb_binds[i][s] == code) s_gb_binds[i][s] = 0;
}

// Among the slots holding `code`, the one that keeps it: one the player moved it to (not that slot's default),
// then a primary before an alternate, then the lower input.
void keep_one(int32_t code) {
  int best_i = -1, best_s = -1, best_rank = 1 << 30;
  for (int i = 0; i < RUI_GB_INPUTS; ++i)
    for (int s = 0; s < 2; ++s) {
      if (s_gb_binds[i][s] != code) continue;
      const int rank = (kGbDefaults[i][s] == code ? 1 : 0) * 1000 + s * 100 + i;
      if (rank < best_rank) best_rank = rank, best_i = i, best_s = s;
    }
  if (best_i >= 0) gb_take_key(code, best_i, best_s);
}

void gb_write_prefs(const char* path) {
  std::string text;
  ini_read_text(path, &text);
  std::vector<std::string> lines = ini_split_lines(text, std::string::npos);
  for (int i = 0; i < RUI_GB_INPUTS; ++i)
    for (int s = 0; s < 2; ++s) {
      const std::string key = slot_key(i, s);
      const std::string line = key + "=" + (s_gb_binds[i][s] ? "key:" + std::to_string(s_gb_binds[i][s]) : "none");
      bool replaced = false;
      for (std::string& l : lines)
        if (!replaced && ini_assigns(l, key, false)) {
          l = line;
          replaced = true;
        }
      if (!replaced) lines.push_back(line);
    }
  ini_write_lines(path, lines);
}

}  // namespace

extern "C" {

void rui_gb_binds_init(const char* path) {
  std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
  s_gb_loaded = true;
  std::vector<std::string> lines;
  if (empty(path) || !ini_read_lines(path, &lines)) return;
  for (const std::string& raw : lines) {
    const std::string_view line = ini_skip_blanks(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = ini_trim(line.substr(0, eq));
    const std::string value(ini_trim(line.substr(eq + 1)));
    for (int i = 0; i < RUI_GB_INPUTS; ++i)
      for (int s = 0; s < 2; ++s) {
        if (key != slot_key(i, s)) continue;
        if (value.compare(0, 4, "key:") == 0) {
          const long code = std::strtol(value.c_str() + 4, nullptr, 10);
          if (code >= 0 && code < kGbCodeLimit) s_gb_binds[i][s] = int32_t(code);
        } else if (value == "none") {
          s_gb_binds[i][s] = 0;
        }
      }
  }
  for (int i = 0; i < RUI_GB_INPUTS; ++i)
    for (int s = 0; s < 2; ++s)
      if (s_gb_binds[i][s]) keep_one(s_gb_binds[i][s]);
}

int32_t rui_gb_binds_get_slot(const char* path, int32_t input, int32_t slot) {
  ensure_loaded(path);
  if (input < 0 || input >= RUI_GB_INPUTS || slot < 0 || slot > 1) return 0;
  return s_gb_binds[input][slot];
}

int32_t rui_gb_binds_get(const char* path, int32_t input) { return rui_gb_binds_get_slot(path, input, 0); }

void rui_gb_binds_set_slot(const char* path, int32_t input, int32_t slot, int32_t code) {
  ensure_loaded(path);
  if (input < 0 || input >= RUI_GB_INPUTS || slot < 0 || slot > 1 || code < 0 || code >= kGbCodeLimit) return;
  gb_take_key(code, input, slot);
  s_gb_binds[input][slot] = code;
  if (!empty(path)) gb_write_prefs(path);
}

void rui_gb_binds_set(const char* path, int32_t input, int32_t code) { rui_gb_binds_set_slot(path, input, 0, code); }

void rui_gb_binds_reset(const char* path) {
  ensure_loaded(path);
  std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
  if (!empty(path)) gb_write_prefs(path);
}

}  // extern "C"
