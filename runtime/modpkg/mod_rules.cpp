// Feature state, option values, resource paths and constraint checks of one package under one selection, and the
// two in-package routines that spread a feature change along requires_feature constraints. Called by selection
// editing, the effective selections, resolution and media preparation; any thread, no state.
#include "modpkg/mod_rules.h"

#include <system_error>

#include "modpkg/mod_validate.h"
#include "platform/plat_file.h"

namespace TovrikV4 {

namespace fs = std::filesystem;

namespace {

// Any other format, an empty one included, is checked as a regular file.
bool is_folder_format(const std::string& format) { return format == "folder" || format == "directory"; }

// A path whose status cannot be read counts as missing.
bool exists_as(const fs::path& p, bool folder) {
  std::error_code ec;
  // The overload with an error code does not throw, and status follows links, so a link is judged
  // by what it points to.
  const fs::file_status st = fs::status(p, ec);
  if (ec) return false;
  return folder ? fs::is_directory(st) : fs::is_regular_file(st);
}

// The package default of rule "stays inside the package folder": checked on canonical paths, so a link inside the
// package that leads out of it does not count as the package's own file.
fs::path package_default(const ModPackage& package, const ModResource& resource) {
  // An absolute default_value replaces the folder in this join, so the result is not yet known to
  // lie inside the package; the canonical comparison below decides that.
  const fs::path candidate = package.folder / plat_path_from_utf8(resource.default_value);
  // This comes first because fs::canonical needs a path that exists.
  if (!exists_as(candidate, is_folder_format(resource.format))) return {};
  std::error_code ec;
  const fs::path real_candidate = fs::canonical(candidate, ec);
  if (ec) return {};
  const fs::path real_folder = fs::canonical(package.folder, ec);
  if (ec) return {};
  // Compares whole components, not text: with the folder /mods/a, /mods/a/tex/x.png gives
  // tex/x.png, while /mods/ab/x.png gives ../ab/x.png although the two strings share a prefix.
  const fs::path relative = real_candidate.lexically_relative(real_folder);
  if (relative.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
    return {};
  // Both paths are canonical, so a climb out of the folder can only show as the first component; a
  // file whose name merely begins with two dots still passes.
  if (*relative.begin() == "..") return {};
  // The path as joined is returned, not the canonical one, so links inside the package stay in it.
  return candidate;
}

}  // namespace

const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature_id) {
  const ModFeature* feature = find_feature(package, feature_id);
  if (!feature || is_legacy_feature(*feature)) return nullptr;
  const auto it = selection.features.find(feature_id);
  // The pointer leads into `selection` and lasts only as long as that map entry does.
  return it == selection.features.end() ? nullptr : &it->second;
}

bool effective_feature_enabled(const ModPackage& package, const ModSelection& selection, const ModFeature& feature) {
  (void)package;
  if (is_legacy_feature(feature)) return selection.enabled;
  const auto it = selection.features.find(feature.id);
  // An entry may exist just to hold values or resources. Without the enabled_set test, its initial
  // `enabled` of false would switch off a feature that is on by default.
  if (it != selection.features.end() && it->second.enabled_set) return it->second.enabled;
  return feature.default_enabled;
}

bool effective_feature_enabled(const ModPackage& package, const ModSelection& selection,
                               const std::string& feature_id) {
  const ModFeature* feature = find_feature(package, feature_id);
  return feature && effective_feature_enabled(package, selection, *feature);
}

std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id) {
  const ModFeature* feature = find_feature(package, feature_id);
  if (feature && is_legacy_feature(*feature)) {
    const auto it = selection.values.find(option_id);
    if (it != selection.values.end()) return it->second;
  } else if (const ModFeatureSelection* entry = find_feature_selection(package, selection, feature_id)) {
    const auto it = entry->values.find(option_id);
    // A stored value wins before the option is looked up, so it is returned even when the manifest
    // declares no such option.
    if (it != entry->values.end()) return it->second;
  }
  // Reached also when the feature has an entry that lacks this option, so storing one option does
  // not hide the defaults of the others.
  const ModOption* option = find_option(package, feature_id, option_id);
  return option ? option->default_value : std::string();
}

std::string prospective_option_value(const ModPackage& package, const ModSelection& selection,
                                     const std::string& feature_id, const std::string& option_id,
                                     const std::string* pending_feature, const std::string* pending_option,
                                     const std::string* pending_value) {
  if (pending_feature && pending_option && pending_value && *pending_feature == feature_id &&
      *pending_option == option_id)
    return *pending_value;
  return effective_option_value(package, selection, feature_id, option_id);
}

bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditions& conditions) {
  // Values are compared as text, so "01" does not match "1"; whether the feature itself is on
  // plays no part.
  for (const auto& [option_id, value] : conditions)
    if (effective_option_value(package, selection, feature_id, option_id) != value) return false;
  return true;
}

fs::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                 const std::string& feature_id, const std::string& resource_id,
                                 const fs::path& generated_default) {
  const ModFeature* feature = find_feature(package, feature_id);
  if (!feature || is_legacy_feature(*feature)) return {};
  if (const ModFeatureSelection* entry = find_feature_selection(package, selection, feature_id)) {
    const auto it = entry->resources.find(resource_id);
    // An empty stored path counts as no binding, unlike an empty option value, which stands. A
    // bound path is returned without a check that it exists.
    if (it != entry->resources.end() && !it->second.empty()) return plat_path_from_utf8(it->second);
  }
  const ModResource* resource = find_resource(package, feature_id, resource_id);
  // Without a package folder there is nothing to resolve the default against, so the generated
  // default answers instead.
  if (resource && !resource->default_value.empty() && !package.folder.empty())
    return package_default(package, *resource);
  return generated_default;
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message) {
  const ModFeature* owner = find_feature(package, constraint.feature);
  if (!owner || !effective_feature_enabled(package, selection, *owner)) return true;
  auto fail = [&](std::string text) {
    if (message) *message = std::move(text);
    return false;
  };
  if (constraint.kind == kModConstraintOrderedInteger) {
    // With three null pending pointers the lookup comes down to effective_option_value, so the
    // constraint is judged on stored values and defaults.
    const ModValueLookup lookup = [&](const std::string& option_id) {
      return prospective_option_value(package, selection, constraint.feature, option_id, nullptr, nullptr, nullptr);
    };
    return constraint_satisfied(package, constraint, lookup, message);
  }
  if (constraint.kind != kModConstraintRequiresFeature) return fail("unsupported constraint kind");
  const ModFeature* required = find_feature(package, constraint.requires_feature);
  // Settled before the null check below, so an undeclared requirement can still be reported, by
  // its id.
  const std::string label = required && !required->name.empty() ? required->name : constraint.requires_feature;
  if (!required || !effective_feature_enabled(package, selection, *required))
    return fail("requires " + label + " to be enabled");
  if (constraint.requires_option.empty()) return true;
  // A default satisfies this too: with requires_value "2" and an option default of "2", the
  // constraint holds with nothing stored.
  if (effective_option_value(package, selection, constraint.requires_feature, constraint.requires_option) ==
      constraint.requires_value)
    return true;
  const ModOption* option = find_option(package, constraint.requires_feature, constraint.requires_option);
  const std::string option_label = option && !option->label.empty() ? option->label : constraint.requires_option;
  return fail("requires " + label + " " + option_label + " = " + constraint.requires_value);
}

bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* message) {
  for (const ModConstraint& constraint : package.constraints) {
    std::string why;
    if (runtime_constraint_satisfied(package, selection, constraint, &why)) continue;
    // This names the feature that has the requirement, not the one it requires.
    if (failing_feature) *failing_feature = constraint.feature;
    if (message) *message = why;
    return false;
  }
  return true;
}

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    // High half first: 0xAF gives index 10, then 15, hence "af".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& visiting, std::string* error) {
  // Already on the way down: a cycle ends here, and the id stays for the outer call to remove.
  if (!visiting.insert(feature_id).second) return true;
  for (const ModConstraint& constraint : package.constraints) {
    if (constraint.kind != kModConstraintRequiresFeature || constraint.feature != feature_id) continue;
    const ModFeature* required = find_feature(package, constraint.requires_feature);
    if (!required || is_legacy_feature(*required)) {
      if (error) *error = feature_id + ": has an invalid feature requirement";
      visiting.erase(feature_id);
      return false;
    }
    // Creates the entry if there is none; an existing one keeps its resources and its other
    // values.
    ModFeatureSelection& entry = selection.features[constraint.requires_feature];
    entry.enabled = true;
    // Without this mark effective_feature_enabled would ignore `enabled` and fall back to
    // default_enabled.
    entry.enabled_set = true;
    if (!constraint.requires_option.empty()) entry.values[constraint.requires_option] = constraint.requires_value;
    // The required feature's own requirements follow, depth first. In a cycle where A requires B
    // and B requires A, a call for A also writes A's entry, while B is being handled.
    if (!apply_feature_requirements(package, selection, constraint.requires_feature, visiting, error)) {
      visiting.erase(feature_id);
      return false;
    }
  }
  // `visiting` holds only the current path down, and each exit removes what its call added. A
  // feature required along two branches is therefore walked twice, not mistaken for a cycle.
  visiting.erase(feature_id);
  return true;
}

void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
  // Every change switches an enabled feature off, so the passes end.
  bool changed = true;
  // One pass may not be enough. With A requires B listed before B requires C, and C off, the first
  // pass finds A satisfied and switches B off, the second switches A off, and the third changes
  // nothing and ends the loop.
  while (changed) {
    changed = false;
    for (const ModConstraint& constraint : package.constraints) {
      if (constraint.kind != kModConstraintRequiresFeature) continue;
      const ModFeature* owner = find_feature(package, constraint.feature);
      // A legacy owner takes its state from selection.enabled, so an entry written here would not
      // switch it off and the loop would find it failing on every pass.
      if (!owner || is_legacy_feature(*owner)) continue;
      if (!effective_feature_enabled(package, selection, *owner)) continue;
      if (runtime_constraint_satisfied(package, selection, constraint, nullptr)) continue;
      // Only the on/off state changes; stored values and resources remain for when the feature is
      // switched on again.
      ModFeatureSelection& entry = selection.features[owner->id];
      entry.enabled = false;
      entry.enabled_set = true;
      changed = true;
    }
  }
}

}  // namespace TovrikV4
