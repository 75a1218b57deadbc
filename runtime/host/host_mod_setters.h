// The host functions through which mod code (plugins, title features) and the debug server change presentation:
// each checks its arguments and answers 1 when it took them, 0 when it refused them (changing nothing; most refusals print
// "tovrik: mod rejected ..." on standard error). Setters of load and disc speed and the bezel: host_mod_setters.cpp;
// the rest: host_setters.cpp. Main (guest) thread.
#pragma once
#include <stdint.h>

#include "host/host_values.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Multiplier up to 1024 (0 uncapped) and up to 60 release frames. */
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
/* A CD speed-up of 1..1024 with budget 0, or multiplier 0 with an instant budget of 1..256. */
int psx_mod_set_disc_speed(uint32_t multiplier, uint32_t instant_budget);
/* The session's bezel image (a path the host anchors on the program's folder). */
int psx_mod_set_bezel_artwork(const char* path);

/* ---- Presentation ---------------------------------------------------------------------------------------------- */
/* Smooth-60 (blending of repeated frames) on or off; the flag now. */
int psx_smooth_60fps_set(int on);
/* Scanlines on or off; a strength within 0..1 replaces the stored one. */
int psx_video_set_scanlines(int on, float strength);
/* The scanline flag, with the strength into *strength when given. */
int psx_video_get_scanlines(float* strength);
/* A plugin's texture filter (0 nearest, 1 bilinear, 2 the renderer's third); others are ignored. */
void psx_mod_set_texture_filter(uint32_t filter);
/* The title's rewind and save-state blocks; the blocks' answers. */
int psx_mod_set_rewind_blocked(int blocked);
int psx_mod_set_savestate_blocked(int blocked);
/* HUD elements scaled proportionally with the widescreen picture (0 or 1). */
int psx_mod_set_widescreen_hud_size(uint32_t proportional);
/* Stretched presentation only (0 or 1): the guest keeps drawing 4:3. */
int psx_mod_set_anamorphic_display(uint32_t on);
/* With anamorphic presentation on: the display aspect the host frame applies (terms 1..99, at least 4:3). */
int psx_mod_request_display_aspect(uint32_t num, uint32_t den);
/* The display aspect num:den (terms 1..99, at least 4:3), the adaptive view off. */
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
/* The adaptive view with its widest aspect (0:0 no limit, else terms 1..99, at least 4:3). */
int psx_mod_set_adaptive_display_aspect(uint32_t max_num, uint32_t max_den);
/* The guest's VBlank at `fps` (60..1000, 0 uncapped); above 60 and uncapped release the display's vsync. */
int psx_mod_set_native_vblank_rate(uint32_t fps);
/* Presentation-only temporal blending at `fps` presents per second (60..1000, 0 the display's rate). */
int psx_mod_set_frame_interpolation(uint32_t fps);
/* Blending mode 0 linear crossfade, 1 motion-adaptive, 2 hold; source 0 every VBlank, 1 guest frame flips. */
int psx_mod_set_frame_interpolation_blend(uint32_t blend);
int psx_mod_set_frame_interpolation_source(uint32_t source);
/* Automatic FMV skipping (0 or 1). */
int psx_mod_set_auto_skip_fmv(uint32_t on);
/* (Whether this frame is a fast-forward, turbo-load or FMV-skip frame: host/host_values.h.) */
/* Native-wide widescreen on or off, applied at once. */
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);

/* ---- Debug server ----------------------------------------------------------------------------------------------- */
/* As the adaptive setter (`adaptive` non-zero) or the fixed one, then the presenters and the projection at once. */
int psx_debug_display_aspect(uint32_t num, uint32_t den, int adaptive);
/* The window's size (64..16384 each); 0 without a window. */
int psx_debug_window_size(int w, int h);
/* Each non-null pointer receives the automatic FMV skip, skip total table, skip movie id, skip-without-XA hold and
 * the active configuration path (null when none). */
void debug_get_fmv_config(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold, const char** path);

/* ---- The host front end's own ----------------------------------------------------------------------------------- */
/* The display aspect and widescreen flags into the GPU's widescreen mode and the GTE's projection aspect; every
 * vblank while the pre-game hold is off, and after each change. Reconfigures nothing when nothing changed. */
void refresh_widescreen_projection(void);
/* The title's look merged with the host-enhancement requests, stored at start-up (scanlines, filters, post look,
 * audio quality, rewind), and applied live when the player changes them (audio and rewind excepted). */
void session_host_look(void);
void host_look_apply_live(void);
#ifdef __cplusplus
}

// The projection last applied (mode -1: apply at the next refresh) and the rewind settings of the host look.
extern int32_t g_ws_projection_mode, g_ws_projection_num, g_ws_projection_den;
extern int32_t g_rewind_depth, g_rewind_interval;
#endif
