// The hook tables of presentation and the OpenGL renderer: what they ask of the floors above them, which those
// floors fill in when they start (host_attach, mod_runtime_attach, debug_attach). Presentation calls through them
// by the owners' own function names (present/present_hook_calls.h); while a member is null the
// call gives what is true without its owner. The threads are the callers' (main, or the render thread while it owns
// the context); a table is written before the guest runs.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- The host front end (host_attach) ----------------------------------------------------------------------------
// Without it no screenshot is asked for, the cadence is free-running (a present with nothing new may be skipped),
// no menu picture is shown and the interpolation setters refuse.
typedef struct PresentHostHooks {
  int (*present_shot_take)(char* buf, int size);
  void (*present_shot_done)(int ok);
  int (*psx_present_vsync_owns_cadence)(void);
  int (*psx_present_every_vblank)(void);
  int (*psx_host_menu_overlay_image)(const uint32_t** pixels, int32_t* width, int32_t* height);
  int (*psx_mod_set_frame_interpolation)(uint32_t rate);
  int (*psx_mod_set_frame_interpolation_blend)(uint32_t mode);
  int (*psx_mod_set_frame_interpolation_source)(uint32_t source);
} PresentHostHooks;
extern PresentHostHooks g_present_host_hooks;

// ---- The mod runtime (mod_runtime_attach) -------------------------------------------------------------------------
// Without it no option has a value, no texture bank is batched or has pixels and no netplay profile is active.
typedef struct PresentModHooks {
  int (*psx_mod_option_value)(const char* package, const char* feature, const char* option, char* buffer,
                              uint32_t size);
  int (*mod_texture_bank_batchable)(int bank_bound, uint32_t mask_check, uint32_t semi_mode);
  const uint16_t* (*mod_texture_bank_pixels)(uint64_t key, int32_t* w, int32_t* h);
  int (*psx_mod_netplay_is_active)(void);
  int (*psx_mod_netplay_requires_texture_banks)(void);
} PresentModHooks;
extern PresentModHooks g_present_mod_hooks;

// ---- Diagnostics (debug_attach) ----------------------------------------------------------------------------------
// The latency ring's swap marks, the frame trace of the render pairs and the stereo shed policy's session
// instance. Without them nothing is traced and the policy never sheds.
typedef struct PresentReports {
  void (*latency_ring_mark)(int stage);
  int (*psx_frame_trace_enabled)(void);
  void (*psx_frame_trace_configure_from_env)(void);
  void (*psx_frame_trace_set_clock)(uint64_t (*clock)(void));
  void (*psx_frame_trace_reset)(void);
  void (*psx_frame_trace_add)(int stage, uint64_t us);
  void (*psx_frame_trace_draw)(int eye, uint32_t scene_prims, uint32_t textured_prims);
  void (*psx_frame_trace_eye_cycles)(int eye, uint64_t cycles);
  void (*psx_frame_trace_gpu)(uint64_t figure, uint32_t count);
  void (*psx_frame_trace_flag)(uint32_t bits);
  void (*psx_frame_trace_note)(const char* text);
  int (*psx_frame_trace_open)(void);
  void (*psx_frame_trace_commit)(void);
  void (*psx_frame_trace_attempt)(uint64_t attempt, uint32_t shed, uint32_t shed_ms);
  void (*psx_frame_trace_result)(int ok, uint64_t pair_id, int eye, const char* reason);
  void (*stereo_shed_policy_init)(void);
  void (*stereo_shed_policy_configure_from_env)(void);
  void (*stereo_shed_policy_reset)(void);
  void (*stereo_shed_policy_set_budget)(double ms);
  int (*stereo_shed_policy_should_shed)(uint64_t now_ms);
  void (*stereo_shed_policy_note_pair)(double ms, uint64_t start_ms, int success);
  uint64_t (*stereo_shed_policy_streak_sheds)(void);
  uint32_t (*stereo_shed_policy_streak_ms)(uint64_t now_ms);
  int (*stereo_shed_policy_shedding)(void);
  double (*stereo_shed_policy_avg_ms)(void);
  uint64_t (*stereo_shed_policy_pair_age_ms)(uint64_t now_ms);
} PresentReports;
extern PresentReports g_present_reports;

// The other way: fills the machine's renderer hooks (core/machine_hooks.h) with the OpenGL renderer's, presentation's
// and the HD texture packs' functions (idempotent). Every program that links the renderer's group runs it before
// main (present_at_start.cpp).
void renderer_attach(void);

#ifdef __cplusplus
}
#endif
