// Feature switches and option changes while a game runs: the in-game menu's edits change the player's selection
// and save it at once, then resolve the selection again into `last_plan` for the menus' diagnostics; the committed
// plan, the active plugins and their hooks stay until the next commit, except that a feature showing a texture pack
// switches its pack on or off in the running session at once. Called by the host's pause service for each queued
// edit, and by plugins. Main (guest) thread, no lock.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "hdtex/gpu_hd_textures.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_live_options.h"
#include "mods/mod_runtime.h"
#include "platform/plat_file.h"

namespace TovrikV4 {
namespace {

bool fail(const std::string& error) {
  runtime_mods().last_error = error;
  return false;
}

// Brings the presets in line, saves and resolves the new selection for the menus.
bool finish_edit() {
  RuntimeMods& m = runtime_mods();
  sync_presets();
  std::string error;
  if (!m.manager.save_state(&error)) return fail(error);
  if (!m.source_disc_path.empty())
    m.last_plan = m.manager.resolve(m.game_id, m.startup_disc_sha256, m.source_disc_sha256, true);
  else
    m.last_plan = ModResolution{};
  m.last_error.clear();
  return true;
}

// Every texture pack of the feature must be installed for its game before replacements may be switched on.
bool texture_packs_valid(const ModPackage& package, const std::string& feature) {
  const ModPackageManager& manager = runtime_mods().manager;
  for (const ModResource& r : package.resources) {
    if (r.feature != feature || r.texture_game_id.empty()) continue;
    const std::string path = plat_path_to_utf8(manager.feature_resource_path(package.id, feature, r.id));
    char result[4096] = {}, message[1024] = {};
    if (!gpu_hd_textures_validate_install(path.c_str(), r.texture_game_id.c_str(), result, sizeof result, message,
                                          sizeof message))
      return fail(message);
  }
  return true;
}

// The preset sets of the chosen value, in order; a set naming a feature outside the selection is skipped.
bool apply_presets(const ModPackage& package, const std::string& feature, const std::string& option,
                   const std::string& value) {
  ModPackageManager& manager = runtime_mods().manager;
  for (const ModOption& o : package.options) {
    if (o.feature != feature || o.id != option || !o.presets) continue;
    for (const ModChoice& choice : o.choices) {
      if (choice.value != value) continue;
      for (const ModPresetSet& set : choice.sets) {
        if (!manager.selected_feature(set.package, set.feature)) continue;
        std::string error;
        if (set.enabled == 0 || set.enabled == 1)
          if (!manager.set_feature_enabled(set.package, set.feature, set.enabled == 1, &error)) return fail(error);
        for (const auto& [id, text] : set.values)
          if (!manager.set_feature_option(set.package, set.feature, id, text, &error)) return fail(error);
      }
      return true;
    }
  }
  return true;
}

// Whether two folder texts name the same folder (as written, or by the file system).
bool same_folder(const std::string& a, const char* b) {
  if (!b || !*b) return false;
  if (a == b) return true;
  std::error_code ec;
  return std::filesystem::equivalent(plat_path_from_utf8(a), plat_path_from_utf8(b), ec);
}

// A feature that shows a texture pack through the built-in HD texture plugin takes effect in the session that is
// running: switched on, its pack opens with the feature's switches (replacing the textures already in VRAM too);
// switched off, the pack it opened closes and the guest's own textures show again. The plugin itself activates
// with the next session, as every other feature's plugins and patches do.
void texture_pack_live(const char* package, const char* feature, bool enable) {
  RuntimeMods& m = runtime_mods();
  if (!m.initialized) return;
  const ModPackage* p = m.manager.selected_package(package);
  if (!p) return;
  bool shows = false;
  for (const ModPlugin& plugin : p->plugins) shows = shows || (plugin.feature == feature && plugin.id == "psx.hd-textures");
  if (!shows) return;
  const std::string folder = plat_path_to_utf8(m.manager.feature_resource_path(package, feature, "pack"));
  if (folder.empty()) return;
  if (!enable) {
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    if (!same_folder(folder, diag.root)) return;
    char error[512] = {};
    if (gpu_hd_textures_configure("", 0, 0, error, sizeof error))
      std::printf("tovrik: HD textures: %s closed\n", folder.c_str());
    std::fflush(stdout);
    return;
  }
  // The switches as the plugin reads them: replacements unless "false" is chosen, dumping only when "true" is.
  const std::string replacements = m.manager.feature_option_value(package, feature, "replacements");
  const bool replace = replacements.empty() || replacements == "true";
  const bool dump = m.manager.feature_option_value(package, feature, "dump") == "true";
  open_hd_texture_pack(folder.c_str(), replace ? 1 : 0, dump ? 1 : 0);
}

}  // namespace

bool feature_enable_impl(const char* package, const char* feature, bool enable) {
  if (!package || !feature) return false;
  ModPackageManager& manager = runtime_mods().manager;
  const ModFeature* f = manager.selected_feature(package, feature);
  const ModPackage* p = manager.selected_package(package);
  std::string error;
  if (enable && p && !texture_install_check(*p, feature, &error, false)) return fail(error);
  const bool done = f && f->implicit ? manager.set_enabled(package, enable, &error)
                                     : manager.set_feature_enabled(package, feature, enable, &error);
  if (!done) return fail(error);
  if (!finish_edit()) return false;
  texture_pack_live(package, feature, enable);
  return true;
}

bool feature_set_option_impl(const char* package, const char* feature, const char* option, const char* value) {
  if (!package || !feature || !option || !value) return false;
  ModPackageManager& manager = runtime_mods().manager;
  const ModFeature* f = manager.selected_feature(package, feature);
  std::string error;
  if (f && f->implicit) {
    if (!manager.set_option(package, option, value, &error)) return fail(error);
    return finish_edit();
  }
  const ModPackage* p = manager.selected_package(package);
  if (p && std::string(option) == "replacements" && std::string(value) == "true" && !texture_packs_valid(*p, feature))
    return false;
  if (!manager.set_feature_option(package, feature, option, value, &error)) return fail(error);
  if (p && !apply_presets(*p, feature, option, value)) return false;
  return finish_edit();
}

}  // namespace TovrikV4

extern "C" {

int psx_mod_feature_enable(const char* package, const char* feature, int32_t enable) {
  return TovrikV4::feature_enable_impl(package, feature, enable != 0) ? 1 : 0;
}

int psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value) {
  return TovrikV4::feature_set_option_impl(package, feature, option, value) ? 1 : 0;
}

}  // extern "C"
