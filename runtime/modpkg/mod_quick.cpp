// The developer channel filter and the quick toggles: which features a manager without developer content keeps,
// and which features the launcher offers as quick on/off switches (stored in state.toml's [quick_mods]). Called by
// the catalogue scan, the launcher's mod provider and the mod runtime; main thread.
#include <algorithm>
#include <set>

#include "modpkg/mod_internal.h"
#include "modpkg/mod_package_manager.h"

namespace TovrikV4 {

namespace {

template <class T>
void drop_owned(std::vector<T>& list, const std::set<std::string>& features) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const T& x) { return features.count(x.feature) != 0; }),
             list.end());
}

}  // namespace

bool strip_developer_features(ModPackage& package) {
  std::set<std::string> removed;
  for (const ModFeature& f : package.features)
    if (f.channel == ModChannel::developer) removed.insert(f.id);
  if (removed.empty()) return !package.features.empty();
  package.features.erase(std::remove_if(package.features.begin(), package.features.end(),
                                        [&](const ModFeature& f) { return removed.count(f.id) != 0; }),
                         package.features.end());
  drop_owned(package.options, removed);
  drop_owned(package.constraints, removed);
  drop_owned(package.requirements, removed);
  drop_owned(package.patches, removed);
  drop_owned(package.overlays, removed);
  drop_owned(package.plugins, removed);
  drop_owned(package.resources, removed);
  return !package.features.empty();
}

const ModFeature* ModPackageManager::selected_feature(const std::string& package_id,
                                                      const std::string& feature_id) const {
  const ModPackage* package = selected_package(package_id);
  return package ? find_feature(*package, feature_id) : nullptr;
}

bool ModPackageManager::quick_visible(const std::string& package_id, const std::string& feature_id) const {
  const auto it = quick_mods.find(package_id + "/" + feature_id);
  if (it != quick_mods.end()) return it->second;
  const ModFeature* feature = selected_feature(package_id, feature_id);
  return feature && feature->quick;
}

bool ModPackageManager::set_quick_visible(const std::string& package_id, const std::string& feature_id, bool visible,
                                          std::string* error) {
  if (!selected_feature(package_id, feature_id)) {
    if (error) *error = "unknown feature: " + package_id + "/" + feature_id;
    return false;
  }
  const std::map<std::string, bool> kept = quick_mods;
  quick_mods[package_id + "/" + feature_id] = visible;
  if (save_state(error)) return true;
  quick_mods = kept;
  return false;
}

}  // namespace TovrikV4
