// Stand-in for rewind until runtime/state provides it (the boot-state image, save slots, the netplay layer and the
// rollback self-check are there): no rewind browser runs.
// Emulation thread.
#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"
#include "core/exc_neighbours.h"
#include "input/input_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int psx_rewind_is_open(void) { return 0; }
TOVRIK_DEFAULT int psx_rewind_title_blocked(void) { return 0; }
// No rewind exists yet: nothing of it is ever pending at a safe point.
TOVRIK_DEFAULT void psx_rewind_poll(CPUState*, uint32_t) {}
}
