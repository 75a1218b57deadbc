// Stand-ins for the operations of the settings, memory-card, BIOS and player pieces that initialisation, media
// loading and the gamepad players call before those pieces exist: weak, so their real definitions replace them.
// Each leaves the model as the initialisation left it (nothing repaired, nothing inspected, the BIOS not judged
// usable), except that a player's source is stored as the gamepad players read it back. UI thread.
#include "core/defaults/tovrik_default.h"
#include "launcher_model.h"

#include <cstdio>

extern "C" {
// Replaced by the settings actions (renderer choice against the game record's renderer lists).
TOVRIK_DEFAULT void launcher_model_apply_renderer_settings(LauncherModel*) {}
// Replaced by the memory-card slots (inspection through the runtime's memcard_inspect).
TOVRIK_DEFAULT void lm_inspect_memcard(LauncherModel*, int) {}
// Replaced by the BIOS status and setup gating.
TOVRIK_DEFAULT void launcher_model_refresh_bios_status(LauncherModel*) {}
// Replaced by the players of the cards-and-players piece; stores only the source, device, name and GUID.
TOVRIK_DEFAULT void launcher_model_set_source(LauncherModel* m, int32_t player, int32_t type, uint32_t device_index,
                                              const char* display_name, const char* gamepad_guid) {
  if (!m) return;
  const int p = player < 0 ? 0 : player > 7 ? 7 : player;
  const int32_t src = type < 0 ? 0 : type > 2 ? 2 : type;
  m->settings.input_source[p] = src;
  const bool pad = src == 2;
  m->player_pad[p] = pad ? device_index : 0;
  m->settings.pad_instance[p] = pad ? int32_t(device_index + 1) : 0;
  const char* name = display_name && *display_name ? display_name : "Gamepad";
  std::snprintf(m->pad_name[p], sizeof m->pad_name[p], "%s", pad ? name : "");
  std::snprintf(m->settings.gamepad_guid[p], sizeof m->settings.gamepad_guid[p], "%s",
                pad && gamepad_guid ? gamepad_guid : "");
}
// Replaced by the players of the cards-and-players piece; every player slot, without the multitap rule.
TOVRIK_DEFAULT int32_t launcher_model_visible_player_count(const LauncherModel* m) {
  if (!m) return 1;
  return m->player_count < 1 ? 1 : m->player_count > 8 ? 8 : m->player_count;
}
}
