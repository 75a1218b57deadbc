// For programs that link presentation without the host front end (whose setters are in runtime/host): the
// interpolation setters refuse, so nothing claims interpolation was switched. Weak definitions. Guest thread.
#include <stdint.h>

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int psx_mod_set_frame_interpolation_source(uint32_t) { return 0; }
TOVRIK_DEFAULT int psx_mod_set_frame_interpolation_blend(uint32_t) { return 0; }
TOVRIK_DEFAULT int psx_mod_set_frame_interpolation(uint32_t) { return 0; }
}
