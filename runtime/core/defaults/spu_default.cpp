// Stand-in for the audio trace until runtime/cdrom_spu provides it: events are not recorded. Emulation thread.
#include "core/core_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void audio_trace_event(uint32_t, int32_t, uint32_t) {}
}
