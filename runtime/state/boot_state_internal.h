// What the boot-state writer, checker, loader and VRAM mirror share: section ids and fixed sizes, little-endian
// helpers and the mirror's entries. Included by runtime/state sources only. Guest thread.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "cpu_state.h"

namespace bs {

// Section ids.
constexpr uint32_t kCpu = 1, kRam = 2, kScratchpad = 3, kIrq = 4, kTimers = 5, kClock = 6, kGpu = 7, kVram = 8,
                   kSpu = 9, kSpuRam = 10, kCdrom = 11, kDma = 12, kSio = 13, kDirty = 14, kMdec = 15, kIcache = 16,
                   kModMemory = 17, kGameStarted = 18, kCycleScale = 19, kCpuTiming = 20, kSpuCd = 21, kModBlob = 22;

constexpr uint32_t kCpuBytes = 524;         // gpr, pc, hi, lo, cop0, cop2 data and control: the front of CPUState
constexpr uint32_t kScratchpadBytes = 1024;
constexpr uint32_t kIrqBytes = 12, kIrqShortBytes = 8;
constexpr uint32_t kTimersBytes = 48;
constexpr uint32_t kClockBytes = 8;
constexpr uint32_t kVramBytes = 1024 * 512 * 2;
constexpr uint32_t kIcacheBytes = 4096;
constexpr uint32_t kGameStartedBytes = 4;
constexpr uint32_t kCycleScaleBytes = 12;
constexpr uint32_t kCpuTimingBytes = 48;
constexpr uint32_t kSpuCdMaxFrames = 352800;
// Header, every fixed-size section with its header, and the headers of the variable ones (19 sections in all).
constexpr uint64_t kFixedImageBytes = 1054680;
constexpr size_t kSmallestCompressed = 256;  // shorter payloads are always stored

static_assert(offsetof(CPUState, cop2_ctrl) + sizeof(CPUState::cop2_ctrl) == kCpuBytes,
              "section 1 is the front of CPUState");

inline void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
inline void put64(uint8_t* p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}
inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t(get32(p + 4)) << 32; }
inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// GTE data register 31 (LZCR) as the hardware derives it from register 30 (LZCS): the number of leading bits
// equal to the sign bit, 32 for 0 and -1.
inline uint32_t lzcr_of(uint32_t lzcs) {
    const uint32_t v = (lzcs & 0x80000000u) ? ~lzcs : lzcs;
    return v ? uint32_t(__builtin_clz(v)) : 32u;
}

// The current layout cookie of the header: mod memory and mod snapshot layouts and the RAM mode.
uint32_t current_cookie();

// The file sink (boot_state_write.cpp): a compressed image written beside `path` and renamed over it.
bool save_file(CPUState* ctx, uint32_t bios_identity, uint32_t entry_pc, const char* path);

// Temporaries of the files a save writes, the image and its side files alike: "." + the file's name + ".tmp." +
// the writer's process id + "." + a counter, beside the file. A new one's path for `target`.
std::filesystem::path temporary_beside(const std::filesystem::path& target);
// Removes from `dir` the temporaries of files whose names begin `name_prefix` that savers killed mid-write left
// behind: their process id names a process that no longer runs. Errors are ignored; one that stays costs only its
// space.
void sweep_stale_temporaries(const std::filesystem::path& dir, const std::string& name_prefix);

// ---- VRAM mirror (boot_state_vram.cpp) -----------------------------------------------------------------------
// Brings the mirror up to VRAM for a raw image with dirty tracking on and returns it (1 MiB); clears the dirty rows.
const uint8_t* vram_mirror_sync_for_save();
// Notes a full read-back copy (rows 512, not incremental).
void vram_mirror_note_full_copy();
// After a load sent `pixels` to the renderer: refills the mirror with tracking on, else makes it invalid.
void vram_mirror_after_load(const uint8_t* pixels);

}  // namespace bs
