// Stand-ins for media preparation and the migration of legacy video settings until those operations are built:
// both report that there was nothing to do and change nothing, which is true of every package set that has no
// preparer and of a settings file without legacy keys. Called by the mod runtime's start-up and commit; main thread.
#include "modpkg/mod_package_manager.h"

namespace TovrikV4 {

bool ModPackageManager::prepare_resources(const std::string&, const std::filesystem::path&,
                                          const std::filesystem::path&, std::string*, bool,
                                          const PrepareProgress&) {
  return true;
}

bool migrate_legacy_video_settings(ModPackageManager&, const std::filesystem::path&, std::string*) { return true; }

}  // namespace TovrikV4
