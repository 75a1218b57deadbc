// Stand-in for the host front end's frame counter, stack profile and output volume until runtime/host provides them.
// Emulation thread.
#include "core/core_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT uint64_t s_frame_count = 0;
// No stack samples are taken: nothing is written, and the run report leaves the member out.
TOVRIK_DEFAULT int stack_profile_json(char* buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
}
// No volume setting exists yet: samples pass at full volume.
TOVRIK_DEFAULT int host_volume_get(void) { return 100; }
}
