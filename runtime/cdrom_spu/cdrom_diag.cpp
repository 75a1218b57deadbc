// CD-ROM diagnostics: the trace of register accesses and events, the command and sector histories, the sector
// timing ring with its summary, the read bursts, the debug record, the copy of the last sector and the two optional
// logs. Written by the other cdrom_* files at the points they name; read by the debug server, the host frame and
// the DMA controller. None of it changes what the drive does. Guest thread only; every ring is static (about
// 6.2 MiB) and writing a record is a fixed copy: nothing here allocates or locks.
//
// Index: rings · trace · command history · sector history · timing · timing summary · bursts · debug record ·
//        logs · reset
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "cdrom_spu/cdrom_internal.h"
#include "core/machine_state_calls.h"
#include "core/psx_devices.h"
#include "disc/iso_flat.h"
#include "host/host_values.h"
#include "platform/plat_env.h"
#include "platform/plat_time.h"
#include "psx_contract.h"

// The record layouts are what the debug server sends: sizes and a few offsets held fixed.
static_assert(sizeof(CdromTraceRecord) == 64 && offsetof(CdromTraceRecord, kind) == 32 &&
              offsetof(CdromTraceRecord, fifo_position) == 48 && offsetof(CdromTraceRecord, read_delay) == 60);
// Params begin at 35 and take 16 bytes, which puts stat_reg at 51. A change to that array's size
// fails here at build time instead of shifting what the reader decodes.
static_assert(sizeof(CdromCommandRecord) == 88 && offsetof(CdromCommandRecord, params) == 35 &&
              offsetof(CdromCommandRecord, stat_reg) == 51 && offsetof(CdromCommandRecord, response) == 69);
// The 128 captured bytes fill the record from 32 to its end at 160.
static_assert(sizeof(CdromSectorRecord) == 160 && offsetof(CdromSectorRecord, subheader) == 23 &&
              offsetof(CdromSectorRecord, captured) == 30 && offsetof(CdromSectorRecord, bytes) == 32);
static_assert(sizeof(CdromTimingRecord) == 56 && offsetof(CdromTimingRecord, lba) == 44 &&
              offsetof(CdromTimingRecord, flags) == 48);
static_assert(sizeof(CdromBurst) == 40 && offsetof(CdromBurst, divisor) == 32);
static_assert(sizeof(CdromDebugSnapshot) == 192 && offsetof(CdromDebugSnapshot, has_disc) == 24 &&
              offsetof(CdromDebugSnapshot, read_cmd) == 68 && offsetof(CdromDebugSnapshot, last_sector_mode) == 112 &&
              offsetof(CdromDebugSnapshot, int1_pended) == 136 &&
              offsetof(CdromDebugSnapshot, pending_dataready) == 184);
static_assert(sizeof(CdromLastSectorInfo) == 28 && offsetof(CdromLastSectorInfo, last_sector_mode) == 24);

// ---- Rings ------------------------------------------------------------------------------------------------------------
static constexpr uint32_t kTraceSlots = 65536, kHistorySlots = 8192, kTimingSlots = 4096, kBurstSlots = 128;

// In these rings a record's slot is its sequence number modulo the slot count, and the counter
// holds how many were written since the last clear. With 70,000 trace records written, the oldest
// one left is number 4464 (70,000 - 65,536), in slot 4464.
static CdromTraceRecord cdrom_trace[kTraceSlots];
static uint64_t cdrom_trace_seq;
static CdromCommandRecord command_history[kHistorySlots];
static uint64_t command_history_seq;
static CdromSectorRecord sector_history[kHistorySlots];
static uint64_t sector_history_seq;

static inline uint32_t cycles_left(uint64_t due) {
    const uint64_t now = cdrom_now();
    if (due <= now) return 0;
    // Capped so that the value still fits a signed 32-bit field or an int in the logs; a time
    // already past gives 0.
    return due - now > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(due - now);
}

// Returns 1 or 0 for whether anything is left to read, not how many bytes there are.
static inline int fifo_unread(void) {
    const CdromDataFifo& f = g_cdrom.s_data_fifo;
    return f.size > 0 && f.position < f.size;
}

// ---- Trace ------------------------------------------------------------------------------------------------------------
int g_cdrom_trace_registers = 0;

extern "C" void cdrom_debug_trace_registers(int on) { g_cdrom_trace_registers = on != 0; }

// Records the controller as it stands at the call. exec_command calls it before doing anything
// else, so its 'C' record shows the state the command found, while the command history shows the
// state it left.
void trace_cdrom(char kind, uint32_t a, uint32_t b, uint8_t width) {
    const CdromController& c = g_cdrom;
    CdromTraceRecord& r = cdrom_trace[cdrom_trace_seq % kTraceSlots];
    // The slot was chosen from the counter before this increment, so the number stored and the
    // slot agree.
    r.seq = cdrom_trace_seq++;
    r.a = a;
    r.b = b;
    r.func_addr = g_debug_current_func_addr;
    r.last_store_pc = g_debug_last_store_pc;
    r.frame = uint32_t(s_frame_count);
    r.i_stat = i_stat;
    r.kind = kind;
    r.width = width;
    r.index_reg = c.index_reg;
    r.stat_reg = c.stat_reg;
    r.irq_enable = c.irq_enable;
    r.irq_flag = c.irq_flag;
    r.param_count = uint8_t(c.param_count);
    r.response_read = uint8_t(c.response_read);
    r.response_count = uint8_t(c.response_count);
    r.fifo_unread = uint8_t(fifo_unread());
    r.request_reg = c.request_reg;
    r.mode_reg = c.mode_reg;
    r.pending_command = c.pending.command;
    r.pending_active = uint8_t(c.pending.active);
    r.reading = uint8_t(c.reading);
    r.read_cmd = c.read_cmd;
    r.fifo_position = c.s_data_fifo.position;
    r.fifo_size = c.s_data_fifo.size;
    // pending.command outlives its response, so pending_active tells whether the command byte and
    // this count mean anything.
    r.pending_cycles_left = c.pending.active ? cycles_left(c.pending.due) : 0;
    r.read_delay = c.read_delay;
}

// Hands out the live ring, not a copy: records change as more are written. The return value is the
// next sequence number, from which a reader works out the newest slot, (value - 1) modulo the slot
// count, and whether the ring has wrapped.
extern "C" uint64_t cdrom_debug_get_trace(const CdromTraceRecord** out) {
    if (out) *out = cdrom_trace;
    return cdrom_trace_seq;
}

extern "C" void cdrom_debug_clear_trace(void) {
    // The ring is 4 MiB, so the clear is skipped when nothing has been written since the last one.
    if (cdrom_trace_seq) std::memset(cdrom_trace, 0, sizeof cdrom_trace);
    cdrom_trace_seq = 0;
}

// ---- Command history --------------------------------------------------------------------------------------------------
void record_command_history(char kind, uint8_t cmd, const uint8_t* params, int count) {
    const CdromController& c = g_cdrom;
    CdromCommandRecord& r = command_history[command_history_seq % kHistorySlots];
    // The slot may hold an older record; without this, its parameters or response bytes would show
    // behind a shorter new one.
    std::memset(&r, 0, sizeof r);
    r.seq = command_history_seq++;
    r.cycle = cdrom_now();
    r.frame = uint32_t(s_frame_count);
    r.func_addr = g_debug_current_func_addr;
    r.last_store_pc = g_debug_last_store_pc;
    r.i_stat = i_stat;
    r.kind = kind;
    r.command = cmd;
    // Held to the 16 bytes that `params` can take; a negative count becomes 0.
    const int n = count < 0 ? 0 : count > 16 ? 16 : count;
    r.param_count = uint8_t(n);
    if (params && n) std::memcpy(r.params, params, size_t(n));
    r.stat_reg = c.stat_reg;
    r.request_reg = c.request_reg;
    r.irq_enable = c.irq_enable;
    r.irq_flag = c.irq_flag;
    r.mode_reg = c.mode_reg;
    r.seek[0] = c.seek_min;
    r.seek[1] = c.seek_sec;
    r.seek[2] = c.seek_sect;
    r.read_msf[0] = uint8_t(c.read_min);
    r.read_msf[1] = uint8_t(c.read_sec);
    r.read_msf[2] = uint8_t(c.read_sect);
    r.read_cmd = c.read_cmd;
    r.reading = uint8_t(c.reading != 0);
    r.pending_command = c.pending.command;
    r.pending_active = uint8_t(c.pending.active != 0);
    r.queued_command = c.queued_cmd.command;
    r.queued = uint8_t(c.queued_cmd.queued != 0);
    // The same limits for the response, whose count is read from the controller and not passed in.
    const int rc = c.response_count < 0 ? 0 : c.response_count > 16 ? 16 : c.response_count;
    r.response_count = uint8_t(rc);
    std::memcpy(r.response, c.response_fifo, size_t(rc));
}

// As with the trace, the pointer is to the live ring and the value is the count since the last
// clear.
extern "C" uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** out) {
    if (out) *out = command_history;
    return command_history_seq;
}

extern "C" void cdrom_debug_clear_command_history(void) {
    if (command_history_seq) std::memset(command_history, 0, sizeof command_history);
    command_history_seq = 0;
}

// ---- Sector history ---------------------------------------------------------------------------------------------------
void record_sector_history(int32_t lba, int32_t size, uint8_t mode, int delivered, const uint8_t* bytes,
                           const uint8_t header[8]) {
    CdromSectorRecord& r = sector_history[sector_history_seq % kHistorySlots];
    std::memset(&r, 0, sizeof r);
    r.seq = sector_history_seq++;
    r.lba = lba;
    r.size = size;
    r.frame = uint32_t(s_frame_count);
    r.mode_reg = mode;
    r.have_raw = g_cdrom.last_sector_have_raw;
    // The caller packs header as follows: byte 0 the raw mode, 1 to 4 the subheader, 6 and 7 the
    // two XA flags. Byte 5 is not read here.
    r.raw_mode = header[0];
    std::memcpy(r.subheader, header + 1, 4);
    r.delivered = uint8_t(delivered != 0);
    r.xa_decoded = header[6];
    r.xa_audio = header[7];
    // Just the start of the sector is kept: a 2048-byte sector records size 2048 and captured 128.
    const int32_t n = size < 0 ? 0 : size > 128 ? 128 : size;
    r.captured = uint16_t(n);
    if (bytes && n) std::memcpy(r.bytes, bytes, size_t(n));
}

extern "C" uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** out) {
    if (out) *out = sector_history;
    return sector_history_seq;
}

// Numbering starts again at 0 after a clear, so a reader that remembers a sequence number has to
// notice the count going backwards.
extern "C" void cdrom_debug_clear_sector_history(void) {
    if (sector_history_seq) std::memset(sector_history, 0, sizeof sector_history);
    sector_history_seq = 0;
}

// ---- Timing -------------------------------------------------------------------------------------------------------------
static constexpr uint64_t kNoSeq = UINT64_MAX;
static CdromTimingRecord s_cd_timing[kTimingSlots];
// Counts up for the whole run. A timing reset leaves it alone and moves the start mark below, so
// sequence numbers handed out earlier stay valid.
static uint64_t s_cd_timing_total;
static uint64_t s_cd_timing_reset_seq, s_cd_timing_reset_cycle, s_cd_timing_stream_starts;
// Pending is the sector whose interrupt still waits to be armed; irq is the one armed last. Both
// need kNoSeq for none, as 0 is a real sequence number.
static uint64_t s_cd_timing_pending_seq = kNoSeq, s_cd_timing_irq_seq = kNoSeq;
// Count and summed delay of read starts, pauses, seeks, motor-ons and stops (CdromProbe order).
static uint64_t s_probe_count[5], s_probe_cycles[5];

static inline CdromTimingRecord* timing_at(uint64_t seq) {
    // Rejects the none marker, numbers not handed out yet, and records already overwritten. With a
    // total of 5000, number 904 is the oldest still found; 903 gives null. Callers can therefore
    // keep a number for any length of time and test the result, but should not keep the pointer.
    if (seq == kNoSeq || seq >= s_cd_timing_total || s_cd_timing_total - seq > kTimingSlots) return nullptr;
    CdromTimingRecord* r = &s_cd_timing[seq % kTimingSlots];
    return r->seq == seq ? r : nullptr;
}

// Opens the record for a sector and returns its number, which the caller passes to the mark and
// arm functions as the sector moves on.
uint64_t cd_timing_begin_sector(int32_t lba) {
    const uint64_t seq = s_cd_timing_total++;
    CdromTimingRecord& r = s_cd_timing[seq % kTimingSlots];
    std::memset(&r, 0, sizeof r);
    r.seq = seq;
    const uint64_t now = cdrom_now();
    // A next_due of 0 means no schedule, as after cdrom_stop_data_read. Taking the present time
    // makes such a sector count as exactly on time instead of hugely late.
    r.scheduled_cycle = g_cdrom.s_cd_timing_next_due ? g_cdrom.s_cd_timing_next_due : now;
    r.actual_cycle = now;
    r.frame = uint32_t(s_frame_count);
    r.lba = lba;
    return seq;
}

// Flags accumulate and are not removed. If the record has been overwritten meanwhile, the mark is
// dropped.
void cd_timing_mark(uint64_t seq, uint8_t flags) {
    if (CdromTimingRecord* r = timing_at(seq)) r->flags |= flags;
}

void cd_timing_arm_irq(uint64_t seq) {
    CdromTimingRecord* r = timing_at(seq);
    if (!r) return;
    r->flags |= CD_TIMING_ARMED;
    r->arm_cycle = cdrom_now();
    // Remembered so that cd_timing_note_exposed, which gets no number, knows which sector it
    // speaks of. If the record is gone, the earlier number stays.
    s_cd_timing_irq_seq = seq;
}

void cd_timing_set_pending(uint64_t seq) { s_cd_timing_pending_seq = seq; }
uint64_t cd_timing_pending(void) { return s_cd_timing_pending_seq; }

void cd_timing_arm_pending(void) {
    // Harmless when nothing is pending: the lookup of kNoSeq fails and the arm does nothing. The
    // number is cleared afterwards so that one sector is not armed twice by this path.
    cd_timing_arm_irq(s_cd_timing_pending_seq);
    s_cd_timing_pending_seq = kNoSeq;
}

void cd_timing_note_exposed(void) {
    CdromTimingRecord* r = timing_at(s_cd_timing_irq_seq);
    // Only the first exposure is timed. The irq number is not cleared after use, so later calls
    // for the same sector come here again and are stopped by the flag.
    if (!r || (r->flags & CD_TIMING_EXPOSED)) return;
    r->flags |= CD_TIMING_EXPOSED;
    r->exposure_cycle = cdrom_now();
}

void cd_probe_note(int probe, uint32_t delay) {
    // CD_PROBE_STOP is the last probe and the arrays have five entries; anything outside,
    // including the -1 for no probe, is ignored.
    if (probe < 0 || probe > CD_PROBE_STOP) return;
    s_probe_count[probe]++;
    s_probe_cycles[probe] += delay;
}

void cd_stream_start_note(void) { s_cd_timing_stream_starts++; }

extern "C" uint64_t cdrom_timing_total(void) { return s_cd_timing_total; }

// Copies one record out. Returns 0 if the number is unknown or already overwritten, so a reader
// that falls more than 4096 sectors behind learns of the gap.
extern "C" int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out) {
    const CdromTimingRecord* r = timing_at(seq);
    if (!r || !out) return 0;
    *out = *r;
    return 1;
}

extern "C" void cdrom_timing_reset(void) {
    // The ring itself is kept. The summary starts from this mark, while individual older records
    // can still be fetched.
    s_cd_timing_reset_seq = s_cd_timing_total;
    s_cd_timing_stream_starts = 0;
    s_cd_timing_reset_cycle = cdrom_now();
    std::memset(s_probe_count, 0, sizeof s_probe_count);
    std::memset(s_probe_cycles, 0, sizeof s_probe_cycles);
}

// ---- Timing summary ---------------------------------------------------------------------------------------------------
extern "C" int cdrom_timing_stats_json(char* buf, int32_t size) {
    if (!buf || size < 1) return 0;
    const uint64_t total = s_cd_timing_total, reset = s_cd_timing_reset_seq;
    const uint64_t records = total - reset;
    // Records since the reset that the ring no longer holds. With 5000 since the reset, 904 are
    // dropped, and the loop begins that far in.
    const uint64_t dropped = records > kTimingSlots ? records - kTimingSlots : 0;
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, exp_over = 0;
    uint64_t pended = 0, lost = 0, refills = 0, latest_actual = 0, earliest_scheduled = UINT64_MAX;
    for (uint64_t s = reset + dropped; s < total; ++s) {
        const CdromTimingRecord* r = timing_at(s);
        // Sectors without the data flag count in `records` but in nothing below.
        if (!r || !(r->flags & CD_TIMING_DATA)) continue;
        data++;
        // Early sectors are counted apart, since the unsigned difference would wrap; they enter
        // neither the average nor the bins.
        if (r->actual_cycle < r->scheduled_cycle) {
            early++;
        } else {
            const uint64_t l = r->actual_cycle - r->scheduled_cycle;
            if (l == 0) exact++;
            else late++;
            // On-time sectors add 0 here, and the average is later divided by the late ones alone:
            // delays of 0, 0 and 100 report an average of 100, not 33.
            late_sum += l;
            if (l > late_max) late_max = l;
            // The upper edges are inclusive: 64 falls in bin 1, 65 and 1024 in bin 2, 5000 in bin
            // 3, and 5001 in bin 4.
            bins[l == 0 ? 0 : l <= 64 ? 1 : l <= 1024 ? 2 : l <= 5000 ? 3 : 4]++;
        }
        if (r->flags & CD_TIMING_ARMED) {
            armed++;
            // Measured from when the sector actually came, not from its schedule, so lateness is
            // not counted twice.
            const uint64_t d = r->arm_cycle > r->actual_cycle ? r->arm_cycle - r->actual_cycle : 0;
            arm_sum += d;
            if (d > arm_max) arm_max = d;
        }
        if (r->flags & CD_TIMING_EXPOSED) {
            exposed++;
            const uint64_t d = r->exposure_cycle > r->actual_cycle ? r->exposure_cycle - r->actual_cycle : 0;
            exp_sum += d;
            if (d > exp_max) exp_max = d;
            // Exposed later than one sector's time at single speed, 451,584 cycles.
            if (d > 0x6E400) exp_over++;
        }
        pended += (r->flags & CD_TIMING_PENDED) != 0;
        lost += (r->flags & CD_TIMING_LOST) != 0;
        refills += (r->flags & CD_TIMING_DMA_REFILL) != 0;
        if (r->actual_cycle > latest_actual) latest_actual = r->actual_cycle;
        if (r->scheduled_cycle < earliest_scheduled) earliest_scheduled = r->scheduled_cycle;
    }
    // Runs from the earliest schedule to the latest arrival. With no data sectors
    // earliest_scheduled is still UINT64_MAX, so the span is 0.
    const uint64_t span = data && latest_actual > earliest_scheduled ? latest_actual - earliest_scheduled : 0;
    const uint64_t now = cdrom_now();
    const uint64_t window = now > s_cd_timing_reset_cycle ? now - s_cd_timing_reset_cycle : 0;
    uint64_t upper = 0;
    // An upper limit, because the delays are noted when scheduled: a second response cancelled by
    // a new command is still included in full.
    for (uint64_t v : s_probe_cycles) upper += v;
    // uint64_t is unsigned long on some platforms, so each argument is cast to match %llu.
    typedef unsigned long long ull;
    char text[2048];
    const int n = std::snprintf(
        text, sizeof text,
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,"
        "\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        ull(s_cd_timing_stream_starts), ull(records), ull(dropped), ull(data), ull(exact), ull(early), ull(late),
        ull(late ? late_sum / late : 0), ull(late_max), ull(bins[0]), ull(bins[1]), ull(bins[2]), ull(bins[3]),
        ull(bins[4]), ull(armed), ull(armed ? arm_sum / armed : 0), ull(arm_max), ull(exposed),
        ull(exposed ? exp_sum / exposed : 0), ull(exp_max), ull(exp_over), ull(pended), ull(lost), ull(refills),
        ull(span), ull(window), ull(s_probe_count[CD_PROBE_READ_START]), ull(s_probe_cycles[CD_PROBE_READ_START]),
        ull(s_probe_count[CD_PROBE_PAUSE]), ull(s_probe_cycles[CD_PROBE_PAUSE]), ull(s_probe_count[CD_PROBE_SEEK]),
        ull(s_probe_cycles[CD_PROBE_SEEK]), ull(s_probe_count[CD_PROBE_MOTOR]), ull(s_probe_cycles[CD_PROBE_MOTOR]),
        ull(s_probe_count[CD_PROBE_STOP]), ull(s_probe_cycles[CD_PROBE_STOP]), ull(upper));
    // Cut JSON is broken JSON: the whole text or nothing.
    if (n < 0 || n >= size || n >= int(sizeof text)) return 0;
    std::memcpy(buf, text, size_t(n) + 1);
    return 1;
}

// ---- Bursts -----------------------------------------------------------------------------------------------------------
// Sectors delivered with gaps of at most this many host frames belong to one burst.
static constexpr uint32_t kBurstGapFrames = 30;
static CdromBurst s_bursts[kBurstSlots];
// The total ever begun, not the number held; the newest burst is at (count - 1) modulo 128.
static uint32_t s_burst_count;

static uint64_t host_ms(void) {
    const uint64_t c = plat_perf_counter(), f = plat_perf_frequency();
    // Whole seconds and the remainder are converted apart, because multiplying the full counter by
    // 1000 could overflow. At 10,000,000 ticks a second, 25,000,000 ticks give 2000 + 500 = 2500
    // ms.
    return c / f * 1000 + c % f * 1000 / f;
}

void cdrom_burst_note_sector(void) {
    const uint32_t frame = uint32_t(s_frame_count);
    const uint64_t tick = host_ms();
    CdromBurst* b = s_burst_count ? &s_bursts[(s_burst_count - 1) % kBurstSlots] : nullptr;
    // With the last sector in frame 100, frame 130 still joins the burst and 131 starts a new one.
    // The sum is made in 64 bits so that it cannot wrap near the top of the frame counter.
    if (b && uint64_t(b->last_frame) + kBurstGapFrames >= frame) {
        b->sectors++;
    } else {
        // May reuse the slot of the oldest burst, so it is cleared before being filled.
        b = &s_bursts[s_burst_count % kBurstSlots];
        s_burst_count++;
        *b = CdromBurst{};
        b->first_frame = frame;
        b->first_tick_ms = tick;
        b->sectors = 1;
    }
    b->last_frame = frame;
    b->last_tick_ms = tick;
    const int warm = cdrom_warm_route_active();
    // Overwritten with every sector, so a finished burst shows the settings in force at its last
    // one. A divisor of 0 marks the warm route.
    b->rate = uint32_t(warm ? cdrom_warm_route_rate() : g_instant_max_per_frame);
    b->divisor = uint32_t(warm ? 0 : g_disc_speed_divisor);
}

extern "C" uint32_t cdrom_get_bursts(CdromBurst* out, uint32_t max) {
    if (!out) return 0;
    uint32_t n = max < kBurstSlots ? max : kBurstSlots;
    if (n > s_burst_count) n = s_burst_count;
    // Newest first. With 130 bursts begun, out[0] comes from slot 129 % 128 = 1, and the two
    // oldest are gone.
    for (uint32_t i = 0; i < n; ++i) out[i] = s_bursts[(s_burst_count - 1 - i) % kBurstSlots];
    return n;
}

extern "C" uint32_t cdrom_get_burst_total(void) { return s_burst_count; }

// ---- Debug record -----------------------------------------------------------------------------------------------------
extern "C" void cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (!out) return;
    const CdromController& c = g_cdrom;
    const CdromCounters& k = g_cdrom_counters;
    // Built in a local that is zeroed first, so that padding and unset fields go out as zeros, and
    // copied to the caller once complete.
    CdromDebugSnapshot d;
    std::memset(&d, 0, sizeof d);
    d.trace_seq = cdrom_trace_seq;
    d.index_reg = c.index_reg;
    d.stat_reg = c.stat_reg;
    d.request_reg = c.request_reg;
    d.irq_enable = c.irq_enable;
    d.irq_flag = c.irq_flag;
    d.mode_reg = c.mode_reg;
    d.seek_min = c.seek_min;
    d.seek_sec = c.seek_sec;
    d.seek_sect = c.seek_sect;
    d.pending_command = c.pending.command;
    d.queued_command = c.queued_cmd.command;
    d.queued = uint8_t(c.queued_cmd.queued != 0);
    d.queued_param_count = uint8_t(c.queued_cmd.count);
    d.has_disc = uint32_t(cdrom_has_disc());
    d.param_count = c.param_count;
    d.response_read = c.response_read;
    d.response_count = c.response_count;
    d.fifo_position = c.s_data_fifo.position;
    d.fifo_unread = uint32_t(fifo_unread());
    d.fifo_size = c.s_data_fifo.size;
    d.reading = c.reading;
    d.read_min = c.read_min;
    d.read_sec = c.read_sec;
    d.read_sect = c.read_sect;
    d.read_cmd = c.read_cmd;
    d.filter_file = c.filter_file;
    d.filter_channel = c.filter_channel;
    d.cd_muted = c.cd_muted;
    d.read_delay = c.read_delay;
    // A due time of 0 means that no interrupt is waiting to be presented, so it must not be read
    // as one long overdue.
    d.present_cycles_left = c.cdrom_irq_present_due ? cycles_left(c.cdrom_irq_present_due) : 0;
    d.pending_active = c.pending.active;
    d.pending_cycles_left = c.pending.active ? cycles_left(c.pending.due) : 0;
    d.pending_armed = c.pending.armed;
    d.speed_divisor = g_disc_speed_divisor;
    d.i_stat = i_stat;
    d.last_sector_lba = c.last_sector_lba;
    d.last_sector_size = c.last_sector_size;
    d.last_sector_frame = c.last_sector_frame;
    d.last_sector_mode = c.last_sector_mode;
    d.last_sector_have_raw = c.last_sector_have_raw;
    d.int1_pended = k.int1_pended;
    d.int1_lost = k.int1_lost;
    d.ring_starvations = k.ring_starvations;
    d.ring_dropped = k.ring_dropped;
    d.accel_consumer_waits = k.accel_consumer_waits;
    d.accel_consumer_wait_cycles = k.accel_consumer_wait_cycles;
    d.pending_dataready = c.pending_dataready;
    *out = d;
}

extern "C" uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t* dst,
                                                 CdromLastSectorInfo* info) {
    const CdromController& c = g_cdrom;
    // Filled before the checks below, so a caller can pass a null dst to learn the size and
    // position and copy nothing.
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->fifo_unread = uint32_t(fifo_unread());
        info->fifo_position = c.s_data_fifo.position;
        info->fifo_size = c.s_data_fifo.size;
        info->last_sector_lba = c.last_sector_lba;
        info->last_sector_size = c.last_sector_size;
        info->last_sector_frame = c.last_sector_frame;
        info->last_sector_mode = c.last_sector_mode;
        info->last_sector_have_raw = c.last_sector_have_raw;
    }
    // The buffer holds 2340 bytes whatever the recorded size claims.
    const int32_t size = c.last_sector_size > 2340 ? 2340 : c.last_sector_size;
    // The test for size <= 0 has to come before the casts, where a negative size would turn into a
    // huge one.
    if (!dst || size <= 0 || offset >= uint32_t(size)) return 0;
    // Cut to what is left, computed by subtraction so that a large length cannot overflow: offset
    // 2000 and length 1000 in a 2340-byte sector copy 340.
    const uint32_t n = length < uint32_t(size) - offset ? length : uint32_t(size) - offset;
    std::memcpy(dst, c.last_sector_buffer + offset, n);
    return n;
}

// ---- Logs -------------------------------------------------------------------------------------------------------------
// Bytes as "aa,bb,cc", or "-" for none.
static void hex_list(const uint8_t* b, int n, char* out, size_t size) {
    if (!b || n <= 0) {
        std::snprintf(out, size, "-");
        return;
    }
    size_t at = 0;
    out[0] = 0;
    // Each further byte needs a comma, two digits and the terminator, hence the 4. The callers' 16
    // bytes take 47 characters and fit their 64-byte buffers; a longer list would be cut at a
    // whole byte.
    for (int i = 0; i < n && at + 4 < size; ++i) at += size_t(std::snprintf(out + at, size - at, i ? ",%02x" : "%02x", b[i]));
}

void cd_read_start_log(uint32_t first_delay) {
    // -1 means not looked up yet. The environment is read at the first call and the answer kept,
    // so a later change to the variable has no effect.
    static int s_on = -1;
    if (s_on < 0) s_on = plat_env_set_not_zero("PSX_RB_CD_BISECT");
    if (!s_on) return;
    const CdromController& c = g_cdrom;
    std::fprintf(stderr,
                 "tovrik: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 (unsigned long long)cdrom_now(), interrupts_get_cycles_since_vblank(), int(first_delay),
                 c.mode_reg, int(g_disc_speed_divisor), c.read_cmd,
                 int(cdrom_msf_to_lba(c.read_min, c.read_sec, c.read_sect)), int(c.read_min), int(c.read_sec),
                 int(c.read_sect), c.irq_flag, int(c.cdrom_irq_present_due ? cycles_left(c.cdrom_irq_present_due) : 0));
    std::fflush(stderr);
}

void cd_bisect_cmd_log(const char* tag, uint8_t cmd, const uint8_t* params, int count) {
    // Tested first, so that with the log off a command pays for neither the formatting nor the
    // disc queries.
    if (!psx_netplay_cd_bisect_active()) return;
    const CdromController& c = g_cdrom;
    char p[64], r[64];
    hex_list(params, count > 16 ? 16 : count, p, sizeof p);
    hex_list(c.response_fifo, c.response_count > 16 ? 16 : c.response_count, r, sizeof r);
    // Looked up just for GetTN, and td_lba below just for GetTD; for other commands they print as
    // 0 and -1.
    const int tracks = cmd == 0x13 && c.iso_handle ? iso_cdda_track_count(c.iso_handle) : 0;
    int td_lba = -1;
    if (cmd == 0x14 && c.iso_handle) {
        // Follows cmd_get_td, including the BCD conversion, so that the log shows the full LBA
        // behind the minute and second in the response. If that choice of track changes there, it
        // has to change here too.
        const uint8_t t = params && count >= 1 ? params[0] : 0;
        td_lba = int(t == 0 || t == 0xAA ? iso_cdda_sector_count(c.iso_handle)
                                         : iso_cdda_track_start_lba(c.iso_handle, t - (t >> 4) * 6));
    }
    std::fprintf(stderr,
                 "tovrik: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 tag, psx_netplay_sim_tick(), (unsigned long long)cdrom_now(), interrupts_get_cycles_since_vblank(),
                 cmd, count, p, c.stat_reg, int(c.response_count), r, c.irq_flag, c.mode_reg, int(c.reading),
                 int(c.pending.active), int(c.pending.active ? cycles_left(c.pending.due) : 0),
                 c.pending.active ? c.pending.command : 0, int(c.seek_min), int(c.seek_sec), int(c.seek_sect),
                 int(c.s_setloc_lba), int(c.read_min), int(c.read_sec), int(c.read_sect), tracks, td_lba,
                 psx_netplay_is_resimulating());
}

// ---- Reset ------------------------------------------------------------------------------------------------------------
// The controller's reset clears the trace and both histories; the timing ring, the bursts and the counters span
// resets.
void cdrom_diag_reset(void) {
    // Each of these returns quickly if its ring is already empty, so repeated resets cost little.
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
}

// ---- Interrupt-code overwrites ---------------------------------------------------------------------------------------
// This controller never replaces a pending interrupt code (a new one waits behind it), so nothing counts here.
extern "C" {
// process_pending shows the rule at work: it returns while irq_flag is not 0. The counters keep
// their initial zeros here, and C linkage keeps their names plain for whatever reads them.
uint32_t g_cd_overwrite_count = 0, g_cd_overwrite_first_frame = 0, g_cd_overwrite_last_frame = 0;
uint8_t g_cd_overwrite_first_prev = 0, g_cd_overwrite_first_new = 0, g_cd_overwrite_last_prev = 0,
        g_cd_overwrite_last_new = 0;
}
