// Watches on guest code run by the dirty-RAM interpreter: the instruction-log freeze at the n-th dispatch of one
// address, the call/return watch over a window of call sites, and the gate window and capture slots (freeze on a
// target, s3 smear, ra load) that are stored and reported here; nothing fills those captures yet, so they read
// invalid with zero values. Main (guest) thread, inside debug_server_poll; the interpreter runs on the same thread.
#include <cstdlib>
#include <cstring>

#include "cpu/interp_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"

namespace {

// Handlers that store settings in globals shared with the interpreter, read results back from
// them, and answer each request with one JSON object. Arming stores an address or window and
// resets the matching count, sequence or valid flag, so results of an earlier setting are not
// taken for new ones. Results come back from the same command sent without its arguments, or from
// a separate status or snapshot command. Captures with registers go through send_with_regs, and
// the call/return listing walks a 64-slot ring by sequence number.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// `head` (already formatted) followed by the 32 registers by name and "}}\n", as one line.
void send_with_regs(const char* head, const uint32_t* gpr) {
  // Callers pass a head of at most 255 characters that ends inside the open "regs" object. The
  // registers add 577 characters and the end 3, so 2048 bytes hold the whole line and n stays
  // below the buffer size in each subtraction.
  char buf[2048];
  size_t n = std::strlen(head);
  std::memcpy(buf, head, n + 1);
  for (int i = 0; i < 32; ++i)
    n += size_t(std::snprintf(buf + n, sizeof buf - n, "%s\"%s\":\"0x%08X\"", i ? "," : "", kRegNames[i], gpr[i]));
  // Two braces are needed: one closes "regs", the other the object opened in head.
  std::snprintf(buf + n, sizeof buf - n, "}}\n");
  debug_server_send_line(buf);
}

}  // namespace

void cmd_dirty_insn_gate(int32_t id, const char* line) {
  debug_json_hex(line, "lo", &g_insn_gate_lo);
  debug_json_hex(line, "hi", &g_insn_gate_hi);
  // The reply prints the globals and not the request, so it shows the window in force.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, g_insn_gate_lo,
                        g_insn_gate_hi);
}

void cmd_insn_freeze(int32_t id, const char* line) {
  uint32_t addr = 0;
  // The mask drops the segment bits, so cached and uncached mirrors compare as one physical
  // address: 0x80010000 and 0xA0010000 both become 0x00010000. Without "addr" the previous address
  // stays and the command just restarts the count for it.
  if (debug_json_hex(line, "addr", &addr)) g_insn_freeze_addr = addr & 0x1FFFFFFFu;
  g_insn_freeze_nth = uint32_t(debug_json_int(line, "nth", 1, nullptr));
  // Counting starts over and the log is released, so nth is counted from this command on and not
  // from an earlier arming.
  g_insn_freeze_count = 0;
  g_insn_log_frozen = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, g_insn_freeze_addr,
                        g_insn_freeze_nth);
}

void cmd_insn_freeze_status(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
                        "\"insn_log_seq\":%llu}\n",
                        id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen,
                        (unsigned long long)g_dirty_ram_insn_log_seq);
}

void cmd_insn_freeze_target(int32_t id, const char* line) {
  // The target is stored as given, without the segment mask that cmd_insn_freeze applies to its
  // address.
  debug_json_hex(line, "target", &g_insn_freeze_on_target);
  // This flag is shared with cmd_insn_freeze, so setting a target also releases a log that was
  // frozen by the dispatch count.
  g_insn_log_frozen = 0;
  // Only the flag is reset; pc, instruction and registers keep their contents, so a reader has to
  // check "valid" before using them.
  g_freeze_snap_valid = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, g_insn_freeze_on_target);
}

void cmd_insn_freeze_snapshot(int32_t id, const char*) {
  char head[256];
  std::snprintf(head, sizeof head,
                "{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
                "\"target\":\"0x%08X\",\"regs\":{",
                id, int(g_freeze_snap_valid), g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb,
                g_insn_freeze_on_target);
  send_with_regs(head, g_freeze_snap_gpr);
}

void cmd_s3_smear_watch(int32_t id, const char* line) {
  uint32_t lo = 0;
  // The presence of "lo" decides between arming and a plain query. A query leaves the window and
  // the capture as they are.
  if (debug_json_hex(line, "lo", &lo)) {
    uint32_t hi = 0, excl = 0;
    debug_json_hex(line, "hi", &hi);
    debug_json_hex(line, "excl", &excl);
    // There is no separate armed flag: the window counts as armed when hi is above lo. A request
    // with lo alone stores hi = 0 and therefore reports armed false.
    g_s3_smear_lo = lo, g_s3_smear_hi = hi, g_s3_smear_excl = excl, g_s3_smear_valid = 0;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                        "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\","
                        "\"call_target\":\"0x%08X\",\"frame\":%u}\n",
                        id, g_s3_smear_hi > g_s3_smear_lo ? "true" : "false", g_s3_smear_lo, g_s3_smear_hi,
                        g_s3_smear_excl, int(g_s3_smear_valid), g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old,
                        g_s3_smear_new, g_s3_smear_tgt, g_s3_smear_frame);
}

void cmd_ra_load_watch(int32_t id, const char* line) {
  // A new value discards the capture taken for the old one. Without "value" the command only
  // reports.
  if (debug_json_hex(line, "value", &g_ra_load_watch)) g_ra_load_snap_valid = 0;
  char head[256];
  std::snprintf(head, sizeof head,
                "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
                "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",\"regs\":{",
                id, g_ra_load_watch, int(g_ra_load_snap_valid), g_ra_load_snap_pc, g_ra_load_snap_insn,
                g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr);
  send_with_regs(head, g_ra_load_snap_gpr);
}

// The forms are tested in order: disarm, both bounds, lo alone, and otherwise the listing. A
// request with hi alone therefore lists the records and changes nothing.
void cmd_callret_watch(int32_t id, const char* line) {
  char v[32];
  // "true" or a nonzero number disarms. Base 0 also takes hex such as 0x1, while "false" and "0"
  // convert to 0 and fall through to the other forms.
  if (json_get_str(line, "disarm", v, sizeof v) &&
      (std::strcmp(v, "true") == 0 || std::strtoul(v, nullptr, 0) != 0)) {
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
    return debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n", id);
  }
  uint32_t lo = 0, hi = 0;
  const bool has_lo = debug_json_hex(line, "lo", &lo), has_hi = debug_json_hex(line, "hi", &hi);
  if (has_lo && has_hi) {
    g_callret_lo = lo, g_callret_hi = hi;
    // Restarting the sequence hides the old records without wiping the ring, since the listing
    // reads only sequences below the total.
    g_callret_seq = 0;
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id, lo,
                                 hi, lo < hi ? "true" : "false",
                                 lo < hi ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
  }
  // A nonzero lo without hi is refused before anything is written, so a half-typed request can't
  // destroy a running watch.
  if (has_lo && lo != 0) {
    return debug_server_send_fmt(
        "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
        "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n",
        id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi);
  }
  if (has_lo) {
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
                                 "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n",
                                 id);
  }
  // Only the last 64 records are listed. With total = 100, k is 64 and the sequences run from 36
  // to 99, in slots 36 to 63 and then 0 to 35.
  const uint64_t total = g_callret_seq, k = total < 64 ? total : 64;
  DebugText t(size_t(k) * 512 + 512);
  if (!t.ok()) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[", id,
        callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi, (unsigned long long)total);
  // For k = 0 nothing is subtracted, as the unsigned value would wrap to a huge budget. For other
  // k the budget lies 600 bytes under the buffer size, for example 32680 of 33280 bytes at k = 64.
  const size_t budget = size_t(k) * 512 - (k ? 88 : 0);
  debug_ring_list(t, total - k, total, false, budget, k, [&](uint64_t s, const char* sep) {
    // The mask works as a modulo because the ring size, 64, is a power of two.
    const CallRetRecord& r = g_callret_ring[s & 63];
    t.add("%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\",\"ra_b\":"
          "\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\",\"sp_a\":"
          "\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,\"esc\":%u,"
          "\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
          sep, (unsigned long long)r.cycle, r.frame, r.call_pc, r.target, r.exit_code, r.sp, r.ra, r.s0, r.s3,
          r.pc_after, r.ra_after, r.sp_after, r.s0_after, r.s3_after, r.v0_after, r.bail, r.rfe_escape_pending,
          r.escape_reason, r.in_exception, uint32_t(r.static_hits_delta), uint32_t(r.interp_blocks_delta),
          uint32_t(r.freeze_count_delta), r.last_bios_fn);
    return true;
  });
  t.add("]}");
  debug_server_send_line(t.buf);
}
