// SIO0, the controller and memory-card port, as the rest of the runtime sees it: the guest's registers and the
// device service (called by the core's bus and clock), the pads' host-side setters and getters (host frame,
// netplay, mods, debug server) and the port's diagnostics (debug server, run report, freeze watchdog).
// Guest thread, except the functions marked "any thread", which the freeze watchdog calls from its own.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Port: registers and device service ------------------------------------------------------------------------
// Resets the port, both pad protocols and the card protocol to power-on (pads unplugged, digital, idle).
void sio_init(void);
// A register read, zero-extended: +0 RX data, +4 STAT, +8 MODE, +0xA CTRL, +0xE BAUD; any other address of the
// 32-byte window (odd addresses included) reads 0.
uint32_t sio_read(uint32_t addr);
// A register write: +0 transmits the low byte, +8 MODE, +0xA CTRL, +0xE BAUD; anything else (STAT included) is
// ignored.
void sio_write(uint32_t addr, uint32_t value);
// Advances the paced byte model by `cycles` (when positive), then steps the countdown interrupt once.
void sio_tick(int cycles);
// For a poll loop's register (0x1F801044-0x1F80105F; 0x1F801070 for the tick of an I_STAT read): how many more
// reads would change nothing but their count while nothing the clock moves reaches the port (0: the next may), and
// what they read; then n of those reads counted at once.
uint32_t sio_reads_steady(uint32_t addr, uint32_t* value);
void sio_reads_repeat(uint32_t addr, uint32_t n);
// sio_tick(64).
void sio_tick_quantum(void);
// The device-service hook: `cycles` guest cycles have passed since the last call. Costs one test while idle.
void sio_advance(uint32_t cycles);
// Guest cycles to the port's next event (all ones for none, or when bit 7 of `i_mask` is clear).
uint32_t sio_cycles_to_irq(uint32_t i_mask);
// 1 while an advance over a span that meets no SIO event only runs the countdowns down (device service may then
// defer register syncs; see core/psx_devices.h).
int sio_defer_safe(void);
// Hands one completed byte to the addressed device and traces it (the port's own shift completion calls it).
void sio_process_byte(uint8_t byte);
// The count of bytes exchanged with devices: the port's progress counter.
uint32_t sio_get_seq(void);
// True while a memory-card transaction is open in the working state or in either port's context.
int sio_card_protocol_active(void);
// The core's I_MASK write: card hand-off logging of interrupt 7 being masked or unmasked.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
// Side-effect-free views of the port for diagnostics.
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
int32_t sio_peek_ack_visible_reads(void);

// The GPU asks before a deferred present while netplay runs: 1 while a card transaction is open and the port
// has exchanged a byte within the last ten frame periods (5644800 cycles), so the present waits for the card.
int sio_hold_present_for_card(void);

// ---- Snapshot --------------------------------------------------------------------------------------------------
// The SIO section of a state image: 565 bytes, little-endian; older layouts of 561, 557 and 541 bytes are read.
uint32_t sio_snapshot_bytes(void);
// Writes sio_snapshot_bytes() bytes.
void sio_snapshot_write(uint8_t* out);
// 1 when `data` of `length` bytes would restore: a known length and no value that would index out of bounds.
int sio_snapshot_validate(const uint8_t* data, size_t length);
// Restores; 0 (nothing changed) when sio_snapshot_validate refuses. Host inputs and card images are not part of
// it: they keep their live values.
int sio_snapshot_read(const uint8_t* data, size_t length);
// The ends of the five sections (registers, pads, card, pacing, tail), for digests by section.
void sio_snapshot_section_ends(uint32_t out[5]);

// ---- Pads: host side -------------------------------------------------------------------------------------------
// Ports are 0 and 1; a call with any other port does nothing, and a getter answers its neutral value.
// Button words are active low (0xFFFF = nothing pressed), in the console's pad bit order.

// A port's press history for mod readers of digital pads (72 bytes). `held` is active high; `generation` moves
// on (never to 0) whenever the record is reset: plug, unplug, pad kind change, state restore.
typedef struct PSXResolvedDigitalPad {
    uint32_t held;
    uint32_t generation;
    uint32_t press_counts[16];
} PSXResolvedDigitalPad;

// Pad kinds, as sio_set_pad_type and sio_request_pad_type take them and sio_get_pad_analog answers.
enum { SIO_PAD_DIGITAL = 0, SIO_PAD_ANALOG = 1, SIO_PAD_JOGCON = 2, SIO_PAD_NEGCON = 3 };

// Plugs or unplugs; a change resets the press history, unplugging also stops the motors.
void sio_set_pad_connected(int port, int connected);
// Plugs without touching the press history.
void sio_connect_pad(int port);
// The new button word; counts every released-to-pressed edge first.
void sio_set_pad_state_slot(int port, uint16_t buttons);
void sio_set_pad_state(uint16_t buttons);  // port 0
// Left X, left Y, right X, right Y; 0x80 is centre.
void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
// The three NeGcon analog values in reply order (I, II, L).
void sio_set_pad_negcon(int port, uint8_t a0, uint8_t a1, uint8_t a2);
// Switches at once to digital (0) or analog (non-zero) and stores the sticks; clears a pending request.
void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
// Switches at once to `kind` (above 3: digital) and stores the sticks; clears a pending request.
void sio_set_pad_type(int port, int kind, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
// Asks for `kind` (above 3: digital) at the start of the next conversation; the guest's analog lock holds it
// back unless it crosses NeGcon, and configuration mode holds every request.
void sio_request_pad_type(int port, int kind);
// Whether the pad answers configuration commands; off also leaves configuration mode and stops the motors.
void sio_set_pad_config_capable(int port, int capable);
// Legacy configuration replies (fixed tables, no configuration mode) for both ports.
void sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg(void);
uint16_t sio_get_pad_buttons(void);           // port 0
int16_t sio_get_pad_buttons_slot(int port);   // -1 for an invalid port
int sio_get_pad_connected(int port);          // 0 for an invalid port
int sio_get_pad_analog(int port);             // current kind; 0 for an invalid port
void sio_get_pad_sticks(int port, uint8_t out[4]);  // 0x80 x 4 for an invalid port; nothing for null
void sio_get_pad_negcon(int port, uint8_t out[3]);  // zeros for an invalid port; nothing for null
int sio_get_pad_mode_locked(int port);
// The guest's motor values while a pad is connected, else 0; returns the small one. Outputs may be null.
uint8_t sio_get_pad_rumble(int port, uint8_t* small_motor, uint8_t* large_motor);
// The JogCon force-feedback command and strength while a JogCon is connected, else 0; returns the command.
uint8_t sio_get_pad_jogcon_motor(int port, uint8_t* command, uint8_t* strength);
// 1 and a copy of the press history when the port is valid, `out` non-null and a digital pad is connected.
int32_t sio_get_resolved_digital_pad(int port, PSXResolvedDigitalPad* out);
// The fixed netplay starting state: both ports digital, connected, idle, no rumble. Returns the connected bits.
uint8_t sio_netplay_canonicalize_session_pads(void);
// The multitap is not emulated: these store nothing and report no multitap; the analog switch is kept.
void sio_set_multitap(int on);
void sio_set_multitap_port(int port2);
int sio_get_multitap(void);
int sio_get_multitap_port(void);
int sio_pad_on_multitap(int port);
int sio_set_multitap_analog(int on);
int sio_get_multitap_analog(void);

// ---- Diagnostics -----------------------------------------------------------------------------------------------
enum { SIO_TRACE_RING = 1048576, SIO_IRQ_RING = 1048576 };

// One byte given to a device, written after the device handled it.
typedef struct SioTraceRecord {
    uint32_t seq;
    uint8_t tx, rx;
    uint8_t mc_state_before, mc_state_after;
    uint8_t device_before, device_after;
    uint16_t ctrl;
    uint32_t func;
    uint8_t card_abort;
    uint8_t countdown_before;  // saturated to 255
    uint8_t in_exception;
    uint8_t guest_7514;        // guest byte at 0x7514, read through the bus
    uint32_t sr;
    uint8_t ctx_state[2];      // state of each port's card context
} SioTraceRecord;

// One SIO interrupt raised (paced acknowledge or countdown).
typedef struct SioIrqRecord {
    uint32_t seq;
    uint32_t byte_seq;  // byte counter when the acknowledge was scheduled
    uint32_t i_stat_before, i_stat_after;
    uint32_t mc_state;  // card state when the acknowledge was scheduled
    uint32_t device;
    uint32_t ctrl;
    uint32_t func;
    uint32_t guest_7514;
    uint8_t source;     // 1 memory card, 2 pad or other
    uint8_t port;
    uint8_t delay;      // 170
} SioIrqRecord;

// The pacing model's state and counters, in this order: paced model on (1), quantum (64), shift active, shift
// remaining, buffered flag, acknowledge pending, acknowledge remaining, bus owner, bus byte index, buffered writes,
// dropped writes, 0, promotions, promotions during a card period, pad bytes during card data, 0.
typedef struct SioPaceState {
    int64_t v[16];
} SioPaceState;

// The byte-trace ring and its write index; returns the byte counter.
uint32_t sio_get_trace(const SioTraceRecord** ring, uint32_t* index);
// The interrupt ring and its write index; returns the interrupt counter.
uint32_t sio_get_irq_ring(const SioIrqRecord** ring, uint32_t* index);
// Per class card, pad, no device (7 words each): bytes, acknowledged with an interrupt, not acknowledged,
// acknowledged with CTRL bit 12 clear, then CTRL, STAT before and STAT after of the last byte.
void sio_get_card_arm_audit(uint32_t out[21]);
uint32_t sio_get_card_arm_countdown_after(void);
// The synchronous pad model's arm-audit update for `device_class` (0 card, 1 pad, 2 none).
void sio_card_arm_audit_record(int device_class, int acked, int ack_irq, uint16_t ctrl, uint16_t stat_before,
                               uint16_t stat_after, uint32_t countdown_after);
// Counters; any thread.
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint16_t sio_get_last_ctrl_on_tx(void);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
// Copies the pacing state; returns its last value.
int64_t sio_get_pace_state(SioPaceState* out);
// Zero-fills the 80-byte burst record: burst statistics are not collected.
void sio_get_burst_stats(void* out80);
// Memory-card transactions, one record each from the address byte to its end.
enum { SIO_TXN_RING_SIZE = 65536, SIO_HANDOFF_RING_SIZE = 256 };
typedef struct SioTxnRecord {
    uint32_t seq;
    uint32_t byte_seq_open, byte_seq_last;
    uint32_t func_open, func_close;
    uint8_t port;
    uint8_t cmd;              // the first non-zero command byte
    uint16_t frame;           // 0xFFFF until the frame-number bytes have passed
    uint16_t acked_address_bytes;
    uint8_t state_at_close;
    uint8_t outcome;          // 1 completed, 2 aborted by an address byte, 3 port reset, 4 other port addressed,
                              // 5 command refused, 6 ended in any other state
    uint16_t byte_count;      // keeps counting past the 256 bytes kept
    uint8_t sent[256], received[256];
} SioTxnRecord;
// What the guest did around a cut-off card read: kinds 1 read cut after its command (arms logging), 2 and 3
// I_MASK bit 7 set and cleared, 4 a card byte transmitted, 5 the card's acknowledge interrupt.
typedef struct CardHandoffRecord {
    uint8_t kind, value;
    uint16_t i_mask;          // & 0x7FF
    uint32_t store_pc, func, ctrl, stat, card_state;
    uint64_t cycle;
} CardHandoffRecord;
// The transaction ring, its write index and whether a record is open; returns the transaction counter.
uint32_t sio_get_card_txns(const SioTxnRecord** ring, uint32_t* index, int32_t* open);
// The open transaction record, or null.
const SioTxnRecord* sio_get_card_txn_live(void);
// The hand-off ring (256 records), its write index and the records ever written.
const CardHandoffRecord* sio_get_card_handoff(uint32_t* index, uint32_t* total);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);
// Card counters; any thread.
uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint16_t sio_get_mc_abort_state(void);
uint16_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
// What a freeze report needs: each non-null output. Any thread.
void sio_get_freeze_diag(int32_t* countdown_pending, int32_t* countdown, uint16_t* stat, uint16_t* ctrl,
                         int32_t* card_active);

#ifdef __cplusplus
}
#endif
