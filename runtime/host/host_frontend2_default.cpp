// STAND-INS for the later host front end Parts until they land beside this file: no regional catalog, the
// launcher is unavailable, no overlay worker runs, and the per-vblank host frame only counts frames so that
// --frames N ends the run after the N-th through the orderly shutdown. Weak, so the real definitions replace
// them; their owners delete them here. Main thread (the vblank callback runs on the guest thread, which is it).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/defaults/tovrik_default.h"
#include "host/host_frontend2.h"
#include "host/host_regional.h"
#include "host/host_session.h"
#include "host/host_startup.h"

extern "C" int psx_netplay_active(void);
extern "C" uint64_t s_frame_count;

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

TOVRIK_DEFAULT bool host_pause_refuse_netplay(void) { return psx_netplay_active() != 0; }

// The host frame: nothing is presented, paced or read from the host yet; the frames are counted (the frame
// counter is the host's), and the N-th of --frames N ends the run as a normal end does.
extern "C" TOVRIK_DEFAULT void sdl_vblank_present(void) {
  host_frame_savestate_requests(s_frame_count + 1);
  ++s_frame_count;
  const uint64_t limit = host_frames_limit();
  if (limit && s_frame_count >= limit) {
    std::printf("tovrik: frames=%" PRIu64 " reached; ending the run\n", s_frame_count);
    std::fflush(stdout);
    shutdown_runtime();
    host_release_presentation();
    std::exit(0);
  }
}
