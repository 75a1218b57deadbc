// The serial port's debug commands: SIO0 registers and card slots, a hex view of a card image, the interrupt-arm
// audit and pacing state, the byte and interrupt traces, the I_MASK trace, the card hand-off ring, a snapshot of the
// BIOS event blocks, and the fixed answers of the port traces that nothing records here. They only read.
// Main (guest) thread, inside debug_server_poll; the rings are written by the same thread.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/psx_memory.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "host/host_values.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "input/sio_internal.h"
#include "psx_contract.h"

namespace {

// 128 KiB, the size of a PlayStation memory card image; it bounds the offset and length of the hex
// view.
constexpr uint32_t kCardBytes = 131072;

// Sends one byte record as a bare object. The comma is left to the caller, because only the caller
// knows whether an entry went out before. Both byte listings share this, so a changed member shows
// in both.
void sio_entry(const SioTraceRecord& r) {
  debug_server_send_fmt(
      "{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,\"dev_post\":%d,"
      "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\","
      "\"slot0\":%d,\"slot1\":%d}",
      r.seq, r.tx, r.rx, r.mc_state_before, r.mc_state_after, r.device_before, r.device_after, r.ctrl, r.func,
      r.card_abort, r.countdown_before, r.in_exception, r.guest_7514, r.sr, r.ctx_state[0], r.ctx_state[1]);
}

// Sends one interrupt record, again without a comma. Source 1 is "card" and 2 is "pad"; any other
// number is reported as "unknown".
void irq_entry(const SioIrqRecord& r) {
  debug_server_send_fmt(
      "{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,\"active_device\":%u,"
      "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,\"i_stat_before\":\"0x%08X\","
      "\"i_stat_after\":\"0x%08X\"}",
      r.seq, r.source == 1 ? "card" : r.source == 2 ? "pad" : "unknown", unsigned(r.port), unsigned(r.delay),
      r.byte_seq, r.mc_state, r.device, r.ctrl, r.func, r.guest_7514, r.i_stat_before, r.i_stat_after);
}

// Brings a count into 1..hi. With a default of 64 and a limit of 4096, an absent key gives 64, 0
// gives 1 and 9999 gives 4096. Since the limit is the ring size, callers never index further back
// than one full turn.
int32_t clamp_count(const char* line, int32_t def, int32_t hi) {
  const int32_t c = debug_json_int(line, "count", def, nullptr);
  return c < 1 ? 1 : c > hi ? hi : c;
}

// A required non-negative integer key; -1 when missing or negative.
int32_t required(const char* line, const char* key) {
  // Zero is a valid sequence number, so callers must test for `< 0` and not for zero.
  int found = 0;
  const int32_t v = debug_json_int(line, key, -1, &found);
  return found && v >= 0 ? v : -1;
}

}  // namespace

// ---- Registers and cards ---------------------------------------------------------------------------------------
void cmd_sio_state(int32_t id, const char*) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\",\"pad_buttons\":\"0x%04X\","
      "\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,\"mc_last_caller\":\"0x%08X\","
      "\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%d,\"tx_writes\":%d,"
      "\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
      id, sio_peek_stat(), sio_peek_ctrl(), unsigned(sio_peek_rx_data() & 0xFF), sio_get_pad_buttons(),
      int(sio_get_mc_probe_count()), int(sio_get_mc_ack_count()), int(sio_get_mc_cmd_count()),
      int(sio_get_mc_read_count()), int(sio_get_mc_read_done()), sio_get_mc_last_caller(),
      int(sio_get_mc_abort_count()), int(sio_get_mc_abort_state()), sio_get_mc_abort_ctrl(),
      int(sio_get_mc_max_state()), int(sio_get_tx_writes()), int(sio_get_tx_gated()), sio_get_last_ctrl_on_tx());
}

void cmd_mc_status(int32_t id, const char*) {
  // An escaped path is at most 1023 characters and the fixed members of a slot add little more
  // than 100, so 1400 per slot plus 128 always hold the reply. That is why `n` is not tested
  // below; longer members need a larger array.
  char text[2 * 1400 + 128];
  int n = std::snprintf(text, sizeof text, "{\"id\":%d,\"ok\":true", id);
  for (int slot = 0; slot < 2; ++slot) {
    char path[1024] = "", esc[1024];
    uint8_t h[2] = {0, 0};
    uint32_t present = 0, dirty = 0;
    memcard_debug_info(slot, path, h, &present, &dirty);
    // The last byte is forced to zero, so the escaping below stops inside the array however long
    // the path was.
    path[sizeof path - 1] = 0;
    debug_json_escape(path, esc, sizeof esc);
    auto ch = [](uint8_t b) { return b >= 32 && b <= 126 ? char(b) : '?'; };
    n += std::snprintf(text + n, sizeof text - size_t(n),
                       ",\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%c%c\","
                       "\"magic_hex\":\"%02X%02X\",\"flush_result\":%d}",
                       slot, present ? "true" : "false", dirty ? "true" : "false", esc, ch(h[0]), ch(h[1]), h[0], h[1],
                       memcard_last_flush_result(slot));
  }
  std::snprintf(text + n, sizeof text - size_t(n), "}");
  debug_server_send_line(text);
}

void cmd_card_buffer_dump(int32_t id, const char* line) {
  const int32_t slot = debug_json_int(line, "slot", 0, nullptr);
  const int32_t offset = debug_json_int(line, "offset", 0, nullptr);
  int32_t len = debug_json_int(line, "len", 256, nullptr);
  if (slot != 0 && slot != 1) return debug_server_send_error(id, "bad slot");
  // A negative offset would start the copy before the image.
  if (offset < 0 || offset > int32_t(kCardBytes)) return debug_server_send_error(id, "bad offset");
  if (len <= 0) return debug_server_send_error(id, "bad len");
  // The rest of the card is computed from the offset, not by adding offset and length, which could
  // overflow for a huge length. Offset 131000 with length 256 leaves 72 bytes. An offset of
  // exactly 131072 leaves 0 and ends in the read error below.
  if (len > int32_t(kCardBytes) - offset) len = int32_t(kCardBytes) - offset;
  // The extra byte keeps the size above zero. With a length of 0, malloc could return null and be
  // mistaken for a failed allocation.
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(size_t(len) + 1));
  DebugText t(size_t(len) * 2 + 128);
  if (!bytes || !t.ok()) {
    std::free(bytes);
    return debug_server_send_error(id, "alloc failed");
  }
  // The number of bytes read, not the number asked for, drives the rest: it is the `len` of the
  // reply and the count of hex pairs.
  const uint32_t got = len ? memcard_debug_read_buffer(slot, uint32_t(offset), uint32_t(len), bytes) : 0;
  if (!got) {
    std::free(bytes);
    return debug_server_send_error(id, "slot empty or read failed");
  }
  t.add("{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%u,\"hex\":\"", id, slot, offset, got);
  static const char hx[] = "0123456789abcdef";
  // The digits go straight into the buffer without a capacity check. This holds because the text
  // was sized at two characters per requested byte plus 128. The length is moved by hand, so the
  // terminator has to be put back before the text is extended again.
  for (uint32_t i = 0; i < got; ++i) {
    t.buf[t.len++] = hx[bytes[i] >> 4];
    t.buf[t.len++] = hx[bytes[i] & 15];
  }
  t.buf[t.len] = 0;
  t.add("\"}");
  std::free(bytes);
  debug_server_send_line(t.buf);
}

void cmd_sio_arm_audit(int32_t id, const char*) {
  // Three blocks of seven values, one block per device in the order of `names`: the card starts at
  // 0, the pad at 7 and "none" at 14. Within a block come four counters and then three register
  // values, which are cut to 16 bits for printing.
  uint32_t a[21] = {};
  sio_get_card_arm_audit(a);
  // The reply goes out in pieces: this opens the object, each device adds a member, and the last
  // call closes both levels. An early return in between would leave the client with half an
  // object.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                        int(sio_get_card_arm_countdown_after()));
  static const char* const names[3] = {"card", "pad", "none"};
  for (int d = 0; d < 3; ++d) {
    if (d) debug_server_send_line(",");
    const uint32_t* v = a + 7 * d;
    debug_server_send_fmt("\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                          "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                          names[d], v[0], v[1], v[2], v[3], v[4] & 0xFFFF, v[5] & 0xFFFF, v[6] & 0xFFFF);
  }
  debug_server_send_line("}}\n");
}

void cmd_sio_burst_stats(int32_t id, const char*) {
  // The reply depends on the position of each value. The first eight are printed in order, entry 8
  // is not reported, and entry 9 holds the reason for the last break: 1 idle, 2 mode_clear, 3
  // capped, anything else "n/a".
  uint64_t b[10] = {};
  sio_get_burst_stats(b);
  const uint64_t r = b[9];
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_idle\":%llu,"
                        "\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,\"last_iters\":%llu,"
                        "\"last_break_reason\":\"%s\"}\n",
                        id, (unsigned long long)b[0], (unsigned long long)b[1], (unsigned long long)b[2],
                        (unsigned long long)b[3], (unsigned long long)b[4], (unsigned long long)b[5],
                        (unsigned long long)b[6], (unsigned long long)b[7],
                        r == 1 ? "idle" : r == 2 ? "mode_clear" : r == 3 ? "capped" : "n/a");
}

void cmd_pace_state(int32_t id, const char*) {
  SioPaceState p{};
  sio_get_pace_state(&p);
  // Sixteen values are read by position, so their order is a contract with the function that fills
  // them. Entry 0 selects the model name and entry 7 the bus owner; the others are printed as
  // numbers. `timing_active` is not among them but comes from a global.
  const int64_t* v = p.v;
  const char* owner = v[7] == 0 ? "none" : v[7] == 1 ? "card" : v[7] == 2 ? "pad" : "unknown";
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,\"shift_active\":%llu,"
      "\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,\"bus_owner\":\"%s\","
      "\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
      "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,\"tx_buffer_promoted_during_card\":%llu,"
      "\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu}",
      id, v[0] ? "cycle_paced" : "access_legacy", (unsigned long long)v[1], g_sio_timing_active,
      (unsigned long long)v[2], (unsigned long long)v[3], (unsigned long long)v[4], (unsigned long long)v[5],
      (unsigned long long)v[6], owner, (unsigned long long)v[8], (unsigned long long)v[9], (unsigned long long)v[10],
      (unsigned long long)v[11], (unsigned long long)v[12], (unsigned long long)v[13], (unsigned long long)v[14],
      (unsigned long long)v[15]);
}

// ---- Byte trace and the port traces without a recorder ------------------------------------------------------------
void cmd_chain_trace(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void cmd_sio_trace(int32_t id, const char* line) {
  const int32_t count = clamp_count(line, 64, int32_t(SIO_TRACE_RING));
  const SioTraceRecord* ring = nullptr;
  uint32_t head = 0;
  const uint32_t total = sio_get_trace(&ring, &head);
  // At most `count` records, fewer when fewer were written, and none without a ring. The first
  // number in the reply is the lifetime total, the second the entries that follow.
  const uint32_t n = ring ? (total < uint32_t(count) ? total : uint32_t(count)) : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, int(n));
  for (uint32_t k = 0; k < n; ++k) {
    if (k) debug_server_send_line(",");
    // `head` is the slot the next byte will take, so the newest record is just before it. Adding
    // the ring size keeps the index valid after a wrap: with head 3 and ten records, the listing
    // starts seven slots before the end of the ring and finishes in slot 2.
    sio_entry(ring[(head - n + k + SIO_TRACE_RING) % SIO_TRACE_RING]);
  }
  debug_server_send_line("]}\n");
}

void cmd_sio_trace_window(int32_t id, const char* line) {
  const int32_t seq = required(line, "seq");
  if (seq < 0) return debug_server_send_error(id, "missing seq");
  int32_t before = debug_json_int(line, "before", 8, nullptr), after = debug_json_int(line, "after", 16, nullptr);
  before = before < 0 ? 0 : before;
  after = after < 0 ? 0 : after;
  const SioTraceRecord* ring = nullptr;
  uint32_t head = 0;
  const uint32_t total = sio_get_trace(&ring, &head);
  // The first sequence number that can still be in the ring. The client gets it even when the list
  // is empty, and can so tell an overwritten byte from one not yet sent.
  const uint32_t oldest = total < SIO_TRACE_RING ? 0 : total - SIO_TRACE_RING;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", id, total, oldest,
                        seq);
  int emitted = 0;
  if (total && ring) {
    // The window is cut to what can exist: not before the oldest record, not after the last. The
    // sums are made in 64 bits because a sequence near the 32-bit limit plus `after` would
    // overflow. With 100 bytes recorded, none overwritten, sequence 95 and the default margins, it
    // runs from 87 to 99. A sequence far beyond the total leaves the low end above the high one,
    // and nothing is sent.
    const int64_t lo64 = std::max<int64_t>({int64_t(oldest), int64_t(seq) - before, 0});
    int64_t hi64 = int64_t(seq) + after;
    if (hi64 > int64_t(total) - 1) hi64 = int64_t(total) - 1;
    for (int64_t s = lo64; s <= hi64; ++s) {
      // Here the slot follows from the sequence number, not from `head`, so byte s must be stored
      // in slot s modulo the ring size.
      const SioTraceRecord& r = ring[uint64_t(s) % SIO_TRACE_RING];
      if (r.seq != uint32_t(s)) continue;  // overwritten by a newer byte
      // Skipped records leave gaps, so the separator depends on the entries sent so far.
      if (emitted) debug_server_send_line(",");
      sio_entry(r);
      ++emitted;
    }
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void cmd_sio_pc_trace(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
  debug_server_send_line("]}\n");
}
// The window commands of the traces without a recorder: a byte sequence is still required.
void cmd_sio_pc_window(int32_t id, const char* line) {
  // The sequence is checked before anything is sent, because an error after the opening piece
  // would land inside the reply.
  const int32_t seq = required(line, "byte_seq");
  if (seq < 0) return debug_server_send_error(id, "missing byte_seq");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[", id, seq);
  debug_server_send_line("],\"emitted\":0}\n");
}
// The control-register commands forward to the two above, so a change to those replies changes
// these too.
void cmd_sio_ctrl_reg_trace(int32_t id, const char* line) { cmd_sio_pc_trace(id, line); }
void cmd_sio_ctrl_reg_window(int32_t id, const char* line) { cmd_sio_pc_window(id, line); }
void cmd_sio_ctrl_reg_clear(int32_t id, const char*) { send_ok(id); }

// ---- Interrupts, I_MASK, hand-off, event blocks ------------------------------------------------------------------
void cmd_sio_irq_dump(int32_t id, const char* line) {
  const int32_t count = clamp_count(line, 64, int32_t(SIO_IRQ_RING));
  // Any negative source, the default included, turns the filter off.
  const int32_t src = debug_json_int(line, "src", -1, nullptr);
  const SioIrqRecord* ring = nullptr;
  uint32_t head = 0;
  const uint32_t total = sio_get_irq_ring(&ring, &head);
  const uint32_t n = ring ? (total < uint32_t(count) ? total : uint32_t(count)) : 0;
  // `shown` is the number of records looked at, fixed before the source filter; `emitted` at the
  // end is the number that passed. With 64 records of which 10 match, the reply says 64 and 10, so
  // a small result does not mean a short ring.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id, total,
                        int(n), src);
  int emitted = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const SioIrqRecord& r = ring[(head - n + k + SIO_IRQ_RING) % SIO_IRQ_RING];
    if (src >= 0 && r.source != uint32_t(src)) continue;
    if (emitted) debug_server_send_line(",");
    irq_entry(r);
    ++emitted;
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void cmd_sio_irq_window(int32_t id, const char* line) {
  const int32_t seq = required(line, "byte_seq");
  if (seq < 0) return debug_server_send_error(id, "missing byte_seq");
  int32_t before = debug_json_int(line, "before", 8, nullptr), after = debug_json_int(line, "after", 16, nullptr);
  before = before < 1 ? 0 : before;
  after = after < 1 ? 0 : after;
  const int32_t src = debug_json_int(line, "src", -1, nullptr);
  const SioIrqRecord* ring = nullptr;
  uint32_t head = 0;
  const uint32_t total = sio_get_irq_ring(&ring, &head);
  const uint32_t avail = ring ? (total < SIO_IRQ_RING ? total : uint32_t(SIO_IRQ_RING)) : 0;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,\"entries\":[", id, total,
      avail, seq, src);
  int emitted = 0;
  // Margins that reach back to byte 0 or beyond remove the lower bound. Both limits are 64-bit, so
  // a large `after` cannot overflow. With byte 5 and the default margins, every record up to byte
  // 21 matches.
  const int64_t lo = before >= seq ? INT64_MIN : int64_t(seq) - before, hi = int64_t(seq) + after;
  // Interrupt records are not indexed by byte number, so the whole ring is scanned from old to new
  // and each record is compared with the window.
  for (uint32_t k = 0; k < avail; ++k) {
    const SioIrqRecord& r = ring[(total - avail + k) % SIO_IRQ_RING];
    if (int64_t(r.byte_seq) < lo || int64_t(r.byte_seq) > hi || (src >= 0 && r.source != uint32_t(src))) continue;
    if (emitted) debug_server_send_line(",");
    irq_entry(r);
    ++emitted;
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void cmd_imask_trace(int32_t id, const char* line) {
  const int32_t count = clamp_count(line, 64, 4096);
  const bool only_b7c = debug_json_int(line, "only_b7c", 0, nullptr) != 0;
  int32_t head = 0, total = 0;
  const ImaskTraceEntry* ring = memory_get_imask_trace(&head, &total);
  // The count is taken before the bit 7 filter, and this reply has no `emitted` member. With
  // `only_b7c` set, the list can be shorter than `count` says, down to empty.
  const int32_t n = ring ? (total < count ? total : count) : 0;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
      int(memory_get_imask_bit7_set_count()), int(memory_get_imask_bit7_clear_count()), total, n);
  int written = 0;
  for (int32_t k = 0; k < n; ++k) {
    // The index is signed here, and a negative left side would give a negative remainder. Adding
    // 4096 first prevents that: head 2 with ten entries starts at slot 4088.
    const ImaskTraceEntry& e = ring[(head - n + k + 4096) % 4096];
    if (only_b7c && !e.bit7_cleared) continue;
    // The counter is tested before it is raised, so the first entry that passes the filter gets no
    // comma.
    if (written++) debug_server_send_line(",");
    debug_server_send_fmt("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,\"b7s\":%d,"
                          "\"b7c\":%d,\"exc\":%d}",
                          e.old_mask, e.new_mask, e.func, e.store_pc, e.width_bits, e.bit7_set, e.bit7_cleared,
                          e.in_exception);
  }
  debug_server_send_line("]}\n");
}

void cmd_card_handoff(int32_t id, const char* line) {
  const int32_t count = debug_json_int(line, "count", 64, nullptr);
  uint32_t head = 0, total = 0;
  const CardHandoffRecord* ring = sio_get_card_handoff(&head, &total);
  // The total is cut to the ring size while still unsigned, so a very large total cannot become a
  // negative count.
  const int32_t c = int32_t(total < 256 ? total : 256);
  int32_t n = count < c ? count : c;
  // Zero or a negative count gives an empty list, where the other listings of this port raise it
  // to 1.
  if (n <= 0 || !ring) n = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
                        sio_card_handoff_armed(), int(total), n);
  static const char* const kinds[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
  for (int32_t k = 0; k < n; ++k) {
    // The ring size is added before the subtraction, so a small head does not drop below zero:
    // with head 10 and 64 records, the first slot is 202.
    const CardHandoffRecord& e = ring[(256 + head - uint32_t(n) + uint32_t(k)) % 256];
    if (k) debug_server_send_line(",");
    debug_server_send_fmt("{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                          "\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
                          e.kind <= 5 ? kinds[e.kind] : "?", e.value, e.i_mask, e.store_pc, e.func, e.ctrl, e.stat,
                          e.card_state, (unsigned long long)e.cycle);
  }
  debug_server_send_line("]}\n");
}

namespace {
// Builds a little-endian word from four byte reads, which works at any alignment: the bytes 78 56
// 34 12 give 0x12345678.
uint32_t read_word_bytes(uint32_t addr) {
  return psx_read_byte(addr) | psx_read_byte(addr + 1) << 8 | psx_read_byte(addr + 2) << 16 |
         psx_read_byte(addr + 3) << 24;
}
}  // namespace

void cmd_evcb_snapshot(int32_t id, const char*) {
  // The processor state is needed for the three register members, so without it the command fails
  // before reading guest memory.
  const CPUState* cpu = debug_cpu_ptr;
  if (!cpu) return debug_server_send_error(id, "no cpu ptr");
  // The BIOS keeps the address of its event block table at 0x120 and the size of the table in
  // bytes at 0x124.
  const uint32_t base = read_word_bytes(0x120), size = read_word_bytes(0x124);
  const uint32_t counter = read_word_bytes(0x7514), flag = psx_read_byte(0x755A), word = read_word_bytes(0x75C0);
  // One block is 28 bytes and at most 32 are listed: a table of 448 bytes gives 16 entries, and a
  // trailing part of a block is ignored.
  const uint32_t entries = size / 28 < 32 ? size / 28 : 32;
  uint32_t blk[32][5] = {};
  if (size >= 28 && g_psx_ram)
    for (uint32_t i = 0; i < entries; ++i) {
      // The masks drop the segment bits of the guest address and leave an offset into RAM, so
      // cached and uncached addresses of a table lead to the same bytes.
      const uint32_t off = (base & g_psx_ram_mask & 0x7FFFFFu) + 28 * i;
      // A block has to lie wholly inside RAM to be copied. The loop stops at the first that does
      // not, and the rows from there on are still listed, with zeros.
      if (off + 28 > g_psx_ram_size) break;
      // Only the first five words of each block are copied; they are the five members printed per
      // row. The last eight bytes are left out.
      std::memcpy(blk[i], g_psx_ram + off, 20);
    }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
  // Both sequence numbers are fixed at the largest 64-bit value and the tag is constant, because
  // the data is read from live memory at this moment and not from a recorded entry. Registers 4, 5
  // and 2 are a0, a1 and v0 in the MIPS convention.
  debug_server_send_fmt("{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"entry\",\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,"
                        "\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,"
                        "\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
                        ~0ull, ~0ull, base, size, entries, cpu->gpr[4], cpu->gpr[5], cpu->gpr[2], counter, flag, word,
                        uint32_t(s_frame_count));
  if (size >= 28)
    for (uint32_t i = 0; i < entries; ++i) {
      if (i) debug_server_send_line(",");
      debug_server_send_fmt("{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                            "\"fhandler\":\"0x%08X\"}",
                            i, blk[i][0], blk[i][1], blk[i][2], blk[i][3], blk[i][4]);
    }
  // The first piece closes the list and the inner snapshot, the second the outer reply.
  debug_server_send_line("]}");
  debug_server_send_line("}\n");
}

void cmd_evcb_walk_dump(int32_t id, const char*) {
  // The reply is the same empty list once the ring exists; its allocation only decides between
  // that and an error.
  if (!s_rings[kRingEvcb].base) return debug_server_send_error(id, "evcb ring not allocated");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[",
                        id);
  debug_server_send_line("]}\n");
}

void cmd_evcb_walk_stats(int32_t id, const char*) {
  // Unlike the dump, this answers without looking at the ring, so the capacity of 4096 is a
  // constant and says nothing about whether the ring was allocated.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
                        "\"pending_active\":0,\"ring_cap\":4096,\"max_entries\":32}\n",
                        id);
}
