// Read-only listings of the guest core's small rings: the watched word's writes, interrupt contexts and exception
// statistics, GPU DMA holds, stack switches, recent dispatch targets and the thread-context ring; and the commands
// of the restore, thread, register and probe traces, which answer fixed empty results (nothing records them here).
// Main (guest) thread, inside debug_server_poll; the rings are written by the same thread.
#include <cstdlib>
#include <cstring>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "cpu/interp_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "psx_contract.h"

namespace {

// The core's GPU DMA hold record (dma_debug_get_gpu_hold hands out its ring in this layout).
struct GpuHoldRecord {
  // The ring arrives as an untyped pointer and is cast to this type, so order and width of the
  // fields must match the core's record exactly. The fields take 46 bytes, padded to 48; a change
  // on one side alone shifts every later value and record.
  uint64_t hold, start_cycle;
  uint32_t cycles, words, iterations, host_us, frame, store_pc, madr2;
  uint8_t in_exception, still_active;
};

// "count" by the shared rule: below 2 is 1, else at most `cap`.
uint64_t count_key(const char* line, int32_t def, uint64_t cap) {
  // The comparison is made while the value is still signed, so a negative count becomes 1 and not
  // a huge unsigned number. With a cap of 4096, -5 gives 1 and 9000 gives 4096. Callers then cut
  // the result to what was recorded.
  const int32_t c = debug_json_int(line, "count", def, nullptr);
  const uint64_t n = c < 2 ? 1 : uint64_t(c);
  return n < cap ? n : cap;
}

// An inclusive frame range in which a negative or absent bound is open. With 100 and 200 both end
// frames pass; with only `frame_lo` there is no upper limit; a low bound above the high one passes
// nothing. The sign is tested before each cast, so -1 never acts as the largest frame number.
struct FrameFilter {
  int32_t lo, hi;
  explicit FrameFilter(const char* line)
      : lo(debug_json_int(line, "frame_lo", -1, nullptr)), hi(debug_json_int(line, "frame_hi", -1, nullptr)) {}
  bool pass(uint32_t f) const { return !(lo >= 0 && f < uint32_t(lo)) && !(hi >= 0 && f > uint32_t(hi)); }
};

}  // namespace

void cmd_d44_ring(int32_t id, const char*) {
  char buf[8192];
  DebugText t(0);
  // The text's own buffer is given back and the stack array put in its place, with capacity and
  // length reset to match.
  std::free(t.buf);
  t.buf = buf, t.cap = sizeof buf, t.len = 0;
  const uint64_t total = g_d44_seq, n = total < 32 ? total : 32;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  // The loop starts no entry with 256 or fewer bytes left, which is enough for one entry of about
  // 200 characters and the closing brackets.
  for (uint64_t k = 0; k < n && t.len < 7936; ++k) {
    // The sequence counter is the number of records ever written, so record s lies in slot s % 32
    // and the listing runs from old to new. With a total of 40, it starts at record 8 in slot 8
    // and ends with record 39 in slot 7.
    const D44NoteEntry& e = g_d44_ring[(total - n + k) % 32];
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"dma_depth\":%d,"
          "\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
          k ? "," : "", (unsigned long long)e.seq, e.frame, e.old_value, e.new_value, e.store_pc, e.dma_depth,
          int(e.dma_ch), e.dma_madr, e.dma_bcr);
  }
  t.add("]}");
  debug_server_send_line(buf);
  // The array is not heap memory, so it is detached before `t` goes out of scope and releases its
  // buffer.
  t.buf = nullptr;
}

void cmd_irqctx_ring(int32_t id, const char* line) {
  const uint64_t total = g_irqctx_seq;
  uint64_t n = count_key(line, 128, 4096);
  // Cutting to the total keeps `total - n` from wrapping below zero when fewer records exist than
  // were asked for.
  if (n > total) n = total;
  const FrameFilter ff(line);
  // Each selected record is given 480 characters. The loop starts no further entry once the text
  // has reached this budget, so `emitted` and not the requested count says how many follow.
  const size_t budget = size_t(n) * 480;
  DebugText t(budget + 512);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  int emitted = 0;
  for (uint64_t k = 0; k < n && t.len < budget; ++k) {
    const PsxIrqCtxRecord& r = g_irqctx_ring[(total - n + k) % 4096];
    // The frame range is applied inside the newest `n` records and does not search further back.
    // To reach older frames the client has to raise `count` as well.
    if (!ff.pass(r.frame)) continue;
    // The comma depends on `emitted` and not on `k`: when the filter drops the first records, `k`
    // is already above 0 at the first entry written.
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
          "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
          "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
          "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
          "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u,"
          "\"exit_cycle\":%llu}",
          emitted ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.entry_cycle, r.frame, r.vblank_pending,
          r.probe_word, r.cd_dma_active, int32_t(r.dma_depth), r.sr, r.i_stat, r.i_mask, r.resume_candidate, r.epc,
          r.exit_pc, r.exit_reason, r.same_thread, r.regs_restored, r.v0, r.v0_saved, r.v1, r.v1_saved, r.ra,
          r.ra_saved, r.reentries, r.sp, r.site, (unsigned long long)r.exit_cycle);
    ++emitted;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(t.buf);
}

void cmd_irq_exc_stats(int32_t id, const char*) {
  // Position ties each name to the same index in both counter arrays, so all three must change
  // together. The first eleven follow the bit order of the console's interrupt status register;
  // the last is the software source.
  static const char* const names[12] = {"vblank", "gpu",  "cdrom", "dma",  "tmr0",     "tmr1",
                                        "tmr2",   "sio0", "sio1",  "spu",  "lightpen", "sw"};
  char buf[2048];
  int n = std::snprintf(buf, sizeof buf,
                        "{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,"
                        "\"exc_cycles\":%llu,\"src\":{",
                        id, (unsigned long long)psx_get_cycle_count(), (unsigned long long)s_frame_count,
                        (unsigned long long)g_irqctx_seq, (unsigned long long)g_exc_exits_total,
                        (unsigned long long)g_exc_cycles_total);
  // snprintf returns the full length wanted, so `n` can pass the end of the buffer. The test
  // before each call keeps `sizeof buf - n` from wrapping.
  for (int i = 0; i < 12 && n < int(sizeof buf); ++i)
    n += std::snprintf(buf + n, sizeof buf - size_t(n), "%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", i ? "," : "", names[i],
                       (unsigned long long)g_exc_src_deliveries[i], (unsigned long long)g_exc_src_cycles[i]);
  if (n < int(sizeof buf)) std::snprintf(buf + n, sizeof buf - size_t(n), "}}");
  debug_server_send_line(buf);
}

void cmd_dma_hold_stats(int32_t id, const char*) {
  GpuHoldStats s{};
  // A null ring pointer asks for the totals alone; the ring listing below passes an address to get
  // the records too.
  dma_debug_get_gpu_hold(&s, nullptr);
  uint64_t nodes = 0, words = 0;
  dma_debug_host_draw(&nodes, &words);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,"
                        "\"words\":%llu,\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,\"exc_host_us\":%llu,"
                        "\"host_draw_nodes\":%llu,\"host_draw_words\":%llu}",
                        id, (unsigned long long)s_frame_count, (unsigned long long)s.holds,
                        (unsigned long long)s.cycles, (unsigned long long)s.host_us, (unsigned long long)s.words,
                        (unsigned long long)s.iterations, (unsigned long long)s.exc_holds,
                        (unsigned long long)s.exc_cycles, (unsigned long long)s.exc_us, (unsigned long long)nodes,
                        (unsigned long long)words);
}

void cmd_dma_hold_ring(int32_t id, const char* line) {
  GpuHoldStats s{};
  const void* ring = nullptr;
  dma_debug_get_gpu_hold(&s, &ring);
  const GpuHoldRecord* r = static_cast<const GpuHoldRecord*>(ring);
  // The hold count serves as the total and as the next sequence number, from which the ring slots
  // are derived.
  const uint64_t total = s.holds;
  uint64_t n = count_key(line, 256, 4096);
  if (n > total) n = total;
  // Without a ring the reply is still valid: the total with an empty list.
  if (!r) n = 0;
  const FrameFilter ff(line);
  const size_t budget = size_t(n) * 260;
  DebugText t(budget + 256);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  int emitted = 0;
  for (uint64_t k = 0; k < n && t.len + 4 < budget; ++k) {
    const GpuHoldRecord& e = r[(total - n + k) % 4096];
    if (!ff.pass(e.frame)) continue;
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,\"host_us\":%u,"
          "\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
          emitted ? "," : "", (unsigned long long)e.hold, (unsigned long long)e.start_cycle, e.frame, e.cycles, e.words,
          e.iterations, e.host_us, e.store_pc, e.madr2, unsigned(e.in_exception), unsigned(e.still_active));
    ++emitted;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(t.buf);
}

void cmd_sp_ring(int32_t id, const char* line) {
  const uint64_t total = g_spdom_seq;
  uint64_t n = count_key(line, 64, 512);
  if (n > total) n = total;
  DebugText t(size_t(n) * 200 + 256);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  // There is no filter here, so `k` alone decides the comma. The length test keeps the 256 spare
  // characters free for the last entry and the closing.
  for (uint64_t k = 0; k < n && t.len < size_t(n) * 200; ++k) {
    const SpDomRecord& e = g_spdom_ring[(total - n + k) % 512];
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\",\"target\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
          k ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame, e.prev_sp, e.new_sp, e.target,
          e.ra, e.kernel_word);
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_disp_ring(int32_t id, const char* line) {
  const uint64_t total = g_disp_tail_seq;
  uint64_t n = count_key(line, 64, 128);
  if (n > total) n = total;
  DebugText t(size_t(n) * 130 + 256);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  for (uint64_t k = 0; k < n && t.len < size_t(n) * 130 + 56; ++k) {
    // These records hold no sequence number, so it is worked out from the position. With a total
    // of 200 and 64 requested, the entries are 136 to 199 and the first lies in slot 8.
    const uint64_t seq = total - n + k;
    const DispTailRecord& e = g_disp_tail[seq % 128];
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}", k ? "," : "",
          (unsigned long long)seq, (unsigned long long)e.cycle, e.target, e.ra, e.sp);
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

// ---- Guest thread ring and the traces that record nothing here --------------------------------------------------
void cmd_thread_ctx_ring(int32_t id, const char* line) {
  int32_t count = debug_json_int(line, "count", 64, nullptr);
  // Unlike the shared count rule, 0 is allowed here and a negative count becomes 0; both give an
  // empty list that still reports the totals.
  count = count < 0 ? 0 : count > 256 ? 256 : count;
  const uint64_t total = g_thread_ctx_ring_seq, avail = total < 256 ? total : 256;
  const uint64_t n = total < uint64_t(count) ? total : uint64_t(count);
  DebugText t(size_t(n) * 220 + 256);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)avail);
  // No length test is needed: an entry is at most about 170 characters and 220 are reserved for
  // each.
  for (uint64_t k = 0; k < n; ++k) {
    const PsxThreadCtxRecord& e = g_thread_ctx_ring[(total - n + k) & 0xFF];
    t.add("%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
          k ? "," : "", e.seq, e.frame, e.kind ? "restore" : "save", e.tcb, e.resume_pc, e.sp, e.ra, e.sr, e.epc);
  }
  t.add("]}\n");
  debug_server_send_line(t.buf);
}

void cmd_restore_trace(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}
void cmd_restore_trace_window(int32_t id, const char* line) {
  int found = 0;
  const int32_t seq = debug_json_int(line, "byte_seq", -1, &found);
  // The sequence is checked although the list is empty, so a request without it still fails. A
  // valid one is only echoed.
  if (!found || seq < 0) {
    debug_server_send_error(id, "missing byte_seq");
    return;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}",
                        id, seq);
}
void cmd_trace_clear_ok(int32_t id, const char*) { send_ok(id); }
void cmd_thread_trace(int32_t id, const char*) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}", id);
}
void cmd_sreg_trace_dump(int32_t id, const char* line) {
  int32_t count = debug_json_int(line, "count", 256, nullptr);
  // The count affects nothing but the size of the allocation, which at 4096 is 4194560 bytes; the
  // reply is the same for every count.
  count = count < 1 ? 1 : count > 4096 ? 4096 : count;
  DebugText t(size_t(count) * 1024 + 256);  // sized as a full listing would be, so an unbuildable reply says "oom"
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}", id);
  debug_server_send_line(t.buf);
}
// The search keys are not read: any request gets a successful reply with `found` false, not an
// error.
void cmd_sreg_trace_find(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}
void cmd_sreg_trace_stats(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}", id);
}
void cmd_probe_trace(int32_t id, const char*) {
  // The object is sent in two pieces, and the second call closes the list and the object opened
  // here.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
  debug_server_send_line("]}\n");
}
