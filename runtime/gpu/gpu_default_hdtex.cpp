// Stand-ins for the HD-texture system until it lands (then this file goes): HD textures are never configured, so
// the dispatch layer never reports to it. Weak definitions. Emulation thread.
#include "gpu/gpu_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void gpu_hd_textures_set_vram(uint16_t*) {}
TOVRIK_DEFAULT int gpu_hd_textures_active(void) { return 0; }
TOVRIK_DEFAULT int gpu_hd_textures_dump_enabled(void) { return 0; }
TOVRIK_DEFAULT void gpu_hd_textures_invalidate(int, int, int, int) {}
TOVRIK_DEFAULT void gpu_hd_textures_begin_upload(int, int, int, int) {}
TOVRIK_DEFAULT void gpu_hd_textures_track_upload(int, int, int, int, const uint16_t*) {}
TOVRIK_DEFAULT void gpu_hd_textures_begin_copy(int, int, int, int, int, int) {}
TOVRIK_DEFAULT void gpu_hd_textures_end_copy(void) {}
TOVRIK_DEFAULT void gpu_hd_textures_observe_draw(uint16_t, uint16_t, uint16_t, const int32_t*, uint32_t, int) {}
// No pack session tracks uploads: no residency block to save, none can be restored.
TOVRIK_DEFAULT int gpu_hd_textures_residency_save(uint8_t**, size_t*) { return 0; }
TOVRIK_DEFAULT int gpu_hd_textures_residency_load(const uint8_t*, size_t) { return 0; }
}
