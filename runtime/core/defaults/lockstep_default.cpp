// Stand-in for the function-lockstep entry and exit the dirty-RAM dispatcher brackets calls with, until the
// lockstep shadow provides them: no function lockstep is ever armed. Emulation thread.
#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT int lsf_begin(CPUState*, uint32_t) { return 0; }
TOVRIK_DEFAULT void lsf_end(CPUState*, uint32_t, int) {}
}
