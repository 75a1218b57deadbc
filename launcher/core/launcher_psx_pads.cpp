// PSX gamepad players: ties each gamepad player to one physical gamepad by GUID, follows it while it is plugged in
// and out, keeps a usable name for it, and keeps its remembered profile in input.ini (saved, renamed, deleted on
// request and saved for every gamepad player before the game starts). Called by the launcher's views; the frame
// loop calls the synchronisation every frame. Launcher UI thread.
#include <cstring>
#include <string>

#include "launcher_binds.h"
#include "launcher_players.h"
#include "launcher_util.h"
#include "rui_psx_binds.h"

using namespace launcher_core;


namespace {

// Keeps three things in step through the gamepad's GUID: the player's settings, the list of
// connected pads and the profiles in input.ini. The per-frame sync gives a GUID to a shown gamepad
// player who has none, then refreshes the device index and name; the launch step does similar work
// for all eight slots and saves each profile. Arrays and launcher_binds_apply_psx_pad_profile
// count players from 0, while save, rename, delete and reload_player_display count from 1.
constexpr int32_t kSourceKeyboard = 1;
constexpr int32_t kSourceGamepad = 2;

bool is_gamepad(const LauncherModel* m, int i) { return m->settings.input_source[i] == kSourceGamepad; }
const char* guid_of(const LauncherModel* m, int i) { return m->settings.gamepad_guid[i]; }
// "Gamepad" is what launcher_model_set_source stores for a nameless pad, so it counts as no name.
bool usable_name(const char* name) { return !empty(name) && std::strcmp(name, "Gamepad") != 0; }

// What a gamepad without a usable name is called: its GUID, or the GUID's last 8 characters.
std::string fallback_name(const char* guid) {
  const size_t n = std::strlen(or_empty(guid));
  if (n == 0) return "Controller";
  if (n < 8) return std::string("Controller ") + guid;
  // The length check above keeps this start inside the string: with 32 characters the tail begins
  // at offset 24.
  return "Controller \u2026" + std::string(guid + n - 8);
}

// Another gamepad player (slots 0..7) holds the same non-empty GUID.
bool psx_guid_claimed_by_other(const LauncherModel* m, int self, const char* guid) {
  // Players still waiting for a pad all have an empty GUID, which must not count as a clash.
  if (empty(guid)) return false;
  // Looks at hidden seats too. The source test matters because a player cycled to the keyboard
  // keeps the old GUID.
  for (int k = 0; k < LAUNCHER_MAX_PLAYERS; ++k)
    if (k != self && is_gamepad(m, k) && std::strcmp(guid_of(m, k), guid) == 0) return true;
  return false;
}

// The result points into the caller's list. If two connected pads report the same GUID, the first
// one is returned.
const LauncherGamepadInfo* connected(const LauncherGamepadInfo* pads, int count, const char* guid) {
  for (int k = 0; k < count && !empty(guid); ++k)
    if (std::strcmp(pads[k].guid, guid) == 0) return &pads[k];
  return nullptr;
}

// A null list counts as empty, so pads[0] is read only when it exists; entries past the eighth are
// ignored.
int list_count(const LauncherGamepadInfo* pads, int32_t count) {
  return pads ? std::clamp(count, 0, int32_t(LAUNCHER_MAX_PLAYERS)) : 0;
}

std::string profile_name(const char* ini, const char* guid) {
  char name[RUI_PAD_NAME_CAP];
  rui_psx_pad_binds_name(ini, guid, name, sizeof name);
  return name;
}

void refill_all(LauncherModel* m) {
  for (int32_t p = 1; p <= LAUNCHER_MAX_PLAYERS; ++p) reload_player_display(m, p);
}

}  // namespace

namespace launcher_core {

bool binds_save_gamepad(LauncherModel* m, int32_t player, const RuiPadSpec* spec, const char* ini) {
  if (player < 1 || player > LAUNCHER_MAX_PLAYERS) return false;
  const int i = player - 1;
  const char* guid = guid_of(m, i);
  if (!is_gamepad(m, i) || empty(guid)) return false;
  const std::string name = usable_name(m->pad_name[i]) ? std::string(m->pad_name[i]) : fallback_name(guid);
  // The custom mark is read from the profile and written back, so saving does not change whether
  // the name counts as the player's own.
  rui_pad_binds_save_profile(spec, ini, guid, name.c_str(), rui_pad_binds_name_is_custom(spec, ini, guid),
                             std::clamp(m->settings.deadzone_pct[i], 0, 100));
  // Shows the name that was just saved, which may be the fallback.
  copy_text(m->pad_name[i], name.c_str());
  return true;
}

void binds_rename_gamepad(LauncherModel* m, int32_t player, const char* name, const RuiPadSpec* spec,
                          const char* ini) {
  if (player < 1 || player > LAUNCHER_MAX_PLAYERS || empty(name)) return;
  const int i = player - 1;
  const char* guid = guid_of(m, i);
  // Only a GUID is required, not the gamepad source, unlike in binds_save_gamepad.
  if (empty(guid)) return;
  rui_pad_binds_rename(spec, ini, guid, name);
  copy_text(m->pad_name[i], name);
}

bool binds_delete_gamepad(LauncherModel* m, int32_t player, const RuiPadSpec* spec, const char* ini) {
  if (player < 1 || player > LAUNCHER_MAX_PLAYERS) return false;
  char guid[RUI_PAD_GUID_CAP];
  // Works on a copy, because launcher_model_set_source below clears the model's GUID and later
  // slots would then be compared with an empty string.
  copy_text(guid, guid_of(m, player - 1));
  if (!guid[0]) return false;
  rui_pad_binds_delete(spec, ini, guid);
  // Several players may share the deleted GUID; each of them falls back to the keyboard.
  for (int k = 0; k < LAUNCHER_MAX_PLAYERS; ++k)
    if (is_gamepad(m, k) && std::strcmp(guid_of(m, k), guid) == 0)
      launcher_model_set_source(m, k, kSourceKeyboard, 0, nullptr, nullptr);
  return true;
}

}  // namespace launcher_core

extern "C" {

void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int32_t count) {
  if (!binds_console_is(m, "psx")) return;
  const int n = list_count(pads, count);
  const char* ini = binds_psx_input_ini(m);
  // Seats hidden while the multitap is off are left alone here; launcher_binds_prepare_psx_launch
  // covers them.
  const int shown = std::clamp(launcher_model_visible_player_count(m), 0, int32_t(LAUNCHER_MAX_PLAYERS));
  for (int i = 0; i < shown; ++i) {
    if (!is_gamepad(m, i)) continue;
    if (empty(guid_of(m, i))) {
      if (n > 0) {
        // The first pad is the fallback when none is free. With pads A and B and player 0 on A,
        // player 1 gets B, and a third player gets A again.
        const LauncherGamepadInfo* pick = &pads[0];
        for (int k = 0; k < n; ++k)
          if (!empty(pads[k].guid) && !psx_guid_claimed_by_other(m, i, pads[k].guid)) {
            pick = &pads[k];
            break;
          }
        launcher_model_set_source(m, i, kSourceGamepad, pick->instance_id, pick->name, pick->guid);
      } else {
        char guid[RUI_PAD_GUID_CAP], label[RUI_PAD_NAME_CAP];
        // With nothing plugged in, the first remembered profile that no other player holds is
        // taken, so the player has a GUID to wait for.
        for (int k = 0; rui_psx_pad_binds_known_at(ini, k, guid, sizeof guid, label, sizeof label); ++k) {
          if (psx_guid_claimed_by_other(m, i, guid)) continue;
          const std::string name = usable_name(label) ? std::string(label) : fallback_name(guid);
          launcher_model_set_source(m, i, kSourceGamepad, 0, name.c_str(), guid);
          break;
        }
      }
      reload_player_display(m, i + 1);
    }
    const char* guid = guid_of(m, i);
    // Still empty when there was neither a pad nor a free profile, or when the chosen pad has no
    // GUID.
    if (empty(guid)) continue;
    char* shown_name = m->pad_name[i];
    if (const LauncherGamepadInfo* pad = connected(pads, n, guid)) {
      // The device index may differ after replugging, so it is looked up again by GUID on each
      // call.
      m->player_pad[i] = pad->instance_id;
      // A name the player chose wins over the one the pad reports.
      if (rui_psx_pad_binds_name_is_custom(ini, guid)) {
        const std::string name = profile_name(ini, guid);
        if (!name.empty()) copy_text(m->pad_name[i], name.c_str());
      } else if (usable_name(pad->name)) {
        // Compares only what the field can hold. A longer reported name is stored cut short, so a
        // full comparison would differ every frame and call the remember step each time.
        if (std::strncmp(shown_name, pad->name, sizeof m->pad_name[i] - 1) != 0) {
          copy_text(m->pad_name[i], pad->name);
          rui_psx_pad_binds_remember(ini, guid, m->pad_name[i], -1);
        }
      } else if (!usable_name(shown_name)) {
        // A pad SDL cannot name still gets a name the player can tell apart; it is not remembered as the pad's.
        copy_text(m->pad_name[i], fallback_name(guid).c_str());
      }
    } else {
      // Source and GUID are kept while the pad is unplugged, so the player gets it back on
      // reconnecting. The name comes from the profile, else stays as shown, else becomes the
      // fallback.
      m->player_pad[i] = 0;
      const std::string name = profile_name(ini, guid);
      if (usable_name(name.c_str())) copy_text(m->pad_name[i], name.c_str());
      else if (!usable_name(shown_name)) copy_text(m->pad_name[i], fallback_name(guid).c_str());
    }
  }
}

// Fills in missing names without needing the pad list and without saving anything; a usable name
// is left alone.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
  if (!binds_console_is(m, "psx")) return;
  const char* ini = binds_psx_input_ini(m);
  for (int i = 0; i < LAUNCHER_MAX_PLAYERS; ++i) {
    const char* guid = guid_of(m, i);
    if (!is_gamepad(m, i) || empty(guid) || usable_name(m->pad_name[i])) continue;
    const std::string name = profile_name(ini, guid);
    // The temporary fallback string lives until the end of this statement, long enough for the
    // copy.
    copy_text(m->pad_name[i], usable_name(name.c_str()) ? name.c_str() : fallback_name(guid).c_str());
  }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int32_t player_index) {
  if (!binds_console_is(m, "psx")) return;
  const int i = std::clamp(player_index, 0, int32_t(LAUNCHER_MAX_PLAYERS - 1));
  const char* guid = guid_of(m, i);
  if (!is_gamepad(m, i) || empty(guid)) return;
  const char* ini = binds_psx_input_ini(m);
  const std::string name = profile_name(ini, guid);
  if (usable_name(name.c_str())) copy_text(m->pad_name[i], name.c_str());
  // Replaces the working dead zone even if it was changed since the last save.
  m->settings.deadzone_pct[i] = rui_psx_pad_binds_deadzone(ini, guid);
  reload_player_display(m, i + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int32_t player) {
  if (!binds_console_is(m, "psx")) return;
  if (binds_save_gamepad(m, player, &kPsxPadSpec, binds_psx_input_ini(m))) reload_player_display(m, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int32_t player, const char* name) {
  if (binds_console_is(m, "psx")) binds_rename_gamepad(m, player, name, &kPsxPadSpec, binds_psx_input_ini(m));
}

// Refreshes all players, since the deletion may have moved more than one of them to the keyboard.
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int32_t player) {
  if (binds_console_is(m, "psx") && binds_delete_gamepad(m, player, &kPsxPadSpec, binds_psx_input_ini(m)))
    refill_all(m);
}

void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int32_t count) {
  if (!binds_console_is(m, "psx")) return;
  const int n = list_count(pads, count);
  const char* ini = binds_psx_input_ini(m);
  for (int i = 0; i < LAUNCHER_MAX_PLAYERS; ++i) {
    if (!is_gamepad(m, i)) continue;
    if (empty(guid_of(m, i)) && n > 0) {
      const LauncherGamepadInfo* pick = &pads[0];
      // Player 0 skips the search and takes the first pad. Later players take the first pad that
      // no earlier gamepad player holds, so with pads A and B, players 0 and 1 get A and B.
      for (int k = 0; k < n && i > 0; ++k) {
        bool held = false;
        for (int e = 0; e < i && !held; ++e)
          held = is_gamepad(m, e) && !empty(pads[k].guid) && std::strcmp(guid_of(m, e), pads[k].guid) == 0;
        if (!held) {
          pick = &pads[k];
          break;
        }
      }
      launcher_model_set_source(m, i, kSourceGamepad, pick->instance_id, pick->name, pick->guid);
    }
    const char* guid = guid_of(m, i);
    // Without a GUID there is no key to save a profile under.
    if (empty(guid)) continue;
    const int32_t custom = rui_psx_pad_binds_name_is_custom(ini, guid);
    std::string name;
    if (custom) {
      name = profile_name(ini, guid);
      if (name.empty()) name = fallback_name(guid);
    } else {
      // Starts from the shown name; a connected pad's usable name then replaces it.
      name = usable_name(m->pad_name[i]) ? std::string(m->pad_name[i]) : fallback_name(guid);
      // A pad SDL calls "Gamepad" says nothing: it must not replace a name the profile learned earlier.
      if (const LauncherGamepadInfo* pad = connected(pads, n, guid)) {
        m->player_pad[i] = pad->instance_id;
        if (usable_name(pad->name)) {
          name = pad->name;
          copy_text(m->pad_name[i], pad->name);
        }
      }
    }
    // `custom` is passed back as it was read, so a chosen name stays marked as chosen.
    rui_psx_pad_binds_save_profile(ini, guid, name.c_str(), custom, std::clamp(m->settings.deadzone_pct[i], 0, 100));
  }
}

// This and the two queries below ask for the input.ini path with a null model, so callers need no
// model.
int32_t launcher_binds_psx_known_count(void) { return rui_psx_pad_binds_known_count(binds_psx_input_ini(nullptr)); }

int32_t launcher_binds_psx_known_at(int32_t i, char* guid_out, int32_t guid_len, char* label_out, uint32_t label_len) {
  return rui_psx_pad_binds_known_at(binds_psx_input_ini(nullptr), i, guid_out, guid_len, label_out, label_len);
}

// A missing GUID answers 0 without a lookup.
int32_t launcher_binds_psx_name_is_custom(const char* guid) {
  if (empty(guid)) return 0;
  return rui_psx_pad_binds_name_is_custom(binds_psx_input_ini(nullptr), guid);
}

}  // extern "C"
