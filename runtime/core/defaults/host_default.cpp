// What programs without the host front end (device tests, benchmarks, tools) have in place of its services, whose
// real definitions live with the front end's own state in runtime/host: nothing reacts to a restored state; the
// movie-skip settings at their start-up values without a configuration; the native-wide switch kept with no
// projection to refresh; the turbo switches off; the present-shot mailbox refusing every request; no window to
// resize and no display whose aspect could change; the scanline switch only kept; no in-game menu host (its status
// all zero). Emulation thread.
#include <cstdio>

#include "debug/debug_neighbours.h"
#include "host/host_mod_setters.h"
#include "psx_menu_provider.h"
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
// No presenter takes a present shot here: a request is refused and no shot is ever counted.
TOVRIK_DEFAULT int present_shot_request(const char*) { return 0; }
TOVRIK_DEFAULT uint32_t present_shot_seq(void) { return 0; }
TOVRIK_DEFAULT int present_shot_ok(void) { return 0; }
// The switch is only kept (on, as the front end starts).
namespace {
int s_native_wide = 1;
}
TOVRIK_DEFAULT void psx_ws_set_native_wide(int on) { s_native_wide = on != 0; }
TOVRIK_DEFAULT int psx_ws_get_native_wide(void) { return s_native_wide; }

// No window and no live video: the settings read back as zeros, nothing applies (every change would need a
// restart), dynamic resolution is off and the reports have no members.
TOVRIK_DEFAULT void psx_video_current(PsxHostVideoSettings* out) {
    if (out) *out = PsxHostVideoSettings{};
}
TOVRIK_DEFAULT uint32_t psx_video_apply_live(const PsxHostVideoSettings*) { return 0x1; }
TOVRIK_DEFAULT void psx_video_resolution_info(int* request, int* ref_lines, int* requested_scale, int* hidpi,
                                              int* win_w, int* win_h, int* px_w, int* px_h) {
    for (int* p : {request, ref_lines, requested_scale, hidpi, win_w, win_h, px_w, px_h})
        if (p) *p = 0;
}
TOVRIK_DEFAULT void psx_video_resolution_applied(int* request, int* ss_milli, int* live_capable, int* live_failed) {
    for (int* p : {request, ss_milli, live_capable, live_failed})
        if (p) *p = 0;
}
TOVRIK_DEFAULT int psx_dynres_force(int) { return -1; }
TOVRIK_DEFAULT void psx_dynres_summary(int* enabled, int* level, int* floor, int* ceiling) {
    for (int* p : {enabled, level, floor, ceiling})
        if (p) *p = 0;
}
TOVRIK_DEFAULT int psx_dynres_status_json(char* buf, int size) {
    return buf && size > 0 ? std::snprintf(buf, size_t(size), "\"enabled\":0") : 0;
}
TOVRIK_DEFAULT int psx_display_timing_json(char* buf, int size) {
    return buf && size > 0 ? std::snprintf(buf, size_t(size), "\"available\":0") : 0;
}

TOVRIK_DEFAULT int psx_debug_window_size(int, int) { return 0; }
TOVRIK_DEFAULT int psx_debug_display_aspect(uint32_t, uint32_t, int) { return 0; }
static int s_default_scanlines = 0;
static float s_default_scanline_strength = 0.5f;
// No renderer takes the scanlines: they are kept, and the answer is the renderer's refusal.
TOVRIK_DEFAULT int psx_video_set_scanlines(int on, float strength) {
    s_default_scanlines = on != 0;
    if (strength >= 0.0f && strength <= 1.0f) s_default_scanline_strength = strength;
    return 0;
}
TOVRIK_DEFAULT int psx_video_get_scanlines(float* strength) {
    if (strength) *strength = s_default_scanline_strength;
    return s_default_scanlines;
}
TOVRIK_DEFAULT int psx_debug_menu_host_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const int n = std::snprintf(buffer, size_t(size),
                                "\"provider\":\"\",\"attached\":0,\"default_selection\":0,\"open\":0,\"paused\":0,"
                                "\"pause_depth\":0,\"ui_capture\":0,\"netplay\":0,\"internal_resolution\":0,"
                                "\"fullscreen\":0,\"render_thread\":0,\"frame_generation\":0,\"disc_count\":0,"
                                "\"disc_mounted\":0");
    return n < 0 ? 0 : n < size ? n : size - 1;
}
}

TOVRIK_DEFAULT uint8_t g_turbo_loads_enabled = 0, g_turbo_audio_sink_enabled = 0;
TOVRIK_DEFAULT bool g_turbo_audio_sink_active = false;
TOVRIK_DEFAULT uint64_t g_turbo_loads_frames = 0;

// The present counters stay 0 without the front end's present path.
TOVRIK_DEFAULT uint32_t g_present_slow_count = 0;
TOVRIK_DEFAULT uint8_t g_present_vsync_disabled = 0;
