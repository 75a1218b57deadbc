// The rules that answer every question about one package under one selection: is a feature on, what value does an
// option have, which file does a resource use, do the package's constraints hold; and the two in-package routines
// that spread a feature change along requires_feature constraints. The player's stored selection, the effective
// selections and a plan's selections all go through these, so launcher, editors and resolver agree. Called by
// selection editing, the effective selections, resolution and media preparation. No state, inputs never changed
// (but for the selection the two routines are handed); any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "modpkg/mod_package.h"
#include "modpkg/mod_selection.h"

namespace TovrikV4 {

// The synthesised feature of a package without [[feature]] entries: its state is the package selection's
// `enabled` and its values are the package-level values.
inline bool is_legacy_feature(const ModFeature& feature) { return feature.implicit; }

// Whether the selected manifest is a legacy package: exactly one feature, the legacy one.
inline bool is_legacy_package(const ModPackage& package) {
  return package.features.size() == 1 && is_legacy_feature(package.features[0]);
}

// The selection's entry for `feature_id`, or null when the manifest does not declare the feature, it is the legacy
// feature, or the selection has no entry for it.
const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature_id);

// The effective state of `feature` (a feature of `package`): the legacy feature follows the selection's
// `enabled`; any other the entry's `enabled` when `enabled_set`, else its `default_enabled`.
bool effective_feature_enabled(const ModPackage& package, const ModSelection& selection, const ModFeature& feature);
// The same by id; false for an undeclared feature.
bool effective_feature_enabled(const ModPackage& package, const ModSelection& selection,
                               const std::string& feature_id);

// The value an option has: the stored package-level value for the legacy feature, else the feature entry's stored
// value (whether or not the entry is `enabled_set`), else the option's default, else "". A stored value is
// returned as it stands, even empty.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id);

// effective_option_value, except that the pending value answers when all three pending texts are given and the
// pending feature and option are the ones asked for.
std::string prospective_option_value(const ModPackage& package, const ModSelection& selection,
                                     const std::string& feature_id, const std::string& option_id,
                                     const std::string* pending_feature, const std::string* pending_option,
                                     const std::string* pending_value);

// Whether every condition (option of `feature_id` -> required value) holds; true for none.
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditions& conditions);

// The file or folder a resource uses: the player's non-empty binding; else, when the resource names a default,
// that file of the package folder if it exists as the resource's kind and stays inside the package folder once
// links are followed (an empty path otherwise: the generated default is then never used); else
// `generated_default`. Empty for an undeclared or legacy feature.
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature_id, const std::string& resource_id,
                                              const std::filesystem::path& generated_default);

// One constraint under the selection. Holds when its owning feature is undeclared or off. ordered_integer:
// constraint_satisfied over the selection's values. requires_feature: "requires <name> to be enabled" while the
// required feature is off, "requires <name> <option label> = <value>" while its option is at another value.
// Another kind: "unsupported constraint kind". `*message` (when given) is written only on failure.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message);

// The package's constraints in manifest order; the first failing one stores its `feature` and message (each when
// given) and ends the check. Both outputs untouched when all hold.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* message);

// Two lower-case hexadecimal digits per byte, no separators.
std::string hex_bytes(const std::vector<uint8_t>& bytes);

// Switches on, in `selection`, every feature that `feature_id` requires by requires_feature constraints
// (recursively, with the required option values); `feature_id` itself is left to the caller. `visiting` ends
// cycles. False with "<feature>: has an invalid feature requirement" (when `error` is given) for a required
// feature that is undeclared or legacy; `selection` may then hold part of the change.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& visiting, std::string* error);

// Switches off (explicitly), pass after pass, every enabled feature whose requires_feature constraint no longer
// holds, until the selection is consistent. ordered_integer constraints are left alone.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);

}  // namespace TovrikV4
