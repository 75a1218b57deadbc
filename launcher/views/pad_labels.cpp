// The texts of gamepad binding codes and SDL gamepad buttons that the binding tables, the shortcuts card and the
// capture routing show or compare. Main thread (SDL's name tables are constant).
#include "pad_labels.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

// Turns binding codes into short texts for the interface and finds the connected gamepad that
// belongs to a player. The chord labels are built from the single-button labels, and both pad
// lookups search the shared list g_pads, by instance id or by GUID.
const char* settings_pad_button_label(int button) {
  const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
  // SDL gives null for numbers outside its button range, which the high bits of a chord mask can
  // reach.
  if (!name || !*name) return "button";
  // The PlayStation names of the buttons whose SDL names are another console's.
  static const struct {
    const char* sdl;
    const char* text;
  } kRenamed[] = {{"back", "select"},       {"leftstick", "l3"},     {"rightstick", "r3"},
                  {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
  for (const auto& r : kRenamed)
    if (std::strcmp(name, r.sdl) == 0) return r.text;
  return name;
}

// Codes 1 to 99 are button code - 1, so 1 is "a". From 100 on, two codes share an axis and the odd
// one is positive: 105 gives axis 2, "rightx+". From 1000 on, the rest is a button mask: 1003
// gives "a + b". Returns the full text length, which can exceed out_size.
int settings_pad_label(int code, char* out, size_t out_size) {
  char work[96];  // a chord of every button is cut at 95 characters
  if (code >= 1 && code <= 99) {
    std::snprintf(work, sizeof work, "%s", settings_pad_button_label(code - 1));
  } else if (code >= 100 && code <= 999) {
    const char* axis = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis((code - 100) / 2));
    std::snprintf(work, sizeof work, "%s%c", axis && *axis ? axis : "axis", (code & 1) ? '+' : '-');
  } else if (code >= 1000) {
    const uint32_t mask = uint32_t(code - 1000);
    size_t len = 0;
    work[0] = '\0';
    for (int b = 0; b < 32; ++b) {
      if (!(mask & (1u << b))) continue;
      const int wrote = std::snprintf(work + len, sizeof work - len, "%s%s", len ? " + " : "",
                                      settings_pad_button_label(b));
      if (wrote < 0) break;
      len += size_t(wrote);
      // snprintf reports the length it wanted, so len must be clamped before sizeof work - len
      // could wrap around.
      if (len >= sizeof work - 1) {
        len = sizeof work - 1;
        break;
      }
    }
    if (len == 0) std::snprintf(work, sizeof work, "%s", "(unbound)");
  } else {
    std::snprintf(work, sizeof work, "%s", "(unbound)");
  }
  return std::snprintf(out, out_size, "%s", work);
}

// An assigned instance id wins without a search of the list; the saved GUID counts only for input
// source 2. On false, *id is left unwritten.
bool launcher_views_player_gamepad(const LauncherModel* m, int player, uint32_t* id) {
  if (!m || player < 0 || player >= LAUNCHER_MAX_PLAYERS) return false;
  if (m->player_pad[player]) {
    *id = m->player_pad[player];
    return true;
  }
  const char* guid = m->settings.gamepad_guid[player];
  if (m->settings.input_source[player] != 2 || !guid[0]) return false;
  for (int i = 0; i < launcher_views::g_pad_count; ++i)
    if (std::strcmp(launcher_views::g_pads[i].guid, guid) == 0) {
      *id = launcher_views::g_pads[i].instance_id;
      return true;
    }
  return false;
}

// Unlike the lookup above, this ignores the input source and returns a pointer into g_pads, so it
// describes whatever that slot holds at the time of reading.
const LauncherGamepadInfo* launcher_views_polled_pad(const LauncherModel* m, int player) {
  if (!m || player < 0 || player >= LAUNCHER_MAX_PLAYERS) return nullptr;
  const char* guid = m->settings.gamepad_guid[player];
  for (int i = 0; i < launcher_views::g_pad_count; ++i) {
    const LauncherGamepadInfo& r = launcher_views::g_pads[i];
    if ((m->player_pad[player] && r.instance_id == m->player_pad[player]) ||
        (guid[0] && std::strcmp(r.guid, guid) == 0))
      return &r;
  }
  return nullptr;
}
