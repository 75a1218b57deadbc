// Presentation's calls to the floors above it (the host front end, the mod runtime, diagnostics), by the names their
// owners give the functions, each through the table presentation owns (present/present_hooks.h) and, while its member
// is null, answered as without that owner. Included only by presentation's and the renderer's sources: the owners
// above define these names for real, so their sources never see these forwarders. The threads are the callers' (see
// each header that uses them).
#pragma once
#include <stdint.h>

#include "present/present_hooks.h"

extern "C" {

// ---- Host front end ---------------------------------------------------------------------------------------------
#define PRESENT_HOST(name, otherwise, ...) \
  (g_present_host_hooks.name ? g_present_host_hooks.name(__VA_ARGS__) : (otherwise))
// The present-shot mailbox: takes a pending screenshot path into `buf` (1 when there was one); reports its result.
static inline int present_shot_take(char* buf, int size) { return PRESENT_HOST(present_shot_take, 0, buf, size); }
static inline void present_shot_done(int ok) {
  if (g_present_host_hooks.present_shot_done) g_present_host_hooks.present_shot_done(ok);
}
// The presentation cadence: 1 when every vblank must reach the window (vsync owns it, or every vblank presents).
static inline int psx_present_vsync_owns_cadence(void) { return PRESENT_HOST(psx_present_vsync_owns_cadence, 0); }
static inline int psx_present_every_vblank(void) { return PRESENT_HOST(psx_present_every_vblank, 0); }
// The runtime menu's overlay image while that menu is open, else the savestate menu's; 1 when one is returned.
static inline int psx_host_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
  if (g_present_host_hooks.psx_host_menu_overlay_image)
    return g_present_host_hooks.psx_host_menu_overlay_image(pixels, width, height);
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}
// The interpolation setters (render passes switch blending); they refuse without the front end.
static inline int psx_mod_set_frame_interpolation(uint32_t rate) {
  return PRESENT_HOST(psx_mod_set_frame_interpolation, 0, rate);
}
static inline int psx_mod_set_frame_interpolation_blend(uint32_t mode) {
  return PRESENT_HOST(psx_mod_set_frame_interpolation_blend, 0, mode);
}
static inline int psx_mod_set_frame_interpolation_source(uint32_t source) {
  return PRESENT_HOST(psx_mod_set_frame_interpolation_source, 0, source);
}
#undef PRESENT_HOST

// ---- Mod runtime: a feature's option value (none without it) ------------------------------------------------------
static inline int psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer,
                                       uint32_t size) {
  return g_present_mod_hooks.psx_mod_option_value
             ? g_present_mod_hooks.psx_mod_option_value(package, feature, option, buffer, size)
             : 0;
}

// ---- Diagnostics (the GPU timeline is the machine's report: core/machine_hook_calls.h) ------------------------------
#define PRESENT_REPORT(name, ...) \
  do {                            \
    if (g_present_reports.name) g_present_reports.name(__VA_ARGS__); \
  } while (0)
#define PRESENT_ASK(name, otherwise, ...) (g_present_reports.name ? g_present_reports.name(__VA_ARGS__) : (otherwise))
static inline void latency_ring_mark(int stage) { PRESENT_REPORT(latency_ring_mark, stage); }
// The frame trace of the render pairs.
static inline int psx_frame_trace_enabled(void) { return PRESENT_ASK(psx_frame_trace_enabled, 0); }
static inline void psx_frame_trace_configure_from_env(void) { PRESENT_REPORT(psx_frame_trace_configure_from_env); }
static inline void psx_frame_trace_set_clock(uint64_t (*clock)(void)) {
  PRESENT_REPORT(psx_frame_trace_set_clock, clock);
}
static inline void psx_frame_trace_reset(void) { PRESENT_REPORT(psx_frame_trace_reset); }
static inline void psx_frame_trace_add(int stage, uint64_t us) { PRESENT_REPORT(psx_frame_trace_add, stage, us); }
static inline void psx_frame_trace_draw(int eye, uint32_t scene_prims, uint32_t textured_prims) {
  PRESENT_REPORT(psx_frame_trace_draw, eye, scene_prims, textured_prims);
}
static inline void psx_frame_trace_eye_cycles(int eye, uint64_t cycles) {
  PRESENT_REPORT(psx_frame_trace_eye_cycles, eye, cycles);
}
static inline void psx_frame_trace_gpu(uint64_t figure, uint32_t count) {
  PRESENT_REPORT(psx_frame_trace_gpu, figure, count);
}
static inline void psx_frame_trace_flag(uint32_t bits) { PRESENT_REPORT(psx_frame_trace_flag, bits); }
static inline void psx_frame_trace_note(const char* text) { PRESENT_REPORT(psx_frame_trace_note, text); }
// 1 when this call opened a record (only its opener commits it).
static inline int psx_frame_trace_open(void) { return PRESENT_ASK(psx_frame_trace_open, 0); }
static inline void psx_frame_trace_commit(void) { PRESENT_REPORT(psx_frame_trace_commit); }
static inline void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms) {
  PRESENT_REPORT(psx_frame_trace_attempt, attempt, shed, shed_ms);
}
static inline void psx_frame_trace_result(int ok, uint64_t pair_id, int eye, const char* reason) {
  PRESENT_REPORT(psx_frame_trace_result, ok, pair_id, eye, reason);
}
// The stereo shed policy's session instance: a session start initialises, configures and resets it.
static inline void stereo_shed_policy_init(void) { PRESENT_REPORT(stereo_shed_policy_init); }
static inline void stereo_shed_policy_configure_from_env(void) {
  PRESENT_REPORT(stereo_shed_policy_configure_from_env);
}
static inline void stereo_shed_policy_reset(void) { PRESENT_REPORT(stereo_shed_policy_reset); }
static inline void stereo_shed_policy_set_budget(double ms) { PRESENT_REPORT(stereo_shed_policy_set_budget, ms); }
static inline int stereo_shed_policy_should_shed(uint64_t now_ms) {
  return PRESENT_ASK(stereo_shed_policy_should_shed, 0, now_ms);
}
static inline void stereo_shed_policy_note_pair(double ms, uint64_t start_ms, int success) {
  PRESENT_REPORT(stereo_shed_policy_note_pair, ms, start_ms, success);
}
static inline uint64_t stereo_shed_policy_streak_sheds(void) {
  return PRESENT_ASK(stereo_shed_policy_streak_sheds, 0u);
}
static inline uint32_t stereo_shed_policy_streak_ms(uint64_t now_ms) {
  return PRESENT_ASK(stereo_shed_policy_streak_ms, 0u, now_ms);
}
static inline int stereo_shed_policy_shedding(void) { return PRESENT_ASK(stereo_shed_policy_shedding, 0); }
static inline double stereo_shed_policy_avg_ms(void) { return PRESENT_ASK(stereo_shed_policy_avg_ms, 0.0); }
static inline uint64_t stereo_shed_policy_pair_age_ms(uint64_t now_ms) {
  return PRESENT_ASK(stereo_shed_policy_pair_age_ms, 0u, now_ms);
}
#undef PRESENT_ASK
#undef PRESENT_REPORT

// ---- Mod runtime: texture banks and the netplay profile (without it no bank is batched or has pixels and no
// profile is active) -----------------------------------------------------------------------------------------------
// 1 when a triangle sampling a bank may share its batch.
static inline int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi) {
  return g_present_mod_hooks.mod_texture_bank_batchable
             ? g_present_mod_hooks.mod_texture_bank_batchable(bank_selected, uint32_t(mask_check), uint32_t(semi))
             : 0;
}
// A texture bank's pixels (VRAM-format words, *w x *h) by bank key, null for none.
static inline const uint16_t* mod_texture_bank_pixels(uint64_t key, int32_t* w, int32_t* h) {
  return g_present_mod_hooks.mod_texture_bank_pixels ? g_present_mod_hooks.mod_texture_bank_pixels(key, w, h) : nullptr;
}
static inline int psx_mod_netplay_is_active(void) {
  return g_present_mod_hooks.psx_mod_netplay_is_active ? g_present_mod_hooks.psx_mod_netplay_is_active() : 0;
}
static inline int psx_mod_netplay_requires_texture_banks(void) {
  return g_present_mod_hooks.psx_mod_netplay_requires_texture_banks
             ? g_present_mod_hooks.psx_mod_netplay_requires_texture_banks()
             : 0;
}

}  // extern "C"
