// Stand-in for the SPU until runtime/cdrom_spu provides it: registers read 0 (interrupt disabled), writes and
// DMA words are dropped. Emulation thread.
#include "core/core_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT uint32_t spu_read(uint32_t) { return 0; }
TOVRIK_DEFAULT void spu_write(uint32_t, uint32_t) {}
TOVRIK_DEFAULT uint32_t spu_ctrl_read(void) { return 0; }
TOVRIK_DEFAULT void spu_dma_write(uint32_t) {}
TOVRIK_DEFAULT uint32_t spu_dma_read(void) { return 0; }
TOVRIK_DEFAULT void audio_trace_event(uint32_t, int32_t, uint32_t) {}
}
