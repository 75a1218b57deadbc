// STAND-INS for the services of host_frame_neighbours.h while their owners are not built: weak, so each owner's
// real definition replaces its stand-in (the owner then deletes its section here). Each says what is true without
// its part: the dynamic-resolution sample counts no extra host work. Main (guest) thread.
#include <cstring>

#include "core/defaults/tovrik_default.h"
#include "host/host_frame.h"
#include "host/host_frame_neighbours.h"
#include "host/host_session.h"

extern "C" {
// ---- Dynamic-resolution sampling: no extra host work is counted ------------------------------------------------------
TOVRIK_DEFAULT uint64_t host_dynres_take_extra_ticks(void) { return 0; }

}
