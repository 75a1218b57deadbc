// The debug commands' calls to the host front end above diagnostics, by the names the front end gives the functions,
// each through the table it fills in (debug/debug_host_hooks.h) and, while its member is null, answered as without
// the front end. Included only by diagnostics' sources and their tests: the front end defines these names for real,
// so its sources never see these forwarders. Main (guest) thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <initializer_list>

#include "debug/debug_host_hooks.h"
#include "psx_menu_provider.h"  // PsxHostVideoSettings

#ifdef __cplusplus
extern "C" {
#endif

#define DEBUG_HOST(name) g_debug_host_hooks.name

// ---- Live video settings, resolution, dynamic resolution, the window, the present-shot mailbox --------------------
// Live video settings, resolution and dynamic resolution. Without the front end there is no window and no live
// video: the settings read back as zeros, nothing applies (every change would need a restart, bit 0), dynamic
// resolution is off (the level -1) and the reports have no members.
static inline void psx_video_current(struct PsxHostVideoSettings* out) {
  if (DEBUG_HOST(psx_video_current)) DEBUG_HOST(psx_video_current)(out);
  else if (out) *out = PsxHostVideoSettings{};
}
// The restart bits of the settings that could not change live.
static inline uint32_t psx_video_apply_live(const struct PsxHostVideoSettings* s) {
  return DEBUG_HOST(psx_video_apply_live) ? DEBUG_HOST(psx_video_apply_live)(s) : 0x1u;
}
static inline void psx_video_resolution_info(int* request, int* ref_lines, int* requested_scale, int* hidpi,
                                             int* win_w, int* win_h, int* px_w, int* px_h) {
  if (DEBUG_HOST(psx_video_resolution_info))
    return DEBUG_HOST(psx_video_resolution_info)(request, ref_lines, requested_scale, hidpi, win_w, win_h, px_w, px_h);
  for (int* p : {request, ref_lines, requested_scale, hidpi, win_w, win_h, px_w, px_h})
    if (p) *p = 0;
}
static inline void psx_video_resolution_applied(int* request, int* ss_milli, int* live_capable, int* live_failed) {
  if (DEBUG_HOST(psx_video_resolution_applied))
    return DEBUG_HOST(psx_video_resolution_applied)(request, ss_milli, live_capable, live_failed);
  for (int* p : {request, ss_milli, live_capable, live_failed})
    if (p) *p = 0;
}
// The level now in force, or -1 while dynamic resolution is off.
static inline int psx_dynres_force(int level) {
  return DEBUG_HOST(psx_dynres_force) ? DEBUG_HOST(psx_dynres_force)(level) : -1;
}
static inline void psx_dynres_summary(int* enabled, int* level, int* floor, int* ceiling) {
  if (DEBUG_HOST(psx_dynres_summary)) return DEBUG_HOST(psx_dynres_summary)(enabled, level, floor, ceiling);
  for (int* p : {enabled, level, floor, ceiling})
    if (p) *p = 0;
}
// The reports' members, no braces, into `buf`; the length written.
static inline int psx_dynres_status_json(char* buf, int size) {
  if (DEBUG_HOST(psx_dynres_status_json)) return DEBUG_HOST(psx_dynres_status_json)(buf, size);
  return buf && size > 0 ? std::snprintf(buf, size_t(size), "\"enabled\":0") : 0;
}
static inline int psx_display_timing_json(char* buf, int size) {
  if (DEBUG_HOST(psx_display_timing_json)) return DEBUG_HOST(psx_display_timing_json)(buf, size);
  return buf && size > 0 ? std::snprintf(buf, size_t(size), "\"available\":0") : 0;
}
// The window size and display aspect the host applies (0: no window), and its scanlines: without a renderer that
// takes them they are only kept, and the answer is the renderer's refusal.
static inline int psx_debug_window_size(int w, int h) {
  return DEBUG_HOST(psx_debug_window_size) ? DEBUG_HOST(psx_debug_window_size)(w, h) : 0;
}
static inline int psx_debug_display_aspect(uint32_t num, uint32_t den, int adaptive) {
  return DEBUG_HOST(psx_debug_display_aspect) ? DEBUG_HOST(psx_debug_display_aspect)(num, den, adaptive) : 0;
}
static inline int psx_video_set_scanlines(int on, float strength) {
  return DEBUG_HOST(psx_video_set_scanlines) ? DEBUG_HOST(psx_video_set_scanlines)(on, strength)
                                             : (debug_kept_scanlines(on, strength, nullptr), 0);
}
static inline int psx_video_get_scanlines(float* strength) {
  return DEBUG_HOST(psx_video_get_scanlines) ? DEBUG_HOST(psx_video_get_scanlines)(strength)
                                             : debug_kept_scanlines(-1, -1.0f, strength);
}
// The present-shot mailbox: refused where no presenter runs, and no shot is ever counted.
static inline int present_shot_request(const char* path) {
  return DEBUG_HOST(present_shot_request) ? DEBUG_HOST(present_shot_request)(path) : 0;
}
static inline uint32_t present_shot_seq(void) {
  return DEBUG_HOST(present_shot_seq) ? DEBUG_HOST(present_shot_seq)() : 0;
}
static inline int present_shot_ok(void) { return DEBUG_HOST(present_shot_ok) ? DEBUG_HOST(present_shot_ok)() : 0; }

// ---- Movie-skip settings and the native-wide switch ---------------------------------------------------------------
// Each non-null pointer receives the automatic FMV skip, skip total table, skip movie id, skip-without-XA hold and
// the active configuration path (null when none); without the front end, the settings' start-up values.
static inline void debug_get_fmv_config(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold,
                                        const char** path) {
  if (DEBUG_HOST(debug_get_fmv_config))
    return DEBUG_HOST(debug_get_fmv_config)(auto_skip, total_table, movie_id, no_xa_hold, path);
  if (auto_skip) *auto_skip = 0;
  if (total_table) *total_table = 0;
  if (movie_id) *movie_id = 0;
  if (no_xa_hold) *no_xa_hold = 4;
  if (path) *path = nullptr;
}
// The native-wide switch: setting it makes the front end choose the widescreen projection mode again. Without the
// front end it is only kept (on, as the front end starts).
static inline void psx_ws_set_native_wide(int on) {
  if (DEBUG_HOST(psx_ws_set_native_wide)) DEBUG_HOST(psx_ws_set_native_wide)(on);
  else debug_kept_native_wide(on != 0);
}
static inline int psx_ws_get_native_wide(void) {
  return DEBUG_HOST(psx_ws_get_native_wide) ? DEBUG_HOST(psx_ws_get_native_wide)() : debug_kept_native_wide(-1);
}

// ---- The in-game menu host's state as JSON members without braces; the length written (without the front end no
// menu host: every member zero) ----------------------------------------------------------------------------------
static inline int psx_debug_menu_host_json(char* buffer, int size) {
  if (DEBUG_HOST(psx_debug_menu_host_json)) return DEBUG_HOST(psx_debug_menu_host_json)(buffer, size);
  if (!buffer || size <= 0) return 0;
  const int n = std::snprintf(buffer, size_t(size),
                              "\"provider\":\"\",\"attached\":0,\"default_selection\":0,\"open\":0,\"paused\":0,"
                              "\"pause_depth\":0,\"ui_capture\":0,\"netplay\":0,\"internal_resolution\":0,"
                              "\"fullscreen\":0,\"render_thread\":0,\"frame_generation\":0,\"disc_count\":0,"
                              "\"disc_mounted\":0");
  return n < 0 ? 0 : n < size ? n : size - 1;
}
#undef DEBUG_HOST

#ifdef __cplusplus
}
#endif
