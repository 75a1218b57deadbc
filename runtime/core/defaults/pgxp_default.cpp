// Stand-in for the PGXP shadow until the GTE/PGXP code provides it: there is no shadow to invalidate.
// Emulation thread.
#include "core/core_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT void pgxp_invalidate_word(uint32_t) {}
}
