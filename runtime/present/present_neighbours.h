// What presentation uses of other subsystems and of its own other parts, declared once by the names their owners
// give them; the floors above presentation (the host front end, the mod runtime, diagnostics) are called through the
// hook tables they fill in when they start (present/present_hooks.h), by the owners' names. Included only by
// runtime/present sources (and presentation's tests' fakes). The threads are the callers' (see each header that uses
// them).
#pragma once
#include <stdint.h>

#include "core/machine_hook_calls.h"  // the GPU timeline, the plugin call context
#include "present/present_hooks.h"

extern "C" {

// ---- Host front end's display and telemetry (host_values, a member of the machine's link group) ------------------
// 1 while a notification, the savestate menu or the rewind overlay must stay visible (a present may not be
// skipped then); clears an expired notification as a side effect.
int host_osd_needs_present(void);
// The current notification image (opaque 0xAARRGGBB, row-major): 1 with pixels and sizes while one is shown, else
// 0 with null and zero sizes. The pixels stay valid until the next host frame.
int host_osd_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// The same for the volume indicator.
int host_osd_volume_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// A frame carrying the on-screen display was presented (or recorded to be).
void host_osd_present_done(void);
// Counts a swap, successful (1) or not (0), for the video telemetry (host/video_telemetry.h, linked with the
// machine's group wherever presentation is).
void psx_video_telemetry_present(int32_t swap_ok);
// Notes how a frame was composed (kind 2: the OpenGL presenter) for the video telemetry.
void psx_video_telemetry_compose(int kind, int scale, int src_w, int src_h, int drawable_w, int drawable_h, int dst_w,
                                 int dst_h);

// ---- Host front end, above presentation: through the table it fills in (present/present_hooks.h) --------------------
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

// ---- Mod runtime: a feature's option value (present/present_hooks.h; none without it) ------------------------------
static inline int psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer,
                                       uint32_t size) {
  return g_present_mod_hooks.psx_mod_option_value
             ? g_present_mod_hooks.psx_mod_option_value(package, feature, option, buffer, size)
             : 0;
}

// ---- Diagnostics, above presentation (present/present_hooks.h; the GPU timeline is the machine's report) ----------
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

// ---- Savestates and rewind (runtime/state) ------------------------------------------------------------------------
// The rewind strip image while rewind is engaged or its slide is above 0.01 (1), else 0 with null and zero sizes.
int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// Slide of the rewind strip, 0 (hidden) to 1 (fully shown).
float psx_rewind_slide(void);

// The HUD and overlay callbacks mods install, drawn over every presented frame at the window size.
void psx_host_hud_draw(int width, int height);
void psx_host_overlay_draw(int width, int height);

// ---- Frame generation (fg_tick.cpp) --------------------------------------------------------------------------------
// 1 while a generated frame is on screen; the guest frame flips frame generation has seen (0 while it is off).
int fg_presenting(void);
uint64_t fg_presented_flips(void);

// ---- Presentation's present entries (present_paths.cpp) --------------------------------------------------------
// Presents the displayed VRAM rectangle at internal resolution.
void gl_renderer_present_vram(int x, int y, int w, int h, int filter, int force_4_3);
// Presents the widescreen target of the display base column: 1 presented, recorded, skipped or handed to
// blending; 0 when no target belongs to that base.
int gl_renderer_present_wide_fbo(int base_x, int y, int h, int filter);

}  // extern "C"
