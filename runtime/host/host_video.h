// The host front end's video path at start and while the game runs: which renderer back end draws, the start-up
// video configuration, the internal-resolution scale (requests, supersampling, dynamic resolution), the live
// video settings record the menus exchange with the front end, the window's fullscreen modes and its default size.
// Main (guest) thread; the applied-resolution record is also read by debug queries under its mutex.
//
// Contents: front-end video state; renderer choice (host_video_start.cpp); internal resolution
// (host_resolution.cpp); live settings, fullscreen and window size (host_video_live.cpp, host_sdl.cpp).
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "gl/gl_renderer.h"
#include "present/dynres.h"
#include "psx_menu_provider.h"  // PsxHostVideoSettings
#include "state/netplay.h"

struct SDL_Window;
struct HostStartup;

// ---- Front-end video state (defaults in brackets) -------------------------------------------------------------------
extern int32_t g_video_requested_scale;       // the scale asked for at start [1]
extern int32_t g_video_scale_applies;         // the scale reaches the renderer [1]
extern int32_t g_video_internal_res_env;      // PSX_INTERNAL_RESOLUTION [0 none]
extern int32_t g_video_dynres_min_env;        // PSX_DYNRES_MIN [0 none]
extern int32_t g_video_post_aa_env;           // PSX_AA_MODE: -1 none, 0 off, 1 fxaa, 2 fxaa_hq
extern int32_t g_video_dynres_env;            // PSX_DYNRES: -1 none, 0 off, 1 on
extern int32_t g_video_mod_supersample_chosen;
extern int32_t g_mod_texfilter;               // a plugin's texture filter, -1 none
extern int32_t g_present_thread_slots, g_render_thread_frames;  // [3], [2]
extern uint8_t g_ws_engaged;                  // the 4:3 hold before the title's code starts
extern uint8_t s_netplay_gl_present, s_netplay_sim_native_scale, s_netplay_sw_gpu_locked;
extern uint8_t g_netplay_vsync_forced_off;
extern uint8_t g_gl_active, g_vk_active;
extern uint8_t g_video_hidpi_window;
extern int32_t g_logical_w;                   // logical width of the software presenter
extern double g_guest_frame_period_ms, g_frame_period_ms;  // [1000 / 59.94]
extern double g_host_refresh_hz;              // [0 until measured]

// ---- Renderer choice and start-up video configuration ------------------------------------------------------------
// Chooses the back end and configures the whole video path before any device or window exists; the environment's
// PSX_ video overrides are read here, once. kHostContinue, or 1 for a renderer a netplay profile refuses.
int host_video_start(HostStartup& ctx);
// Names of the renderer kinds in messages: "software", "opengl", "vulkan".
const char* host_renderer_name(int kind);

// ---- Internal resolution -------------------------------------------------------------------------------------------
// Requests: 0 none; 1 native; 2..8640 target lines; -1 match display; -2 auto (dynamic; -1 for the static scale);
// -(100 + k) for k = 1..32, exactly k times.
struct PsxIrPreset {
  const char* key;
  const char* label;
  int32_t value;
};
inline constexpr int kPsxIrPresetCount = 41;
extern const PsxIrPreset k_psx_ir_presets[kPsxIrPresetCount];

extern "C" {
// 1 with *out for a preset key (capitals folded) or 2..8640 decimal lines; 0 otherwise (out untouched).
int psx_ir_parse(const char* text, int* out);
// The label of the preset row with `value`, null when none.
const char* psx_ir_label_for(int value);
// Thousandths of "1".."4" with up to three counted decimals and an optional x/X; 0 when not 1000..4000 or not
// understood.
int psx_ss_parse_milli(const char* text);
// The scale for `request` against `ref_lines` reference lines and a display `display_px` pixels high, capped at
// `cap`: the one computation behind apply_internal_resolution, with every input given.
int psx_host_enh_render_scale(int request, int ref_lines, int display_px, int cap, int ss_milli,
                              int match_max_lines, int title_scale, int mod_ss_chosen);
void psx_video_resolution_info(int* request, int* ref_lines, int* requested_scale, int* hidpi, int* win_w,
                               int* win_h, int* px_w, int* px_h);
void psx_video_resolution_applied(int* request, int* ss_milli, int* live_capable, int* live_failed);
int psx_dynres_force(int level);
void psx_dynres_summary(int* enabled, int* level, int* floor, int* ceiling);
int psx_dynres_status_json(char* buf, int size);
}

// The display's height in pixels (the window's display, else the primary one) capped by g_video_match_max_lines;
// 0 with no display.
int match_display_px_h(SDL_Window* window);
// g_video_ss_milli, or 1000 when the supersample cut-off height is reached on that display.
int display_supersample(SDL_Window* window);
// The request in force: the environment's, else a plugin's, else the configured one (-2 kept).
int host_ir_request_in_force();
// Sets g_video_scale from the request in force (unchanged without one) for a display `display_px` high.
void apply_internal_resolution(int display_px);
// The session's resolution request from the host-enhancement requests or the title's defaults.
void session_internal_resolution();
// The host-enhancement resolution applier; 1 when the live change was applied.
int host_resolution_apply_live();
// A live change of request, dynamic flag and supersample; true when the renderer took the new scale.
bool video_resolution_apply_live(int request, int dynamic, int ss_milli);

// Dynamic resolution: the controllers' state and the last step.
struct HostDynres {
  uint8_t enabled = 0;
  int32_t active = 0;  // 0 the vblank controller, 1 the render-thread controller
  DynresController vblank{};
  DynrtController render_thread{};
  int32_t floor = 1, ceiling = 1;
  std::FILE* trace = nullptr;
  double start_s = 0;
  int32_t last_from = 0, last_to = 0;
  double last_ms = 0, total_step_s = 0;
  uint8_t step_done = 0;
  uint32_t steps = 0;
};
extern HostDynres g_dynres;
void dynres_setup();
void dynres_apply_level(int level);

// ---- Live video settings, window and fullscreen ------------------------------------------------------------------
static_assert(sizeof(PsxHostVideoSettings) == 36, "nine 32-bit fields");

enum : uint32_t {
  kVideoLiveFullscreen = 0x001, kVideoLiveFrameGeneration = 0x040, kVideoLiveResolution = 0x080,
  kVideoLiveVsync = 0x100,
  kVideoRestartRenderer = 0x1, kVideoRestartScale = 0x2, kVideoRestartThreads = 0x4, kVideoRestartNetplay = 0x8,
};

// The windowed placement kept while the window is fullscreen.
struct PsxWindowFullscreen {
  int32_t mode = 0;  // 0..2 as in PsxHostVideoSettings
  uint8_t bordered = 1, maximized = 0, resizable = 1, cursor_visible = 1;
  int32_t x = 0, y = 0, w = 0, h = 0;
};

extern PsxHostVideoSettings g_video_boot;
extern uint8_t g_video_boot_valid;
extern std::mutex g_video_res_applied_mutex;
extern int32_t g_video_res_applied_ir, g_video_res_applied_ss;  // guarded by the mutex
extern std::atomic<uint8_t> g_video_res_live_capable, g_video_res_live_failed;
extern uint8_t g_mod_vsync_baseline_valid;
extern int32_t g_mod_vsync_baseline;
extern PsxWindowFullscreen s_window_fullscreen;

extern "C" {
void psx_video_current(PsxHostVideoSettings* out);
uint32_t psx_video_apply_live(const PsxHostVideoSettings* s);
uint32_t psx_host_video_live_changes(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* next);
uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b);
uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings* boot, const PsxHostVideoSettings* next,
                                             int live_capable);
// 0 with the window in `mode`, -1 when the switch failed (the previous mode stays).
int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* state, int mode);
void clamp_window_aspect(int* w, int* h, int aspect_num, int aspect_den);
void configure_core_gl_context_attributes(void);
}
// clamp_window_aspect's arithmetic with the primary display's usable area given (no usable bounds when
// usable_w is 0 or less).
void clamp_window_aspect_in(int* w, int* h, int num, int den, int usable_w, int usable_h);
// The applied-resolution record back to its start (run reset): request 0, supersample 1000, flags clear.
void host_video_run_reset();
