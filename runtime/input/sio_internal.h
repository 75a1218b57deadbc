// State shared by the files of SIO0 (port, pad protocol, card protocol, diagnostics, snapshot), declared once.
// Included only by runtime/input/sio_*.cpp and memcard_*.cpp and by the SIO tests. Guest thread; the fields the
// freeze watchdog reads from its own thread are Relaxed, so its reads are never data races.
#pragma once
#include <atomic>
#include <cstdint>

#include "input/sio.h"

// A value the guest thread alone writes and another thread may read: relaxed loads and stores, and the compound
// operators as a load followed by a store (one writer, so no locked instruction is needed or used).
template <class T>
class Relaxed {
public:
    constexpr Relaxed(T v = T()) noexcept : v_(v) {}
    Relaxed(const Relaxed& o) noexcept : v_(o.get()) {}
    Relaxed& operator=(const Relaxed& o) noexcept {
        set(o.get());
        return *this;
    }
    Relaxed& operator=(T v) noexcept {
        set(v);
        return *this;
    }
    operator T() const noexcept { return get(); }
    T get() const noexcept { return v_.load(std::memory_order_relaxed); }
    void set(T v) noexcept { v_.store(v, std::memory_order_relaxed); }
    Relaxed& operator|=(T m) noexcept {
        set(T(get() | m));
        return *this;
    }
    Relaxed& operator&=(T m) noexcept {
        set(T(get() & m));
        return *this;
    }
    Relaxed& operator+=(T n) noexcept {
        set(T(get() + n));
        return *this;
    }
    T operator++() noexcept {
        T v = T(get() + 1);
        set(v);
        return v;
    }
    T operator--() noexcept {
        T v = T(get() - 1);
        set(v);
        return v;
    }

private:
    std::atomic<T> v_;
};

// STAT bits the port drives.
enum : uint16_t {
    SIO_STAT_TX_READY = 0x0001,
    SIO_STAT_RX_READY = 0x0002,
    SIO_STAT_TX_IDLE = 0x0004,
    SIO_STAT_ACK = 0x0080,
    SIO_STAT_IRQ = 0x0200,
};
// CTRL bits the port interprets.
enum : uint16_t {
    SIO_CTRL_TX_ENABLE = 0x0001,
    SIO_CTRL_SELECT = 0x0002,
    SIO_CTRL_ACK = 0x0010,
    SIO_CTRL_RESET = 0x0040,
    SIO_CTRL_ACK_IRQ = 0x1000,
    SIO_CTRL_PORT2 = 0x2000,
};
// What the port addresses (`active_device`), and who a select period belongs to (`bus_owner`).
enum { SIO_DEV_NONE = 0, SIO_DEV_PAD = 1, SIO_DEV_CARD = 2 };
enum { SIO_OWNER_NONE = 0, SIO_OWNER_CARD = 1, SIO_OWNER_PAD = 2, SIO_OWNER_OTHER = 3 };

constexpr int32_t kSioShiftCycles = 1088;      // transmit write (or promotion) to the device's reply
constexpr int32_t kSioAckDelayCycles = 170;    // reply to the visible acknowledge and its interrupt
constexpr int32_t kSioSyncAckCycles = 1258;    // synchronous pad model: write to the acknowledge
constexpr int32_t kSioAckVisibleReads = 2;     // STAT reads that see bit 7
constexpr int32_t kSioTickQuantum = 64;

// Registers, routing and pacing of the port, reset by sio_init.
struct SioPort {
    uint8_t tx_data = 0;
    uint8_t rx_data = 0xFF;
    Relaxed<uint16_t> stat{5};
    uint16_t mode = 0;
    Relaxed<uint16_t> ctrl{0};
    uint16_t baud = 0;
    int32_t active_device = SIO_DEV_NONE;
    int32_t selected_slot = 0;
    int32_t bus_owner = SIO_OWNER_NONE;
    uint32_t bus_byte_index = 0;
    // Pacing.
    int32_t shift_active = 0;
    uint8_t shift_byte = 0;
    int32_t shift_remaining = 0;
    int32_t tx_buffered = 0;
    uint8_t tx_buffer = 0;
    int32_t shift_ack_irq_en = 0;
    int32_t tx_buffer_ack_irq_en = 0;
    int32_t pending_ack = 0;
    int32_t ack_remaining = 0;
    int32_t pending_ack_irq_en = 0;
    int32_t ack_visible_reads = 0;
    Relaxed<int32_t> irq_pending{0};
    Relaxed<int32_t> irq_countdown{0};
    // Captured when an acknowledge is scheduled, copied into the interrupt ring when it fires.
    uint8_t irq_pending_source = 0;
    uint8_t irq_pending_slot = 0;
    uint8_t irq_pending_delay = 0;
    uint8_t irq_pending_mc_state = 0;
    uint32_t irq_pending_byte_seq = 0;
};
extern SioPort g_sio;
// 1 while a shift, a buffered byte or an acknowledge is outstanding; device service does nothing while it is 0.
extern int g_sio_timing_active;
// Bytes exchanged with devices since the process started (the progress counter; numbers the byte trace).
extern uint32_t g_sio_trace_seq;

// A device's reply to the byte it was given: STAT bits 0-2, and bit 7 when it acknowledges (wants more bytes).
inline void sio_reply(uint8_t rx, bool ack) {
    g_sio.rx_data = rx;
    g_sio.stat |= uint16_t(ack ? 0x0087 : 0x0007);
}
// The port's own answer to a byte no device claims: 0xFF, bits 0 and 2, no acknowledge.
inline void sio_reply_unclaimed() {
    g_sio.rx_data = 0xFF;
    g_sio.stat |= uint16_t(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE);
}

// ---- Pad protocol (sio_pad.cpp) ----------------------------------------------------------------------------------
// Both ports' pads (arrays by port) and the one protocol conversation at a time.
struct SioPads {
    uint8_t connected = 0;                // bit per port
    uint8_t analog[2] = {0, 0};           // current kind (SIO_PAD_*)
    uint8_t analog_device[2] = {1, 1};    // the kind the guest's analog-mode command switches to
    uint8_t type_req[2] = {0xFF, 0xFF};   // requested by the host, not applied yet; 0xFF none
    uint8_t supports_config[2] = {1, 1};
    uint8_t in_config[2] = {0, 0};
    uint8_t mode_locked[2] = {0, 0};
    uint16_t buttons[2] = {0xFFFF, 0xFFFF};
    uint8_t stick[2][4] = {{0x80, 0x80, 0x80, 0x80}, {0x80, 0x80, 0x80, 0x80}};  // LX LY RX RY
    uint8_t negcon[2][3] = {};
    uint8_t rumble_map[2][6] = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    uint8_t rumble_small[2] = {0, 0}, rumble_large[2] = {0, 0};
    uint8_t jogcon_motor_command[2] = {0, 0}, jogcon_motor_strength[2] = {0, 0};
    int8_t jogcon_last_steering[2] = {0, 0};
    PSXResolvedDigitalPad history[2] = {};
    // Protocol: 0 idle, 1 addressed and waiting for the command, 2 replying.
    int32_t state = 0;
    int32_t active_logical = -1;
    uint8_t current_cmd = 0;
    uint8_t response[8] = {};
    uint8_t response_len = 0;
    uint8_t response_idx = 0;
    uint8_t legacy_cfg = 0;
    uint8_t multitap_analog_hack = 0;
};
extern SioPads g_pad;

void pad_process_byte(uint8_t byte);
// Idle protocol: state, reply length, reply index and current command 0.
void pad_protocol_idle(void);
// Power-on state of both pads and the protocol.
void pad_init(void);
// A new press history for port `p`: counts 0, the generation moved on (never to 0), held = the live buttons.
void pad_reset_history(int p);

// ---- Memory-card protocol (memcard_protocol.cpp) ------------------------------------------------------------------
// A card transaction: the working state while the card is addressed, and one parked context per port.
struct McContext {
    Relaxed<int32_t> state{0};  // protocol state 0-22
    uint8_t cmd = 0;            // 'R' 0x52, 'W' 0x57, 'S' 0x53
    uint16_t sector = 0;        // frame number, MSB * 256 + LSB
    uint8_t sector_msb = 0, sector_lsb = 0;
    uint8_t data[128] = {};
    int32_t data_idx = 0;       // next frame byte
    uint8_t checksum = 0;       // a read's frame checksum; after a write's checksum byte, its end status
    uint8_t flag = 0x08;        // FLAG, returned after the command byte
    // A read whose frame the card could not supply ends 0xFF. Not part of the snapshot: a restore derives it.
    uint8_t frame_ok = 1;
};
struct McWorking : McContext {
    int32_t slot = 0;  // port of the card being talked to
};
extern McWorking g_mc;
extern McContext g_mc_slots[2];

// Power-on state of the working state and both contexts.
void mc_init(void);
// One byte of a card conversation (the card is addressed and the working state holds its transaction).
void mc_process_byte(uint8_t byte);
// The port's routing with no device addressed. 0x81: swaps in `port`'s context (aborting an unfinished one),
// addresses the card and starts it; returns 1 when it aborted. 0x01: parks the working transaction.
// Another byte: continues the transaction parked on `port` when it belongs to the card last addressed; returns
// false when the byte is not the card's.
int mc_address(int port, uint8_t byte);
void mc_park(void);
bool mc_resume(int port, uint8_t byte);
// A byte that arrives while the card is addressed.
void mc_addressed_byte(uint8_t byte);
// CTRL bit 6 and select falling.
void mc_on_reset(void);
void mc_on_deselect(void);

// ---- Memory-card files (memcard_file.cpp) ------------------------------------------------------------------------
// The process-wide sequence of temporary card names (first value 1).
extern uint32_t g_memcard_publish_seq;

// ---- Diagnostics (sio_diag.cpp) ----------------------------------------------------------------------------------
struct SioCounters {
    Relaxed<uint32_t> tx_writes, tx_gated;
    Relaxed<uint16_t> last_ctrl_on_tx;
    Relaxed<uint64_t> pace_tx_writes_buffered, pace_tx_writes_dropped_busy, pace_tx_buffer_promoted,
        pace_tx_buffer_promoted_during_card, pace_pad_byte_processed_in_card_data, pace_shift_completes,
        pace_ack_fires, advance_called, advance_with_work;
    // The card protocol's.
    Relaxed<uint32_t> mc_probe_count, mc_ack_count, mc_cmd_count, mc_read_count, mc_read_done, mc_last_caller,
        mc_abort_count, mc_max_state;
    Relaxed<uint16_t> mc_abort_state, mc_abort_ctrl;
};
extern SioCounters g_sio_counters;

// Appends the byte-trace record of a byte the device has just handled and counts the byte.
void sio_diag_trace_byte(uint8_t tx, uint8_t mc_state_before, uint8_t device_before, uint8_t countdown_before,
                         uint8_t card_abort);
// Appends the interrupt record of a raise; `i_stat_before` is I_STAT before psx_irq_raise.
void sio_diag_irq(uint32_t i_stat_before);
// The arm audit of one byte of the synchronous pad model.
void sio_diag_arm_audit(int acked, int ack_irq, uint16_t ctrl, uint16_t stat_before);

// ---- Card diagnostics (sio_card_diag.cpp) ------------------------------------------------------------------------
enum { SIO_TXN_COMPLETED = 1, SIO_TXN_ABORTED = 2, SIO_TXN_RESET = 3, SIO_TXN_OTHER_PORT = 4, SIO_TXN_REFUSED = 5,
       SIO_TXN_CUT = 6 };
// Opens the transaction record for `port` unless one is open.
void sio_diag_txn_open(int port);
// Records one card byte (the working state has handled it); closes the record when the transaction ended.
void sio_diag_txn_byte(uint8_t tx, int32_t state_before, bool address_acked);
// Closes an open record with `outcome`.
void sio_diag_txn_close(int outcome, int32_t state);
// Counts an abort with the card state and CTRL.
void sio_diag_card_abort(int32_t state);
// A transmit write: hand-off arming and its kind-4 record.
void sio_diag_card_transmit(uint8_t byte);
// An acknowledge interrupt raised by the paced model, `card` when it was the card's.
void sio_diag_card_ack_fired(bool card);
