// Stand-in for idle skip until the core's idle detector lands: idle skip is off, so no check ever fast-forwards.
// Emulation thread.
#include "core/core_neighbours.h"
#include "core/exc_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT int psx_idle_skip_is_enabled(void) { return 0; }
TOVRIK_DEFAULT void psx_idle_note_check(CPUState*, uint32_t) {}
}
