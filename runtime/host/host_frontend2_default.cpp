// STAND-IN for the later host front end Parts (regional hand-off, launcher hand-over, overlay worker start, game
// session) until they land beside this file: no regional catalog, the launcher is unavailable, no overlay worker
// runs, and the session refuses a title without a disc and otherwise boots the built-in BIOS. Weak, so
// the real definitions replace them; their owner deletes this file. Main thread.
#include <cinttypes>
#include <cstdio>

#include "core/defaults/tovrik_default.h"
#include "host/guest_session.h"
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

// The built-in BIOS booted from reset until guest control ends. Without the host frame, --frames N is counted in
// guest time: N NTSC frames of 564480 cycles each.
TOVRIK_DEFAULT int host_session_run(HostStartup& ctx) {
  if (ctx.bios_given)
    std::fprintf(stderr, "tovrik: this build boots only its built-in BIOS; %s is not used\n", ctx.bios_path.c_str());
  Tovrik::GuestBootOptions options;
  options.max_cycles = ctx.frames * 564480u;
  const Tovrik::GuestBootResult r = Tovrik::guest_session_boot_rom(Tovrik::guest_session_bundled_bios_path(), options);
  if (r.exit == Tovrik::GuestExit::NotRun) {
    std::fprintf(stderr, "tovrik: %s\n", r.error.c_str());
    return 1;
  }
  std::printf("boot=%s cycles=%" PRIu64 " vblanks=%" PRIu64 " interpreted=%" PRIu64 "\n",
              r.exit == Tovrik::GuestExit::Returned ? "ended" : "cycle-limit", r.cycles, r.vblanks, r.interpreted);
  std::fflush(stdout);
  return r.exit == Tovrik::GuestExit::Returned || ctx.frames > 0 ? 0 : 1;
}

TOVRIK_DEFAULT bool host_pause_refuse_netplay(void) { return psx_netplay_active() != 0; }
