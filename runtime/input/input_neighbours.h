// What host input uses of its neighbours, declared once with the names those subsystems give them: the host front
// end's notices, frame values and input guards; the netplay session, rewind and the rollback self-check; the debug
// server's input override (runtime/debug). Their owners define them; until those land, weak defaults in
// runtime/core/defaults (host_default.cpp) say what is true without them: no notice is shown, no host menu or
// guard holds input. Included by runtime/input
// sources and those defaults. Main thread.
#pragma once
#include <stdint.h>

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
// Non-zero while the debug server drives the first port (a held override, a scripted route or another input mode).
int debug_server_input_override_active(void);

// ---- Presentation -------------------------------------------------------------------------------------------------
// Non-zero while a render pass runs: live host input is blocked.
extern int g_psx_render_pass_active;

// ---- Host front end frame values (C) -------------------------------------------------------------------------------
// The host frame counter, raised at the start of every vblank's host frame.
extern uint64_t s_frame_count;

#ifdef __cplusplus
}

// ---- Host front end values (C++) ---------------------------------------------------------------------------------
// The rumble driver's vblank counter; a mod rumble request is stamped with it.
extern int32_t g_rumble_vblank;
// JogCon force feedback on: the title's default, then the player's setting (psx_jogcon_ffb_set_player_enabled).
extern uint8_t g_jogcon_ffb;
// The program runs without a window: live host input is blocked and the host frame samples no host pad.
extern bool g_headless;
// The savestate menu overlay is open: live host input is blocked.
extern bool savestate_menu_open;
// Local pads offered outside netplay: below 2 only the first port is sampled from the host; the mod digital pad
// reader works only when it is exactly 1.
extern int32_t g_offline_pad_count;
// SDL gamepad buttons of player 1's gamepad (bit n = button n) that a single-button host shortcut claims this
// frame; the capture skips them on the first port.
extern uint32_t g_p1_claimed_buttons;
// Rewind is enabled by the player's settings; a direct rewind shortcut needs it.
extern int32_t g_rewind_enabled;
// The anti-dead-zone floor of stick conversion, 0..32767 (0 until the settings set it).
extern int32_t controller_anti_deadzone;
#endif
