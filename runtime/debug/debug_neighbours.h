// What the debug server calls or reads in other subsystems and in the other parts of diagnostics, declared once
// with the names those owners give them, where no header of the owner declares them; the host front end, which
// stands above diagnostics, is called through the table it fills in (debug/debug_host_hooks.h). Included only by
// runtime/debug sources and their tests. Threads as the callers say.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <cstdio>
#include <initializer_list>

#include "debug/debug_host_hooks.h"
#include "host/host_values.h"
#include "psx_menu_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Controllers (SIO0) ------------------------------------------------------------------------------------------
uint16_t sio_get_pad_buttons(void);
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);

// ---- Host front end: the host stack profile --------------------------------------------------------------------
int stack_profile_json(char* buf, int size);

// ---- Host front end (above diagnostics): through the table it fills in, debug/debug_host_hooks.h ----------------
#define DEBUG_HOST(name) g_debug_host_hooks.name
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
int debug_kept_scanlines(int on, float strength, float* strength_out);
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

// ---- Presentation: the render-pass and stereo-pair dumps (refused where no renderer side is linked) ----------------
// Arm the next `count` promoted generations / published pairs to be written into `folder`; an empty folder or a
// count of 0 or less disarms. The stored count.
int gl_renderer_pass_dump_arm(const char* folder, int count);
int gl_renderer_stereo_dump_arm(const char* folder, int count);
// The render-pass statistics reply's members in their fixed order, no braces; length, or -1 when `cap` is short.
int render_pass_stats_json(char* out, size_t cap);

// ---- Overlay loader and autocompile ------------------------------------------------------------------------------
uint32_t overlay_loader_get_inprogress(void);
int overlay_loader_load_frozen(void);
void overlay_loader_get_status(int* active, int* registered, int* checked_count, char* cache_dir, int cache_dir_size,
                               char* game_id, int game_id_size, uint32_t* checked, int checked_cap, int* checked_out,
                               uint32_t* last_crc, int* file_found);
void overlay_loader_get_counters(uint32_t* loads, uint32_t* invalidations, uint32_t* no_manifest, uint64_t* disp_native,
                                 uint64_t* disp_interp, uint64_t* stale_blocked, uint32_t* last_write_pc,
                                 uint32_t* last_write_addr, uint32_t* last_write_size, uint32_t* regions,
                                 uint32_t* revalidations);
const char* autocompile_degraded_reason(void);
// The candidate, lazy-manifest and shadow-comparison dumps: JSON into `buf`, the length the formatting asked for.
int overlay_loader_dump_candidates(char* buf, int size);
int overlay_loader_dump_candidates_at(uint32_t addr, char* buf, int size);
int overlay_loader_dump_lazy_at(uint32_t addr, char* buf, int size);
int overlay_loader_dump_shadow(char* buf, int size);
int overlay_loader_dump_shadow_detail(char* buf, int size);

// ---- OpenGL renderer -----------------------------------------------------------------------------------------------
void gl_renderer_sync_cpu(void);
void gl_renderer_render_thread_sync(const char* reason);
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* dst);

// ---- Presentation: a staged present shot keeps the next present from being skipped -------------------------------
void gl_renderer_present_force_next(void);

// ---- Presentation: frame generation's status members in their fixed order, no braces; the length written (cut to
// `size`), 0 when nothing was. Read without the render thread's lock: counters may come from different moments.
int gl_renderer_frame_gen_json(char* buf, uint64_t size);

// ---- Presentation: PNG writer ----------------------------------------------------------------------------------
int png_write_rgb(FILE* f, const uint8_t* rgb, uint32_t width, uint32_t height);

// ---- Other parts of diagnostics ----------------------------------------------------------------------------------
void phase_sampler_start(void);
int guest_cycle_profile_install(void);
void freeze_heartbeat_fatal_dump(const char* reason);
void present_image_ring_set_frozen(int frozen);
void gpu_timeline_set_frozen(int frozen);
void gpu_timeline_note(int kind, int a, int b);

// ---- Host front end: movie-skip settings, turbo loads, loading transitions ------------------------------------------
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
// One loading-state transition as the debug server reads it (the front end's record has this layout).
typedef struct DebugLoadTransition {
  uint32_t frame, host_ms;
  uint16_t load_run;
  uint8_t read, load, turbo;
} DebugLoadTransition;
uint64_t load_transition_total(void);
// 1 with `out` filled when `seq` is among the newest 512 transitions, else 0.
int load_transition_get(uint64_t seq, DebugLoadTransition* out);
// The native-wide switch: setting it makes the front end choose the widescreen projection mode again. Without the
// front end it is only kept (on, as the front end starts).
int debug_kept_native_wide(int on);
static inline void psx_ws_set_native_wide(int on) {
  if (DEBUG_HOST(psx_ws_set_native_wide)) DEBUG_HOST(psx_ws_set_native_wide)(on);
  else debug_kept_native_wide(on != 0);
}
static inline int psx_ws_get_native_wide(void) {
  return DEBUG_HOST(psx_ws_get_native_wide) ? DEBUG_HOST(psx_ws_get_native_wide)() : debug_kept_native_wide(-1);
}

// ---- Input: host events pushed into the window's queue, as the next event drain takes real input ---------------
// Each answers whether the last event was queued; an unknown key or button name pushes nothing.
bool psx_debug_push_host_key(const char* name, int down, int mod);
bool psx_debug_push_host_button(const char* name, int down);
// Motion to (x, y) in the game window, then a wheel of `wheel` steps or, with 0, a left click.
bool psx_debug_push_host_mouse(float x, float y, int wheel);
// Debug key toggles are not built: 0 with the reason in `state`.
int psx_debug_toggle_key(int key, char* state, int size);

// ---- Host front end: the in-game menu host's state as JSON members without braces; the length written (without
// the front end no menu host: every member zero) ---------------------------------------------------------------------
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

// ---- CD-ROM controller: interrupt codes overwritten before the guest read them (0 unless it counts them) -------------
extern uint32_t g_cd_overwrite_count, g_cd_overwrite_first_frame, g_cd_overwrite_last_frame;
extern uint8_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new, g_cd_overwrite_last_prev, g_cd_overwrite_last_new;

#ifdef __cplusplus
}
#endif

// Host front end's turbo switches and counters (C++ declarations, as the front end declares them).
extern uint8_t g_turbo_loads_enabled, g_turbo_audio_sink_enabled;
extern bool g_turbo_audio_sink_active;
extern uint64_t g_turbo_loads_frames;

// Presentation: the Vulkan presenter's performance records as a JSON array ("[]" without one).
extern "C" int vk_perf_json(char* buffer, int size);

// Overlay loader: shard images warmed up in the background, and those still pending.
#include <atomic>
namespace ovl {
extern std::atomic<int> g_overlay_image_warm_pending, g_overlay_image_warm_loaded;
}
