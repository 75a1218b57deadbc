// What host input uses of its neighbours, declared once with the names those subsystems give them: the host front
// end's notices, frame values and input guards (host_values, a member of the machine's link group); the netplay
// session, rewind and the rollback self-check; the debug server's input override, through the machine's report table
// (core/machine_hooks.h) that diagnostics fill in. Included by runtime/input sources. Main thread.
#pragma once
#include <stdint.h>

#include "core/machine_hook_calls.h"
#include "host/host_values.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Host front end ----------------------------------------------------------------------------------------------
// A one-line on-screen notification of `text` (cut to 63 characters) for `ms` milliseconds (2000 when 0 or less);
// null or empty text is ignored.
void host_osd_push(const char* text, int ms);
// Non-zero while a host menu or overlay captures input: pad capture reports an idle, present pad.
int psx_host_ui_capture_active(void);
// Non-zero while the input guard after a savestate save or load runs: pads are idle, transforms neutral.
int savestate_input_guard_active(void);

// ---- Netplay session ---------------------------------------------------------------------------------------------
// Non-zero while netplay runs.
int psx_netplay_active(void);
// Non-zero while rollback re-simulates frames.
int psx_netplay_is_resimulating(void);
// The local player's port, -1 when none.
int psx_netplay_local_port(void);
// The local input player index.
int psx_netplay_input_player(void);
// Applies a pad sample to SIO port 0 or 1: buttons, sticks or NeGcon inputs, and the pad kind.
struct PsxNetPad;
void psx_pad_apply_to_sio(int port, const struct PsxNetPad* pad);

// ---- Rewind and the rollback self-check --------------------------------------------------------------------------
// Non-zero while the rewind browser is open / while the title has blocked rewind.
int psx_rewind_is_open(void);
int psx_rewind_title_blocked(void);
// Non-zero in self-check phases 3 to 5 (input locked) / while the self-check re-simulates a span.
int psx_selfcheck_input_locked(void);
int psx_selfcheck_resim_active(void);
// While the self-check mashes buttons: non-zero and the active-low word to inject this frame in *buttons.
int psx_selfcheck_mash_override(uint16_t* buttons);
// The self-check's view of a port's pad this frame.
void psx_selfcheck_note_pad(int port, uint16_t buttons, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t type);
// The start-bisect diagnostic (PSX_START_BISECT): whether it is on, and one line of four Start observations (host
// device, capture, debug, SIO; each 0, 1 or -1 for none) with the latch, tip-hold and resimulation flags.
int psx_start_bisect_enabled(void);
void psx_start_bisect_log(const char* path, uint32_t tick, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim);
// The start-consumer diagnostic (PSX_START_CONSUMER): whether it is on, a port's button word for a frame, and the
// next offline frame number (0 when off).
int psx_start_consumer_enabled(void);
void psx_start_consumer_note(int port, uint32_t tick, uint16_t buttons);
uint32_t psx_start_consumer_offline_frame(void);

// ---- Debug server -------------------------------------------------------------------------------------------------
// debug_server_input_override_active (core/machine_hook_calls.h): non-zero while the debug server drives the first
// port (a held override, a scripted route or another input mode).

// ---- Presentation -------------------------------------------------------------------------------------------------
// Non-zero while a render pass runs: live host input is blocked.
extern int g_psx_render_pass_active;

#ifdef __cplusplus
}

// ---- Host front end values (C++; the rest are host/host_values.h's) ---------------------------------------------
// The savestate menu overlay is open: live host input is blocked.
extern bool savestate_menu_open;
#endif
