// STAND-IN for the later host front end Parts (regional hand-off, launcher hand-over, overlay worker start, game
// session) until they land beside this file: no regional catalog, the launcher is unavailable, no overlay worker
// runs, and the session refuses a title without a disc and otherwise reports that it cannot boot yet. Weak, so
// the real definitions replace them; their owner deletes this file. Main thread.
#include <cstdio>

#include "core/defaults/tovrik_default.h"
#include "host/host_frontend2.h"
#include "host/host_regional.h"
#include "host/host_startup.h"

extern "C" int psx_netplay_active(void);

namespace TovrikV4::regional {
TOVRIK_DEFAULT std::filesystem::path root;
TOVRIK_DEFAULT std::filesystem::path self;
TOVRIK_DEFAULT std::vector<Profile> profiles;
TOVRIK_DEFAULT std::string selected_disc;
// No catalog is read, so this backend always plays the disc itself.
TOVRIK_DEFAULT int startup(int, char**) { return -1; }
// Nothing can be pending without a catalog.
TOVRIK_DEFAULT int handoff() { return 1; }
}  // namespace TovrikV4::regional

// No launcher is built: "launcher unavailable", start-up plays on with the settings already in force.
TOVRIK_DEFAULT int host_launcher_run(HostStartup&) { return 2; }

TOVRIK_DEFAULT void host_overlay_worker_start(HostStartup& ctx) {
  if (ctx.overlay_cache)
    std::fprintf(stderr, "tovrik: overlay_cache is on, but this build has no overlay pipeline; continuing without it\n");
}
TOVRIK_DEFAULT std::string host_overlay_worker_join() { return {}; }

TOVRIK_DEFAULT int host_session_start(HostStartup& ctx) {
  const bool has_disc = !ctx.disc_path.empty() || !ctx.remembered_disc.empty();
  if (!ctx.game_config_path.empty() && !has_disc) {
    std::fprintf(stderr, "tovrik: no disc image selected; exiting.\n");
    return 1;
  }
  return kHostContinue;
}

TOVRIK_DEFAULT int host_session_run(HostStartup&) {
  std::fprintf(stderr, "tovrik: this build cannot boot a game session yet (no BIOS boot); exiting.\n");
  return 1;
}

TOVRIK_DEFAULT bool host_pause_refuse_netplay(void) { return psx_netplay_active() != 0; }
