// Stand-in for the diagnostics' frame-trace note until the frame trace lands (then this file goes): the frame trace
// (off) keeps no note. Weak definition. Guest thread.
#include <stdint.h>

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void psx_frame_trace_note(const char*) {}
}
