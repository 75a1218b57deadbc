// Stand-ins for the HD texture code until runtime/hdtex provides it (then this file goes): there are no texture
// packs to point at VRAM, no texture-pack session to restage and no replacement to lease (every
// textured draw samples VRAM). Weak definitions.
// Context-owner thread.
#include "gl/gl_neighbours.h"

#include <string.h>

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void gpu_hd_textures_bind_vram(uint16_t*) {}
TOVRIK_DEFAULT void gpu_hd_textures_restage(void) {}
TOVRIK_DEFAULT int gpu_hd_textures_acquire_gl_draw(uint16_t, uint16_t, uint16_t, const int32_t*, uint32_t, int,
                                                   GpuHdTextureImage* out) {
  if (out) memset(out, 0, sizeof *out);
  return 0;
}
TOVRIK_DEFAULT void gpu_hd_textures_release_image(GpuHdTextureImage* image) {
  if (image) memset(image, 0, sizeof *image);
}
TOVRIK_DEFAULT void gpu_hd_textures_note_applied(void) {}
TOVRIK_DEFAULT void gpu_hd_textures_note_gl_cache(int) {}
}
