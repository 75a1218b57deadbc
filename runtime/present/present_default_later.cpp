// Stand-ins for presentation's later parts until they are built (then this file goes): no temporal blending runs, so
// it never owns the cadence and has no history to forget; no frame generation runs, so no generated frame is ever
// on screen and none was flipped.
// Weak definitions. The presenting thread.
#include "present/present_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int gl_renderer_interpolation_owns_cadence(void) { return 0; }
TOVRIK_DEFAULT void interp_forget_history(void) {}

TOVRIK_DEFAULT uint64_t fg_presented_flips(void) { return 0; }
}
