// Stand-in for the mod runtime until runtime/mods provides it: no host-output callback ever runs. Emulation thread.
#include "core/core_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT int psx_mod_host_output_scope(void) { return 0; }
}
