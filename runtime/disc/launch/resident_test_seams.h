// The resident pack's seam for tests: the mod runtime's named counters, committed plan fingerprint and per-game
// cache folder as the preparation reads them, a table a test program may fill with doubles of its own. Main
// thread; set while no preparation runs.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace TovrikV4::resident {

// Each member does what the mod runtime's function of the same name does.
struct ResidentSeams {
  void (*psx_mod_counter_add)(const char* name, uint32_t amount);
  const std::string& (*mod_runtime_fingerprint)();
  std::filesystem::path (*mod_runtime_game_cache_root)();
};

// Installs `seams` (copied): a null member takes the mod runtime's own function, a null table all of them.
void set_seams(const ResidentSeams* seams);

}  // namespace TovrikV4::resident
