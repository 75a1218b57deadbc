// Inline forms the interpreter's callers share (dispatcher loop, slices): the instruction fetch. Emulation thread.
#pragma once
#include <stdint.h>
#include <string.h>

#include "core/psx_memory.h"
#include "cpu/interp_api.h"

#ifdef __cplusplus
extern "C" {
#endif
// The word an instruction fetch from the SPU's or the DMA controller's registers reads: the guest's bus read, with
// its device sync and counts.
uint32_t interp_fetch_io(uint32_t address);
#ifdef __cplusplus
}
#endif

// fetch_word without the call: RAM (mirrored), the BIOS ROM, the I/O registers that answer a fetch (read through the
// bus), else an undecodable word.
static inline uint32_t interp_fetch(uint32_t address) {
    uint32_t p = address & 0x1FFFFFFCu;
    uint32_t v;
    if (p <= 0x7FFFFFu) {
        memcpy(&v, g_psx_ram + (p & g_psx_ram_mask & ~3u), 4);
        return v;
    }
    if ((p & 0x1FF80000u) == 0x1FC00000u) {
        memcpy(&v, memory_get_bios_ptr() + (p - 0x1FC00000u), 4);
        return v;
    }
    if (address < 0xC0000000u && psx_fetch_reads_io(p)) return interp_fetch_io(address);
    return PSX_UNDECODABLE_WORD;
}
