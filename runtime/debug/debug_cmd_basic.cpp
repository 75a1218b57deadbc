// The basic inspection commands: liveness with dispatch-miss counters, the host frame counter, the per-frame
// fingerprints and access record, the guest CPU registers, and reading and writing guest memory.
// Main (guest) thread, inside debug_server_poll.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "host/host_values.h"
#include "mods/psx_host_enh.h"
#include "psx_contract.h"

namespace {

// A whole reply built in one heap buffer, for the replies that can be long.
using TextReply = DebugText;

// Both bounds are inclusive. Callers size heap buffers from the result: a count of 0 clamped to
// 1..32768 becomes 1, and 100000 becomes 32768.
int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// "addr" and "val" through the string key reader, read as hexadecimal.
const char* access_kind_name(uint8_t k) {
  // The position in this table is the record's kind number, so the order must match what the
  // recorder stores. Kind 3, mmior, is the one cmd_record_reads_dump selects.
  static const char* const names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
  return k < 5 ? names[k] : "?";
}

}  // namespace

// Ports whose read changes the device, by physical address (inclusive bounds).
static const struct {
  uint32_t lo, hi;
} kSideEffectPorts[] = {
    {0x1F801040u, 0x1F80104Fu},  // SIO0 data, status, mode, control, baud
    {0x1F801070u, 0x1F801073u},  // I_STAT (a read lets SIO deliver what is due)
    {0x1F801800u, 0x1F801803u},  // CD-ROM index, FIFOs and interrupt registers
    {0x1F801810u, 0x1F801813u},  // GPUREAD
    {0x1F801820u, 0x1F801827u},  // MDEC data and status
};

// Tests each byte of the range, so one that starts before a port and ends inside it is caught:
// 0x1F80103E with len 4 reaches 0x1F801041 and returns true, with len 2 it ends at 0x1F80103F and
// returns false. A len of 0 returns false.
bool debug_range_reads_side_effect_ports(uint32_t addr, uint32_t len) {
  for (uint32_t k = 0; k < len; ++k) {
    const uint32_t a = addr + k;
    // Addresses from 0xC0000000 up are not mirrors of physical memory, so the mask below must not
    // reach them; masked, 0xDF801040 would look like the SIO0 data port.
    if (a >= 0xC0000000u) continue;
    // Folds the cached and uncached mirrors onto one physical address: 0x9F801810 and 0xBF801810
    // both give 0x1F801810, GPUREAD.
    const uint32_t p = a & 0x1FFFFFFFu;
    // Quick exit for bytes outside the table's span. The limits are the lowest lo and the highest
    // hi of kSideEffectPorts, so a port added outside them needs these limits widened too.
    if (p < 0x1F801040u || p > 0x1F801827u) continue;
    for (const auto& r : kSideEffectPorts)
      if (p >= r.lo && p <= r.hi) return true;
  }
  return false;
}

void cmd_ping(int32_t id, const char*) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%d,"
      "\"segment_miss_total\":%llu}",
      id, (unsigned long long)s_frame_count, (unsigned long long)s_unknown_seq, s_unknown_unique_count,
      (unsigned long long)psx_segment_miss_total());
}

void cmd_frame(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, (unsigned long long)s_frame_count);
}

void cmd_frame_fingerprint(int32_t id, const char* line) {
  // A nonzero reset_on_load turns the command into a switch: it sets the flag, answers armed and
  // returns without a listing, whatever else the request holds.
  if (debug_json_int(line, "reset_on_load", 0, nullptr) != 0) {
    s_fp_reset_on_load = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
    return;
  }
  const int32_t count = clamp_i32(debug_json_int(line, "count", 1024, nullptr), 1, 32768);
  // A negative bound, the default, leaves that side open, and both bounds are inclusive: 100 and
  // 100 list frame 100 alone.
  const int32_t frame_lo = debug_json_int(line, "frame_lo", -1, nullptr);
  const int32_t frame_hi = debug_json_int(line, "frame_hi", -1, nullptr);
  TextReply t(size_t(count) * 320 + 512);
  if (!t.buf) {
    debug_server_send_error(id, "oom");
    return;
  }
  const uint64_t total = s_fp_total;
  const uint32_t available = total < kFingerprintRing ? uint32_t(total) : kFingerprintRing;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)total,
        available);
  // Until the ring has filled, the oldest entry is in slot 0. After that s_fp_head marks the
  // oldest one, so the walk runs from old to new and wraps through the modulo.
  const uint32_t start = total < kFingerprintRing ? 0 : s_fp_head;
  int32_t emitted = 0;
  // Filtered frames do not use up count. The walk starts at the oldest entry, so when more entries
  // match than count allows, the newest are left out; raise frame_lo to reach them.
  for (uint32_t k = 0; k < available && emitted < count; ++k) {
    const DebugFingerprint& e = s_fp_ring[(start + k) % kFingerprintRing];
    if (frame_lo >= 0 && e.frame < uint32_t(frame_lo)) continue;
    if (frame_hi >= 0 && e.frame > uint32_t(frame_hi)) continue;
    t.add(
        "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\","
        "\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
        emitted ? "," : "", e.frame, (unsigned long long)e.wr, (unsigned long long)e.pc, (unsigned long long)e.wc,
        (unsigned long long)e.ws, (unsigned long long)e.mmio, (unsigned long long)e.mc, (unsigned long long)e.sp,
        (unsigned long long)e.sc, (unsigned long long)e.qc, (unsigned long long)e.cycles);
    ++emitted;
  }
  t.add("]}\n");
  debug_server_send_line(t.buf);
}

void cmd_record_frame(int32_t id, const char* line) {
  int32_t frame = debug_json_int(line, "frame", -1, nullptr);
  if (frame < 0) frame = -1;
  // The count goes back to zero along with the new frame number because both dumps read s_rec_buf
  // up to s_rec_count. An earlier recording can therefore no longer be listed after this command.
  s_rec_count = 0;
  s_rec_overflow = 0;
  s_rec_frame = frame;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id, (long long)s_rec_frame,
                        (unsigned long long)s_frame_count);
}

void cmd_record_frame_dump(int32_t id, const char* line) {
  int32_t offset = debug_json_int(line, "offset", 0, nullptr);
  if (offset < 0) offset = 0;
  const int32_t count = clamp_i32(debug_json_int(line, "count", 1500, nullptr), 1, 4000);
  const int32_t kind = debug_json_int(line, "kind", -1, nullptr);
  TextReply t(size_t(count) * 160 + 512);
  if (!t.buf) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[", id,
        (long long)s_rec_frame, s_rec_count, s_rec_overflow, offset);
  int32_t emitted = 0;
  // Here offset is a position in the record buffer, counted before the kind filter. To page on,
  // ask for the last i of the reply plus one; adding the number of entries received would repeat
  // records when a kind is filtered.
  for (uint32_t i = uint32_t(offset); i < s_rec_count && emitted < count; ++i) {
    const DebugAccessRecord& r = s_rec_buf[i];
    if (kind >= 0 && r.kind != uint32_t(kind)) continue;
    t.add(
        "%s{\"i\":%d,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
        "\"cyc\":%llu}",
        emitted ? "," : "", int(i), access_kind_name(r.kind), r.addr, r.value, r.pc, r.ra, (unsigned long long)r.cycle);
    ++emitted;
  }
  t.add("]}\n");
  debug_server_send_line(t.buf);
}

void cmd_record_reads_dump(int32_t id, const char* line) {
  int32_t offset = debug_json_int(line, "offset", 0, nullptr);
  if (offset < 1) offset = 0;
  const int32_t count = clamp_i32(debug_json_int(line, "count", 1500, nullptr), 1, 4000);
  TextReply t(size_t(count) * 112 + 512);
  if (!t.buf) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id, (long long)s_rec_frame,
        s_rec_count, offset);
  int32_t skipped = 0, emitted = 0;
  for (uint32_t i = 0; i < s_rec_count && emitted < count; ++i) {
    const DebugAccessRecord& r = s_rec_buf[i];
    if (r.kind != 3) continue;
    // Here offset counts matching reads, not buffer positions: with reads at positions 2, 5 and 9,
    // offset 1 starts at i 5. The next page is offset plus the number of entries received.
    if (skipped < offset) {
      ++skipped;
      continue;
    }
    t.add("%s{\"i\":%d,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", emitted ? "," : "", int(i), r.addr,
          r.value, r.pc);
    ++emitted;
  }
  t.add("]}\n");
  debug_server_send_line(t.buf);
}

void cmd_get_registers(int32_t id, const char*) {
  const CPUState* c = s_cpu;
  if (!c) {
    debug_server_send_error(id, "no cpu");
    return;
  }
  TextReply t(4096);
  if (!t.buf) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id, (unsigned long long)s_frame_count);
  for (int i = 0; i < 32; ++i) t.add("%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
  // cop0 is indexed by the MIPS register numbers: 12 is SR, 13 is Cause and 14 is EPC.
  t.add(
      "],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\","
      "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
      c->hi, c->lo, c->cop0[12], c->cop0[13], c->cop0[14], i_stat, i_mask, c->pc);
  debug_server_send_line(t.buf);
}

// read_ram and dump_ram. Reads leave the machine as it was: bytes come through psx_peek_byte (no hook, counter or
// device sync), and a range that would read a port with side effects is refused instead of read.
void cmd_read_ram(int32_t id, const char* line) {
  uint32_t addr = 0;
  if (!debug_json_hex(line, "addr", &addr)) {
    debug_server_send_error(id, "missing addr");
    return;
  }
  int32_t len = debug_json_int(line, "len", 1, nullptr);
  if (len < 2) len = 1;
  if (uint32_t(len) > g_psx_ram_size) len = int32_t(g_psx_ram_size);
  if (debug_range_reads_side_effect_ports(addr, uint32_t(len))) {
    debug_server_send_error(id, "range reads device ports with side effects");
    return;
  }
  // Two digits a byte plus 128 for the text around them, so 16 bytes reserve 160. The loop below
  // writes straight into the buffer without a bounds check and depends on this size.
  TextReply t(size_t(len) * 2 + 128);
  if (!t.buf) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  static const char hexd[] = "0123456789abcdef";
  t.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, addr, len);
  for (int32_t k = 0; k < len; ++k) {
    const uint32_t b = psx_peek_byte(addr + uint32_t(k));
    t.buf[t.len++] = hexd[(b >> 4) & 15];
    t.buf[t.len++] = hexd[b & 15];
  }
  // The loop leaves the text without a terminator, so it is put back before the buffer is used as
  // a string again.
  t.buf[t.len] = 0;
  t.add("\"}");
  debug_server_send_line(t.buf);
}

void cmd_write_ram(int32_t id, const char* line) {
  uint32_t addr = 0, val = 0;
  if (!debug_json_hex(line, "addr", &addr)) {
    debug_server_send_error(id, "missing addr");
    return;
  }
  if (!debug_json_hex(line, "val", &val)) {
    debug_server_send_error(id, "missing val");
    return;
  }
  // Stores one byte, the low 8 bits of val: 0x1234 writes 0x34. Both keys have been parsed by now,
  // so a request that lacks one writes nothing.
  psx_host_write_byte(addr, val & 0xFFu);
  send_ok(id);
}

void cmd_write_bulk(int32_t id, const char* line) {
  // A null result means success; otherwise the returned text is sent on as the error.
  if (const char* err = debug_bulk_write(line))
    debug_server_send_error(id, err);
  else
    send_ok(id);
}
