// Lockstep shadow: the recorded trace, replay mismatches and the shadow protocol, the bus taking part, and the
// function-lockstep report.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/psx_memory.h"
#include "cpu/lockstep_api.h"

namespace {

// Drives the shadow at three levels: the read and write hooks called directly, the psx bus
// functions that feed them, and the leader and function entry points that record a compiled run
// and check it against the interpreter. A recording fills one trace, and a replay then walks it in
// order, answers reads from it and keeps the first mismatch for the report. The mode, the trace
// and the suppression count are global, so a recording must be closed before a replay can begin,
// and the fixture resets the state around each test.
constexpr uint32_t A = 0x80010000, B = 0x80010004, C = 0x80010008;

// One bus access fed to a hook. For a recorded read, value is what the hook is told memory held;
// in a replay the trace supplies the answer, so the read entries below pass 0 there.
struct Op {
  bool write;
  int size;
  uint32_t address, value;
};

class Lockstep : public ::testing::Test {
 protected:
  void SetUp() override { ls_test_reset(); }
  void TearDown() override {
    // The suppression count is drained apart from the reset because a test may end with a level
    // still open, as ProtocolRefusesWhatItCannotDo does. Left above zero, it would keep a later
    // test's bus accesses out of the trace.
    ls_test_reset();
    while (g_ls_suppress_record) ls_suppress_end();
  }
  // Feeds the operations to whichever mode is active, recording or replay, and returns the answer
  // to the last read. Writes leave that answer alone, and a list without reads gives 0.
  static uint32_t run(const std::vector<Op>& ops) {
    uint32_t last = 0;
    for (const Op& o : ops) {
      if (o.write) ls_write_hook(o.address, o.size, o.value);
      else last = ls_read_hook(o.address, o.size, o.value);
    }
    return last;
  }
  // Returns void because the ASSERT macros need it; a failure in here leaves this helper but not
  // the calling test.
  static void record(const std::vector<Op>& ops) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    run(ops);
    // exc starts at 1 so that the 0 expected below proves the call wrote it.
    uint32_t n = 0, exc = 1;
    ASSERT_EQ(ls_shadow_record_end(&n, &exc), 1);
    ASSERT_EQ(n, ops.size());
    ASSERT_EQ(exc, 0u);
  }
};

TEST_F(Lockstep, OverflowDropsTheExtraOperationAndRefusesReplay) {
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  // The <= makes one operation more than the trace holds. Addresses cycle through 256 words,
  // 0x80010000 to 0x800103FC, so the count alone causes the overflow.
  for (uint32_t i = 0; i <= LS_TRACE_CAPACITY; ++i) ls_read_hook(A + 4 * (i & 0xFF), 4, i);
  EXPECT_EQ(g_ls_mode, 1) << "recording continues after the overflow";
  uint32_t n = 0;
  EXPECT_EQ(ls_shadow_record_end(&n, nullptr), 0);
  // The count is still reported on a failed end, and it stops at the capacity rather than at the
  // number of operations attempted.
  EXPECT_EQ(n, LS_TRACE_CAPACITY);
  EXPECT_EQ(ls_shadow_replay_begin(), 0);
}

TEST_F(Lockstep, ReplayReportsTheFirstDifference) {
  const std::vector<Op> recorded = {{false, 4, A, 11}, {true, 4, B, 22}, {false, 2, C, 33}};
  const struct {
    const char* name;
    std::vector<Op> replay;
    int result;
    // Kind 1 is a read that does not fit the record, 2 a write to another address, 3 a write of
    // another value, 0 no differing operation. For kinds 1 and 2, expected is the replayed address
    // and actual the recorded one, so a mere size difference shows A twice; for kind 3 they are
    // the values, 99 replayed against 22 recorded. An address or size mismatch consumes nothing, a
    // value mismatch does. A wrong operation count fails the replay with kind 0.
    uint32_t consumed, kind, address, expected, actual;
  } cases[] = {
      {"the same operations match", recorded, 1, 3, 0, 0, 0, 0},
      {"a read of another size", {{false, 2, A, 0}}, 0, 0, 1, A, A, A},
      {"a read of another address", {{false, 4, C, 0}}, 0, 0, 1, C, C, A},
      {"a different value is consumed and the next record still compares",
       {{false, 4, A, 0}, {true, 4, B, 99}, {false, 2, C, 0}}, 0, 3, 3, B, 99, 22},
      {"a write to another address", {{false, 4, A, 0}, {true, 4, C, 22}}, 0, 1, 2, C, C, B},
      {"one operation fewer", {{false, 4, A, 0}, {true, 4, B, 22}}, 0, 2, 0, 0, 0, 0},
      {"one operation more", {recorded[0], recorded[1], recorded[2], {false, 4, A, 0}}, 0, 3, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    record(recorded);
    ASSERT_EQ(ls_shadow_replay_begin(), 1) << c.name;
    EXPECT_EQ(g_ls_replay_active, 1);
    // A mismatch is reported with the pc set here, which the check on pc below relies on.
    ls_set_current_pc(0x80020000);
    uint32_t first_read = 0;
    for (size_t i = 0; i < c.replay.size(); ++i) {
      // Operations go in one at a time so the answer to the first read can be kept; after a
      // mismatch the rest still run and must not replace the first report.
      const uint32_t v = run({c.replay[i]});
      if (i == 0) first_read = v;
    }
    if (c.kind == 1) {
      EXPECT_EQ(first_read, 0u) << c.name << ": a mismatched read gets 0";
    } else if (!c.replay[0].write) {
      EXPECT_EQ(first_read, 11u) << c.name << ": reads are answered from the trace";
    }
    // The 9s are values no case expects, so an output left unwritten fails the comparison.
    uint32_t consumed = 9, kind = 9, pc = 0, address = 0, expected = 0, actual = 0;
    EXPECT_EQ(ls_shadow_replay_end(&consumed, &kind, &pc, &address, &expected, &actual), c.result) << c.name;
    EXPECT_EQ(consumed, c.consumed) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(address, c.address) << c.name;
    EXPECT_EQ(expected, c.expected) << c.name;
    EXPECT_EQ(actual, c.actual) << c.name;
    if (c.kind) {
      EXPECT_EQ(pc, 0x80020000u) << c.name;
    }
    // Both flags must be clear after a failed replay too, or the next case could not start its
    // recording.
    EXPECT_EQ(g_ls_mode | g_ls_replay_active, 0) << c.name;
  }
}

TEST_F(Lockstep, ProtocolRefusesWhatItCannotDo) {
  uint32_t consumed = 77;
  EXPECT_EQ(ls_shadow_replay_end(&consumed, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(consumed, 77u) << "nothing written without a replay";
  EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0);

  // The two refused calls must leave this recording open: the exception noted after them still has
  // to show up in its result.
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  EXPECT_EQ(ls_shadow_record_begin(), 0) << "already recording";
  EXPECT_EQ(ls_shadow_replay_begin(), 0) << "a recording is open";
  ls_note_exception_entry();
  ls_shadow_record_unreplayable();
  uint32_t exc = 0;
  EXPECT_EQ(ls_shadow_record_end(nullptr, &exc), 0) << "unreplayable";
  EXPECT_EQ(exc, 1u);
  EXPECT_EQ(ls_shadow_replay_begin(), 0);

  // A trace that was refused for replay does not block a new recording.
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  ls_shadow_abort();
  EXPECT_EQ(g_ls_mode, 0);
  EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0) << "aborted";

  ls_suppress_end();
  EXPECT_EQ(g_ls_suppress_record, 0) << "the counter never goes below 0";
  // Suppression nests: two begins and one end leave one level open, which TearDown closes.
  ls_suppress_begin();
  ls_suppress_begin();
  ls_suppress_end();
  EXPECT_EQ(g_ls_suppress_record, 1);
}

TEST_F(Lockstep, TheBusRecordsAndReplaysWithoutTouchingMemory) {
  psx_write_word_raw(A, 5);
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  const uint32_t v = psx_read_word(A);
  psx_write_word(B, v + 1);
  ls_suppress_begin();
  psx_read_word(C);  // not recorded
  ls_suppress_end();
  uint32_t n = 0;
  ASSERT_EQ(ls_shadow_record_end(&n, nullptr), 1);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(psx_read_word_raw(B), 6u) << "the recorded run stores as usual";

  psx_write_word_raw(A, 100);  // the second run must see the recorded value, not memory
  // B is cleared so that a replayed store leaking through would show as 6 instead of 0.
  psx_write_word_raw(B, 0);
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  const uint32_t w = psx_read_word(A);
  // The replayed read gives 5, so this stores 6 as recorded and the replay matches; with memory's
  // 100 it would store 101 and be reported.
  psx_write_word(B, w + 1);
  uint32_t consumed = 0, kind = 9;
  EXPECT_EQ(ls_shadow_replay_end(&consumed, &kind, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(psx_read_word_raw(B), 0u) << "a replayed write never reaches memory";
}

// Collects key names in order of appearance, so comparing the list also pins the key order. String
// values such as "gpr" are not followed by a colon and do not match; a key with digits or capitals
// would be missed.
std::vector<std::string> keys_of(const std::string& json) {
  std::vector<std::string> keys;
  const std::regex key("\"([a-z_]+)\":");
  // The iterator keeps referring to the regex and the text, so key has to be a named object that
  // outlives the loop.
  for (auto it = std::sregex_iterator(json.begin(), json.end(), key); it != std::sregex_iterator(); ++it)
    keys.push_back((*it)[1]);
  return keys;
}

TEST_F(Lockstep, FunctionReportNamesTheFirstDifferingRegister) {
  // A compiled call whose first block is also its end: the replay has nothing to step, so the comparison of
  // the final registers decides.
  ls_func_set_window(0, 0xFFFFFFFF);
  CPUState entry{};
  entry.gpr[4] = 7;
  // The order is enter, leader, exit: the leader opens the recording from the entry registers, and
  // the exit closes it and compares. Leaders take the physical address, 0x00010000 here, while
  // enter and exit take the full one.
  ls_func_enter(A, 1);
  ls_at_leader(A & 0x1FFFFFFF, &entry);
  EXPECT_EQ(g_ls_mode, 1);
  CPUState compiled = entry;
  compiled.pc = A;
  // Registers 9 and 12 both differ from the entry state, but the report names only the lower one,
  // with 0 expected and 1 found.
  compiled.gpr[9] = 1;
  compiled.gpr[12] = 2;
  ls_func_exit(A, &compiled, 1);
  EXPECT_EQ(g_ls_mode, 0);

  char buf[2048];
  const int n = ls_get_func_json(buf, sizeof buf);
  const std::string json(buf);
  ASSERT_EQ(n, (int)json.size());
  EXPECT_EQ(keys_of(json),
            (std::vector<std::string>{"found", "kind", "frame", "entry", "pc", "addr", "interp_expected",
                                      "compiled_actual", "reg", "segments_checked", "skipped_irq",
                                      "skipped_overflow", "skipped_unhandled", "skipped_conflict",
                                      "skipped_disabled", "window", "trace_ops", "replay_ops", "steps", "div_idx",
                                      "trace"}));
  EXPECT_NE(json.find("\"found\":1,\"kind\":\"gpr\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"interp_expected\":\"0x00000000\",\"compiled_actual\":\"0x00000001\",\"reg\":9"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"segments_checked\":1,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"window\":[0,4294967295]"), std::string::npos) << json;
  // The closing brackets show that the report was not cut off by the buffer.
  EXPECT_EQ(json.substr(json.size() - 2), "]}");

  // Sixteen bytes hold 15 characters and the terminator, while the return value is still the full
  // length.
  char small[16];
  EXPECT_EQ(ls_get_func_json(small, sizeof small), n) << "snprintf semantics";
  EXPECT_EQ(std::string(small), json.substr(0, sizeof small - 1));

}

// lw t0, 0(a0); addiu t0, t0, 1; sw t0, 4(a0); jr ra; nop  at F, and the same function as compiled code runs
// it: the bus traffic and the registers it leaves. `bump` is what the compiled copy adds (1 is faithful).
constexpr uint32_t F = 0x80030000, DATA = 0x80031000, RA = 0x80030100;
// The data word is 41 (0x29), so the interpreter stores 42 (0x2A) at 0x80031004, from the sw at
// 0x80030008. A bump of 2 stores 43 (0x2B) instead.
void guest_function() {
  const uint32_t words[] = {0x8C880000, 0x25080001, 0xAC880004, 0x03E00008, 0x00000000};
  for (uint32_t i = 0; i < 5; ++i) psx_write_word_raw(F + 4 * i, words[i]);
  psx_write_word_raw(DATA, 41);
}
// A context with the bus as its six access functions, as the program entry installs them.
CPUState guest_context() {
  CPUState ctx;
  psx_cpu_state_init(&ctx);
  ctx.gpr[4] = DATA;
  ctx.gpr[31] = RA;
  return ctx;
}
// Goes through the psx bus functions, not the raw ones, so that the open recording sees one read
// and one write. It ends with pc at the return address, as jr ra leaves it.
void compiled_copy(CPUState& ctx, uint32_t bump) {
  const uint32_t v = psx_read_word(ctx.gpr[4]);
  ctx.gpr[8] = v + bump;
  psx_write_word(ctx.gpr[4] + 4, ctx.gpr[8]);
  ctx.pc = ctx.gpr[31];
}

TEST_F(Lockstep, CompiledFunctionAgainstItsInterpreterReplay) {
  guest_function();
  ls_func_set_window(0, 0xFFFFFFFF);
  // The faithful copy goes first: nothing resets the report between the passes, and the first one
  // expects no divergence and exactly one checked segment.
  for (uint32_t bump : {1u, 2u}) {
    CPUState ctx = guest_context();
    ls_func_enter(F, 1);
    ls_at_leader(F & 0x1FFFFFFF, &ctx);
    compiled_copy(ctx, bump);
    ls_func_exit(F, &ctx, 1);
    char buf[2048];
    ls_get_func_json(buf, sizeof buf);
    const std::string json(buf);
    if (bump == 1) {
      EXPECT_NE(json.find("\"found\":0,"), std::string::npos) << json;
      EXPECT_NE(json.find("\"segments_checked\":1,"), std::string::npos) << json;
    } else {
      // t0 differs as well, 42 against 43, but the store is met during the replay, before the
      // final registers are compared.
      EXPECT_NE(json.find("\"found\":1,\"kind\":\"write-val\""), std::string::npos) << json;
      EXPECT_NE(json.find("\"pc\":\"0x80030008\",\"addr\":\"0x80031004\""), std::string::npos) << json;
      EXPECT_NE(json.find("\"interp_expected\":\"0x0000002A\",\"compiled_actual\":\"0x0000002B\""),
                std::string::npos)
          << json;
      // The trace lists the accesses of the compiled run, hence 2B in the write.
      EXPECT_NE(json.find("\"trace\":[\"R4:80031000=00000029\",\"W4:80031004=0000002B\"]"), std::string::npos)
          << json;
    }
  }
}

TEST_F(Lockstep, BlockReplayedAtTheNextLeader) {
  guest_function();
  ls_set_window(0, 0xFFFFFFFF);
  for (uint32_t bump : {1u, 2u}) {
    CPUState ctx = guest_context();
    ls_at_leader(F & 0x1FFFFFFF, &ctx);  // the block lw / addiu / sw, then the leader of jr ra
    compiled_copy(ctx, bump);
    // Reaching the next leader, 0x8003000C, is what ends the block and triggers its replay; there
    // is no exit call as in the function variant.
    ls_at_leader((F + 12) & 0x1FFFFFFF, &ctx);
    char buf[2048];
    ls_get_diverge_json(buf, sizeof buf);
    const std::string json(buf);
    if (bump == 1) {
      EXPECT_NE(json.find("\"found\":0,"), std::string::npos) << json;
      EXPECT_NE(json.find("\"blocks_checked\":1,"), std::string::npos) << json;
    } else {
      EXPECT_NE(json.find("\"found\":1,\"kind\":\"write-val\""), std::string::npos) << json;
      // The block is named by the physical address given to the leader, while pc and addr keep
      // their 0x80 prefix.
      EXPECT_NE(json.find("\"block\":\"0x00030000\",\"pc\":\"0x80030008\",\"addr\":\"0x80031004\""),
                std::string::npos)
          << json;
    }
  }
}

// Runs on freshly reset state, so it also shows that the full set of keys is present when nothing
// has diverged.
TEST_F(Lockstep, BlockReportKeyOrder) {
  char buf[1024];
  ls_get_diverge_json(buf, sizeof buf);
  EXPECT_EQ(keys_of(buf), (std::vector<std::string>{"found", "kind", "frame", "block", "pc", "addr",
                                                     "interp_expected", "compiled_actual", "reg",
                                                     "blocks_checked", "window", "div_idx", "trace"}));
  EXPECT_NE(std::string(buf).find("\"kind\":\"none\""), std::string::npos) << buf;
}

}  // namespace
