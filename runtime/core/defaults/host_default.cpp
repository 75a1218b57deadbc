// Stand-ins for the host front end's values and services until runtime/host provides them: its frame counter,
// the rumble driver's vblank counter, the JogCon force-feedback switch and its on-screen notices (without the host
// frame there is no screen to show them on). Emulation thread.
#include "core/core_neighbours.h"
#include "input/input_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT uint64_t s_frame_count = 0;
TOVRIK_DEFAULT void host_osd_push(const char*, int) {}
}

TOVRIK_DEFAULT int32_t g_rumble_vblank = 0;
TOVRIK_DEFAULT uint8_t g_jogcon_ffb = 0;
