// Stand-ins for presentation's own present entries until the present paths are built (then this file goes): a
// replayed present command has nowhere to draw yet, so the VRAM present does nothing and the wide present reports
// that no widescreen target was presented (0). Weak definitions. Render thread (replay) or emulation thread.
#include "present/present_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void gl_renderer_present_vram(int, int, int, int, int, int) {}
TOVRIK_DEFAULT int gl_renderer_present_wide_fbo(int, int, int, int) { return 0; }
}
