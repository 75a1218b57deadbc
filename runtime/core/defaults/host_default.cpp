// Stand-ins for the host front end's save-state reports until the host's pause menu provides them: no screen shows
// save-state results and no session reacts to a load. Emulation thread.
#include "state/state_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void psx_frontend_on_savestate_refused(int, int, const char*) {}
TOVRIK_DEFAULT void psx_frontend_on_savestate_notify(int, int, int) {}
TOVRIK_DEFAULT void psx_frontend_on_savestate_loaded(void) {}
TOVRIK_DEFAULT void psx_frontend_on_rb_snap_loaded(void) {}
}
