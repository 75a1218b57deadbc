// A shard function's source ranges against live guest RAM: the watched-page generation sum (the cheap test that
// nothing was written), the CRC-32 of the bytes, and the delay-slot coverage check (a branch whose delay slot the
// ranges do not cover could run a slot the compiler never saw). Main (guest) thread; the set-up worker at start-up.
#include <string.h>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "disc/disc_checksum.h"
#include "overlay/loader_internal.h"

namespace ovl {

namespace {

// A range the checks may read: physical start below 8 MiB, non-empty, inside RAM after masking.
inline bool range_in_ram(uint32_t start, uint32_t len, uint32_t* masked) {
    const uint32_t phys = start & 0x1FFFFFFFu;
    if (phys > 0x7FFFFFu || len == 0) return false;
    const uint32_t m = phys & g_psx_ram_mask;
    if (len > g_psx_ram_size - m) return false;
    *masked = m;
    return true;
}

inline uint32_t ram_word(uint32_t masked) {
    uint32_t w;
    memcpy(&w, memory_get_ram_ptr() + masked, 4);
    return w;
}

enum WordClass { kOrdinary, kTransfer, kFail };

WordClass classify(uint32_t w) {
    const uint32_t top = w >> 24, op = w >> 26;
    if (op == 0) return ((w & 0x3F) == 8 || (w & 0x3F) == 9) ? kTransfer : kOrdinary;
    if (op == 1) return ((w >> 17) & 7) == 0 ? kTransfer : kFail;
    if (top < 0x20) return kTransfer;  // J, JAL, BEQ, BNE, BLEZ, BGTZ
    if (top >= 0x50 && top <= 0x5F) return kFail;  // branch-likely: not MIPS I
    if (op >= 16 && op <= 19 && ((w >> 21) & 0x1F) == 0x08) return kFail;  // coprocessor branch
    return kOrdinary;
}

}  // namespace

uint32_t ranges_gen_sum(const uint32_t* start, const uint32_t* len, int count) {
    uint32_t sum = 0, m;
    for (int i = 0; i < count; i++)
        if (range_in_ram(start[i], len[i], &m)) sum += overlay_watch_pagegen_sum(m, len[i]);
    return sum;
}

int ranges_crc(const uint32_t* start, const uint32_t* len, int count, uint32_t* crc) {
    uint32_t c = 0xFFFFFFFFu, m;
    const uint8_t* ram = memory_get_ram_ptr();
    for (int i = 0; i < count; i++) {
        if (!range_in_ram(start[i], len[i], &m)) return 0;
        c = crc32_update(c, ram + m, len[i]);
    }
    *crc = ~c;
    return 1;
}

}  // namespace ovl

extern "C" int ranges_delay_slots_hashed(const uint32_t* start, const uint32_t* len, uint32_t count) {
    using namespace ovl;
    if (!memory_get_ram_ptr() || count < 1 || count > 16 || !start || !len) return 0;
    uint32_t masked[16];
    for (uint32_t i = 0; i < count; i++) {
        if ((start[i] & 3) || len[i] < 4 || (len[i] & 3) || !range_in_ram(start[i], len[i], &masked[i])) return 0;
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t phys0 = start[i] & 0x1FFFFFFFu;
        for (uint32_t off = 0; off < len[i]; off += 4) {
            const WordClass k = classify(ram_word(masked[i] + off));
            if (k == kFail) return 0;
            if (k != kTransfer) continue;
            const uint32_t slot = phys0 + off + 4;
            if (slot > 0x7FFFFCu) return 0;
            int holder = -1;
            for (uint32_t j = 0; j < count && holder < 0; j++) {
                const uint32_t s = start[j] & 0x1FFFFFFFu;
                if (slot >= s && slot - s <= len[j] - 4) holder = int(j);
            }
            if (holder < 0) return 0;
            const uint32_t s = start[holder] & 0x1FFFFFFFu;
            // A transfer in a delay slot is no MIPS I behaviour a body can reproduce.
            if (classify(ram_word(masked[holder] + (slot - s))) != kOrdinary) return 0;
        }
    }
    return 1;
}
