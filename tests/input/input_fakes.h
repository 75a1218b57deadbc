// The neighbours' answers as the input tests want them: input_fakes.cpp defines the netplay queries, the host
// front end's input guards and the self-check's button word in place of the program's weak stand-ins, each
// answering from g_fakes. Linked into the input test programs that reach host input.
#pragma once
#include <cstdint>

struct InputFakes {
  int netplay_active = 0, resimulating = 0, local_port = -1, input_player = 0;
  int ui_capture = 0;      // psx_host_ui_capture_active
  int guard = 0;           // savestate_input_guard_active
  int mash = 0;            // psx_selfcheck_mash_override answers mash_word when set
  uint16_t mash_word = 0xFFFF;
};
extern InputFakes g_fakes;
