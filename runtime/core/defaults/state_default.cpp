// Stand-in for rewind and the self-check until runtime/state provides them (the boot-state image, save slots and
// the netplay layer are there): no rewind browser or rollback self-check runs.
// Emulation thread.
#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"
#include "core/exc_neighbours.h"
#include "input/input_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int psx_rewind_is_open(void) { return 0; }
TOVRIK_DEFAULT int psx_rewind_title_blocked(void) { return 0; }
TOVRIK_DEFAULT int psx_selfcheck_input_locked(void) { return 0; }
TOVRIK_DEFAULT int psx_selfcheck_mash_override(uint16_t*) { return 0; }
TOVRIK_DEFAULT void psx_selfcheck_note_pad(int, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
// No rewind or self-check exists yet: nothing of theirs is ever pending at a safe point.
TOVRIK_DEFAULT void psx_selfcheck_poll(CPUState*, uint32_t) {}
TOVRIK_DEFAULT void psx_rewind_poll(CPUState*, uint32_t) {}
TOVRIK_DEFAULT int psx_selfcheck_enabled(void) { return 0; }
// The self-check never re-simulates, so no sound is ever held back from the host for that.
TOVRIK_DEFAULT int psx_selfcheck_resim_active(void) { return 0; }
}
