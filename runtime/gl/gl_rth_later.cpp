// Stand-in for the render thread's later part, replaced (and removed from here) by the code that owns it: frame
// generation's hand-over. Until plans exist no real frame is ever held, so a hand-over has nothing to show. Weak.
#include "core/defaults/tovrik_default.h"
#include "gl/gl_rth.h"

extern "C" {
TOVRIK_DEFAULT void rth_fg_handover(void) {}
}
