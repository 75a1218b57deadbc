// Requirements across packages: the effective selections (the stored ones with every feature that another
// package's [[requirement]] needs switched on, the list of features on only for that reason and a diagnostic per
// requirement that cannot be met), and the stored selections of packages this build does not carry. Called by
// resolution, selection editing (removal, the implicit query), media preparation and the launcher's mod provider;
// main thread.
#include <set>
#include <tuple>

#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_rules.h"
#include "modpkg/mod_validate.h"

namespace TovrikV4 {

namespace {

using RequirementKey = std::tuple<std::string, std::string, std::string, std::string>;
using Selections = std::map<std::string, ModSelection>;

const ModSelection& selection_in(const Selections& selections, const std::string& package_id) {
  static const ModSelection kEmpty;
  const auto it = selections.find(package_id);
  return it == selections.end() ? kEmpty : it->second;
}

}  // namespace

Selections ModPackageManager::effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                                   std::vector<ModResolution::Diagnostic>* diagnostics,
                                                   std::vector<std::string>* errors) const {
  Selections result = selections;
  // Each key is evaluated once per call whatever its outcome: that ends mutual requirements and keeps a failing
  // requirement to one report although later passes walk it again.
  std::set<RequirementKey> evaluated;
  bool changed = true;
  while (changed && !catalog.empty()) {
    changed = false;
    for (const auto& [package_id, versions] : catalog) {
      (void)versions;
      const ModPackage* package = find_selected(catalog, package_id, selection_in(result, package_id));
      if (!package) continue;
      for (const ModFeatureRequirement& r : package->requirements) {
        const ModSelection& own = selection_in(result, package_id);
        const ModFeature* owner = find_feature(*package, r.feature);
        if (!owner || !effective_feature_enabled(*package, own, *owner)) continue;
        if (!conditions_match(*package, own, r.feature, r.conditions)) continue;
        if (!evaluated.insert({package_id, r.feature, r.package, r.requires_feature}).second) continue;
        auto report = [&](const std::string& reason) {
          ModResolution::Diagnostic d;
          d.message = package_id + "/" + r.feature + " requires " + r.package + "/" + r.requires_feature + ", but " +
                      reason;
          d.location = "requirement:" + r.package + "/" + r.requires_feature;
          d.package = package_id;
          d.feature = r.feature;
          d.other_package = r.package;
          d.other_feature = r.requires_feature;
          if (errors) errors->push_back(d.message);
          if (diagnostics) diagnostics->push_back(std::move(d));
        };
        const auto known = catalog.find(r.package);
        if (known == catalog.end() || known->second.empty()) {
          report("package " + r.package + " is not in this build's mod catalog");
          continue;
        }
        const ModSelection& theirs = selection_in(result, r.package);
        const ModPackage* other = find_selected(catalog, r.package, theirs);
        if (!other) {
          report("the selected version of " + r.package + " is not installed");
          continue;
        }
        if (!version_satisfies(other->version, r.version)) {
          report(r.package + " " + other->version + " does not satisfy " + r.version);
          continue;
        }
        const ModFeature* wanted = find_feature(*other, r.requires_feature);
        if (!wanted || is_legacy_feature(*wanted)) {
          report(r.package + " " + other->version + " has no feature " + r.requires_feature);
          continue;
        }
        if (effective_feature_enabled(*other, theirs, *wanted)) continue;
        ModSelection copy = theirs;
        ModFeatureSelection& entry = copy.features[r.requires_feature];
        entry.enabled = true;
        entry.enabled_set = true;
        std::set<std::string> visiting;
        std::string why;
        if (!apply_feature_requirements(*other, copy, r.requires_feature, visiting, &why)) {
          report(why);
          continue;
        }
        result[r.package] = std::move(copy);
        changed = true;
        if (implicit) implicit->push_back({r.package, r.requires_feature, package_id, r.feature});
      }
    }
  }
  return result;
}

std::vector<std::string> ModPackageManager::dormant_selections() const {
  std::vector<std::string> out;
  for (const auto& [package_id, selection] : selections) {
    (void)selection;
    const auto it = catalog.find(package_id);
    if (it == catalog.end() || it->second.empty()) out.push_back(package_id);
  }
  return out;
}

}  // namespace TovrikV4
