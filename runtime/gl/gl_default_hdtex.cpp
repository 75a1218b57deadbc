// Stand-ins for the HD texture code until runtime/hdtex provides it (then this file goes): there are no HD movies
// to stop, no texture packs to point at VRAM and no texture-pack session to restage. Weak definitions.
// Context-owner thread.
#include "gl/gl_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void gpu_fmv_hd_shutdown(void) {}
TOVRIK_DEFAULT void gpu_hd_textures_bind_vram(uint16_t*) {}
TOVRIK_DEFAULT void gpu_hd_textures_restage(void) {}
}
