// Stand-in for the title-specific features until they land: no in-game text translation watches dispatches.
// Emulation thread.
#include "cpu/interp_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void text_xlate_on_dispatch(CPUState*, uint32_t) {}
}
// Nothing watches, so the dispatch never calls the stand-in; the owner that replaces it sets this while it watches.
int g_text_xlate_dispatch_watch = 0;
