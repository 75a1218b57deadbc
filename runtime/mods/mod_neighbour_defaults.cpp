// Stand-ins for the neighbours plugin activation and the hooks call before their own code exists: no HD texture
// session outlives a session start, so there is none to end.
// Main (guest) thread.
#include "core/defaults/tovrik_default.h"
#include "mods/mod_hooks.h"

extern "C" {
TOVRIK_DEFAULT void gpu_hd_textures_shutdown(void) {}
}
