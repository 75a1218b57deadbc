// SIO0's diagnostics: the byte-trace and interrupt rings, the transmit and pacing counters, the arm audit of the
// synchronous pad model and the getters the debug server, the run report and the freeze watchdog read. Recording
// is a fixed number of stores per byte; the rings are static, so their untouched pages cost nothing.
// Written on the guest thread; the counters and freeze facts are Relaxed and may be read from any thread.
#include <cstring>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "input/sio_internal.h"
#include "psx_contract.h"

// Written from several SIO files through Relaxed fields, one load and one store per update. That
// is enough only while the guest thread is the sole writer; a second writer could lose increments.
SioCounters g_sio_counters;

namespace {

// The index names the slot to be written next, so the newest record sits just before it and, once
// the ring has wrapped, the oldest sits at it.
SioTraceRecord s_trace[SIO_TRACE_RING];
uint32_t s_trace_idx = 0;
// Index and sequence start at 0 and advance together, so a record's slot is its sequence modulo
// the ring size: record 1048576 overwrites slot 0 and leaves the index at 1.
SioIrqRecord s_irq[SIO_IRQ_RING];
uint32_t s_irq_idx = 0, s_irq_seq = 0;

// Arm audit, per class card, pad, no device.
struct CardArmAudit {
    uint32_t bytes, ack_irq, no_ack, ack_ctrl12_clear;
    uint16_t ctrl, stat_before, stat_after;
    // Kept out of the 21-word audit; only the card's value can be read, through its own getter.
    uint32_t countdown_after;
};
CardArmAudit s_arm[3];

constexpr uint32_t kGuestProbeAddr = 0x7514u;

}  // namespace

// Must run after the device's handler: the reply and the after-values are read live, while the
// before-values have to be passed in because the handler may have replaced them.
void sio_diag_trace_byte(uint8_t tx, uint8_t mc_state_before, uint8_t device_before, uint8_t countdown_before,
                         uint8_t card_abort) {
    // Slots are reused without clearing, so a new field must be assigned here too or it would show
    // the value from a lap earlier.
    SioTraceRecord& r = s_trace[s_trace_idx];
    r.seq = g_sio_trace_seq;
    r.tx = tx;
    r.rx = g_sio.rx_data;
    r.mc_state_before = mc_state_before;
    r.mc_state_after = uint8_t(int32_t(g_mc.state));
    r.device_before = device_before;
    r.device_after = uint8_t(g_sio.active_device);
    r.ctrl = g_sio.ctrl;
    r.func = g_debug_current_func_addr;
    r.card_abort = card_abort;
    r.countdown_before = countdown_before;
    r.in_exception = psx_get_in_exception() ? 1 : 0;
    r.guest_7514 = uint8_t(psx_read_byte(kGuestProbeAddr));
    r.sr = memory_get_sr();
    // These are the parked contexts of the two ports, which can differ from the working state
    // recorded above.
    r.ctx_state[0] = uint8_t(int32_t(g_mc_slots[0].state));
    r.ctx_state[1] = uint8_t(int32_t(g_mc_slots[1].state));
    s_trace_idx = (s_trace_idx + 1) % SIO_TRACE_RING;
    // Moved on last, so the record carries the count before its own byte: the first has 0, and the
    // counter then reads 1.
    g_sio_trace_seq++;
}

// Call it after the raise, since I_STAT afterwards is read live. Device, CTRL and function are
// also those of the raise, whereas the irq_pending fields were captured at scheduling, because the
// port may have moved on during the delay.
void sio_diag_irq(uint32_t i_stat_before) {
    SioIrqRecord& r = s_irq[s_irq_idx];
    r.seq = s_irq_seq;
    r.byte_seq = g_sio.irq_pending_byte_seq;
    r.i_stat_before = i_stat_before;
    r.i_stat_after = i_stat;
    r.mc_state = g_sio.irq_pending_mc_state;
    r.device = uint32_t(g_sio.active_device);
    r.ctrl = g_sio.ctrl;
    r.func = g_debug_current_func_addr;
    r.guest_7514 = psx_read_byte(kGuestProbeAddr);
    r.source = g_sio.irq_pending_source;
    r.port = g_sio.irq_pending_slot;
    r.delay = g_sio.irq_pending_delay;
    s_irq_idx = (s_irq_idx + 1) % SIO_IRQ_RING;
    s_irq_seq++;
}

// STAT afterwards is taken from the port, so the reply must already be in it. Class numbers differ
// from device numbers: card 2 becomes 0, pad 1 stays 1, anything else becomes 2.
void sio_diag_arm_audit(int acked, int ack_irq, uint16_t ctrl, uint16_t stat_before) {
    const int cls = g_sio.active_device == SIO_DEV_CARD ? 0 : g_sio.active_device == SIO_DEV_PAD ? 1 : 2;
    const int32_t cd = g_sio.irq_countdown;
    sio_card_arm_audit_record(cls, acked, ack_irq, ctrl, stat_before, g_sio.stat, uint32_t(cd));
}

extern "C" {

void sio_card_arm_audit_record(int device_class, int acked, int ack_irq, uint16_t ctrl, uint16_t stat_before,
                               uint16_t stat_after, uint32_t countdown_after) {
    // The unsigned comparison also rejects negative classes: -1 becomes 4294967295.
    if (unsigned(device_class) > 2) return;
    CardArmAudit& a = s_arm[device_class];
    a.bytes++;
    if (ack_irq) a.ack_irq++;
    if (!acked) a.no_ack++;
    // An unacknowledged byte never counts here, whatever CTRL holds; with CTRL 0x0003 an
    // acknowledged byte does.
    if (acked && !(ctrl & SIO_CTRL_ACK_IRQ)) a.ack_ctrl12_clear++;
    a.ctrl = ctrl;
    a.stat_before = stat_before;
    a.stat_after = stat_after;
    a.countdown_after = countdown_after;
}

void sio_get_card_arm_audit(uint32_t out[21]) {
    if (!out) return;
    for (int c = 0; c < 3; ++c) {
        const CardArmAudit& a = s_arm[c];
        const uint32_t v[7] = {a.bytes, a.ack_irq, a.no_ack, a.ack_ctrl12_clear, a.ctrl, a.stat_before, a.stat_after};
        // Each class takes seven words, the 16-bit values widened, so the pad's CTRL lands in
        // out[11] (7 + 4).
        std::memcpy(out + 7 * c, v, sizeof v);
    }
}

uint32_t sio_get_card_arm_countdown_after(void) { return s_arm[0].countdown_after; }

// Hands out the live ring, not a copy, so records change as further bytes are traced.
uint32_t sio_get_trace(const SioTraceRecord** ring, uint32_t* index) {
    if (ring) *ring = s_trace;
    if (index) *index = s_trace_idx;
    return g_sio_trace_seq;
}

uint32_t sio_get_irq_ring(const SioIrqRecord** ring, uint32_t* index) {
    if (ring) *ring = s_irq;
    if (index) *index = s_irq_idx;
    return s_irq_seq;
}

uint32_t sio_get_tx_writes(void) { return g_sio_counters.tx_writes; }
uint32_t sio_get_tx_gated(void) { return g_sio_counters.tx_gated; }
uint16_t sio_get_last_ctrl_on_tx(void) { return g_sio_counters.last_ctrl_on_tx; }
uint64_t sio_get_advance_called(void) { return g_sio_counters.advance_called; }
uint64_t sio_get_advance_with_work(void) { return g_sio_counters.advance_with_work; }

int64_t sio_get_pace_state(SioPaceState* out) {
    const SioCounters& c = g_sio_counters;
    // The order is the layout readers of SioPaceState rely on. Entries 0, 11 and 15 are constants,
    // so the return value is 0 even when no output is given.
    const int64_t v[16] = {1,
                           kSioTickQuantum,
                           g_sio.shift_active,
                           g_sio.shift_remaining,
                           g_sio.tx_buffered,
                           g_sio.pending_ack,
                           g_sio.ack_remaining,
                           g_sio.bus_owner,
                           g_sio.bus_byte_index,
                           int64_t(c.pace_tx_writes_buffered.get()),
                           int64_t(c.pace_tx_writes_dropped_busy.get()),
                           0,
                           int64_t(c.pace_tx_buffer_promoted.get()),
                           int64_t(c.pace_tx_buffer_promoted_during_card.get()),
                           int64_t(c.pace_pad_byte_processed_in_card_data.get()),
                           0};
    if (out) std::memcpy(out->v, v, sizeof v);
    return v[15];
}

void sio_get_burst_stats(void* out80) {
    if (out80) std::memset(out80, 0, 80);
}

// Each value is loaded separately without a lock, so a report taken while the guest runs can
// combine a pending flag and a countdown from different moments.
void sio_get_freeze_diag(int32_t* countdown_pending, int32_t* countdown, uint16_t* stat, uint16_t* ctrl,
                         int32_t* card_active) {
    if (countdown_pending) *countdown_pending = g_sio.irq_pending;
    if (countdown) *countdown = g_sio.irq_countdown;
    if (stat) *stat = g_sio.stat;
    if (ctrl) *ctrl = g_sio.ctrl;
    if (card_active) *card_active = sio_card_protocol_active();
}

}  // extern "C"
