// What the runtime logged about guest calls and output: dispatches to addresses without compiled code, calls into
// the BIOS function tables, the guest's console (TTY) bytes, the loaded BIOS image and the BIOS high-level call
// ring. Main (guest) thread, inside debug_server_poll, where the rings are written.
#include <cstdlib>
#include <cstring>

#include "core/bios_hle.h"
#include "core/psx_memory.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"

namespace {

// Builds one JSON reply per command from the rings, count tables and image record that the runtime
// keeps. The dispatch, BIOS call and high-level call commands share a scheme: a sequence counter
// gives the total, a positive "tail" lists the newest records, and a missing, zero or negative one
// gives a short summary instead. Their loops stop short of the reply buffer's size so that the
// closing brackets still fit. The only recorder state assigned here is the unknown-dispatch count
// table, which its summary uses up and then rebuilds.
constexpr uint64_t kUnknownRing = 65536, kBiosCallRing = 65536;

void send_oom(int32_t id) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, "oom"); }

// Clamps a requested tail to what the ring can hold and what was recorded: min3(100, 65536, 40) is
// 40. The arguments are unsigned, so callers must rule out a negative tail before the cast, or it
// would turn into a huge count.
uint64_t min3(uint64_t a, uint64_t b, uint64_t c) {
  const uint64_t m = a < b ? a : b;
  return m < c ? m : c;
}

// Counts one target the way the recorder does: the slot of its address and the ones after it, in order.
void unknown_table_add(uint32_t phys) {
  // Word addresses are spread over 1024 slots: phys 0x10008 shifted right by 2 is 0x4002, which
  // lands in slot 2. The probe wraps from slot 1023 to slot 0.
  uint32_t slot = (phys >> 2) & 1023;
  for (int probe = 0; probe < 1024; ++probe, slot = (slot + 1) & 1023) {
    DebugUniqueAddr& u = s_unknown_unique[slot];
    // A zero count marks a free slot, so address 0 can be a target like any other. It also means a
    // single slot must not be emptied on its own: a later probe would stop there and enter a
    // target again that sits further along.
    if (u.count && u.phys == phys) {
      u.count++;
      return;
    }
    if (!u.count) {
      u = DebugUniqueAddr{phys, 1};
      // Raised only for a new target. When all 1024 slots hold other addresses the loop ends and
      // this target goes uncounted.
      s_unknown_unique_count++;
      return;
    }
  }
}

}  // namespace

void cmd_unknown_dispatch_log(int32_t id, const char* line) {
  DebugText t(2u << 20);
  if (!t.ok()) return send_oom(id);
  // The counter is both the number of records ever made and the sequence number of the next one,
  // so the valid records end at total - 1.
  const uint64_t total = s_unknown_seq;
  const int32_t tail = debug_json_int(line, "tail", 0, nullptr);
  if (tail > 0) {
    // With total 70000 and tail 100, n is 100 and the list covers sequence numbers 69900 to 69999.
    const uint64_t n = min3(uint64_t(tail), kUnknownRing, total);
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%d,\"entries\":[", id,
          (unsigned long long)total, s_unknown_unique_count, int(n));
    debug_ring_list(t, total - n, total, false, 2096897, n, [&](uint64_t s, const char* sep) {
      // The mask works as a modulo because the ring size is a power of two: sequence 65537 is in
      // slot 1.
      const DebugUnknownDispatch& r = s_unknown_ring[s & (kUnknownRing - 1)];
      t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":"
            "\"0x%08X\",\"frame\":%u}",
            sep, (unsigned long long)r.seq, r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
      return true;
    });
    t.add("]}\n");
    return debug_server_send_line(t.buf);
  }
  // Picking a slot zeroes its count, so the table is rebuilt from the ring afterwards: it then counts only what
  // the ring still holds, and a second summary right after gives the same list.
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[", id, (unsigned long long)total,
        s_unknown_unique_count);
  for (int k = 0; k < 200 && t.len <= 2097024; ++k) {
    int best = -1;
    // Each pass scans the whole table for the highest remaining count. The comparison is strict,
    // so among equal counts the lowest slot comes first.
    for (int i = 0; i < 1024; ++i)
      if (s_unknown_unique[i].count && (best < 0 || s_unknown_unique[i].count > s_unknown_unique[best].count)) best = i;
    if (best < 0) break;
    t.add("%s{\"phys\":\"0x%08X\",\"count\":%llu}", k ? "," : "", s_unknown_unique[best].phys,
          (unsigned long long)s_unknown_unique[best].count);
    s_unknown_unique[best].count = 0;
  }
  // Targets beyond the 200 listed still have their counts here. Without the clearing, the rebuild
  // would add the ring's records on top of them.
  std::memset(s_unknown_unique, 0, sizeof(DebugUniqueAddr) * 1024);
  s_unknown_unique_count = 0;
  const uint64_t kept = total < kUnknownRing ? total : kUnknownRing;
  // Runs from the oldest kept record to the newest; with total 70000 that is 4464 to 69999.
  for (uint64_t s = total - kept; s < total; ++s) unknown_table_add(s_unknown_ring[s & (kUnknownRing - 1)].phys);
  t.add("]}\n");
  debug_server_send_line(t.buf);
}

// Both modes apply the same optional table and index filter, while "total" and "unique" in the
// reply stay unfiltered.
void cmd_bioscall_dump(int32_t id, const char* line) {
  DebugText t(2u << 20);
  if (!t.ok()) return send_oom(id);
  const int32_t tail = debug_json_int(line, "tail", 0, nullptr);
  const int32_t index = debug_json_int(line, "index", -1, nullptr);
  char v[32];
  const bool by_table = json_get_str(line, "table", v, sizeof v) != nullptr;
  // Base 0 lets the prefix choose the number base, so "0xA0" and "160" select the same table. Text
  // without a number gives 0, and the filter is still on, because by_table records only that the
  // key was present.
  const uint32_t table = by_table ? uint32_t(std::strtoul(v, nullptr, 0)) : 0;
  auto pass = [&](uint32_t tb, uint32_t ix) { return (!by_table || tb == table) && (index < 0 || ix == uint32_t(index)); };
  const uint64_t total = s_bioscall_seq;
  if (tail <= 0) {
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id, (unsigned long long)total,
          s_bioscall_unique_count);
    int written = 0;
    // Stops once the text is within 256 bytes of the 2 MiB buffer size, which leaves room for a
    // last row and the closing.
    for (int i = 0; i < 2048 && t.len <= 2096896; ++i) {
      const DebugUniqueCall& u = s_bioscall_unique[i];
      if (!u.count || !pass(u.table, u.index)) continue;
      // The comma depends on rows written, not on i, since empty and filtered slots are skipped.
      t.add("%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", written++ ? "," : "", u.table, u.index,
            (unsigned long long)u.count);
    }
  } else {
    const uint64_t n = min3(uint64_t(tail), kBiosCallRing, total);
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id, (unsigned long long)total, int(n));
    // The range is fixed before the filter runs. With tail 10 and an index given, the last 10
    // records are examined and fewer than 10 may be listed; "tail" reports the examined number.
    debug_ring_list(t, total - n, total, false, 2096641, n, [&](uint64_t s, const char* sep) {
      const DebugBiosCall& r = s_bioscall_ring[s & (kBiosCallRing - 1)];
      if (!pass(r.table, r.index)) return false;
      t.add("%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":"
            "\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\","
            "\"in_exc\":%u,\"frame\":%u}",
            sep, (unsigned long long)r.seq, r.table, r.index, r.fn_addr, r.a0, r.a1, r.a2, r.a3, r.ra, r.cur_func,
            unsigned(r.in_exception), r.frame);
      return true;
    });
  }
  t.add("]}\n");
  debug_server_send_line(t.buf);
}

void cmd_guest_tty_dump(int32_t id, const char* line) {
  int32_t tail = debug_json_int(line, "tail", 4096, nullptr);
  // Zero and negative requests both become 0 and lead to an empty hex string rather than an error.
  if (tail < 1) tail = 0;
  if (tail > 65536) tail = 65536;
  // Static storage keeps 64 KiB off the stack. The buffer is shared by all calls, so this handler
  // must not run on two threads at once.
  static char bytes[65536];
  uint64_t total = 0;
  const uint32_t n = psx_guest_tty_snapshot(bytes, uint32_t(tail), &total);
  // Two digits per byte plus 256 for the text around them: 65536 bytes need 131328. The digit loop
  // writes without a bounds check and relies on this size.
  DebugText t(size_t(n) * 2 + 256);
  if (!t.ok()) return send_oom(id);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"", id, (unsigned long long)total,
        (unsigned long long)n);
  static const char digits[] = "0123456789abcdef";
  for (uint32_t i = 0; i < n; ++i) {
    // The cast matters where char is signed: byte 0xFF would otherwise be -1 and index before the
    // digit table. Byte 0x4A becomes "4a".
    t.buf[t.len++] = digits[uint8_t(bytes[i]) >> 4];
    t.buf[t.len++] = digits[uint8_t(bytes[i]) & 15];
  }
  // The loop wrote past DebugText's own add, so length and terminator have to be put right by hand
  // before the closing is appended.
  t.buf[t.len] = 0;
  t.add("\"}\n");
  debug_server_send_line(t.buf);
}

// "match" compares only the word sum stored with the image against the one obtained from memory.
// The SHA-256 and CRC-32 are passed on from the image record and not computed here.
void cmd_bios_info(int32_t id, const char*) {
  const PsxBiosImage& b = psx_bios_image;
  const uint32_t loaded = memory_get_bios_checksum();
  char name[128], sha[160];
  debug_json_escape(b.name, name, sizeof name);
  debug_json_escape(b.sha256_hex, sha, sizeof sha);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%d,"
      "\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\","
      "\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
      id, name, sha, b.crc32, b.rom_size, b.builtin ? 1 : 0, b.kernel_ram_start, b.kernel_ram_end,
      b.kernel_rom_offset, b.shell_entry_phys, b.deliver_event_ret, b.word_sum, loaded, b.word_sum == loaded ? 1 : 0);
}

void cmd_hle_dump(int32_t id, const char* line) {
  const int32_t tail = debug_json_int(line, "tail", 0, nullptr);
  const uint64_t total = psx_hle_ring_seq();
  // The filters and "since" are read only below this point, so they have no effect without a
  // positive tail.
  if (tail <= 0) {
    return debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%llu}\n", id,
        psx_bios_hle_backend_name(), psx_bios_hle_boot_skip_enabled(), psx_bios_hle_boot_turbo_active(),
        (unsigned long long)total);
  }
  const int32_t fn = debug_json_int(line, "fn", -1, nullptr);
  const int32_t route = debug_json_int(line, "route", -1, nullptr);
  int since_found = 0;
  const int32_t since = debug_json_int(line, "since", -1, &since_found);
  constexpr uint64_t kRing = PSX_HLE_RING_RECORDS;
  uint64_t start;
  // "since" takes the place of the tail count, but cannot reach behind the ring. If the ring held
  // 1000 records and total were 5000, since 4500 would start at 4500 and since 100 at 4000. A
  // value at or past total gives an empty list.
  if (since_found && since >= 0)
    start = uint64_t(since) + kRing >= total ? uint64_t(since) : total - kRing;
  else
    start = total - min3(uint64_t(tail), kRing, total);
  DebugText t(8u << 20);
  if (!t.ok()) return send_oom(id);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)start);
  int truncated = 0, written = 0;
  for (uint64_t s = start; s < total; ++s) {
    // 8388096 is 512 bytes short of 8 MiB, room for one more row and the closing. A client that
    // sees "truncated" can ask again with "since" one past the last sequence number it got.
    if (t.len > 8388096) {
      truncated = 1;
      break;
    }
    PsxHleCallRecord r{};
    // A sequence number whose record cannot be fetched is left out without an error, so listed
    // numbers may have gaps.
    if (!psx_hle_ring_entry(s, &r)) continue;
    if ((fn >= 0 && r.function != uint32_t(fn)) || (route >= 0 && r.outcome != uint32_t(route))) continue;
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
          "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
          "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
          written++ ? "," : "", (unsigned long long)r.sequence, (unsigned long long)r.first_cycle,
          (unsigned long long)r.last_cycle, r.vector, r.function, r.a0, r.a1, r.a2, r.a3, r.ra, r.result,
          r.repeat_count, r.thread_tcb, unsigned(r.in_exception), unsigned(r.outcome));
  }
  t.add("],\"truncated\":%d}\n", truncated);
  debug_server_send_line(t.buf);
}
