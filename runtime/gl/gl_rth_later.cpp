// Stand-ins for the render thread's later part, replaced (and removed from here) by the code that owns it: the
// frame-generation capture and present scheduling of the replay. Until it exists nothing is captured, every present
// follows the plain rule and a hand-over has no held frame to show. Weak definitions.
#include "core/defaults/tovrik_default.h"
#include "gl/gl_rth.h"

extern "C" {
TOVRIK_DEFAULT void rth_fg_reset(void) {}
TOVRIK_DEFAULT void rth_fg_capture(const RtCommandHeader*, const uint8_t*) {}
TOVRIK_DEFAULT int rth_fg_present(uint16_t, const uint8_t*, int) { return 0; }
TOVRIK_DEFAULT void rth_fg_handover(void) {}
}
