// The memory card behind each SIO0 port as the guest sees it: the byte protocol that reads a frame, writes a frame
// (through to the card file at once) and identifies the card, the per-port contexts that park a transaction while
// a pad conversation runs, and the two progress queries other subsystems ask before disturbing a transaction.
// Called by the port's routing, the core's vblank (sio_card_protocol_active) and the GPU's deferred present
// (sio_hold_present_for_card). Guest thread only.
//
// Index: state · frames and checksums · the state machine · routing from the port · progress queries
#include <cstring>

#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "input/memcard.h"
#include "input/sio_internal.h"
#include "psx_contract.h"

// ---- State ---------------------------------------------------------------------------------------------------------
McWorking g_mc;
McContext g_mc_slots[2];

namespace {

// sio_hold_present_for_card: the byte counter and guest cycle it last saw progress at.
int s_hold_armed = 0;
uint32_t s_hold_seq = 0;
uint64_t s_hold_cycle = 0;
constexpr uint64_t kHoldCycles = 5644800;  // ten frame periods of 564480 cycles

constexpr uint8_t kCmdRead = 0x52, kCmdIdentify = 0x53, kCmdWrite = 0x57;
constexpr uint8_t kGood = 0x47, kBad = 0x4E;

void set_state(int32_t s) {
    g_mc.state = s;
    if (uint32_t(s) > g_sio_counters.mc_max_state) g_sio_counters.mc_max_state = uint32_t(s);
}

// ---- Frames and checksums ----------------------------------------------------------------------------------------
uint8_t frame_checksum() {
    uint8_t x = g_mc.sector_msb ^ g_mc.sector_lsb;
    for (uint8_t b : g_mc.data) x ^= b;
    return x;
}

// The frame a read sends. A frame past the card's end, or one the card cannot supply (it went away), reads as
// 0xFF bytes and ends 0xFF, so the guest never takes stale bytes for the frame.
void load_read_frame() {
    g_mc.frame_ok = g_mc.sector_msb < 4 && memcard_read_sector(g_mc.slot, g_mc.sector, g_mc.data) == 0;
    if (!g_mc.frame_ok) std::memset(g_mc.data, 0xFF, sizeof g_mc.data);
    g_mc.checksum = frame_checksum();
    g_mc.data_idx = 0;
}

// The end status of a write, decided at its checksum byte; a good frame is in the card file before it returns.
uint8_t store_written_frame(uint8_t received_checksum) {
    const bool on_card = g_mc.sector < MEMCARD_FRAMES;
    if (frame_checksum() != received_checksum || !on_card) return on_card ? kBad : 0xFF;
    if (memcard_write_sector(g_mc.slot, g_mc.sector, g_mc.data) != 0) return kBad;
    memcard_flush(g_mc.slot);
    return memcard_last_flush_result(g_mc.slot) == 0 ? kGood : kBad;
}

// ---- The state machine -------------------------------------------------------------------------------------------
// Reply `r` and move to `next`; `ack` asks for the next byte.
inline void step(uint8_t r, int32_t next, bool ack = true) {
    sio_reply(r, ack);
    set_state(next);
}

// One card byte with its transaction record.
void card_byte(uint8_t byte) {
    const int32_t before = g_mc.state;
    mc_process_byte(byte);
    sio_diag_txn_byte(byte, before, before == 0 && g_mc.state == 1);
}

McContext& context_part(McWorking& w) { return w; }

}  // namespace

void mc_init(void) {
    g_mc = McWorking{};
    g_mc_slots[0] = McContext{};
    g_mc_slots[1] = McContext{};
    s_hold_armed = 0;
}

void mc_process_byte(uint8_t b) {
    switch (int32_t(g_mc.state)) {
    case 0:  // address byte
        g_mc.slot = g_sio.selected_slot & 1;
        if (memcard_is_present(g_mc.slot)) {
            ++g_sio_counters.mc_ack_count;
            step(0xFF, 1);
        } else {
            step(0xFF, 0, false);  // no card: the guest sees an empty port
        }
        return;
    case 1:  // command
        ++g_sio_counters.mc_cmd_count;
        if (b != kCmdRead && b != kCmdWrite && b != kCmdIdentify) {
            step(0xFF, 0, false);
            return;
        }
        g_mc.cmd = b;
        if (b == kCmdRead) ++g_sio_counters.mc_read_count;
        step(g_mc.flag, 2);
        return;
    case 2:
        step(0x5A, 3);
        return;
    case 3:
        step(0x5D, g_mc.cmd == kCmdIdentify ? 19 : 4);
        return;
    case 4:
        g_mc.sector_msb = b;
        step(0x00, 5);
        return;
    case 5:
        g_mc.sector_lsb = b;
        g_mc.sector = uint16_t(g_mc.sector_msb * 256 + b);
        g_mc.data_idx = 0;
        if (g_mc.cmd == kCmdRead) {
            load_read_frame();
            step(0x00, 6);
        } else {
            step(g_mc.sector_msb, 13);
        }
        return;
    // Read: 5C 5D MSB LSB, 128 data bytes, checksum, end byte.
    case 6:
        step(0x5C, 7);
        return;
    case 7:
        step(0x5D, 8);
        return;
    case 8:
        step(g_mc.sector_msb, 9);
        return;
    case 9:
        step(g_mc.sector_lsb, 10);
        return;
    case 10: {
        const int32_t i = g_mc.data_idx;
        const uint8_t v = i < 128 ? g_mc.data[i] : 0xFF;
        g_mc.data_idx = i + 1;
        step(v, g_mc.data_idx >= 128 ? 11 : 10);
        return;
    }
    case 11:
        step(g_mc.checksum, 12);
        return;
    case 12:
        step(g_mc.sector < MEMCARD_FRAMES && g_mc.frame_ok ? kGood : 0xFF, 0, false);
        ++g_sio_counters.mc_read_done;
        card_read_summary_record(g_mc.slot, g_mc.cmd, g_mc.sector, g_mc.checksum, g_mc.data_idx, g_mc.data);
        return;
    // Write: frame bytes in, checksum, 5C 5D, end status.
    case 13:
        g_mc.data[0] = b;
        g_mc.data_idx = 1;
        step(g_mc.sector_lsb, 14);
        return;
    case 14: {
        const int32_t i = g_mc.data_idx;
        if (i < 128) g_mc.data[i] = b;
        g_mc.data_idx = i + 1;
        step(0x00, g_mc.data_idx >= 128 ? 15 : 14);
        return;
    }
    case 15:
        g_mc.checksum = store_written_frame(b);
        step(0x00, 16);
        return;
    case 16:
        step(0x5C, 17);
        return;
    case 17:
        step(0x5D, 18);
        return;
    case 18:
        step(g_mc.checksum, 0, false);
        g_mc.flag = 0;
        return;
    // Identify.
    case 19:
        step(0x04, 20);
        return;
    case 20:
        step(0x00, 21);
        return;
    case 21:
        step(0x00, 22);
        return;
    case 22:
        step(0x80, 0, false);
        return;
    default:
        step(0xFF, 0, false);
        return;
    }
}

// ---- Routing from the port -----------------------------------------------------------------------------------------
int mc_address(int port, uint8_t byte) {
    int aborted = 0;
    // The port's context moves into the working state; an unfinished transaction there is abandoned.
    context_part(g_mc) = g_mc_slots[port];
    g_mc_slots[port].state = 0;
    if (g_mc.state != 0) {
        sio_diag_card_abort(g_mc.state);
        sio_diag_txn_close(SIO_TXN_ABORTED, g_mc.state);
        g_mc.state = 0;
        aborted = 1;
    }
    g_sio.active_device = SIO_DEV_CARD;
    g_mc.slot = port;
    ++g_sio_counters.mc_probe_count;
    g_sio_counters.mc_last_caller = g_debug_current_func_addr;
    sio_diag_txn_open(port);
    card_byte(byte);
    return aborted;
}

void mc_park(void) {
    if (g_mc.state == 0) return;
    g_mc_slots[g_mc.slot] = context_part(g_mc);
    g_mc.state = 0;
}

bool mc_resume(int port, uint8_t byte) {
    if (g_mc_slots[port].state == 0) return false;
    context_part(g_mc) = g_mc_slots[port];
    g_mc_slots[port].state = 0;
    if (port != g_mc.slot) {
        // Parked by a card the guest has since left for the other port's: it cannot be continued.
        sio_diag_txn_close(SIO_TXN_OTHER_PORT, g_mc.state);
        g_mc.state = 0;
        return false;
    }
    g_sio.active_device = SIO_DEV_CARD;
    sio_diag_txn_open(port);
    card_byte(byte);
    return true;
}

void mc_addressed_byte(uint8_t byte) {
    if (g_mc.state != 0) {
        card_byte(byte);
        return;
    }
    if (byte == 0x81) {  // a new command on the same card
        sio_diag_txn_open(g_mc.slot);
        card_byte(byte);
        return;
    }
    // Any other byte ends the card's conversation; an address byte 0x01 then goes to the pad.
    g_sio.active_device = SIO_DEV_NONE;
    g_sio.selected_slot = (g_sio.ctrl & SIO_CTRL_PORT2) ? 1 : 0;
    if (byte == 0x01) {
        g_sio.active_device = SIO_DEV_PAD;
        pad_process_byte(byte);
    } else {
        sio_reply_unclaimed();
    }
}

void mc_on_reset(void) {
    if (g_mc.state != 0) {
        sio_diag_card_abort(g_mc.state);
        sio_diag_txn_close(SIO_TXN_RESET, g_mc.state);
    }
    g_mc.state = 0;
    g_mc_slots[0].state = 0;
    g_mc_slots[1].state = 0;
}

void mc_on_deselect(void) {
    if (g_sio.active_device == SIO_DEV_CARD) {
        if (g_mc.state != 0) sio_diag_txn_close(SIO_TXN_CUT, g_mc.state);
        g_mc_slots[g_mc.slot].flag = g_mc.flag;
    }
    g_mc.state = 0;
    for (McContext& c : g_mc_slots) {
        const uint8_t flag = c.flag;
        c = McContext{};
        c.flag = flag;
    }
}

// ---- Progress queries ----------------------------------------------------------------------------------------------
extern "C" {

int sio_card_protocol_active(void) {
    return g_mc.state != 0 || g_mc_slots[0].state != 0 || g_mc_slots[1].state != 0;
}

int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        s_hold_armed = 0;
        return 0;
    }
    const uint32_t seq = sio_get_seq();
    const uint64_t now = psx_get_cycle_count();
    if (!s_hold_armed || seq != s_hold_seq) {
        s_hold_armed = 1;
        s_hold_seq = seq;
        s_hold_cycle = now;
        return 1;
    }
    return now - s_hold_cycle < kHoldCycles ? 1 : 0;
}

}  // extern "C"
