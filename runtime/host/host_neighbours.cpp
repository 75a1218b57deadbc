// STAND-INS for the services of host_neighbours.h while their subsystems are not built: weak, so each owner's
// real definition replaces its stand-in without touching this file (the owner then deletes it here). Each says
// what is true without its subsystem: no boot timing exists, no translation table or renderer switch takes the
// value, no mod runtime runs (a mods folder with packages in it is refused rather than silently ignored). Main thread.
#include <cstdio>
#include <cstring>

#include "core/defaults/tovrik_default.h"
#include "host/host_neighbours.h"

namespace fs = std::filesystem;

extern "C" {
TOVRIK_DEFAULT void launcher_boot_timing_mark(const char*) {}
TOVRIK_DEFAULT void psx_host_pause_set_refuse_probe(bool (*)(void)) {}
// Without generated code there is no product build to forward to.
TOVRIK_DEFAULT void psx_game_codegen_forward_if_built(int, char**) {}

TOVRIK_DEFAULT void text_xlate_init(const char*, const char*) {}

TOVRIK_DEFAULT const PSXModNetplayProfile* psx_mod_netplay_profile(void) { return nullptr; }
}

namespace TovrikV4 {
TOVRIK_DEFAULT bool mod_runtime_initialize(const fs::path& mods_root, const std::string&, uint32_t, const fs::path&,
                                           std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(mods_root, ec)) return true;
  for (fs::directory_iterator it(mods_root, ec), end; !ec && it != end; it.increment(ec)) {
    if (error)
      *error = "this build has no mod runtime, so the packages in " + mods_root.string() + " cannot be loaded";
    return false;
  }
  return true;
}
TOVRIK_DEFAULT void mod_runtime_set_netplay_content_negotiation(bool) {}
TOVRIK_DEFAULT void mod_runtime_set_hide_hidden_features(bool) {}
}  // namespace TovrikV4
