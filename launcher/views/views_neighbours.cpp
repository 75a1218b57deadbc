// Stand-ins for the views the frame loop calls before they are built: weak, so each real definition replaces its
// own. Each answers "nothing there" (no capture, no card manager, no page bodies). Main thread.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "core/defaults/tovrik_default.h"
#include "builtin_picker.h"
#include "card_manager_ui.h"
#include "launcher_imgui.h"
#include "launcher_jobs.h"
#include "launcher_mod_commit.h"
#include "launcher_mods.h"
#include "launcher_netplay.h"
#include "launcher_players.h"

// Replaced by the lobby room's own code: an empty body.
TOVRIK_DEFAULT void draw_lobby(LauncherModel*, const LauncherTheme&) {}

// Replaced by the lobby room, the host form and the match start: no lobby footer, no Host Lobby dialog, no lobby
// settings to resync, no lobby error to take in and no match to launch.
TOVRIK_DEFAULT void draw_lobby_footer(LauncherModel*, const LauncherTheme&, float, float, float) {}
TOVRIK_DEFAULT void draw_host_lobby_modal(LauncherModel*, const LauncherTheme&) {}
TOVRIK_DEFAULT void lobby_settings_sync_reset() {}
TOVRIK_DEFAULT void np_ingest_last_error(LauncherModel*) {}
TOVRIK_DEFAULT void np_try_launch(LauncherModel*) {}
