// SIO0's memory-card diagnostics: one record per card transaction with all its bytes, the hand-off ring around
// a read cut off after its command, and the card's abort count. Nothing here changes what the card answers.
// Written on the guest thread by the card protocol and the port; read by the debug server on the guest thread.
#include <cstring>

#include "core/psx_devices.h"
#include "input/sio_internal.h"
#include "psx_contract.h"

namespace {

SioTxnRecord s_txn[SIO_TXN_RING_SIZE];
uint32_t s_txn_idx = 0, s_txn_seq = 0;
SioTxnRecord s_txn_cur;
bool s_txn_open = false;

CardHandoffRecord s_handoff[SIO_HANDOFF_RING_SIZE];
uint32_t s_handoff_idx = 0, s_handoff_count = 0;
int s_handoff_armed = 0;  // stays armed for the life of the process

void handoff(uint8_t kind, uint8_t value) {
    CardHandoffRecord& r = s_handoff[s_handoff_idx];
    r.kind = kind;
    r.value = value;
    r.i_mask = uint16_t(i_mask & 0x7FFu);
    r.store_pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.ctrl = g_sio.ctrl;
    r.stat = g_sio.stat;
    r.card_state = uint32_t(int32_t(g_mc.state));
    r.cycle = psx_get_cycle_count();
    s_handoff_idx = (s_handoff_idx + 1) % SIO_HANDOFF_RING_SIZE;
    s_handoff_count++;
}

int outcome_after(int32_t state_before) {
    if (state_before == 12 || state_before == 18 || state_before == 22) return SIO_TXN_COMPLETED;
    return state_before == 1 ? SIO_TXN_REFUSED : SIO_TXN_CUT;
}

}  // namespace

void sio_diag_txn_open(int port) {
    if (s_txn_open) return;
    std::memset(&s_txn_cur, 0, sizeof s_txn_cur);
    s_txn_cur.seq = s_txn_seq;
    s_txn_cur.byte_seq_open = g_sio_trace_seq;
    s_txn_cur.func_open = g_debug_current_func_addr;
    s_txn_cur.port = uint8_t(port);
    s_txn_cur.frame = 0xFFFF;
    s_txn_open = true;
}

void sio_diag_txn_byte(uint8_t tx, int32_t state_before, bool address_acked) {
    if (!s_txn_open) return;
    SioTxnRecord& r = s_txn_cur;
    if (r.byte_count < 256) {
        r.sent[r.byte_count] = tx;
        r.received[r.byte_count] = g_sio.rx_data;
    }
    if (r.byte_count < 0xFFFF) r.byte_count++;
    r.byte_seq_last = g_sio_trace_seq;
    if (state_before == 1 && !r.cmd && tx) r.cmd = tx;
    // Reads and writes have passed their frame-number bytes from state 6 on; an identify has none.
    if (g_mc.state >= 6 && g_mc.cmd != 0x53 && r.frame == 0xFFFF) r.frame = g_mc.sector;
    if (address_acked) r.acked_address_bytes++;
    if (g_mc.state == 0 && state_before != 0) sio_diag_txn_close(outcome_after(state_before), state_before);
}

void sio_diag_txn_close(int outcome, int32_t state) {
    if (!s_txn_open) return;
    SioTxnRecord& r = s_txn_cur;
    r.state_at_close = uint8_t(state);
    r.outcome = uint8_t(outcome);
    r.func_close = g_debug_current_func_addr;
    s_txn[s_txn_idx] = r;
    s_txn_idx = (s_txn_idx + 1) % SIO_TXN_RING_SIZE;
    s_txn_seq++;
    s_txn_open = false;
    // A read cut off right after its command: from here on, log what the guest does around the card.
    if (outcome == SIO_TXN_CUT && r.byte_count == 3 && r.sent[0] == 0x81 && r.sent[1] == 0x52) {
        handoff(1, 0x52);
        s_handoff_armed = 1;
    }
}

void sio_diag_card_abort(int32_t state) {
    ++g_sio_counters.mc_abort_count;
    g_sio_counters.mc_abort_state = uint16_t(state);
    g_sio_counters.mc_abort_ctrl = g_sio.ctrl;
}

void sio_diag_card_transmit(uint8_t byte) {
    if (byte == 0x81 && (g_sio.ctrl & SIO_CTRL_SELECT)) s_handoff_armed = 1;
    if (s_handoff_armed && (byte == 0x52 || byte == 0x53 || byte == 0x57 || byte == 0x81)) handoff(4, byte);
}

void sio_diag_card_ack_fired(bool card) {
    if (s_handoff_armed && card) handoff(5, 0);
}

extern "C" {

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!s_handoff_armed) return;
    if (!(old_mask & 0x80u) && (new_mask & 0x80u)) handoff(2, 0);
    if ((old_mask & 0x80u) && !(new_mask & 0x80u)) handoff(3, 0);
}

uint32_t sio_get_card_txns(const SioTxnRecord** ring, uint32_t* index, int32_t* open) {
    if (ring) *ring = s_txn;
    if (index) *index = s_txn_idx;
    if (open) *open = s_txn_open ? 1 : 0;
    return s_txn_seq;
}

const SioTxnRecord* sio_get_card_txn_live(void) { return s_txn_open ? &s_txn_cur : nullptr; }

const CardHandoffRecord* sio_get_card_handoff(uint32_t* index, uint32_t* total) {
    if (index) *index = s_handoff_idx;
    if (total) *total = s_handoff_count;
    return s_handoff;
}

uint32_t sio_card_handoff_cap(void) { return SIO_HANDOFF_RING_SIZE; }
int sio_card_handoff_armed(void) { return s_handoff_armed; }

uint32_t sio_get_mc_probe_count(void) { return g_sio_counters.mc_probe_count; }
uint32_t sio_get_mc_ack_count(void) { return g_sio_counters.mc_ack_count; }
uint32_t sio_get_mc_cmd_count(void) { return g_sio_counters.mc_cmd_count; }
uint32_t sio_get_mc_read_count(void) { return g_sio_counters.mc_read_count; }
uint32_t sio_get_mc_read_done(void) { return g_sio_counters.mc_read_done; }
uint32_t sio_get_mc_last_caller(void) { return g_sio_counters.mc_last_caller; }
uint32_t sio_get_mc_abort_count(void) { return g_sio_counters.mc_abort_count; }
uint16_t sio_get_mc_abort_state(void) { return g_sio_counters.mc_abort_state; }
uint16_t sio_get_mc_abort_ctrl(void) { return g_sio_counters.mc_abort_ctrl; }
uint32_t sio_get_mc_max_state(void) { return g_sio_counters.mc_max_state; }

}  // extern "C"
