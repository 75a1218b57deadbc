// The SNES profile's gamepad maps and gamepad profiles in config.ini, their tokens and labels, the gamepad players'
// per-frame hydration, and the SNES spec of the gamepad store. Dormant here: only an SNES game record reaches it.
// Launcher UI thread.
#include "rui_snes_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher_binds.h"
#include "launcher_players.h"
#include "launcher_ini.h"
#include "launcher_util.h"

using namespace launcher_core;


extern "C" {

// Position i means the same SNES button here, in both tables of defaults and in a "GamepadMap"
// list, so a change of order has to reach all of them and kSnesUiToGamepadConfig.
static const char* const kSnesPadKey[SNES_PAD_TOKENS] = {"up", "down", "left", "right", "select", "start",
                                                         "a",  "b",    "x",    "y",     "l",      "r"};
static const char* const kSnesPadDefaults[SNES_PAD_TOKENS] = {"dpup", "dpdown", "dpleft", "dpright", "back",
                                                              "start", "b",     "a",      "x",       "y",
                                                              "leftshoulder", "rightshoulder"};
static const char kSnesSeed[] =
    "; SNES gamepad mapping. A SNES button is active when any listed source\n"
    "; is pressed. Per-device overrides live in [mapping.<guid>], keyed by\n"
    "; SDL joystick GUID; [gamepads] lists previously used pads.\n"
    "; Source names are SDL's gamepad button and axis names.\n"
    "\n";

const RuiPadSpec kSnesPadSpec = {kSnesPadKey, kSnesPadDefaults, SNES_PAD_TOKENS, 4, 10, 0, kSnesSeed, nullptr, 0};
// Row 4 (a) gives 6, where kSnesPadKey holds "a"; rows 10 and 11 (start, select) give 5 and 4.
const int32_t kSnesUiToGamepadConfig[SNES_PAD_TOKENS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

RUI_PAD_DEFINE_WRAPPERS(snes, label, kSnesPadSpec)

}  // extern "C"

namespace {

// Copied into the buffer before a stored list is laid over it, so a position that the list does
// not reach keeps its entry from here.
const char* const kSnesDefaultTokens[SNES_PAD_TOKENS] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight",
                                                         "Back",   "Start",    "B",        "A",
                                                         "Y",      "X",        "Lb",       "Rb"};
// Indexed by SDL's game controller button number (4 "Back", 9 "Lb", 11 "DpadUp"), so the order
// must follow SDL's.
const char* const kSdlButtonToken[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                         "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

// Counts players from 0. The launcher_binds_ functions below count from 1, check with valid_player
// and then pass player - 1.
const char* map_key(int32_t player) { return player == 1 ? "ControlsP2" : "Controls"; }
bool valid_player(int32_t player) { return player == 1 || player == 2; }
const char* guid_of(const LauncherModel* m, int i) { return m->settings.gamepad_guid[i]; }
bool on_gamepad(const LauncherModel* m, int i) { return m->settings.input_source[i] == 2; }

std::string section_of(const char* guid) { return std::string("Controller.") + guid; }

// A comma list into up to 12 trimmed tokens of at most 47 characters over what `out` holds.
void split_tokens(const std::string& list, char out[SNES_PAD_TOKENS][SNES_TOKEN_CAP]) {
  // After the last token `at` is one past the list's size, which ends the loop. "A,,B" writes "A",
  // an empty token and "B" to positions 0 to 2 and leaves 3 to 11 as they were; an empty list
  // blanks position 0.
  size_t at = 0;
  for (int i = 0; i < SNES_PAD_TOKENS && at <= list.size(); ++i) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    const std::string token(ini_trim(std::string_view(list).substr(at, comma - at)));
    copy_text(out[i], SNES_TOKEN_CAP, token.substr(0, SNES_TOKEN_CAP - 1).c_str());
    at = comma + 1;
  }
}

// Writes all 12 positions, empty ones too, so that split_tokens finds each token at its old
// position.
std::string join_tokens(const char tokens[SNES_PAD_TOKENS][SNES_TOKEN_CAP]) {
  std::string out;
  for (int i = 0; i < SNES_PAD_TOKENS; ++i) out += std::string(i ? ", " : "") + tokens[i];
  return out;
}

void kv(const char* guid, const char* key, const char* value) {
  launcher_ini_kv_write(binds_config_file(), section_of(guid).c_str(), key, value);
}

}  // namespace

extern "C" {

const char* rui_snes_pad_binds_legacy_token(const char* token) {
  static const struct {
    const char* old;
    const char* source;
  } kLegacyToken[] = {{"dpadup", "dpup"},        {"dpaddown", "dpdown"},       {"dpadleft", "dpleft"},
                      {"dpadright", "dpright"},  {"a", "a"},                   {"b", "b"},
                      {"x", "x"},                {"y", "y"},                   {"back", "back"},
                      {"start", "start"},        {"guide", "guide"},           {"l1", "leftshoulder"},
                      {"lb", "leftshoulder"},    {"r1", "rightshoulder"},      {"rb", "rightshoulder"},
                      {"l2", "lefttrigger"},     {"r2", "righttrigger"},       {"l3", "leftstick"},
                      {"r3", "rightstick"}};
  // Long text is turned away before the lower-case copy is made; the longest name in the table has
  // 9 characters.
  if (!token || std::strlen(token) >= 24) return nullptr;
  const std::string t = ini_lower(token);
  for (const auto& e : kLegacyToken)
    if (t == e.old) return e.source;
  return nullptr;
}

int32_t rui_snes_pad_binds_index_from_ui(int32_t row) {
  return row >= 0 && row < SNES_PAD_TOKENS ? kSnesUiToGamepadConfig[row] : -1;
}

int token_eq(const char* a, const char* b) { return a && b && ini_ieq(a, b) ? 1 : 0; }

int snes_profile_get(const char* guid, const char* key, char* out, size_t size) {
  if (!out || size == 0) return 0;
  // Cleared before the lookup, so a caller that ignores the result reads an empty string and not
  // old contents.
  out[0] = '\0';
  std::string value;
  if (empty(guid) || empty(key) || !ini_find_value(binds_config_file(), section_of(guid), key, &value)) return 0;
  copy_text(out, size, value.c_str());
  // A key with an empty value counts as missing; launcher_binds_delete_snes_gamepad relies on
  // this.
  return out[0] ? 1 : 0;
}

void snes_gamepad_read_config_order(int32_t player, char out[SNES_PAD_TOKENS][SNES_TOKEN_CAP]) {
  // The defaults go in first: both an absent key, which returns below, and a list of fewer than 12
  // tokens leave them standing.
  for (int i = 0; i < SNES_PAD_TOKENS; ++i) copy_text(out[i], SNES_TOKEN_CAP, kSnesDefaultTokens[i]);
  std::string list;
  if (!ini_find_value(binds_config_file(), "GamepadMap", map_key(player), &list)) return;
  // Text from '#' on is cut off, so "A, B # mine" is split as "A, B". Without a '#', find gives
  // npos and the whole list is taken.
  split_tokens(std::string(ini_trim(std::string_view(list).substr(0, list.find('#')))), out);
}

void snes_gamepad_write_config_order(int32_t player, const char tokens[SNES_PAD_TOKENS][SNES_TOKEN_CAP]) {
  launcher_ini_kv_write(binds_config_file(), "GamepadMap", map_key(player), join_tokens(tokens).c_str());
}

void snes_gamepad_read_controls(int32_t player, char out[SNES_PAD_TOKENS][SNES_TOKEN_CAP]) {
  char config[SNES_PAD_TOKENS][SNES_TOKEN_CAP];
  snes_gamepad_read_config_order(player, config);
  for (int row = 0; row < SNES_PAD_TOKENS; ++row)
    copy_text(out[row], SNES_TOKEN_CAP, config[kSnesUiToGamepadConfig[row]]);
}

// Replaces the active map only; the gamepad's own "Controller.<guid>" section stays, so applying
// that profile brings its map back.
void snes_gamepad_reset_player(int32_t player) {
  char tokens[SNES_PAD_TOKENS][SNES_TOKEN_CAP];
  for (int i = 0; i < SNES_PAD_TOKENS; ++i) copy_text(tokens[i], SNES_TOKEN_CAP, kSnesDefaultTokens[i]);
  snes_gamepad_write_config_order(player, tokens);
}

void snes_gamepad_label(const char* token, char* out) {
  if (!out) return;
  static const struct {
    const char* token;
    const char* label;
  } kLabels[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}, {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}};
  const char* label = empty(token) ? "(unbound)" : token;
  // "Lb" and "L1" both show as "L1"; a token outside the table, such as "Back", keeps its own
  // text.
  for (const auto& e : kLabels)
    if (token_eq(token, e.token)) label = e.label;
  copy_text(out, 32, label);
}

int launcher_binds_snes_profile_exists(const LauncherModel* m, int32_t player) {
  if (!binds_console_is(m, "snes") || !valid_player(player)) return 0;
  char value[8];
  const char* guid = guid_of(m, player - 1);
  return snes_profile_get(guid, "Controls", value, sizeof value) || snes_profile_get(guid, "Name", value, sizeof value);
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int32_t player) {
  if (!binds_console_is(m, "snes") || !valid_player(player)) return;
  const int i = player - 1;
  const char* guid = guid_of(m, i);
  if (empty(guid)) return;
  // Holds a full map: 12 tokens of 47 characters and 11 separators of 2 make 586.
  char value[1024];
  if (snes_profile_get(guid, "Controls", value, sizeof value)) {
    char tokens[SNES_PAD_TOKENS][SNES_TOKEN_CAP];
    // The player's present map is the base, so a profile that lists fewer than 12 tokens changes
    // just the positions it lists.
    snes_gamepad_read_config_order(i, tokens);
    split_tokens(value, tokens);
    snes_gamepad_write_config_order(i, tokens);
  }
  // A missing or empty value gives 10, text that is no number gives 0 through atoi, and 150
  // becomes 100.
  m->settings.deadzone_pct[i] =
      snes_profile_get(guid, "Deadzone", value, sizeof value) ? std::clamp(std::atoi(value), 0, 100) : 10;
  if (snes_profile_get(guid, "Name", value, sizeof value)) copy_text(m->pad_name[i], value);
  reload_player_display(m, player);
}

// Works in two passes: a gamepad player without a GUID first gets the first listed pad that the
// other player does not hold, along with that pad's profile; then the names of both players' pads
// are filled in.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads, int32_t count) {
  if (!binds_console_is(m, "snes")) return;
  // With null pads or a count of 0 no pad is assigned or matched, but the second pass still shows
  // names stored in the profiles.
  const int n = pads ? std::clamp(count, 0, int32_t(LAUNCHER_MAX_PLAYERS)) : 0;
  for (int i = 0; i < 2 && n > 0; ++i) {
    if (!on_gamepad(m, i) || !empty(guid_of(m, i))) continue;
    const int other = 1 - i;
    // Read anew for each player, so the second one sees what the first now holds. An empty text
    // blocks no pad, because pads without a GUID are skipped before the comparison.
    const char* taken = on_gamepad(m, other) ? guid_of(m, other) : "";
    for (int k = 0; k < n; ++k) {
      if (empty(pads[k].guid) || std::strcmp(pads[k].guid, taken) == 0) continue;
      launcher_model_set_source(m, i, 2, pads[k].instance_id, pads[k].name, pads[k].guid);
      launcher_binds_apply_snes_pad_profile(m, i + 1);
      break;
    }
  }
  for (int i = 0; i < 2; ++i) {
    const char* guid = guid_of(m, i);
    if (!on_gamepad(m, i) || empty(guid)) continue;
    char name[64];
    if (snes_profile_get(guid, "Name", name, sizeof name)) {
      copy_text(m->pad_name[i], name);
      continue;
    }
    for (int k = 0; k < n; ++k)
      if (std::strcmp(pads[k].guid, guid) == 0) {
        copy_text(m->pad_name[i], pads[k].name);
        m->player_pad[i] = pads[k].instance_id;
        break;
      }
  }
}

void launcher_binds_save_snes_gamepad(LauncherModel* m, int32_t player) {
  if (!binds_console_is(m, "snes") || !valid_player(player)) return;
  const int i = player - 1;
  const char* guid = guid_of(m, i);
  if (empty(guid)) return;
  char tokens[SNES_PAD_TOKENS][SNES_TOKEN_CAP];
  // The map comes from config.ini and not from the model, so the profile stores what was last
  // written there.
  snes_gamepad_read_config_order(i, tokens);
  kv(guid, "Controls", join_tokens(tokens).c_str());
  kv(guid, "Deadzone", std::to_string(std::clamp(m->settings.deadzone_pct[i], 0, 100)).c_str());
  if (m->pad_name[i][0]) kv(guid, "Name", m->pad_name[i]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int32_t player, const char* name) {
  if (!binds_console_is(m, "snes") || !valid_player(player) || empty(name)) return;
  const char* guid = guid_of(m, player - 1);
  if (empty(guid)) return;
  kv(guid, "Name", name);
  kv(guid, "NameCustom", "1");
  copy_text(m->pad_name[player - 1], name);
}

// Blanks the values and keeps the section. snes_profile_get takes an empty value as missing, so
// launcher_binds_snes_profile_exists then returns 0. The active map in "GamepadMap" and the model
// stay as they are.
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int32_t player) {
  if (!binds_console_is(m, "snes") || !valid_player(player)) return;
  const char* guid = guid_of(m, player - 1);
  if (empty(guid)) return;
  kv(guid, "Controls", "");
  kv(guid, "Name", "");
  kv(guid, "NameCustom", "0");
  kv(guid, "Deadzone", "");
}

}  // extern "C"

namespace launcher_core {

// Turns a captured input into a config token: kind 0 clears the binding, 1 is a button and 2 an
// axis. On false `out` is left untouched.
bool snes_capture_token(int32_t kind, int32_t code, int32_t direction, char* out, size_t size) {
  if (kind == 0) {
    copy_text(out, size, "");
    return true;
  }
  if (kind == 1 && code >= 0 && code < 15) {
    copy_text(out, size, kSdlButtonToken[code]);
    return true;
  }
  // Axes 4 and 5 are SDL's left and right triggers, which move from rest in the positive
  // direction; the stick axes 0 to 3 are refused.
  if (kind == 2 && direction >= 0 && (code == 4 || code == 5)) {
    copy_text(out, size, code == 4 ? "L2" : "R2");
    return true;
  }
  return false;
}

}  // namespace launcher_core
