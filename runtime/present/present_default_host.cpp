// Stand-ins for the host front end's present-shot mailbox and cadence flags where runtime/host is not linked
// (presentation's own tests): no screenshot is asked for. Weak definitions. Emulation thread.
#include <stddef.h>

#include "present/present_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
// No mailbox: no screenshot is ever pending, and a result has nobody to reach.
TOVRIK_DEFAULT int present_shot_take(char*, int) { return 0; }
TOVRIK_DEFAULT void present_shot_done(int) {}
// Free-running cadence: a present with nothing new may be skipped.
TOVRIK_DEFAULT int psx_present_vsync_owns_cadence(void) { return 0; }
TOVRIK_DEFAULT int psx_present_every_vblank(void) { return 0; }
}
