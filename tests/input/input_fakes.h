// The neighbours' answers as the input tests want them: input_fakes.cpp puts the netplay queries and the
// self-check's button word into the machine's state hooks, each answering from g_fakes; the host front end's input
// guards are the real ones, set through their own entries. Linked into the input test programs that reach host
// input.
#pragma once
#include <cstdint>

struct InputFakes {
  int netplay_active = 0, resimulating = 0, local_port = -1, input_player = 0;
  int mash = 0;            // psx_selfcheck_mash_override answers mash_word when set
  uint16_t mash_word = 0xFFFF;
};
extern InputFakes g_fakes;
// The host's UI capture on or off (psx_host_set_ui_capture).
void fake_ui_capture(bool on);
// The real post-load input guard held on (armed on a stopped clock) or cleared.
void fake_input_guard(bool on);
// Both off and the fakes at their defaults.
void reset_fakes();
