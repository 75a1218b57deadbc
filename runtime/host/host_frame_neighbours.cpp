// STAND-INS for the services of host_frame_neighbours.h while their owners are not built: weak, so each owner's
// real definition replaces its stand-in (the owner then deletes its section here). Each says what is true without
// its part: video telemetry, the readouts and the post-load probe record nothing; the dynamic-resolution sample
// counts no extra host work. Main (guest) thread.
#include <cstring>

#include "core/defaults/tovrik_default.h"
#include "host/host_frame.h"
#include "host/host_frame_neighbours.h"
#include "host/host_session.h"

extern "C" {
// ---- Video telemetry and present shots ------------------------------------------------------------------------------
TOVRIK_DEFAULT void psx_video_telemetry_compose(int, int, int, int, int, int, int, int) {}
TOVRIK_DEFAULT void psx_video_telemetry_present(int) {}

// ---- Frame readouts and the post-load probe -------------------------------------------------------------------------
TOVRIK_DEFAULT void host_readouts_frame_begin(void) {}
TOVRIK_DEFAULT void host_readouts_frame_end(void) {}
TOVRIK_DEFAULT void host_readouts_fps_reset(void) {}
TOVRIK_DEFAULT void host_readouts_restore_title(SDL_Window*) {}
TOVRIK_DEFAULT void host_readouts_forget_title(void) {}
TOVRIK_DEFAULT void host_runtime_perf_add_pacer(uint64_t) {}
TOVRIK_DEFAULT void host_runtime_perf_add_autocapture(uint64_t) {}
TOVRIK_DEFAULT void host_runtime_perf_add_provider_poll(uint64_t) {}
TOVRIK_DEFAULT void post_load_probe_frame_end(bool, bool) {}

// ---- Dynamic-resolution sampling: no extra host work is counted ------------------------------------------------------
TOVRIK_DEFAULT uint64_t host_dynres_take_extra_ticks(void) { return 0; }

}

TOVRIK_DEFAULT int32_t s_fps_telemetry_enabled = -1;
