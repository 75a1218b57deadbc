// Stand-ins for the host front end's interpolation setters, the mod runtime's option reader and the diagnostics'
// frame-trace note until they land (then this file goes): the setters refuse, so nothing claims interpolation was
// switched, no option is found, and the frame trace (off) keeps no note. Weak definitions. Guest thread.
#include <stdint.h>

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int psx_mod_set_frame_interpolation_source(int) { return 0; }
TOVRIK_DEFAULT int psx_mod_set_frame_interpolation_blend(int) { return 0; }
TOVRIK_DEFAULT int psx_mod_set_frame_interpolation(uint32_t) { return 0; }
TOVRIK_DEFAULT void psx_frame_trace_note(const char*) {}
TOVRIK_DEFAULT int psx_mod_option_value(const char*, const char*, const char*, char* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
  return 0;
}
}
