// Stand-in for the later parts of diagnostics until runtime/debug provides them: no GPU timeline, present image
// ring or phase sampler. Emulation thread.
#include <cstdio>
#include <cstdlib>

#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"
#include "psx_contract.h"
#include "core/exc_neighbours.h"
#include "debug/debug_neighbours.h"
#include "input/sio_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void gpu_timeline_note(int, int, int) {}
TOVRIK_DEFAULT void gpu_timeline_set_frozen(int) {}
TOVRIK_DEFAULT void present_image_ring_set_frozen(int) {}
// No sampler thread exists to start.
TOVRIK_DEFAULT void phase_sampler_start(void) {}
}
