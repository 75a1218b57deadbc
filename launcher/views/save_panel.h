// The dashboard's "save" panel: the memory-card tiles (picture, enable switch, name, usage strip, Browse and New),
// the Quick Mods tile and the memory-card manager button. Main thread, inside the frame loop.
#pragma once
#include "launcher_model.h"
#include "launcher_theme.h"

// Set by the dashboard just before it draws the panel when the tiles should fill the column's height; the panel
// clears it after it drew its tiles.
extern bool g_save_fill_h;

// One memory-card tile of slot 0 or 1 inside the current region.
void draw_memcard_slot(LauncherModel* m, const LauncherTheme& th, int slot);
// The battery-save row of the consoles whose save is one file beside the game.
void draw_save_row(LauncherModel* m, const LauncherTheme& th);
