// STAND-INS for the later host front end Parts until they land beside this file: no regional catalog, the
// launcher is unavailable. Weak, so the real definitions replace them; their owners
// delete them here. Main thread.
#include <cstdio>

#include "core/defaults/tovrik_default.h"
#include "host/host_frontend2.h"
#include "host/host_regional.h"
#include "host/host_session.h"
#include "host/host_startup.h"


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

