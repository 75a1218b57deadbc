// The CD-ROM controller's register block at 0x1F801800-0x1F801803: the status byte, parameter and response FIFOs,
// the interrupt flag and enable with their delayed presentation to line 2, the one-command queue, the shell, the
// reset and the device-service step. Called by the guest core's bus and device service and by the host front end.
// Guest thread only.
//
// Index: state · response interrupts · shell · register reads · register writes · reset · device service
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cdrom_spu/cdrom_internal.h"
#include "cdrom_spu/spu.h"
#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "disc/iso_flat.h"

// ---- State ------------------------------------------------------------------------------------------------------------
CdromController g_cdrom = [] {
    CdromController c{};
    // Left to left and right to right at unity: what the drive plays before the title sets a mix.
    const uint8_t unity[4] = {0x80, 0x00, 0x00, 0x80};
    std::memcpy(c.cd_pending_vol, unity, 4);
    std::memcpy(c.cd_decode_vol, unity, 4);
    c.irq_enable = 0x1F;
    c.stat_reg = 0x10;
    c.s_setloc_lba = -1;
    c.last_sector_lba = -1;
    c.s_stream_generation = 1;
    return c;
}();
CdromCounters g_cdrom_counters;

// Two seconds: how long a shell opened for a disc swap stays open.
static constexpr uint64_t kLidOpenCycles = 67737600;
// No response reaches the CPU sooner than this after it was set.
static constexpr uint64_t kIrqPresentDelay = 5000;

// ---- Response interrupts ----------------------------------------------------------------------------------------
void cdrom_set_response(const uint8_t* bytes, int count) {
    CdromController& c = g_cdrom;
    if (count > 16) count = 16;
    std::memcpy(c.response_fifo, bytes, size_t(count));
    c.response_read = 0;
    c.response_count = count;
}

void set_irq(int n) {
    CdromController& c = g_cdrom;
    c.cdrom_irq_generation++;
    c.irq_flag = uint8_t(n);
    c.cdrom_intc_request_latched = 0;
    c.cdrom_irq_present_due = cdrom_now() + kIrqPresentDelay;
    trace_cdrom('I', 0, uint32_t(n), 0);
    event_ring_record_aux(10, 19, n);
    if ((n & c.irq_enable & 7) == 0) trace_cdrom('f', 0, c.irq_flag, 0);
}

void present_cdrom_irq(void) {
    CdromController& c = g_cdrom;
    if (c.cdrom_irq_present_due && cdrom_now() < c.cdrom_irq_present_due) return;
    if ((c.irq_flag & c.irq_enable & 7) == 0 || c.cdrom_intc_request_latched) return;
    psx_irq_raise(2, c.irq_flag);
    c.cdrom_intc_request_latched = 1;
    c.cdrom_intc_latched_generation = c.cdrom_irq_generation;
    event_ring_record_aux(3, 2, 0);
    trace_cdrom('F', 0, c.irq_flag, 0);
    if (c.irq_flag == 1) cd_timing_note_exposed();
}

// ---- Shell ------------------------------------------------------------------------------------------------------------
void present_lid_open_irq_if_ready(void) {
    CdromController& c = g_cdrom;
    if (c.s_lid_irq_pending != 1 || c.irq_flag != 0) return;
    c.stat_reg = 0x11;
    const uint8_t r[2] = {0x11, 0x08};
    cdrom_set_response(r, 2);
    set_irq(5);
    present_cdrom_irq();
    c.s_lid_irq_pending = 0;
}

void cdrom_lid_open(void) {
    CdromController& c = g_cdrom;
    c.stat_reg = 0x11;
    c.s_lid.close_cycle = cdrom_now() + kLidOpenCycles;
    c.s_lid.open = 1;
    c.s_lid.report_open = 1;
    c.s_lid_irq_pending = 1;
    trace_cdrom('O', 0, uint32_t(kLidOpenCycles), 0);
    present_lid_open_irq_if_ready();
}

static void lid_service(void) {
    CdromController& c = g_cdrom;
    present_lid_open_irq_if_ready();
    if (c.s_lid_irq_pending || !c.s_lid.open || cdrom_now() < c.s_lid.close_cycle) return;
    c.s_lid.open = 0;
    c.s_lid.close_cycle = 0;
    // The shell-open bit stays until a GetStat has shown it once.
    c.stat_reg = uint8_t((c.stat_reg & 0x0E) | 0x10 | (c.iso_handle ? 0x02 : 0x00));
    trace_cdrom('w', 0, c.iso_handle ? 1u : 0u, 0);
}

int cdrom_has_disc(void) { return g_cdrom.iso_handle && !g_cdrom.s_lid.open; }

// ---- Register reads -----------------------------------------------------------------------------------------------
static uint8_t status_byte(void) {
    const CdromController& c = g_cdrom;
    uint8_t v = c.index_reg;
    if (c.param_count == 0) v |= 0x18;
    else if (c.param_count < 16) v |= 0x10;
    if (c.response_read < c.response_count) v |= 0x20;
    if (c.request_reg & 0x80) {
        if (cdrom_data_fifo_unread()) v |= 0x40;
        else cdrom_note_starvation();
    }
    if (c.queued_cmd.queued) v |= 0x80;
    return v;
}

static uint8_t response_byte(void) {
    CdromController& c = g_cdrom;
    if (c.response_read >= c.response_count) return 0;
    return c.response_fifo[c.response_read++];
}

extern "C" uint32_t cdrom_read(uint32_t addr) {
    CdromController& c = g_cdrom;
    uint8_t v = 0;
    switch (addr) {
    case 0x1F801800u: v = status_byte(); break;
    case 0x1F801801u: v = response_byte(); break;
    case 0x1F801802u: v = cdrom_data_byte_read(); break;
    case 0x1F801803u: v = (c.index_reg & 1) ? uint8_t(c.irq_flag | 0xE0) : c.irq_enable; break;
    default: return 0;
    }
    if (g_cdrom_trace_registers) trace_cdrom('R', addr, v, 1);
    return v;
}

// A poll loop reads the status or the flag register again and again while nothing the clock moves reaches the
// drive (see the I/O decode's poll skip): such a read changes nothing unless it is traced or finds a data request
// with the FIFO empty (which counts a starvation). 0 or all ones, with what the reads give.
extern "C" uint32_t cdrom_reads_steady(uint32_t addr, uint32_t* value) {
    const CdromController& c = g_cdrom;
    if (g_cdrom_trace_registers) return 0;
    if (addr == 0x1F801800u) {
        if ((c.request_reg & 0x80) && !cdrom_data_fifo_unread()) return 0;
        *value = status_byte();
    } else if (addr == 0x1F801803u) {
        *value = (c.index_reg & 1) ? uint8_t(c.irq_flag | 0xE0) : c.irq_enable;
    } else {
        return 0;
    }
    return UINT32_MAX;
}

// The same loop may select the bank it already has each time: that write changes nothing untraced.
extern "C" int cdrom_index_write_steady(uint32_t value) {
    return !g_cdrom_trace_registers && g_cdrom.index_reg == (value & 3u);
}

// ---- Register writes ----------------------------------------------------------------------------------------------
// The queued command runs once the flag is clear, with the parameters it was written with.
static void run_queued_command(void) {
    CdromController& c = g_cdrom;
    if (!c.queued_cmd.queued || c.irq_flag != 0) return;
    std::memcpy(c.param_fifo, c.queued_cmd.params, 16);
    c.param_count = c.queued_cmd.count;
    const uint8_t cmd = c.queued_cmd.command;
    c.queued_cmd = CdromQueuedCommand{};
    exec_command(cmd);
}

static void command_write(uint8_t cmd) {
    CdromController& c = g_cdrom;
    if (c.irq_flag == 0) {
        exec_command(cmd);
        return;
    }
    // A response is still unacknowledged: the command waits (a newer one replaces it).
    CdromQueuedCommand& q = c.queued_cmd;
    q = CdromQueuedCommand{};
    q.command = cmd;
    q.count = c.param_count < 16 ? c.param_count : 16;
    std::memcpy(q.params, c.param_fifo, size_t(q.count));
    q.queued = 1;
    c.param_count = 0;
    trace_cdrom('Q', 0, cmd, 0);
    record_command_history('Q', cmd, q.params, q.count);
    cd_bisect_cmd_log("QUEUE", cmd, q.params, q.count);
}

static void acknowledge_write(uint8_t value) {
    CdromController& c = g_cdrom;
    const uint8_t old = c.irq_flag;
    c.irq_flag = uint8_t(c.irq_flag & (uint8_t(~value) | 0xE0));
    if ((old & 0x1F) && !(c.irq_flag & 0x1F)) {
        c.cdrom_intc_request_latched = 0;
        present_lid_open_irq_if_ready();
    }
    if (value & 0x40) c.param_count = 0;
    if (c.pending_dataready && c.pending_present_due == 0) c.pending_present_due = cdrom_now() + 500;
    process_pending();
    run_queued_command();
}

extern "C" void cdrom_write(uint32_t addr, uint32_t value) {
    CdromController& c = g_cdrom;
    const uint8_t v = uint8_t(value);
    if (addr < 0x1F801800u || addr > 0x1F801803u) return;
    if (g_cdrom_trace_registers) trace_cdrom('W', addr, v, 1);
    const int bank = c.index_reg;
    switch (addr) {
    case 0x1F801800u: c.index_reg = v & 3; break;
    case 0x1F801801u:
        if (bank == 0) command_write(v);
        else if (bank == 3) c.cd_pending_vol[3] = v;
        break;
    case 0x1F801802u:
        if (bank == 0) {
            if (c.param_count < 16) c.param_fifo[c.param_count++] = v;
        } else if (bank == 1) {
            c.irq_enable = v & 0x1F;
        } else if (bank == 2) {
            c.cd_pending_vol[0] = v;
        } else {
            c.cd_pending_vol[2] = v;
        }
        break;
    default:
        if (bank == 0) cdrom_request_write(v);
        else if (bank == 1) acknowledge_write(v);
        else if (bank == 2) c.cd_pending_vol[1] = v;
        else if (v & 0x20) std::memcpy(c.cd_decode_vol, c.cd_pending_vol, 4);
        break;
    }
}

// ---- Reset --------------------------------------------------------------------------------------------------------------
extern "C" void cdrom_init(const char* path) {
    CdromController& c = g_cdrom;
    std::memset(c.param_fifo, 0, sizeof c.param_fifo);
    std::memset(c.response_fifo, 0, sizeof c.response_fifo);
    cdrom_read_reset();
    g_disc_speed_divisor = 1;
    c.index_reg = c.request_reg = 0;
    c.irq_enable = 0x1F;
    c.irq_flag = 0;
    c.s_lid = CdromLid{};
    c.s_lid_irq_pending = 0;
    c.cdrom_irq_generation = c.cdrom_intc_request_latched = c.cdrom_intc_latched_generation = 0;
    c.cdrom_irq_present_due = c.pending_present_due = 0;
    c.pending_dataready = c.pending_dataready_stat = 0;
    c.pending_dataready_slot = 0;
    c.param_count = c.response_read = c.response_count = 0;
    c.cdda_playing = c.cdda_track = c.cdda_delay = c.cdda_data_end_pending = 0;
    c.cdda_lba = 0;
    c.cdda_sectors_played = 0;
    c.mode_reg = 0;
    c.filter_file = c.filter_channel = c.cd_muted = 0;
    c.xa_data_end_pending = 0;
    cdrom_xa_reset();
    spu_cd_audio_reset();
    c.pending = CdromSecondResponse{};
    c.queued_cmd = CdromQueuedCommand{};
    c.seek_min = c.seek_sec = c.seek_sect = 0;
    c.s_setloc_lba = -1;
    c.setloc_pending = c.setloc_seek_far = 0;
    cdrom_warm_routes_reset();
    cdrom_diag_reset();

    if (path) {
        if (c.iso_handle) iso_close(c.iso_handle);
        c.iso_handle = iso_open(path);
        if (!c.iso_handle) std::fprintf(stderr, "cdrom: cannot open the disc image \"%s\"; the drive is empty\n", path);
    }
    c.stat_reg = (!c.iso_handle || c.s_lid.open) ? 0x10 : 0x02;
    trace_cdrom('N', 0, c.iso_handle ? 1u : 0u, 0);
}

// ---- Device service -------------------------------------------------------------------------------------------------
// A data-ready interrupt held for a slow guest is delivered once its wait after the acknowledge is over.
static void deliver_held_dataready(void) {
    CdromController& c = g_cdrom;
    if (!c.pending_present_due || cdrom_now() < c.pending_present_due) return;
    c.pending_present_due = 0;
    if (!c.pending_dataready || c.irq_flag != 0) return;
    c.pending_dataready = 0;
    cdrom_set_response(&c.pending_dataready_stat, 1);
    c.s_ring_read = c.pending_dataready_slot;
    load_data_fifo(0);
    set_irq(1);
    present_cdrom_irq();
    cd_timing_arm_pending();
    g_cdrom_counters.dataready_fires++;
}

static void deliver_data_end(int32_t* flag) {
    CdromController& c = g_cdrom;
    if (!*flag || c.irq_flag != 0) return;
    *flag = 0;
    cdrom_set_response(&c.stat_reg, 1);
    set_irq(4);
    present_cdrom_irq();
}

void deliver_cdda_data_end(void) { deliver_data_end(&g_cdrom.cdda_data_end_pending); }

// No step of an advance would act at this cycle: nothing streams, and whatever waits (a response's presentation,
// a second response, a held data-ready, the shell closing) waits for a later cycle or for the guest's acknowledge.
// Each test is the condition under which its step below returns at once; the distance to the next interrupt only
// runs down meanwhile.
static inline bool drive_idle(const CdromController& c) {
    if ((c.reading | c.cdda_playing) != 0) return false;
    // What only the flag holds back: the shell's interrupt, a queued command, a data-end response.
    if (c.irq_flag == 0 &&
        ((c.s_lid_irq_pending == 1) | (c.queued_cmd.queued != 0) | (c.cdda_data_end_pending != 0) |
         (c.xa_data_end_pending != 0) | (c.pending.active != 0 && cdrom_now() >= c.pending.due)))
        return false;
    // What waits for a cycle.
    const uint64_t now = cdrom_now();
    if (!c.s_lid_irq_pending && c.s_lid.open && now >= c.s_lid.close_cycle) return false;
    if ((c.irq_flag & c.irq_enable & 7) && !c.cdrom_intc_request_latched &&
        (!c.cdrom_irq_present_due || now >= c.cdrom_irq_present_due))
        return false;
    return !(c.pending_present_due && now >= c.pending_present_due);
}

extern "C" void cdrom_advance(uint32_t cycles) {
    CdromController& c = g_cdrom;
    if (drive_idle(c)) return;
    // The drive did work: its next interrupt is asked again rather than tracked through every step below.
    psx_devices_event_stale(PSX_DEV_EV_CDROM);
    lid_service();
    present_cdrom_irq();
    process_pending();
    run_queued_command();
    deliver_held_dataready();
    if (c.reading) cdrom_read_stream_step(cycles);
    cdrom_cdda_step(cycles);
    deliver_data_end(&c.cdda_data_end_pending);
    deliver_data_end(&c.xa_data_end_pending);
    lid_service();
    present_cdrom_irq();
}

extern "C" void cdrom_tick(void) { cdrom_advance(33868); }

// Whether an advance over a span that meets no interrupt of the drive acts the same however the span is split. It
// does not while something waits for the first advance after a cycle or an acknowledge, which no distance names:
// the shell closing, or (the flag clear) the shell's interrupt, a queued command, a data-end response; nor while an
// accelerated read counts a slow guest's wait advance by advance. Everything else is a countdown to an event.
extern "C" int cdrom_defer_safe(void) {
    const CdromController& c = g_cdrom;
    if (c.s_lid.open) return 0;
    if (c.irq_flag == 0 && ((c.s_lid_irq_pending == 1) | (c.queued_cmd.queued != 0) | (c.cdda_data_end_pending != 0) |
                            (c.xa_data_end_pending != 0)))
        return 0;
    if (c.reading && !cdrom_warm_route_active() && !cdrom_xa_stream_active() && !(c.mode_reg & 0x68) &&
        g_disc_speed_divisor != 1 && (c.pending_dataready || (c.irq_flag && !dma_cdrom_transfer_active())))
        return 0;
    return 1;
}

static inline uint32_t cycles_until(uint64_t due) {
    const uint64_t now = cdrom_now();
    if (due <= now) return 0;
    const uint64_t d = due - now;
    return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(d);
}

// The consumer is behind while a data-ready interrupt is held or a response waits without DMA draining the FIFO.
static inline int consumer_behind(void) {
    return g_cdrom.pending_dataready || (g_cdrom.irq_flag && !dma_cdrom_transfer_active());
}

extern "C" uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    const CdromController& c = g_cdrom;
    if (!(mask & 4)) return 0xFFFFFFFFu;
    uint32_t r = 0xFFFFFFFFu;
    // A response already raised needs no further service: only one still waiting for its presentation counts.
    if ((c.irq_flag & c.irq_enable & 7) && !c.cdrom_intc_request_latched)
        r = c.cdrom_irq_present_due ? cycles_until(c.cdrom_irq_present_due) : 0;
    if (c.pending.active) {
        if (c.pending.due > cdrom_now()) r = std::min(r, cycles_until(c.pending.due));
        else if (c.irq_flag == 0) r = 0;
    }
    if (c.pending_present_due) r = std::min(r, cycles_until(c.pending_present_due));
    if (c.reading && !(cdrom_warm_route_active() && consumer_behind()) && c.read_delay > 0)
        r = std::min(r, uint32_t(c.read_delay));
    // CD audio is pushed on its due cycle: a late push would leave the SPU's CD input dry for a frame.
    if (c.cdda_playing) r = std::min(r, c.cdda_delay > 0 ? uint32_t(c.cdda_delay) : 0u);
    return r;
}
