// Stand-ins for the neighbours plugin activation and the hooks call before their own code exists: no presentation
// pass renders a player's own view, and no HD texture session outlives a session start, so there is none to end.
// Main (guest) thread.
#include "core/defaults/tovrik_default.h"
#include "mods/mod_hooks.h"

extern "C" {
TOVRIK_DEFAULT int psx_mod_local_view_scope(void) { return 0; }
TOVRIK_DEFAULT void gpu_hd_textures_shutdown(void) {}
}
