// The guest address space: RAM, scratchpad, BIOS ROM, cache control, the bus entry points with their hooks, the
// store suppressions for one BIOS image, the watched-word ring and the guest console capture.
// Called by generated code through CPUState, the interpreter, DMA, devices and host code. Emulation thread.
//
// Sections: storage and state | width helpers | read decode | store decode | hooked entry points | peek |
//           start-up and accessors | watched word | console capture | exception state
#include "core/psx_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/code_tracking.h"
#include "core/machine_hook_calls.h"
#include "core/machine_overlay_calls.h"
#include "core/psx_devices.h"
#include "cpu/interp_api.h"
#include "cpu/lockstep_api.h"
#include "cpu/pgxp_api.h"
#include "cpu_state.h"
#include "host/host_values.h"
#include "platform/plat_env.h"
#include "psx_contract.h"
#include "psx_helpers.h"

// ---- Storage and state -----------------------------------------------------------------------------------------
alignas(64) static uint8_t s_ram[PSX_RAM_MAX_BYTES];
alignas(64) static uint8_t s_scratchpad[PSX_SCRATCHPAD_BYTES];
alignas(64) static uint8_t s_bios_rom[PSX_BIOS_ROM_BYTES];

extern "C" {
uint8_t* g_psx_ram = s_ram;
// Always a power of two, with g_psx_ram_mask one less, so mirrors fold with a single AND: at 2
// MiB, address 0x00200010 & 0x1FFFFF gives 0x10. Change the two only together, as
// psx_ram_apply_size_request does.
uint32_t g_psx_ram_size = 0x200000;
uint32_t g_psx_ram_mask = 0x1FFFFF;
// Nesting depth of psx_host_write_*. While it is nonzero, bus_write ignores cache isolation and
// drops the PGXP state of the word it stores to.
uint32_t g_host_store_depth = 0;
uint32_t cache_ctrl = 0;
uint64_t g_kseg2_ignored_reads = 0, g_kseg2_ignored_writes = 0, g_guest_store_count = 0;
int g_psx_track_last_store = 0;
// With no CPU attached the bus sees a status register of 0 (never written), so the store fast path needs no null test.
static uint32_t s_no_sr = 0;
uint32_t* g_psx_sr_ptr = &s_no_sr;
uint8_t g_store_watch_armed = 0;
// Cached result of psx_store_slow_fold. Code that changes one of the folded conditions has to mark
// its bit or refold, or this mask goes stale.
uint32_t g_psx_store_slow = 0;
uint32_t g_guest_last_store_addr = 0, g_guest_last_store_val = 0;
D44NoteEntry g_d44_ring[32];
uint64_t g_d44_seq = 0;
int g_psx_in_exception = 0;
PsxBiosImage psx_bios_image = {};
const PsxBiosKernelBody* psx_bios_kernel_bodies = nullptr;
uint64_t psx_bios_kernel_body_count = 0;
const PsxBiosKernelPatchRange* psx_bios_kernel_patch_ranges = nullptr;
uint64_t psx_bios_kernel_patch_range_count = 0;
}

extern uint8_t g_mod_memory[0x100000];
extern uint8_t g_mod_gpu_dma_memory[0x800000];

// Only a request: the running size stays as it is until psx_ram_apply_size_request next runs.
static int s_ram_8mb_requested = 0;
static uint32_t s_bios_checksum = 0;
// Set while a recorded access is inside the bus, so accesses that device code makes through the
// hooked entry points meanwhile are not recorded as separate guest accesses.
static int s_ls_op_active = 0;
// -1 means the environment switch has not been read yet; card_evcb_store_dropped reads it on first
// use.
static int s_evcb_protect = -1;

// ---- Width helpers ------------------------------------------------------------------------------------------------
// Every byte of an access wraps inside its region, so an unaligned access at a region's last bytes never leaves
// the host array.
template <int W>
static inline uint32_t load_wrapped(const uint8_t* base, uint32_t off, uint32_t wrap_mask) {
    // wrap_mask must be a power of two minus one. With W = 4 and mask 0x3FF, offset 0x3FC ends at
    // 0x3FF and is copied whole; offset 0x3FE would end at 0x401, so the loop below takes bytes
    // 0x3FE, 0x3FF, 0x000 and 0x001.
    if (off + (W - 1) <= wrap_mask) {
        if (W == 4) {
            uint32_t v;
            // memcpy permits unaligned offsets. It yields host byte order while the wrapping loop
            // builds little-endian values, so the two paths agree on a little-endian host.
            std::memcpy(&v, base + off, 4);
            return v;
        }
        if (W == 2) {
            uint16_t v;
            std::memcpy(&v, base + off, 2);
            return v;
        }
        return base[off];
    }
    uint32_t v = 0;
    for (int i = 0; i < W; i++) v |= uint32_t(base[(off + i) & wrap_mask]) << (8 * i);
    return v;
}

template <int W>
static inline void store_wrapped(uint8_t* base, uint32_t off, uint32_t wrap_mask, uint32_t value) {
    if (off + (W - 1) <= wrap_mask) {
        if (W == 4) {
            std::memcpy(base + off, &value, 4);
        } else if (W == 2) {
            uint16_t h = uint16_t(value);
            std::memcpy(base + off, &h, 2);
        } else {
            base[off] = uint8_t(value);
        }
        return;
    }
    for (int i = 0; i < W; i++) base[(off + i) & wrap_mask] = uint8_t(value >> (8 * i));
}

template <int W>
static inline uint32_t width_mask() {
    return W == 4 ? 0xFFFFFFFFu : W == 2 ? 0xFFFFu : 0xFFu;
}

// Reads storage directly, with no hooks, counters or watches, so the suppression checks can use it
// in the middle of a store. It folds any offset, while rom_word expects one already inside the
// ROM.
static inline uint32_t ram_word(uint32_t off) { return load_wrapped<4>(s_ram, off & g_psx_ram_mask, g_psx_ram_mask); }
static inline uint32_t rom_word(uint32_t off) { return load_wrapped<4>(s_bios_rom, off, PSX_BIOS_ROM_BYTES - 1); }

// Physical address with RAM mirrors folded below 8 MiB.
static inline uint32_t bus_fold(uint32_t addr) {
    // Dropping the top three bits makes the KUSEG, KSEG0 and KSEG1 views equal: 0xA0200010 becomes
    // 0x00200010, then 0x10 with 2 MiB of RAM. Callers must test for KSEG2 and cache control
    // first, since those addresses lose their identity here.
    uint32_t p = addr & 0x1FFFFFFFu;
    return p < 0x00800000u ? (p & g_psx_ram_mask) : p;
}

// Arena windows: only bytes below the used size are mapped.
template <int W>
static inline uint8_t* arena_ptr(uint32_t m) {
    // Covers 8 MiB to 16 MiB. A used size larger than the backing array maps nothing at all.
    if ((m & 0x1F800000u) == 0x00800000u && mod_gpu_dma_memory_used <= 0x800000u) {
        uint32_t o = m - 0x800000u;
        // Comparing the remainder rather than o + W cannot overflow. With 0x10 bytes used, a word
        // at offset 0xE has 2 bytes left and is refused whole, not split.
        if (mod_gpu_dma_memory_used >= o && mod_gpu_dma_memory_used - o >= uint32_t(W)) return g_mod_gpu_dma_memory + o;
    }
    if (m >= 0x1F000000u) {
        uint32_t o = m - 0x1F000000u;
        if (mod_memory_used >= o && mod_memory_used - o >= uint32_t(W)) return g_mod_memory + o;
    }
    return nullptr;
}

// ---- Read decode ---------------------------------------------------------------------------------------------------
template <int W>
static inline uint32_t bus_read(uint32_t addr) {
    // Matched on the unfolded address and ahead of the KSEG2 test, which would otherwise swallow
    // it. Narrower reads of this address do fall into that test and give 0.
    if (W == 4 && addr == 0xFFFE0130u) return cache_ctrl;
    if (addr >= 0xC0000000u) {
        g_kseg2_ignored_reads++;
        return 0;
    }
    uint32_t m = bus_fold(addr);
    if (m <= 0x7FFFFFu) {
        uint32_t v = load_wrapped<W>(s_ram, m, g_psx_ram_mask);
        // Only word reads are reported to the watch, and with the folded address, so a watch has
        // to be set on the unmirrored location.
        if (W == 4 && g_ram_read_watch_active) debug_server_trace_ram_read_watch(m, v);
        return v;
    }
    // The I/O window before the arenas: polling loops read it hardest, and no arena reaches it (the mod arena is
    // 1 MiB from 0x1F000000, the GPU arena sits below 16 MiB).
    if (m - 0x1F801000u < 0x3000u) {
        // Handlers receive the folded address, so they see one form of each register whichever
        // segment the guest used. The narrow cases trim the result, so callers get zero-extended
        // values.
        if (W == 4) return mmio_read32(m);
        if (W == 2) return mmio_read16(m) & 0xFFFFu;
        return mmio_read8(m) & 0xFFu;
    }
    // arena_ptr has already checked W bytes from this pointer, so offset 0 with mask W - 1 always
    // takes the direct copy.
    if (uint8_t* a = arena_ptr<W>(m)) return load_wrapped<W>(a, 0, W - 1);
    // Expansion region 1 with nothing mapped reads as all ones at the access width. This has to
    // follow the arena test, because the mod arena lies in the same range.
    if ((m & 0x1F800000u) == 0x1F000000u) return width_mask<W>();
    if ((m & 0x1FFFFC00u) == 0x1F800000u) return load_wrapped<W>(s_scratchpad, m - 0x1F800000u, 0x3FF);
    if ((m & 0x1FF80000u) == 0x1FC00000u) return load_wrapped<W>(s_bios_rom, m - 0x1FC00000u, PSX_BIOS_ROM_BYTES - 1);
    return 0;
}

// ---- Store decode --------------------------------------------------------------------------------------------------
static inline int bios_is_scph1001() { return psx_bios_image.crc32 == PSX_BIOS_CRC_SCPH1001; }
// Compares a single word of the relocated code with its ROM source; once a title patches that
// word, the suppression tied to it stops. In the pairs used here, the kernel's ROM offset is the
// RAM offset plus 0xFB00 (0x00F00 and 0x10A00), and the 0x5xxxx ones are the RAM offset minus
// 0x18000 (0x56EB4 and 0x3EEB4).
static inline int code_intact(uint32_t ram_off, uint32_t rom_off) { return ram_word(ram_off) == rom_word(rom_off); }

// Stores the known BIOS would make over the low vectors once the title runs; dropped only while the relocated
// BIOS code that makes them is the unaltered copy.
static int store_suppressed(uint32_t m) {
    // Runs for every word store, so the address test comes first and rejects nearly all RAM
    // traffic before the call.
    if (m > 15 || !fntrace_is_game_started()) return 0;
    uint32_t pc = g_debug_last_store_pc;
    if (pc == 0x00000F00u) return bios_is_scph1001() && code_intact(0x00F00, 0x10A00);
    // The store at 0x00000F00 may hit any of the first four words; the remaining sites are matched
    // for word 0 alone.
    if (m != 0) return 0;
    switch (pc) {
        case 0x80012434u: case 0x800125ACu: case 0xBFC04E90u: case 0xBFC04EF0u: case 0xBFC05164u: case 0xBFC0D634u:
            return 1;
        case 0x80056EB4u: return bios_is_scph1001() && code_intact(0x56EB4, 0x3EEB4);
        case 0x800585E4u: return bios_is_scph1001() && code_intact(0x585E4, 0x405E4);
        case 0x80058788u: return bios_is_scph1001() && code_intact(0x58788, 0x40788);
        case 0x80059C50u: return bios_is_scph1001() && code_intact(0x59C50, 0x41C50);
        default: return 0;
    }
}

// The kernel would set a busy card event block of class 0xF0000011 back to ready; optionally keep it busy.
static int card_evcb_store_dropped(uint32_t m, uint32_t value) {
    if (s_evcb_protect < 0) s_evcb_protect = plat_env_on_when_one("PSX_VARN_CARD_EVCB_PROTECT");
    // The cheap tests on value and storing instruction come before any RAM is read, as this runs
    // on each word store to RAM.
    if (!s_evcb_protect || value != 0x2000u || g_debug_last_store_pc != 0x00001CE4u) return 0;
    // m is the block's status word, with the class one word before it and two more words after.
    // The bounds keep m - 4 from going below zero and m + 8 inside the 8 MiB window.
    if (m < 4 || m > 0x7FFFF7u || !fntrace_is_game_started()) return 0;
    if (!bios_is_scph1001() || !code_intact(0x01CE4, 0x117E4)) return 0;
    // Word m still holds the old status here because the check precedes the store: only a change
    // from 0x4000 to 0x2000 on a block of this class is dropped.
    if (ram_word(m - 4) != 0xF0000011u || ram_word(m) != 0x4000u || ram_word(m + 8) != 0x2000u) return 0;
    uint32_t st = ram_word(m + 4);
    return st == 4 || st == 0x100 || st == 0x200 || st == 0x2000 || st == 0x8000;
}

template <int W>
static inline void bus_write(uint32_t addr, uint32_t value) {
    // Counted before any decode, so isolated, suppressed and ignored stores are included. Stores
    // that hooked_write diverts to a render pass or lockstep replay never get here.
    g_guest_store_count++;
    if (g_psx_track_last_store) {
        // Narrow stores record the address 0xFFFFFFFF and leave the value alone, so the value
        // belongs to the recorded address only after a word store.
        g_guest_last_store_addr = W == 4 ? addr : 0xFFFFFFFFu;
        if (W == 4) g_guest_last_store_val = value;
    }
    // Bit 16 of the status register isolates the data cache: CPU stores then act on the cache, not
    // on memory. DMA and host stores do not pass through the CPU's cache and are exempt. Without
    // the early return, a cache flush that writes zeros upwards from address 0 would wipe the
    // kernel's low RAM.
    if ((*g_psx_sr_ptr & 0x10000u) && g_dma_exec_depth == 0 && g_host_store_depth == 0) {
        if (g_ls_mode == 1) ls_shadow_record_unreplayable();
        psx_icache_isc_store(cache_ctrl, addr, value);
        // Only the low ten address bits matter here, so an isolated store to 0x00000404 lands at
        // scratchpad offset 4.
        if ((cache_ctrl & 0x81u) == 0x80u) store_wrapped<W>(s_scratchpad, addr & 0x3FF, 0x3FF, value);
        return;
    }
    // Has to precede the KSEG2 test, since 0xFFFE0130 is above 0xC0000000 and would be dropped as
    // ignored.
    if (W == 4 && addr == 0xFFFE0130u) {
        cache_ctrl = value;
        return;
    }
    if (addr >= 0xC0000000u) {
        g_kseg2_ignored_writes++;
        return;
    }
    uint32_t m = bus_fold(addr);
    if (W == 4 && store_suppressed(m)) return;
    if (m > 0x7FFFFFu) {
        if (m - 0x1F801000u < 0x3000u) {  // no arena reaches the I/O window (bus_read)
            if (W == 4) mmio_write32(m, value);
            else if (W == 2) mmio_write16(m, value);
            else mmio_write8(m, value);
        } else if (uint8_t* a = arena_ptr<W>(m)) {
            store_wrapped<W>(a, 0, W - 1, value);
        } else if ((m & 0x1F800000u) == 0x1F000000u) {
            // expansion region 1 outside the arena: nothing there
        } else if ((m & 0x1FFFFC00u) == 0x1F800000u) {
            if (g_dma_exec_depth > 0 || g_host_store_depth > 0) pgxp_invalidate_word(m);
            store_wrapped<W>(s_scratchpad, m - 0x1F800000u, 0x3FF, value);
        }
        // Stores to the BIOS ROM and to unmapped addresses match no branch above and end here
        // without effect.
        return;
    }
    if (W == 4) {
        // A dropped store leaves before the watches and code tracking, so none of them hears of a
        // write that did not happen.
        if (card_evcb_store_dropped(m, value)) return;
        // Has to run before the store, because the old value is read from RAM here.
        if (m == PSX_STORE_NOTED_WORD) d44_note(ram_word(PSX_STORE_NOTED_WORD), value);
    }
    if (__builtin_expect(g_store_watch_armed != 0, 0)) {
        // A DMA write is attributed to the instruction that started the transfer, when one is
        // known; otherwise the last storing instruction is reported.
        if (g_store_watch_armed & PSX_STORE_WATCH_PARITY)
            parity_trace_note_write(m, W,
                                    (g_dma_exec_depth > 0 && g_dma_initiator_pc) ? g_dma_initiator_pc
                                                                                 : g_debug_last_store_pc);
        if (g_store_watch_armed & PSX_STORE_WATCH_CARD) card_data_writes_check(m, value, W);
    }
    // Called while RAM still holds the old bytes; the new ones land in the last statement.
    code_tracking_note_store(m, value, W);
    // A guest store instruction is not the source of this data, so any PGXP precision kept for the
    // word would describe the previous contents.
    if (g_dma_exec_depth > 0 || g_host_store_depth > 0) pgxp_invalidate_word(m);
    store_wrapped<W>(s_ram, m, g_psx_ram_mask, value);
}

// ---- Hooked entry points -----------------------------------------------------------------------------------------------
static inline int ls_recording_allowed() {
    // Mode 1 records and mode 2 replays. DMA accesses, accesses nested in one being recorded and
    // explicitly suppressed stretches stay out of the record.
    return g_ls_mode == 1 && !s_ls_op_active && g_ls_suppress_record == 0 && g_dma_exec_depth <= 0;
}

template <int W>
static inline uint32_t hooked_read(uint32_t addr) {
    // In replay the hook alone supplies the value. The bus is not touched, so a device register
    // with read side effects is not read a second time.
    if (g_ls_mode == 2) return ls_read_hook(addr, W, 0);
    if (W != 1 && g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception()) ds_note_read(addr, W);
    if (!ls_recording_allowed()) return bus_read<W>(addr);
    s_ls_op_active = 1;
    uint32_t v = bus_read<W>(addr);
    s_ls_op_active = 0;
    // The hook follows the access because it needs the value read. Inside an exception the access
    // still runs with the nesting flag set but is not logged.
    if (!psx_get_in_exception()) ls_read_hook(addr, W, v);
    return v;
}

template <int W>
static inline void hooked_write(uint32_t addr, uint32_t value) {
    // Trimmed before anything else, so the render pass, the lockstep hooks and the bus all see the
    // same value.
    value &= width_mask<W>();
    // Called ahead of the store, so whatever it settles is in place before a device register can
    // be written. It also precedes the diversions below, so they do not skip it.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    // During a render pass the store is handed over completely: RAM, devices and the store counter
    // stay untouched.
    if (g_psx_render_pass_active) {
        render_pass_store(addr, value, W);
        return;
    }
    if (g_ls_mode == 2) {
        ls_write_hook(addr, W, value);
        return;
    }
    if (W != 1 && g_ds_recording) {
        if (g_dma_exec_depth > 0) ds_note_dma_write();
        else if (!psx_get_in_exception()) ds_note_write(addr, W);
    }
    if (!ls_recording_allowed()) {
        bus_write<W>(addr, value);
        return;
    }
    // Unlike the read side, the hook runs before the access, while memory still holds what the
    // store will replace.
    if (!psx_get_in_exception()) ls_write_hook(addr, W, value);
    s_ls_op_active = 1;
    bus_write<W>(addr, value);
    s_ls_op_active = 0;
}

extern "C" {
// The raw forms bypass lockstep, data-shard notes, render passes and the pending-cycle flush. They
// still use the full decode, so device side effects, store suppression and code tracking apply.
uint32_t psx_read_word_raw(uint32_t addr) { return bus_read<4>(addr); }
uint32_t psx_read_half_raw(uint32_t addr) { return bus_read<2>(addr); }
void psx_write_word_raw(uint32_t addr, uint32_t value) { bus_write<4>(addr, value); }
void psx_write_half_raw(uint32_t addr, uint32_t value) { bus_write<2>(addr, value & 0xFFFFu); }
void psx_write_byte_raw(uint32_t addr, uint32_t value) { bus_write<1>(addr, value & 0xFFu); }

uint32_t psx_read_word(uint32_t addr) { return hooked_read<4>(addr); }
uint32_t psx_read_half(uint32_t addr) { return hooked_read<2>(addr); }
uint32_t psx_read_byte(uint32_t addr) { return hooked_read<1>(addr); }
void psx_write_word(uint32_t addr, uint32_t value) { hooked_write<4>(addr, value); }
void psx_write_half(uint32_t addr, uint32_t value) { hooked_write<2>(addr, value); }
void psx_write_byte(uint32_t addr, uint32_t value) { hooked_write<1>(addr, value); }
int psx_view_store_rest(PsxWriteFn ctx_fn, PsxWriteFn bus_fn, uint32_t addr, uint32_t v, uint32_t width) {
    return psx_inl_store(ctx_fn, bus_fn, addr, v, width);
}

uint32_t psx_guest_read_word(uint32_t addr) { return psx_read_word(addr); }
uint32_t psx_guest_read_half(uint32_t addr) { return psx_read_half(addr); }
uint32_t psx_guest_read_byte(uint32_t addr) { return psx_read_byte(addr); }

// Takes the normal hooked path with the depth raised, so the store reaches memory even while the
// guest has the cache isolated.
void psx_host_write_word(uint32_t addr, uint32_t value) {
    g_host_store_depth++;
    psx_store_slow_mark(PSX_STORE_SLOW_HOST_STORE, 1);
    psx_write_word(addr, value);
    g_host_store_depth--;
    // Derived from the depth instead of simply cleared: when a nested host store returns from
    // depth 2 to 1, the bit must stay set for the outer one.
    psx_store_slow_mark(PSX_STORE_SLOW_HOST_STORE, g_host_store_depth != 0);
}
void psx_host_write_half(uint32_t addr, uint32_t value) {
    g_host_store_depth++;
    psx_store_slow_mark(PSX_STORE_SLOW_HOST_STORE, 1);
    psx_write_half(addr, value);
    g_host_store_depth--;
    psx_store_slow_mark(PSX_STORE_SLOW_HOST_STORE, g_host_store_depth != 0);
}
void psx_host_write_byte(uint32_t addr, uint32_t value) {
    g_host_store_depth++;
    psx_store_slow_mark(PSX_STORE_SLOW_HOST_STORE, 1);
    psx_write_byte(addr, value);
    g_host_store_depth--;
    psx_store_slow_mark(PSX_STORE_SLOW_HOST_STORE, g_host_store_depth != 0);
}

// Rebuilds the mask from the conditions themselves. A new condition tested in bus_write or
// hooked_write needs a bit here too, or a refold would lose it.
uint32_t psx_store_slow_fold(void) {
    return (g_ls_mode ? PSX_STORE_SLOW_LOCKSTEP : 0u) | (g_ds_recording ? PSX_STORE_SLOW_DATASHARD : 0u) |
           (g_psx_render_pass_active ? PSX_STORE_SLOW_RENDER_PASS : 0u) |
           (g_psx_track_last_store ? PSX_STORE_SLOW_LAST_STORE : 0u) | (g_dma_exec_depth ? PSX_STORE_SLOW_DMA : 0u) |
           (g_host_store_depth ? PSX_STORE_SLOW_HOST_STORE : 0u) | (g_store_watch_armed ? PSX_STORE_SLOW_WATCH : 0u) |
           (g_overlay_flush_pending_cycles ? PSX_STORE_SLOW_SHARD_CLOCK : 0u) |
           ((*g_psx_sr_ptr & 0x10000u) ? PSX_STORE_SLOW_ISOLATED : 0u);
}

void psx_store_slow_refold(void) { g_psx_store_slow = psx_store_slow_fold(); }

// ---- Peek ----------------------------------------------------------------------------------------------------------------
int psx_peek_word(uint32_t addr, uint32_t* out) {
    // Returns 0 for unaligned, KSEG2, I/O, arena and unmapped addresses and leaves *out alone; on
    // success it returns 1, and out may be null. Nothing is counted or traced, so it does not
    // disturb the guest.
    if (addr >= 0xC0000000u || (addr & 3)) return 0;
    uint32_t p = addr & 0x1FFFFFFCu, v;
    if (p < 0x00800000u) {
        v = ram_word(p & g_psx_ram_mask);
    } else if (p >= 0x1F800000u && p <= 0x1F8003FCu) {
        std::memcpy(&v, s_scratchpad + (p - 0x1F800000u), 4);
    } else if (p >= 0x1FC00000u && p <= 0x1FC7FFFCu) {
        std::memcpy(&v, s_bios_rom + (p - 0x1FC00000u), 4);
    } else {
        return 0;
    }
    if (out) *out = v;
    return 1;
}

// Skips the hooked entry points but runs the ordinary read decode, so an address in the I/O window
// reaches mmio_read32. Use psx_peek_word where a device must not notice.
uint32_t psx_peek_word_untraced(uint32_t addr) { return psx_read_word_raw(addr); }

// Covers the arenas and I/O as well, the latter through mmio_peek8 instead of the read handler.
// There is no failure result: unmapped and KSEG2 addresses give 0, just as a zero byte would.
uint32_t psx_peek_byte(uint32_t addr) {
    if (addr >= 0xC0000000u) return 0;
    uint32_t m = bus_fold(addr);
    if (m <= 0x7FFFFFu) return s_ram[m & g_psx_ram_mask];
    if (uint8_t* a = arena_ptr<1>(m)) return *a;
    if ((m & 0x1F800000u) == 0x1F000000u) return 0xFFu;
    if ((m & 0x1FFFFC00u) == 0x1F800000u) return s_scratchpad[m - 0x1F800000u];
    if (m >= 0x1F801000u && m <= 0x1F803FFFu) return mmio_peek8(m);
    if ((m & 0x1FF80000u) == 0x1FC00000u) return s_bios_rom[(m - 0x1FC00000u) & (PSX_BIOS_ROM_BYTES - 1)];
    return 0;
}

// ---- Start-up and accessors ------------------------------------------------------------------------------------------------
void psx_ram_apply_size_request(void) {
    // Size and mask change together, giving 0x800000 with 0x7FFFFF or 0x200000 with 0x1FFFFF,
    // before code_check_words_take runs against the new size.
    g_psx_ram_size = s_ram_8mb_requested ? 0x800000u : 0x200000u;
    g_psx_ram_mask = g_psx_ram_size - 1;
    code_check_words_take();
}
int psx_mod_set_main_ram_8mb(int on) {
    s_ram_8mb_requested = on ? 1 : 0;
    return 1;
}
void psx_ram_reset_size_request(void) { s_ram_8mb_requested = 0; }
int psx_ram_8mb_active(void) { return g_psx_ram_size > 0x200000u; }
uint32_t memory_get_ram_bytes(void) { return g_psx_ram_size; }
uint8_t* memory_get_ram_ptr(void) { return s_ram; }
uint8_t* memory_get_scratchpad_ptr(void) { return s_scratchpad; }
uint8_t* memory_get_bios_ptr(void) { return s_bios_rom; }
// The same 16 bytes that store_suppressed guards once the title is running.
void memory_clear_low_boot_scratch(void) { std::memset(s_ram, 0, 16); }
void psx_cpu_state_init(CPUState* ctx) {
    *ctx = CPUState{};
    ctx->load_delay_armed_reg = PSX_LOAD_DELAY_NO_REG;
    ctx->load_delay_last_reg = PSX_LOAD_DELAY_NO_REG;
    // These are the hooked entry points, not the raw ones, so accesses through the context take
    // part in lockstep, data-shard recording and render passes.
    ctx->read_word = psx_read_word;
    ctx->write_word = psx_write_word;
    ctx->read_half = psx_read_half;
    ctx->write_half = psx_write_half;
    ctx->read_byte = psx_read_byte;
    ctx->write_byte = psx_write_byte;
    // If the attached status register lives in this context, the wipe above has just changed it,
    // so the cached isolation bit has to be brought up to date.
    psx_store_slow_sr_written();
}

// The bus keeps this pointer and reads through it on each store, so it must stay valid until
// replaced; null detaches the CPU. The new register may differ in its isolation bit, hence the
// refresh.
void memory_set_sr_ptr(uint32_t* sr) {
    g_psx_sr_ptr = sr ? sr : &s_no_sr;
    psx_store_slow_sr_written();
}
uint32_t memory_get_sr(void) { return *g_psx_sr_ptr; }
uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }

void memory_init(const char* bios_path) {
    // Comes first so the rest of the boot works with the final RAM size. The clear below covers
    // the whole 8 MiB array whichever size is active.
    psx_ram_apply_size_request();
    s_evcb_protect = -1;  // a new boot reads the switch again
    std::memset(s_ram, 0, sizeof s_ram);
    std::memset(s_scratchpad, 0, sizeof s_scratchpad);
    mmio_reset_registers();
    i_stat = 0;
    i_mask = 0;
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();
    FILE* f = std::fopen(bios_path, "rb");
    if (!f) {
        std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", bios_path);
        std::exit(1);
    }
    size_t got = std::fread(s_bios_rom, 1, sizeof s_bios_rom, f);
    std::fclose(f);
    // A short image ends the process, since the missing tail would leave guest code undefined. At
    // most the ROM's size is read, so got never exceeds it.
    if (got != sizeof s_bios_rom) {
        std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, got, PSX_BIOS_ROM_BYTES);
        std::exit(1);
    }
    uint32_t sum = 0;
    // Plain sum of the ROM's words modulo 2^32. It is separate from the CRC that bios_is_scph1001
    // compares.
    for (uint32_t i = 0; i < PSX_BIOS_ROM_BYTES; i += 4) sum += rom_word(i);
    s_bios_checksum = sum;
}

// ---- Watched word ---------------------------------------------------------------------------------------------------------
void d44_note(uint32_t old_value, uint32_t new_value) {
    // Keeps the last 32 changes: sequence 40 goes to slot 8 and replaces sequence 8. The stored
    // seq lets a reader put the slots back in order.
    D44NoteEntry& e = g_d44_ring[g_d44_seq % 32];
    e.seq = g_d44_seq;
    e.new_value = new_value;
    e.old_value = old_value;
    e.store_pc = g_debug_last_store_pc;
    e.dma_depth = g_dma_exec_depth;
    e.dma_ch = uint32_t(g_dma_cur_ch);
    e.dma_madr = g_dma_cur_madr;
    e.dma_bcr = g_dma_cur_bcr;
    e.frame = uint32_t(s_frame_count);
    g_d44_seq++;
}
}  // extern "C"

// ---- Console capture ---------------------------------------------------------------------------------------------------------
static char s_guest_tty_ring[65536];
// Counts every character since the last reset and never wraps to the ring's size; the write
// position is this value modulo 65536.
static uint64_t s_guest_tty_total = 0;
// 256 characters plus the terminator.
static char s_guest_tty_line[257];
static uint32_t s_guest_tty_line_len = 0;

extern "C" {
void psx_guest_tty_putchar(int ch) {
    s_guest_tty_ring[s_guest_tty_total % sizeof s_guest_tty_ring] = char(ch);
    s_guest_tty_total++;
    // A full line is printed without waiting for its newline, and the character that did not fit
    // starts the next one: with 256 held, an 'A' prints those 256 and leaves a line of length 1.
    if (ch == '\n' || s_guest_tty_line_len >= 256) {
        s_guest_tty_line[s_guest_tty_line_len] = 0;
        std::fprintf(stderr, "tty: %s\n", s_guest_tty_line);
        s_guest_tty_line_len = 0;
        if (ch != '\n' && ch != '\r') s_guest_tty_line[s_guest_tty_line_len++] = char(ch);
        return;
    }
    // Carriage returns are left out of the printed line, but the ring above has already kept them.
    if (ch == '\r') return;
    s_guest_tty_line[s_guest_tty_line_len++] = char(ch);
}

uint32_t psx_guest_tty_snapshot(char* buf, uint32_t len, uint64_t* total) {
    if (total) *total = s_guest_tty_total;
    if (!buf || len == 0) return 0;
    // Limited by the buffer, by what was written and by what the ring still holds. With 70000
    // characters written and len 100000, n is 65536 and the copy starts at character 4464, oldest
    // first. No terminator is added, so callers rely on the returned count.
    uint64_t n = len;
    if (n > s_guest_tty_total) n = s_guest_tty_total;
    if (n > sizeof s_guest_tty_ring) n = sizeof s_guest_tty_ring;
    uint64_t first = s_guest_tty_total - n;
    for (uint64_t i = 0; i < n; i++) buf[i] = s_guest_tty_ring[(first + i) % sizeof s_guest_tty_ring];
    return uint32_t(n);
}

void psx_guest_tty_reset(void) {
    // The ring's bytes need no clearing, because a snapshot never reaches further back than this
    // total. An unfinished line is discarded without being printed.
    s_guest_tty_total = 0;
    s_guest_tty_line_len = 0;
}
}  // extern "C"
