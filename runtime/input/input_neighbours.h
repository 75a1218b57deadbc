// What host input uses of its neighbours, declared once with the names those subsystems give them: the host front
// end's notices and frame values, and the netplay session's queries. Their owners define them; until those land,
// weak defaults in runtime/core/defaults (host_default.cpp, state_default.cpp) say what is true without them: no
// notice is shown, no netplay session runs. Included by runtime/input sources and those defaults. Main thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Host front end ----------------------------------------------------------------------------------------------
// A one-line on-screen notification of `text` (cut to 63 characters) for `ms` milliseconds (2000 when 0 or less);
// null or empty text is ignored.
void host_osd_push(const char* text, int ms);

// ---- Netplay session ---------------------------------------------------------------------------------------------
// Non-zero while netplay runs.
int psx_netplay_active(void);
// Non-zero while rollback re-simulates frames.
int psx_netplay_is_resimulating(void);
// The local player's port, -1 when none.
int psx_netplay_local_port(void);
// The local input player index.
int psx_netplay_input_player(void);

#ifdef __cplusplus
}

// ---- Host front end values (C++) ---------------------------------------------------------------------------------
// The rumble driver's vblank counter; a mod rumble request is stamped with it.
extern int32_t g_rumble_vblank;
// JogCon force feedback on: the title's default, then the player's setting (psx_jogcon_ffb_set_player_enabled).
extern uint8_t g_jogcon_ffb;
#endif
