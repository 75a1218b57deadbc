// Mod memory arenas (1 MiB at 0x1F000000, 8 MiB GPU DMA arena at 0x00800000), their snapshot section, host draw
// ranges, GPU packet keys and the render-pass store router with its page undo log.
// Called by mods and plugins, the bus, GPU DMA, savestates and render passes. Emulation thread.
#include <cstdlib>
#include <cstring>

#include "core/machine_hook_calls.h"
#include "core/machine_renderer_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/lockstep_api.h"
#include "psx_helpers.h"

// Hands out guest memory from two host arrays, tells whether a guest address lies in the allocated
// part, and lets a render pass write there and be undone. Each arena has one `used` mark that
// rises with allocations and returns to zero when a session is cleared; containment checks, the
// hash and snapshots cover only bytes below it. Stores, host writes and snapshot loads made during
// a render pass first copy the touched pages into a log, from which the rollback restores them.
alignas(64) uint8_t g_mod_memory[0x100000];
alignas(64) uint8_t g_mod_gpu_dma_memory[0x800000];

static constexpr uint32_t kModCap = 0x100000, kGpuCap = 0x800000, kPage = 4096;
// 0x100000 / 4096 = 256, so page 3 of the GPU arena has bit 259.
static constexpr uint32_t kModPages = kModCap / kPage;  // bits 0-255; GPU arena pages follow

// One undo entry. `page` points into a static arena, so it stays valid when the log itself is
// moved by realloc.
struct RenderPassPageSave {
    uint8_t* page;
    uint32_t bit;
    uint8_t bytes[kPage];
};
static RenderPassPageSave* s_rp_mod_log = nullptr;
static uint32_t s_rp_mod_n = 0, s_rp_mod_cap = 0;
// One bit per page of both arenas: 256 + 2048 = 2304 bits, or 288 bytes. Enlarging either arena
// needs a larger map.
static uint8_t s_rp_mod_bits[288];

extern "C" {
uint32_t mod_memory_used = 0, mod_gpu_dma_memory_used = 0;
uint64_t g_render_pass_mod_pages = 0;
uint64_t g_render_pass_dropped_writes[6] = {};
PsxHostDrawRange s_host_draw[2] = {};
const uint8_t* s_host_draw_view[2] = {};
uint64_t s_host_draw_nodes = 0, s_host_draw_words = 0;
}

// ---- Allocation ------------------------------------------------------------------------------------------------------
static uint32_t arena_alloc(uint8_t* mem, uint32_t* used, uint32_t cap, uint32_t length, uint32_t alignment) {
    // UINT32_MAX reports a refusal because 0 is a valid offset; the mark is then left as it was.
    if (length == 0 || alignment > 4096) return UINT32_MAX;
    if (alignment == 0) alignment = 1;
    if (alignment & (alignment - 1)) return UINT32_MAX;
    // Rounds up in 64 bits so the sum cannot wrap. With 5 bytes used and alignment 16, (5 + 15) &
    // ~15 gives 16, and a length of 8 moves the mark to 24.
    uint64_t offset = (uint64_t(*used) + alignment - 1) & ~uint64_t(alignment - 1);
    if (offset > cap || cap - offset < length) return UINT32_MAX;
    std::memset(mem + offset, 0, length);
    *used = uint32_t(offset + length);
    return uint32_t(offset);
}

extern "C" uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment) {
    uint32_t o = arena_alloc(g_mod_memory, &mod_memory_used, kModCap, length, alignment);
    // Offsets stay below 0x100000, so the OR acts as an addition. The base is a multiple of 4096,
    // which keeps the alignment of the offset true for the guest address; 0 means failure.
    return o == UINT32_MAX ? 0 : (0x9F000000u | o);
}

extern "C" uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment) {
    uint32_t o = arena_alloc(g_mod_gpu_dma_memory, &mod_gpu_dma_memory_used, kGpuCap, length, alignment);
    return o == UINT32_MAX ? 0 : (0x80800000u + o);
}

// ---- Containment and keys ------------------------------------------------------------------------------------------
static bool gpu_arena_offset(uint32_t addr, uint32_t length, uint32_t* out) {
    // Compares bits 23 to 28 and ignores the top three, so every segment alias matches: 0x80800010
    // gives 1 here and offset 0x10 below.
    if (length == 0 || ((addr >> 23) & 0x3F) != 1 || mod_gpu_dma_memory_used > kGpuCap) return false;
    uint32_t o = (addr & 0xFFFFFFu) - 0x800000u;
    // The first test keeps the subtraction from wrapping; the second demands that the whole range
    // is allocated, not just its start.
    if (mod_gpu_dma_memory_used < o || mod_gpu_dma_memory_used - o < length) return false;
    *out = o;
    return true;
}

extern "C" int psx_mod_gpu_dma_memory_contains(uint32_t addr, uint32_t length) {
    uint32_t o;
    return gpu_arena_offset(addr, length, &o) ? 1 : 0;
}

extern "C" const uint8_t* psx_mod_gpu_dma_read_view(uint32_t addr, uint32_t length) {
    uint32_t o;
    return gpu_arena_offset(addr, length, &o) ? g_mod_gpu_dma_memory + o : nullptr;
}

static uint32_t packet_key(uint32_t a, bool arena_candidate) {
    if (arena_candidate && mod_gpu_dma_memory_used <= kGpuCap) {
        // A word counts as arena memory only if all four bytes are allocated; otherwise it folds
        // into RAM. With 0x20 bytes allocated, 0x80800013 gives 0x800010, while 0x80800020 gives
        // 0x20 under the RAM mask.
        uint32_t o = (a & 0xFFFFFCu) - 0x800000u;
        if (mod_gpu_dma_memory_used >= o && mod_gpu_dma_memory_used - o >= 4) return a & 0xFFFFFCu;
    }
    return a & g_psx_ram_mask & 0x7FFFFCu;
}

// Needs bits 24 to 28 clear as well, so 0x01800010 is keyed as RAM here, whereas
// psx_mod_gpu_dma_resolve_address, looking at bit 23 alone, still tries the arena.
extern "C" uint32_t psx_gpu_packet_key(uint32_t a) { return packet_key(a, (a & 0x1F800000u) == 0x00800000u); }
extern "C" uint32_t psx_mod_gpu_dma_resolve_address(uint32_t a) { return packet_key(a, (a & 0x800000u) != 0); }

// ---- Render-pass page log ----------------------------------------------------------------------------------------------
// Saves the page before its first change in this pass; false when the log cannot grow (the change must not happen).
static bool rp_save_page(uint8_t* page, uint32_t bit) {
    // The first copy must stand: a second one would already hold changes made by the pass.
    if (s_rp_mod_bits[bit >> 3] & (1u << (bit & 7))) return true;
    if (s_rp_mod_n == s_rp_mod_cap) {
        uint32_t cap = s_rp_mod_cap ? s_rp_mod_cap * 2 : 64;
        void* grown = std::realloc(s_rp_mod_log, size_t(cap) * sizeof(RenderPassPageSave));
        // The old log and the page's clear bit survive a failed growth, so a later store can try
        // again.
        if (!grown) return false;
        s_rp_mod_log = static_cast<RenderPassPageSave*>(grown);
        s_rp_mod_cap = cap;
    }
    s_rp_mod_bits[bit >> 3] |= uint8_t(1u << (bit & 7));
    RenderPassPageSave& e = s_rp_mod_log[s_rp_mod_n++];
    e.page = page;
    e.bit = bit;
    std::memcpy(e.bytes, page, kPage);
    g_render_pass_mod_pages++;
    return true;
}

// Saves every page of [off, off + len) of an arena whose page bits start at `bit_base`.
static bool rp_save_range(uint8_t* mem, uint32_t bit_base, uint32_t off, uint32_t len) {
    if (len == 0) return true;
    // The last page comes from the last byte, not the end: offset 4094 with length 4 saves pages 0
    // and 1. A zero length returned above, as the subtraction could wrap.
    for (uint32_t p = off / kPage; p <= (off + len - 1) / kPage; p++)
        if (!rp_save_page(mem + size_t(p) * kPage, bit_base + p)) return false;
    return true;
}

// Puts the saved pages back and clears their bits, so the next pass logs them afresh. The log
// keeps its capacity, and the page counter keeps its total.
extern "C" void render_pass_mod_arenas_rollback(void) {
    for (uint32_t i = s_rp_mod_n; i-- > 0;) {
        RenderPassPageSave& e = s_rp_mod_log[i];
        std::memcpy(e.page, e.bytes, kPage);
        s_rp_mod_bits[e.bit >> 3] &= uint8_t(~(1u << (e.bit & 7)));
    }
    s_rp_mod_n = 0;
}

// FNV-1a over the allocated bytes, running on from the first arena into the second; with nothing
// allocated it returns the starting constant.
extern "C" uint64_t render_pass_mod_arenas_hash(void) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t i = 0; i < mod_memory_used; i++) h = (h ^ g_mod_memory[i]) * 0x100000001B3ull;
    uint32_t used2 = mod_gpu_dma_memory_used <= kGpuCap ? mod_gpu_dma_memory_used : kGpuCap;
    for (uint32_t i = 0; i < used2; i++) h = (h ^ g_mod_gpu_dma_memory[i]) * 0x100000001B3ull;
    return h;
}

extern "C" void render_pass_mmio_write(uint32_t addr, uint32_t value, uint32_t width) {
    if (width == 2) mmio_write16(addr, value);
    else if (width == 4) mmio_write32(addr, value);
    else mmio_write8(addr, value);
}

// Returns -1 for a store done in an arena, 0 when its page could not be logged and nothing was
// written, and otherwise the result of render_pass_store_to.
extern "C" int render_pass_store(uint32_t addr, uint32_t value, uint32_t width) {
    uint32_t d = addr & 0x1FFFFFFFu;
    if (addr <= 0xBFFFFFFFu && d >= g_psx_ram_size && d > 0x7FFFFFu) {
        uint32_t o;
        if (gpu_arena_offset(addr, width, &o)) {
            if (!rp_save_range(g_mod_gpu_dma_memory, kModPages, o, width)) return 0;
            // Low byte first, as the guest stores it: 0x1234 with width 2 writes 0x34, then 0x12.
            for (uint32_t i = 0; i < width; i++) g_mod_gpu_dma_memory[o + i] = uint8_t(value >> (8 * i));
            return -1;
        }
        if (d >= 0x1F000000u && d - 0x1F000000u <= mod_memory_used && mod_memory_used - (d - 0x1F000000u) >= width) {
            o = d - 0x1F000000u;
            if (!rp_save_range(g_mod_memory, 0, o, width)) return 0;
            for (uint32_t i = 0; i < width; i++) g_mod_memory[o + i] = uint8_t(value >> (8 * i));
            return -1;
        }
    }
    RenderPassStoreTarget t;
    t.ram = memory_get_ram_ptr();
    t.ram_size = g_psx_ram_size;
    t.scratchpad = memory_get_scratchpad_ptr();
    t.scratchpad_size = PSX_SCRATCHPAD_BYTES;
    t.cache_isolated = 0;
    t.mmio_write = render_pass_mmio_write;
    // Bit 16 of the status register isolates the cache. It governs the CPU's own stores, so DMA
    // and host stores, seen by their depth counters, skip this branch.
    if ((memory_get_sr() & 0x10000u) && g_dma_exec_depth == 0 && g_host_store_depth == 0) {
        t.cache_isolated = 1;
        if (g_ls_mode == 1) ls_shadow_record_unreplayable();
        psx_icache_isc_store(cache_ctrl, addr, value);
        if ((cache_ctrl & 0x81u) == 0x80u) {
            uint8_t* sp = memory_get_scratchpad_ptr();
            // The offset wraps within 1 KiB: a word at 0x3FE ends with its last two bytes at 0x000
            // and 0x001.
            for (uint32_t i = 0; i < width; i++) sp[(addr + i) & 0x3FF] = uint8_t(value >> (8 * i));
        }
    }
    int r = render_pass_store_to(&t, addr, value, width);
    if (r >= 0 && r < 6) g_render_pass_dropped_writes[r]++;
    return r;
}

// ---- Host writes and draw ranges --------------------------------------------------------------------------------------------
extern "C" int psx_mod_write_gpu_draw_memory(uint32_t addr, const void* bytes, uint32_t length) {
    if (psx_mod_host_output_scope() || length == 0 || !bytes || addr > 0xBFFFFFFFu) return 0;
    uint32_t o;
    if (!gpu_arena_offset(addr, length, &o)) return 0;
    // Logging comes before the copy so that rollback can undo it; outside a pass there is nothing
    // to undo.
    if (g_psx_render_pass_active && !rp_save_range(g_mod_gpu_dma_memory, kModPages, o, length)) return 0;
    // memmove, because the source may itself lie in the arena.
    std::memmove(g_mod_gpu_dma_memory + o, bytes, length);
    return 1;
}

extern "C" int psx_mod_set_host_gpu_draw_range(uint32_t index, uint32_t addr, uint32_t length) {
    if (index > 1 || addr > 0xBFFFFFFFu || psx_mod_host_output_scope()) return 0;
    // Zero length removes the range and needs no valid address; a refused call leaves the previous
    // range in place.
    if (length == 0) {
        s_host_draw[index] = {};
        s_host_draw_view[index] = nullptr;
        return 1;
    }
    if ((addr | length) & 3) return 0;
    const uint8_t* view = psx_mod_gpu_dma_read_view(addr, length);
    if (!view) return 0;
    s_host_draw[index].addr = addr & 0xFFFFFFu;
    s_host_draw[index].length = length;
    // A pointer into the arena, not a copy, so later writes to the range show through it.
    s_host_draw_view[index] = view;
    return 1;
}

// ---- Snapshot -------------------------------------------------------------------------------------------------------------------
static inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
static inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A 16-byte header plus both allocated parts: 0x100 and 0x2000 bytes used make 0x2110. Zero means
// there is nothing to save.
extern "C" uint32_t psx_mod_memory_snapshot_bytes(void) {
    return (mod_memory_used || mod_gpu_dma_memory_used) ? mod_memory_used + mod_gpu_dma_memory_used + 16 : 0;
}

extern "C" uint32_t psx_mod_memory_layout_cookie(void) {
    if (!mod_memory_used && !mod_gpu_dma_memory_used) return 0;
    // Depends on the two allocation sizes alone, not on the contents; the multiplication keeps
    // swapped sizes from simply cancelling out.
    return mod_gpu_dma_memory_used ^ (mod_memory_used * 16777619u) ^ 0x4D4F4402u;
}

// The buffer must hold psx_mod_memory_snapshot_bytes() bytes.
extern "C" void psx_mod_memory_snapshot_write(uint8_t* buf) {
    if (!buf || (!mod_memory_used && !mod_gpu_dma_memory_used)) return;
    put32(buf, 1);
    put32(buf + 4, kGpuCap);
    put32(buf + 8, mod_memory_used);
    put32(buf + 12, mod_gpu_dma_memory_used);
    std::memcpy(buf + 16, g_mod_memory, mod_memory_used);
    std::memcpy(buf + 16 + mod_memory_used, g_mod_gpu_dma_memory, mod_gpu_dma_memory_used);
}

extern "C" int psx_mod_memory_snapshot_validate(const uint8_t* buf, uint32_t size) {
    // Snapshots fit only the present allocation sizes, so the same allocations must exist before
    // one is loaded.
    if (!buf || size < 16 || size != psx_mod_memory_snapshot_bytes()) return 0;
    return get32(buf) == 1 && get32(buf + 4) == kGpuCap && get32(buf + 8) == mod_memory_used &&
           get32(buf + 12) == mod_gpu_dma_memory_used;
}

extern "C" int psx_mod_memory_snapshot_read(const uint8_t* buf, uint32_t size) {
    if (!psx_mod_memory_snapshot_validate(buf, size)) return 0;
    if (g_psx_render_pass_active) {
        // Both arenas are logged before either is overwritten, so a failure here leaves their
        // contents unchanged.
        if (!rp_save_range(g_mod_memory, 0, 0, mod_memory_used) ||
            !rp_save_range(g_mod_gpu_dma_memory, kModPages, 0, mod_gpu_dma_memory_used))
            return 0;
    }
    std::memcpy(g_mod_memory, buf + 16, mod_memory_used);
    std::memcpy(g_mod_gpu_dma_memory, buf + 16 + mod_memory_used, mod_gpu_dma_memory_used);
    return 1;
}

// ---- Sessions --------------------------------------------------------------------------------------------------------------------
extern "C" int psx_mod_memory_begin_session(int clear) {
    if (!clear) return 1;
    if (g_psx_render_pass_active) return 0;
    // Must come before the arenas are zeroed, or a later rollback would bring old bytes back.
    render_pass_mod_arenas_rollback();
    std::memset(s_rp_mod_bits, 0, sizeof s_rp_mod_bits);
    std::memset(g_mod_memory, 0, sizeof g_mod_memory);
    std::memset(g_mod_gpu_dma_memory, 0, sizeof g_mod_gpu_dma_memory);
    // Addresses handed out earlier are void from here: the next allocation starts at offset 0
    // again.
    mod_memory_used = 0;
    mod_gpu_dma_memory_used = 0;
    g_render_pass_mod_pages = 0;
    return 1;
}

extern "C" int psx_mod_memory_reset_session(void) { return psx_mod_memory_begin_session(1); }
