// Memory-card diagnostics: the read summary (one record per completed sector read, the first 32 after a reset) and
// the one-shot data-write watch (armed when the guest reads a card data byte from SIO, fired by the next RAM store
// whose low byte carries it), with their commands, the card transaction listing over the SIO's ring and the card
// byte-trace request. Main (guest) thread: the protocol, the store path and the commands all run there.
#include <cstring>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "input/sio.h"
#include "psx_contract.h"

namespace {

// func and store_pc are copies of the debug globals at the moment of recording. dest_ram stays 0
// until card_read_summary_set_dest fills it in, because the destination arrives in a separate
// call.
struct CardReadSummary {
  uint64_t seq, cycle;
  uint32_t func, store_pc;
  uint16_t sector;
  uint8_t slot, cmd, checksum, data_idx;
  uint32_t dest_ram;
  uint8_t peek[16];
};
constexpr uint32_t kSummaryCap = 32;
CardReadSummary s_summary[kSummaryCap];
uint32_t s_summary_count = 0;
// Advances together with s_summary_count and is cleared with it, so a record's seq equals its
// index in the table.
uint64_t s_summary_seq = 0;

// The mc_ fields and slot describe the card read that armed the watch; the other fields describe
// the store that fired it. One record thus links a byte leaving the card to the place it landed in
// RAM.
struct CardDataWrite {
  uint64_t seq, cycle;
  uint32_t addr, store_pc, func, value;
  uint16_t mc_state;
  uint8_t mc_idx, width, slot;
};
constexpr uint32_t kWritesRing = 4096;
CardDataWrite s_writes[kWritesRing];
// Index of the slot to be written next, which is also the oldest record once the ring has filled.
uint32_t s_writes_head = 0;
uint64_t s_writes_seq = 0;
// These hold the latest arming and have meaning while PSX_STORE_WATCH_CARD is set in
// g_store_watch_armed.
uint8_t s_armed_value = 0, s_armed_idx = 0, s_armed_slot = 0;
uint16_t s_armed_state = 0;

}  // namespace

extern "C" void card_read_summary_record(int slot, uint8_t cmd, uint16_t sector, uint8_t checksum, int32_t data_idx,
                                         const uint8_t* peek) {
  if (s_summary_count >= kSummaryCap) return;  // the table never wraps: the first reads are the ones kept
  CardReadSummary& r = s_summary[s_summary_count];
  // Starting from zero keeps dest_ram at 0 until it is set and leaves peek all zeros when the
  // caller passes no data.
  r = {};
  r.seq = s_summary_seq;
  r.cycle = psx_get_cycle_count();
  r.func = g_debug_current_func_addr;
  r.store_pc = g_debug_last_store_pc;
  r.sector = sector;
  r.slot = uint8_t(slot);
  r.cmd = cmd;
  r.checksum = checksum;
  // Kept as one byte, so an index of -1 is stored and listed as 255.
  r.data_idx = uint8_t(data_idx);
  if (peek) std::memcpy(r.peek, peek, sizeof r.peek);
  ++s_summary_seq;
  ++s_summary_count;  // published after the record is whole
}

// Hands out the live table, not a copy: a later reset clears the records behind the caller's
// pointer. Entries from the returned count onward are unused.
extern "C" uint32_t card_read_summary_get(const void** out) {
  if (out) *out = s_summary;
  return s_summary_count;
}

extern "C" void card_read_summary_reset(void) {
  std::memset(s_summary, 0, sizeof s_summary);
  s_summary_count = 0;
  s_summary_seq = 0;
}

// Applies to the newest record, so it has to follow the card_read_summary_record call it belongs
// to. With an empty table it does nothing.
extern "C" void card_read_summary_set_dest(uint32_t addr) {
  if (s_summary_count) s_summary[s_summary_count - 1].dest_ram = addr;
}

// There is room for one pending watch: arming again before a store has matched replaces the
// earlier byte, and that one leaves no record.
extern "C" void card_data_writes_arm(uint8_t value, int state, int data_idx, int slot) {
  s_armed_value = value;
  s_armed_state = uint16_t(state);
  s_armed_idx = uint8_t(data_idx);
  s_armed_slot = uint8_t(slot);
  g_store_watch_armed |= PSX_STORE_WATCH_CARD;
  // g_store_watch_armed is shared with other watches, so the slow path is marked from the whole
  // mask and not from the card bit alone.
  psx_store_slow_mark(PSX_STORE_SLOW_WATCH, g_store_watch_armed != 0);
}

// The store path calls this only while the card watch bit of g_store_watch_armed is set.
extern "C" int card_data_writes_check(uint32_t addr, uint32_t value, uint8_t width) {
  if (!(g_store_watch_armed & PSX_STORE_WATCH_CARD) || (value & 0xFFu) != s_armed_value) return 0;
  CardDataWrite& r = s_writes[s_writes_head];
  r.seq = s_writes_seq;
  r.cycle = psx_get_cycle_count();
  r.addr = addr;
  r.store_pc = g_debug_last_store_pc;
  r.func = g_debug_current_func_addr;
  // Keeps just the bits the store writes: 0x1234565A is recorded whole at width 4, as 0x565A at
  // width 2 and as 0x5A at width 1.
  r.value = width == 4 ? value : width == 2 ? value & 0xFFFFu : value & 0xFFu;
  r.mc_state = s_armed_state;
  r.mc_idx = s_armed_idx;
  r.width = width;
  r.slot = s_armed_slot;
  s_writes_head = (s_writes_head + 1) % kWritesRing;
  ++s_writes_seq;
  // Disarming here makes the watch one-shot; without it, each later store with the same low byte
  // would fill the ring. The other watch bits stay, and the slow mark drops once none is left.
  g_store_watch_armed &= uint8_t(~PSX_STORE_WATCH_CARD);
  psx_store_slow_mark(PSX_STORE_SLOW_WATCH, g_store_watch_armed != 0);
  return 1;
}

// The total keeps counting past the ring's size while the return value stops at it. After 5000
// records the total is 5000, 4096 are held, and head is 904, the index of the oldest one, whose
// seq is also 904.
extern "C" uint32_t card_data_writes_get(const void** ring, uint64_t* total, uint32_t* head) {
  if (ring) *ring = s_writes;
  if (total) *total = s_writes_seq;
  if (head) *head = s_writes_head;
  return s_writes_seq < kWritesRing ? uint32_t(s_writes_seq) : kWritesRing;
}

extern "C" void card_data_writes_reset(void) {
  debug_ring_release(s_writes, sizeof s_writes);
  s_writes_head = 0;
  s_writes_seq = 0;
  // Drops a pending arm too, so a byte read before the reset cannot produce a record after it.
  g_store_watch_armed &= uint8_t(~PSX_STORE_WATCH_CARD);
  psx_store_slow_mark(PSX_STORE_SLOW_WATCH, g_store_watch_armed != 0);
}

// ---- Commands ----------------------------------------------------------------------------------------------------------
void cmd_card_read_summary(int32_t id, const char*) {
  DebugText t(16384);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, s_summary_count, int(kSummaryCap));
  // Stops adding entries while at least 513 of the 16384 bytes remain, leaving room for one more
  // entry and the closing brackets. The count member was written beforehand, so the list can be
  // shorter than it says.
  for (uint32_t k = 0; k < s_summary_count && t.len <= 15871; ++k) {
    const CardReadSummary& r = s_summary[k];
    char peek[33];
    // Each print writes two digits and a terminator that the next print overwrites; the last
    // terminator takes the 33rd byte.
    for (int b = 0; b < 16; ++b) std::snprintf(peek + 2 * b, 3, "%02X", r.peek[b]);
    t.add("%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
          "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
          "\"data_peek\":\"%s\"}",
          k ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.slot, r.cmd, r.sector, r.checksum,
          r.data_idx, r.func, r.store_pc, r.dest_ram, peek);
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_card_read_summary_reset(int32_t id, const char*) {
  card_read_summary_reset();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void cmd_card_data_writes(int32_t id, const char* line) {
  int32_t count = debug_json_int(line, "count", 256, nullptr);
  // Zero and negative requests become 1, so the reply then holds the newest record if there is
  // one.
  count = count < 2 ? 1 : count > 4096 ? 4096 : count;
  const uint32_t avail = s_writes_seq < kWritesRing ? uint32_t(s_writes_seq) : kWritesRing;
  const uint32_t n = uint32_t(count) < avail ? uint32_t(count) : avail;
  DebugText t(65536);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id,
        (unsigned long long)s_writes_seq, avail, int(n));
  for (uint32_t k = 0; k < n && t.len <= 65023; ++k) {
    // Walks the newest n records, oldest first. With head 10 and n 256 it starts at 10 - 256 +
    // 4096 = 3850, wraps past 4095 and ends at 9; adding the ring size undoes the unsigned
    // underflow.
    const CardDataWrite& r = s_writes[(s_writes_head - n + kWritesRing + k) % kWritesRing];
    t.add("%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
          "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
          k ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.addr, r.value, r.width, r.mc_state,
          r.mc_idx, r.slot, r.store_pc, r.func);
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_card_data_writes_reset(int32_t id, const char*) {
  card_data_writes_reset();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// One transaction record, each piece its own reply line.
void emit_card_txn_json(const SioTxnRecord* r, int live) {
  // Indexed by the record's outcome, 0 to 6, so the order matters; a higher value prints as
  // unknown.
  static const char* const reasons[] = {"open",       "success",       "abort_reselect", "abort_reset",
                                        "abort_slot", "abort_bad_cmd", "abort_other"};
  debug_server_send_fmt(
      "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
      "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
      "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
      r->seq, r->port, r->cmd, r->frame, r->byte_count, r->acked_address_bytes, r->byte_seq_open, r->byte_seq_last,
      r->func_open, r->func_close, r->outcome <= 6 ? reasons[r->outcome] : "unknown", r->state_at_close,
      live ? "true" : "false");
  // The tx and rx lists stop at 256 bytes, while the bytes member above gives the full count.
  const uint32_t n = r->byte_count < 256 ? r->byte_count : 256;
  for (uint32_t k = 0; k < n; ++k) {
    if (k) debug_server_send_fmt(",");
    debug_server_send_fmt("\"0x%02X\"", r->sent[k]);
  }
  debug_server_send_fmt("],\"rx\":[");
  for (uint32_t k = 0; k < n; ++k) {
    if (k) debug_server_send_fmt(",");
    debug_server_send_fmt("\"0x%02X\"", r->received[k]);
  }
  debug_server_send_fmt("]}");
}

void cmd_card_txn_dump(int32_t id, const char* line) {
  int32_t count = debug_json_int(line, "count", 16, nullptr);
  count = count < 2 ? 1 : count > 65536 ? 65536 : count;
  const int32_t slot = debug_json_int(line, "slot", -1, nullptr);
  const SioTxnRecord* ring = nullptr;
  uint32_t head = 0;
  int32_t open = 0;
  const uint32_t closed = sio_get_card_txns(&ring, &head, &open);
  const SioTxnRecord* live = sio_get_card_txn_live();
  // closed counts transactions beyond what the ring can hold, so it is cut to the ring's size
  // before it limits the listing.
  const uint32_t held = closed < uint32_t(SIO_TXN_RING_SIZE) ? closed : uint32_t(SIO_TXN_RING_SIZE);
  const uint32_t n = uint32_t(count) < held ? uint32_t(count) : held;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,"
                        "\"entries\":[",
                        id, closed, live ? "true" : "false", slot, int(n));
  int emitted = 0;
  for (uint32_t k = 0; k < n && ring; ++k) {
    const SioTxnRecord& r = ring[(head - n + SIO_TXN_RING_SIZE + k) % SIO_TXN_RING_SIZE];
    // The filter runs after the newest n were chosen, so a filtered reply can hold fewer records
    // than count even when older ones would match. A negative slot lists both matching and other
    // ports.
    if (slot >= 0 && r.port != uint32_t(slot)) continue;
    // The counter doubles as the comma test: it is 0 for the first record sent, whichever index
    // that has.
    if (emitted++) debug_server_send_fmt(",");
    emit_card_txn_json(&r, 0);
  }
  // The transaction still in progress goes last and does not count towards n, so a request for one
  // record can return two.
  if (live && (slot < 0 || live->port == uint32_t(slot))) {
    if (emitted++) debug_server_send_fmt(",");
    emit_card_txn_json(live, 1);
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// No card byte trace is recorded in this system: the request is echoed with an empty listing.
void cmd_card_trace_dump(int32_t id, const char* line) {
  int32_t count = debug_json_int(line, "count", 200, nullptr);
  if (count > 65536) count = 65536;
  int lo = 0, hi = 0;
  debug_json_int(line, "addr_lo", 0, &lo);
  debug_json_int(line, "addr_hi", 0, &hi);
  char probe[8];
  // A bound of 0 looks the same as a missing one in lo and hi, so the string lookups also count a
  // bound given as text. The text itself is not used.
  const bool filtered = lo || hi || json_get_str(line, "addr_lo", probe, sizeof probe) ||
                        json_get_str(line, "addr_hi", probe, sizeof probe);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id,
                        0ull, count, filtered ? 1 : 0);
}
