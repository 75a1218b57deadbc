// The player's choices as the package manager keeps them: one selection per package with its per-feature entries,
// and the catalogue type they are resolved against. Plain values shared by the manager, the state file, the rules
// that answer questions about a package and the resolution plan. Any thread, as long as nobody changes them
// meanwhile.
#pragma once
#include <map>
#include <string>

#include "modpkg/mod_package.h"

namespace TovrikV4 {

// The player's choice for one feature of a package.
struct ModFeatureSelection {
  bool enabled = false;
  bool enabled_set = false;  // `enabled` is the player's own; while false the feature's default_enabled stands
  std::map<std::string, std::string> values;     // option id -> value text
  std::map<std::string, std::string> resources;  // resource id -> path as UTF-8 text

  bool operator==(const ModFeatureSelection&) const = default;
};

// The player's choice for one package. A default selection is off, names no version and has no entries.
struct ModSelection {
  bool enabled = false;
  std::string version;  // empty: the newest catalogued version
  std::map<std::string, std::string> values;  // package-level option values (legacy packages)
  std::map<std::string, ModFeatureSelection> features;

  bool operator==(const ModSelection&) const = default;
};

// package id -> version text -> package; both levels in plain byte order of the keys.
using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

}  // namespace TovrikV4
