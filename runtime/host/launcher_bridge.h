// The runtime's side of the launcher's game record: the start-up fill and the lighter in-game fill, the texts and
// paths it hands over (title, region label, sidecar files, regional artwork), the memory-card summary and lobby-view
// callbacks it carries, and the mapping of a player's device name to the launcher's input-source kind. Main thread
// (start-up and the in-game menu); the callbacks run on the launcher's UI thread.
#pragma once
#include <string>

#include "recomp_launcher.h"

// keybinds.ini and config.ini beside the executable (UTF-8), set by ae_rui_set_sidecar_paths; empty before.
extern std::string g_rui_keybinds_path, g_rui_config_ini_path;

extern "C" {
// Sets g_rui_keybinds_path and g_rui_config_ini_path in the folder of the program `argv0` names (null: "").
void ae_rui_set_sidecar_paths(const char* argv0);
// Fills the zeroed `info` for the start-up launcher: identity, offers, regional artwork, sidecar and icon paths,
// renderer and language lists, the assist shortcuts with the title's direct shortcut, the fast-forward range and
// the callbacks. `title` and `region` may be null; `languages` is borrowed and must outlive the launcher. Returns
// the icon path it stored (borrowed). Never fails.
const char* ae_fill_psx_launcher_game_info(RecompLauncherCGameInfo* info, const char* title, const char* region,
                                           int player_count, int lock_pad_modes, int hide_controller_panel,
                                           int fixed_pad_mode, const char* const* languages, int language_count);
// The memory-card callback: 0 for a null or empty path or a null record; else the card file's summary (a missing
// or unreadable file is an invalid, empty card) and 1.
int ae_memcard_inspect(const char* path, RecompLauncherCMemcard* out);
// The in-game menu's lighter fill of `info` (not zeroed: fields it does not name keep their values): identity,
// offers, the running game's name, the menu host's binding and configuration files, two players, the menu's
// renderer labels and the mod provider. The texts are borrowed.
void launcher_ingame_game_info_fill(RecompLauncherCGameInfo* info, const char* game_name, const char* keybinds_path,
                                    const char* config_path);
}

// "(USA)", "(Europe)", "(Japan)" or "" from a boot serial's prefix (any case).
std::string region_label_from_serial(const std::string& serial);

namespace TovrikV4 {
// The name without leading and trailing white space, every byte lower-cased.
std::string normalize_launcher_device(const std::string& name);
// 0 none (empty or "none"), 1 keyboard, 2 a gamepad, from the normalised name.
int launcher_source_from_device(const std::string& name);
}  // namespace TovrikV4
