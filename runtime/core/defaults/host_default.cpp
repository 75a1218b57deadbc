// Stand-ins for the host front end's values and services until runtime/host provides them: its frame counter,
// stack profile and output volume, the rumble driver's vblank counter, the JogCon force-feedback switch, the run and
// pad settings at their start-up values, and its notices (without the host frame there is no screen to show them
// on, no menu or overlay that captures input and no savestate guard). Emulation thread.
#include "core/core_neighbours.h"
#include "debug/debug_neighbours.h"
#include "input/input_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT uint64_t s_frame_count = 0;
TOVRIK_DEFAULT void host_osd_push(const char*, int) {}
TOVRIK_DEFAULT int psx_host_ui_capture_active(void) { return 0; }
TOVRIK_DEFAULT int savestate_input_guard_active(void) { return 0; }
// No stack samples are taken: nothing is written, and the run report leaves the member out.
TOVRIK_DEFAULT int stack_profile_json(char* buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
}
// No volume setting exists yet: samples pass at full volume.
TOVRIK_DEFAULT int host_volume_get(void) { return 100; }

// Movie-skip settings at their start-up values and no configuration; no loading transitions are logged.
TOVRIK_DEFAULT void debug_get_fmv_config(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold,
                                         const char** path) {
    if (auto_skip) *auto_skip = 0;
    if (total_table) *total_table = 0;
    if (movie_id) *movie_id = 0;
    if (no_xa_hold) *no_xa_hold = 4;
    if (path) *path = nullptr;
}
TOVRIK_DEFAULT uint64_t load_transition_total(void) { return 0; }
TOVRIK_DEFAULT int load_transition_get(uint64_t, LoadTransitionRecord*) { return 0; }
}

TOVRIK_DEFAULT uint8_t g_turbo_loads_enabled = 0, g_turbo_audio_sink_enabled = 0, g_turbo_audio_sink_active = 0;
TOVRIK_DEFAULT uint64_t g_turbo_loads_frames = 0;
TOVRIK_DEFAULT int32_t g_rumble_vblank = 0;
TOVRIK_DEFAULT uint8_t g_jogcon_ffb = 0;
TOVRIK_DEFAULT bool g_headless = false;
TOVRIK_DEFAULT bool savestate_menu_open = false;
TOVRIK_DEFAULT int32_t g_offline_pad_count = 2;
TOVRIK_DEFAULT uint32_t g_p1_claimed_buttons = 0;
TOVRIK_DEFAULT int32_t g_rewind_enabled = 0;
TOVRIK_DEFAULT int32_t controller_anti_deadzone = 0;
