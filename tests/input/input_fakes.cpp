// The neighbours' answers for the input tests (see input_fakes.h).
#include "input_fakes.h"

#include "input/input_neighbours.h"

InputFakes g_fakes;

extern "C" {
int psx_netplay_active(void) { return g_fakes.netplay_active; }
int psx_netplay_is_resimulating(void) { return g_fakes.resimulating; }
int psx_netplay_local_port(void) { return g_fakes.local_port; }
int psx_netplay_input_player(void) { return g_fakes.input_player; }
int psx_host_ui_capture_active(void) { return g_fakes.ui_capture; }
int savestate_input_guard_active(void) { return g_fakes.guard; }
int psx_selfcheck_mash_override(uint16_t* buttons) {
  if (!g_fakes.mash) return 0;
  *buttons = g_fakes.mash_word;
  return 1;
}
}
