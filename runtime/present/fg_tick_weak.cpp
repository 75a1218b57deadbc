// Stand-in for the HD texture front end's dump suppression while no such front end is linked: a redraw writes no
// dumps then anyway. Weak definition; it goes when the real one lands.
#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void gpu_hd_textures_suppress_dumps(int) {}
}
