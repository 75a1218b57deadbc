/* The settings rows of the launcher pages: one cycle, toggle or clamping setter per row, and the label each row
 * shows. Every action changes only the model's working settings, once per click of the views or step of the
 * automation; a gated action does nothing while its offer is off (the gate is named in its comment), an ungated
 * one changes its setting even while the row is hidden. Labels are pure functions of the model; the ones that
 * format numbers return one static buffer per function, valid until that function's next call. A null model is
 * ignored (0, "" or the named text). UI thread only. */
#ifndef TOVRIK_LAUNCHER_SETTINGS_H
#define TOVRIK_LAUNCHER_SETTINGS_H

#include "launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Window, filters and view -------------------------------------------------------------------------------- */

/* window_scale 1 → 2 → … → 6 → 1; any other value becomes 1. */
void launcher_model_cycle_scale(LauncherModel* m);
/* window_scale = value clamped to 1..6. */
void launcher_model_set_scale(LauncherModel* m, int32_t value);
/* Flips linear_filter; turning it on clears sharp_filter when the scaling filter is offered. */
void launcher_model_toggle_filter(LauncherModel* m);
/* Nearest → Linear → Sharp fractional → Nearest (linear_filter, sharp_filter). Gate: scaling_filter_offered. */
void launcher_model_cycle_scaling_filter(LauncherModel* m);
/* Gate: affine_filter_offered. */
void launcher_model_toggle_affine_filter(LauncherModel* m);
/* Gate: frame_blend_offered. */
void launcher_model_toggle_frame_blend(LauncherModel* m);
/* run_ahead = value clamped to 0..4. Gate: run_ahead_offered. */
void launcher_model_set_run_ahead(LauncherModel* m, int32_t value);
/* Gate: widescreen_offered. */
void launcher_model_toggle_widescreen(LauncherModel* m);
/* Gate: adaptive_view_offered. */
void launcher_model_toggle_adaptive_view(LauncherModel* m);
/* One control over aspect, fixed widescreen and adaptive view: Native → 16:9 fixed → Adaptive → Native for a game
 * without aspect choices, 4:3 → 16:9 → 21:9 → Adaptive → 4:3 with every mode (only the offered ones are visited). */
void launcher_model_cycle_view_mode(LauncherModel* m);
/* The next aspect: the game's list (a negative index goes to the second entry), else the offered built-in modes
 * 4:3, 16:9, 21:9 (a zero mask changes nothing). Nothing while adaptive view is offered, on and fullscreen. */
void launcher_model_cycle_aspect(LauncherModel* m);
/* The next layout of the game's list, wrapping (a negative index goes to the second). Gate: a layout list. */
void launcher_model_cycle_display_layout(LauncherModel* m);
/* ws_cells (0 counting as 8) + delta, clamped to 1..16. Gate: the profile's ws_cells_offered. */
void launcher_model_ws_cells_delta(LauncherModel* m, int32_t delta);

/* ---- Audio ------------------------------------------------------------------------------------------------------ */

/* audio_rate 32000 → 44100 → 48000 → 32040 → 32000; any other rate becomes 32000. */
void launcher_model_cycle_freq(LauncherModel* m);
/* volume + delta clamped to 0..100. */
void launcher_model_volume_delta(LauncherModel* m, int32_t delta);
/* Stores the device name (null as "", at most 127 bytes). */
void launcher_model_set_audio_device(LauncherModel* m, const char* name);
/* Gate: none. */
void launcher_model_toggle_spu_hq(LauncherModel* m);

/* ---- Window size, renderer and presentation ----------------------------------------------------------------- */

/* window_width 960 → 1280 → 1600 → 1920 → 960; any other width becomes 1280. */
void launcher_model_cycle_window_size(LauncherModel* m);
/* The next renderer, wrapping: over the id list when there is one, else the label list, else 0 ↔ 1. */
void launcher_model_toggle_renderer(LauncherModel* m);
/* renderer = index clamped to the list, renderer_id its id ("" without ids). Gate: renderer_choice_offered. */
void launcher_model_set_renderer(LauncherModel* m, int32_t index);
/* Selects the renderer whose id equals `id` exactly; an unknown id changes nothing. Gate: renderer_choice_offered
 * and an id list. */
void launcher_model_set_renderer_id(LauncherModel* m, const char* id);
/* Accepts 1..3, and 4 with VRR offered; other values are ignored. Gate: vsync_offered. */
void launcher_model_set_vsync(LauncherModel* m, int32_t value);
/* 1 → 2 → 3 (→ 4 with VRR) → 1; a value below 2 or past the last becomes 2. Gate: vsync_offered. */
void launcher_model_cycle_vsync(LauncherModel* m);
/* 2 (Off) becomes 1 (On), anything else 2. Gate: vsync_offered. */
void launcher_model_toggle_vsync(LauncherModel* m);
/* 1 → 2 → 3 → 4 → 1 (0 counting as 1); above 4 becomes 1, negative 2. */
void launcher_model_cycle_supersampling(LauncherModel* m);
/* internal_resolution = the value of choice `index`; out of range changes nothing. Gate: the offer and lists. */
void launcher_model_set_internal_resolution(LauncherModel* m, int32_t index);
/* Offered: a stored value that is not a choice becomes the first choice's value. */
void launcher_model_apply_internal_resolution_settings(LauncherModel* m);
/* antialiasing 0 → 2 → 4 → 8 → 0; any other value becomes 0. */
void launcher_model_cycle_aa(LauncherModel* m);
/* The next value of the game's filter values, wrapping (an unlisted value becomes the first); 0 ↔ 1 without. */
void launcher_model_toggle_texture_filter(LauncherModel* m);
/* The value as stored: without a value list 0/1, with one the value when listed, else the first. */
int32_t launcher_model_normalize_texture_filter(const LauncherModel* m, int32_t value);
/* fmv_filter 1 → 2 → 3 → 4 → 1; any other value becomes 1. Gate: fmv_filter_offered. */
void launcher_model_cycle_fmv_filter(LauncherModel* m);
/* Stores the preset path (null as "", at most 511 bytes); a non-empty path also selects the shader-capable
 * renderer: present_mode 2, renderer 1 and the second renderer id ("" with fewer than two). Gate: shader_offered. */
void launcher_model_set_shader_path(LauncherModel* m, const char* path);
/* Gate: shader_offered. */
void launcher_model_clear_shader_path(LauncherModel* m);
/* The next screen kind, wrapping over the profile's kinds or the four built-in ones; negative becomes the second. */
void launcher_model_cycle_screen_kind(LauncherModel* m);
/* screen_kind = index clamped to the kinds. Gate: screen_kind_offered. */
void launcher_model_set_screen_kind(LauncherModel* m, int32_t index);
/* Turning scanlines on with strength 0 sets strength 50. Gate: scanlines_offered. */
void launcher_model_toggle_scanlines(LauncherModel* m);
/* scanline_strength = value clamped to 1..100. Gate: scanlines_offered. */
void launcher_model_set_scanline_strength_pct(LauncherModel* m, int32_t value);
/* Flips frame_interpolation; the new value. */
int32_t launcher_model_toggle_frame_interp(LauncherModel* m);
/* interp_fps 0 → 90 → 120 → 144 → 165 → 240 → 0; any other value becomes 90. */
void launcher_model_cycle_interp_fps(LauncherModel* m);
/* fullscreen 0 → 1 → 2 → 0; negative becomes 1, above 2 becomes 0. */
void launcher_model_cycle_fullscreen(LauncherModel* m);
/* fullscreen = value clamped to 0..2. */
void launcher_model_set_fullscreen(LauncherModel* m, int32_t value);
/* 0 becomes 1, anything else 0. */
void launcher_model_toggle_fullscreen(LauncherModel* m);

/* ---- System ------------------------------------------------------------------------------------------------- */

/* Gate: rewind_offered. */
void launcher_model_toggle_rewind_enabled(LauncherModel* m);
/* rewind_depth 50 → 100 → 150 → 200 → 50; any other value becomes 100. Gate: rewind_offered. */
void launcher_model_cycle_rewind_depth(LauncherModel* m);
/* rewind_interval 1 → 4 → 8 → 12 → 15 → 30 → 1; any other value becomes 30. Gate: rewind_offered. */
void launcher_model_cycle_rewind_interval(LauncherModel* m);
/* Flip and return the new value. */
int32_t launcher_model_toggle_skip_fmv(LauncherModel* m);
int32_t launcher_model_toggle_turbo_loads(LauncherModel* m);
/* The next language, wrapping (a negative index goes to the second). Gate: a language list. */
void launcher_model_cycle_language(LauncherModel* m);
/* Player 1's dead zone clamped to 0..50 and rounded down to a multiple of 5, then 0 → 5 → … → 50 → 0; the
 * result is stored for players 1 and 2. */
void launcher_model_cycle_deadzone_pct(LauncherModel* m);
/* Skipping the launcher: on turns off at once; off opens the confirmation (confirm_skip). */
void launcher_model_request_skip_toggle(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);

/* ---- Labels and queries ----------------------------------------------------------------------------------------- */

const char* launcher_model_scale_label(const LauncherModel* m);          /* "%dx", below 2 as 1 */
const char* launcher_model_scaling_filter_label(const LauncherModel* m); /* "Nearest" for a null model */
const char* launcher_model_view_mode_label(const LauncherModel* m);      /* "Native" for a null model */
const char* launcher_model_aspect_label(const LauncherModel* m);
/* Kind 0 (4:3) always; 1 and 2 by bits 1 and 2 of aspect_mask; others 0. */
int launcher_model_aspect_offered(const LauncherModel* m, int32_t kind);
const char* launcher_model_display_layout_label(const LauncherModel* m); /* "Default" without a list */
const char* launcher_model_ws_cells_label(const LauncherModel* m);       /* "%d cells" */
const char* launcher_model_freq_label(const LauncherModel* m);           /* "%d Hz" */
/* "%d × %d": the width (960 when not positive) and its height at the aspect (4:3, 16:9, 21:9). */
const char* launcher_model_window_size_label(const LauncherModel* m);
int32_t launcher_model_renderer_count(const LauncherModel* m);
int launcher_model_renderer_offered(const LauncherModel* m);
const char* launcher_model_renderer_id(const LauncherModel* m);
const char* launcher_model_renderer_note(const LauncherModel* m); /* null when none */
/* The name of renderer i; never null ("" out of range). */
const char* launcher_model_renderer_label_at(const LauncherModel* m, int32_t i);
const char* launcher_model_renderer_label(const LauncherModel* m);
/* The first enabled mod feature that forces vsync off: its name, or its package id when the name is empty; null
 * when none, or without a provider with feature_count and feature_get. */
const char* launcher_model_vsync_forced_off_by(const LauncherModel* m);
const char* launcher_model_supersampling_label(const LauncherModel* m); /* "1x" for 0 and 1, else up to "4x" */
int launcher_model_render_pipeline_offered(const LauncherModel* m);
int launcher_model_render_pipeline_children_enabled(const LauncherModel* m);
int launcher_model_internal_resolution_offered(const LauncherModel* m);
int32_t launcher_model_internal_resolution_count(const LauncherModel* m);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int32_t i);
int32_t launcher_model_internal_resolution_index(const LauncherModel* m); /* -1 when absent or not offered */
const char* launcher_model_internal_resolution_label(const LauncherModel* m);
const char* launcher_model_internal_resolution_note(const LauncherModel* m); /* null when not offered */
const char* launcher_model_aa_label(const LauncherModel* m);
const char* launcher_model_texture_filter_label(const LauncherModel* m);
const char* launcher_model_fmv_filter_label(const LauncherModel* m); /* "Bicubic" for a null model */
int32_t launcher_model_screen_kind_count(const LauncherModel* m);
const char* launcher_model_screen_kind_name(const LauncherModel* m, int32_t i);
const char* launcher_model_screen_kind_label(const LauncherModel* m);
int32_t launcher_model_scanline_strength_pct(const LauncherModel* m); /* 50 unless 1..100 */
const char* launcher_model_interp_fps_label(const LauncherModel* m);
const char* launcher_model_rewind_depth_label(const LauncherModel* m);
const char* launcher_model_rewind_interval_label(const LauncherModel* m);
const char* launcher_model_vsync_label(const LauncherModel* m); /* "On" for a null model */
const char* launcher_model_fullscreen_label(const LauncherModel* m);
const char* launcher_model_language_label(const LauncherModel* m);
const char* launcher_model_deadzone_pct_label(const LauncherModel* m);
const char* launcher_model_audio_device_label(const LauncherModel* m);

/* A cycle action and a label function of this header, for the choice lists of the views. */
typedef void (*LauncherCycleFn)(LauncherModel* m);
typedef const char* (*LauncherLabelFn)(const LauncherModel* m);
typedef void (*LauncherLabelSink)(const char* label, void* user);

/* Hands `sink` every distinct label the cycle reaches from the model's current value (at most 64, each cut to 63
 * bytes), in cycle order, and returns how many it handed; 0 when any argument is null. Works on one static copy
 * of the model and never touches `m`; the texts handed stay valid until the next call. */
int launcher_model_each_cycle_label(const LauncherModel* m, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherLabelSink sink, void* user);

#ifdef __cplusplus
}
#endif

#endif
