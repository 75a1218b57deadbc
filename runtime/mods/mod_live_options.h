// Live options and running-session edits toward the rest of the mod runtime and the launcher provider: the
// option-changed callbacks by plugin id, the features whose plugin forced vsync off, the live key, and the edit
// entries behind psx_mod_feature_enable and psx_mod_feature_set_option. Main (guest) thread.
#pragma once
#include <map>
#include <string>

#include "mods/mod_netplay.h"
#include "mods/psx_mod_plugin.h"

namespace TovrikV4 {

// Plugin id -> its option-changed callback; one per id, a later registration replaces the earlier. Never shrinks.
std::map<std::string, PsxModOptionChangedCallback>& option_changed_plugins();
// "<package>/<feature>" of every feature whose plugin turned vsync off in this process.
std::map<std::string, bool>& vsync_forced_features();
// Package, 0x1F, feature, 0x1F, option: the key of live_option_values().
std::string live_option_key(const std::string& package, const std::string& feature, const std::string& option);

// Edit the player's selection, save it and resolve it into last_plan; false with last_error set. The committed
// plan stays as it is, except that a feature showing a texture pack opens or closes its pack at once.
bool feature_enable_impl(const char* package, const char* feature, bool enable);
bool feature_set_option_impl(const char* package, const char* feature, const char* option, const char* value);

// Opens the texture-pack folder `folder` (UTF-8) as the session with the two switches and says so on standard
// output ("tovrik: HD textures: ..."); 0 with the reason on standard error.
int open_hd_texture_pack(const char* folder, int32_t replacements, int32_t dumping);

}  // namespace TovrikV4
