// The seven-channel DMA controller at 0x1F801080-0x1F8010FF: registers, DPCR/DICR, transfer start and data movement
// per channel, asynchronous MDEC and CD-ROM progress, delayed completions, the host CD-ROM write, the snapshot
// section and the trace rings. Called by the I/O decode, device service, savestates, mods and the debug server.
// Emulation thread.
//
// Sections: state | helpers | trace | registers | start | completion and cancel | progress | distances |
//           host CD-ROM write | snapshot | diagnostics
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cdrom_spu/audio_trace.h"
#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "cdrom_spu/spu.h"
#include "core/code_tracking.h"
#include "core/dma_internal.h"
#include "core/machine_hook_calls.h"
#include "core/machine_overlay_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws.h"
#include "host/host_values.h"
#include "psx_contract.h"
#include "psx_helpers.h"
#include "psx_view_slow.h"

// ---- State --------------------------------------------------------------------------------------------------------------
DmaChannelRegs g_dma_ch[7];
// None of the reset nibbles 1 to 7 has its top bit set, so channel_enabled is false for the seven
// channels until the guest writes DPCR. g_dma_dicr holds bit 31 clear; dma_get_dicr works that bit
// out on reading.
uint32_t g_dma_dpcr = 0x07654321u, g_dma_dicr = 0;
GpuOtStats gpu_ot_stats;
// Indexed by channel. `credit` is clock time earned but not yet spent on words, and `remaining`
// counts down from `total`.
static DmaAsyncTransfer s_mdec_async[2];
// The start address has to be kept apart because MADR moves on with the words, while the overlay
// capture and the log at the end need the place where the transfer began.
static DmaAsyncTransfer s_cdrom_async;  // `started` is the spare flag; `spare` holds the start address
// Transfers whose data has already moved: what is still owed is the clearing of the busy bit and
// the DICR flag, after cycles_left more cycles.
static DmaDelayedCompletion s_delayed[7];
static uint8_t s_delayed_mask = 0;  // bit ch: s_delayed[ch] is pending (so an idle advance tests one byte)
// The store that last started each channel. It stays after the transfer ends, unlike g_dma_cur_ch.
static uint32_t s_dma_ch_initiator_pc[7];

extern "C" {
int g_dma_exec_depth = 0;
uint32_t g_dma_initiator_pc = 0;
// -1 while no channel is moving data. The MADR and BCR copies beside it are not cleared, so they
// mean something only while this is a channel number.
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0, g_dma_cur_bcr = 0;
GpuLinkedListWalk gpu_linked_list;
}

// A transfer begun (1) or ended (-1): the depth's writer, which also marks the fold words that copy it for the hot
// paths.
static void dma_exec_depth_add(int d) {
    // Calls must come in pairs. The two marks below follow the depth being nonzero, not its value,
    // so a nested transfer that ends leaves them set until the outer one ends too.
    g_dma_exec_depth += d;
    psx_store_slow_mark(PSX_STORE_SLOW_DMA, g_dma_exec_depth != 0);
    psx_view_slow_mark(PSX_VIEW_SLOW_DMA, g_dma_exec_depth != 0);
}

// One CD-ROM load into RAM; `length` is in bytes.
struct CdDmaLogEntry {
    int32_t lba;
    uint32_t addr, length;
};
static CdDmaLogEntry s_cd_dma_log[65536];
// Sixteen bits wide to match the 65536 slots: after slot 65535 the increment wraps to 0 with no
// test.
static uint16_t s_cd_dma_log_head = 0;
// Does not wrap with the ring, so cd_dma_log_get_entry can tell which indices are still held.
static uint32_t s_cd_dma_log_total = 0;

// `kind` is 0x53 for a start, 0x43 for a completion and 0x57 for a DICR write, which belongs to no
// channel and stores 0xFFFFFFFF in `ch`.
struct DmaTraceEntry {
    uint64_t seq;
    uint32_t frame, kind, ch, words, reg, value, mask, madr, bcr, chcr, dpcr, dicr_before, dicr_after, istat_before,
        istat_after, func, store_pc;
};
static DmaTraceEntry s_dma_trace[16384];
static uint64_t s_dma_trace_seq = 0;

static DmaCdromHistoryRecord s_cd_history[8192];
static uint64_t s_cd_history_seq = 0;
// Points into s_cd_history, so clearing that ring must also reset this pointer.
static DmaCdromHistoryRecord* s_cd_history_open = nullptr;  // the transfer in progress, if any
static void cd_history_open(uint32_t words);
static void cd_history_close(int completed);

// ---- Helpers ----------------------------------------------------------------------------------------------------------------
static inline uint32_t ram_addr(uint32_t a) { return a & g_psx_ram_mask & 0x7FFFFCu; }
// CHCR bit 1 selects stepping down. The result goes through ram_addr, so it wraps within RAM: with
// a 2 MB mask, 0x1FFFFC + 4 gives 0, and 0 - 4 gives 0x1FFFFC.
static inline uint32_t step_addr(uint32_t a, uint32_t chcr) { return ram_addr((chcr & 2) ? a - 4 : a + 4); }
// DPCR gives each channel four bits and the top one enables it: bit 11 for channel 2, bit 15 for
// channel 3. Other functions here test those two bits directly.
static inline bool channel_enabled(uint32_t ch) { return (g_dma_dpcr >> (4 * ch + 3)) & 1; }
static inline bool busy(uint32_t ch) { return (g_dma_ch[ch].chcr >> 24) & 1; }
// Bit 15 forces the line high by itself; otherwise the master enable, bit 23, and at least one
// flag in bits 24-30 are needed.
static inline bool irq_line(uint32_t d) { return (d & 0x8000u) || ((d & 0x800000u) && (d & 0x7F000000u)); }
// Credit grows by whatever the clock hands over, so it stops at the maximum instead of wrapping to
// a small number and losing the time earned.
static inline uint32_t sat_add(uint32_t a, uint32_t b) { return a + b < a ? 0xFFFFFFFFu : a + b; }
// Loads that start in this range are kept out of the overlay capture and the CD load log.
static inline bool in_resident_window(uint32_t a) { return a >= 0x1C0000u && a <= 0x1FFFFFu; }
// What a change of channel state moves: the DMA's own next event, and the CD-ROM's, which waits while channel 3
// drains it.
static constexpr uint32_t kEventsMoved = PSX_DEV_EV_DMA | PSX_DEV_EV_CDROM;

// In sync mode 1 BCR is block size in the low half and block count in the high half: 0x00040010 is
// 4 blocks of 16, so 64 words. In the other modes the high half is ignored.
static uint64_t word_count(uint32_t ch) {
    uint32_t bcr = g_dma_ch[ch].bcr, sync = (g_dma_ch[ch].chcr >> 9) & 3;
    uint64_t low = bcr & 0xFFFF;
    // On channel 3 a zero size means one sector of the drive's current size, not 0x10000 words.
    // This can itself be 0, which try_execute handles.
    if (ch == 3 && low == 0) low = cdrom_dma_sector_word_count();
    else if (low == 0) low = 0x10000;
    if (sync == 1) {
        uint64_t blocks = bcr >> 16;
        return low * (blocks ? blocks : 1);
    }
    return low;
}

// The words a sync-mode-1 transfer really moves (the GPU takes BCR's fields as they are, zero included).
static uint64_t moved_count(uint32_t ch) {
    uint32_t bcr = g_dma_ch[ch].bcr;
    // With BCR 0x00000010 this gives 0 words, where word_count would turn the zero block count
    // into 1 and give 16. It has to agree with the product in start_gpu.
    if (ch == 2 && ((g_dma_ch[ch].chcr >> 9) & 3) == 1) return uint64_t(bcr >> 16) * (bcr & 0xFFFF);
    return word_count(ch);
}

// ---- Trace ------------------------------------------------------------------------------------------------------------------
static DmaTraceEntry& trace_next(uint32_t kind) {
    // The returned entry is a ring slot, reused after 16384 more events, so the caller fills it at
    // once and does not keep the reference.
    DmaTraceEntry& e = s_dma_trace[s_dma_trace_seq % 16384];
    e = {};
    e.seq = s_dma_trace_seq++;
    e.frame = uint32_t(s_frame_count);
    e.kind = kind;
    e.dpcr = g_dma_dpcr;
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    return e;
}

// The "after" values are read here. A caller that changes DICR or I_STAT must sample the "before"
// pair first and call this once the change is done.
static void trace_channel(uint32_t kind, uint32_t ch, uint32_t words, uint32_t dicr_before, uint32_t istat_before) {
    DmaTraceEntry& e = trace_next(kind);
    e.ch = ch;
    e.words = words;
    e.madr = g_dma_ch[ch].madr;
    e.bcr = g_dma_ch[ch].bcr;
    e.chcr = g_dma_ch[ch].chcr;
    e.dicr_before = dicr_before;
    e.dicr_after = dma_get_dicr();
    e.istat_before = istat_before;
    e.istat_after = i_stat;
}

// ---- Registers -----------------------------------------------------------------------------------------------------------------
extern "C" uint32_t dma_get_dicr(void) { return g_dma_dicr | (irq_line(g_dma_dicr) ? 0x80000000u : 0); }
extern "C" uint32_t dma_get_dpcr(void) { return g_dma_dpcr; }

// A poll loop's read of a controller word, again and again while nothing the clock moves reaches the controller
// (see the I/O decode's poll skip): what dma_read gives without its count, and n reads counted at once (channel
// 2's control word counts its polls). 0 for the words that read open bus.
extern "C" int dma_poll_peek(uint32_t addr, uint32_t* value) {
    // Accepts DPCR, DICR and the aligned first three words of a channel's block of four. `value`
    // is left untouched when the address is refused.
    if (addr != 0x1F8010F0u && addr != 0x1F8010F4u &&
        (addr < 0x1F801080u || addr > 0x1F8010EFu || (addr & 3) || ((addr >> 2) & 3) == 3))
        return 0;
    if (addr == 0x1F8010F4u) *value = dma_get_dicr();
    else if (addr == 0x1F8010F0u) *value = g_dma_dpcr;
    else {
        // For 0x1F8010A8 the offset 0x28 gives channel 2, and bits 2-3 of the address give word 2,
        // its CHCR.
        const DmaChannelRegs& c = g_dma_ch[(addr - 0x1F801080u) >> 4];
        const uint32_t k = (addr >> 2) & 3;
        *value = k == 0 ? c.madr : k == 1 ? c.bcr : c.chcr;
    }
    return 1;
}

extern "C" void dma_poll_repeat(uint32_t addr, uint32_t n) {
    // This address is channel 2's CHCR, the one register whose reads are counted.
    if (addr != 0x1F8010A8u) return;
    gpu_ot_stats.chcr2_reads += n;
    if (gpu_linked_list.active) {
        gpu_ot_stats.chcr2_reads_walking += n;
        gpu_ot_polls_this_walk += n;
    }
}

// Built from the peek and the count so that a skipped poll loop, which calls those two itself,
// gets the same values and statistics as real reads.
extern "C" uint32_t dma_read(uint32_t addr) {
    uint32_t v;
    if (dma_poll_peek(addr, &v)) {
        dma_poll_repeat(addr, 1);
        return v;
    }
    if (addr >= 0x1F801080u && addr <= 0x1F8010EFu && !(addr & 3)) return 0;  // a channel's fourth word
    g_io_openbus_reads++;
    return 0;
}

extern "C" void dma_write(uint32_t addr, uint32_t value) { dma_write_masked(addr, value, 0xFFFFFFFFu); }

// `mask` marks the bits the store covers; the others keep their value. This lets a byte or
// halfword store share the path of a full word.
extern "C" void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask) {
    psx_devices_event_stale(kEventsMoved);
    if (addr == 0x1F8010F0u) {
        // A change of enable bits starts nothing here: try_execute is reached from a CHCR write
        // that covers the busy bit.
        g_dma_dpcr = (g_dma_dpcr & ~mask) | (value & mask);
        return;
    }
    if (addr == 0x1F8010F4u) {
        uint32_t old = g_dma_dicr, istat_before = i_stat, dicr_before = dma_get_dicr();
        // Bits 0-6, 15 and 16-23 take the written value. The flags in 24-30 can only be cleared by
        // a write, and bit 31 is derived, so neither is writable.
        uint32_t writable = mask & 0x00FF807Fu;
        uint32_t merged = (old & ~writable) | (value & writable);
        // With flags 0x05000000 set, writing 0x01000000 clears channel 0's flag and leaves
        // 0x04000000.
        merged &= ~(value & mask & 0x7F000000u);  // writing 1 acknowledges a flag
        g_dma_dicr = merged;
        // The interrupt is raised on the line going from low to high. Turning the master enable on
        // over a flag that is still set therefore raises it at once, while rewriting DICR with the
        // line already high does not.
        if (!irq_line(old) && ((merged & 0x8000u) || ((merged & 0x800000u) && (merged & 0x7F000000u))))
            psx_irq_raise(3, int((merged >> 24) & 0x7F));
        DmaTraceEntry& e = trace_next(0x57);
        e.ch = 0xFFFFFFFFu;
        e.reg = 0x1F8010F4u;
        e.value = value;
        e.mask = mask;
        e.dicr_before = dicr_before;
        e.dicr_after = dma_get_dicr();
        e.istat_before = istat_before;
        e.istat_after = i_stat;
        return;
    }
    if (addr >= 0x1F801080u && addr <= 0x1F8010EFu && !(addr & 3)) {
        uint32_t ch = (addr - 0x1F801080u) >> 4;
        DmaChannelRegs& r = g_dma_ch[ch];
        switch ((addr >> 2) & 3) {
            case 0: r.madr = (r.madr & ~mask) | (value & mask); return;
            case 1: r.bcr = (r.bcr & ~mask) | (value & mask); return;
            case 2:
                r.chcr = (r.chcr & ~mask) | (value & mask);
                // A narrow store that misses bit 24 changes the other control bits but neither
                // cancels nor starts anything.
                if (mask & (1u << 24)) {
                    // Clearing the busy bit abandons the transfer in flight, with no DICR flag and
                    // no interrupt.
                    if (!(value & (1u << 24))) cancel_async_transfer(ch);
                    if (busy(ch)) try_execute(ch);
                }
                return;
            default: return;
        }
    }
    g_io_openbus_writes++;
}

// ---- Start ---------------------------------------------------------------------------------------------------------------------
static void delay_completion(uint32_t ch, uint32_t words, uint32_t cycles) {
    // A render pass runs no guest time: what would complete later completes now.
    if (g_psx_render_pass_active || cycles == 0) {
        complete_transfer(ch);
        return;
    }
    // The channel stays busy until dma_advance has counted these cycles down, so a guest polling
    // CHCR sees the transfer take time.
    s_delayed[ch] = {1, words, cycles};
    s_delayed_mask |= uint8_t(1u << ch);
    psx_devices_event_stale(kEventsMoved);
    event_ring_record_aux(8, int(ch), int(cycles));
}

// Every word moves inside this call; just the completion is spread out, at one cycle per word.
static void start_gpu(uint32_t count) {
    DmaChannelRegs& r = g_dma_ch[2];
    uint32_t sync = (r.chcr >> 9) & 3, a = ram_addr(r.madr);
    bool to_gpu = r.chcr & 1;
    // Reading from the GPU moves data in block mode alone. In another mode the channel completes
    // at once, with MADR unchanged.
    if (!to_gpu && sync != 1) {
        complete_transfer(2);
        return;
    }
    // A zero field makes n zero: no word moves, and delay_completion completes the channel
    // immediately.
    uint32_t n = sync == 1 ? (r.bcr >> 16) * (r.bcr & 0xFFFF) : count;
    for (uint32_t i = 0; i < n; i++) {
        if (to_gpu) {
            // The RAM address goes to the GPU ahead of the word read from it, so the two calls
            // must stay paired in this order.
            gpu_set_gp0_source(a);
            gpu_write_gp0(psx_read_word(a));
        } else {
            psx_write_word(a, gpu_read_gpuread());
        }
        a = step_addr(a, r.chcr);
    }
    r.madr = a;
    delay_completion(2, n, n);
}

static void start_spu(uint32_t count) {
    DmaChannelRegs& r = g_dma_ch[4];
    uint32_t a = ram_addr(r.madr), start = a;
    bool to_spu = r.chcr & 1;
    for (uint32_t i = 0; i < count; i++) {
        if (to_spu) spu_dma_write(psx_read_word(a));
        else psx_write_word(a, spu_dma_read());
        a = step_addr(a, r.chcr);
    }
    audio_trace_event(to_spu ? 8 : 11, int32_t(count), start);
    r.madr = a;
    // Taken in 64 bits and clamped below, so that a long transfer cannot wrap round to a short
    // delay. For example, 512 words take 24576 cycles.
    uint64_t cycles = uint64_t(count) * 48;  // the SPU takes a word per 48 cycles
    delay_completion(4, count, cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(cycles));
}

// No device is modelled on this channel: words sent out are read and dropped, words coming in are
// stored as 0. It completes without a delay.
static void start_pio(uint32_t count) {
    DmaChannelRegs& r = g_dma_ch[5];
    uint32_t a = ram_addr(r.madr);
    for (uint32_t i = 0; i < count; i++) {
        if (r.chcr & 1) (void)psx_read_word(a);
        else psx_write_word(a, 0);
        a = step_addr(a, r.chcr);
    }
    r.madr = a;
    complete_transfer(5);
}

// Writes an empty ordering table downward, each entry linking to the word below and the last
// holding the end marker. MADR 0x1000 with count 3 stores 0xFFC at 0x1000, 0xFF8 at 0xFFC and
// 0xFFFFFF at 0xFF8. The direction and step bits of CHCR are not consulted, and MADR is not
// written back.
static void start_otc() {
    DmaChannelRegs& r = g_dma_ch[6];
    uint32_t n = r.bcr & 0xFFFF ? r.bcr & 0xFFFF : 0x10000;
    uint32_t a = r.madr & g_psx_ram_mask & 0x7FFFFFu;
    // Stops one word short, leaving the final entry for the end marker; a count of 1 writes the
    // marker alone.
    for (uint32_t i = 0; i + 1 < n; i++) {
        uint32_t prev = (a - 4) & 0xFFFFFCu;
        psx_write_word(a, prev);
        a = ram_addr(a - 4);
    }
    psx_write_word(a, 0xFFFFFFu);
    complete_transfer(6);
}

// Starts a channel that is both busy and enabled, and otherwise does nothing, leaving CHCR as it
// was. GPU block, SPU, PIO and ordering-table transfers move their data before this returns; MDEC
// and CD-ROM ones are only set up here and move in dma_advance.
extern "C" void try_execute(uint32_t ch) {
    if (ch > 6 || !busy(ch) || !channel_enabled(ch)) return;
    DmaChannelRegs& r = g_dma_ch[ch];
    // The trigger bit is consumed by the start. It is cleared before the trace, so the traced CHCR
    // does not show it.
    r.chcr &= ~(1u << 28);
    uint64_t count64 = word_count(ch);
    uint32_t count = uint32_t(count64);
    uint32_t sync = (r.chcr >> 9) & 3;
    trace_channel(0x53, ch, count, dma_get_dicr(), i_stat);
    event_ring_record_aux(5, int(ch), int(r.chcr));
    event_ring_record_aux(9, int(ch + 1), int(count));
    // A linked list takes its length from the list itself, so BCR says nothing about its size and
    // the limit below does not apply.
    if (!(ch == 2 && sync == 2)) {
        uint64_t moved = moved_count(ch);
        bool sector = ch == 3 && (r.bcr & 0xFFFF) == 0;
        // 0x80000 words are 2 MB. BCR 0x01001000 in sync mode 1 asks for 0x100 * 0x1000 = 0x100000
        // words and halts.
        if ((sync == 1 && moved > 0x80000) || (sector && count64 > 0x80000)) {
            char reason[160];
            std::snprintf(reason, sizeof reason,
                          "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", int(ch),
                          unsigned(sync == 1 ? moved : count64), r.madr, r.bcr, r.chcr);
            // Comes before the depth is raised, so returning from here leaves the count balanced.
            psx_fatal_halt(reason);
            return;
        }
    }
    s_dma_ch_initiator_pc[ch] = g_dma_initiator_pc = g_debug_last_store_pc;
    // Matched by the decrement after the switch. Every case has to reach it, so leave a case with
    // break, not return.
    dma_exec_depth_add(1);
    g_dma_cur_ch = int32_t(ch);
    g_dma_cur_madr = r.madr;
    g_dma_cur_bcr = r.bcr;
    switch (ch) {
        case 0:
        case 1: {
            DmaAsyncTransfer& t = s_mdec_async[ch];
            // A start while the channel is already in flight leaves the running transfer and its
            // credit alone.
            if (!t.active) {
                t = {1, 0, count, count, 0, 0};
                if (ch == 0) mdec_debug_dma_in_start(ram_addr(r.madr));
                else mdec_debug_dma_out_start(ram_addr(r.madr));
                // Set after the MDEC has been told of the start; dma_cycles_to_internal_event
                // offers no event for the channel before that.
                t.started = 1;
            }
            break;
        }
        case 2:
            if (sync == 2) dma_gpu_ll_start_from_dma();
            else start_gpu(count);
            break;
        case 3:
            if (r.chcr & 1) {
                r.chcr &= ~((1u << 24) | (1u << 28));  // the drive takes no data: dropped without a flag
            } else if (!s_cdrom_async.active) {
                // No word moves yet: advance_cdrom drains the drive once it has a sector ready.
                s_cdrom_async = {1, 0, count, count, 0, ram_addr(r.madr)};
                cd_history_open(count);
                // With nothing to move there would be no word to end the transfer on, and the
                // distance functions skip a transfer with none remaining, so it completes here.
                if (count == 0) {
                    s_cdrom_async = {};
                    cd_history_close(1);
                    complete_transfer(3);
                }
            }
            break;
        case 4: start_spu(count); break;
        case 5: start_pio(count); break;
        default: start_otc(); break;
    }
    dma_exec_depth_add(-1);
    g_dma_cur_ch = -1;
    // Marked after the switch because a start can create a new next event for the controller and
    // change what the drive waits for.
    psx_devices_event_stale(kEventsMoved);
}

// ---- CD-ROM DMA history ----------------------------------------------------------------------------------------
static void cd_history_open(uint32_t words) {
    // Takes the oldest slot of the 8192. The start and end fields get the same values, so a record
    // read before its transfer closes is still consistent.
    DmaCdromHistoryRecord& h = s_cd_history[s_cd_history_seq % 8192];
    h = {};
    h.seq = s_cd_history_seq++;
    h.frame_start = h.frame_end = uint32_t(s_frame_count);
    h.start_addr = h.final_addr = g_dma_ch[3].madr;
    h.requested_words = words;
    h.bcr = g_dma_ch[3].bcr;
    h.chcr = g_dma_ch[3].chcr;
    h.dpcr = g_dma_dpcr;
    h.dicr_start = h.dicr_end = dma_get_dicr();
    h.i_stat_start = h.i_stat_end = i_stat;
    h.func = g_debug_current_func_addr;
    h.pc = g_debug_last_store_pc;
    h.lba = cdrom_get_setloc_lba();
    h.sector_size = int32_t(cdrom_dma_sector_word_count() * 4);
    h.sector_read_pos_start = h.sector_read_pos_end = -1;
    h.sector_available_start = cdrom_dma_ready() ? 1 : 0;
    s_cd_history_open = &h;
}

// Keeps the first 16 words and the latest 16 of a transfer, whatever its length; moved_words is
// the true count.
static void cd_history_word(uint32_t word) {
    DmaCdromHistoryRecord* h = s_cd_history_open;
    if (!h) return;
    if (h->first_count < 16) h->first_words[h->first_count++] = word;
    h->last_words[h->moved_words % 16] = word;
    h->moved_words++;
}

// `completed` is 1 for a transfer that ran out and 0 for a cancelled one. With no record open this
// does nothing, so cancelling an idle channel is harmless.
static void cd_history_close(int completed) {
    DmaCdromHistoryRecord* h = s_cd_history_open;
    if (!h) return;
    s_cd_history_open = nullptr;
    h->frame_end = uint32_t(s_frame_count);
    h->final_addr = g_dma_ch[3].madr;
    h->dicr_end = dma_get_dicr();
    h->i_stat_end = i_stat;
    h->sector_available_end = cdrom_dma_ready() ? 1 : 0;
    h->completed = uint8_t(completed);
    // The last words were kept round-robin: put them back in transfer order.
    const uint32_t n = h->moved_words < 16 ? h->moved_words : 16;
    uint32_t ordered[16];
    // After 20 words, slots 0-3 hold words 16-19 and slots 4-15 hold words 4-15. Reading from slot
    // (20 - 16 + 0) % 16 = 4 onward gives words 4 to 19 in order.
    for (uint32_t k = 0; k < n; ++k) ordered[k] = h->last_words[(h->moved_words - n + k) % 16];
    std::memcpy(h->last_words, ordered, sizeof(uint32_t) * n);
    h->last_count = n;
}

// Returns the number of records opened since the last clear or reset; record s is in slot s % 8192
// while fewer than 8192 newer ones exist.
extern "C" uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryRecord** out) {
    if (out) *out = s_cd_history;
    return s_cd_history_seq;
}

extern "C" void dma_debug_clear_cdrom_history(void) {
    std::memset(s_cd_history, 0, sizeof s_cd_history);
    s_cd_history_seq = 0;
    // A transfer in progress carries on, but its remaining words are no longer recorded.
    s_cd_history_open = nullptr;
}

// ---- Completion and cancel ---------------------------------------------------------------------------------------------------
extern "C" void complete_transfer(uint32_t ch) {
    // Sampled before anything changes, for the trace at the end.
    uint32_t dicr_before = dma_get_dicr(), istat_before = i_stat;
    psx_devices_event_stale(kEventsMoved);
    g_dma_ch[ch].chcr &= ~((1u << 24) | (1u << 28));
    // The flag is set when both the channel's enable bit and the master enable are on: for channel
    // 2, bits 18 and 23 allow flag bit 26. Otherwise the channel just stops being busy.
    if ((g_dma_dicr & (1u << (16 + ch))) && (g_dma_dicr & 0x800000u)) {
        bool was_high = irq_line(g_dma_dicr);
        g_dma_dicr |= 1u << (24 + ch);
        // If another channel's flag already holds the line high, no new interrupt is raised; the
        // guest finds both flags when it reads DICR.
        if (!was_high) psx_irq_raise(3, int((g_dma_dicr >> 24) & 0x7F));
    }
    trace_channel(0x43, ch, 0, dicr_before, istat_before);
    event_ring_record_aux(6, int(ch), int(g_dma_ch[ch].chcr));
    event_ring_record_aux(10, int(ch + 1), int(g_dma_ch[ch].chcr));
}

// Drops whatever the channel has in flight without completing it. MADR stays where the moved words
// left it, and busy is left to the caller.
extern "C" void cancel_async_transfer(uint32_t ch) {
    psx_devices_event_stale(kEventsMoved);
    if (ch < 2) s_mdec_async[ch] = {};
    if (ch == 3) {
        s_cdrom_async = {};
        cd_history_close(0);
    }
    if (ch == 2 && gpu_linked_list.active) {
        // The record is taken while the walk still holds its state, so it must come before
        // dma_gpu_ll_cancel.
        dma_gpu_ll_record_cancel();
        gpu_ws_end_linked_list();
        dma_gpu_ll_cancel(&gpu_linked_list);
    }
    if (ch < 7) {
        // Also forgets a completion still counting down; otherwise the flag of an abandoned
        // transfer would appear later.
        s_delayed[ch] = {};
        s_delayed_mask &= uint8_t(~(1u << ch));
    }
}

// ---- Progress -------------------------------------------------------------------------------------------------------------------
static void finish_async(uint32_t ch, DmaAsyncTransfer& t) {
    // Clears the caller's transfer through the reference, so read `total` or `spare` before
    // calling this.
    t = {};
    s_delayed[ch] = {};
    s_delayed_mask &= uint8_t(~(1u << ch));
    complete_transfer(ch);
}

// True when words moved or the transfer ended (else only the credit grew, as the clock ran).
static bool advance_mdec(uint32_t ch, uint32_t n) {
    DmaAsyncTransfer& t = s_mdec_async[ch];
    DmaChannelRegs& r = g_dma_ch[ch];
    if (!t.active || !busy(ch) || !channel_enabled(ch)) return false;
    bool to_mdec = r.chcr & 1;
    // Channel 0 can only feed the MDEC and channel 1 only drain it. With the direction bit the
    // other way, the transfer completes without moving a word.
    if ((ch == 0) != to_mdec) {  // wrong direction: nothing to move
        if (ch == 0) mdec_debug_dma_in_end(ram_addr(r.madr), t.total);
        else mdec_debug_dma_out_end(ram_addr(r.madr), t.total);
        finish_async(ch, t);
        return true;
    }
    // Returns before credit is added, so time spent waiting for the MDEC is not saved up for a
    // burst later.
    if (!(ch == 0 ? mdec_dma_write_ready() : mdec_dma_read_ready())) return false;
    t.credit = sat_add(t.credit, n);
    // Cycles per word: 1 going in, 14 coming out.
    uint32_t rate = ch == 0 ? 1 : 14;
    uint32_t k = t.credit / rate, need = t.remaining < 32 ? t.remaining : 32;
    // Waits until a burst of 32 words, or the rest if fewer, is paid for. Channel 1 with 100 words
    // left needs 32 * 14 = 448 cycles; at 447, k is 31 and nothing moves.
    if (k < need) return false;
    uint32_t a = ram_addr(r.madr), moved = 0;
    g_dma_cur_ch = int32_t(ch);
    g_dma_cur_madr = r.madr;
    g_dma_cur_bcr = r.bcr;
    // Forward input is handed over in runs straight from RAM. Backward input and all output go
    // word by word below.
    if (ch == 0 && !(r.chcr & 2)) {
        while (moved < k && t.remaining && mdec_dma_write_ready()) {
            // A run must not pass the end of RAM. It stops there, and ram_addr brings the next one
            // round to address 0.
            uint32_t left = (g_psx_ram_size - a) / 4, want = k - moved;
            if (t.remaining < want) want = t.remaining;
            if (left < want) want = left;
            uint32_t took = mdec_dma_write_words(reinterpret_cast<const uint32_t*>(g_psx_ram + a), want);
            if (took > want) took = want;
            moved += took;
            t.remaining -= took;
            a = ram_addr(a + 4 * took);
            // A short take means the MDEC accepts no more for now. Leaving here also keeps a take
            // of 0 from looping forever.
            if (took < want) break;
        }
    } else {
        while (moved < k && t.remaining && (ch == 0 ? mdec_dma_write_ready() : mdec_dma_read_ready())) {
            if (ch == 0) mdec_dma_write_word(psx_read_word(a));
            else psx_write_word(a, mdec_dma_read_word());
            moved++;
            t.remaining--;
            a = step_addr(a, r.chcr);
        }
    }
    // Charges the words really moved. With 500 cycles on channel 1, k is 35; moving 35 costs 490
    // and the other 10 carry over.
    t.credit -= rate * moved;
    r.madr = a;
    if (t.remaining == 0) {
        if (ch == 0) mdec_debug_dma_in_end(a, t.total);
        else mdec_debug_dma_out_end(a, t.total);
        finish_async(ch, t);
    }
    return true;
}

static void cd_dma_log_append(int32_t lba, uint32_t addr, uint32_t length) {
    s_cd_dma_log[s_cd_dma_log_head] = {lba, addr, length};
    s_cd_dma_log_head++;
    s_cd_dma_log_total++;
}

// Moves one word per cycle of credit while the drive has data. As with the MDEC, time that passes
// before the drive is ready earns nothing.
static void advance_cdrom(uint32_t n) {
    DmaAsyncTransfer& t = s_cdrom_async;
    DmaChannelRegs& r = g_dma_ch[3];
    if (!t.active || !busy(3) || (r.chcr & 1) || !channel_enabled(3) || !cdrom_dma_ready()) return;
    uint32_t start = t.spare;
    t.credit = sat_add(t.credit, n);
    // True just before the first word. The capture must see the range here, while RAM still holds
    // what the load will overwrite.
    if (t.remaining == t.total && !in_resident_window(start)) {
        // The range given to the capture ends at the end of RAM, even if the transfer itself wraps
        // past it.
        uint64_t len = uint64_t(t.total) * 4, room = g_psx_ram_size - start;
        overlay_capture_before_dma(start, uint32_t(len < room ? len : room));
    }
    g_dma_cur_ch = 3;
    g_dma_cur_madr = r.madr;
    g_dma_cur_bcr = r.bcr;
    uint32_t a = ram_addr(r.madr), moved = 0;
    while (moved < t.credit && t.remaining && cdrom_dma_ready()) {
        const uint32_t word = cdrom_dma_read();
        psx_write_word(a, word);
        cd_history_word(word);
        dirty_ram_mark_executable_range(a, 4);
        t.remaining--;
        moved++;
        a = step_addr(a, r.chcr);
    }
    t.credit -= moved;
    r.madr = a;
    if (t.remaining == 0) {
        uint64_t len64 = uint64_t(t.total) * 4, room = g_psx_ram_size - start;
        uint32_t len = uint32_t(len64 < room ? len64 : room);
        // A downward transfer has `start` at its top, so the range upward from there is not what
        // was loaded; it is neither logged nor captured.
        if (len && !(r.chcr & 2) && !in_resident_window(start)) {
            int32_t lba = cdrom_get_setloc_lba();
            // A negative LBA keeps the load out of the log, but the capture below still gets it.
            if (lba >= 0) cd_dma_log_append(lba, start, len);
            overlay_capture_on_dma(start, len, g_psx_ram);
        }
        cd_history_close(1);
        finish_async(3, t);
    }
}

// Nothing in flight: an advance moves nothing and leaves every distance where it was.
static inline bool dma_idle() {
    return !(s_mdec_async[0].active | s_mdec_async[1].active | s_cdrom_async.active | gpu_linked_list.active |
             s_delayed_mask);
}

extern "C" int dma_event_check_safe(void) { return !s_cdrom_async.active; }
extern "C" int dma_defer_safe(void) { return !s_cdrom_async.active; }

extern "C" void dma_advance(uint32_t n) {
    if (n == 0) return;
    if (dma_idle()) {
        g_dma_cur_ch = -1;
        return;
    }
    // Credits and countdowns that only ran down keep the stored event where it was; moved words, a list walked on,
    // a channel 3 transfer (its pace is the drive's) and completions (which mark it themselves) do not. Only channel
    // 3 moves the drive's own event as well.
    const bool cd = s_cdrom_async.active;
    bool moved = false;
    dma_exec_depth_add(1);
    moved |= advance_mdec(0, n);
    moved |= advance_mdec(1, n);
    if (gpu_linked_list.active && busy(2) && (g_dma_dpcr & (1u << 11))) {
        // Compared before the walk is advanced, since that call counts the countdown down.
        if (n >= gpu_linked_list.countdown) moved = true;
        g_dma_cur_ch = 2;
        g_dma_cur_madr = g_dma_ch[2].madr;
        g_dma_cur_bcr = g_dma_ch[2].bcr;
        dma_gpu_ll_advance(&gpu_linked_list, n, &gpu_ll_ops, nullptr);
    }
    advance_cdrom(n);
    for (uint32_t ch = 0; ch < 7; ch++) {
        DmaDelayedCompletion& d = s_delayed[ch];
        if (!d.pending) continue;
        // A distance equal to n completes within this advance, not on the next one.
        if (n < d.cycles_left) {
            d.cycles_left -= n;
        } else {
            // Emptied before completing, so the slot and its mask bit are already free while
            // complete_transfer runs.
            d = {};
            s_delayed_mask &= uint8_t(~(1u << ch));
            complete_transfer(ch);
        }
    }
    g_dma_cur_ch = -1;
    dma_exec_depth_add(-1);
    // `cd` was read before the advance because the transfer may have ended in it, and its last
    // step moves the drive's event too.
    if (cd) psx_devices_event_stale(kEventsMoved);
    else if (moved) psx_devices_event_stale(PSX_DEV_EV_DMA);
}

// ---- Distances ---------------------------------------------------------------------------------------------------------------------
static uint32_t distance(bool deliverable_only) {
    // The shortest time to a completion, or 0xFFFFFFFF if none is pending. With deliverable_only,
    // a channel counts only if DICR would let its completion set a flag.
    uint32_t best = 0xFFFFFFFFu;
    auto offer = [&](uint32_t ch, uint32_t v) {
        if (deliverable_only && !((g_dma_dicr & 0x800000u) && (g_dma_dicr & (1u << (16 + ch))))) return;
        if (v < best) best = v;
    };
    for (uint32_t ch = 0; ch < 2; ch++) {
        const DmaAsyncTransfer& t = s_mdec_async[ch];
        // Counts one cycle per word for both channels: 100 left with 30 credit gives 70. Channel 1
        // really needs 14 per word, so for it this is an early bound.
        if (t.active && t.remaining) offer(ch, t.remaining > t.credit ? t.remaining - t.credit : 0);
    }
    if (s_cdrom_async.active && s_cdrom_async.remaining)
        offer(3, s_cdrom_async.remaining > s_cdrom_async.credit ? s_cdrom_async.remaining - s_cdrom_async.credit : 0);
    if (gpu_linked_list.active) offer(2, dma_gpu_ll_cycles_to_event(&gpu_linked_list));
    for (uint32_t ch = 0; ch < 7; ch++)
        if (s_delayed[ch].pending) offer(ch, s_delayed[ch].cycles_left);
    return best;
}

// Bit 3 of the interrupt mask is the DMA line; with it off no DMA interrupt can arrive, whatever
// is in flight.
extern "C" uint32_t dma_cycles_to_irq(uint32_t mask) { return (mask & 8) ? distance(false) : 0xFFFFFFFFu; }
extern "C" uint32_t dma_cycles_to_deliverable_irq(uint32_t mask) { return (mask & 8) ? distance(true) : 0xFFFFFFFFu; }

// Unlike the distances above, this is the time to the next step of the controller, whether or not
// an interrupt follows. Its tests mirror those in advance_mdec and dma_advance and must change
// with them.
extern "C" uint32_t dma_cycles_to_internal_event(void) {
    uint32_t best = 0xFFFFFFFFu;
    auto offer = [&](uint32_t v) {
        if (v < best) best = v;
    };
    for (uint32_t ch = 0; ch < 2; ch++) {
        const DmaAsyncTransfer& t = s_mdec_async[ch];
        if (!t.active || !t.remaining || !t.started || !busy(ch) || !channel_enabled(ch)) continue;
        bool to_mdec = g_dma_ch[ch].chcr & 1;
        if ((ch == 0) != to_mdec) {
            // The next advance ends a transfer that runs the wrong way, so one cycle is enough.
            offer(1);
            continue;
        }
        if (!(ch == 0 ? mdec_dma_write_ready() : mdec_dma_read_ready())) continue;
        // The same burst rule as advance_mdec: channel 1 with 100 words left and 100 credit gives
        // 448 - 100 = 348.
        uint64_t need = uint64_t(ch == 0 ? 1 : 14) * (t.remaining < 32 ? t.remaining : 32);
        offer(need > t.credit ? uint32_t(need - t.credit) : 1);
    }
    const DmaAsyncTransfer& c = s_cdrom_async;
    if (c.active && c.remaining && busy(3) && channel_enabled(3)) {
        if (g_dma_ch[3].chcr & 1) offer(1);
        else if (cdrom_dma_ready()) offer(1);
    }
    if (gpu_linked_list.active && busy(2) && (g_dma_dpcr & (1u << 11))) offer(dma_gpu_ll_cycles_to_event(&gpu_linked_list));
    for (uint32_t ch = 0; ch < 7; ch++)
        if (s_delayed[ch].pending) offer(s_delayed[ch].cycles_left);
    return best;
}

// True while words can really flow: in flight, busy, toward RAM and enabled in DPCR (bit 15).
extern "C" int dma_cdrom_transfer_active(void) {
    return s_cdrom_async.active && busy(3) && !(g_dma_ch[3].chcr & 1) && (g_dma_dpcr & (1u << 15));
}
extern "C" int dma_gpu_linked_list_active(void) { return gpu_linked_list.active; }

// ---- Host CD-ROM write ----------------------------------------------------------------------------------------------------------------
extern "C" int dma_host_cdrom_write(uint32_t addr, const uint8_t* data, uint32_t length, int lba) {
    if ((addr & 3) || (length & 3) || (!data && length)) return 0;
    uint32_t p = ram_addr(addr);
    // A host write is refused if it would pass the end of RAM, where a guest transfer wraps. The
    // sum is taken in 64 bits so that a huge length cannot wrap and slip through.
    if (uint64_t(p) + length > g_psx_ram_size) return 0;
    // An empty write succeeds without touching anything, even with null data.
    if (length == 0) return 1;
    // Saved and put back because this may run while another transfer is the current one.
    int32_t saved_ch = g_dma_cur_ch;
    uint32_t saved_madr = g_dma_cur_madr, saved_bcr = g_dma_cur_bcr;
    dma_exec_depth_add(1);
    g_dma_cur_ch = 3;
    g_dma_cur_madr = p;
    g_dma_cur_bcr = length / 4;
    bool resident = in_resident_window(p);
    // Comes before the copy so that the capture still finds the old contents of the range.
    if (!resident) overlay_capture_before_dma(p, length);
    for (uint32_t i = 0; i < length; i += 4) {
        uint32_t w;
        // Copied with memcpy since the host buffer need not be word aligned.
        std::memcpy(&w, data + i, 4);
        psx_write_word(p + i, w);
    }
    dirty_ram_mark_executable_range(p, length);
    if (!resident) {
        if (lba >= 0) cd_dma_log_append(lba, p, length);
        overlay_capture_on_dma(p, length, g_psx_ram);
    }
    dma_exec_depth_add(-1);
    g_dma_cur_ch = saved_ch;
    g_dma_cur_madr = saved_madr;
    g_dma_cur_bcr = saved_bcr;
    return 1;
}

// ---- Snapshot ----------------------------------------------------------------------------------------------------------------------------
static constexpr uint32_t kSnapshotBytes = 253;

namespace {
// Writes little-endian whatever the host's byte order, and checks no bounds: the buffer must hold
// kSnapshotBytes.
struct Writer {
    uint8_t* p;
    void u8(uint8_t v) { *p++ = v; }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) *p++ = uint8_t(v >> (8 * i));
    }
};
struct Reader {
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    uint32_t u32() {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return v;
    }
};
// A staging copy: the stream is decoded and checked here, so a refused one leaves the controller
// unchanged.
struct DmaSnapshot {
    DmaChannelRegs ch[7];
    uint32_t dpcr, dicr;
    DmaAsyncTransfer mdec[2], cd;
    GpuLinkedListWalk walk;
    DmaDelayedCompletion delayed[7];
};

// The field order is the stream format; get_async must read in the same order.
void put_async(Writer& w, const DmaAsyncTransfer& t) {
    w.u8(t.active);
    w.u8(t.started);
    w.u32(t.total);
    w.u32(t.remaining);
    w.u32(t.credit);
    w.u32(t.spare);
}
DmaAsyncTransfer get_async(Reader& r) {
    DmaAsyncTransfer t;
    t.active = r.u8();
    t.started = r.u8();
    t.total = r.u32();
    t.remaining = r.u32();
    t.credit = r.u32();
    t.spare = r.u32();
    return t;
}

// Every field the controller would trust, checked before anything is applied.
bool snapshot_sane(const DmaSnapshot& s) {
    const GpuLinkedListWalk& w = s.walk;
    // A count below the words already emitted would make the remaining-words subtraction in
    // dma_debug_get_state wrap.
    if (w.count < w.emitted || w.phase >= 4 || w.count > 255) return false;
    // A zeroed walk (none since reset or cancel) legitimately has limit 0; an active one never does.
    if (w.active && w.node_limit == 0) return false;
    for (const DmaAsyncTransfer& t : s.mdec)
        if (t.remaining > t.total) return false;
    if (s.cd.remaining > s.cd.total) return false;
    // advance_cdrom subtracts this start address from the RAM size, which would wrap if the
    // address lay beyond it.
    if (s.cd.spare >= g_psx_ram_size) return false;
    return true;
}
}  // namespace

// 253 is 7 * 12 for the channels, 8 for DPCR and DICR, 3 * 18 for the async transfers, 4 + 40 for
// the list walk and 7 * 9 for the delayed completions. A new field changes this number along with
// the writer and the decoder.
extern "C" uint32_t dma_snapshot_bytes(void) { return kSnapshotBytes; }

extern "C" void dma_snapshot_write(uint8_t* buf) {
    if (!buf) return;
    psx_devices_settle();  // the credits as a sync at the last register access left them
    Writer w{buf};
    for (const DmaChannelRegs& c : g_dma_ch) {
        w.u32(c.madr);
        w.u32(c.bcr);
        w.u32(c.chcr);
    }
    w.u32(g_dma_dpcr);
    w.u32(g_dma_dicr);
    put_async(w, s_mdec_async[0]);
    put_async(w, s_mdec_async[1]);
    put_async(w, s_cdrom_async);
    const GpuLinkedListWalk& g = gpu_linked_list;
    w.u8(g.active);
    w.u8(g.phase);
    w.u8(g.emit);
    w.u8(g.aborted);
    for (uint32_t v : {g.start, g.current, g.next, g.count, g.emitted, g.countdown, g.nodes, g.node_limit, g.words, g.rank})
        w.u32(v);
    for (const DmaDelayedCompletion& d : s_delayed) {
        w.u8(d.pending);
        w.u32(d.words);
        w.u32(d.cycles_left);
    }
}

// Decodes a stream of kSnapshotBytes into `s`.
static void decode_snapshot(const uint8_t* buf, DmaSnapshot& s) {
    Reader r{buf};
    for (DmaChannelRegs& c : s.ch) {
        c.madr = r.u32();
        c.bcr = r.u32();
        c.chcr = r.u32();
    }
    s.dpcr = r.u32();
    s.dicr = r.u32();
    s.mdec[0] = get_async(r);
    s.mdec[1] = get_async(r);
    s.cd = get_async(r);
    s.walk = gpu_linked_list;  // loop detection is not saved and keeps its values
    s.walk.active = r.u8();
    s.walk.phase = r.u8();
    s.walk.emit = r.u8();
    s.walk.aborted = r.u8();
    for (uint32_t* f : {&s.walk.start, &s.walk.current, &s.walk.next, &s.walk.count, &s.walk.emitted, &s.walk.countdown,
                        &s.walk.nodes, &s.walk.node_limit, &s.walk.words, &s.walk.rank})
        *f = r.u32();
    for (DmaDelayedCompletion& d : s.delayed) {
        d.pending = r.u8();
        d.words = r.u32();
        d.cycles_left = r.u32();
    }
}

extern "C" int dma_snapshot_validate(const uint8_t* buf, size_t size) {
    if (!buf || size != kSnapshotBytes) return 0;
    DmaSnapshot s;
    decode_snapshot(buf, s);
    return snapshot_sane(s) ? 1 : 0;
}

extern "C" int dma_snapshot_read(const uint8_t* buf, size_t size) {
    if (!buf || size != kSnapshotBytes) return 0;
    DmaSnapshot s;
    decode_snapshot(buf, s);
    if (!snapshot_sane(s)) return 0;
    // Read before gpu_linked_list is replaced, so that the old walk can be closed below.
    bool was_walking = gpu_linked_list.active;
    psx_devices_event_stale(kEventsMoved);
    std::memcpy(g_dma_ch, s.ch, sizeof g_dma_ch);
    g_dma_dpcr = s.dpcr;
    // Bit 31 is dropped because dma_get_dicr derives it from the other bits.
    g_dma_dicr = s.dicr & 0x7FFFFFFFu;
    s_mdec_async[0] = s.mdec[0];
    s_mdec_async[1] = s.mdec[1];
    s_cdrom_async = s.cd;
    gpu_linked_list = s.walk;
    std::memcpy(s_delayed, s.delayed, sizeof s_delayed);
    // The mask is not in the stream. Without this rebuild, dma_idle could skip completions that
    // were just restored.
    s_delayed_mask = 0;
    for (uint32_t ch = 0; ch < 7; ch++)
        if (s_delayed[ch].pending) s_delayed_mask |= uint8_t(1u << ch);
    // The old walk's state is ended before the restored walk begins its own; the rank is put back
    // last, after the prepass from the list's start.
    if (was_walking) gpu_ws_end_linked_list();
    if (gpu_linked_list.active) {
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(gpu_linked_list.start);
        gpu_ws_restore_linked_list_rank(int32_t(gpu_linked_list.rank));
    }
    return 1;
}

// ---- Reset and diagnostics ------------------------------------------------------------------------------------------------------------------
extern "C" void dma_init(void) {
    // Resets the registers, transfers in flight, trace and statistics. The CD load log is kept, so
    // its indices run on across a reset.
    psx_devices_event_stale(kEventsMoved);
    std::memset(g_dma_ch, 0, sizeof g_dma_ch);
    std::memset(s_mdec_async, 0, sizeof s_mdec_async);
    s_cdrom_async = {};
    std::memset(s_delayed, 0, sizeof s_delayed);
    s_delayed_mask = 0;
    std::memset(s_dma_ch_initiator_pc, 0, sizeof s_dma_ch_initiator_pc);
    dma_gpu_ll_cancel(&gpu_linked_list);
    std::memset(s_host_draw, 0, sizeof(PsxHostDrawRange) * 2);
    s_host_draw_view[0] = s_host_draw_view[1] = nullptr;
    g_dma_dpcr = 0x07654321u;
    g_dma_dicr = 0;
    std::memset(s_dma_trace, 0, sizeof s_dma_trace);
    s_dma_trace_seq = 0;
    // Slots are checked by sequence, so restarting the count is enough (no pages touched at boot).
    s_cd_history_seq = 0;
    s_cd_history_open = nullptr;
    gpu_ot_stats = {};
    g_dma_cur_ch = -1;
}

extern "C" uint32_t cd_dma_log_get_total(void) { return s_cd_dma_log_total; }

extern "C" int32_t cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* addr, uint32_t* length) {
    // After 65600 loads the oldest one still held is 65600 - 65536 = 64.
    uint32_t oldest = s_cd_dma_log_total > 65536 ? s_cd_dma_log_total - 65536 : 0;
    if (index < oldest || index >= s_cd_dma_log_total) {
        // An index outside the range sets the LBA to -1, leaves the other outputs alone and
        // returns the oldest valid index, from which a caller can resume.
        if (lba) *lba = -1;
        return int32_t(oldest);
    }
    // Head and total advance together, so the low 16 bits of a load's index are its slot.
    const CdDmaLogEntry& e = s_cd_dma_log[index & 0xFFFF];
    if (lba) *lba = e.lba;
    if (addr) *addr = e.addr;
    if (length) *length = e.length;
    return int32_t(e.length);
}

uint32_t dma_channel_initiator_pc(uint32_t ch) { return ch < 7 ? s_dma_ch_initiator_pc[ch] : 0; }

// ---- Debug state -------------------------------------------------------------------------------------------------------
extern "C" void dma_debug_get_state(DmaDebugState* out) {
    if (!out) return;
    out->dpcr = g_dma_dpcr;
    out->dicr = dma_get_dicr();
    for (uint32_t ch = 0; ch < 7; ch++) {
        DmaDebugChannel& c = out->ch[ch];
        c.madr = g_dma_ch[ch].madr;
        c.bcr = g_dma_ch[ch].bcr;
        c.chcr = g_dma_ch[ch].chcr;
        c.busy = busy(ch) ? 1 : 0;
        // Channels 0, 1 and 3 report their async transfer and channel 2 its list walk. Anything
        // else falls to the delayed completion, which reads as zeros when none is pending.
        const DmaAsyncTransfer* t = ch < 2 ? &s_mdec_async[ch] : ch == 3 ? &s_cdrom_async : nullptr;
        if (t && t->active) {
            c.remaining = t->remaining;
            c.cycles = t->credit;
        } else if (ch == 2 && gpu_linked_list.active) {
            c.remaining = gpu_linked_list.count - gpu_linked_list.emitted;
            c.cycles = gpu_linked_list.countdown;
        } else {
            // These words have already moved; they are reported until the countdown ends.
            c.remaining = s_delayed[ch].words;
            c.cycles = s_delayed[ch].cycles_left;
        }
    }
}

// The entry type is local to this unit, so the ring goes out as an untyped pointer. The return
// value counts entries since the last clear, and entry s is in slot s % 16384.
extern "C" uint64_t dma_debug_get_trace(const void** out) {
    if (out) *out = s_dma_trace;
    return s_dma_trace_seq;
}

extern "C" void dma_debug_clear_trace(void) {
    std::memset(s_dma_trace, 0, sizeof s_dma_trace);
    s_dma_trace_seq = 0;
}
