// The VRAM mirror of raw boot-state images: a 1 MiB copy of VRAM that follows only the rows the GPU marked dirty,
// so rewind and rollback images need not copy all of VRAM each time, with an optional read-back verification.
// Called by the boot-state writer and loader. Guest thread only.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_vram_dirty.h"
#include "state/boot_state.h"
#include "state/boot_state_internal.h"

namespace {

// One row is 1024 pixels of 2 bytes, and 2048 * 512 gives the 1 MiB of the mirror.
constexpr uint32_t kRowBytes = 2048, kRows = 512;

alignas(64) uint8_t s_vram_mirror[bs::kVramBytes];
// False means the mirror may differ from VRAM in rows that are not marked dirty, so the next sync
// has to copy everything.
bool s_vram_mirror_valid = false;
uint32_t s_last_vram_dirty_rows = kRows;
bool s_last_vram_incremental = false;
uint16_t* s_verify_scratch = nullptr;  // read-back copy for the verification switch, made on first use

void read_back(void* out) { gr_vram_transfer_out(0, 0, 1024, 512, static_cast<uint16_t*>(out)); }

}  // namespace

namespace bs {

// Brings the mirror up to date and returns it. The pointer refers to static storage: the caller
// must not free it, and the next sync or load overwrites it.
const uint8_t* vram_mirror_sync_for_save() {
    const uint8_t* vram = reinterpret_cast<const uint8_t*>(gpu_get_vram());
    // Without tracking there is no record of changed rows, so the whole of VRAM is copied, through
    // the backend when it has no directly readable memory.
    if (!gpu_vram_dirty_tracking()) {
        if (vram)
            std::memcpy(s_vram_mirror, vram, kVramBytes);
        else
            read_back(s_vram_mirror);
        s_vram_mirror_valid = true;
        vram_mirror_note_full_copy();
        return s_vram_mirror;
    }
    const uint32_t rows = gpu_vram_dirty_row_count();
    s_last_vram_dirty_rows = rows;
    if (vram) {
        // Remembered before the branch below sets the flag; otherwise a first full copy would be
        // reported as incremental.
        const bool was_valid = s_vram_mirror_valid;
        if (rows >= kRows || !s_vram_mirror_valid) {
            std::memcpy(s_vram_mirror, vram, kVramBytes);
            s_vram_mirror_valid = true;
        } else {
            const uint64_t* mask = gpu_vram_dirty_mask();
            // Eight 64-bit words cover 512 rows. `bits & (bits - 1)` drops the lowest set bit, so
            // the loop runs once for each dirty row. Bit 6 of word 1 is row 70, copied at byte 70
            // * 2048 = 143360.
            for (uint32_t w = 0; w < kRows / 64; ++w)
                for (uint64_t bits = mask[w]; bits; bits &= bits - 1) {
                    const uint32_t row = w * 64 + uint32_t(__builtin_ctzll(bits));
                    std::memcpy(s_vram_mirror + row * kRowBytes, vram + row * kRowBytes, kRowBytes);
                }
        }
        s_last_vram_incremental = rows < kRows && was_valid;
        if (gpu_vram_dirty_verify_enabled()) {
            if (!s_verify_scratch) s_verify_scratch = static_cast<uint16_t*>(std::malloc(kVramBytes));
            if (s_verify_scratch) {
                read_back(s_verify_scratch);
                // A difference means a row changed without being marked. The read-back copy then
                // replaces the mirror, so the image being saved is still right.
                if (std::memcmp(s_verify_scratch, s_vram_mirror, kVramBytes) != 0) {
                    std::fprintf(stderr,
                                 "tovrik: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d \xE2\x80\x94 forcing full "
                                 "mirror\n",
                                 rows, s_last_vram_incremental ? 1 : 0);
                    std::memcpy(s_vram_mirror, s_verify_scratch, kVramBytes);
                    vram_mirror_note_full_copy();
                }
            }
        }
    } else {
        read_back(s_vram_mirror);
        s_vram_mirror_valid = true;
        vram_mirror_note_full_copy();
    }
    // Cleared only after the copy, as the mask is the sole record of which rows to take.
    gpu_vram_dirty_clear();
    return s_vram_mirror;
}

void vram_mirror_note_full_copy() {
    s_last_vram_dirty_rows = kRows;
    s_last_vram_incremental = false;
}

void vram_mirror_after_load(const uint8_t* pixels) {
    if (gpu_vram_dirty_tracking()) {
        std::memcpy(s_vram_mirror, pixels, kVramBytes);
        s_vram_mirror_valid = true;
        gpu_vram_dirty_clear();
    } else {
        // Rows are not being recorded, so the mirror could not follow later changes; the next sync
        // that tracks them starts with a full copy.
        s_vram_mirror_valid = false;
    }
}

}  // namespace bs

extern "C" {

uint32_t boot_state_last_vram_dirty_rows(void) { return s_last_vram_dirty_rows; }
int boot_state_last_vram_incremental(void) { return s_last_vram_incremental ? 1 : 0; }

void boot_state_vram_mirror_reset(void) {
    // Forces a full copy at the next sync, whatever the dirty mask says by then.
    s_vram_mirror_valid = false;
    bs::vram_mirror_note_full_copy();
}

}  // extern "C"
