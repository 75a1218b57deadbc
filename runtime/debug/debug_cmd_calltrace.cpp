// Which guest functions ran: the function-entry trace of the dispatcher (arm list, clear, dump), the dispatch
// counters, the segment-miss ring and its summary, and the dispatch-trace, card-manager and function-trace
// commands. The dispatch trace, the card-manager trace and the function entry/exit rings have no recorder in this
// system, so those commands answer their fixed empty forms. Main (guest) thread, inside debug_server_poll; the
// dispatcher writes the rings on the same thread.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cpu/interp_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "psx_contract.h"

namespace {

// A power of two (2^22), because cmd_fntrace_dump finds a record's slot by masking the sequence
// number with this value minus one.
constexpr uint64_t kFnTraceRing = 4194304;  // g_fntrace_ring's records
constexpr uint64_t kFnRingRecords = 262144;  // the debug server's entry and exit rings

// Hexadecimal after an optional 0x or 0X; the value of a key read with json_get_str.
uint32_t hex_value(const char* v) {
  // The second character is looked at only after a '0', so an empty string is not read past its
  // terminator. Parsing stops at the first character that is not a hexadecimal digit, and text
  // without digits gives 0.
  if (v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v += 2;
  return uint32_t(std::strtoul(v, nullptr, 16));
}

// A hexadecimal key: true with *out when present.
bool hex_key(const char* line, const char* key, uint32_t* out) {
  // When the key is absent, *out keeps its value; cmd_fntrace_dump relies on that for its default
  // bounds.
  char v[32];
  if (!json_get_str(line, key, v, sizeof v)) return false;
  *out = hex_value(v);
  return true;
}

void send_oom(int32_t id) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, "oom"); }

}  // namespace

// ---- Function-entry trace --------------------------------------------------------------------------------------
void cmd_fntrace_arm(int32_t id, const char* line) {
  uint32_t target = 0;
  if (!hex_key(line, "target", &target)) return debug_server_send_error(id, "missing target");
  // Target 0 clears the whole list instead of arming address 0. Text that does not parse as
  // hexadecimal also yields 0 and ends up here. The reply then carries neither target nor armed
  // count.
  if (target == 0) {
    fntrace_arm_clear();
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
  }
  fntrace_arm(target);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target, fntrace_arm_count());
}

void cmd_fntrace_arm_clear(int32_t id, const char*) {
  fntrace_arm_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_fntrace_armed(int32_t id, const char*) {
  char buf[2048];
  // Formats into a stack buffer through DebugText: the object's own block is freed first, then its
  // pointer, capacity and length are set to describe buf.
  DebugText t(0);
  std::free(t.buf);
  t.buf = buf, t.cap = sizeof buf, t.len = 0;
  const uint32_t n = fntrace_arm_count();
  t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, n);
  for (uint32_t i = 0; i < n; ++i) t.add("%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
  t.add("]}");
  debug_server_send_line(buf);
  // Must happen before t goes out of scope: buf is stack memory and must not reach the object's
  // own clean-up.
  t.buf = nullptr;
}

void cmd_fntrace_clear(int32_t id, const char*) {
  fntrace_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_fntrace_dump(int32_t id, const char* line) {
  // target_lo is inclusive and target_hi exclusive, so the defaults admit each address but
  // 0xFFFFFFFF. To list the function at 0x80010000 alone, pass 80010000 and 80010001.
  uint32_t target_lo = 0, target_hi = 0xFFFFFFFFu;
  hex_key(line, "target_lo", &target_lo);
  hex_key(line, "target_hi", &target_hi);
  char v[32];
  // The sequence keys are parsed with base 0, so 4096 and 0x1000 mean the same, while the target
  // keys are hexadecimal with or without a prefix. v is reused for seq_hi, so want_lo has to be
  // converted before the second read.
  const bool has_lo = json_get_str(line, "seq_lo", v, sizeof v) != nullptr;
  const uint64_t want_lo = has_lo ? std::strtoull(v, nullptr, 0) : 0;
  const bool has_hi = json_get_str(line, "seq_hi", v, sizeof v) != nullptr;
  const uint64_t want_hi = has_hi ? std::strtoull(v, nullptr, 0) : 0;
  const int32_t c = debug_json_int(line, "count", 256, nullptr);
  const uint64_t count = c < 1 ? 1 : uint64_t(c) > kFnTraceRing ? kFnTraceRing : uint64_t(c);

  const uint64_t total = g_fntrace_seq;
  // total is the number the next record will get, so the ring holds total - available up to total
  // - 1.
  const uint64_t available = total < kFnTraceRing ? total : kFnTraceRing;
  const bool window = has_lo || has_hi;
  uint64_t lo = 0, hi = 0;
  if (window) {
    // The start cannot lie before the oldest record still held: with total 5000000 that is 805696,
    // so a seq_lo of 100 becomes 805696.
    lo = total - available > want_lo ? total - available : want_lo;
    // The end is exclusive. A seq_hi that is absent, 0 or past total becomes total.
    hi = want_hi >= 1 && want_hi <= total ? want_hi : total;
    // A seq_lo beyond the end gives an empty window instead of a range that runs backwards.
    if (lo > hi) lo = hi;
  }
  DebugText t(4u << 20);
  if (!t.ok()) return send_oom(id);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"target_lo\":"
        "\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
        id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)lo,
        (unsigned long long)hi, target_lo, target_hi, fntrace_arm_count());
  const FnTraceRecord* ring = g_fntrace_ring;
  int emitted = 0;
  // Without a ring the reply is still complete, with an empty list and emitted 0.
  if (ring) {
    const uint64_t first = window ? lo : total - available, end = window ? hi : total;
    // 4194049 leaves 255 bytes of the 4 MiB buffer, enough for one more record of at most 196
    // characters and the closing text.
    emitted = debug_ring_list(t, first, end, !window, 4194049, count, [&](uint64_t s, const char* sep) {
      // For a power of two the mask equals a modulo: sequence 4194309 is in slot 5.
      const FnTraceRecord& r = ring[s & (kFnTraceRing - 1)];
      if (r.target < target_lo || r.target >= target_hi) return false;
      t.add("%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":"
            "\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
            sep, (unsigned long long)s, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.s3, r.sp, r.frame);
      return true;
    });
  }
  t.add("],\"emitted\":%d}\n", emitted);
  debug_server_send_line(t.buf);
}

// ---- Dispatch counters and the segment-miss ring -----------------------------------------------------------------
void cmd_dispatch_stats(int32_t id, const char*) {
  // miss_total and miss_unique are the same counters that cmd_ping answers as dispatch_miss_total
  // and dispatch_miss_unique.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d,"
                        "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
                        id, (unsigned long long)g_dispatch_static_hits, (unsigned long long)s_unknown_seq,
                        s_unknown_unique_count, (unsigned long long)psx_segment_miss_total(),
                        psx_segment_miss_unique());
}

void cmd_segment_misses(int32_t id, const char* line) {
  constexpr size_t kBuf = 524288;
  DebugText t(kBuf);
  if (!t.ok()) return send_oom(id);
  const uint64_t total = psx_segment_miss_total();
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, (unsigned long long)total,
        psx_segment_miss_unique());
  const int32_t tail = debug_json_int(line, "tail", 0, nullptr);
  // A missing, zero or negative tail selects the summary; a positive one lists the latest records
  // one by one.
  if (tail <= 0) {
    // Static, so the arrays are shared between calls, which holds because commands run on one
    // thread. Their length and the last argument of psx_segment_miss_summary must stay equal.
    static uint32_t pcs[200], homes[200], kinds[200];
    static uint64_t counts[200];
    const uint32_t n = psx_segment_miss_summary(pcs, homes, counts, kinds, 200);
    t.add("\"summary\":[");
    for (uint32_t i = 0; i < n && t.len <= 524175; ++i) {
      t.add("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", pcs[i],
            homes[i], (unsigned long long)counts[i], psx_segment_miss_kind_name(int(kinds[i])));
    }
  } else {
    // k is the smallest of total, tail and 4096, so total - k below cannot wrap. With total 10 and
    // tail 50, k is 10 and the loop covers 0 to 9.
    uint64_t k = total < uint64_t(tail) ? total : uint64_t(tail);
    if (k > 4096) k = 4096;
    t.add("\"tail\":%d,\"entries\":[", int(k));
    if (total > 0 && t.len <= 524127) {
      for (uint64_t s = total - k; s < total; ++s) {
        // Ends the list when 160 bytes or fewer remain, so that the closing brackets still fit.
        // The reply's tail was written earlier and can then exceed the number of entries.
        if (s != total - k && t.len >= 524128) break;
        // Zeroed so that the fields printed below are defined whatever the getter fills in.
        SegmentMissRecord r{};
        psx_segment_miss_get(&r, uint32_t(s));
        t.add("%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,"
              "\"kind\":\"%s\"}",
              s != total - k ? "," : "", (unsigned long long)r.seq, r.pc, r.home, r.ra, r.sp, r.frame,
              psx_segment_miss_kind_name(int(r.kind)));
      }
    }
  }
  t.add("]}\n");
  debug_server_send_line(t.buf);
}

// The dispatch trace is never recorded: every slot holds 0, so only the address 0 is "found".
void cmd_dispatch_check(int32_t id, const char* line) {
  char v[32];
  // Base 0 makes the prefix matter here, unlike in hex_key: 80010000 without 0x is taken as
  // decimal. A missing addr counts as address 0.
  const uint32_t addr = json_get_str(line, "addr", v, sizeof v) ? uint32_t(std::strtoul(v, nullptr, 0)) : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}\n", id, addr,
                        addr == 0 ? "true" : "false", 0ull);
}

void cmd_dispatch_tail(int32_t id, const char* line) {
  char v[32];
  json_get_str(line, "count", v, sizeof v);
  // The two sends together form one JSON object; the second closes the list that the first opens.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"addrs\":[", id, 0ull, 0);
  debug_server_send_line("]}\n");
}

void cmd_card_mgr_trace(int32_t id, const char* line) {
  debug_json_int(line, "count", 0, nullptr);
  debug_json_int(line, "newest", 0, nullptr);
  debug_json_int(line, "before", 0, nullptr);
  DebugText t(256);
  if (!t.ok()) return send_oom(id);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, 0ull, 0ull);
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_card_mgr_clear(int32_t id, const char*) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// ---- Function entry and exit traces ------------------------------------------------------------------------------
void cmd_fn_filter(int32_t id, const char* line) {
  uint32_t v = 0;
  // A bound that is not given keeps its value, so one end can be moved alone. The flag below is
  // switched on in either case, even by a request without keys.
  if (hex_key(line, "lo", &v)) s_fn_trace_filter_lo = v;
  if (hex_key(line, "hi", &v)) s_fn_trace_filter_hi = v;
  s_fn_trace_active = 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}\n", id,
                        s_fn_trace_filter_lo, s_fn_trace_filter_hi, 1);
}

void cmd_fn_disable(int32_t id, const char*) {
  // The filter bounds are kept, so cmd_fn_filter without keys switches the flag back on with the
  // same range.
  s_fn_trace_active = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

// The rings are calloc blocks that nothing has touched: give their pages back instead of writing zeros into them.
void cmd_fn_clear(int32_t id, const char*) {
  // A ring without a base has no block to release. base itself stays set, so the dump commands
  // still find the ring initialized afterwards.
  for (DebugRingId r : {kRingFnEntry, kRingFnExit})
    if (s_rings[r].base) debug_ring_release(s_rings[r].base, size_t(s_rings[r].entries) * s_rings[r].record_bytes);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_fn_stats(int32_t id, const char*) {
  // The capacities come from kFnRingRecords and not from s_rings, so they are reported whether or
  // not the rings are allocated. Apart from id, what can change between replies is the filter
  // bounds and the active flag.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,\"unmatched_returns\":%llu,"
      "\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,\"exit_capacity\":%llu,\"filter_lo\":"
      "\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":%llu,\"direct_no_cpu\":%llu,"
      "\"direct_filtered\":%llu}\n",
      id, 0ull, 0ull, 0, 0ull, 0ull, 0ull, (unsigned long long)kFnRingRecords, (unsigned long long)kFnRingRecords,
      s_fn_trace_filter_lo, s_fn_trace_filter_hi, int(s_fn_trace_active), 0ull, 0ull, 0ull);
}

// Shared by the entry and exit dumps, which differ in the ring they check and in the bytes
// reserved per record. The ring is checked first, so without one the request is not parsed and no
// memory is reserved.
static void fn_ring_dump(int32_t id, const char* line, DebugRingId ring, size_t per_record) {
  if (!s_rings[ring].base) return debug_server_send_error(id, "not initialized");
  uint64_t seq_lo, seq_hi;
  uint32_t addr_lo, addr_hi;
  int32_t count;
  fn_dump_parse(line, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
  size_t bytes = size_t(count) * per_record + 256;
  // Caps the reservation at 128 MiB: 262144 records at 640 bytes would ask for 167772416.
  if (bytes > 134217728) bytes = 134217728;
  DebugText t(bytes);
  if (!t.ok()) return send_oom(id);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id, 0ull,
        0ull, (unsigned long long)seq_lo, 0ull);
  t.add("],\"emitted\":%d}", 0);
  debug_server_send_line(t.buf);
}

void cmd_fn_entry_dump(int32_t id, const char* line) { fn_ring_dump(id, line, kRingFnEntry, 640); }
void cmd_fn_exit_dump(int32_t id, const char* line) { fn_ring_dump(id, line, kRingFnExit, 512); }

void cmd_fn_entry_tail(int32_t id, const char* line) {
  if (!s_rings[kRingFnEntry].base) return debug_server_send_error(id, "not initialized");
  const int32_t c = debug_json_int(line, "count", 64, nullptr);
  // With the count held to 1..256, the buffer below is between 768 and 131328 bytes.
  const size_t count = c < 1 ? 1 : c > 256 ? 256 : size_t(c);
  DebugText t(count * 512 + 256);
  if (!t.ok()) return send_oom(id);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, 0ull);
  t.add("],\"emitted\":%d}", 0);
  debug_server_send_line(t.buf);
}
