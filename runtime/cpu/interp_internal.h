// Inline forms the interpreter's callers share (dispatcher loop, slices): the instruction fetch. Emulation thread.
#pragma once
#include <stdint.h>
#include <string.h>

#include "core/psx_memory.h"
#include "cpu/interp_api.h"

// fetch_word without the call: RAM (mirrored), the BIOS ROM, else an undecodable word.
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
    return PSX_UNDECODABLE_WORD;
}
