// SIO0's registers, the paced byte engine (shift register, one-byte transmit buffer, delayed acknowledge and
// interrupt 7), the synchronous pad model, the countdown interrupt and the routing of a completed byte; SIO1's
// registers, which keep what the guest writes (nothing is connected there).
// Called by the core's bus (sio_read, sio_write), its I_STAT read (sio_tick) and its device service (sio_advance,
// sio_cycles_to_irq). Guest thread only; polling guest code hits every access, so nothing here locks or allocates.
//
// Index: state · reading · transmitting · CTRL · pace walk · countdown · routing · device service · peeks
#include <climits>

#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "input/sio_internal.h"
#include "platform/plat_env.h"

// ---- State ---------------------------------------------------------------------------------------------------------
SioPort g_sio;
int g_sio_timing_active = 0;
uint32_t g_sio_trace_seq = 0;

static uint32_t s_debug_poll_counter = 0;
static int s_sync_rx = -1;  // PSX_SIO_PAD_SYNC_RX, read on the first enabled transmit
static uint16_t s_last_stat_read = 0;

static inline void starvation(uint32_t kind, uint8_t byte, uint8_t reply) { starvation_ring_record(kind, byte, reply); }

// Every pacing word: shift, buffer, acknowledge and their latched interrupt enables.
static void clear_pacing() {
    g_sio.shift_active = 0;
    g_sio.shift_byte = 0;
    g_sio.shift_remaining = 0;
    g_sio.tx_buffered = 0;
    g_sio.tx_buffer = 0;
    g_sio.shift_ack_irq_en = 0;
    g_sio.tx_buffer_ack_irq_en = 0;
    g_sio.pending_ack = 0;
    g_sio.ack_remaining = 0;
    g_sio.pending_ack_irq_en = 0;
}

static void capture_irq_context(uint8_t source) {
    g_sio.irq_pending_source = source;
    g_sio.irq_pending_slot = uint8_t(g_sio.selected_slot);
    g_sio.irq_pending_delay = uint8_t(kSioAckDelayCycles);
    g_sio.irq_pending_mc_state = uint8_t(int32_t(g_mc.state));
    g_sio.irq_pending_byte_seq = g_sio_trace_seq;
}

static void count_access() {
    if (++s_debug_poll_counter % 1024 == 0) debug_server_poll();
}

// Register index: the offset rotated right by one, so odd addresses never match a register. SIO1's registers
// (0x1F801050 on) follow SIO0's at the same offsets from 8.
static inline uint32_t reg_index(uint32_t addr) {
    uint32_t off = addr - 0x1F801040u;
    return (off >> 1) | (off << 31);
}
enum {
    REG_DATA = 0, REG_STAT = 2, REG_MODE = 4, REG_CTRL = 5, REG_BAUD = 7,
    REG1_DATA = 8, REG1_STAT = 10, REG1_MODE = 12, REG1_CTRL = 13, REG1_MISC = 14, REG1_BAUD = 15,
};

// The bits of MODE and CTRL the console reads back: the rest read 0, CTRL's acknowledge and reset bits among them
// (they act on the write). SIO0 has the clock polarity (MODE bit 8) and the slot select (CTRL bit 13); SIO1 the
// stop bits (MODE bits 6-7).
constexpr uint16_t kSio0ModeRead = 0x013F, kSio0CtrlRead = 0x3F2F, kSio1ModeRead = 0x00FF, kSio1CtrlRead = 0x1F2F;

// SIO1, the serial port beside SIO0: nothing is ever connected to it, so it only keeps what the guest writes; its
// transmitter always shows ready and idle, and nothing arrives.
struct Sio1Port {
    uint16_t mode, ctrl, misc, baud;
};
static Sio1Port s_sio1;

// The registers whose read changes nothing (STAT and the data port aside), by register index.
static uint32_t quiet_register(uint32_t r) {
    switch (r) {
    case REG_MODE:
        return g_sio.mode & kSio0ModeRead;
    case REG_CTRL:
        return g_sio.ctrl & kSio0CtrlRead;
    case REG_BAUD:
        return g_sio.baud;
    case REG1_STAT:
        return SIO_STAT_TX_READY | SIO_STAT_TX_IDLE;
    case REG1_MODE:
        return s_sio1.mode & kSio1ModeRead;
    case REG1_CTRL:
        return s_sio1.ctrl & kSio1CtrlRead;
    case REG1_MISC:
        return s_sio1.misc;
    case REG1_BAUD:
        return s_sio1.baud;
    default:
        return 0;  // SIO1's receive data among them: nothing arrives
    }
}

extern "C" {

void sio_init(void) {
    psx_devices_event_stale(PSX_DEV_EV_SIO);
    g_sio = SioPort{};
    s_sio1 = Sio1Port{};
    g_sio_timing_active = 0;
    s_last_stat_read = 0;
    pad_init();
    mc_init();
}

// ---- Reading -------------------------------------------------------------------------------------------------------
uint32_t sio_read(uint32_t addr) {
    count_access();
    sio_tick(0);
    switch (reg_index(addr)) {
    case REG_DATA: {
        uint8_t v = g_sio.rx_data;
        g_sio.stat &= uint16_t(~SIO_STAT_RX_READY);
        const int32_t mc = g_mc.state;
        if (g_sio.active_device == SIO_DEV_CARD && mc >= 10 && mc <= 12)
            card_data_writes_arm(v, mc, g_mc.data_idx, g_mc.slot);
        starvation(2, g_sio.tx_data, v);
        return v;
    }
    case REG_STAT: {
        uint16_t v = g_sio.stat;
        if (v != s_last_stat_read) starvation(3, g_sio.tx_data, g_sio.rx_data);
        s_last_stat_read = v;
        // The guest sees the acknowledge on exactly two STAT reads.
        if (g_sio.ack_visible_reads > 0 && --g_sio.ack_visible_reads == 0) g_sio.stat &= uint16_t(~SIO_STAT_ACK);
        return v;
    }
    default:
        return quiet_register(reg_index(addr));
    }
}

// A poll loop reads one register again and again while nothing the clock moves reaches the port (see the I/O
// decode's poll skip): the reads that would change nothing but their count, with what they read, and their count
// taken at once. 0x1F801070 stands for the tick an I_STAT read gives the port.
uint32_t sio_reads_steady(uint32_t addr, uint32_t* value) {
    if (g_sio.irq_pending) return 0;  // each tick would count a restored countdown down
    if (addr == 0x1F801070u) return UINT32_MAX;
    const uint32_t r = reg_index(addr);
    if (addr - 0x1F801040u >= 0x20u || r == REG_DATA) return 0;
    if (r == REG_STAT && (g_sio.ack_visible_reads > 0 || g_sio.stat != s_last_stat_read)) return 0;
    *value = r == REG_STAT ? uint32_t(g_sio.stat) : quiet_register(r);
    return 1023u - s_debug_poll_counter % 1024u;  // the read that polls the debug server runs for real
}

void sio_reads_repeat(uint32_t addr, uint32_t n) {
    if (addr != 0x1F801070u) s_debug_poll_counter += n;
}

// ---- Transmitting --------------------------------------------------------------------------------------------------
static void transmit_sync(uint8_t byte) {
    clear_pacing();
    g_sio.bus_owner = SIO_OWNER_PAD;
    g_sio.bus_byte_index++;
    g_sio_timing_active = 0;
    const uint16_t stat_before = g_sio.stat;
    sio_process_byte(byte);
    const bool acked = (g_sio.stat & SIO_STAT_ACK) != 0;
    const bool irq = acked && (g_sio.ctrl & SIO_CTRL_ACK_IRQ);
    if (irq) {
        g_sio.stat &= uint16_t(~(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE | SIO_STAT_ACK));
        g_sio.pending_ack = 1;
        g_sio.ack_remaining = kSioSyncAckCycles;
        g_sio.pending_ack_irq_en = 1;
        g_sio_timing_active = 1;
        event_ring_record_aux(9, 28, kSioSyncAckCycles);
        capture_irq_context(2);
    } else {
        // An acknowledge without interrupt stays visible at once.
        g_sio.stat |= uint16_t(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE);
    }
    sio_diag_arm_audit(acked, irq, g_sio.ctrl, stat_before);
}

static void transmit_paced(uint8_t byte) {
    if (g_sio.bus_byte_index == 0)
        g_sio.bus_owner = byte == 0x81 ? SIO_OWNER_CARD : byte == 0x01 ? SIO_OWNER_PAD : SIO_OWNER_OTHER;
    g_sio.bus_byte_index++;
    if (g_sio.shift_active) {
        if (g_sio.tx_buffered) {
            ++g_sio_counters.pace_tx_writes_dropped_busy;
            starvation(9, byte, 0);
            return;
        }
        g_sio.tx_buffer = byte;
        g_sio.tx_buffered = 1;
        g_sio.stat &= uint16_t(~SIO_STAT_TX_IDLE);
        g_sio.tx_buffer_ack_irq_en = (g_sio.ctrl & SIO_CTRL_ACK_IRQ) ? 1 : 0;
        ++g_sio_counters.pace_tx_writes_buffered;
        starvation(8, byte, 0);
        return;
    }
    g_sio.shift_byte = byte;
    g_sio.shift_active = 1;
    g_sio.shift_remaining = kSioShiftCycles;
    g_sio.shift_ack_irq_en = (g_sio.ctrl & SIO_CTRL_ACK_IRQ) ? 1 : 0;
    g_sio.stat &= uint16_t(~(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE));
    g_sio_timing_active = 1;
    starvation(7, byte, 0);
}

static void transmit(uint8_t byte) {
    g_sio.tx_data = byte;
    ++g_sio_counters.tx_writes;
    g_sio_counters.last_ctrl_on_tx = g_sio.ctrl;
    sio_diag_card_transmit(byte);
    starvation(1, byte, 0);
    if (!(g_sio.ctrl & SIO_CTRL_TX_ENABLE)) {
        ++g_sio_counters.tx_gated;
        return;
    }
    if (s_sync_rx < 0) s_sync_rx = plat_env_on_when_one("PSX_SIO_PAD_SYNC_RX");
    const bool pad_bound = byte == 0x01 || g_sio.active_device == SIO_DEV_PAD || g_sio.bus_owner == SIO_OWNER_PAD;
    if (s_sync_rx && g_sio.active_device != SIO_DEV_CARD && pad_bound) transmit_sync(byte);
    else transmit_paced(byte);
}

// ---- CTRL ----------------------------------------------------------------------------------------------------------
static void reset_port() {
    mc_on_reset();
    g_sio.stat = 5;
    g_sio.mode = 0;
    g_sio.ctrl = 0;
    g_sio.baud = 0;
    pad_protocol_idle();
    g_sio.active_device = SIO_DEV_NONE;
    g_sio.irq_pending = 0;
    g_sio.irq_countdown = 0;
    g_sio.ack_visible_reads = 0;
    clear_pacing();
    g_sio.bus_owner = SIO_OWNER_NONE;
    g_sio.bus_byte_index = 0;
    g_sio_timing_active = 0;
}

static void write_ctrl(uint16_t nw) {
    const uint16_t old = g_sio.ctrl;
    g_sio.ctrl = nw;
    starvation(4, g_sio.tx_data, g_sio.rx_data);
    if (nw & SIO_CTRL_ACK) {
        g_sio.stat &= uint16_t(~(SIO_STAT_ACK | SIO_STAT_IRQ));
        g_sio.ack_visible_reads = 0;
    }
    if (nw & SIO_CTRL_RESET) {
        reset_port();
        starvation(14, g_sio.tx_data, g_sio.rx_data);
    }
    if (!(old & SIO_CTRL_SELECT) && (nw & SIO_CTRL_SELECT)) {
        g_sio.bus_owner = SIO_OWNER_NONE;
        g_sio.bus_byte_index = 0;
        starvation(12, g_sio.tx_data, g_sio.rx_data);
    }
    if ((old & SIO_CTRL_TX_ENABLE) && !(nw & SIO_CTRL_TX_ENABLE) &&
        (g_sio.shift_active || g_sio.tx_buffered || g_sio.pending_ack)) {
        clear_pacing();
        if (!(nw & SIO_CTRL_SELECT)) {
            g_sio.bus_owner = SIO_OWNER_NONE;
            g_sio.bus_byte_index = 0;
        }
        g_sio_timing_active = 0;
        g_sio.stat |= uint16_t(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE);
    }
    if ((old & SIO_CTRL_SELECT) && !(nw & SIO_CTRL_SELECT)) {
        // The end of a conversation. The countdown and the visible-read count stay: an acknowledge already
        // visible keeps its remaining reads, one still pending is dropped with the pacing.
        mc_on_deselect();
        pad_protocol_idle();
        g_sio.active_device = SIO_DEV_NONE;
        clear_pacing();
        g_sio.bus_owner = SIO_OWNER_NONE;
        g_sio.bus_byte_index = 0;
        g_sio_timing_active = 0;
        g_sio.stat |= uint16_t(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE);
        starvation(13, g_sio.tx_data, g_sio.rx_data);
    }
}

void sio_write(uint32_t addr, uint32_t value) {
    count_access();
    psx_devices_event_stale(PSX_DEV_EV_SIO);  // a byte to shift, an acknowledge or a reset: the next event moves
    const uint32_t reg = reg_index(addr);
    debug_server_log_sio_write(addr, value, reg == REG_DATA ? 8 : 16);
    switch (reg) {
    case REG_DATA:
        transmit(uint8_t(value));
        break;
    case REG_MODE:
        g_sio.mode = uint16_t(value);
        starvation(5, g_sio.tx_data, g_sio.rx_data);
        break;
    case REG_CTRL:
        write_ctrl(uint16_t(value));
        break;
    case REG_BAUD:
        g_sio.baud = uint16_t(value);
        starvation(6, g_sio.tx_data, g_sio.rx_data);
        break;
    case REG1_MODE:
        s_sio1.mode = uint16_t(value);
        return;
    case REG1_CTRL:
        s_sio1.ctrl = uint16_t(value);
        if (value & SIO_CTRL_RESET) s_sio1 = Sio1Port{0, 0, s_sio1.misc, 0};
        return;
    case REG1_MISC:
        s_sio1.misc = uint16_t(value);
        return;
    case REG1_BAUD:
        s_sio1.baud = uint16_t(value);
        return;
    default:
        return;  // STAT, SIO1's transmit data (nothing listens) and the unused addresses ignore writes
    }
    sio_tick(0);
}

// ---- Pace walk -----------------------------------------------------------------------------------------------------
static void complete_shift() {
    const uint8_t byte = g_sio.shift_byte;
    const int32_t mc = g_mc.state;
    if (byte == 0x01 && mc >= 10 && mc <= 12) ++g_sio_counters.pace_pad_byte_processed_in_card_data;
    sio_process_byte(byte);
    ++g_sio_counters.pace_shift_completes;
    g_sio.shift_active = 0;
    capture_irq_context(g_sio.active_device == SIO_DEV_CARD ? 1 : 2);
    if (g_sio.stat & SIO_STAT_ACK) {
        // One acknowledge slot: this one replaces any still pending.
        g_sio.pending_ack = 1;
        g_sio.ack_remaining = kSioAckDelayCycles;
        g_sio.pending_ack_irq_en = g_sio.shift_ack_irq_en;
    }
    // The guest cannot see the acknowledge before its delay.
    g_sio.stat &= uint16_t(~SIO_STAT_ACK);
    starvation(10, byte, g_sio.rx_data);
    if (g_sio.tx_buffered) {
        g_sio.shift_byte = g_sio.tx_buffer;
        g_sio.shift_active = 1;
        g_sio.shift_remaining = kSioShiftCycles;
        g_sio.shift_ack_irq_en = g_sio.tx_buffer_ack_irq_en;
        g_sio.tx_buffered = 0;
        g_sio.tx_buffer_ack_irq_en = 0;
        g_sio.bus_byte_index++;
        g_sio.stat |= uint16_t(SIO_STAT_RX_READY | SIO_STAT_TX_IDLE);
        ++g_sio_counters.pace_tx_buffer_promoted;
        if (g_sio.bus_owner == SIO_OWNER_CARD) ++g_sio_counters.pace_tx_buffer_promoted_during_card;
        return;
    }
    g_sio.stat |= uint16_t(SIO_STAT_TX_READY | SIO_STAT_RX_READY | SIO_STAT_TX_IDLE);
    if (!g_sio.pending_ack) g_sio_timing_active = 0;
}

static void fire_ack() {
    g_sio.pending_ack = 0;
    g_sio.stat |= SIO_STAT_ACK;
    g_sio.ack_visible_reads = kSioAckVisibleReads;
    starvation(11, g_sio.tx_data, g_sio.rx_data);
    const bool irq = g_sio.pending_ack_irq_en || (g_sio.ctrl & SIO_CTRL_ACK_IRQ);
    g_sio.pending_ack_irq_en = 0;
    if (irq) {
        g_sio.stat |= SIO_STAT_IRQ;
        const uint32_t before = i_stat;
        psx_irq_raise(7, 0);
        event_ring_record_aux(10, 28, 0);
        sio_diag_irq(before);
        sio_diag_card_ack_fired(g_sio.irq_pending_source == 1 || g_sio.active_device == SIO_DEV_CARD);
        ++g_sio_counters.pace_ack_fires;
    }
    // Nothing outstanding any more: device service may rest (with or without an interrupt).
    if (!g_sio.shift_active && !g_sio.tx_buffered && !g_sio.pending_ack) g_sio_timing_active = 0;
}

// True when a shift completed or an acknowledge fired on the way (else the countdowns only ran down).
static bool pace_walk(int32_t budget) {
    enum { EV_NONE, EV_SHIFT, EV_ACK };
    bool fired = false;
    for (;;) {
        const bool shift_overdue = g_sio.shift_active && g_sio.shift_remaining <= 0;
        const bool ack_overdue = g_sio.pending_ack && g_sio.ack_remaining <= 0;
        if (budget <= 0 && !shift_overdue && !ack_overdue) return fired;
        int32_t step;
        int ev;
        if (shift_overdue) {
            step = 0;
            ev = EV_SHIFT;
        } else if (ack_overdue) {
            step = 0;
            ev = EV_ACK;
        } else {
            if (g_sio.shift_active && g_sio.shift_remaining <= budget) {
                step = g_sio.shift_remaining;
                ev = EV_SHIFT;
            } else {
                step = budget;
                ev = EV_NONE;
            }
            // On a tie the shift completes first; the acknowledge is then overdue and fires next, unless the
            // shifted byte's own acknowledge replaced it.
            if (g_sio.pending_ack && (g_sio.ack_remaining < step || (g_sio.ack_remaining == step && ev == EV_NONE))) {
                step = g_sio.ack_remaining;
                ev = EV_ACK;
            }
        }
        if (g_sio.shift_active) g_sio.shift_remaining -= step;
        if (g_sio.pending_ack) g_sio.ack_remaining -= step;
        budget -= step;
        if (ev == EV_NONE) return fired;
        fired = true;
        if (ev == EV_SHIFT) complete_shift();
        else fire_ack();
    }
}

// ---- Countdown -----------------------------------------------------------------------------------------------------
// Only a restored older state carries it, and it counts calls (register accesses and I_STAT reads), not cycles.
static void step_countdown() {
    if (!g_sio.irq_pending || g_sio.irq_countdown <= 0) return;
    if (--g_sio.irq_countdown != 0) return;
    g_sio.stat |= uint16_t(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE | SIO_STAT_ACK | SIO_STAT_IRQ);
    g_sio.irq_pending = 0;
    g_sio.ack_visible_reads = kSioAckVisibleReads;
    const uint32_t before = i_stat;
    psx_irq_raise(7, 1);
    event_ring_record_aux(10, 28, 1);
    sio_diag_irq(before);
}

void sio_tick(int cycles) {
    // Each tick counts a restored countdown down: its distance moves without the clock.
    if ((cycles > 0 && pace_walk(cycles)) || g_sio.irq_pending) psx_devices_event_stale(PSX_DEV_EV_SIO);
    step_countdown();
}

void sio_tick_quantum(void) { sio_tick(kSioTickQuantum); }

// ---- Routing -------------------------------------------------------------------------------------------------------
void sio_process_byte(uint8_t byte) {
    const uint8_t device_before = uint8_t(g_sio.active_device);
    const uint8_t mc_before = uint8_t(int32_t(g_mc.state));
    const int32_t cd = g_sio.irq_countdown;
    const uint8_t countdown_before = uint8_t(cd < 0 ? 0 : cd > 255 ? 255 : cd);
    uint8_t card_abort = 0;
    if (g_sio.active_device == SIO_DEV_CARD) {
        mc_addressed_byte(byte);
    } else if (g_sio.active_device == SIO_DEV_PAD) {
        pad_process_byte(byte);
    } else {
        const int port = (g_sio.ctrl & SIO_CTRL_PORT2) ? 1 : 0;
        g_sio.selected_slot = port;
        if (byte == 0x81) {
            card_abort = uint8_t(mc_address(port, byte));
        } else if (byte == 0x01) {
            mc_park();
            g_sio.active_device = SIO_DEV_PAD;
            pad_process_byte(byte);
        } else if (!mc_resume(port, byte)) {
            sio_reply_unclaimed();
        }
    }
    sio_diag_trace_byte(byte, mc_before, device_before, countdown_before, card_abort);
}

// ---- Device service ------------------------------------------------------------------------------------------------
void sio_advance(uint32_t cycles) {
    if (cycles == 0) return;
    ++g_sio_counters.advance_called;
    // A restored countdown counts calls, not cycles: its distance does not run down with the clock.
    if (g_sio.irq_pending) psx_devices_event_stale(PSX_DEV_EV_SIO);
    if (!g_sio_timing_active) return;
    ++g_sio_counters.advance_with_work;
    const int32_t budget = cycles > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(cycles);
    // Neither the shift nor the acknowledge falls in this span: both only count down (pace_walk's first step), and
    // the stored event stays where it was.
    if (!(g_sio.shift_active && g_sio.shift_remaining <= budget) && !(g_sio.pending_ack && g_sio.ack_remaining <= budget)) {
        if (g_sio.shift_active) g_sio.shift_remaining -= budget;
        if (g_sio.pending_ack) g_sio.ack_remaining -= budget;
        return;
    }
    if (pace_walk(budget)) psx_devices_event_stale(PSX_DEV_EV_SIO);
}

uint32_t sio_cycles_to_irq(uint32_t mask) {
    if (!(mask & 0x80u)) return 0xFFFFFFFFu;
    uint32_t d = 0xFFFFFFFFu;
    if (g_sio.irq_pending && g_sio.irq_countdown > 0) d = uint32_t(int32_t(g_sio.irq_countdown));
    if (g_sio_timing_active) {
        if (g_sio.pending_ack && g_sio.ack_remaining > 0 && uint32_t(g_sio.ack_remaining) < d)
            d = uint32_t(g_sio.ack_remaining);
        if (g_sio.shift_active && g_sio.shift_remaining > 0 && uint32_t(g_sio.shift_remaining) < d)
            d = uint32_t(g_sio.shift_remaining);
    }
    return d;
}

uint32_t sio_get_seq(void) { return g_sio_trace_seq; }

// A restored countdown counts register accesses, not cycles: its distance holds only at the access it was asked
// at. The paced engine's shift and acknowledge are plain countdowns between their events.
int sio_defer_safe(void) { return !g_sio.irq_pending; }


// ---- Peeks ---------------------------------------------------------------------------------------------------------
uint16_t sio_peek_stat(void) { return g_sio.stat; }
uint16_t sio_peek_ctrl(void) { return g_sio.ctrl; }
uint8_t sio_peek_rx_data(void) { return g_sio.rx_data; }
int32_t sio_peek_ack_visible_reads(void) { return g_sio.ack_visible_reads; }

}  // extern "C"
