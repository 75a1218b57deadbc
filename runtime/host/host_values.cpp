// The host front end's values that the devices and services read every frame: the host frame counter, the rumble
// driver's vblank counter, the buttons player 1's shortcuts claim, and the run and controller settings the input
// code consults. Defined apart from the rest of the front end so that every program that links the devices has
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
