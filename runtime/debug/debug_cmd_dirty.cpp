// How much guest code the dirty-RAM interpreter ran instead of compiled code: its counters and per-address table,
// the dirty, text-modified and text-diverged page bitmaps, the text comparison figures, the last instruction it
// could not run, and its single-record block, flow and instruction logs (listed, or written to files under the
// path rule). Main (guest) thread, inside debug_server_poll, between guest instructions.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/code_tracking.h"
#include "cpu/interp_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"

namespace {

// The scan in cmd_dirty_ram_stats visits this many slots of g_dirty_ram_pc_table, so the value
// must not exceed the table's real length.
constexpr uint32_t kPcTable = 262144;

// Appends the words as quoted hex, each fetched by index through the function given, so three
// bitmaps share one loop. The limit is set for the 65536-byte buffer of cmd_dirty_ram_stats: an
// item takes at most 13 characters with its comma, so the list ends by 65484. A list may therefore
// hold fewer words than the bitmap has.
void bitmap_words(DebugText& t, uint32_t (*word)(uint32_t)) {
  const uint32_t n = dirty_ram_get_bitmap_word_count();
  for (uint32_t i = 0; i < n && t.len <= 65471; ++i) t.add("%s\"0x%08X\"", i ? "," : "", word(i));
}

// An address filter that runs from lo up to, but not including, hi. The initialisers stand for
// keys the request lacks, so they have to be in place before the constructor body runs.
struct TargetWindow {
  uint32_t lo = 0, hi = 0xFFFFFFFFu;
  TargetWindow(const char* line, const char* lo_key, const char* hi_key) {
    debug_json_hex(line, lo_key, &lo);
    debug_json_hex(line, hi_key, &hi);
  }
  // Compares addresses as they stand, without the masking cmd_dirty_ram_stats does: 0x80010000 and
  // 0x00010000 are different here. Equal bounds pass nothing, and under the default hi the address
  // 0xFFFFFFFF itself is left out.
  bool pass(uint32_t v) const { return v >= lo && v < hi; }
};

// The block log's record in the order of the listing, or of the file (sp after t2).
void block_record(DebugText& t, const DirtyRamBlockLogRecord& e, bool file_order) {
  // The two formats differ in where sp stands, and their argument lists differ with them; a field
  // moved in one place must move in the other. The record's `extra` goes out under the key t2 in
  // both.
  if (file_order)
    t.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
          "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
          (unsigned long long)e.seq, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.extra, e.sp, e.frame);
  else
    t.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
          "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u}",
          (unsigned long long)e.seq, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp, e.t0, e.t1, e.extra, e.frame);
}

// The instruction log keeps the pc, the word and the frame; the registers it has no room for read 0.
void insn_record(DebugText& t, const DirtyRamInsnLogRecord& e, bool full) {
  // The object is left open here and closed by the last add, so whatever is put in between must
  // start with a comma.
  t.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\"", (unsigned long long)e.seq, e.pc, e.word);
  const char* const regs[] = {"next_pc", "target", "before_s0", "after_s0", "sp", "ra", "v0", "v1", "a0",
                              "a1",      "a2",     "a3",        "t0",       "t1", "t2"};
  for (const char* r : regs) t.add(",\"%s\":\"0x%08X\"", r, 0u);
  // The listing asks for these seven keys and the file dump does not, so a record in a file is
  // shorter than the same one in a reply.
  if (full)
    for (const char* r : {"at", "k0", "k1", "current_tcb", "task_ptr", "task_mode", "task_submode"})
      t.add(",\"%s\":\"0x%08X\"", r, 0u);
  t.add(",\"frame\":%u,\"transferred\":%u}", e.frame, 0u);
}

// Writes "[", the record when there is one, and "]\n" to a file the client names, under the path rule.
template <class Write>
void dump_file(int32_t id, const char* line, const char* fallback, uint64_t total, Write write) {
  // The name comes from the request, or from `fallback` when it has none. Both end up in the same
  // buffer, which is also what the reply echoes.
  char path[512];
  if (!json_get_str(line, "path", path, sizeof path)) std::snprintf(path, sizeof path, "%s", fallback);
  const char* err = nullptr;
  const int fd = debug_open_output(path, "open failed", &err);
  std::FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    // When fdopen fails, no stream has taken over the descriptor, so it must be closed by hand.
    // `err` may still be null then, hence the fixed text in the reply.
    if (fd >= 0) close(fd);
    return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}\n", id, err ? err : "open failed");
  }
  DebugText t(2048);
  t.add("[");
  // A zero total means the log has recorded nothing yet; the file then holds an empty array, which
  // is still valid JSON.
  if (total) write(t);
  t.add("]\n");
  std::fwrite(t.buf, 1, t.len, f);
  // Closes the descriptor along with the stream and flushes it, so this has to come before the
  // reply that tells the client the file is there.
  std::fclose(f);
  char esc[1024];
  // A quote or backslash in the client's path would otherwise end the JSON string early.
  debug_json_escape(path, esc, sizeof esc);
  // `entries` is the log's running count narrowed to int, not the number of records in the file,
  // which is at most one.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, esc, int(total));
}

}  // namespace

void cmd_dirty_ram_stats(int32_t id, const char* line) {
  uint32_t lo = 0, hi32 = 0;
  // Bounds and table entries are compared as 29-bit addresses, so 0x80010000 and 0xA0010000 both
  // match 0x00010000. The default of 2^32 lies above every masked address and means no upper
  // limit; it is also why this bound needs 64 bits.
  uint64_t hi = uint64_t(1) << 32;
  if (debug_json_hex(line, "lo", &lo)) lo &= 0x1FFFFFFFu;
  if (debug_json_hex(line, "hi", &hi32)) hi = hi32 & 0x1FFFFFFFu;
  const int32_t skip = debug_json_int(line, "skip", 0, nullptr);
  DebugText t(65536);
  if (!t.ok()) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
  t.add("{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
        "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
        id, (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run,
        (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_guard_yields,
        (unsigned long long)g_dirty_ram_native_handoffs, dirty_ram_get_bitmap());
  int matching = 0, emitted = 0;
  for (uint32_t i = 0; i < kPcTable; ++i) {
    const DirtyRamPcRecord& e = g_dirty_ram_pc_table[i];
    const uint32_t phys = e.entry & 0x1FFFFFFFu;
    // A slot with a zero entry or without dispatches is passed over and counts neither as matching
    // nor as skipped. Rows come out in table order, not sorted by address or hits.
    if (!e.entry || !e.dispatches || phys < lo || phys >= hi) continue;
    // Counting goes on after the text is full, so per_pc_matching is the true total. The text
    // never shrinks, so the rows sent are one unbroken run, and skip plus per_pc_emitted is the
    // skip for the next request. With 10 matches and skip 4, matches 0 to 3 are dropped and 6 rows
    // follow if they fit.
    if (matching++ < skip || t.len > 63487) continue;
    t.add("%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\",\"occ_ok\":%u,"
          "\"ext_ra\":\"0x%08X\"}",
          emitted ? "," : "", e.entry, (unsigned long long)e.dispatches, (unsigned long long)e.insns,
          (unsigned long long)e.fresh_entries, e.resident_crc, unsigned(e.resident), e.last_ra);
    ++emitted;
  }
  // The skipped figure is held between 0 and the matches found: skip 20 with 10 matches reports
  // 10, and a negative skip reports 0.
  t.add("],\"per_pc_matching\":%d,\"per_pc_skipped\":%d,\"per_pc_emitted\":%d,\"dirty_bitmap_words\":[", matching,
        matching < skip ? matching : (skip > 0 ? skip : 0), emitted);
  bitmap_words(t, dirty_ram_get_bitmap_word);
  uint64_t mismatches = 0;
  TextExactMismatch last{};
  dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
  t.add("],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
        "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
        "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
        (unsigned long long)dirty_ram_text_native_blocked(), dirty_ram_text_diverged_pages(),
        (unsigned long long)mismatches, last.range_lo, last.range_len, last.mismatch, last.live, last.ref);
  bitmap_words(t, dirty_ram_text_modified_bitmap_word);
  t.add("],\"text_diverged_bitmap_words\":[");
  bitmap_words(t, dirty_ram_text_diverged_bitmap_word);
  t.add("]}\n");
  debug_server_send_line(t.buf);
}

void cmd_dirty_ram_unsupported(int32_t id, const char*) {
  // The reason is put between quotes in the reply, so it is escaped first.
  char reason[256];
  debug_json_escape(g_dirty_ram_last_unsupported_reason, reason, sizeof reason);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\",\"entry_ra\":"
                        "\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\",\"last_insn\":"
                        "\"0x%08X\",\"reason\":\"%s\"}\n",
                        id, (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_unsupported_midblock,
                        g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
                        g_dirty_ram_last_unsupported_entry_sp, uint32_t(g_dirty_ram_last_unsupported_insns),
                        g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn, reason);
}

void cmd_dirty_block_log(int32_t id, const char* line) {
  const TargetWindow w(line, "target_lo", "target_hi");
  const uint64_t total = g_dirty_ram_block_log_seq;
  const DirtyRamBlockLogRecord& e = g_dirty_ram_block_log[0];
  DebugText t(4096);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\","
        "\"entries\":[",
        id, (unsigned long long)total, total ? 1ull : 0ull, w.lo, w.hi);
  // The total must be tested first: a zeroed record that was never written has target 0, which the
  // default window would pass. A reply with available 1 and emitted 0 means the window turned the
  // record away.
  const int emitted = total && w.pass(e.target) ? 1 : 0;
  if (emitted) block_record(t, e, false);
  t.add("],\"emitted\":%d}\n", emitted);
  debug_server_send_line(t.buf);
}

void cmd_dirty_flow_log(int32_t id, const char* line) {
  const TargetWindow w(line, "target_lo", "target_hi");
  const uint64_t total = g_dirty_ram_flow_log_seq;
  const DirtyRamFlowLogRecord& e = g_dirty_ram_flow_log[0];
  DebugText t(4096);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\","
        "\"entries\":[",
        id, (unsigned long long)total, total ? 1ull : 0ull, w.lo, w.hi);
  // The window is applied to the address the flow goes to; the pc it comes from is reported but
  // not filtered.
  const int emitted = total && w.pass(e.target) ? 1 : 0;
  if (emitted)
    t.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
          "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
          (unsigned long long)e.seq, e.pc, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp, e.frame);
  t.add("],\"emitted\":%d}\n", emitted);
  debug_server_send_line(t.buf);
}

void cmd_dirty_insn_log(int32_t id, const char* line) {
  const TargetWindow w(line, "pc_lo", "pc_hi");
  const int32_t changed_only = debug_json_int(line, "changed_only", 0, nullptr);
  const uint64_t total = g_dirty_ram_insn_log_seq;
  const DirtyRamInsnLogRecord& e = g_dirty_ram_insn_log[0];
  DebugText t(4096);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
        "\"changed_only\":%d,\"entries\":[",
        id, (unsigned long long)total, total ? 1ull : 0ull, w.lo, w.hi, changed_only);
  // The log keeps no s0, so no record shows s0 changing.
  const int emitted = total && w.pass(e.pc) && !changed_only ? 1 : 0;
  // Any nonzero changed_only has already made emitted 0, so the listing is then empty whatever the
  // pc window says.
  if (emitted) insn_record(t, e, true);
  t.add("],\"emitted\":%d}\n", emitted);
  debug_server_send_line(t.buf);
}

void cmd_dirty_insn_dump_file(int32_t id, const char* line) {
  // Takes no pc window: the record is written whenever the log has counted one.
  dump_file(id, line, "dirty_insn_log.json", g_dirty_ram_insn_log_seq,
            [](DebugText& t) { insn_record(t, g_dirty_ram_insn_log[0], false); });
}

void cmd_dirty_block_dump_file(int32_t id, const char* line) {
  // Asks for the file order, with sp after t2, so the text differs from what cmd_dirty_block_log
  // sends for the same record.
  dump_file(id, line, "dirty_block_log.json", g_dirty_ram_block_log_seq,
            [](DebugText& t) { block_record(t, g_dirty_ram_block_log[0], true); });
}
