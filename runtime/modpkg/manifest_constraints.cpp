// The manifest's [[constraint]] entries (ordered integer groups whose defaults must already hold, and features that
// need another feature of the package) and [[requirement]] entries (a feature's need for another package's
// feature). Called by read_manifest after the resources; any thread.
#include <string>
#include <vector>

#include "modpkg/manifest_reader.h"
#include "modpkg/mod_validate.h"

namespace TovrikV4::manifest_reader {

using namespace manifest_toml;

namespace {

// Turns the constraint and requirement tables of a manifest into checked records on the package.
// Each entry is built in a local record, tested against the features and options already in the
// package, and appended only once it has passed. Features and options must therefore be read
// first, or valid references would be reported as unknown. read_constraints hands each entry to
// one of two readers by its kind, while read_requirements treats links to other packages, whose
// features it does not look up.
void read_requires_feature(Context& c, const ModManifestValue& entry, ModConstraint& k) {
  const ModPackage& p = c.package;
  gate(c, 4, "requires_feature constraints require format_version 4");
  k.kind = kModConstraintRequiresFeature;
  k.requires_feature = req_text(entry, "requires_feature");
  if (!find_feature(p, k.requires_feature)) mod_manifest_fail("requires_feature references unknown feature");
  k.requires_option = len_text(entry, "requires_option", "");
  k.requires_value = len_text(entry, "requires_value", "");
  // The pair is given whole or not at all, and an empty string counts as not given. With neither,
  // the constraint asks only for the feature itself.
  if (k.requires_option.empty() != k.requires_value.empty())
    mod_manifest_fail("requires_feature option constraint requires both requires_option and requires_value");
  if (k.requires_option.empty()) return;
  const ModOption* o = find_option(p, k.requires_feature, k.requires_option);
  // The next check dereferences o, so this one has to come first and relies on mod_manifest_fail
  // not returning.
  if (!o) mod_manifest_fail("requires_feature references unknown option");
  if (!valid_option_value(*o, k.requires_value)) mod_manifest_fail("requires_feature references invalid option value");
}

void read_ordered_integer(Context& c, const ModManifestValue& entry, ModConstraint& k) {
  const ModPackage& p = c.package;
  k.kind = kModConstraintOrderedInteger;
  const std::string direction = req_text(entry, "direction");
  k.options = toml::find<std::vector<std::string>>(entry, "options");
  if (direction == "nondecreasing") {
    k.direction = kModDirectionNondecreasing;
  } else if (direction == "nonincreasing") {
    k.direction = kModDirectionNonincreasing;
  } else {
    mod_manifest_fail("ordered_integer direction must be nondecreasing or nonincreasing");
  }
  if (k.options.size() < 2) mod_manifest_fail("ordered_integer requires at least two options");
  for (size_t i = 0; i < k.options.size(); ++i) {
    if (!integer_option(p, k.feature, k.options[i]))
      mod_manifest_fail("ordered_integer must reference same-feature integer options");
    // Compares each id with the earlier ones only, which is enough to find any repeat.
    for (size_t j = 0; j < i; ++j)
      if (k.options[j] == k.options[i]) mod_manifest_fail("ordered_integer contains a duplicate option");
  }
  std::string why;
  // Dereferences the lookup without a null test, which holds only because the loop above has
  // proved that every id names an option of this feature.
  const auto defaults = [&](const std::string& id) { return find_option(p, k.feature, id)->default_value; };
  // With nondecreasing order, defaults of 2 and 5 pass while 5 and 2 are refused, so a package
  // cannot ship defaults that break its own rule.
  if (!constraint_satisfied(p, k, defaults, &why)) mod_manifest_fail("constraint defaults are invalid: " + why);
}

}  // namespace

void read_constraints(Context& c) {
  // Returning before the gate lets manifests of older formats load as long as they have no
  // constraints. The requires_feature kind passes a second, higher gate of its own.
  if (!has(c.root, "constraint")) return;
  gate(c, 3, "constraints require format_version 3");
  for (const ModManifestValue* entry : table_array(c.root, "constraint")) {
    ModConstraint k;
    k.feature = req_text(*entry, "feature");
    const std::string kind = req_text(*entry, "kind");
    if (!find_feature(c.package, k.feature)) mod_manifest_fail("constraint references unknown feature");
    if (kind == "requires_feature") {
      read_requires_feature(c, *entry, k);
    } else if (kind == "ordered_integer") {
      read_ordered_integer(c, *entry, k);
    } else {
      mod_manifest_fail("unknown constraint kind");
    }
    c.package.constraints.push_back(std::move(k));
  }
}

void read_requirements(Context& c) {
  ModPackage& p = c.package;
  if (!has(c.root, "requirement")) return;
  if (!c.feature_style) mod_manifest_fail("requirements require explicit [[feature]] ownership");
  gate(c, 7, "requirements require format_version 7");
  for (const ModManifestValue* entry : table_array(c.root, "requirement")) {
    only_keys(*entry, {"feature", "package", "requires_feature", "version", "when_option", "when_value", "when"},
              "requirement");
    ModFeatureRequirement r;
    r.feature = req_text(*entry, "feature");
    if (!find_feature(p, r.feature)) mod_manifest_fail("requirement references unknown feature");
    r.package = req_text(*entry, "package");
    r.requires_feature = req_text(*entry, "requires_feature");
    // A missing version becomes "*"; one written as an empty string is refused further down.
    r.version = len_text(*entry, "version", "*");
    // The other package is not available here, so its ids are checked for form only and not for
    // existence.
    if (!valid_identifier(r.package) || !valid_identifier(r.requires_feature))
      mod_manifest_fail("requirement references an invalid id");
    if (r.package == p.id)
      mod_manifest_fail("requirement names its own package; use a requires_feature [[constraint]] instead");
    if (r.version.empty()) mod_manifest_fail("requirement version is empty");
    // Conditions are read against this package's options for the requiring feature, so p.options
    // must already be filled.
    read_conditions(*entry, p.options, r.feature, "requirement", r.conditions);
    p.requirements.push_back(std::move(r));
  }
}

}  // namespace TovrikV4::manifest_reader
