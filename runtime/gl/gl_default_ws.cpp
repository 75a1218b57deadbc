// Stand-ins for the widescreen engine's backdrop settings the drawing core reads, until the widescreen engine
// provides them (then this file goes): the backdrop phase mode is off, with no slack, and textured edges stretch
// as the backdrop does. Weak definitions. Context-owner thread.
#include "gl/gl_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int g_ws_bd_phase_mode = 0;
TOVRIK_DEFAULT int g_ws_bd_phase_thresh = 0;
TOVRIK_DEFAULT int g_ws_tex_edge_pct = 0;
}
