// Removal of an installed package version: the in-use checks against the effective selections, and the two-step
// removal (the version folder renamed out of the catalogue into <root>/.staging in one step, then deleted) with the
// scan's clean-up of what an interrupted removal left there. Called by the launcher's mod provider and the
// catalogue scan; main thread.
#include <exception>
#include <system_error>

#include "modpkg/mod_internal.h"
#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_rules.h"
#include "modpkg/mod_validate.h"

namespace TovrikV4 {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRemovalPrefix = "remove-";

bool any_feature_on(const ModPackage& package, const ModSelection& selection) {
  for (const ModFeature& f : package.features)
    if (effective_feature_enabled(package, selection, f)) return true;
  return false;
}

const ModSelection& selection_in(const std::map<std::string, ModSelection>& selections, const std::string& id) {
  static const ModSelection kEmpty;
  const auto it = selections.find(id);
  return it == selections.end() ? kEmpty : it->second;
}

// A name in `staging` that nothing holds yet. The package's id and version keep a leftover recognisable.
fs::path fresh_removal_folder(const fs::path& staging, const std::string& id, const std::string& version) {
  for (unsigned n = 0;; ++n) {
    fs::path candidate = staging / (std::string(kRemovalPrefix) + id + "-" + version + "-" + std::to_string(n));
    std::error_code ec;
    if (fs::symlink_status(candidate, ec).type() == fs::file_type::not_found) return candidate;
  }
}

// The id folder goes with its last version, but only a real folder: removing a link in its place would drop
// whatever else the linked folder holds from the next scan.
void remove_empty_id_folder(const fs::path& id_folder) {
  std::error_code ec;
  if (fs::symlink_status(id_folder, ec).type() != fs::file_type::directory) return;
  if (!fs::is_empty(id_folder, ec) || ec) return;
  fs::remove(id_folder, ec);
}

}  // namespace

void remove_leftover_removals(const fs::path& root) {
  const fs::path staging = root / ".staging";
  std::error_code ec;
  fs::directory_iterator it(staging, ec);
  if (ec) return;
  std::vector<fs::path> leftovers;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().filename().native().rfind(kRemovalPrefix, 0) == 0) leftovers.push_back(it->path());
  }
  // remove_all removes a link itself, never what it points to.
  for (const fs::path& p : leftovers) fs::remove_all(p, ec);
}

bool ModPackageManager::remove_version(const std::string& package_id, const std::string& version,
                                       std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  try {
    std::vector<ModResolution::ImplicitFeature> implicit;
    const std::map<std::string, ModSelection> effective = effective_selections(&implicit, nullptr, nullptr);
    const ModSelection& own = selection_in(effective, package_id);
    const ModPackage* in_use = find_selected(catalog, package_id, own);
    if (in_use && in_use->version == version && any_feature_on(*in_use, own)) {
      for (const ModResolution::ImplicitFeature& f : implicit)
        if (f.package == package_id)
          return fail("cannot remove a version required by " + f.required_by_package + "/" + f.required_by_feature);
      return fail("cannot remove an active package version");
    }
    for (const auto& [other_id, versions] : catalog) {
      (void)versions;
      if (other_id == package_id) continue;
      const ModSelection& theirs = selection_in(effective, other_id);
      const ModPackage* other = find_selected(catalog, other_id, theirs);
      if (!other || !any_feature_on(*other, theirs)) continue;
      for (const ModRequirement& d : other->dependencies)
        if (d.id == package_id && version_satisfies(version, d.version))
          return fail("cannot remove a version required by " + other_id);
    }
    const auto known = catalog.find(package_id);
    if (known == catalog.end()) return fail("package version is not installed");
    const auto entry = known->second.find(version);
    if (entry == known->second.end()) return fail("package version is not installed");
    if (entry->second.origin == ModPackageOrigin::bundled)
      return fail("cannot remove a bundled package; it ships with the game");

    // Deleting in place could stop half-way and leave a catalogued version with files missing; one rename takes
    // the whole version out first, and only a folder nobody resolves from is then deleted.
    const fs::path folder = entry->second.folder;
    const fs::path staging = root / ".staging";
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return fail("cannot remove package version: " + ec.message());
    const fs::path parked = fresh_removal_folder(staging, package_id, version);
    fs::rename(folder, parked, ec);
    if (ec) return fail("cannot remove package version: " + ec.message());
    // The version is gone from the catalogue's folders now; a deletion that stops short leaves only a leftover
    // that the next scan deletes.
    fs::remove_all(parked, ec);
    remove_empty_id_folder(folder.parent_path());

    known->second.erase(entry);
    if (known->second.empty()) catalog.erase(known);
    return true;
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unexpected failure while removing a package version");
  }
}

}  // namespace TovrikV4
