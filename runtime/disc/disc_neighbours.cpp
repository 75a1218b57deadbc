// Stand-ins for the mod runtime and the diagnostics spans while those subsystems are not linked: weak, so their
// real definitions replace them without touching this file. They say what is true without a mod runtime: no plan,
// no extents, no replacement audio, nothing patched.
#include "disc/disc_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int32_t mod_runtime_cdda_track_count(void) { return 0; }
TOVRIK_DEFAULT uint32_t mod_runtime_cdda_track_start(int32_t) { return 0; }
TOVRIK_DEFAULT uint32_t mod_runtime_disc_extent_start(void) { return 0; }
TOVRIK_DEFAULT uint32_t mod_runtime_disc_sector_count(uint32_t base) { return base; }
TOVRIK_DEFAULT int mod_runtime_patch_disc_sector(int32_t, int, uint8_t*, int32_t) { return 0; }
TOVRIK_DEFAULT int32_t mod_runtime_read_cdda_sector(uint32_t, uint8_t*, uint32_t, int32_t*) { return 0; }
TOVRIK_DEFAULT int mod_runtime_read_disc_extent(uint32_t, int, uint8_t*, uint32_t) { return 0; }
TOVRIK_DEFAULT uint64_t host_span_begin(void) { return 0; }
TOVRIK_DEFAULT void host_span_end(int32_t, uint64_t, int32_t) {}
}
