// Stand-in for the MDEC until runtime/cdrom_spu provides it: it never accepts input nor has output, so MDEC DMA
// waits. Emulation thread.
#include "core/core_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT uint32_t mdec_read(uint32_t) { return 0; }
TOVRIK_DEFAULT void mdec_write(uint32_t, uint32_t) {}
TOVRIK_DEFAULT int mdec_dma_write_ready(void) { return 0; }
TOVRIK_DEFAULT int mdec_dma_read_ready(void) { return 0; }
TOVRIK_DEFAULT void mdec_dma_write_word(uint32_t) {}
TOVRIK_DEFAULT uint32_t mdec_dma_write_words(const uint32_t*, uint32_t) { return 0; }
TOVRIK_DEFAULT uint32_t mdec_dma_read_word(void) { return 0; }
TOVRIK_DEFAULT void mdec_debug_dma_in_start(uint32_t) {}
TOVRIK_DEFAULT void mdec_debug_dma_out_start(uint32_t) {}
TOVRIK_DEFAULT void mdec_debug_dma_in_end(uint32_t, uint32_t) {}
TOVRIK_DEFAULT void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
}
