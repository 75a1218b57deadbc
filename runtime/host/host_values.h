// The host front end's values that the devices and services read every frame (host_values.cpp, apart from the rest
// of the front end so that every program that links the devices has them): the host frame counter, the rumble
// driver's vblank counter, the buttons player 1's shortcuts claim, the run and controller settings the input code
// consults, whether rewind is on and whether this is a fast-forward frame, the turbo switches and the present
// counters the debug server reads. Written by the host frame and start-up on the main (guest) thread.
#pragma once
#include <stdint.h>

#include "psx_contract.h"  // s_frame_count, the host frame counter the generated-code contract declares

#ifdef __cplusplus
extern "C" {
#endif

// 1 while this vblank is a fast-forward, turbo-load or FMV-skip frame (render passes refuse then).
int psx_presentation_fast_forward(void);

#ifdef __cplusplus
}

// The rumble driver's vblank counter; a mod rumble request is stamped with it.
extern int32_t g_rumble_vblank;
// SDL gamepad buttons of player 1's gamepad (bit n = button n) that a single-button host shortcut claims this
// frame; the capture skips them on the first port.
extern uint32_t g_p1_claimed_buttons;
// The program runs without a window (live host input is blocked and the host frame samples no host pad), or with a
// hidden one; no dialog or message box may be shown in either.
extern bool g_headless;
extern bool g_hidden_window;
// Local pads offered outside netplay: below 2 only the first port is sampled from the host; the mod digital pad
// reader works only when it is exactly 1.
extern int32_t g_offline_pad_count;
// JogCon force feedback on: the title's default, then the player's setting (psx_jogcon_ffb_set_player_enabled).
extern uint8_t g_jogcon_ffb;
// The anti-dead-zone floor of stick conversion, 0..32767 (0 until the settings set it).
extern int32_t controller_anti_deadzone;
// Rewind is enabled by the player's settings; a direct rewind shortcut needs it.
extern int32_t g_rewind_enabled;
// This vblank is a fast-forward, turbo-load or FMV-skip frame (the host frame sets it).
extern bool s_presentation_fast_forward;
// Turbo loads and the turbo audio sink: the switches (the debug server may set them), whether the sink takes the
// SPU's output this frame, and the host frames run as turbo-load frames.
extern uint8_t g_turbo_loads_enabled, g_turbo_audio_sink_enabled;
extern bool g_turbo_audio_sink_active;
extern uint64_t g_turbo_loads_frames;
// Presents that took longer than their slot, and whether vsync was turned off for being slow (the freeze
// watchdog reads them from its thread).
extern uint32_t g_present_slow_count;
extern uint8_t g_present_vsync_disabled;
#endif
