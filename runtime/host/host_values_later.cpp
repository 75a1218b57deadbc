// STAND-INS for the host front end's services that the devices call and whose own parts come later: weak, so the
// real definitions replace them; their owners delete them here. Each says what is true without its part: no stack
// samples are taken (video telemetry). Main (guest) thread.
#include <cstdint>

#include "core/defaults/tovrik_default.h"
#include "input/input_neighbours.h"

extern "C" {
// Nothing is written, and the run report leaves the member out.
TOVRIK_DEFAULT int stack_profile_json(char* buf, int size) {
  if (buf && size > 0) buf[0] = 0;
  return 0;
}
}

