// The host front end's values that the devices and services read every frame (host/host_values.h). Written by the
// host frame and start-up on the main (guest) thread.
#include "host/host_values.h"

#include <cstdint>

extern "C" {
uint64_t s_frame_count = 0;
}

int32_t g_rumble_vblank = 0;
uint32_t g_p1_claimed_buttons = 0;
bool g_headless = false;
bool g_hidden_window = false;
int32_t g_offline_pad_count = 2;
uint8_t g_jogcon_ffb = 0;
int32_t controller_anti_deadzone = 0;
// Rewind is on for this session (the host look, from the player's host-enhancement requests).
int32_t g_rewind_enabled = 0;
// This vblank is a fast-forward, turbo-load or FMV-skip frame (the host frame); render passes refuse then.
bool s_presentation_fast_forward = false;
uint8_t g_turbo_loads_enabled = 0, g_turbo_audio_sink_enabled = 0;
bool g_turbo_audio_sink_active = false;
uint64_t g_turbo_loads_frames = 0;
uint32_t g_present_slow_count = 0;
uint8_t g_present_vsync_disabled = 0;
extern "C" int psx_presentation_fast_forward(void) { return s_presentation_fast_forward ? 1 : 0; }
