// The guest code trace commands through the real server, over the dispatcher's and interpreter's own recorders:
// the function-entry trace windows, segment misses, the unknown-dispatch summary, BIOS-call filters, the HLE ring
// window, the function-trace filter and fixed answers, and the interpreter watches with a guest loop of 100 calls.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>

#include "core/bios_hle.h"
#include "cpu/interp_api.h"
#include "debug/debug_ask.h"
#include "debug/debug_client.h"
#include "debug/debug_hooks.h"
#include "debug/debug_internal.h"
#include "support/mips_asm.h"

using ojson = nlohmann::ordered_json;

namespace {

ojson ask(const std::string& line) { return debug_ask(line); }

// Keeps the order of the reply, so comparing the result checks the direction of a listing as well
// as its members.
std::vector<uint64_t> seqs(const ojson& entries) {
  std::vector<uint64_t> v;
  for (const auto& e : entries) v.push_back(e["seq"].get<uint64_t>());
  return v;
}

// Writes consecutive guest words. The mask drops the segment bits and wraps at 2 MB, so 0x80010000
// lands at offset 0x10000 of RAM.
void put(uint32_t addr, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    std::memcpy(g_psx_ram + (addr & 0x1FFFFFu), &w, 4);
    addr += 4;
  }
}

}  // namespace

TEST(DebugGuestTrace, FnTraceDumpWindows) {
  DebugTestServer& s = debug_test_server();
  // Both the armed targets and the old records are cleared first, so the sequence numbers below
  // start at 0.
  fntrace_arm_clear();
  fntrace_clear();
  fntrace_arm(0x80011000u);
  for (uint32_t k = 0; k < 6; ++k) {
    // Register 4 is a0. The call with k = 3 goes to the other target, so records 0 to 4 hold a0 =
    // 0, 1, 2, 4 and 5.
    s.cpu.gpr[4] = k;
    fntrace_record(&s.cpu, k == 3 ? 0x80012000u : 0x80011000u);  // one target is not armed
  }
  // Without a window the newest records come first, and seq_lo and seq_hi are reported as 0.
  ojson newest = ask("{\"cmd\":\"fntrace_dump\",\"count\":3}");
  EXPECT_EQ(newest["total"], 5);
  EXPECT_EQ(newest["seq_lo"], 0);
  EXPECT_EQ(newest["seq_hi"], 0);
  EXPECT_EQ(seqs(newest["entries"]), (std::vector<uint64_t>{4, 3, 2}));
  EXPECT_EQ(newest["entries"][0]["a0"], "0x00000005");
  EXPECT_EQ(newest["emitted"], 3);
  // Giving seq_lo turns the listing round to oldest first.
  ojson up = ask("{\"cmd\":\"fntrace_dump\",\"seq_lo\":1,\"seq_hi\":0}");
  EXPECT_EQ(up["seq_lo"], 1);
  EXPECT_EQ(up["seq_hi"], 5) << "seq_hi 0 reads up to the newest";
  EXPECT_EQ(seqs(up["entries"]), (std::vector<uint64_t>{1, 2, 3, 4}));
  // The upper bound is excluded, so 2 to 3 holds record 2 alone. Numbers written as strings are
  // accepted.
  EXPECT_EQ(seqs(ask("{\"cmd\":\"fntrace_dump\",\"seq_lo\":\"2\",\"seq_hi\":\"3\"}")["entries"]),
            (std::vector<uint64_t>{2}));
  // The lower bound is one above the armed address, so the filter drops every record.
  EXPECT_TRUE(ask("{\"cmd\":\"fntrace_dump\",\"target_lo\":\"80011001\"}")["entries"].empty());

  // A ring that wrapped: a window older than the ring starts at the oldest record it keeps.
  g_fntrace_seq = 4194304 + 7;
  // The counter was moved by hand instead of recording four million calls. The ring holds 4194304
  // records, so with 7 more the oldest kept is number 7, and a start of 0 is raised to it.
  ojson wrapped = ask("{\"cmd\":\"fntrace_dump\",\"seq_lo\":0,\"count\":2}");
  EXPECT_EQ(wrapped["available"], 4194304);
  EXPECT_EQ(wrapped["seq_lo"], 7);
  EXPECT_EQ(seqs(wrapped["entries"]), (std::vector<uint64_t>{7, 8}));
  // Clearing also returns the hand-set counter to 0. Otherwise later cases would see a ring that
  // seems to have wrapped.
  fntrace_clear();
  ojson cleared = ask("{\"cmd\":\"fntrace_dump\"}");
  EXPECT_EQ(cleared["total"], 0);
  EXPECT_TRUE(cleared["entries"].empty());
  fntrace_arm_clear();
}

TEST(DebugGuestTrace, SegmentMissesTailAndSummary) {
  debug_test_server();  // booted first: its start-up resets what the case sets up
  psx_segment_miss_reset();
  // The third argument is reported as ra, and a last argument of 1 in the record_kind call gives
  // the kind "bios". Two of the three misses share physical address 0x11000.
  psx_segment_miss_record(0x00012000u, 0x80012000u, 1, 2, 3);
  psx_segment_miss_record_kind(0x00011000u, 0x80011000u, 4, 5, 6, 1);
  psx_segment_miss_record(0x00011000u, 0x80011000u, 7, 8, 9);
  // A tail longer than the log is cut to the three records there are, listed oldest first.
  ojson tail = ask("{\"cmd\":\"segment_misses\",\"tail\":10}");
  EXPECT_EQ(tail["total"], 3);
  EXPECT_EQ(tail["tail"], 3);
  EXPECT_EQ(seqs(tail["entries"]), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(tail["entries"][1]["kind"], "bios");
  EXPECT_EQ(tail["entries"][2]["ra"], "0x00000007");
  // Without a tail the misses are grouped by physical address. 0x11000 was recorded after 0x12000
  // but leads, because it was seen twice.
  ojson sum = ask("{\"cmd\":\"segment_misses\"}");
  ASSERT_EQ(sum["summary"].size(), 2u);
  EXPECT_EQ(sum["summary"][0]["pc"], "0x00011000");
  EXPECT_EQ(sum["summary"][0]["count"], 2);
  // These add 300 addresses seen once each, 302 in all. The summary stops at 200, and the address
  // seen twice must still lead it, so sorting has to come before the cut.
  for (uint32_t k = 0; k < 300; ++k) psx_segment_miss_record(0x00100000u + 4 * k, 0x80100000u + 4 * k, 0, 0, 0);
  EXPECT_EQ(ask("{\"cmd\":\"segment_misses\",\"tail\":0}")["summary"].size(), 200u);
  EXPECT_EQ(ask("{\"cmd\":\"segment_misses\"}")["summary"][0]["count"], 2) << "most frequent first";
  psx_segment_miss_reset();
}

// The sequence number, the table of distinct addresses and its count are cleared together. A count
// left above an empty table would list blank entries.
static void forget_unknown_dispatches() {
  s_unknown_seq = 0;
  std::memset(s_unknown_unique, 0, sizeof(DebugUniqueAddr) * 1024);
  s_unknown_unique_count = 0;
}

TEST(DebugGuestTrace, UnknownDispatchAndBiosCalls) {
  debug_test_server();  // booted first: its start-up resets what the case sets up
  forget_unknown_dispatches();
  // 0x1000 is recorded three times, 0x2000 twice and 0x3000 once, so 0x1000 leads the summary.
  for (uint32_t phys : {0x1000u, 0x2000u, 0x1000u, 0x1000u, 0x3000u, 0x2000u})
    psx_unknown_dispatch_record(phys | 0x80000000u, phys, 0, 0, 0);
  ojson first = ask("{\"cmd\":\"unknown_dispatch_log\"}");
  ASSERT_GE(first["summary"].size(), 3u);
  EXPECT_EQ(first["summary"][0]["phys"], "0x00001000");
  // A tail of zero, a negative one and one that is not a number are each treated as no tail, so
  // the reply is the summary again.
  for (const char* again : {"{\"cmd\":\"unknown_dispatch_log\",\"tail\":0}", "{\"cmd\":\"unknown_dispatch_log\",\"tail\":-3}",
                            "{\"cmd\":\"unknown_dispatch_log\",\"tail\":\"x\"}"})
    EXPECT_EQ(ask(again)["summary"], first["summary"]) << again;
  ojson tail = ask("{\"cmd\":\"unknown_dispatch_log\",\"tail\":2}");
  ASSERT_EQ(tail["entries"].size(), 2u);
  EXPECT_EQ(tail["entries"][1]["phys"], "0x00002000") << "oldest first, newest last";
  forget_unknown_dispatches();

  // The arguments used here are the table, the index and the function address. Two calls share
  // index 0 and two share table 0xB0, so each filter can be told from the other.
  psx_bioscall_record(0xA0, 0, 0x1234, 0, 0, 0, 0, 0);
  psx_bioscall_record(0xB0, 0, 0x2345, 0, 0, 0, 0, 0);
  psx_bioscall_record(0xB0, 7, 0x3456, 0, 0, 0, 0, 0);
  // Each reply is kept while the loop walks it (a range over a member of a temporary would outlive the reply).
  const ojson by_index = ask("{\"cmd\":\"bioscall_dump\",\"index\":0}");
  for (const auto& c : by_index["counts"]) EXPECT_EQ(c["index"], 0) << c.dump();
  const ojson by_table = ask("{\"cmd\":\"bioscall_dump\",\"table\":\"0xB0\"}");
  for (const auto& c : by_table["counts"]) EXPECT_EQ(c["table"], "0x000000B0") << c.dump();
  // The last three records are the calls above, and index 0 leaves two of them, the oldest first.
  ojson calls = ask("{\"cmd\":\"bioscall_dump\",\"tail\":3,\"index\":0}");
  ASSERT_EQ(calls["entries"].size(), 2u);
  EXPECT_EQ(calls["entries"][0]["func"], "0x00001234");
  // The decimal number 176 is 0xB0, so it selects the same table as the string form.
  EXPECT_EQ(ask("{\"cmd\":\"bioscall_dump\",\"tail\":3,\"table\":176}")["entries"].size(), 2u);
}

TEST(DebugGuestTrace, HleDumpWindow) {
  DebugTestServer& s = debug_test_server();
  psx_hle_ring_reset();
  // The calls run on a copy, so the server's own registers stay as they were.
  CPUState c = s.cpu;
  // Ten records more than the ring holds, so numbers 0 to 9 are overwritten and 10 is the oldest
  // left. Register 9 holds the function number, which repeats after 256 calls.
  for (uint32_t k = 0; k < PSX_HLE_RING_RECORDS + 10; ++k) {
    c.gpr[9] = k & 0xFF;
    c.gpr[4] = k;  // distinct arguments: no repeat folding
    bios_hle_dispatch(&c, 0xA0);
  }
  const uint64_t total = PSX_HLE_RING_RECORDS + 10;
  ojson head = ask("{\"cmd\":\"hle_dump\"}");
  EXPECT_EQ(head["total"], total);
  EXPECT_TRUE(head["backend"] == "LLE (recompiled BIOS)" || head["backend"] == "HLE (LLE fallback)");
  // A start beyond the newest record gives an empty list, not the tail.
  ojson beyond = ask("{\"cmd\":\"hle_dump\",\"tail\":5,\"since\":" + std::to_string(total + 3) + "}");
  EXPECT_TRUE(beyond["entries"].empty());
  // The start of 2 has been overwritten, so it is raised to 10. Function 16 is 0x10, and the first
  // kept record with that number is 16.
  ojson old = ask("{\"cmd\":\"hle_dump\",\"tail\":5,\"since\":2,\"fn\":16}");
  EXPECT_EQ(old["start"], 10);
  ASSERT_FALSE(old["entries"].empty());
  EXPECT_EQ(old["entries"][0]["seq"], 16) << "the first fn 0x10 record the ring keeps";
  for (const auto& e : old["entries"]) EXPECT_EQ(e["fn"], "0x10");
  ojson last = ask("{\"cmd\":\"hle_dump\",\"tail\":2}");
  EXPECT_EQ(seqs(last["entries"]), (std::vector<uint64_t>{total - 2, total - 1}));
  EXPECT_EQ(last["truncated"], 0);
  psx_hle_ring_reset();
}

TEST(DebugGuestTrace, FunctionTraceFilterAndFixedAnswers) {
  ask("{\"cmd\":\"fn_filter\",\"lo\":\"0x80010000\",\"hi\":\"0x80020000\"}");
  // Only hi is sent, so lo must keep the value from the request before.
  ojson f = ask("{\"cmd\":\"fn_filter\",\"hi\":\"80030000\"}");
  EXPECT_EQ(f["lo"], "0x80010000");
  EXPECT_EQ(f["hi"], "0x80030000");
  EXPECT_EQ(f["active"], 1);
  EXPECT_EQ(ask("{\"cmd\":\"fn_disable\"}")["active"], 0);
  ojson st = ask("{\"cmd\":\"fn_stats\"}");
  EXPECT_EQ(st["active"], 0);
  EXPECT_EQ(st["filter_lo"], "0x80010000") << "disabling keeps the bounds";
  EXPECT_EQ(st["entry_capacity"], 262144);
  ojson tail = ask("{\"cmd\":\"fn_entry_tail\",\"count\":1000}");
  EXPECT_TRUE(tail["entries"].empty());
  EXPECT_EQ(tail["emitted"], 0);
  EXPECT_EQ(ask("{\"cmd\":\"fn_entry_dump\",\"seq_lo\":5}")["seq_lo"], 5);
  EXPECT_EQ(ask("{\"cmd\":\"fn_exit_dump\"}")["total"], 0);
  EXPECT_EQ(ask("{\"cmd\":\"fn_clear\"}")["ok"], true);
  ojson miss = ask("{\"cmd\":\"dispatch_check\",\"addr\":\"0x80010000\"}");
  EXPECT_EQ(miss["found"], false);
  EXPECT_EQ(miss["total"], 0);
  EXPECT_EQ(ask("{\"cmd\":\"dispatch_check\",\"addr\":0}")["found"], true);
  EXPECT_EQ(ask("{\"cmd\":\"dispatch_tail\",\"count\":5}")["addrs"].size(), 0u);
  EXPECT_EQ(ask("{\"cmd\":\"card_mgr_trace\",\"count\":5}")["entries"].size(), 0u);
}

TEST(DebugGuestTrace, CallRetWatchRules) {
  // The upper bound is excluded, so equal bounds hold no address and the watch does not arm.
  ojson empty = ask("{\"cmd\":\"callret_watch\",\"lo\":\"80010000\",\"hi\":\"80010000\"}");
  EXPECT_EQ(empty["armed"], false);
  EXPECT_EQ(empty["note"], "empty window (hi <= lo) - NOT recording");
  // A valid window is set first, so that the refused request below has something to leave
  // unchanged.
  ask("{\"cmd\":\"callret_watch\",\"lo\":\"80010000\",\"hi\":\"80010100\"}");
  // The refusal still reports the window in force, so the caller can see that it is armed as
  // before.
  ojson lone = ask("{\"cmd\":\"callret_watch\",\"lo\":\"80020000\"}");
  EXPECT_EQ(lone["ok"], false);
  EXPECT_EQ(lone["error"], "lo without hi");
  EXPECT_EQ(lone["lo"], "0x80010000") << "window unchanged";
  EXPECT_EQ(lone["armed"], true);
  EXPECT_EQ(ask("{\"cmd\":\"callret_watch\",\"disarm\":0}")["armed"], true) << "disarm 0 falls through to the report";
  for (const char* off : {"{\"cmd\":\"callret_watch\",\"disarm\":true}", "{\"cmd\":\"callret_watch\",\"disarm\":1}"}) {
    // Armed again in each round. Otherwise the second spelling would find the watch already off
    // and prove nothing.
    ask("{\"cmd\":\"callret_watch\",\"lo\":\"80010000\",\"hi\":\"80010100\"}");
    ojson r = ask(off);
    EXPECT_EQ(r["armed"], false) << off;
    EXPECT_EQ(g_callret_hi, 0u) << off;
  }
  ask("{\"cmd\":\"callret_watch\",\"lo\":\"80010000\",\"hi\":\"80010100\"}");
  // Zero as lo is accepted without hi and disarms the watch, unlike the lone address refused
  // earlier.
  ojson legacy = ask("{\"cmd\":\"callret_watch\",\"lo\":0}");
  EXPECT_EQ(legacy["note"], "disarmed (legacy lo=0 spelling; prefer disarm=true)");
  EXPECT_EQ(g_callret_lo, 0u);
}

// A guest loop interpreted one instruction at a time: 100 calls from one site, s3 holding the call's number.
TEST(DebugGuestTrace, CallRetWatchListsTheLast64Calls) {
  DebugTestServer& s = debug_test_server();
  using namespace mips;
  // The loop starts at the JALR, 0x80010010. The BNE at 0x80010020 counts from its delay slot:
  // 0x80010024 - 5 * 4 gives that address. The code ends at 0x80010028, where the run below stops.
  put(0x80010000u, {ADDIU(t0, zero, 100), LUI(t1, 0x8001), ORI(t1, t1, 0x100), ADDU(s3, zero, zero),
                    JALR(ra, t1), NOP, ADDIU(s3, s3, 1), ADDIU(t0, t0, -1), BNE(t0, zero, -5), NOP});
  put(0x80010100u, {JR(ra), NOP});
  // The window holds one instruction, the JALR, because its upper bound is excluded.
  ask("{\"cmd\":\"callret_watch\",\"lo\":\"80010010\",\"hi\":\"80010014\"}");
  // The pump is stopped because the interpreter runs guest code on this thread.
  s.pumping.store(false);
  s.settle();
  CPUState c = s.cpu;
  const int precise = g_precise_mode;
  g_precise_mode = 1;  // calls transfer in the interpreter instead of looking for compiled callees
  uint32_t pc = 0x80010000u;
  // A full run takes about 800 steps, four to set up and eight per call. The limit of 2000 ends a
  // run that never reaches the stop address.
  for (int n = 0; n < 2000 && pc != 0x80010028u; ++n) {
    uint32_t next = pc + 4;
    // When the instruction reports a transfer, the next address is in c.pc; otherwise it is in
    // next, which starts as pc + 4.
    pc = exec_one_fetched(&c, pc, fetch_word(pc), &next) ? c.pc : next;
  }
  // The mode and the pump are restored before the assertion, because a failed ASSERT leaves the
  // case at once.
  g_precise_mode = precise;
  s.pumping.store(true);
  ASSERT_EQ(pc, 0x80010028u);
  ojson r = ask("{\"cmd\":\"callret_watch\"}");
  EXPECT_EQ(r["total"], 100);
  ASSERT_EQ(r["entries"].size(), 64u);
  // s3 starts at 0 and grows after each call, so the calls are numbered 0 to 99. The last 64 begin
  // at 36, which is 0x24, and end at 99, which is 0x63.
  EXPECT_EQ(r["entries"][0]["s3_b"], "0x00000024") << "call 36 first";
  EXPECT_EQ(r["entries"][63]["s3_b"], "0x00000063") << "call 99 last";
  EXPECT_EQ(r["entries"][0]["pc"], "0x80010010");
  EXPECT_EQ(r["entries"][0]["tgt"], "0x80010100");
  ask("{\"cmd\":\"callret_watch\",\"disarm\":true}");
}

TEST(DebugGuestTrace, InstructionFreezeAndCaptureSlots) {
  // The address is reduced to its physical form, and nth is 1 when it is left out.
  ojson f = ask("{\"cmd\":\"insn_freeze\",\"addr\":\"0x80010000\"}");
  EXPECT_EQ(f["freeze_addr"], "0x00010000");
  EXPECT_EQ(f["nth"], 1);
  EXPECT_EQ(ask("{\"cmd\":\"insn_freeze\",\"nth\":3}")["freeze_addr"], "0x00010000") << "no addr keeps it";
  ojson st = ask("{\"cmd\":\"insn_freeze_status\"}");
  EXPECT_EQ(st["nth"], 3);
  EXPECT_EQ(st["frozen"], 0);
  // The target keeps its segment bits, unlike the freeze address above.
  EXPECT_EQ(ask("{\"cmd\":\"insn_freeze_target\",\"target\":\"80012345\"}")["freeze_on_target"], "0x80012345");
  ojson snap = ask("{\"cmd\":\"insn_freeze_snapshot\"}");
  // Nothing has been frozen, so the snapshot is marked invalid and its registers read as zero. The
  // target set just before is still reported.
  EXPECT_EQ(snap["valid"], 0);
  EXPECT_EQ(snap["target"], "0x80012345");
  ASSERT_EQ(snap["regs"].size(), 32u);
  EXPECT_EQ(snap["regs"].begin().key(), "zero");
  EXPECT_EQ((--snap["regs"].end()).key(), "ra");
  for (const auto& v : snap["regs"]) EXPECT_EQ(v, "0x00000000");
  ask("{\"cmd\":\"insn_freeze\",\"addr\":0,\"nth\":0}");

  ojson armed = ask("{\"cmd\":\"s3_smear_watch\",\"lo\":\"80010000\",\"hi\":\"80010100\"}");
  EXPECT_EQ(armed["armed"], true);
  // The window and the exclusion are taken only together with lo, so both values sent here are
  // ignored.
  ojson same = ask("{\"cmd\":\"s3_smear_watch\",\"hi\":\"1\",\"excl\":\"5\"}");
  EXPECT_EQ(same["hi"], "0x80010100") << "without lo nothing changes";
  EXPECT_EQ(same["excl"], "0x00000000");
  ask("{\"cmd\":\"s3_smear_watch\",\"lo\":0}");
  EXPECT_EQ(ask("{\"cmd\":\"ra_load_watch\",\"value\":\"8001ABCD\"}")["watch"], "0x8001ABCD");
  EXPECT_EQ(ask("{\"cmd\":\"ra_load_watch\"}")["regs"].size(), 32u);
  ojson gate = ask("{\"cmd\":\"dirty_insn_gate\",\"lo\":\"80010000\"}");
  EXPECT_EQ(gate["gate_lo"], "0x80010000");
  // Each bound can be set by itself: sending hi leaves the lo from the request before.
  EXPECT_EQ(ask("{\"cmd\":\"dirty_insn_gate\",\"hi\":\"80020000\"}")["gate_lo"], "0x80010000");
}

// The boot write-ring switch as debug_server_init reads it, reported by wtrace_boot_stats.
TEST(DebugWatchCommands, BootRangeSwitchIsReported) {
  debug_test_server();  // booted first: its start-up resets what the case sets up
  struct Case {
    const char* text;
    int ranges;
    const char* error;
  };
  // The order matters: the valid range comes second and must clear the error left by the first. In
  // "10-10" the bounds are equal, so no range is added and the error names it as range 1.
  for (const Case& c : {Case{"10-10", 0, "range 1: hi must exceed lo (physical)"}, Case{"80010000-80010010", 1, ""}}) {
    wtrace_apply_env_ranges(c.text);
    ojson st = ask("{\"cmd\":\"wtrace_boot_stats\"}");
    EXPECT_EQ(st["env_ranges"], c.ranges) << c.text;
    EXPECT_EQ(st["env_error"], c.error) << c.text;
    // Both statistics commands must report the same error text.
    EXPECT_EQ(ask("{\"cmd\":\"wtrace_trans_stats\"}")["env_error"], c.error) << c.text;
  }
  // A null pointer is what getenv returns for a variable that is not set.
  wtrace_apply_env_ranges(nullptr);
}
