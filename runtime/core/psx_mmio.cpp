// The I/O window decode (physical 0x1F801000-0x1F803FFF): which device each address and width reaches, open bus,
// memory control and RAM_SIZE, the I_STAT acknowledge and I_MASK write with its trace, the expansion-2 TTY byte.
// Called by the bus and by render-pass stores. Emulation thread; the decode is a chain of range compares, with a
// short path for the registers polling loops hammer.
#include <cstring>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "cdrom_spu/spu.h"
#include "core/machine_hook_calls.h"
#include "core/machine_hooks.h"
#include "core/machine_renderer_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "gpu/gpu.h"
#include "input/sio.h"
#include "psx_contract.h"
#include "psx_helpers.h"
#include "psx_relaxed.h"
#include "psx_view_slow.h"

static uint32_t s_mem_ctrl[16];
static uint32_t s_ram_size_reg;
static ImaskTraceEntry s_imask_trace[4096];
static uint32_t s_imask_trace_idx, s_imask_trace_count, s_imask_bit7_set_count, s_imask_bit7_clear_count;

extern "C" {
uint64_t g_mmio_access_count = 0, g_shadow_mmio_hits = 0, g_io_openbus_reads = 0, g_io_openbus_writes = 0,
         g_vblank_ack_count = 0;

void mmio_reset_registers(void) {
    std::memset(s_mem_ctrl, 0, sizeof s_mem_ctrl);
    s_ram_size_reg = 0;
}
}

static inline uint32_t open_bus_read() {
    g_io_openbus_reads++;
    return 0;
}
static inline void open_bus_write() { g_io_openbus_writes++; }

// Registers whose access reads and changes nothing the clock moves between device events, and moves no event:
// their decode gives the same whether the devices stand at the access's cycle or where the last event left them,
// so their sync may be deferred (psx_devices_mmio_sync_deferrable). Polling loops hammer them: I_STAT and I_MASK
// (the I_STAT read's SIO tick delivers only a restored countdown, which SIO reports as not deferrable), SIO0's
// status, mode, control and baud registers and SIO1, the DMA controller's registers (words move, channels end and
// flags rise only at its events), GPUSTAT and GPUREAD, the CD-ROM's status and interrupt flag; the GP0 port and the
// CD-ROM's index among the writes (the GPU keeps no time of the devices'); and the bus's own memory-control and
// RAM_SIZE words.
static inline bool deferrable_read(uint32_t a) {
    if (a - 0x1F801070u < 8u) return true;
    if (a - 0x1F801044u < 0x1Cu) return true;
    if (a - 0x1F801080u < 0x80u) return true;
    if (a == 0x1F801814u || a == 0x1F801810u) return true;
    if (a == 0x1F801800u || a == 0x1F801803u) return true;
    return a < 0x1F801040u || a - 0x1F801060u < 4u;
}
static inline bool deferrable_write(uint32_t a) {
    return a == 0x1F801810u || a == 0x1F801800u || a < 0x1F801040u || a - 0x1F801060u < 4u;
}

// psx_devices_mmio_sync_deferrable's common case inline: nothing stale, blocked or open (batch, account), no switch
// against it, SIO's progress seen, and the clock below the bounds device service left.
static inline bool defer_quiet() {
    const uint64_t now = psx_cycle_count;
    if (PSX_INL_RARE(((g_psx_cyc_batch | uint32_t(g_psx_cyc_local_acc != nullptr)) | g_psx_dev_ev_stale |
                      g_psx_defer.off | uint32_t(psx_in_device_service) | uint32_t(g_psx_guest_time_frozen) |
                      (g_psx_view_slow & PSX_DEFER_SLOW_VIEWS) | g_psx_sio_written |
                      (g_psx_defer.need_exc & uint32_t(g_psx_in_exception == 0))) != 0 ||
                     now >= g_psx_defer.until))
        return false;
    if (now > g_psx_defer.to) g_psx_defer.to = now;
    const uint64_t cap = now + 0x4000u;
    const uint64_t at = g_psx_defer.deadline_at < cap ? g_psx_defer.deadline_at : cap;
    psx_next_service_cycle = at > now ? at : now + 1;  // a held frame keeps the deadline a cycle on
    return true;
}

static inline void mmio_prologue(bool deferrable) {
    if (deferrable) {
        if (!defer_quiet()) psx_devices_mmio_sync_deferrable();
    } else {
        psx_devices_mmio_sync();
    }
    g_mmio_access_count++;
    g_shadow_mmio_hits += uint64_t(int64_t(g_shadow_mmio_watch));
}

// The device event sources an access to `a` may move, beyond those the device marks itself (SIO, the DMA
// controller and the root counters do, and the I_STAT read's SIO tick). Reads of the CD-ROM's status, response and
// flag registers and of the SPU change nothing a distance depends on; the CD-ROM's data port and the MDEC's ports
// move data that paces DMA channels 3, 0 and 1.
static inline uint32_t events_moved_by_read(uint32_t a) {
    if (a >= 0x1F801800u && a < 0x1F801828u) {
        if (a == 0x1F801802u) return PSX_DEV_EV_CDROM | PSX_DEV_EV_DMA;
        if (a >= 0x1F801820u) return PSX_DEV_EV_DMA;
    }
    return 0;
}

static inline uint32_t events_moved_by_write(uint32_t a) {
    if (a < 0x1F801074u) return 0;
    if (a < 0x1F801078u) return PSX_DEV_EV_SIO;  // an I_MASK write may hand the memory card over
    if (a < 0x1F801801u) return 0;  // the CD-ROM's index register selects a bank, nothing more
    if (a < 0x1F801804u) return PSX_DEV_EV_CDROM | PSX_DEV_EV_DMA;  // commands, acknowledges, data requests
    if (a < 0x1F801820u) return 0;
    if (a < 0x1F801828u) return PSX_DEV_EV_DMA;  // the MDEC's readiness paces channels 0 and 1
    if (a < 0x1F801C00u) return 0;
    if (a < 0x1F802000u) return PSX_DEV_EV_SPU;  // SPUCNT's interrupt enable gates the sample event
    return 0;
}

// A read refused by the render-pass guard has no effect at all: no sync, no counter.
static inline bool render_pass_refuses(uint32_t addr, int width_bits) {
    return g_psx_render_pass_active && !render_pass_mmio_read_allowed(addr, width_bits / 8);
}

// I_STAT reads first let SIO deliver what is due, except inside a render pass.
static inline uint32_t read_i_stat() {
    if (!g_psx_render_pass_active) sio_tick(0);
    return i_stat;
}

static void i_stat_acknowledge(uint32_t a) {
    uint32_t old = i_stat;
    i_stat = old & (a | 0xFFFFF800u);
    if ((old & 1) && !(i_stat & 1)) PSX_RELAXED_ADD(g_vblank_ack_count, 1);
    psx_irq_refresh_cause_ip2();
}

extern "C" void interrupt_write_mask_masked(uint32_t value, uint32_t mask, int width_bits) {
    uint32_t old = i_mask;
    uint32_t nw = (old ^ ((value ^ old) & mask)) & 0x7FFu;
    i_mask = nw;
    ImaskTraceEntry& e = s_imask_trace[s_imask_trace_idx];
    e.old_mask = old;
    e.new_mask = nw;
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.width_bits = uint8_t(width_bits);
    e.bit7_set = !(old & 0x80) && (nw & 0x80);
    e.bit7_cleared = (old & 0x80) && !(nw & 0x80);
    e.in_exception = psx_get_in_exception() ? 1 : 0;
    if (e.bit7_set) s_imask_bit7_set_count++;
    if (e.bit7_cleared) s_imask_bit7_clear_count++;
    s_imask_trace_idx = (s_imask_trace_idx + 1) % 4096;
    s_imask_trace_count++;
    sio_card_handoff_on_imask(old, nw);
    psx_irq_refresh_cause_ip2();
}

extern "C" const ImaskTraceEntry* memory_get_imask_trace(int32_t* idx, int32_t* count) {
    if (idx) *idx = int32_t(s_imask_trace_idx);
    if (count) *count = int32_t(s_imask_trace_count);
    return s_imask_trace;
}
extern "C" uint32_t memory_get_imask_bit7_set_count(void) { return s_imask_bit7_set_count; }
extern "C" uint32_t memory_get_imask_bit7_clear_count(void) { return s_imask_bit7_clear_count; }

// ---- Reads -------------------------------------------------------------------------------------------------------------
static uint32_t decode_read32(uint32_t a) {
    if (a <= 0x1F80103Cu) return s_mem_ctrl[(a - 0x1F801000u) >> 2];
    if ((a & 0x1F803FE0u) == 0x1F801040u) return sio_read(a);
    if (a == 0x1F801060u) return s_ram_size_reg;
    if (a == 0x1F801070u) return read_i_stat();
    if (a == 0x1F801074u) return i_mask;
    if (a >= 0x1F801080u && a <= 0x1F8010FFu) return dma_read(a);
    if (a >= 0x1F801100u && a <= 0x1F80112Fu) return timers_read(a);
    if (a >= 0x1F801800u && a <= 0x1F801803u) return cdrom_read(a);
    if (a == 0x1F801810u) return gpu_read_gpuread();
    if (a == 0x1F801814u) return gpu_read_gpustat();
    if (a == 0x1F801820u || a == 0x1F801824u) return mdec_read(a);
    if (a >= 0x1F801C00u && a <= 0x1F801FFFu) {
        // The SPU sits on a 16-bit bus: a word read is its two halfword reads, low address in the low half.
        const uint32_t w = a & ~3u;
        return (spu_read(w) & 0xFFFFu) | ((spu_read(w + 2) & 0xFFFFu) << 16);
    }
    if (a >= 0x1F802000u && a <= 0x1F802FFFu) return 0;
    return open_bus_read();
}

static uint32_t decode_read16(uint32_t a) {
    uint32_t s = (a & 2) * 8;
    if (a <= 0x1F80103Fu) return (s_mem_ctrl[(a - 0x1F801000u) >> 2] >> s) & 0xFFFFu;
    if (a >= 0x1F801040u && a <= 0x1F80105Fu) return sio_read(a);
    if (a >= 0x1F801060u && a <= 0x1F801063u) return (s_ram_size_reg >> s) & 0xFFFFu;
    if (a >= 0x1F801070u && a <= 0x1F801073u) return (read_i_stat() >> s) & 0xFFFFu;
    if (a >= 0x1F801074u && a <= 0x1F801077u) return (i_mask >> s) & 0xFFFFu;
    if (a >= 0x1F801080u && a <= 0x1F8010FFu) return (dma_read(a & 0x1F8010FCu) >> s) & 0xFFFFu;
    if (a >= 0x1F801100u && a <= 0x1F80112Fu) return timers_read(a);
    if (a >= 0x1F801820u && a <= 0x1F801827u) return (mdec_read(a & 0x1F801824u) >> s) & 0xFFFFu;
    if (a >= 0x1F801C00u && a <= 0x1F801FFFu) return spu_read(a);
    return open_bus_read();  // also CD-ROM, GPU and expansion 2 halfwords
}

static uint32_t decode_read8(uint32_t a) {
    uint32_t s = (a & 3) * 8;
    if (a <= 0x1F80103Fu) return (s_mem_ctrl[(a - 0x1F801000u) >> 2] >> s) & 0xFFu;
    // The serial ports are 16-bit devices: a byte is its lane of the halfword read that holds it.
    if (a >= 0x1F801040u && a <= 0x1F80105Fu) return (sio_read(a & ~1u) >> ((a & 1u) * 8)) & 0xFFu;
    if (a >= 0x1F801060u && a <= 0x1F801063u) return (s_ram_size_reg >> s) & 0xFFu;
    if ((a & 0x1F803FF8u) == 0x1F801070u) return ((a < 0x1F801074u ? read_i_stat() : i_mask) >> s) & 0xFFu;
    if (a >= 0x1F801080u && a <= 0x1F8010FFu) return (dma_read(a & 0x1F8010FCu) >> s) & 0xFFu;
    if (a >= 0x1F801800u && a <= 0x1F801803u) return cdrom_read(a);
    if (a >= 0x1F801820u && a <= 0x1F801827u) return (mdec_read(a & 0x1F801824u) >> s) & 0xFFu;
    if (a >= 0x1F802000u && a <= 0x1F802FFFu) return 0;
    return open_bus_read();  // root counters, GPU, SPU bytes and holes
}

// The byte decode_read8 gives, for the registers that a read leaves unchanged; open bus and the ports whose read
// changes a device give 0, and nothing is counted.
extern "C" uint32_t mmio_peek8(uint32_t a) {
    const uint32_t s = (a & 3) * 8;
    if (a <= 0x1F80103Fu) return (s_mem_ctrl[(a - 0x1F801000u) >> 2] >> s) & 0xFFu;
    if (a >= 0x1F801060u && a <= 0x1F801063u) return (s_ram_size_reg >> s) & 0xFFu;
    if (a >= 0x1F801074u && a <= 0x1F801077u) return (i_mask >> s) & 0xFFu;
    if (a >= 0x1F801080u && a <= 0x1F8010FFu) {
        DmaDebugState st;
        dma_debug_get_state(&st);
        const uint32_t r = a & 0x1F8010FCu;
        uint32_t v = 0;
        if (r == 0x1F8010F0u) v = st.dpcr;
        else if (r == 0x1F8010F4u) v = st.dicr;
        else if (r <= 0x1F8010ECu) {
            const DmaDebugChannel& c = st.ch[(r - 0x1F801080u) >> 4];
            const uint32_t k = (r >> 2) & 3;
            v = k == 0 ? c.madr : k == 1 ? c.bcr : k == 2 ? c.chcr : 0;
        }
        return (v >> s) & 0xFFu;
    }
    return 0;
}

// A poll loop's read (poll_skip.cpp) among the deferrable ones: how many more reads of the register at `a` by
// `width` bytes would give the same and change nothing but counts while the devices stay where they are (0: the
// next may change something), and what they give; n such reads' counts taken at once; and whether a store of `v`
// there would change nothing (the CD-ROM's index selecting the bank it has).
extern "C" uint32_t mmio_poll_steady(uint32_t a, uint32_t width, uint32_t* value) {
    uint32_t unused;
    if (width == 4) {
        if (a == 0x1F801070u) {
            *value = i_stat;
            return sio_reads_steady(a, &unused);  // the read's tick
        }
        if (a == 0x1F801074u) {
            *value = i_mask;
            return UINT32_MAX;
        }
        return a - 0x1F801080u < 0x80u && dma_poll_peek(a, value) ? UINT32_MAX : 0;
    }
    if (width == 2) return a - 0x1F801044u < 0x1Cu ? sio_reads_steady(a, value) : 0;
    if (width == 1 && (a == 0x1F801800u || a == 0x1F801803u)) return cdrom_reads_steady(a, value);
    return 0;
}
extern "C" void mmio_poll_repeat(uint32_t a, uint32_t width, uint32_t n) {
    if (width == 2 || (width == 4 && a == 0x1F801070u)) sio_reads_repeat(a, n);
    else if (width == 4 && a - 0x1F801080u < 0x80u) dma_poll_repeat(a, n);
}
extern "C" int mmio_poll_store_steady(uint32_t a, uint32_t width, uint32_t v) {
    return width == 1 && a == 0x1F801800u && cdrom_index_write_steady(v & 0xFFu);
}

// One width of read: what a render pass refuses never reaches a device; the debug server sees the value read.
template <uint32_t (*Decode)(uint32_t), int Width>
static inline uint32_t mmio_read(uint32_t addr) {
    if (render_pass_refuses(addr, Width)) return 0;
    mmio_prologue(deferrable_read(addr));
    uint32_t v = Decode(addr);
    psx_devices_event_stale(events_moved_by_read(addr));
    debug_server_trace_mmio_read(addr, v, Width);
    return v;
}

// The registers polling loops read hardest take their own short path, with what mmio_read's chains would have found
// for them: I_STAT, GPUSTAT and the DMA controller's registers as words (all deferrable), SIO0's ports as
// halfwords, the CD-ROM's four as bytes. Inside a render pass they take the full path, whose guard decides.
extern "C" uint32_t mmio_read32(uint32_t addr) {
    if (!g_psx_render_pass_active) {
        uint32_t v;
        if (addr == 0x1F801070u) {
            mmio_prologue(true);
            sio_tick(0);
            v = i_stat;
        } else if (addr == 0x1F801814u) {
            mmio_prologue(true);
            v = gpu_read_gpustat();
        } else if (addr - 0x1F801080u < 0x80u) {
            mmio_prologue(true);
            v = dma_read(addr);
        } else {
            return mmio_read<decode_read32, 32>(addr);
        }
        debug_server_trace_mmio_read(addr, v, 32);
        return v;
    }
    return mmio_read<decode_read32, 32>(addr);
}
extern "C" uint32_t mmio_read16(uint32_t addr) {
    if (addr - 0x1F801040u < 0x20u && !g_psx_render_pass_active) {
        mmio_prologue(addr >= 0x1F801044u);  // the data port's read takes a byte off the receive side
        const uint32_t v = sio_read(addr);
        debug_server_trace_mmio_read(addr, v, 16);
        return v;
    }
    return mmio_read<decode_read16, 16>(addr);
}
extern "C" uint32_t mmio_read8(uint32_t addr) {
    if (addr - 0x1F801800u < 4u && !g_psx_render_pass_active) {
        mmio_prologue(addr == 0x1F801800u || addr == 0x1F801803u);
        const uint32_t v = cdrom_read(addr);
        if (addr == 0x1F801802u) psx_devices_event_stale(PSX_DEV_EV_CDROM | PSX_DEV_EV_DMA);
        debug_server_trace_mmio_read(addr, v, 8);
        return v;
    }
    return mmio_read<decode_read8, 8>(addr);
}

// ---- Writes ------------------------------------------------------------------------------------------------------------
static inline uint32_t merge(uint32_t old, uint32_t v_shifted, uint32_t m) { return (old & ~m) | (v_shifted & m); }

// The BIOS routine at 0x80050B1C of the known image copies a GPU packet word by word; tag its words with the
// packet's own address so the GPU can recognise the packet.
static uint32_t gp0_source_key() {
    if (debug_cpu_ptr && g_debug_last_store_pc == 0x80050B1Cu && psx_bios_image.crc32 == PSX_BIOS_CRC_SCPH1001) {
        uint32_t ram_w, rom_w;
        std::memcpy(&ram_w, g_psx_ram + 0x50B1C, 4);
        std::memcpy(&rom_w, memory_get_bios_ptr() + 0x38B1C, 4);
        if (ram_w == rom_w) return psx_gpu_packet_key(debug_cpu_ptr->gpr[4] - 4);
    }
    return 0x1F801810u;
}

static void decode_write32(uint32_t a, uint32_t v) {
    if (a <= 0x1F80103Cu) s_mem_ctrl[(a - 0x1F801000u) >> 2] = v;
    else if ((a & 0x1F803FE0u) == 0x1F801040u) sio_write(a, v);
    else if (a == 0x1F801060u) s_ram_size_reg = v;
    else if (a == 0x1F801070u) i_stat_acknowledge(v);
    else if (a == 0x1F801074u) interrupt_write_mask_masked(v, 0xFFFFFFFFu, 32);
    else if (a >= 0x1F801080u && a <= 0x1F8010FFu) dma_write(a, v);
    else if (a >= 0x1F801100u && a <= 0x1F80112Fu) timers_write(a, v);
    else if (a >= 0x1F801800u && a <= 0x1F801803u) cdrom_write(a, v);
    else if (a == 0x1F801810u) {
        gpu_set_gp0_source(gp0_source_key());
        gpu_write_gp0(v);
    } else if (a == 0x1F801814u) gpu_write_gp1(v);
    else if (a == 0x1F801820u || a == 0x1F801824u) mdec_write(a, v);
    else if (a >= 0x1F801C00u && a <= 0x1F801FFFu) spu_write(a, v);
    else if (a >= 0x1F802000u && a <= 0x1F802FFFu) return;
    else open_bus_write();
}

static void decode_write16(uint32_t a, uint32_t v) {
    uint32_t s = (a & 2) * 8, M = 0xFFFFu << s;
    if (a <= 0x1F80103Fu) {
        uint32_t& w = s_mem_ctrl[(a - 0x1F801000u) >> 2];
        w = merge(w, v << s, M);
    } else if (a >= 0x1F801040u && a <= 0x1F80105Fu) sio_write(a, v);
    else if (a >= 0x1F801060u && a <= 0x1F801063u) s_ram_size_reg = merge(s_ram_size_reg, v << s, M);
    else if (a >= 0x1F801070u && a <= 0x1F801073u) i_stat_acknowledge((v << s) | ~M);
    else if (a >= 0x1F801074u && a <= 0x1F801077u) interrupt_write_mask_masked(v << s, M, 16);
    else if (a >= 0x1F801080u && a <= 0x1F8010FFu) dma_write_masked(a & 0x1F8010FCu, v << s, M);
    else if (a >= 0x1F801100u && a <= 0x1F80112Fu) timers_write(a, v);
    else if (a >= 0x1F801820u && a <= 0x1F801827u) {
        uint32_t a4 = a & 0x1F801824u;
        // Reading the data port would consume an MDEC output word: a narrow store there merges against 0.
        uint32_t old = a4 == 0x1F801820u ? 0 : mdec_read(a4);
        mdec_write(a4, (a & 2) ? ((old & 0xFFFFu) | (v << 16)) : ((old & 0xFFFF0000u) | v));
    } else if (a >= 0x1F801C00u && a <= 0x1F801FFFu) spu_write(a, v);
    else open_bus_write();  // also CD-ROM, GPU and expansion 2 halfwords
}

static void decode_write8(uint32_t a, uint32_t v) {
    uint32_t s = (a & 3) * 8, M = 0xFFu << s;
    if (a <= 0x1F80103Fu) {
        uint32_t& w = s_mem_ctrl[(a - 0x1F801000u) >> 2];
        w = merge(w, v << s, M);
    } else if (a >= 0x1F801040u && a <= 0x1F80105Fu) sio_write(a & 0x1F80105Cu, v);
    else if (a >= 0x1F801060u && a <= 0x1F801063u) s_ram_size_reg = merge(s_ram_size_reg, v << s, M);
    else if (a >= 0x1F801070u && a <= 0x1F801073u) i_stat_acknowledge((v << s) | ~M);
    else if (a >= 0x1F801074u && a <= 0x1F801077u) interrupt_write_mask_masked(v << s, M, 8);
    else if (a >= 0x1F801080u && a <= 0x1F8010FFu) dma_write_masked(a & 0x1F8010FCu, v << s, M);
    else if (a >= 0x1F801100u && a <= 0x1F80112Fu) {
        uint32_t a4 = a & 0x1F80113Cu;
        timers_write(a4, (timers_read(a4) & ~M) | (v << s));
    } else if (a >= 0x1F801800u && a <= 0x1F801803u) cdrom_write(a, v);
    else if (a >= 0x1F801820u && a <= 0x1F801827u) {
        uint32_t a4 = a & 0x1F801824u;
        uint32_t old = a4 == 0x1F801820u ? 0 : mdec_read(a4);
        mdec_write(a4, (old & ~M) | (v << s));
    } else if (a == 0x1F802023u) {
        // The DUART's channel A transmit register: the byte is the guest's TTY output. The rest of expansion 2
        // takes bytes without effect.
        psx_guest_tty_putchar(int(v & 0xFFu));
    } else if (a >= 0x1F802000u && a <= 0x1F802FFFu) return;
    else open_bus_write();  // GPU and SPU bytes and holes
}

// A register write can start a transfer or move a counter's event: the deadline follows it at once instead of
// waiting for the next service. (A deferrable write moves nothing: the deadline its sync placed stands.)
static inline void mmio_epilogue() {
    if (!psx_in_device_service && !g_psx_guest_time_frozen && psx_devices_synced_cycle() == psx_cycle_count)
        psx_devices_recompute_deadline();
}

// One width of write: the value cut to the width, shown to the debug server before the device takes it.
template <void (*Decode)(uint32_t, uint32_t), int Width>
static inline void mmio_write(uint32_t addr, uint32_t value) {
    if constexpr (Width < 32) value &= (1u << Width) - 1u;
    const bool deferrable = deferrable_write(addr);
    mmio_prologue(deferrable);
    debug_server_trace_mmio_write(addr, value, Width);
    Decode(addr, value);
    if (deferrable) return;
    if (addr - 0x1F801040u < 0x20u) g_psx_sio_written = 1;
    psx_devices_event_stale(events_moved_by_write(addr));
    mmio_epilogue();
}
// GP0 the short way (a copy to VRAM by the processor writes it word after word): deferrable, nothing moved.
extern "C" void mmio_write32(uint32_t addr, uint32_t value) {
    if (addr == 0x1F801810u) {
        mmio_prologue(true);
        debug_server_trace_mmio_write(addr, value, 32);
        gpu_set_gp0_source(gp0_source_key());
        gpu_write_gp0(value);
        return;
    }
    mmio_write<decode_write32, 32>(addr, value);
}
extern "C" void mmio_write16(uint32_t addr, uint32_t value) { mmio_write<decode_write16, 16>(addr, value); }
// The CD-ROM's bytes the short way, as mmio_write's decode would take them: the index write is deferrable and moves
// nothing, the other three may start a command, acknowledge or ask for data.
extern "C" void mmio_write8(uint32_t addr, uint32_t value) {
    if (addr - 0x1F801800u < 4u) {
        value &= 0xFFu;
        const bool index = addr == 0x1F801800u;
        mmio_prologue(index);
        debug_server_trace_mmio_write(addr, value, 8);
        cdrom_write(addr, value);
        if (index) return;
        psx_devices_event_stale(PSX_DEV_EV_CDROM | PSX_DEV_EV_DMA);
        mmio_epilogue();
        return;
    }
    mmio_write<decode_write8, 8>(addr, value);
}
