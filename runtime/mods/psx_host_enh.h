/* For mod code, what mod features ask of the host: the host-enhancement requests plugins leave during activation (the
 * front end copies them when it sets up a session and after a live change), the parsers that turn option texts into
 * their kinds, the internal-resolution and debug-server requests, the persistent game options and the audio-sync
 * switch. Main (guest) thread only. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Zeroed by psx_host_enh_reset at every session start. Tristates are 1 on, 0 off, -1 unset. */
typedef struct PsxHostEnhRequests {
  int32_t crt_requested;
  int32_t crt_screen;    /* 0 raw, 1 crt, 2 composite, 3 trinitron, -1 unknown */
  int32_t crt_scanlines; /* tristate */
  int32_t crt_strength;  /* 1..100 */
  int32_t image_requested;
  int32_t image_smoothing;      /* 1 smooth, 0 sharp, -1 unset */
  int32_t image_texture_filter; /* 0 nearest, 1 bilinear, 3 xbr, -1 unset */
  int32_t image_fmv_filter;     /* 0 nearest, 1 bilinear, 2 sharp, 3 bicubic, -1 unset */
  int32_t image_dithering;      /* 0 off, 1 native, 2 fine, -1 unset */
  int32_t audio_requested;
  int32_t rewind_requested;
  int32_t rewind_depth;    /* 50, 100, 150 or 200 */
  int32_t rewind_interval; /* 1, 4, 8, 12 or 15 */
  int32_t resolution_requested;
  /* 0 none, -(100 + k) k times native, 1 native, >1 lines, -1 match the display, -2 automatic */
  int32_t resolution;
  int32_t resolution_min;     /* an internal-resolution value, 0 none */
  int32_t supersample;        /* thousandths, 1000..4000, 0 none */
  int32_t dynamic_resolution; /* tristate + 1: 0 unset, 1 off, 2 on */
  int32_t post_requested;
  int32_t post_aa; /* 0 off, 1 fxaa, 2 fxaa_hq, -1 unset */
  int32_t post_bloom;
  int32_t post_bloom_strength; /* 1..200 */
  int32_t post_shader;
  char post_shader_path[4096];
} PsxHostEnhRequests;

void psx_host_enh_reset(void);
void psx_host_enh_request_crt(int32_t screen, int32_t scanlines, int32_t strength);
void psx_host_enh_request_image(int32_t smoothing, int32_t texture_filter, int32_t fmv_filter);
int32_t psx_host_enh_request_image_dithering(int32_t dithering);
void psx_host_enh_request_audio(void);
void psx_host_enh_request_rewind(int32_t depth, int32_t interval);
void psx_host_enh_request_resolution(int32_t value);
void psx_host_enh_request_resolution_options(int32_t minimum, int32_t supersample, int32_t dynamic);
void psx_host_enh_request_post(int32_t aa, int32_t bloom, int32_t bloom_strength, int32_t shader,
                               const char* shader_path);
void psx_host_enh_requests(PsxHostEnhRequests* out);
/* The host's appliers of a live change (installed once at start-up). */
void psx_host_enh_set_live_applier(int (*fn)(void));
int psx_host_enh_apply_live(void);
void psx_host_enh_set_resolution_applier(int (*fn)(void));
int psx_host_enh_apply_resolution_live(void);

int32_t psx_host_enh_parse_screen_kind(const char* text);
int32_t psx_host_enh_parse_tristate(const char* text);
int32_t psx_host_enh_parse_strength(const char* text);
int32_t psx_host_enh_parse_smoothing(const char* text);
int32_t psx_host_enh_parse_dithering(const char* text);
int32_t psx_host_enh_parse_texture_filter(const char* text);
int32_t psx_host_enh_parse_fmv_filter(const char* text);
int32_t psx_host_enh_parse_rewind_depth(const char* text);
int32_t psx_host_enh_parse_rewind_interval(const char* text);
int32_t psx_host_enh_parse_internal_resolution(const char* text);
int32_t psx_host_enh_parse_resolution_min(const char* text);
int32_t psx_host_enh_parse_supersample(const char* text);
int32_t psx_host_enh_parse_post_aa(const char* text);

/* Internal-resolution request: 0 (none) or 120..8192 lines; 1 when stored, 0 (old value kept) otherwise. */
int psx_mod_set_internal_resolution(uint32_t lines);
int32_t psx_mod_internal_resolution_request(void);
void psx_mod_internal_resolution_reset(void);

/* The "psx.debug-server" plugin's flag (stored as flag != 0 and returned); PSX_DEBUG_SERVER "1"/"0" override it.
 * The device start-up applies it: "0" stops the server, "1" or the flag start it on `port` unless it listens,
 * anything else stops it. */
int debug_server_request(int flag);
int debug_server_requested(void);
void debug_server_apply_request(int port);
/* The debug server above the mod runtime, as debug_server_apply_request starts and stops it: filled in by the debug
 * library when it starts (its functions of the same names); without it there is no server to start. */
typedef struct ModDebugServerHooks {
  void (*debug_server_get_status)(int* listening, int* port, int* last_error);
  void (*debug_server_init)(int32_t port);
  void (*debug_server_shutdown)(void);
} ModDebugServerHooks;
extern ModDebugServerHooks g_mod_debug_server_hooks;
/* The debug server's bulk RAM write: null on success, else the error text to send back. */
const char* debug_bulk_write(const char* line);

/* Persistent game options: up to 32 guest RAM values remembered in `path` between runs. Returns the number of
 * slots kept (0 when nothing is configured). Null minimums or maximums leave the range open. */
int game_options_configure(const char* path, const uint32_t* addresses, const uint8_t* sizes,
                           const char* const* names, const float* minimums, const int32_t* maximums, int count);
uint32_t psx_game_option_store(uint32_t address, uint32_t value);
void game_options_save_now(void);
/* The JSON status truncated to `size` bytes; returns the full text's length. */
int game_options_debug_json(char* out, int size);

/* Audio-buffer frame pacing, off at every session start; the target in milliseconds (20..180 in steps of 5). */
void psx_audio_sync_set_enabled(int on);
int psx_audio_sync_enabled(void);
int psx_audio_sync_set_target(int32_t ms);
int32_t psx_audio_sync_target(int32_t default_ms);
int psx_audio_sync_set_diagnostics(int on);
int psx_audio_sync_diagnostics(void);

#ifdef __cplusplus
}
#endif
