// Stand-ins for the mod runtime's netplay profile until runtime/mods provides it (then this file goes): no netplay
// profile is active. Weak definitions. Context-owner thread.
#include "gl/gl_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int psx_mod_netplay_is_active(void) { return 0; }
TOVRIK_DEFAULT int psx_mod_netplay_requires_texture_banks(void) { return 0; }
}
