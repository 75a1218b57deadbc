// The mod runtime's session record and the state beside it, the small setters the host front end calls, start-up
// for a game (reset, scan, selection, migration, presets, texture-pack folders, disc hash), the per-game cache
// probe and the resets shared with installation. Main (guest) thread.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "cdrom_spu/spu.h"
#include "core/code_tracking.h"
#include "disc/required_disc.h"
#include "modpkg/mod_rules.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "platform/plat_file.h"
#include "core/machine_hooks.h"
#include "psx_contract.h"

namespace TovrikV4 {

ModProgressHook g_progress_hook = nullptr;
ModMountedDiscPath g_mounted_disc_path = nullptr;
ModMountedDiscIndex g_mounted_disc_index = nullptr;
bool netplay_lobby_view = false;
bool netplay_content_negotiation_enabled = false;
std::optional<ModPackageManager> offline_manager_before_netplay;
// The plugin pointers are not owned, so this list has to be emptied before the plugins they point
// at go away.
std::vector<std::pair<PsxModPcmCallback, const ModResolution::Plugin*>> pcm_hooks;

namespace {

// Held in a function-local static, so it is built on first use. It is empty until the setter
// stores a value, and start-up empties it again.
std::string& session_plan_fp() {
  static std::string fp;
  return fp;
}

// Letters, digits, '-' and '_' stay; anything else becomes '_' (so the folder name keeps the id's length).
std::string folder_safe(const std::string& id) {
  std::string out = id;
  // The cast matters: std::isalnum is undefined for a negative value, which a plain char above
  // 0x7F may be. An id such as "ab.c d" becomes "ab_c_d".
  for (char& c : out)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) c = '_';
  // An empty id would otherwise make the path end at "texture-packs" itself instead of a folder of
  // its own.
  return out.empty() ? "game" : out;
}

// Applies to selected packages that target this game or "*". Failures are logged and skipped, so a
// folder that cannot be made does not stop start-up.
void default_texture_folders(RuntimeMods& m) {
  const std::string safe = folder_safe(m.game_id);
  for (const auto& entry : m.manager.catalog) {
    const ModPackage* p = m.manager.selected_package(entry.first);
    if (!p) continue;
    bool targeted = false;
    for (const ModTarget& t : p->targets) targeted = targeted || t.game_id == m.game_id || t.game_id == "*";
    if (!targeted) continue;
    for (const ModPlugin& plugin : p->plugins) {
      if (plugin.id != "psx.hd-textures") continue;
      // A pack folder that is already set stands; the default only fills a gap.
      if (!m.manager.feature_resource_path(p->id, plugin.feature, "pack").empty()) continue;
      const ModResource* r = find_resource(*p, plugin.feature, "pack");
      if (!r || (r->format != "folder" && r->format != "directory")) continue;
      std::string why;
      if (!m.manager.set_generated_feature_resource_default(p->id, plugin.feature, "pack",
                                                            std::filesystem::path("texture-packs") / safe, &why)) {
        std::fprintf(stderr, "tovrik: texture pack folder: %s\n", why.c_str());
        continue;
      }
      // Asked of the manager again, because the default handed over above is a relative path and
      // the manager decides where it ends up.
      const std::filesystem::path folder = m.manager.feature_resource_path(p->id, plugin.feature, "pack");
      for (const char* sub : {"replacements", "dumps"}) {
        std::error_code ec;
        std::filesystem::create_directories(folder / sub, ec);
        if (ec) {
          std::fprintf(stderr, "tovrik: texture pack folder: %s\n", ec.message().c_str());
          break;
        }
      }
    }
  }
}

}  // namespace

std::map<std::string, std::string>& live_option_values() {
  static std::map<std::string, std::string> values;
  return values;
}

void mod_runtime_set_progress_hook(ModProgressHook hook) { g_progress_hook = hook; }
void mod_runtime_set_mounted_disc_resolver(ModMountedDiscPath path, ModMountedDiscIndex index) {
  g_mounted_disc_path = path;
  g_mounted_disc_index = index;
}
void mod_runtime_set_netplay_lobby_view(bool on) { netplay_lobby_view = on; }
void mod_runtime_set_netplay_content_negotiation(bool on) { netplay_content_negotiation_enabled = on; }
bool mod_runtime_netplay_content_negotiation() { return netplay_content_negotiation_enabled; }
void mod_runtime_set_session_plan_fp(const std::string& fp) { session_plan_fp() = fp; }
std::string mod_runtime_session_plan_fp() { return session_plan_fp(); }

// Each table is emptied together with its published count, since the dispatchers test the counts
// to decide whether to look at the tables. A table cleared without its count would leave them
// looking for hooks that are gone.
void clear_function_entry_hooks() {
  spu_set_pcm_overlay(nullptr);
  pcm_hooks.clear();
  active_function_entry_hooks().clear();
  update_function_entry_count();
  active_guest_functions().clear();
  g_psx_mod_guest_functions = 0;
  g_psx_title_path_gen++;
  active_instruction_hooks().clear();
  g_psx_mod_instruction_hooks = 0;
}

void reset_live_option_overrides() { live_option_values().clear(); }

// Clearing the extents and audio tracks drops only the records. The sector and PCM data they point
// at is not freed here.
void clear_plugin_session_data(RuntimeMods& m) {
  clear_function_entry_hooks();
  m.disc_extents.clear();
  m.file_patches.clear();
  m.file_images.clear();
  m.audio_tracks.clear();
  m.extent_base = 0;
  psx_mod_clear_function_replacements();
}

void reset_session_plan(RuntimeMods& m) {
  // Comes before the plans are replaced, because `pcm_hooks` holds pointers to plan plugins.
  clear_plugin_session_data(m);
  m.plan = ModResolution{};
  reset_live_option_overrides();
  m.last_plan = ModResolution{};
  m.raw_write_index.clear();
  m.user_write_index.clear();
  m.raw_overlay_index.clear();
  m.user_overlay_index.clear();
  m.derived_disc_path.clear();
  m.boot_applied = m.disc_patches_enabled = m.disc_overlay_disabled = m.netplay_view_plan = false;
  // Has to follow the reset of `boot_applied`: while `initialized` is still true, the boot entry
  // is awaited again from here on.
  mod_boot_pending_sync(m);
  m.last_error.clear();
}

void sync_presets() {
  ModPackageManager& manager = runtime_mods().manager;
  std::vector<std::string> ids;
  // The ids are copied out first, so that setting options in the loop below cannot disturb a walk
  // over the catalogue.
  for (const auto& entry : manager.catalog) ids.push_back(entry.first);
  for (const std::string& id : ids) {
    const ModPackage* p = manager.selected_package(id);
    if (!p) continue;
    const std::vector<ModOption> options = p->options;  // set_feature_option may not move the catalogue, but be safe
    for (const ModOption& o : options) {
      if (!o.presets) continue;
      // Stays when no choice fits. If "low" sets a scale of 1 and "high" a scale of 4, a current
      // scale of 4 gives "high" and a scale of 2 gives "custom". When several choices fit, the
      // first listed wins.
      std::string found = "custom";
      for (const ModChoice& choice : o.choices) {
        // A choice that sets nothing, such as a "custom" entry, would match every state and hide
        // the choices after it.
        if (choice.sets.empty()) continue;
        bool matches = true;
        for (const ModPresetSet& set : choice.sets) {
          // A set for a feature that is not selected does not count against the choice.
          if (!manager.selected_feature(set.package, set.feature)) continue;
          // A negative `enabled` means the preset does not care whether the feature is on; 1 asks
          // for on and any other value for off.
          if (set.enabled >= 0 && manager.feature_enabled(set.package, set.feature) != (set.enabled == 1)) {
            matches = false;
          }
          for (const auto& [option, value] : set.values)
            if (manager.feature_option_value(set.package, set.feature, option) != value) matches = false;
          if (!matches) break;
        }
        if (matches) {
          found = choice.value;
          break;
        }
      }
      // Written only when it differs, so a preset already in line is left untouched.
      if (manager.feature_option_value(id, o.feature, o.id) != found)
        (void)manager.set_feature_option(id, o.feature, o.id, found, nullptr);
    }
  }
}

std::filesystem::path mod_runtime_game_cache_root() {
  static std::filesystem::path probed_root;
  static std::filesystem::path probed;
  const std::filesystem::path& root = runtime_mods().manager.root;
  // A root without a parent, such as the relative path "mods", has no folder beside it to use.
  if (root.empty() || root.parent_path().empty()) return {};
  // The root is remembered before the probe, so a failure is remembered too: a folder that becomes
  // writable later is not noticed until the root changes.
  if (root != probed_root) {
    probed_root = root;
    probed.clear();
    const std::filesystem::path candidate = root.parent_path() / "cache";
    std::error_code ec;
    std::filesystem::create_directories(candidate, ec);
    if (!ec && std::filesystem::is_directory(candidate, ec)) {
      const std::filesystem::path probe = candidate / ".write-probe";
      {
        // An existing folder may still be read-only, so a byte is really written. The inner scope
        // closes the stream before the removal, as Windows does not normally delete a file that is
        // still open.
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (out) {
          out << '1';
          if (out.good()) probed = candidate;
        }
      }
      std::filesystem::remove(probe, ec);
    }
  }
  return probed;
}

// Everything of the previous game is undone before the new root is set, and `initialized` turns
// true only at the end. A failed scan or load therefore leaves the session not in force, with no
// boot entry awaited.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t boot_entry,
                            const std::filesystem::path& disc_image, std::string* error) {
  RuntimeMods& m = runtime_mods();
  g_disc_request_provider = nullptr;
  g_disc_request_owner = nullptr;
  // A resolver installed earlier is forgotten here, so the host has to set it again after this
  // call. The progress hook is kept.
  g_mounted_disc_path = nullptr;
  g_mounted_disc_index = nullptr;
  psx_mod_netplay_set_active(0);
  psx_mod_netplay_set_options_identity("");
  offline_manager_before_netplay.reset();
  session_plan_fp().clear();
  m.manager.set_root({});
  reset_session_plan(m);
  m.plan_verified = false;
  m.game_id.clear();
  m.startup_disc_sha256.clear();
  m.source_disc_sha256.clear();
  m.source_disc_path.clear();
  m.boot_entry = 0;
  m.initialized = false;
  // Published again because reset_session_plan did so while `initialized` could still be true from
  // the previous game, which would leave the boot entry marked as awaited.
  mod_boot_pending_sync(m);

  m.manager.set_root(mods_root);
  m.game_id = game_id;
  // Strips the MIPS segment bits to get the physical address: 0x80010000 becomes 0x00010000.
  m.boot_entry = boot_entry & 0x1FFFFFFFu;
  // The selection is loaded only if the scan succeeded, and the first failure's message stays in
  // `last_error`.
  if (!m.manager.scan(&m.last_error) || !m.manager.load_state(&m.last_error)) {
    if (error) *error = m.last_error;
    return false;
  }
  std::string why;
  if (!migrate_legacy_video_settings(m.manager, mods_root.parent_path() / "settings.toml", &why))
    std::fprintf(stderr, "tovrik: %s\n", why.c_str());
  // Runs after the migration, so presets are matched against the options as the migration left
  // them.
  sync_presets();
  for (const std::string& ignored : m.manager.ignored_manifests)
    std::fprintf(stderr, "tovrik: mod manifest ignored: %s\n", ignored.c_str());
  for (const std::string& dormant : m.manager.dormant_selections())
    std::printf("tovrik: mod selection kept but inactive: %s is not in this build's mod catalog\n", dormant.c_str());
  std::fflush(stdout);
  default_texture_folders(m);
  if (!disc_content_sha256(disc_image, m.startup_disc_sha256, &m.last_error)) {
    m.startup_disc_sha256.clear();
    m.last_error.clear();
  }
  m.initialized = true;
  mod_boot_pending_sync(m);
  return true;
}

}  // namespace TovrikV4
