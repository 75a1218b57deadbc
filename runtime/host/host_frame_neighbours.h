// What the host frame uses of other subsystems where their own headers do not declare it, with the names their
// owners give them (the host front end's own parts are in pause_loops.h, host_hooks.h, menu_host.h,
// host_mod_setters.h, netplay_glue.h, video_telemetry.h, frame_readouts.h and post_load_probe.h): the present shots,
// the OpenGL and Vulkan presenters' frame entries, the dynamic-resolution controllers' sampling, the diagnostics
// rings, overlay capture, the mod runtime's frame services, savestates, rewind, the self-check and netplay. Main
// (guest) thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "mods/psx_host_enh.h"
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "host/host_hooks.h"
#include "host/host_mod_setters.h"
#include "host/host_video.h"
#include "host/frame_readouts.h"
#include "host/post_load_probe.h"
#include "host/video_telemetry.h"
#include "host/menu_host.h"
#include "host/netplay_glue.h"
#include "host/pause_loops.h"
#include "state/selfcheck.h"

struct SDL_Renderer;
struct SDL_Window;
typedef union SDL_Event SDL_Event;
struct DynresLedger;

extern "C" {

// ---- Video telemetry and present shots ------------------------------------------------------------------------------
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
// The next present draws the frame again even when nothing changed (a menu closed over it).
void gl_renderer_invalidate_present(void);
void gl_renderer_set_fmv_filter(int mode);
void gl_renderer_note_present_depth24(int on);
void gl_renderer_note_present_movie(int movie);
int gl_renderer_fmv_hd_available(void);
void gl_renderer_present(const uint32_t* pixels, int w, int h, int smooth, int centre, int zero, uint64_t cycles,
                         uint32_t frame, uint32_t fmv_epoch, uint32_t cd_generation, int32_t cd_start_lba,
                         int32_t cd_delivered_lba, uint32_t mdec_decodes);
void gl_renderer_host_ledger(DynresLedger* out);
void vk_renderer_set_present_mode(int interval);
void vk_renderer_present_blank(void);
void vk_renderer_present_cpu(const uint32_t* pixels, int w, int h, int zero);
int vk_renderer_present_wide(int x, int y, int h, int smooth);
int vk_renderer_present_vram(int x, int y, int w, int h);

// ---- Dynamic-resolution controllers' sampling -----------------------------------------------------------------------
// What the render-thread cost controller is fed for the last vblank (the render thread's measured costs, the
// guest thread's waits on a full queue, the frame-generation share).
void gl_renderer_dynrt_costs(DynrtSample* out);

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
}

