// The host front end's values that the devices and services read every frame: the host frame counter, the rumble
// driver's vblank counter, the buttons player 1's shortcuts claim, the run and controller settings the input
// code consults, whether rewind is on and whether this is a fast-forward frame. Defined apart from the rest of the front end so that every program that links the devices has
// them, with or without the front end. Written by the host frame and start-up on the main (guest) thread.
#include <cstdint>

#include "input/input_neighbours.h"

extern "C" {
uint64_t s_frame_count = 0;
}

int32_t g_rumble_vblank = 0;
uint32_t g_p1_claimed_buttons = 0;
bool g_headless = false;
int32_t g_offline_pad_count = 2;
uint8_t g_jogcon_ffb = 0;
int32_t controller_anti_deadzone = 0;
// Rewind is on for this session (the host look, from the player's host-enhancement requests).
int32_t g_rewind_enabled = 0;
// This vblank is a fast-forward, turbo-load or FMV-skip frame (the host frame); render passes refuse then.
bool s_presentation_fast_forward = false;
extern "C" int psx_presentation_fast_forward(void) { return s_presentation_fast_forward ? 1 : 0; }
