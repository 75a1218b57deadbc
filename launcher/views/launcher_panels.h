// The panel registry: one constant table from panel name to the function that draws it, its availability test,
// its page group and placement. The shell and the pages walk the console profile's lists and look each name up
// here. Main thread (the table itself is constant and may be read from any thread).
#pragma once
#include "launcher_model.h"
#include "launcher_theme.h"

extern "C" {

typedef struct LauncherPanel {
  const char* id;     // null in the entry that ends the table
  int32_t group;      // 0 dashboard, 1 settings page, 2 controller configuration page
  int32_t placement;  // 0, 1 or 2; the settings page stacks placement 1 in its right column
  bool (*available)(const LauncherModel* m);  // null: always available
  void (*draw)(LauncherModel* m, const LauncherTheme* th);
} LauncherPanel;

// The first entry of the registry; walk until the entry whose id is null.
const LauncherPanel* launcher_panels_all(void);
// The entry whose id equals `name` byte for byte, the first in table order; null for a null or unknown name.
const LauncherPanel* launcher_panel_find(const char* name);
// False for a null entry; true without a test; else what the test answers for `m`.
bool launcher_panel_available(const LauncherPanel* entry, const LauncherModel* m);
}

// The panels' own functions, each built with its panel. "tpak" and "solar" serve other console profiles: their
// tests fail for the PlayStation record, which offers no pak ports and no light sensor.
bool avail_identity(const LauncherModel* m);
bool avail_save(const LauncherModel* m);
bool avail_tpak(const LauncherModel* m);
bool avail_input(const LauncherModel* m);
bool avail_system(const LauncherModel* m);
bool avail_solar(const LauncherModel* m);
void panel_game_draw(LauncherModel* m, const LauncherTheme* th);
void panel_controller_draw(LauncherModel* m, const LauncherTheme* th);
void panel_identity_draw(LauncherModel* m, const LauncherTheme* th);
void panel_save_draw(LauncherModel* m, const LauncherTheme* th);
void panel_tpak_draw(LauncherModel* m, const LauncherTheme* th);
void panel_video_draw(LauncherModel* m, const LauncherTheme* th);
void panel_audio_draw(LauncherModel* m, const LauncherTheme* th);
void panel_input_draw(LauncherModel* m, const LauncherTheme* th);
void panel_system_draw(LauncherModel* m, const LauncherTheme* th);
void panel_solar_draw(LauncherModel* m, const LauncherTheme* th);
void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* th);
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* th);
