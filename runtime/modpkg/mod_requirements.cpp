// Requirements across packages: the effective selections (the stored ones with every feature that another
// package's [[requirement]] needs switched on, the list of features on only for that reason and a diagnostic per
// requirement that cannot be met), and the stored selections of packages this build does not carry. Called by
// resolution, selection editing (removal, the implicit query), media preparation and the launcher's mod provider;
// main thread.
#include <set>
#include <unordered_set>

#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_rules.h"
#include "modpkg/mod_validate.h"

namespace TovrikV4 {

namespace {

using Selections = std::map<std::string, ModSelection>;

// The four texts of a requirement key joined by NUL, which no id holds: a hashed set of these keeps the launcher's
// frequent queries cheap where an ordered set of four-text tuples spent most of its time comparing id prefixes.
std::string requirement_key(const std::string& package, const std::string& feature, const std::string& other,
                            const std::string& other_feature) {
  std::string key;
  key.reserve(package.size() + feature.size() + other.size() + other_feature.size() + 3);
  key += package;
  key.push_back('\0');
  key += feature;
  key.push_back('\0');
  key += other;
  key.push_back('\0');
  key += other_feature;
  return key;
}

const ModSelection& selection_in(const Selections& selections, const std::string& package_id) {
  static const ModSelection kEmpty;
  const auto it = selections.find(package_id);
  return it == selections.end() ? kEmpty : it->second;
}

void switch_on(ModSelection& selection, const std::string& feature_id) {
  ModFeatureSelection& entry = selection.features[feature_id];
  entry.enabled = true;
  entry.enabled_set = true;
}

// Whether apply_feature_requirements has anything to do for the feature.
bool owns_requires_feature(const ModPackage& package, const std::string& feature_id) {
  for (const ModConstraint& c : package.constraints)
    if (c.kind == kModConstraintRequiresFeature && c.feature == feature_id) return true;
  return false;
}

}  // namespace

Selections ModPackageManager::effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                                   std::vector<ModResolution::Diagnostic>* diagnostics,
                                                   std::vector<std::string>* errors) const {
  Selections result = selections;
  // Each key is evaluated once per call whatever its outcome: that ends mutual requirements and keeps a failing
  // requirement to one report although later passes walk it again.
  std::unordered_set<std::string> evaluated;
  bool changed = true;
  while (changed && !catalog.empty()) {
    changed = false;
    for (const auto& entry : catalog) {
      const std::string& package_id = entry.first;  // a plain reference: lambdas below capture it
      const ModPackage* package = find_selected(catalog, package_id, selection_in(result, package_id));
      if (!package) continue;
      for (const ModFeatureRequirement& r : package->requirements) {
        const ModSelection& own = selection_in(result, package_id);
        const ModFeature* owner = find_feature(*package, r.feature);
        if (!owner || !effective_feature_enabled(*package, own, *owner)) continue;
        if (!conditions_match(*package, own, r.feature, r.conditions)) continue;
        if (!evaluated.insert(requirement_key(package_id, r.feature, r.package, r.requires_feature)).second) continue;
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
        if (owns_requires_feature(*other, r.requires_feature)) {
          // Spreading along the package's own constraints can fail half-way: work on a copy.
          ModSelection copy = theirs;
          switch_on(copy, r.requires_feature);
          std::set<std::string> visiting;
          std::string why;
          if (!apply_feature_requirements(*other, copy, r.requires_feature, visiting, &why)) {
            report(why);
            continue;
          }
          result[r.package] = std::move(copy);
        } else {
          switch_on(result[r.package], r.requires_feature);
        }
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
