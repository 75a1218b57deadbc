// Stand-ins for the mod runtime's plan fingerprint and game cache root, weak so that the mod runtime's own
// definitions replace them: without a mod runtime no plan is committed, so both are empty and the pack cache is off.
// The disc's files come from the mod runtime's effective view itself. Main thread.
#include "disc/launch/resident_neighbours.h"

#include "core/defaults/tovrik_default.h"

namespace TovrikV4 {

TOVRIK_DEFAULT const std::string& mod_runtime_fingerprint() {
  static const std::string kNoPlan;
  return kNoPlan;
}

TOVRIK_DEFAULT std::filesystem::path mod_runtime_game_cache_root() { return {}; }

}  // namespace TovrikV4
