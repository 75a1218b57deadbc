// What the debug server calls or reads in other subsystems and in the later parts of diagnostics, declared once
// with the names those owners give them, where no header of the owner declares them yet. Included only by
// runtime/debug sources and their tests. Owners that are not built yet have weak stand-ins in
// runtime/core/defaults/<owner>_default.cpp. Threads as the callers say.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Controllers (SIO0) ------------------------------------------------------------------------------------------
uint16_t sio_get_pad_buttons(void);
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);

// ---- Host front end: the host stack profile --------------------------------------------------------------------
int stack_profile_json(char* buf, int size);

// ---- Host front end: the present-shot mailbox (refused where no presenter runs) ----------------------------------
int present_shot_request(const char* path);
uint32_t present_shot_seq(void);
int present_shot_ok(void);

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

// ---- Later parts of diagnostics ----------------------------------------------------------------------------------
void phase_sampler_start(void);
int guest_cycle_profile_install(void);
void freeze_heartbeat_fatal_dump(const char* reason);
void present_image_ring_set_frozen(int frozen);
void gpu_timeline_set_frozen(int frozen);
void gpu_timeline_note(int kind, int a, int b);

// ---- Host front end: movie-skip settings, turbo loads, loading transitions ------------------------------------------
// Each non-null pointer receives the automatic FMV skip, skip total table, skip movie id, skip-without-XA hold and
// the active configuration path (null when none).
void debug_get_fmv_config(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold, const char** path);
// One loading-state transition as the debug server reads it (the front end's record has this layout).
typedef struct DebugLoadTransition {
  uint32_t frame, host_ms;
  uint16_t load_run;
  uint8_t read, load, turbo;
} DebugLoadTransition;
uint64_t load_transition_total(void);
// 1 with `out` filled when `seq` is among the newest 512 transitions, else 0.
int load_transition_get(uint64_t seq, DebugLoadTransition* out);
// The native-wide switch: setting it makes the front end choose the widescreen projection mode again.
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);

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
