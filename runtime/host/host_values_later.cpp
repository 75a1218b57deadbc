// STAND-INS for the host front end's services that the devices call and whose own parts come later: weak, so the
// real definitions replace them; their owners delete them here. Each says what is true without its part: no host menu or
// overlay captures input (the in-game menu host); no save-state menu is open and no input guard runs after a load
// (the pause, menu, save-state and rewind loops); rewind is not enabled; no stack samples are taken (video
// telemetry). Main (guest) thread.
#include <cstdint>

#include "core/defaults/tovrik_default.h"
#include "input/input_neighbours.h"

extern "C" {
TOVRIK_DEFAULT int psx_host_ui_capture_active(void) { return 0; }
TOVRIK_DEFAULT int savestate_input_guard_active(void) { return 0; }
// Nothing is written, and the run report leaves the member out.
TOVRIK_DEFAULT int stack_profile_json(char* buf, int size) {
  if (buf && size > 0) buf[0] = 0;
  return 0;
}
}

TOVRIK_DEFAULT bool savestate_menu_open = false;
TOVRIK_DEFAULT int32_t g_rewind_enabled = 0;
