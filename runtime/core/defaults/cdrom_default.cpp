// Stand-in for the CD-ROM controller until runtime/cdrom_spu provides it: no drive, no data, no interrupt.
// Emulation thread.
#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT uint32_t cdrom_read(uint32_t) { return 0; }
TOVRIK_DEFAULT void cdrom_write(uint32_t, uint32_t) {}
TOVRIK_DEFAULT void cdrom_advance(uint32_t) {}
TOVRIK_DEFAULT uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
TOVRIK_DEFAULT uint32_t cdrom_dma_read(void) { return 0; }
TOVRIK_DEFAULT int cdrom_dma_ready(void) { return 0; }
TOVRIK_DEFAULT uint32_t cdrom_dma_sector_word_count(void) { return (2048 + 3) / 4; }
TOVRIK_DEFAULT int32_t cdrom_get_setloc_lba(void) { return -1; }
// No drive reads, so no load is ever in progress.
TOVRIK_DEFAULT int cdrom_load_in_progress(void) { return 0; }
TOVRIK_DEFAULT void cdrom_notify_game_started(void) {}
}
