// The DISPLAY section of the video settings: one row per display, presentation and time setting the game record
// offers, in the full layout or, when it offers none of the settings that select the full layout, the compact one.
// The rows change the model only through its operations, except the render-pipeline switches, which have none.
// Main thread, inside the frame loop.
#pragma once
#include "launcher_model.h"
#include "launcher_theme.h"
#include "settings_rows.h"

// Off, On, Adaptive, VRR, in the order the VSync combo lists them (VRR only when offered).
extern const SettingsChoice kVsyncChoices[4];

// The whole section, caption first.
void draw_display_controls(LauncherModel* m, const LauncherTheme& th);
// The Fullscreen combo: Off, Borderless, Exclusive.
void row_fullscreen(LauncherModel* m, const LauncherTheme& th);
// The aspect-ratio cycle; nothing for a null model or when no aspect choice is offered.
void draw_aspect_row(LauncherModel* m, const LauncherTheme& th);
// Render thread, Present thread and Smooth motion; nothing unless the render pipeline is offered and the second
// renderer chosen.
void draw_render_pipeline_controls(LauncherModel* m, const LauncherTheme& th);
// While an enabled mod feature forces vsync off: the disabled VSync row naming it, and true; else nothing, false.
bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme& th);
// The VSync combo's width, sized for three choices or, with VRR, four.
float vsync_combo_w(bool vrr_offered, const LauncherTheme& th);
// The Shader row (shader_presets.cpp); nothing unless the record offers shader presets.
void draw_shader_row(LauncherModel* m, const LauncherTheme& th);
