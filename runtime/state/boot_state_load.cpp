// The boot-state loader: header check, a parse pass that takes each section only when its owner's read would
// (inflating within a 64 MiB budget), the acceptance rules, the resume-PC judgement, then the apply pass into the
// machine; and the file loader. Called by the savestate service, rewind, the self-check and tools.
// Guest thread only, at an interrupt safe point.
//
// Sections: section rules | parse pass | apply pass | loaders
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "cdrom_spu/spu.h"
#include "core/code_tracking.h"
#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/gte_api.h"
#include "cpu/interp_api.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "input/sio.h"
#include "platform/plat_time.h"
#include "psx_helpers.h"
#include "state/boot_state.h"
#include "state/boot_state_internal.h"
#include "psx_relaxed.h"

namespace {

using namespace bs;

// Also the length of the arrays in Parsed, so parse_image must refuse a larger count before its
// loop stores the first entry.
constexpr uint32_t kMaxSections = 256;
constexpr uint32_t kMdecFixedBytes = 340;      // the MDEC section without its pending parameters and output
constexpr uint32_t kBlobMinBytes = 16, kBlobMaxBytes = 16u << 20;
// cpu_section in the writer copies CPUState byte for byte from its start, so the offset of pc in
// the struct is also its offset in the section payload. This lets the loader read the PC without
// touching the live context.
constexpr uint32_t kPcOffset = offsetof(CPUState, pc);

// Zeroed at the start of each load and set once the parse ends, also when the parse fails. A load
// refused before the parse therefore reports 0.
uint64_t s_last_inflated = 0;

// ---- Section rules ---------------------------------------------------------------------------------------------
bool known_id(uint32_t id) { return id >= kCpu && id <= kModBlob; }

// Whether a payload of `n` bytes could be one this id takes: decided before anything is inflated.
bool size_acceptable(uint32_t id, uint64_t n, uint32_t version) {
    // Fixed layouts need their exact size, while variable ones get a range or a minimum. For a
    // compressed section `n` is the length its prefix claims, so a claim that cannot fit is
    // refused before memory is allocated for it.
    switch (id) {
    case kCpu: return n == kCpuBytes;
    case kRam: return n == memory_get_ram_bytes();
    case kScratchpad: return n == kScratchpadBytes;
    // The short form has no cycles-since-vblank word; apply_section tells the two apart by length
    // and uses 0 when it is absent.
    case kIrq: return n == kIrqBytes || n == kIrqShortBytes;
    case kTimers:
    // One constant serves both layouts. Timers take 6 + 12 + 6 + 12 + 12 = 48 bytes, and the CPU
    // timing layout ends with a 4-byte word at offset 44, which is also 48.
    case kCpuTiming: return n == kTimersBytes;
    case kClock: return n == kClockBytes;
    case kGpu: return n == gpu_snapshot_bytes();
    case kVram: return n == kVramBytes;
    case kSpu: return spu_snapshot_len_ok(size_t(n)) != 0;
    case kSpuRam: return n == spu_get_ram_bytes();
    case kCdrom: return n >= 1 && n <= cdrom_snapshot_bytes();  // the current layout is the longest
    case kDma: return n == dma_snapshot_bytes();
    case kSio: return n >= 1 && n <= sio_snapshot_bytes();      // older layouts are shorter
    // The payload is an array of 32-bit words. Fewer words than the running bitmap has are
    // accepted, more are not.
    case kDirty: return n % 4 == 0 && n / 4 <= dirty_ram_get_bitmap_word_count();
    case kMdec: return n >= kMdecFixedBytes;
    case kIcache: return n == kIcacheBytes;
    case kModMemory: return n != 0 && n == psx_mod_memory_snapshot_bytes();
    case kGameStarted: return n == kGameStartedBytes;
    case kCycleScale: return n == kCycleScaleBytes;
    // Only the range is known before inflating: a 4-byte frame count followed by 4 bytes for each
    // frame. payload_acceptable later ties the length to the stored count.
    case kSpuCd: return n >= 4 && n % 4 == 0 && n <= 4ull + 4ull * kSpuCdMaxFrames;
    case kModBlob: return version >= 10 && n >= kBlobMinBytes && n <= kBlobMaxBytes;
    default: return false;
    }
}

// Whether the owner's read would take this payload: the size rule, then the owner's own validation.
bool payload_acceptable(uint32_t id, const uint8_t* p, uint32_t n, uint32_t version) {
    // Must come first. The cases below read p[0] to p[3] or a 32-bit count without checking the
    // length again, and the size rule is what guarantees those bytes exist.
    if (!size_acceptable(id, n, version)) return false;
    switch (id) {
    case kGpu: return gpu_snapshot_validate(p, n) != 0;
    case kSpu: return spu_snapshot_validate(p, n) != 0;
    case kCdrom: return cdrom_snapshot_validate(p, n) != 0;
    case kDma: return dma_snapshot_validate(p, n) != 0;
    case kSio: return sio_snapshot_validate(p, n) != 0;
    case kMdec: return mdec_snapshot_validate(p, n);
    case kModMemory: return psx_mod_memory_snapshot_validate(p, n) != 0;
    case kGameStarted: return p[0] <= 1 && p[1] == 0 && p[2] == 0 && p[3] == 0;
    // The count has to agree with the length exactly: a count of 100 needs 4 + 4 * 100 = 404
    // bytes. Capping the count first bounds it whatever the length says.
    case kSpuCd: return get32(p) <= kSpuCdMaxFrames && n == 4ull + 4ull * get32(p);
    case kModBlob: return psx_mod_snapshot_validate(p, n) != 0;
    // For the remaining sections, such as RAM, VRAM and the clock, the size is the whole rule;
    // their contents are taken as they are.
    default: return true;
    }
}

// ---- Parse pass --------------------------------------------------------------------------------------------------
struct Section {
    uint32_t id;
    // Points into the caller's image for a stored section and into a Parsed::inflated buffer for a
    // compressed one. Nothing is copied, so both must stay alive until the apply pass is over.
    const uint8_t* data;
    uint32_t length;
};

struct Parsed {
    // Only the first `count` entries are set. On a 64-bit build this array takes about 6 KiB and
    // the pointer array below another 2 KiB, all on the loader's stack.
    Section sections[kMaxSections];
    uint32_t count = 0;
    // Owned buffers from malloc, released by the destructor on each way out of the loader. Copying
    // a Parsed would free them twice.
    uint8_t* inflated[kMaxSections];
    uint32_t inflated_count = 0;
    // Sum of the lengths claimed by the sections inflated so far. It never passes
    // BOOT_STATE_MAX_BYTES, which keeps the budget subtraction in parse_image from wrapping.
    uint64_t inflated_bytes = 0;
    double inflate_ms = 0;
    const uint8_t* cpu = nullptr;  // the last stored CPU section, whose resume PC is the one restored

    ~Parsed() {
        for (uint32_t i = 0; i < inflated_count; ++i) std::free(inflated[i]);
    }
};

void reject(const char* what) { std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s\n", what); }

bool inflate_exactly(const uint8_t* src, uint64_t src_len, uint8_t* out, uint32_t out_len) {
    // uncompress2 takes the room in the buffer through this variable and returns the bytes
    // written. Z_OK alone also covers a stream that ends early, so the produced length must match
    // too; otherwise the tail of the buffer would stay uninitialised.
    uLongf produced = out_len;
    uLong consumed = uLong(src_len);
    return uncompress2(out, &produced, src, &consumed) == Z_OK && produced == out_len;
}

// Takes every counted section or none. Unknown ids are passed over (compressed ones without inflating).
bool parse_image(const uint8_t* image, size_t length, Parsed* out) {
    char why[128];
    const uint32_t version = get32(image + 4), count = get32(image + 28);
    if (count < 1 || count > kMaxSections) {
        std::snprintf(why, sizeof why, "section count %u (want 1..%u)", count, kMaxSections);
        reject(why);
        return false;
    }
    // Indexed by section id. known_id has passed before each access in the loop, which keeps the
    // index inside the array.
    bool taken[kModBlob + 1] = {};
    size_t off = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < count; ++i) {
        // `off` never passes `length`: each step below advances it only after comparing with the
        // bytes left. The subtraction therefore cannot wrap.
        if (length - off < BOOT_STATE_SECTION_HEADER_BYTES) {
            std::snprintf(why, sizeof why, "section %u of %u truncated", i + 1, count);
            reject(why);
            return false;
        }
        const uint32_t id = get32(image + off), encoding = get32(image + off + 4);
        const uint64_t stored = get64(image + off + 8);
        off += BOOT_STATE_SECTION_HEADER_BYTES;
        // Compares with the bytes left instead of adding to `off`, because a stored length near
        // 2^64 would wrap the sum and seem to fit.
        if (stored > BOOT_STATE_MAX_BYTES || stored > length - off) {
            std::snprintf(why, sizeof why, "section %u (id %u) payload of %llu bytes does not fit", i + 1, id,
                          (unsigned long long)stored);
            reject(why);
            return false;
        }
        const uint8_t* payload = image + off;
        // Moves on before the id is looked at, so that the `continue` for an unknown id lands on
        // the next section header.
        off += size_t(stored);
        if (encoding > 1) {
            std::snprintf(why, sizeof why, "section %u (id %u) encoding %u", i + 1, id, encoding);
            reject(why);
            return false;
        }
        if (!known_id(id)) continue;

        const uint8_t* data = payload;
        uint64_t n = stored;
        if (encoding == 1) {
            // A compressed payload opens with its inflated length as a 32-bit value. With fewer
            // than 4 bytes it is not read, and 0 stands in for it in the message.
            const uint32_t raw = stored >= 4 ? get32(payload) : 0;
            if (stored < 4 || raw < 1 || raw > BOOT_STATE_MAX_BYTES || !size_acceptable(id, raw, version)) {
                std::snprintf(why, sizeof why, "section %u (id %u) compressed length %u refused", i + 1, id, raw);
                reject(why);
                return false;
            }
            // The budget covers the whole image, not one section. With 60 MiB already inflated, a
            // section claiming 5 MiB is refused because only 4 MiB are left.
            if (raw > BOOT_STATE_MAX_BYTES - out->inflated_bytes) {
                reject("the image inflates to more than 64 MiB");
                return false;
            }
            uint8_t* buf = static_cast<uint8_t*>(std::malloc(raw));
            if (!buf) {
                reject("out of memory");
                return false;
            }
            // Recorded before inflating, so a failed stream still has its buffer freed by ~Parsed.
            out->inflated[out->inflated_count++] = buf;
            const double t0 = boot_state_mono_ms();
            const bool ok = inflate_exactly(payload + 4, stored - 4, buf, raw);
            out->inflate_ms += boot_state_mono_ms() - t0;
            out->inflated_bytes += raw;
            if (!ok) {
                std::snprintf(why, sizeof why, "section %u (id %u) does not inflate to %u bytes", i + 1, id, raw);
                reject(why);
                return false;
            }
            data = buf;
            n = raw;
        }
        // Other ids may repeat; their sections are then applied in turn and the last one stands.
        // These two must be unique, and the loader counts on that when it keeps a single blob
        // pointer.
        if ((id == kGameStarted || id == kModBlob) && taken[id]) {
            std::snprintf(why, sizeof why, "section id %u stored twice", id);
            reject(why);
            return false;
        }
        if (!payload_acceptable(id, data, uint32_t(n), version)) {
            std::snprintf(why, sizeof why, "section %u (id %u, %llu bytes) refused by its owner", i + 1, id,
                          (unsigned long long)n);
            reject(why);
            return false;
        }
        out->sections[out->count++] = {id, data, uint32_t(n)};
        taken[id] = true;
        // A later CPU section replaces the pointer, as it will also overwrite the context in the
        // apply pass. The PC that gets judged is thus the one that ends up in the machine.
        if (id == kCpu) out->cpu = data;
    }

    // Every device must be present, and the optional sections the running session and the version call for.
    const bool need_mod_memory = psx_mod_memory_snapshot_bytes() != 0;
    // A blob is required by either side: by the running session when its layout cookie is not
    // zero, or by the image when its version is 10 or more, the number the writer uses only for
    // images with a blob.
    const bool need_blob = psx_mod_snapshot_layout_cookie() != 0 || version >= 10;
    // Runs after the loop because sections may come in any order. It tests `taken`, so an id that
    // is present but unknown to this loader does not count as one that is needed.
    for (uint32_t id = kCpu; id <= kModBlob; ++id) {
        const bool needed = id <= kMdec || (id == kModMemory && need_mod_memory) ||
                            (id == kGameStarted && version >= 9) || (id == kModBlob && need_blob);
        if (needed && !taken[id]) {
            std::snprintf(why, sizeof why, "section id %u missing", id);
            reject(why);
            return false;
        }
    }
    return true;
}

// ---- Apply pass --------------------------------------------------------------------------------------------------
struct ApplyTimes {
    double ram = 0, vram = 0, spu_ram = 0, other = 0;
};

void apply_timers(const uint8_t* p) {
    uint16_t counters[3], targets[3];
    uint32_t modes[3], latches[3], remainders[3];
    for (int i = 0; i < 3; ++i) {
        // The arrays lie one after another without padding: counters at 0, modes at 6, targets at
        // 18, latches at 24 and remainders at 36. For timer 2 the mode is at 6 + 4 * 2 = 14.
        // timers_section writes the same order, so the two must change together.
        counters[i] = get16(p + 2 * i);
        modes[i] = get32(p + 6 + 4 * i);
        targets[i] = get16(p + 18 + 2 * i);
        latches[i] = get32(p + 24 + 4 * i);
        remainders[i] = get32(p + 36 + 4 * i);
    }
    timers_set_snapshot(counters, modes, targets, latches, remainders);
}

bool apply_section(const Section& s, CPUState* ctx, ApplyTimes* t) {
    const uint8_t* p = s.data;
    const double t0 = boot_state_mono_ms();
    // The time goes to `other` unless a case picks one of the three large memories, which the
    // timing line reports separately.
    double* bucket = &t->other;
    bool ok = true;
    switch (s.id) {
    case kCpu:
        // Overwrites the start of the live context. The two calls after it must stay behind the
        // copy, since they are there for the newly loaded registers.
        std::memcpy(ctx, p, kCpuBytes);
        psx_store_slow_sr_written();
        gte_canonicalize_cpu_state(ctx);
        break;
    case kRam:
        std::memcpy(memory_get_ram_ptr(), p, s.length);
        psx_kernel_bless_note_range(0, s.length);
        bucket = &t->ram;
        break;
    case kScratchpad: std::memcpy(memory_get_scratchpad_ptr(), p, kScratchpadBytes); break;
    case kIrq:
        i_stat = get32(p);
        i_mask = get32(p + 4);
        interrupts_set_cycles_since_vblank(s.length == kIrqBytes ? get32(p + 8) : 0);
        break;
    case kTimers: apply_timers(p); break;
    case kClock:
        PSX_RELAXED_STORE(psx_cycle_count, get64(p));
        // The 64-bit count carries no fraction, so the running one is dropped. In an image from
        // this writer kCycleScale comes later, and what it restores is not undone by this reset.
        g_psx_gcs_frac = 0;
        break;
    case kGpu: ok = gpu_snapshot_read(p, s.length) != 0; break;
    case kVram:
        // Uploads all 1024 x 512 pixels of 2 bytes, 1 MiB. The mirror is updated afterwards
        // because that step also clears the dirty rows, including those the upload may have
        // marked.
        gr_vram_transfer_in(0, 0, 1024, 512, reinterpret_cast<const uint16_t*>(p));
        vram_mirror_after_load(p);
        bucket = &t->vram;
        break;
    case kSpu: ok = spu_snapshot_read(p, s.length) != 0; break;
    case kSpuRam:
        std::memcpy(spu_get_ram_ptr(), p, s.length);
        bucket = &t->spu_ram;
        break;
    case kCdrom: ok = cdrom_snapshot_read(p, s.length) != 0; break;
    case kDma: ok = dma_snapshot_read(p, s.length) != 0; break;
    case kSio: ok = sio_snapshot_read(p, s.length) != 0; break;
    case kDirty: {
        uint32_t words[64];
        const uint32_t n = s.length / 4 < 64 ? s.length / 4 : 64;
        for (uint32_t i = 0; i < n; ++i) words[i] = get32(p + 4 * i);
        dirty_ram_set_bitmap_words(words, n);
        break;
    }
    case kMdec: ok = mdec_snapshot_read(p, s.length); break;
    case kIcache: std::memcpy(g_psx_icache_tv, p, kIcacheBytes); break;
    case kModMemory: ok = psx_mod_memory_snapshot_read(p, s.length) != 0; break;
    case kGameStarted: fntrace_restore_game_started(p[0]); break;
    case kCycleScale: {
        const PsxGuestCycleScaleSnapshot snap = {get32(p), get32(p + 4), get32(p + 8)};
        psx_guest_cycle_scale_restore(&snap);
        break;
    }
    case kCpuTiming:
        // These bytes fill offsets 8 to 40, and the three single bytes follow at 41, 42 and 43, as
        // cpu_timing_section lays them out.
        std::memcpy(ctx->load_delay_countdown, p + 8, 33);
        ctx->load_delay_index = p[41];
        ctx->load_delay_armed_reg = p[42];
        ctx->load_delay_last_reg = p[43];
        ctx->load_delay_last_latency = get32(p + 44);
        // The image holds cycles still to wait, not absolute times. With a restored clock of 5000
        // and a stored 60, the unit is ready at 5060. The clock must be restored before this runs,
        // which holds for written images because kClock precedes kCpuTiming.
        ctx->gte_ready_cycle = psx_cycle_count + get32(p);
        ctx->muldiv_ready_cycle = psx_cycle_count + get32(p + 4);
        g_boot_state_cpu_timing_restored = 1;
        break;
    case kSpuCd: ok = spu_cd_snapshot_read(p, s.length) != 0; break;
    default: break;
    }
    *bucket += boot_state_mono_ms() - t0;
    return ok;
}

}  // namespace

// ---- Loaders -------------------------------------------------------------------------------------------------------
extern "C" {

double boot_state_mono_ms(void) {
    // Computed once, on the first call. At 1,000,000,000 ticks a second it is 1,000,000 ticks for
    // each millisecond.
    static const double ticks_per_ms = double(plat_perf_frequency()) / 1000.0;
    return double(plat_perf_counter()) / ticks_per_ms;
}

uint64_t boot_state_last_load_inflated_bytes(void) { return s_last_inflated; }

int boot_state_load_buffer_impl(const uint8_t* image, size_t length, uint32_t bios_identity, uint32_t entry_pc,
                                CPUState* ctx, BootStateResumePredicate predicate, int notify) {
    const double start = boot_state_mono_ms();
    s_last_inflated = 0;
    // Refused here, before the image is looked at, and without a message.
    if (!ctx || !psx_mod_snapshot_ready()) return 0;
    char reason[256];
    if (!boot_state_check_buffer(image, length, bios_identity, entry_pc, reason, sizeof reason)) {
        reject(reason[0] ? reason : "unknown");
        return 0;
    }
    Parsed parsed;
    const bool parsed_ok = parse_image(image, length, &parsed);
    // Taken before the result is tested, so that a refused image still reports how much it had
    // inflated.
    s_last_inflated = parsed.inflated_bytes;
    if (!parsed_ok) return 0;

    // The resume PC is judged before anything is written, so a refused one leaves the machine as it was.
    const uint32_t pc = get32(parsed.cpu + kPcOffset);
    if (predicate && !predicate(pc)) {
        std::fprintf(stderr, "boot_state: reject restored resume pc=0x%08X\n", pc);
        return 0;
    }

    ApplyTimes times;
    const Section* blob = nullptr;
    // Sections are applied in image order, not in id order, so any dependency between them rests
    // on the order the writer chose.
    for (uint32_t k = 0; k < parsed.count; ++k) {
        const Section& s = parsed.sections[k];
        if (s.id == kModBlob) {
            // Keeps a pointer into `parsed`, which lives until this function returns. At most one
            // blob can exist because the parse refuses a second.
            blob = &s;
            continue;
        }
        // From the first section on there is no way back: nothing saves the old state, so a
        // failure here leaves a mix of old and new. The checks in the parse pass exist to make
        // this rare.
        if (!apply_section(s, ctx, &times)) {
            std::fprintf(stderr, "boot_state: section id %u failed to apply; the machine is partly restored\n", s.id);
            return 0;
        }
    }
    // The plugins' records go last, onto a machine that is whole again; their reader's verdict was given by the
    // validation above.
    if (blob) psx_mod_snapshot_read(blob->data, blob->length);
    // Comes after both the RAM section and the plugins' records.
    overlay_watch_invalidate_after_ram_restore();
    if (notify) psx_mod_snapshot_notify_loaded(image, uint32_t(length));
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 parsed.inflate_ms, times.ram, times.vram, times.spu_ram, times.other, boot_state_mono_ms() - start,
                 length);
    return 1;
}

int boot_state_load_buffer(const uint8_t* image, size_t length, uint32_t bios_identity, uint32_t entry_pc,
                           CPUState* ctx) {
    return boot_state_load_buffer_impl(image, length, bios_identity, entry_pc, ctx, nullptr, 1);
}

int boot_state_load_buffer_checked(const uint8_t* image, size_t length, uint32_t bios_identity, uint32_t entry_pc,
                                   CPUState* ctx, BootStateResumePredicate predicate) {
    return boot_state_load_buffer_impl(image, length, bios_identity, entry_pc, ctx, predicate, 1);
}

int boot_state_load_buffer_quiet(const uint8_t* image, size_t length, uint32_t bios_identity, uint32_t entry_pc,
                                 CPUState* ctx) {
    // Differs from boot_state_load_buffer only in passing 0 for `notify`, so the mod code is not
    // told of the load.
    return boot_state_load_buffer_impl(image, length, bios_identity, entry_pc, ctx, nullptr, 0);
}

int boot_state_load_checked(const char* path, uint32_t bios_identity, uint32_t entry_pc, CPUState* ctx,
                            BootStateResumePredicate predicate) {
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 missing %s\n", path ? path : "(null)");
        return 0;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // A failed seek or ftell leaves -1, which the lower bound catches. The upper bound is tested
    // before malloc, so an oversized file costs no memory.
    if (size < long(BOOT_STATE_HEADER_BYTES) || size > long(BOOT_STATE_MAX_BYTES) || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 bad size %ld for %s\n", size, path);
        std::fclose(f);
        return 0;
    }
    uint8_t* image = static_cast<uint8_t*>(std::malloc(size_t(size)));
    // A short read counts as a failure, even when the file shrank after its size was taken.
    const bool read = image && std::fread(image, 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (!read) {
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 cannot read %s\n", path);
        std::free(image);
        return 0;
    }
    // The image stays allocated for the whole load, because stored sections are read straight out
    // of it.
    const int ok = boot_state_load_buffer_impl(image, size_t(size), bios_identity, entry_pc, ctx, predicate, 1);
    std::free(image);
    return ok;
}

int boot_state_load(const char* path, uint32_t bios_identity, uint32_t entry_pc, CPUState* ctx) {
    return boot_state_load_checked(path, bios_identity, entry_pc, ctx, nullptr);
}

}  // extern "C"
