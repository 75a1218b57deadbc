// Helpers shared by the package manager's own files and not offered to its callers. Private to runtime/modpkg;
// any thread.
#pragma once
#include <filesystem>

#include "modpkg/mod_package.h"

namespace TovrikV4 {

// Removes, in place and keeping the order of the rest, every developer-channel feature with the options,
// constraints, requirements, patches, overlays, plugins and resources it owns; the package's own fields, targets,
// dependencies, conflicts and derived discs stay. Answers whether a feature is left. Used by the catalogue scan
// and archive installation of a manager that does not allow developer content.
bool strip_developer_features(ModPackage& package);

// Deletes the folders an interrupted remove_version left in <root>/.staging (named "remove-..."); anything else
// there, and every failure, is left alone. Called by the catalogue scan.
void remove_leftover_removals(const std::filesystem::path& root);

}  // namespace TovrikV4
