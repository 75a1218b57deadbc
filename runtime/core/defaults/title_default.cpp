// Stand-in for the title-specific features until they land: no in-game text translation watches dispatches.
// Emulation thread.
#include "cpu/interp_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT void text_xlate_on_dispatch(CPUState*, uint32_t) {}
}
