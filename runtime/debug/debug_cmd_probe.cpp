// The cycle watch, the program-counter probe set and the device-register traces (register writes, GP1 writes,
// register reads with their address ranges). Nothing feeds hits, probe counters or register records in this
// system, so the dumps report none; the arming, the keys, the checks and the tables are real. Main (guest)
// thread, inside debug_server_poll.
#include <cstdlib>
#include <cstring>

#include "debug/debug_hooks.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"

namespace {

// An integer key by the shared rule: below 2 is 1, else at most `cap`.
int32_t clamped(const char* line, const char* key, int32_t def, int32_t cap) {
  const int32_t v = debug_json_int(line, key, def, nullptr);
  return v < 2 ? 1 : v > cap ? cap : v;
}

void ack(int32_t id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// Gives a ring's memory back, its size worked out from entry count and record size, widened first
// so the product is not cut to 32 bits. A ring without a base is left alone, so clearing one that
// was never allocated still succeeds.
void release(DebugRingId r) {
  if (s_rings[r].base) debug_ring_release(s_rings[r].base, size_t(s_rings[r].entries) * s_rings[r].record_bytes);
}

// The register-trace dumps: the ring must exist and the reply buffer their count asks for must be obtainable; the
// listing itself is always empty.
void register_dump(int32_t id, const char* line, DebugRingId ring, const char* missing, int32_t def, int32_t cap) {
  if (!s_rings[ring].base) return debug_server_send_error(id, missing);
  uint32_t addr = 0;
  debug_json_hex(line, "addr", &addr);
  debug_json_int(line, "frame_lo", -1, nullptr);
  debug_json_int(line, "frame_hi", -1, nullptr);
  debug_json_int(line, "newest", 0, nullptr);
  // Each requested entry counts for 512 bytes, up to a ceiling of 128 MiB. The default of 65536
  // asks for 33554688 bytes; 262144 comes to 256 bytes over the ceiling and is cut to it.
  size_t bytes = size_t(clamped(line, "count", def, cap)) * 512 + 256;
  if (bytes > 134217728) bytes = 134217728;
  DebugText t(bytes);
  if (!t.ok()) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}", id);
  debug_server_send_line(t.buf);
}

}  // namespace

// ---- Cycle watch -------------------------------------------------------------------------------------------------
void cmd_cyc_watch(int32_t id, const char* line) {
  // Only pc is required. Without "end" the value stays 0, and the reply's "region" then follows
  // from the physical end address that arming leaves behind.
  uint32_t pc = 0, end = 0;
  if (!debug_json_hex(line, "pc", &pc)) return debug_server_send_error(id, "cyc_watch requires pc");
  debug_json_hex(line, "end", &end);
  const int32_t n = clamped(line, "n", 16, 1024);
  // Arming fills the shared s_cyc_watch values, and the reply reads those back instead of the
  // request, so the client sees the addresses really in use.
  debug_cyc_watch_arm(pc, end, n);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                        "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                        id, s_cyc_watch_anchor_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_raw, s_cyc_watch_end_phys,
                        s_cyc_watch_end_phys ? 1 : 0, uint32_t(s_cyc_watch_max_hits));
}

void cmd_cyc_watch_dump(int32_t id, const char*) {
  // The reply goes out in pieces, and its JSON is complete only with the last one. Once this
  // header is sent, the handler can no longer answer with an error.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                        "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                        id, s_cyc_watch_anchor_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_raw, s_cyc_watch_end_phys,
                        s_cyc_watch_end_phys ? 1 : 0, s_cyc_watch_armed ? 1 : 0, uint32_t(s_cyc_watch_max_hits),
                        s_cyc_watch_hits);
  // The listing stops at 1024 entries even if the counter stands higher, while the "hits" field
  // above reports the counter itself.
  const uint32_t hits = s_cyc_watch_hits < 1024 ? s_cyc_watch_hits : 1024;
  for (uint32_t i = 0; i < hits; ++i) {
    const DebugCycWatchHit& h = s_cyc_watch_ring[i];
    debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", h.hit, h.phys,
                          (unsigned long long)h.cycles);
  }
  debug_server_send_line("]}");
}

void cmd_cyc_watch_clear(int32_t id, const char*) {
  // Disarms before wiping the rest. The hit limit is not reset, so a dump after a clear still
  // shows the one from the last arming.
  s_cyc_watch_armed = 0;
  s_cyc_watch_hits = 0;
  s_cyc_watch_anchor_raw = s_cyc_watch_anchor_phys = s_cyc_watch_end_raw = s_cyc_watch_end_phys = 0;
  s_cyc_watch_in_region = 0;
  s_cyc_watch_region_start = 0;
  std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
  ack(id);
}

// ---- Program-counter probes --------------------------------------------------------------------------------------
void cmd_pc_probe_arm(int32_t id, const char* line) {
  // Every arming starts from an empty table, so probes do not add up across requests. A request
  // that then fails has already dropped the previous set and leaves the probes disarmed.
  s_pc_probe_armed = 0;
  s_pc_probe_n = 0;
  std::memset(s_pc_probe, 0, sizeof s_pc_probe);
  s_pc_probe_sample_max = clamped(line, "n", 32, 64);
  const int32_t v = debug_json_int(line, "qvx_intro", 0, nullptr);
  char pcs[512];
  const bool has_pcs = json_get_str(line, "pcs", pcs, sizeof pcs) != nullptr;
  // 0 or an absent key loads no preset and 2 to 5 pick a particular one; every other number, 1 and
  // negatives included, loads the general one.
  switch (v) {
    case 0: break;
    case 2: pc_probe_arm_qvx_intro_ot_defaults(); break;
    case 3: pc_probe_arm_qvx_intro_wood_defaults(); break;
    case 4: pc_probe_arm_qvx_intro_depth_defaults(); break;
    case 5: pc_probe_arm_qvx_intro_wood_dl_defaults(); break;
    default: pc_probe_arm_qvx_intro_defaults(); break;
  }
  // Runs after the preset, so a request may give both. The count below is checked once for the two
  // sources, and a list that yields no probe fails just like a missing one.
  if (has_pcs) pc_probe_parse_list(pcs);
  if (s_pc_probe_n == 0) return debug_server_send_error(id, "pc_probe_arm needs pcs=... and/or qvx_intro=1..5");
  // Set last, once the table is known to hold at least one probe.
  s_pc_probe_armed = 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"qvx_intro\":%d}", id,
                        s_pc_probe_n, uint32_t(s_pc_probe_sample_max), v);
}

void cmd_pc_probe_dump(int32_t id, const char*) {
  // Opens the reply and its "slots" array; the sends below close that array, open and close an
  // empty "samples" one, and end the object. The sample count is a constant 0 to match.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,\"slots\":[",
                        id, s_pc_probe_armed ? 1 : 0, s_pc_probe_n, uint32_t(s_pc_probe_sample_max), 0u);
  for (int i = 0; i < s_pc_probe_n; ++i) {
    const DebugPcProbe& p = s_pc_probe[i];
    debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
                          "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":"
                          "\"0x%08X\",\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
                          i ? "," : "", p.pc, (unsigned long long)p.hits, p.t0_zero, p.t0_nonzero, p.last_t0, p.last_fp,
                          p.last_v0, p.last_mode, p.last_depth, p.last_ot_base, p.last_ot_index, p.last_frame);
  }
  debug_server_send_line("],\"samples\":[");
  debug_server_send_line("]}");
}

void cmd_pc_probe_clear(int32_t id, const char*) {
  // The sample limit survives a clear and shows in the next dump, until another arming sets it.
  s_pc_probe_armed = 0;
  s_pc_probe_n = 0;
  std::memset(s_pc_probe, 0, sizeof s_pc_probe);
  ack(id);
}

// ---- Register traces ---------------------------------------------------------------------------------------------
void cmd_mmio_dump(int32_t id, const char* line) {
  register_dump(id, line, kRingMmioTrace, "mmio trace not initialized", 65536, 262144);
}
void cmd_rtrace_dump(int32_t id, const char* line) {
  register_dump(id, line, kRingMmioRtrace, "rtrace not initialized", 65536, 262144);
}
void cmd_gp1_dump(int32_t id, const char* line) {
  register_dump(id, line, kRingGp1Trace, "gp1 trace not initialized", 4096, 524288);
}

void cmd_mmio_clear(int32_t id, const char*) {
  release(kRingMmioTrace);
  ack(id);
}

void cmd_rtrace_clear(int32_t id, const char*) {
  // Only the ring goes; the address ranges set by cmd_rtrace_arm stay in their table.
  release(kRingMmioRtrace);
  ack(id);
}

void cmd_rtrace_arm(int32_t id, const char* line) {
  // The table has eight places. This is tested before the keys, so a full table is reported even
  // for a request that lacks them.
  if (s_mmio_rtrace_range_count >= 8) return debug_server_send_error(id, "max ranges reached");
  uint32_t lo = 0, hi = 0;
  if (!debug_json_hex(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
  if (!debug_json_hex(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
  // A place is taken only after both keys have been read, so a rejected request uses none up.
  const int slot = s_mmio_rtrace_range_count++;
  // The mask drops the top three address bits, which on the PlayStation select the segment, so
  // mirrors of a register compare equal: 0xBF801810 becomes 0x1F801810. The reply shows the masked
  // values.
  s_mmio_rtrace_ranges[slot] = DebugRange{lo & 0x1FFFFFFFu, hi & 0x1FFFFFFFu};
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                        s_mmio_rtrace_ranges[slot].lo, s_mmio_rtrace_ranges[slot].hi);
}

void cmd_rtrace_ranges(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_mmio_rtrace_range_count);
  for (int i = 0; i < s_mmio_rtrace_range_count; ++i) {
    // The separating comma is a send of its own, before every range but the first, so an empty
    // table still gives a valid empty array.
    if (i) debug_server_send_line(",");
    debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, s_mmio_rtrace_ranges[i].lo,
                          s_mmio_rtrace_ranges[i].hi);
  }
  debug_server_send_line("]}");
}

void cmd_rtrace_stats(int32_t id, const char*) {
  // Only the number of ranges is live here; the totals, sequence numbers and capacity are fixed
  // text. The capacity equals the largest count cmd_rtrace_dump accepts, so the two should change
  // together.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,"
                        "\"ranges\":%d}",
                        id, s_mmio_rtrace_range_count);
}
