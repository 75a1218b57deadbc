// Byte watchpoints, the address ranges of the guest write trace, the write-trace, boot, transition and call-focus
// rings, and the CD-ROM controller's sector timing records. The rings exist but nothing records into them here, so
// their dumps and statistics answer fixed empty forms; the reset commands give the rings' pages back to the system
// rather than writing zeros, so no ring becomes resident before something records into it. The tables are kept for
// real. Main (guest) thread, inside debug_server_poll.
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/cdrom.h"
#include "core/psx_memory.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"

namespace {

void ack(int32_t id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// Does nothing for a ring whose base is null, so a reset may come before the ring exists. The
// entry count is widened before the multiplication, so that the byte size of a large ring is not
// computed in a narrower type.
void release(DebugRingId r) {
  if (s_rings[r].base) debug_ring_release(s_rings[r].base, size_t(s_rings[r].entries) * s_rings[r].record_bytes);
}

// The limit that cmd_wtrace_arm enforces before it writes to the shared range table. It must not
// exceed that table's real size.
constexpr int kWtraceRanges = 64;

}  // namespace

// ---- Watchpoints -------------------------------------------------------------------------------------------------
void cmd_watch(int32_t id, const char* line) {
  uint32_t addr = 0;
  if (!debug_json_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
  for (int i = 0; i < kWatchpoints; ++i) {
    DebugWatchpoint& w = s_watchpoints[i];
    if (w.enabled) continue;
    // Takes the first free slot and stores the byte found at the address now together with the
    // enabled mark. Duplicates are not looked for: watching one address twice fills two slots.
    w = DebugWatchpoint{addr, uint8_t(psx_read_byte(addr)), 1};
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i, addr);
  }
  debug_server_send_error(id, "all watchpoint slots full (max 8)");
}

void cmd_unwatch(int32_t id, const char* line) {
  uint32_t addr = 0;
  if (!debug_json_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
  for (DebugWatchpoint& w : s_watchpoints)
    if (w.enabled && w.addr == addr) {
      // The slot is only marked free. Its old contents remain until cmd_watch reuses it, and the
      // other slots keep their numbers.
      w.enabled = 0;
      return ack(id);
    }
  debug_server_send_error(id, "watchpoint not found");
}

// ---- Write-trace ranges --------------------------------------------------------------------------------------------
void cmd_wtrace_arm(int32_t id, const char* line) {
  if (s_wtrace_range_count >= kWtraceRanges) return debug_server_send_error(id, "max ranges reached");
  uint32_t lo = 0, hi = 0;
  if (!debug_json_hex(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
  if (!debug_json_hex(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
  // The slot is claimed after both keys have been read, so a request without hi leaves the count
  // and the table unchanged.
  const int slot = s_wtrace_range_count++;
  // The mask drops the top three address bits, so the cached, uncached and physical forms of an
  // address become one: 0x80010000 and 0xA0010000 are both stored as 0x00010000. The reply shows
  // the masked values.
  s_wtrace_ranges[slot] = DebugRange{lo & 0x1FFFFFFFu, hi & 0x1FFFFFFFu};
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                        s_wtrace_ranges[slot].lo, s_wtrace_ranges[slot].hi);
}

void cmd_wtrace_disarm(int32_t id, const char* line) {
  const int32_t slot = debug_json_int(line, "slot", -1, nullptr);
  if (slot < 0 || slot >= s_wtrace_range_count) return debug_server_send_error(id, "invalid slot");
  // Closes the gap, so the ranges in use stay packed from slot 0. With three ranges, disarming
  // slot 1 moves one entry and the former slot 2 becomes slot 1: numbers above the removed slot
  // are out of date afterwards. For the last slot, nothing is moved.
  std::memmove(&s_wtrace_ranges[slot], &s_wtrace_ranges[slot + 1],
               sizeof(DebugRange) * size_t(s_wtrace_range_count - slot - 1));
  --s_wtrace_range_count;
  ack(id);
}

void cmd_wtrace_disarm_all(int32_t id, const char*) {
  // Resetting the count is enough, since the handlers here read the table only below it; the old
  // entries are overwritten by later calls.
  s_wtrace_range_count = 0;
  ack(id);
}

void cmd_wtrace_reset(int32_t id, const char*) {
  // Releases the recorded entries only. The armed ranges and their count stay as they are.
  release(kRingWtrace);
  ack(id);
}

void cmd_wtrace_ranges(int32_t id, const char*) {
  // Sized for a full table: an entry takes at most 48 characters with its comma, so 64 of them
  // need about 3 KB.
  DebugText t(8192);
  if (!t.ok()) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_wtrace_range_count);
  for (int i = 0; i < s_wtrace_range_count; ++i)
    t.add("%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, s_wtrace_ranges[i].lo,
          s_wtrace_ranges[i].hi);
  t.add("]}");
  debug_server_send_line(t.buf);
}

// Replaces the whole set with a single range in slot 0, where cmd_wtrace_arm adds to the set.
// Ranges armed earlier are dropped from the count.
void cmd_wtrace_range(int32_t id, const char* line) {
  uint32_t lo = 0, hi = 0;
  if (!debug_json_hex(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
  if (!debug_json_hex(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
  s_wtrace_ranges[0] = DebugRange{lo & 0x1FFFFFFFu, hi & 0x1FFFFFFFu};
  // Equal bounds mean no range at all, so sending the same value twice turns the ranges off. The
  // test is on the masked values: lo=0x80010000 with hi=0x00010000 also counts as equal.
  s_wtrace_range_count = s_wtrace_ranges[0].lo != s_wtrace_ranges[0].hi ? 1 : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, s_wtrace_ranges[0].lo,
                        s_wtrace_ranges[0].hi);
}

// ---- The rings without a recorder ------------------------------------------------------------------------------
void cmd_wtrace_dump(int32_t id, const char* line) {
  if (!s_rings[kRingWtrace].base) return debug_server_send_error(id, "trace not initialized");
  // The defaults span the whole 32-bit space. The bounds are only echoed, because the entry list
  // is a fixed empty one.
  uint32_t pc_lo = 0, pc_hi = 0xFFFFFFFFu;
  debug_json_hex(line, "pc_lo", &pc_lo);
  debug_json_hex(line, "pc_hi", &pc_hi);
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
                "\"entries\":[],\"emitted\":%u}",
                id, 0ull, 0u, pc_lo, pc_hi, 0u);
  debug_server_send_line(buf);
}

// Answers even when the ring has no memory, unlike the dump above, which reports an error. The
// number of ranges is the live one; the other values are constants.
void cmd_wtrace_stats(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
                        "\"ranges\":%d}",
                        id, 0ull, 262144, 0ull, 0ull, s_wtrace_range_count);
}

void cmd_wtrace_boot_dump(int32_t id, const char*) {
  if (!s_rings[kRingWtraceBoot].base) return debug_server_send_error(id, "boot trace not initialized");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[],\"emitted\":%u}", id, 0ull,
                        0u, 0u);
}

void cmd_wtrace_boot_summary(int32_t id, const char*) {
  if (!s_rings[kRingWtraceBoot].base) return debug_server_send_error(id, "boot trace not initialized");
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[]}", id, 0ull,
      0u, 0, "false");
}

void cmd_wtrace_boot_stats(int32_t id, const char*) {
  char err[sizeof s_wtrace_env_error * 6];
  debug_json_escape(s_wtrace_env_error, err, sizeof err);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,"
                        "\"ranges\":%d,\"full\":%s,\"env_ranges\":%d,\"env_error\":\"%s\"}",
                        id, 0ull, 0u, 262144, 0ull, s_wtrace_boot_range_count, "false", s_wtrace_env_ranges, err);
}

void cmd_wtrace_boot_reset(int32_t id, const char*) {
  release(kRingWtraceBoot);
  ack(id);
}

void cmd_wtrace_all_dump(int32_t id, const char*) {
  if (!s_rings[kRingWtraceAll].base) return debug_server_send_error(id, "wtrace_all not initialized");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[],\"emitted\":%u}", id,
                        0ull, 0u, 0u);
}

void cmd_wtrace_all_stats(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}",
                        id, 0ull, 4194304, 0ull, 0ull);
}

void cmd_wtrace_all_reset(int32_t id, const char*) {
  release(kRingWtraceAll);
  ack(id);
}

// The dump needs the ring to exist and fails otherwise, while the matching statistics command
// answers in either case. The other rings in this group follow the same split.
void cmd_wtrace_trans_dump(int32_t id, const char*) {
  if (!s_rings[kRingWtraceTrans].base) return debug_server_send_error(id, "wtrace_trans not initialized");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[],\"emitted\":%d}", id,
                        0ull, 0ull, 0);
}

void cmd_wtrace_trans_stats(int32_t id, const char*) {
  char err[sizeof s_wtrace_env_error * 6];
  debug_json_escape(s_wtrace_env_error, err, sizeof err);
  // The range count here belongs to the transition ring, while the environment count and error
  // text are the same ones that cmd_wtrace_boot_stats reports.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
                        "\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"}",
                        id, 0ull, 1048576, 0ull, 0ull, s_wtrace_trans_range_count, s_wtrace_env_ranges, err);
}

void cmd_wtrace_trans_reset(int32_t id, const char*) {
  release(kRingWtraceTrans);
  ack(id);
}

void cmd_call_focus_dump(int32_t id, const char*) {
  if (!s_rings[kRingCallFocus].base) return debug_server_send_error(id, "call_focus not initialized");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,"
                        "\"seq_hi\":%llu,\"entries\":[],\"emitted\":%d}",
                        id, 0ull, 0ull, 0ull, 0ull, 0ull, 0);
}

void cmd_call_focus_stats(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}",
                        id, 0ull, 1048576, 0ull, 0ull);
}

void cmd_call_focus_reset(int32_t id, const char*) {
  release(kRingCallFocus);
  ack(id);
}

// ---- CD-ROM sector timing ------------------------------------------------------------------------------------------
void cmd_cdrom_timing_dump(int32_t id, const char* line) {
  int32_t tail = debug_json_int(line, "tail", 1024, nullptr);
  // Held to 1..4096: tail=0 still asks for one record, and tail=100000 asks for 4096.
  tail = tail < 1 ? 1 : tail > 4096 ? 4096 : tail;
  const int32_t lba_lo = debug_json_int(line, "lba_lo", -1, nullptr);
  const int32_t lba_hi = debug_json_int(line, "lba_hi", -1, nullptr);
  const uint64_t total = cdrom_timing_total();
  // Never more than the total, so the subtraction in the loop cannot wrap below zero. With 10
  // records and a tail of 1024 the dump starts at 0; with 5000 records it starts at 3976.
  const uint64_t n = total < uint64_t(tail) ? total : uint64_t(tail);
  // The reply is sent in pieces from here on, so an error can no longer be reported in its place;
  // a record that cannot be read is skipped instead.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  int written = 0;
  for (uint64_t s = total - n; s < total; ++s) {
    CdromTimingRecord r{};
    if (!cdrom_timing_record(s, &r)) continue;
    // Each bound is inclusive and works alone; a negative one is off. The filter runs after the
    // tail is chosen, so it picks among the newest records and does not search further back for
    // matches.
    if ((lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi)) continue;
    debug_server_send_fmt("%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,"
                          "\"intc\":%llu,\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,"
                          "\"intc_seen\":%u}",
                          written++ ? "," : "", (unsigned long long)r.seq, r.lba, r.frame,
                          (unsigned long long)r.scheduled_cycle, (unsigned long long)r.actual_cycle,
                          (unsigned long long)r.arm_cycle, (unsigned long long)r.exposure_cycle, r.flags & 1u,
                          (r.flags >> 1) & 1u, (r.flags >> 2) & 1u, (r.flags >> 3) & 1u, (r.flags >> 4) & 1u,
                          (r.flags >> 5) & 1u);
  }
  debug_server_send_line("]}\n");
}
