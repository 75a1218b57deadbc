// What programs without the host front end (device tests, benchmarks, tools) have in place of its services, whose
// real definitions live with the front end's own state in runtime/host: nothing reacts to a restored state; the
// movie-skip settings at their start-up values without a configuration; no loading transitions; the native-wide
// switch kept with no projection to refresh; the turbo switches off; the present-shot mailbox refusing every
// request. Emulation thread.
#include "debug/debug_neighbours.h"
#include "state/state_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void psx_frontend_on_savestate_loaded(void) {}
TOVRIK_DEFAULT void psx_frontend_on_rb_snap_loaded(void) {}

TOVRIK_DEFAULT void debug_get_fmv_config(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold,
                                         const char** path) {
    if (auto_skip) *auto_skip = 0;
    if (total_table) *total_table = 0;
    if (movie_id) *movie_id = 0;
    if (no_xa_hold) *no_xa_hold = 4;
    if (path) *path = nullptr;
}
TOVRIK_DEFAULT uint64_t load_transition_total(void) { return 0; }
// No presenter takes a present shot here: a request is refused and no shot is ever counted.
TOVRIK_DEFAULT int present_shot_request(const char*) { return 0; }
TOVRIK_DEFAULT uint32_t present_shot_seq(void) { return 0; }
TOVRIK_DEFAULT int present_shot_ok(void) { return 0; }
TOVRIK_DEFAULT int load_transition_get(uint64_t, DebugLoadTransition*) { return 0; }
// The switch is only kept (on, as the front end starts).
namespace {
int s_native_wide = 1;
}
TOVRIK_DEFAULT void psx_ws_set_native_wide(int on) { s_native_wide = on != 0; }
TOVRIK_DEFAULT int psx_ws_get_native_wide(void) { return s_native_wide; }
}

TOVRIK_DEFAULT uint8_t g_turbo_loads_enabled = 0, g_turbo_audio_sink_enabled = 0;
TOVRIK_DEFAULT bool g_turbo_audio_sink_active = false;
TOVRIK_DEFAULT uint64_t g_turbo_loads_frames = 0;

// The present counters stay 0 without the front end's present path.
TOVRIK_DEFAULT uint32_t g_present_slow_count = 0;
TOVRIK_DEFAULT uint8_t g_present_vsync_disabled = 0;
