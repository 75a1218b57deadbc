// The boot-state writer: the stream and its four sinks (file, compressed buffer, raw buffer, reused raw buffer),
// section framing with zlib level 1, the header and the sections in their fixed order, and the one-shot boot
// capture's file sink. Called by the savestate service, rewind, the self-check and the boot capture.
// Guest thread only, at an interrupt safe point.
//
// Sections: stream and sinks | framing | the image | file sink | writers
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "cdrom_spu/spu.h"
#include "core/code_tracking.h"
#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_vram_dirty.h"
#include "input/sio.h"
#include "platform/plat_file.h"
#include "psx_bios_backend.h"
#include "psx_helpers.h"
#include "state/boot_state.h"
#include "state/boot_state_internal.h"

namespace {

using namespace bs;

// ---- Stream and sinks ----------------------------------------------------------------------------------------
// The write target: a file (data null) or memory. Raw memory sinks store every section as it is and grow in
// 64 KiB steps from an exact reservation; compressed memory sinks double.
struct BootStateStream {
    std::FILE* file;
    // Owned by the stream while it writes. A growth may move it, so pointers into it hold only
    // until the next reserve that has to grow.
    uint8_t* data;
    // Bytes written so far to a memory sink; writes to a file do not change it.
    uint64_t length;
    uint64_t capacity;
    // Nonzero keeps write_section from compressing. Several writers test it together with a null
    // `file` before they write in place.
    uint32_t raw;
};

constexpr uint64_t kRawStep = 64 * 1024;
constexpr uint64_t kCompressedFirst = 256 * 1024;
constexpr uint64_t kCompressedStart = 2 * 1024 * 1024;

bool grow_to(BootStateStream* s, uint64_t capacity) {
    if (capacity > SIZE_MAX) return false;
    // When realloc fails the old block stays valid and `s->data` still points to it, so the caller
    // can free it or hand it back.
    void* p = std::realloc(s->data, size_t(capacity));
    if (!p) return false;
    s->data = static_cast<uint8_t*>(p);
    s->capacity = capacity;
    return true;
}

// The capacity a raw sink grows to for `need` bytes: the next 64 KiB multiple, or exactly `need` where rounding
// would overflow.
uint64_t raw_capacity_for(uint64_t need) {
    // A need of 65,537 bytes becomes 131,072, while exactly 65,536 stays as it is.
    return need > UINT64_MAX - (kRawStep - 1) ? need : (need + kRawStep - 1) / kRawStep * kRawStep;
}

// Room for `n` more bytes in a memory sink.
bool reserve(BootStateStream* s, uint64_t n) {
    // Checked before the addition, so that a huge length cannot wrap to a small need and pass the
    // capacity test.
    if (n > UINT64_MAX - s->length) return false;
    const uint64_t need = s->length + n;
    if (need <= s->capacity) return true;
    if (s->raw) return grow_to(s, raw_capacity_for(need));
    // Starting from 2 MiB, a need of 5 MiB leads to 4 and then 8 MiB. Doubling keeps the number of
    // reallocations low where the final compressed size is not known beforehand.
    uint64_t cap = s->capacity ? s->capacity : kCompressedFirst;
    while (cap < need) {
        if (cap > UINT64_MAX / 2) return false;
        cap *= 2;
    }
    return grow_to(s, cap);
}

bool bs_write(BootStateStream* s, const void* bytes, uint64_t n) {
    // An empty write succeeds even with a null pointer, which is how a section without payload
    // consists of its header alone.
    if (n == 0) return true;
    if (!bytes) return false;
    if (s->file) return std::fwrite(bytes, 1, size_t(n), s->file) == n;
    if (!reserve(s, n)) return false;
    std::memcpy(s->data + s->length, bytes, size_t(n));
    s->length += n;
    return true;
}

// ---- Framing -------------------------------------------------------------------------------------------------
bool write_header(BootStateStream* s, uint32_t id, uint32_t encoding, uint64_t length) {
    uint8_t h[BOOT_STATE_SECTION_HEADER_BYTES];
    put32(h, id);
    put32(h + 4, encoding);
    put64(h + 8, length);
    return bs_write(s, h, sizeof h);
}

bool write_stored(BootStateStream* s, uint32_t id, const void* data, uint64_t length) {
    if (!data && length) return false;
    return write_header(s, id, 0, length) && bs_write(s, data, length);
}

// One section: compressed (u32 length prefix, then a level-1 zlib stream) when the sink compresses and the
// payload is long enough to gain, else stored. A compression that cannot run falls back to stored.
bool write_section(BootStateStream* s, uint32_t id, const void* data, uint64_t length) {
    if (!data && length) return false;
    // The inflated length is stored as a 32-bit prefix, so a payload of 4 GiB or more cannot be
    // compressed and goes out stored.
    if (!s->raw && length >= kSmallestCompressed && length < (uint64_t(1) << 32)) {
        const uLong bound = compressBound(uLong(length));
        uint8_t* packed = static_cast<uint8_t*>(std::malloc(size_t(bound) + 4));
        if (packed) {
            uLongf packed_len = bound;
            // The first 4 bytes are left free for the length prefix. packed_len enters as the room
            // available and returns as the compressed size.
            if (compress2(packed + 4, &packed_len, static_cast<const Bytef*>(data), uLong(length), 1) == Z_OK) {
                put32(packed, uint32_t(length));
                // The section length includes the prefix: a stream of 1000 bytes is announced as
                // 1004. Once the header has gone out there is no falling back to a stored section,
                // so a failed write is returned as it is.
                const bool ok = write_header(s, id, 1, uint64_t(packed_len) + 4) && bs_write(s, packed, packed_len + 4);
                std::free(packed);
                return ok;
            }
            std::free(packed);
        }
    }
    return write_stored(s, id, data, length);
}

// A stored section reserved in place in a raw memory sink, for its owner to write straight into; null when the
// sink cannot grow.
uint8_t* bs_raw_payload(BootStateStream* s, uint32_t id, uint64_t length) {
    if (length > UINT64_MAX - BOOT_STATE_SECTION_HEADER_BYTES) return nullptr;
    // Header and payload are reserved together. The header write then finds its room and cannot
    // move the buffer, and the pointer taken below stays good for the whole payload.
    if (!reserve(s, BOOT_STATE_SECTION_HEADER_BYTES + length) || !write_header(s, id, 0, length)) return nullptr;
    uint8_t* p = s->data + s->length;
    // The payload counts as written before its owner has filled it, so the caller must fill all
    // `length` bytes before the image is used.
    s->length += length;
    return p;
}

// A section whose owner writes `size` bytes through `fill`: in place in a raw sink, else through a scratch buffer.
template <typename Fill>
bool write_device_section(BootStateStream* s, uint32_t id, uint64_t size, Fill fill) {
    // In place saves a buffer and a copy, but works only where the bytes need no compression and
    // the sink is memory.
    if (s->raw && !s->file) {
        uint8_t* p = bs_raw_payload(s, id, size);
        if (!p) return false;
        if (size) fill(p);
        return true;
    }
    // malloc(0) may return null, which would look like a failure, so an empty section asks for one
    // byte.
    uint8_t* tmp = static_cast<uint8_t*>(std::malloc(size ? size_t(size) : 1));
    if (!tmp) return false;
    if (size) fill(tmp);
    const bool ok = write_section(s, id, tmp, size);
    std::free(tmp);
    return ok;
}

bool write_vram_section_full(BootStateStream* s) {
    // The pixels come from the backend here and the mirror is not touched; the figures for the
    // last save are set to a full copy.
    vram_mirror_note_full_copy();
    // The transfer writes 16-bit pixels, so the payload must start at an even address. After an
    // odd number of bytes the pixels go through the aligned scratch buffer below instead.
    if (s->raw && !s->file && (s->length & 1) == 0) {
        uint8_t* p = bs_raw_payload(s, kVram, kVramBytes);
        if (!p) return false;
        gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(p));
        return true;
    }
    uint16_t* tmp = static_cast<uint16_t*>(std::malloc(kVramBytes));
    if (!tmp) return false;
    gr_vram_transfer_out(0, 0, 1024, 512, tmp);
    const bool ok = write_section(s, kVram, tmp, kVramBytes);
    std::free(tmp);
    return ok;
}

// ---- The image ---------------------------------------------------------------------------------------------------
void cpu_section(const CPUState* ctx, uint8_t out[kCpuBytes]) {
    std::memcpy(out, ctx, kCpuBytes);
    const size_t lzcr = offsetof(CPUState, cop2_data) + 31 * 4;
    // Word 31 of cop2_data, at byte 31 * 4 = 124 of that array, is derived from word 30 here
    // instead of being copied. The image therefore holds a matching pair whatever the context had,
    // and the context itself is not changed.
    put32(out + lzcr, lzcr_of(ctx->cop2_data[30]));
}

void irq_section(uint8_t out[kIrqBytes]) {
    put32(out, i_stat);
    put32(out + 4, i_mask);
    put32(out + 8, interrupts_get_cycles_since_vblank());
}

void timers_section(uint8_t out[kTimersBytes]) {
    uint16_t counters[3], targets[3];
    uint32_t modes[3], latches[3], remainders[3];
    timers_get_snapshot(counters, modes, targets, latches, remainders);
    uint8_t* p = out;
    // Low byte first, without padding, 48 bytes in all. apply_timers reads the same order at fixed
    // offsets.
    for (uint16_t v : counters) *p++ = uint8_t(v), *p++ = uint8_t(v >> 8);
    for (uint32_t v : modes) put32(p, v), p += 4;
    for (uint16_t v : targets) *p++ = uint8_t(v), *p++ = uint8_t(v >> 8);
    for (uint32_t v : latches) put32(p, v), p += 4;
    for (uint32_t v : remainders) put32(p, v), p += 4;
}

// Turns an absolute cycle into the wait that is left. Ready at 1060 with the clock at 1000 gives
// 60; a time already reached gives 0, and a wait beyond 32 bits is held at UINT32_MAX.
uint32_t cycles_until(uint64_t ready) {
    if (ready <= psx_cycle_count) return 0;
    const uint64_t d = ready - psx_cycle_count;
    return d > UINT32_MAX ? UINT32_MAX : uint32_t(d);
}

void cpu_timing_section(const CPUState* ctx, uint8_t out[kCpuTimingBytes]) {
    put32(out, cycles_until(ctx->gte_ready_cycle));
    put32(out + 4, cycles_until(ctx->muldiv_ready_cycle));
    std::memcpy(out + 8, ctx->load_delay_countdown, 33);
    out[41] = ctx->load_delay_index;
    out[42] = ctx->load_delay_armed_reg;
    out[43] = ctx->load_delay_last_reg;
    put32(out + 44, ctx->load_delay_last_latency);
}

// Everything but the header and sections 1-22 themselves: the exact size of a raw image taken now.
uint64_t raw_image_bytes(bool cycle_scale, uint32_t mod_memory, uint32_t blob) {
    // Has to name each section write_image can produce. If one is left out, the reservation falls
    // short and the buffer is reallocated in the middle of the image.
    uint64_t n = kFixedImageBytes + memory_get_ram_bytes() + gpu_snapshot_bytes() + spu_snapshot_bytes() +
                 spu_get_ram_bytes() + cdrom_snapshot_bytes() + dma_snapshot_bytes() + sio_snapshot_bytes() +
                 mdec_snapshot_bytes() + 4ull * dirty_ram_get_bitmap_word_count() + spu_cd_snapshot_bytes();
    if (cycle_scale) n += BOOT_STATE_SECTION_HEADER_BYTES + kCycleScaleBytes;
    if (mod_memory) n += BOOT_STATE_SECTION_HEADER_BYTES + uint64_t(mod_memory);
    if (blob) n += BOOT_STATE_SECTION_HEADER_BYTES + uint64_t(blob);
    return n;
}

bool write_image(BootStateStream* s, CPUState* ctx, uint32_t bios_identity, uint32_t entry_pc, uint32_t* blob,
                 uint32_t blob_size) {
    const uint32_t mod_memory = psx_mod_memory_snapshot_bytes();
    const bool cycle_scale = psx_guest_cycle_scale_config() != 1;
    const bool has_blob = blob && blob_size;
    // One reservation before the first byte, so a raw image normally needs no further growth, and
    // a reused buffer that is large enough needs none at all.
    if (s->raw && !s->file) {
        const uint64_t need = raw_image_bytes(cycle_scale, mod_memory, has_blob ? blob_size : 0);
        if (s->capacity < need && !grow_to(s, raw_capacity_for(need))) return false;
    }

    uint8_t header[BOOT_STATE_HEADER_BYTES];
    put32(header, BOOT_STATE_MAGIC);
    // An image with a blob is always version 10, because the loader refuses a blob in a lower
    // version and demands one from 10 on.
    put32(header + 4, has_blob ? 10u : BOOT_STATE_VERSION);
    put32(header + 8, bios_identity);
    put32(header + 12, entry_pc);
    put32(header + 16, PSX_BIOS_MODULE_CODEGEN_HASH);
    put32(header + 20, BOOT_STATE_ABI_TAG);
    put32(header + 24, BOOT_STATE_CODEGEN_VERSION);
    // The 19 sections written each time, plus one for each optional one. With mod memory and a
    // cycle scale but no blob this is 21. It must match the writes below, since the loader reads
    // exactly this many headers.
    put32(header + 28, 19u + (mod_memory ? 1 : 0) + (cycle_scale ? 1 : 0) + (has_blob ? 1 : 0));
    put32(header + 32, current_cookie());
    if (!bs_write(s, header, sizeof header)) return false;

    uint8_t cpu[kCpuBytes], irq[kIrqBytes], timers[kTimersBytes], clock[kClockBytes], timing[kCpuTimingBytes];
    cpu_section(ctx, cpu);
    if (!write_section(s, kCpu, cpu, kCpuBytes)) return false;
    const uint8_t* ram = memory_get_ram_ptr();
    if (!ram || !write_section(s, kRam, ram, memory_get_ram_bytes())) return false;
    const uint8_t* spad = memory_get_scratchpad_ptr();
    if (!spad || !write_section(s, kScratchpad, spad, kScratchpadBytes)) return false;
    if (mod_memory && !write_device_section(s, kModMemory, mod_memory, psx_mod_memory_snapshot_write)) return false;
    irq_section(irq);
    if (!write_section(s, kIrq, irq, kIrqBytes)) return false;
    timers_section(timers);
    // Stored in each kind of sink, as are the game-started and cycle-scale sections further down.
    if (!write_stored(s, kTimers, timers, kTimersBytes)) return false;
    // Must stay ahead of the CPU timing section, whose waits the loader adds to the restored
    // clock.
    put64(clock, psx_cycle_count);
    if (!write_section(s, kClock, clock, kClockBytes)) return false;
    if (!write_device_section(s, kGpu, gpu_snapshot_bytes(), gpu_snapshot_write)) return false;
    // Only raw memory images go through the mirror, whose sync also consumes the dirty rows. File
    // and compressed images read all of VRAM and leave the rows marked for the next raw one.
    if (s->raw && !s->file && gpu_vram_dirty_tracking()) {
        if (!write_section(s, kVram, vram_mirror_sync_for_save(), kVramBytes)) return false;
    } else if (!write_vram_section_full(s)) {
        return false;
    }
    if (!write_device_section(s, kSpu, spu_snapshot_bytes(), spu_snapshot_write)) return false;
    const uint8_t* spu_ram = spu_get_ram_ptr();
    if (!spu_ram || !write_section(s, kSpuRam, spu_ram, spu_get_ram_bytes())) return false;
    if (!write_device_section(s, kCdrom, cdrom_snapshot_bytes(), cdrom_snapshot_write)) return false;
    if (!write_device_section(s, kDma, dma_snapshot_bytes(), dma_snapshot_write)) return false;
    if (!write_device_section(s, kSio, sio_snapshot_bytes(), sio_snapshot_write)) return false;
    if (!write_device_section(s, kMdec, mdec_snapshot_bytes(), mdec_snapshot_write)) return false;
    if (!write_section(s, kIcache, g_psx_icache_tv, kIcacheBytes)) return false;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    // Each word goes through put32 so that the bytes follow the format the loader reads with
    // get32. `words` is captured by value and also sets the section size, which keeps the two
    // equal.
    if (!write_device_section(s, kDirty, 4ull * words, [words](uint8_t* p) {
            for (uint32_t i = 0; i < words; ++i) put32(p + 4 * i, dirty_ram_get_bitmap_word(i));
        }))
        return false;
    // Three zero bytes fill the section up to 4; the loader refuses other values there and a flag
    // above 1.
    uint8_t started[kGameStartedBytes] = {uint8_t(fntrace_is_game_started() ? 1 : 0), 0, 0, 0};
    if (!write_stored(s, kGameStarted, started, kGameStartedBytes)) return false;
    if (!write_device_section(s, kSpuCd, spu_cd_snapshot_bytes(), spu_cd_snapshot_write)) return false;
    cpu_timing_section(ctx, timing);
    if (!write_section(s, kCpuTiming, timing, kCpuTimingBytes)) return false;
    if (cycle_scale) {
        PsxGuestCycleScaleSnapshot snap;
        psx_guest_cycle_scale_snapshot(&snap);
        uint8_t scale[kCycleScaleBytes];
        put32(scale, snap.frac);
        put32(scale + 4, snap.gate_open);
        put32(scale + 8, snap.ram_gate_open);
        if (!write_stored(s, kCycleScale, scale, kCycleScaleBytes)) return false;
    }
    if (has_blob && !write_section(s, kModBlob, blob, blob_size)) return false;
    return true;
}

// The whole write: refused while a mod snapshot is not ready; devices brought to now; the blob taken and freed.
bool boot_state_save_to(BootStateStream* s, CPUState* ctx, uint32_t bios_identity, uint32_t entry_pc) {
    if (!ctx || !psx_mod_snapshot_ready()) return false;
    // These steps finish pending work before any size or byte is taken. write_image asks the
    // owners for their sizes once for the reservation and again for each section, so the state has
    // to stand still from here on.
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
    psx_devices_settle();  // a quiet service may have left the devices where they stood
    spu_catch_up();
    uint32_t* blob = nullptr;
    uint32_t blob_size = 0;
    // The capture hands over a block from malloc. It is freed on failure too, as it may have been
    // set by then, and freeing null does nothing.
    if (!psx_mod_snapshot_capture(&blob, &blob_size)) {
        std::free(blob);
        return false;
    }
    const bool ok = write_image(s, ctx, bios_identity, entry_pc, blob, blob_size);
    std::free(blob);
    return ok;
}

// ---- File sink -------------------------------------------------------------------------------------------------
std::atomic<uint32_t> s_tmp_counter{0};

}  // namespace

namespace bs {

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    // For "save.bin" in process 1234 the first name is ".save.bin.tmp.1234.0". The counter
    // separates several saves of one process. Staying in the target's directory keeps the later
    // rename on one file system.
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp.";
    name += std::to_string(::getpid());
    name += '.';
    name += std::to_string(s_tmp_counter.fetch_add(1));
    return target.parent_path() / name;
}

void sweep_stale_temporaries(const std::filesystem::path& dir, const std::string& name_prefix) {
    std::error_code ec;
    const std::string prefix = "." + name_prefix;
    // Uses the error-code forms, so a missing or unreadable directory ends the sweep instead of
    // throwing.
    for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Searched from the end, so a target whose own name contains ".tmp." still yields the
        // process id of the last marker. The test against the prefix length makes sure the marker
        // lies behind the name, not inside it.
        const size_t tmp = name.rfind(".tmp.");
        if (name.compare(0, prefix.size(), prefix) != 0 || tmp == std::string::npos || tmp < prefix.size()) continue;
        // Conversion stops at the dot before the counter: "1234.0" gives 1234. Text that is no
        // number gives 0 and is skipped below, which also keeps 0 and negative values away from
        // kill, where they would address process groups.
        const long pid = std::strtol(name.c_str() + tmp + 5, nullptr, 10);
        // Files of this process are left alone, since another save may still be writing one.
        if (pid <= 0 || pid == long(::getpid())) continue;
        // Signal 0 delivers nothing and only tests whether the process exists. ESRCH means it is
        // gone; a refusal for lack of permission means it is alive, so its file stays.
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) ::unlink(it->path().c_str());
    }
}

// Writes the image into a new temporary file beside `path`, syncs it and renames it over the target; the
// temporary goes on any failure, and the previous file stays until the rename.
bool save_file(CPUState* ctx, uint32_t bios_identity, uint32_t entry_pc, const char* path) {
    if (!path || !*path) return false;
    const std::filesystem::path target(path);
    const std::filesystem::path tmp = temporary_beside(target);
    // O_EXCL makes the call fail if the name already exists, so an existing file is never
    // overwritten or shared.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "boot_state: cannot create a temporary file beside %s\n", path);
        return false;
    }
    // The stream writes through its own descriptor; the original one stays open for the commit below.
    const int stream_fd = ::dup(fd);
    // fclose closes the descriptor it was given, so the stream gets the duplicate. Both refer to
    // the same open file, and `fd` still reaches the finished data.
    std::FILE* f = stream_fd >= 0 ? ::fdopen(stream_fd, "wb") : nullptr;
    if (!f) {
        if (stream_fd >= 0) ::close(stream_fd);
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    // A file sink that is not raw, so long sections are compressed.
    BootStateStream s = {f, nullptr, 0, 0, 0};
    bool ok = boot_state_save_to(&s, ctx, bios_identity, entry_pc);
    // The last buffered bytes may only be written here, so a full disk can show up at this point;
    // the image must not be committed then.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    std::string err;
    if (!plat_commit_move(fd, tmp, target, true, &err)) {
        std::fprintf(stderr, "boot_state: %s\n", err.c_str());
        return false;
    }
    // Runs only after a successful commit, and clears what earlier processes left behind for this
    // target.
    sweep_stale_temporaries(target.parent_path(), target.filename().string());
    return true;
}

}  // namespace bs

// ---- Writers -------------------------------------------------------------------------------------------------------
extern "C" {

int boot_state_save(CPUState* ctx, uint32_t bios_identity, uint32_t entry_pc, const char* path) {
    return bs::save_file(ctx, bios_identity, entry_pc, path) ? 1 : 0;
}

int boot_state_save_buffer(CPUState* ctx, uint32_t bios_identity, uint32_t entry_pc, uint8_t** out,
                           size_t* out_length) {
    if (!out || !out_length) return 0;
    *out = nullptr;
    *out_length = 0;
    // On success the caller owns the buffer and releases it with free. On failure it is freed here
    // and the outputs stay null and 0.
    BootStateStream s = {nullptr, nullptr, 0, 0, 0};
    if (!grow_to(&s, kCompressedStart) || !boot_state_save_to(&s, ctx, bios_identity, entry_pc)) {
        std::free(s.data);
        return 0;
    }
    *out = s.data;
    *out_length = size_t(s.length);
    return 1;
}

int boot_state_save_buffer_raw(CPUState* ctx, uint32_t bios_identity, uint32_t entry_pc, uint8_t** out,
                               size_t* out_length) {
    if (!out || !out_length) return 0;
    *out = nullptr;
    *out_length = 0;
    // Starts without memory; write_image makes the first allocation once it has worked out the
    // exact size.
    BootStateStream s = {nullptr, nullptr, 0, 0, 1};
    if (!boot_state_save_to(&s, ctx, bios_identity, entry_pc)) {
        std::free(s.data);
        return 0;
    }
    *out = s.data;
    *out_length = size_t(s.length);
    return 1;
}

int boot_state_capture_raw(CPUState* ctx, uint32_t bios_identity, uint32_t entry_pc, uint8_t** buffer,
                           size_t* capacity, size_t* out_length) {
    if (!buffer || !capacity || !out_length) return 0;
    // The pair must agree: both empty for a first call, or a buffer with its real capacity. The
    // buffer has to come from malloc or from an earlier call, since it may be passed to realloc.
    if ((*buffer == nullptr) != (*capacity == 0)) return 0;
    BootStateStream s = {nullptr, *buffer, 0, *capacity, 1};
    // The pointer and capacity are handed back after a failure as well, because a growth may have
    // moved the buffer and the caller's old pointer would then be dangling. The length is set only
    // on success.
    const bool ok = boot_state_save_to(&s, ctx, bios_identity, entry_pc);
    *buffer = s.data;
    *capacity = size_t(s.capacity);
    if (!ok) return 0;
    *out_length = size_t(s.length);
    return 1;
}

}  // extern "C"
