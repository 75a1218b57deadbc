// The neighbours' answers for the input tests (see input_fakes.h).
#include "input_fakes.h"

#include "host/host_hooks.h"
#include "host/pause_loops.h"
#include "input/input_neighbours.h"

InputFakes g_fakes;

void fake_ui_capture(bool on) { psx_host_set_ui_capture(on ? 1 : 0); }

void fake_input_guard(bool on) {
  g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
  host_loop_set_clock(on ? +[]() -> uint32_t { return 5000; } : nullptr);
  if (on) savestate_input_guard_arm();
}

void reset_fakes() {
  g_fakes = InputFakes{};
  fake_ui_capture(false);
  fake_input_guard(false);
}

extern "C" {
int psx_netplay_active(void) { return g_fakes.netplay_active; }
int psx_netplay_is_resimulating(void) { return g_fakes.resimulating; }
int psx_netplay_local_port(void) { return g_fakes.local_port; }
int psx_netplay_input_player(void) { return g_fakes.input_player; }
int psx_selfcheck_mash_override(uint16_t* buttons) {
  if (!g_fakes.mash) return 0;
  *buttons = g_fakes.mash_word;
  return 1;
}
}
