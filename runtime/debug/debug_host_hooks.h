// What the debug commands ask of the host front end, which stands above diagnostics and fills this table in when it
// starts (host_attach): its live video settings, dynamic resolution and display timing, the window, scanlines and
// native-wide switches, the present-shot mailbox, the movie-skip settings, the in-game menu host, the disc tray and
// its fallback disc menu. Each member does what the host's function of the same name does (the commands call most
// by those names: debug/debug_host_hook_calls.h); while one is null the commands answer as a program without the
// front end: the settings read back as zeros and nothing applies live (a switch is only kept), no shot is taken, no
// menu host is attached, no tray is linked. Main (guest) thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PsxHostVideoSettings;

typedef struct DebugHostHooks {
  // Live video settings, resolution and dynamic resolution.
  void (*psx_video_current)(struct PsxHostVideoSettings* out);
  uint32_t (*psx_video_apply_live)(const struct PsxHostVideoSettings* s);
  void (*psx_video_resolution_info)(int* request, int* ref_lines, int* requested_scale, int* hidpi, int* win_w,
                                    int* win_h, int* px_w, int* px_h);
  void (*psx_video_resolution_applied)(int* request, int* ss_milli, int* live_capable, int* live_failed);
  int (*psx_dynres_force)(int level);
  void (*psx_dynres_summary)(int* enabled, int* level, int* floor, int* ceiling);
  int (*psx_dynres_status_json)(char* buf, int size);
  int (*psx_display_timing_json)(char* buf, int size);
  // The window, the display aspect, scanlines and the native-wide switch.
  int (*psx_debug_window_size)(int w, int h);
  int (*psx_debug_display_aspect)(uint32_t num, uint32_t den, int adaptive);
  int (*psx_video_set_scanlines)(int on, float strength);
  int (*psx_video_get_scanlines)(float* strength);
  void (*psx_ws_set_native_wide)(int on);
  int (*psx_ws_get_native_wide)(void);
  // The present-shot mailbox and the movie-skip settings.
  int (*present_shot_request)(const char* path);
  uint32_t (*present_shot_seq)(void);
  int (*present_shot_ok)(void);
  void (*debug_get_fmv_config)(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold, const char** path);
  // The in-game menu host's state as JSON members.
  int (*psx_debug_menu_host_json)(char* buffer, int size);
  // The disc tray and its fallback disc menu (host/disc_tray.h); the commands call them through this table.
  int (*psx_disc_tray_cycle)(int disc, int origin);
  uint64_t (*psx_disc_tray_log)(void** out);
  int (*psx_disc_tray_mounted_disc)(void);
  const char* (*psx_disc_tray_origin_name)(int origin);
  const char* (*psx_disc_tray_result_name)(int result);
  int (*psx_runtime_menu_open)(void);
  void (*psx_runtime_menu_close)(void);
  int (*psx_runtime_menu_is_open)(void);
  void (*psx_runtime_menu_input)(int code, int flag);
  int (*psx_runtime_menu_select_disc)(int n);
  int (*psx_runtime_menu_selected_disc)(void);
  int (*psx_runtime_menu_insert)(void);
} DebugHostHooks;
extern DebugHostHooks g_debug_host_hooks;

// What the commands keep while no front end takes a switch (debug_attach.cpp): the native-wide switch (on, as the
// front end starts) and the scanlines with their strength; `on` below 0 (and a strength outside 0..1) only reads.
int debug_kept_native_wide(int on);
int debug_kept_scanlines(int on, float strength, float* strength_out);

#ifdef __cplusplus
}
#endif
