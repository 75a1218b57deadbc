/* What the disc interface needs of its neighbours: the mod runtime (appended extents, replaced CD audio, sector
 * patches) and the diagnostics' profiling spans. Those subsystems define these functions; until they are linked
 * in, weak defaults in disc_neighbours.cpp answer "no mod plan committed" and record no span. Guest thread. */
#ifndef TOVRIK_DISC_NEIGHBOURS_H
#define TOVRIK_DISC_NEIGHBOURS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Mod runtime. */
int32_t mod_runtime_cdda_track_count(void);
uint32_t mod_runtime_cdda_track_start(int32_t track);
uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t base);
int mod_runtime_patch_disc_sector(int32_t lba, int raw, uint8_t* sector, int32_t length);
int32_t mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* buf, uint32_t length, int32_t* redirect);
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* buf, uint32_t length);

/* Diagnostics: host microseconds at the start of a span, and the span's record (kind 16 = disc read). */
uint64_t host_span_begin(void);
void host_span_end(int32_t kind, uint64_t begin, int32_t argument);

#ifdef __cplusplus
}
#endif

#endif
