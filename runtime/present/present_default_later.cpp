// Stand-ins for presentation's later parts until they are built (then this file goes): no frame generation runs, so
// no generated frame is ever on screen and none was flipped.
// Weak definitions. The presenting thread.
#include "present/present_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT uint64_t fg_presented_flips(void) { return 0; }
}
