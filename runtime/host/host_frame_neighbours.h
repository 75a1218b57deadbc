// What the host frame needs of subsystems that are not built yet, and of the host front end's own later parts: the
// pause, menu, save-state and rewind loops with the pause stack and the in-game menu's mailbox, video telemetry and
// present shots, the frame readouts and the
// post-load probe, the widescreen projection and plugin setters, the OpenGL and Vulkan presenters' frame entries,
// the dynamic-resolution controllers' sampling, the diagnostics rings, overlay capture, the mod runtime's frame
// services, savestates, rewind, the self-check, netplay and its front-end glue. Their weak stand-ins in
// host_frame_neighbours.cpp say what is true without them; each owner's real definition replaces its stand-in and
// the owner deletes that section there and moves the declarations into its own header. Main (guest) thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "mods/psx_host_enh.h"
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "host/host_video.h"
#include "state/selfcheck.h"

struct SDL_Renderer;
struct SDL_Window;
typedef union SDL_Event SDL_Event;
struct DynresLedger;

extern "C" {

// ---- Pause, menu, save-state and rewind loops; pause stack; in-game menu host ---------------------------------------
// The four loops, each returning when its condition ends.
void runtime_menu_host_loop(void);
void savestate_menu_host_pause_loop(void);
void rewind_host_pause_loop(void);
void host_pause_loop(void);
void savestate_menu_toggle(int key);
// Queues a save (save = 1) or a load of `slot`; the request result, 0 when nothing was queued.
int savestate_submit_slot(int slot, int save);
// The pause stack of at most 8 named reasons.
int psx_host_pause_push(const char* reason);
void psx_host_pause_pop(void);
int psx_host_pause_depth(void);
// The in-game menu host's input sink (non-zero: the event was consumed) and UI capture.
int psx_host_input_sink_dispatch(const SDL_Event* event);
void psx_host_set_ui_capture(int on);
// The attached menu provider's is-open answer (0 without one) and its set-open entry.
int psx_menu_provider_is_open(void);
void psx_menu_provider_set_open(int open);

// ---- Video telemetry and present shots ------------------------------------------------------------------------------
void psx_video_telemetry_compose(int kind, int scale, int src_w, int src_h, int drawable_w, int drawable_h, int dst_w,
                                 int dst_h);
void psx_video_telemetry_present(int ok);
// Takes a pending screenshot path into `buf` (at most size - 1 characters); 1 when there was one.
// The present-shot mailbox (host_present_shot.cpp): a request leaves a path (refused when null, empty, 512
// characters or more, or headless), the presenter takes it and reports the result; requesters wait for the
// sequence to advance and read the result.
int present_shot_request(const char* path);
int psx_video_telemetry_capture(const char* path);
int present_shot_take(char* buf, int size);
void present_shot_done(int ok);
uint32_t present_shot_seq(void);
int present_shot_ok(void);

// ---- Frame readouts, runtime-performance counters and the post-load probe -------------------------------------------
void host_readouts_frame_begin(void);
void host_readouts_frame_end(void);
void host_readouts_fps_reset(void);
void host_readouts_restore_title(SDL_Window* window);
void host_readouts_forget_title(void);
void host_runtime_perf_add_pacer(uint64_t ticks);
void host_runtime_perf_add_autocapture(uint64_t ticks);
void host_runtime_perf_add_provider_poll(uint64_t ticks);
// The post-load probe's step at the end of every body, with the frame's turbo flag and whether it presented.
void post_load_probe_frame_end(bool turbo, bool reached);

// ---- Widescreen projection and plugin-facing setters ----------------------------------------------------------------
void refresh_widescreen_projection(void);
int psx_video_set_scanlines(int on, float strength);

// ---- OpenGL renderer and Vulkan presenter: frame entries ------------------------------------------------------------
int gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_set_interpolation_suspended(int suspended);
int gl_renderer_render_thread_start(int frames);
int gl_renderer_render_thread_active(void);
void gl_renderer_render_thread_frame_boundary(void);
void gl_renderer_frame_gen_configure(double display_hz, double guest_hz);
void gl_renderer_set_frame_generation_method(int method);
void gl_renderer_frame_gen_hold(int mode, double seconds);
int gl_renderer_vendor_is_nvidia(void);
void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int native_wide);
int gl_renderer_present_wide_fbo(int x, int y, int h, int smooth);
void gl_renderer_present_blank(void);
int gl_renderer_present_hold_last(void);
void gl_renderer_set_fmv_filter(int mode);
void gl_renderer_note_present_depth24(int on);
void gl_renderer_present(const uint32_t* pixels, int w, int h, int smooth, int centre, int zero, uint64_t cycles,
                         uint32_t frame, uint32_t fmv_epoch, uint32_t cd_generation, int32_t cd_start_lba,
                         int32_t cd_delivered_lba, uint32_t mdec_decodes);
void gl_renderer_host_ledger(DynresLedger* out);
void vk_renderer_set_present_mode(int interval);
void vk_renderer_present_blank(void);
void vk_renderer_present_cpu(const uint32_t* pixels, int w, int h, int zero);
int vk_renderer_present_wide(int x, int y, int h, int smooth);
int vk_renderer_present_vram(int x, int y, int w, int h);
// The on-demand software presenter: true when the SDL renderer and its texture exist.
bool ensure_sw_sdl_present(void);
// The HD movie timeline's epoch.
uint32_t psx_fmv_timeline_epoch(void);

// ---- Dynamic-resolution controllers' sampling -----------------------------------------------------------------------
// What the render-thread cost controller is fed for the last vblank (the render thread's measured costs, the
// guest thread's waits on a full queue, the frame-generation share).
void gl_renderer_dynrt_costs(DynrtSample* out);
// Ticks the host spent on extra work since the last sample (then cleared).
uint64_t host_dynres_take_extra_ticks(void);

// ---- Diagnostics ----------------------------------------------------------------------------------------------------
void host_frame_stamp(uint64_t frame, uint64_t interp_instructions, int zero);
uint64_t host_span_begin(void);
void host_span_end(int32_t kind, uint64_t begin, int32_t argument);
void latency_ring_frame_begin(void);
void latency_ring_mark(int mark);
void latency_ring_restamp_input(void);

// ---- Overlay capture and the code provider --------------------------------------------------------------------------
void overlay_autocapture_tick(void);
// The active code provider's per-frame poll, when it has one.
void code_provider_poll(void);
int autocompile_busy(void);

// ---- Mod runtime: frame services ------------------------------------------------------------------------------------
int mod_runtime_disc_request(int* origin_out);
int psx_mod_feature_enable(const char* package, const char* feature, int32_t enable);
int psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value);
int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value);
int psx_mod_save_selection(void);

// ---- Savestates, rewind and netplay (the self-check: state/selfcheck.h) ---------------------------------------------
int psx_rewind_toggle(void);
void psx_rewind_note_frame(void);
void psx_rewind_present_tick(uint32_t now_ms);
void psx_netplay_finish_frame(void);
void psx_netplay_rb_flush_resume(void);
int psx_netplay_rb_tip_holding(void);
int psx_netplay_rb_fmv_media_active(void);
// The netplay simulation tick (0 outside netplay).
uint32_t psx_netplay_sim_tick(void);

// ---- Netplay front-end glue -----------------------------------------------------------------------------------------
void netplay_soft_exit(const char* reason);
void netplay_barrier_admit(int input_override);
int netplay_catchup_budget(void);
void netplay_catchup_consume(void);
bool netplay_game_local_view(const GpuDisplayInfo* info, int* x, int* y, int* w, int* h);
int netplay_local_viewport_slot(void);
int netplay_local_viewport_width(void);
int netplay_local_viewport_base_x(void);
uint32_t netplay_frames_to_frontier(void);
void netplay_present_gap_record(uint32_t gap_ms);
}

// The readouts' FPS switch: -1 before it was ever set, else 0 or 1.
extern int32_t s_fps_telemetry_enabled;
// The projection mode the widescreen projection was last refreshed for (-1: refresh it).
extern int32_t g_ws_projection_mode;
// The next launcher session comes from the lobby.
extern uint8_t g_netplay_from_lobby;

// ---- The in-game menu's mailbox (shared with the provider's callbacks under g_ovl_mu) -------------------------------
struct OvlModSet {
  std::string package, feature, option, value;
};
// The fields of the launcher's settings record that a launcher-settings post changes.
struct OvlLauncherVideo {
  int32_t fullscreen, frame_generation, renderer, vsync, render_thread, present_thread;
};
extern uint8_t g_ovl_on;  // a menu provider is attached
extern std::mutex g_ovl_mu;
extern PsxHostVideoSettings g_ovl_video_current, g_ovl_video_boot, g_ovl_video_post;
extern uint8_t g_ovl_netplay, g_ovl_video_pending, g_ovl_ls_pending;
extern OvlLauncherVideo g_ovl_ls_post;
extern std::vector<OvlModSet> g_ovl_mod_posts;
extern std::atomic<int32_t> g_ovl_disc_req, g_ovl_reload_binds, g_ovl_exit;
extern std::atomic<uint8_t> g_ovl_pause_wanted;
extern uint8_t g_ovl_pause_held;  // the "overlay" reason is on the host pause stack
