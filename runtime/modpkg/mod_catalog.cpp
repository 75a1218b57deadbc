// The package catalogue of a mods root: construction, set_root, the scan of the bundled and installed folders,
// the one-time move of the legacy "packages" folder, and the selected version of a package. Called by the mod
// runtime's start-up and the launcher's mod provider; main thread.
#include <algorithm>
#include <system_error>

#include "modpkg/mod_internal.h"
#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_validate.h"
#include "platform/plat_file.h"

namespace TovrikV4 {

namespace fs = std::filesystem;

namespace {

struct FolderEntry {
  fs::path path;
  std::string name;
  bool link = false;  // the entry itself is a symbolic link (to a folder)
};

// The folders in `dir` (links to folders included) in byte order of their names, so that what a scan meets, and
// the order of its messages, does not depend on the file system. False with `ec` when `dir` cannot be listed.
bool list_folders(const fs::path& dir, std::vector<FolderEntry>& out, std::error_code& ec) {
  out.clear();
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::error_code kind_ec;
    if (!it->is_directory(kind_ec)) continue;
    std::error_code link_ec;
    out.push_back({it->path(), it->path().filename().native(), it->is_symlink(link_ec)});
  }
  if (ec) return false;
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return true;
}

bool exists_quietly(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

ModPackageManager::ModPackageManager(std::filesystem::path root_path) : root(std::move(root_path)) {}

void ModPackageManager::set_root(std::filesystem::path new_root) {
  root = std::move(new_root);
  catalog.clear();
  selections.clear();
  sources.clear();
  generated_defaults.clear();
}

bool ModPackageManager::scan(std::string* error) {
  catalog.clear();
  ignored_manifests.clear();
  remove_leftover_removals(root);
  migrate_legacy_root();
  if (!scan_root(bundled_root(), ModPackageOrigin::bundled, error)) return false;
  return scan_root(installed_root(), ModPackageOrigin::installed, error);
}

bool ModPackageManager::scan_root(const std::filesystem::path& folder, ModPackageOrigin origin, std::string* error) {
  std::error_code ec;
  const fs::file_status st = fs::status(folder, ec);
  if (ec || !fs::exists(st)) return true;
  auto walk_failed = [&] {
    if (error) *error = "cannot scan packages: " + ec.message();
    return false;
  };
  std::vector<FolderEntry> ids, versions;
  if (!list_folders(folder, ids, ec)) return walk_failed();
  for (const FolderEntry& id : ids) {
    if (!list_folders(id.path, versions, ec)) return walk_failed();
    for (const FolderEntry& version : versions) {
      const fs::path manifest = version.path / "manifest.toml";
      std::error_code exists_ec;
      if (fs::symlink_status(manifest, exists_ec).type() == fs::file_type::not_found) continue;
      const std::string manifest_text = plat_path_to_utf8(manifest);
      ModPackage package;
      std::string why;
      if (!read_manifest(manifest, package, &why)) {
        ignored_manifests.push_back(manifest_text + ": " + why);
        continue;
      }
      if (id.name != package.id || version.name != package.version) {
        ignored_manifests.push_back(manifest_text + ": package path does not match manifest id/version");
        continue;
      }
      if (!allow_developer && !strip_developer_features(package)) continue;
      package.origin = origin;
      if (origin == ModPackageOrigin::installed) {
        const auto known = catalog.find(package.id);
        package.also_bundled = known != catalog.end() &&
                               std::any_of(known->second.begin(), known->second.end(), [](const auto& kv) {
                                 return kv.second.origin == ModPackageOrigin::bundled;
                               });
      }
      const std::string key_id = package.id, key_version = package.version;
      catalog[key_id][key_version] = std::move(package);
    }
  }
  return true;
}

void ModPackageManager::migrate_legacy_root() {
  const fs::path legacy = root / "packages";
  std::error_code ec;
  const fs::file_status st = fs::status(legacy, ec);
  if (ec || !fs::exists(st)) return;
  int failures = 0;
  bool walk_failed = false;
  std::vector<FolderEntry> ids, versions;
  if (!list_folders(legacy, ids, ec)) walk_failed = true;
  for (size_t i = 0; !walk_failed && i < ids.size(); ++i) {
    const FolderEntry& id = ids[i];
    // Removing "everything in" a version folder reached through a linked id folder would delete files outside the
    // mods root: such a folder is left alone and reported.
    if (id.link) {
      ++failures;
      continue;
    }
    if (!list_folders(id.path, versions, ec)) {
      walk_failed = true;
      break;
    }
    for (const FolderEntry& version : versions) {
      std::error_code op;
      if (exists_quietly(bundled_root() / id.name / version.name) ||
          exists_quietly(installed_root() / id.name / version.name)) {
        fs::remove_all(version.path, op);  // superseded or migrated before; a failure is not reported
        continue;
      }
      const fs::path target_parent = installed_root() / id.name;
      fs::create_directories(target_parent, op);
      if (op || !fs::is_directory(target_parent, op)) {
        ++failures;
        continue;
      }
      const fs::path target = target_parent / version.name;
      fs::rename(version.path, target, op);
      if (!op) continue;
      std::error_code copy_ec;
      fs::copy(version.path, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copy_ec);
      if (copy_ec) {
        ++failures;
        continue;
      }
      fs::remove_all(version.path, op);
    }
  }
  if (failures == 0 && !walk_failed) {
    fs::remove_all(legacy, ec);
    return;
  }
  ignored_manifests.push_back(plat_path_to_utf8(legacy) + ": could not migrate " + std::to_string(failures) +
                              " package version(s) to " + plat_path_to_utf8(installed_root()) +
                              "; the old catalog was left in place");
}

const ModPackage* ModPackageManager::find_selected(const ModCatalog& catalog, const std::string& package_id,
                                                   const ModSelection& selection) {
  const auto it = catalog.find(package_id);
  if (it == catalog.end() || it->second.empty()) return nullptr;
  if (!selection.version.empty()) {
    const auto v = it->second.find(selection.version);
    return v == it->second.end() ? nullptr : &v->second;
  }
  const std::string* best_version = nullptr;
  const ModPackage* best = nullptr;
  for (const auto& [version, package] : it->second) {
    if (!best || compare_semver(version, *best_version) > 0) {
      best_version = &version;
      best = &package;
    }
  }
  return best;
}

const ModPackage* ModPackageManager::selected_package(const std::string& package_id) const {
  const auto it = selections.find(package_id);
  return find_selected(catalog, package_id, it == selections.end() ? ModSelection{} : it->second);
}

}  // namespace TovrikV4
