// Stand-in for the host front end's frame counter until runtime/host provides it. Emulation thread.
#include "core/core_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT uint64_t s_frame_count = 0;
}
