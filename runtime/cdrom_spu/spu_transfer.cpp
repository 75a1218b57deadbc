// Sound RAM transfers: the transfer address and FIFO registers, the DMA channel 4 word calls, and the plain accessors
// savestates, digests, mods and the debug server use. Called by the register writes, the DMA controller once per
// word, and those readers. Emulation thread.
#include <cstring>

#include "cdrom_spu/spu_internal.h"

void spu_transfer_set_address(uint16_t value) {
    g_spu.transfer_addr = uint32_t(value) * 8;
    spu_irq_check(g_spu.transfer_addr, 2);
}

void spu_transfer_fifo_write(uint16_t value) {
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 2);
    // A halfword that would cross the end of sound RAM is dropped, not clamped.
    if (a + 1 <= 0x7FFFF) {
        g_spu.spu_ram[a] = uint8_t(value);
        g_spu.spu_ram[a + 1] = uint8_t(value >> 8);
    }
    g_spu.transfer_addr = (a + 2) & 0x7FFFF;
}

extern "C" {

void spu_dma_write(uint32_t word) {
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 4);
    if (a + 3 <= 0x7FFFF) std::memcpy(&g_spu.spu_ram[a], &word, 4);
    g_spu.transfer_addr = (a + 4) & 0x7FFFF;
}

uint32_t spu_dma_read(void) {
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 4);
    uint32_t word = 0;
    if (a + 3 <= 0x7FFFF) std::memcpy(&word, &g_spu.spu_ram[a], 4);
    g_spu.transfer_addr = (a + 4) & 0x7FFFF;
    return word;
}

int spu_dma_ready(void) { return 1; }

uint8_t* spu_get_ram(void) { return g_spu.spu_ram; }
uint8_t* spu_get_ram_ptr(void) { return g_spu.spu_ram; }
uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }

uint32_t spu_ram_peek(uint32_t addr, void* dst, uint32_t len) {
    if (addr > 0x7FFFF || !dst) return 0;
    const uint32_t n = len < SPU_RAM_BYTES - addr ? len : SPU_RAM_BYTES - addr;
    std::memcpy(dst, &g_spu.spu_ram[addr], n);
    return n;
}

}  // extern "C"
