// Stand-in for the host front end's HUD callback until runtime/host provides it (then this file goes): no HUD
// callback can be installed, so there is none to remove. Weak definition. Main thread.
#include "gl/gl_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void psx_host_set_hud_draw_cb(void (*)(void*, int, int), void*) {}
}
