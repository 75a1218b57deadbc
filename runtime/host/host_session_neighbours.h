// What the game session uses of other subsystems where their own headers do not declare it, with the names their
// owners give them: the mod runtime's session and plugin services, savestates and rewind, the OpenGL renderer and
// the presenters, the overlay pipeline, diagnostics, the in-game menu. Main (guest) thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "cpu_state.h"
#include "gl/gl_renderer.h"
#include "mods/psx_host_enh.h"
#include "present/dynres.h"
#include "state/lobby.h"
#include "state/netplay.h"
#include "state/savestate.h"
#include "state/selfcheck.h"

struct SDL_Window;

extern "C" {

// ---- Mod runtime: session and plugin services ---------------------------------------------------------------------

void mod_runtime_enable_disc_patches(void);
void mod_runtime_activate_plugins(void);
const char* mod_runtime_activation_error(void);
void func_override_install(void);
int mod_texture_banks_begin_session(int flag);
void psx_mod_set_texture_bank_resolver(void (*resolver)(uint64_t key, int32_t* width, int32_t* height));
void psx_mod_set_texture_bank_batching(int on);
void psx_mod_set_adaptive_backdrop_preload(int32_t on);
void psx_mod_set_draw_distance_clamp(int on);
void psx_mod_immediate_reset(void);
void psx_mod_immediate_begin_session(int netplay);
int psx_mod_immediate_session_valid(void);
int psx_mod_netplay_requires_texture_banks(void);
int psx_mod_netplay_renderer_allowed(int renderer);
int psx_mod_netplay_aspect(void);

// ---- Rewind (save slots: state/savestate.h, the self-check: state/selfcheck.h) -------------------------------
int psx_rewind_set_title_blocked(int blocked);
void psx_rewind_set_enabled(int on);
void psx_rewind_set_depth(int count);
void psx_rewind_set_interval(int frames);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry);
void psx_rewind_shutdown(void);
extern uint64_t g_openxr_ready_execution_generation;

// ---- OpenGL renderer, Vulkan presenter and latency ring ------------------------------------------------------------
// The context, its teardown and the render thread's stop are the renderer's (gl/gl_renderer.h); the bezel is
// presentation's (a default of the renderer's stands in for it), and so is the swap interval (present_swap.h).
int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height);
void gl_renderer_set_swap_interval(int interval);
int gl_renderer_set_dynamic_resolution(int on);
int gl_renderer_set_post_aa(int mode);
int gl_renderer_set_bloom(float amount);
int gl_renderer_set_post_shader(const char* path);
int gl_renderer_set_interpolation(int enable, double host_hz, double rate, double guest_hz, int mode);
void gl_renderer_set_interpolation_source(int source);
void gl_renderer_set_pgxp_depth(int on);
void gl_renderer_set_fmv_chroma_smoothing(int on);
void gl_renderer_set_texture_lod(int lod, int anisotropy);
void gl_renderer_set_accurate_blending(int on);
void gl_renderer_set_dithering(int on);
void gl_renderer_set_pgxp_color_perspective(int on);
void gl_renderer_set_pgxp_seam(int mode);
void gl_renderer_set_pgxp_depth_threshold(float threshold);
void gl_renderer_set_scanlines(int on, float strength);
void gl_renderer_set_display_aspect(int num, int den);
int gl_renderer_set_frame_generation(int on);
int gl_renderer_internal_scale_live_capable(void);
int gl_renderer_set_internal_scale_live(int scale);
int gl_renderer_dynamic_resolution_ceiling(void);
int gl_renderer_step_internal_scale_now(int level);
// The renderer's step statistics (the OpenGL renderer's record, same layout); the host reads scale and ceiling.
#ifndef TOVRIK_GL_DYNRES_STATS
#define TOVRIK_GL_DYNRES_STATS
struct GlDynresStats {
  int32_t scale, ceiling, pending, reserved0;
  uint64_t steps, deferred, failed;
  int32_t from_scale, to_scale;
  double total_ms, drain_ms, copy_ms, rects_back_ms, wide_ms;
  int32_t carried_rects, reserved1;
  uint64_t hr_reallocs, wide_reallocs;
};
#endif
void gl_renderer_dynres_stats(struct GlDynresStats* out);
void vk_renderer_set_display_aspect(int num, int den);
void vk_renderer_shutdown(void);
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
void render_pass_reset_session(void);

// ---- Overlay pipeline -------------------------------------------------------------------------------------------------
void autocompile_shutdown(void);
int autocompile_finish_before_exit(uint32_t limit_ms);
uint32_t autocompile_exit_limit_ms(void);
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);
uint64_t overlay_capture_write_json(void);

// ---- Diagnostics ------------------------------------------------------------------------------------------------------
void freeze_heartbeat_start(const char* name);
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t stride, uint32_t flags, const uint32_t* watch,
                         int count);
void parity_trace_arm(int on);
void device_trace_arm(int on);
}

namespace TovrikV4 {
// Commits the player's mod selection for the run (`local`: the player's own, saved; false for netplay); false with
// the reason in *error.
bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error, bool local);
bool mod_runtime_netplay_view_active();
// The save-state scope of the committed plan: empty (shared) or 64 hexadecimal digits; false with the reason.
bool mod_runtime_savestate_scope(std::string& scope, std::string* error);
std::string mod_runtime_session_plan_fp();
void mod_runtime_end_netplay();
// The starvation watchdog's heartbeat during long mod preparation, and the mounted disc's path and number for the
// multi-disc choice (null to forget them).
void mod_runtime_set_progress_hook(void (*hook)());
void mod_runtime_set_mounted_disc_resolver(const char* (*path)(), int (*number)());
}  // namespace TovrikV4

// The setters, the host look and the netplay glue are the front end's own (host_mod_setters.h, netplay_glue.h).
#include "host/host_mod_setters.h"
#include "host/netplay_glue.h"
