// State digests over the CPU context, the core and every device snapshot, with the grow-only scratch buffers the
// snapshots are written into. Called by the rollback self-check and the netplay layer. Guest thread only.
#include "state/state_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "cdrom_spu/spu.h"
#include "core/code_tracking.h"
#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "disc/disc_checksum.h"
#include "gpu/gpu.h"
#include "input/sio.h"

// Reduces the running machine to CRC values that two runs or two machines can compare. Plain core
// state is hashed field by field; device state is first serialised by the device's own snapshot
// writer into a reusable scratch buffer and hashed there. The narrow digests feed the wider ones
// as 32-bit words: SPU and MDEC go into aux, aux with four others into the baseline extension, and
// core with CD-ROM into master. The order in which values are fed is part of each result, so
// compared builds must agree on it.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "digests hash host words as their little-endian bytes");

namespace {

// A CRC over a list of items: started at all ones, inverted at the end.
struct Crc {
    // The register is kept uninverted between calls, so any number of items can be chained. With
    // nothing added, done() gives ~0xFFFFFFFF = 0, which is what an empty dirty bitmap yields.
    uint32_t reg = 0xFFFFFFFFu;
    void bytes(const void* p, size_t n) { reg = crc32_update(reg, p, n); }
    void u32(uint32_t v) { bytes(&v, 4); }
    void u64(uint64_t v) { bytes(&v, 8); }
    uint32_t done() const { return ~reg; }
};

std::vector<uint8_t> s_cdrom_scratch, s_gpu_scratch, s_sio_scratch, s_sio_parts_scratch, s_shared_scratch;

// The scratch grown to `n` bytes (at least one), or null when it cannot grow.
uint8_t* scratch(std::vector<uint8_t>& v, size_t n) {
    // Growing may move the buffer, so pointers from an earlier call on the same vector must not be
    // kept. Bytes past `n` can be left over from a larger snapshot, which is why callers hash `n`
    // bytes and not the vector's size. A failed allocation becomes null, and the callers turn that
    // into zero results.
    try {
        if (v.size() < (n ? n : 1)) v.resize(n ? n : 1);
    } catch (...) {
        return nullptr;
    }
    return v.data();
}

// -1 means the environment has not been read yet; afterwards it holds 0 or 1. Caching also keeps
// the notice on stderr to one print per read.
int s_spu_regs_only = -1;

bool spu_regs_only() {
    if (s_spu_regs_only < 0) {
        const char* v = std::getenv("PSX_RB_SPU_DIG_REGS_ONLY");
        s_spu_regs_only = v && std::strcmp(v, "1") == 0;
        if (s_spu_regs_only)
            std::fprintf(stderr,
                         "tovrik: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \xE2\x80\x94 skip SPU RAM in "
                         "spu/aux)\n");
    }
    return s_spu_regs_only != 0;
}

// crc32_compute of a device snapshot written into `buf` (0 when the scratch cannot grow); `*empty` tells whether
// the snapshot had no bytes.
template <typename Size, typename Write>
uint32_t snapshot_crc(std::vector<uint8_t>& buf, Size size, Write write, bool* empty = nullptr) {
    const size_t n = size_t(size());
    // Set before the scratch is requested, so the flag is valid even when the function gives up
    // and returns 0.
    if (empty) *empty = n == 0;
    uint8_t* p = scratch(buf, n);
    if (!p) return 0;
    if (n) write(p);
    return crc32_compute(p, n);
}

uint32_t spu_snapshot_crc(bool* empty) {
    // SPU, MDEC and DMA snapshots take turns in one buffer. This works because each CRC is
    // finished before the next snapshot is written; code needing two of these snapshots at once
    // needs separate buffers.
    return snapshot_crc(s_shared_scratch, spu_snapshot_bytes, spu_snapshot_write, empty);
}

uint32_t mdec_snapshot_crc(bool* empty) {
    return snapshot_crc(s_shared_scratch, mdec_snapshot_bytes, mdec_snapshot_write, empty);
}

}  // namespace

extern "C" {

void netplay_digest_env_reset(void) { s_spu_regs_only = -1; }

void netplay_core_digest_parts(const CPUState* ctx, NetplayCoreDigestParts* out) {
    if (!out) return;
    *out = NetplayCoreDigestParts{};
    if (!ctx) return;

    // Members are added one by one, so struct padding and unlisted members of the context cannot
    // cause a difference. Of cop0 only registers 12, 13 and 14 count, in MIPS numbering status,
    // cause and exception PC.
    Crc cpu;
    cpu.bytes(ctx->gpr, sizeof ctx->gpr);
    cpu.u32(ctx->pc);
    cpu.u32(ctx->hi);
    cpu.u32(ctx->lo);
    cpu.u32(ctx->cop0[12]);
    cpu.u32(ctx->cop0[13]);
    cpu.u32(ctx->cop0[14]);
    cpu.bytes(ctx->cop2_data, sizeof ctx->cop2_data);
    cpu.bytes(ctx->cop2_ctrl, sizeof ctx->cop2_ctrl);
    out->cpu = cpu.done();

    Crc clock;
    clock.u64(psx_cycle_count);
    clock.u32(i_stat);
    clock.u32(i_mask);
    clock.u32(interrupts_get_cycles_since_vblank());
    clock.bytes(g_psx_icache_tv, sizeof g_psx_icache_tv);
    out->clock = clock.done();

    uint16_t counters[3], targets[3];
    uint32_t modes[3], latches[3], remainders[3];
    timers_get_snapshot(counters, modes, targets, latches, remainders);
    Crc timers;
    timers.bytes(counters, sizeof counters);
    timers.bytes(modes, sizeof modes);
    timers.bytes(targets, sizeof targets);
    timers.bytes(latches, sizeof latches);
    timers.bytes(remainders, sizeof remainders);
    out->timers = timers.done();

    const uint8_t* ram = memory_get_ram_ptr();
    out->ram = ram ? crc32_compute(ram, memory_get_ram_bytes()) : 0;

    Crc dirty;
    for (uint32_t i = 0, n = dirty_ram_get_bitmap_word_count(); i < n; ++i) dirty.u32(dirty_ram_get_bitmap_word(i));
    out->dirty = dirty.done();

    Crc combined;
    // Hashes the five part CRCs, not the state again, so `combined` covers 20 bytes. With a mod
    // digest it covers 24, so a side that has one and a side that has none feed different input
    // even if the rest of the machine is equal.
    for (uint32_t v : {out->cpu, out->clock, out->timers, out->ram, out->dirty}) combined.u32(v);
    if (psx_mod_netplay_has_state_digest()) {
        out->mod = psx_mod_netplay_state_digest();
        combined.u32(out->mod);
    }
    out->combined = combined.done();
}

uint32_t netplay_core_digest(const CPUState* ctx) {
    NetplayCoreDigestParts parts;
    netplay_core_digest_parts(ctx, &parts);
    return parts.combined;
}

uint32_t netplay_av_digest(void) {
    const size_t n = gpu_snapshot_bytes();
    uint8_t* p = scratch(s_gpu_scratch, n);
    if (!p) return 0;
    // The snapshot is a copy in the scratch, so the bytes cleared below do not change the GPU's
    // own state.
    gpu_snapshot_write(p);
    // The last three words are the 24-bit display's upload and present-hold bookkeeping, host presentation state
    // that two machines showing the same picture need not share.
    if (n > 11) std::memset(p + n - 12, 0, 12);
    Crc c;
    c.bytes(p, n);
    // VRAM is hashed in place, 1024 * 512 * 2 = 1048576 bytes; without a VRAM pointer the digest
    // covers the register snapshot alone.
    if (const uint16_t* vram = gpu_get_vram()) c.bytes(vram, 1024 * 512 * 2);
    return c.done();
}

uint32_t netplay_cdrom_digest(void) {
    bool empty = true;
    const uint32_t crc = snapshot_crc(s_cdrom_scratch, cdrom_snapshot_bytes, cdrom_snapshot_write, &empty);
    return empty ? 0 : crc;
}

uint32_t netplay_spu_regs_digest(void) { return spu_snapshot_crc(nullptr); }

uint32_t netplay_spu_digest(void) {
    bool empty = true;
    const uint32_t regs = spu_snapshot_crc(&empty);
    Crc c;
    // The register CRC goes in as one word. Even with SPU RAM left out, the result is therefore a
    // CRC of a CRC and is not comparable with netplay_spu_regs_digest.
    c.u32(empty ? 0 : regs);
    const uint8_t* ram = spu_get_ram_ptr();
    if (!spu_regs_only() && ram) c.bytes(ram, spu_get_ram_bytes());
    return c.done();
}

uint32_t netplay_mdec_digest(void) { return mdec_snapshot_crc(nullptr); }

uint32_t netplay_aux_digest(void) {
    const uint32_t spu = netplay_spu_digest();
    bool empty = true;
    const uint32_t mdec = mdec_snapshot_crc(&empty);
    Crc c;
    c.u32(spu);
    c.u32(empty ? 0 : mdec);
    return c.done();
}

uint32_t netplay_spad_digest(void) {
    const uint8_t* spad = memory_get_scratchpad_ptr();
    return spad ? crc32_compute(spad, PSX_SCRATCHPAD_BYTES) : 0;
}

uint32_t netplay_dma_digest(void) {
    return snapshot_crc(s_shared_scratch, dma_snapshot_bytes, dma_snapshot_write);
}

uint32_t netplay_sio_digest(void) {
    const size_t n = sio_snapshot_bytes();
    uint8_t* p = scratch(s_sio_scratch, n);
    if (!p) return 0;
    sio_snapshot_write(p);
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    // Section ends are offsets from the start of the snapshot, and ends[3] closes the pacing
    // section. With n = 100 and ends[3] = 90, the first 90 bytes are hashed, so a difference
    // confined to the tail does not show here but does in netplay_sio_digest_parts.
    return crc32_compute(p, ends[4] == n && ends[3] <= n ? ends[3] : n);
}

uint32_t netplay_sio_digest_parts(NetplaySioDigestParts* out) {
    NetplaySioDigestParts parts = {};
    const size_t n = sio_snapshot_bytes();
    uint8_t* p = scratch(s_sio_parts_scratch, n);
    if (p) {
        sio_snapshot_write(p);
        uint32_t ends[5];
        sio_snapshot_section_ends(ends);
        bool fits = ends[4] == n;
        // The ends must not decrease, or the unsigned length `ends[i] - begin` would wrap to a
        // huge value. Equal neighbours are fine and mean an empty section.
        for (int i = 0; i < 4 && fits; ++i) fits = ends[i] <= ends[i + 1];
        if (fits) {
            uint32_t* fields[5] = {&parts.regs, &parts.pads, &parts.cards, &parts.pacing, &parts.tail};
            uint32_t begin = 0;
            for (int i = 0; i < 5; ++i) {
                *fields[i] = crc32_compute(p + begin, ends[i] - begin);
                begin = ends[i];
            }
        }
    }
    if (out) *out = parts;
    return parts.tail;
}

uint32_t netplay_baseline_ext_digest(void) {
    // A braced list is evaluated left to right, so the order of the calls and of the hashed words
    // is fixed.
    const uint32_t parts[5] = {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(),
                               netplay_dma_digest(), netplay_sio_digest()};
    Crc c;
    for (uint32_t v : parts) c.u32(v);
    return c.done();
}

uint32_t netplay_master_digest(const CPUState* ctx) {
    // Returns before the CD-ROM is hashed; otherwise a null context would still produce a CRC that
    // looks like a real one.
    if (!ctx) return 0;
    Crc c;
    c.u32(netplay_core_digest(ctx));
    c.u32(netplay_cdrom_digest());
    return c.done();
}

}  // extern "C"
