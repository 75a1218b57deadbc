// The contract between the package manager's media preparation and every media preparer: what a preparer is told
// about the one feature it prepares. Built by ModPackageManager::prepare_resources on the calling thread and lent to
// the preparer for the duration of its call.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "modpkg/mod_package_manager.h"

namespace TovrikV4 {

struct ModPrepareContext {
  const ModPackage* package = nullptr;  // the package being prepared; not owned
  std::string feature;                  // id of the feature being prepared
  std::filesystem::path source;         // the session's disc image
  std::filesystem::path output_dir;     // where the preparer writes what it produces
  std::filesystem::path base_dir;       // the parent folder of the mods root
  // Each taking-part input resource of the feature: resource id -> the player's path, empty for an optional input
  // left unchosen.
  std::map<std::string, std::filesystem::path> inputs;
  // Fractions (-1 when unknown) and texts; a false answer asks the preparer to stop. May be empty.
  ModPackageManager::PrepareProgress progress;
};

}  // namespace TovrikV4
