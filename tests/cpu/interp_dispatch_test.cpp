// The dirty-RAM dispatcher: what it accepts, where interpreted runs stop, the guards, the bounded span runner, and
// the call protocol between interpreted code and compiled title code.
#include "cpu/interp_fixture.h"
#include "core/code_tracking.h"

using namespace mips;

namespace {

// Physical 0x30000 and 0x40000, both above the 0x10000 region floor that the fixture sets. 0x40000
// is also the RAM offset install_title copies from and registers.
constexpr uint32_t kCode = 0x80030000u, kTitleFn = 0x80040000u;

// A compiled title function at kTitleFn whose behaviour each test picks.
void (*g_title_behaviour)(CPUState*) = nullptr;
int g_title_runs = 0;
// Counts the entry before running the behaviour, so a test can tell that the compiled body ran
// even when no behaviour is set; in that case pc stays as the caller left it.
void title_body(CPUState* c) {
  g_title_runs++;
  if (g_title_behaviour) g_title_behaviour(c);
}

// One slot for each of the 64 words in the 0x100-byte function, plus one. The module keeps
// pointers to these tables, so they are static and outlive the call that installs them.
uint16_t s_index[0x100 / 4 + 1];
PsxGameDispatchEntry s_entries[1];
PsxCodeRange s_ranges[1];
PsxGameModule s_module;
uint8_t s_image[0x100];

}  // namespace

class DirtyDispatchTest : public InterpTest {
 public:
  // Gives each of the 64 words its own immediate, then snapshots them, so RAM and the registered
  // image agree until a test writes over the function. The snapshot must follow the puts, or the
  // two would differ from the start.
  void install_title() {
    for (uint32_t i = 0; i < 0x100; i += 4) put(kTitleFn + i, {ADDIU(v0, v0, int32_t(i))});
    std::memcpy(s_image, g_psx_ram + 0x40000, sizeof s_image);
    dirty_ram_register_text_image(0x40000, s_image, sizeof s_image);
    std::memset(s_index, 0, sizeof s_index);
    s_index[0] = 1;
    s_entries[0] = PsxGameDispatchEntry{kTitleFn, 0, 0, 1, title_body, 0};
    s_ranges[0] = PsxCodeRange{kTitleFn, 0x100};
    s_module = PsxGameModule{0x40000, 0x100, s_index, s_entries, 1, s_ranges, 1};
    psx_game_module_install(&s_module);
    g_title_runs = 0;
  }
  // Drops the behaviour and the registered image so neither reaches the next test; the base class
  // then removes the module.
  void TearDown() override {
    g_title_behaviour = nullptr;
    dirty_ram_register_text_image(0, nullptr, 0);
    InterpTest::TearDown();
  }
};

// The fine depth is the last one accepted, and one more ends the process. A request of 10 still
// permits depth 32, so small values are raised to a minimum, while 300 is taken as given.
TEST_F(DirtyDispatchTest, RecursionGuard) {
  struct Case {
    const char* env;
    int fine_depth;
  } cases[] = {{"10", 32}, {"", 256}, {"300", 300}};
  // A refused first word makes the dispatch at the limit return 0 without running anything, so
  // only the depth check decides the outcome.
  put(kCode, {0x41000000u});
  for (const Case& c : cases) {
    setenv("PSX_RECURSION_LIMIT", c.env, 1);
    // Must follow setenv, so that the next dispatch works with the new limit.
    dirty_ram_dispatch_env_reset();
    g_psx_dispatch_depth = c.fine_depth;
    EXPECT_EQ(dirty_ram_dispatch(&ctx, kCode, 0), 0) << c.env << ": the limit itself is allowed";
    g_psx_dispatch_depth = c.fine_depth + 1;
    // The death test runs the call in a child process, so its exit leaves the test's own state
    // alone.
    EXPECT_EXIT(dirty_ram_dispatch(&ctx, kCode, 0), ::testing::ExitedWithCode(1),
                "dispatch recursion guard tripped")
        << c.env;
  }
  g_psx_dispatch_depth = 0;
}

TEST_F(DirtyDispatchTest, WhatItAccepts) {
  // Nothing runs where the first word is refused; a clean kernel-area word above a low region floor is taken
  // when it looks like code, and marked as executed.
  put(kCode, {0x41000000u});
  EXPECT_EQ(dirty_ram_dispatch(&ctx, kCode, 0), 0) << "a refused first instruction";
  EXPECT_EQ(dirty_ram_dispatch(&ctx, 0x1F800000u, 0), 0) << "scratchpad holds no code";
  put(kCode, {0xFC000000u});
  // BEV (bit 22) is clear, so the exception goes to the RAM vector 0x80000080 rather than the ROM
  // one.
  ctx.cop0[12] = 0x0000000Du;
  EXPECT_EQ(dirty_ram_dispatch(&ctx, kCode, 0), 1) << "a reserved instruction is the guest's exception";
  EXPECT_EQ(ctx.pc, 0x80000080u);
  EXPECT_EQ(ctx.cop0[14], kCode);
  EXPECT_EQ((ctx.cop0[13] >> 2) & 31, 10u);
  // Lowering the floor from 0x10000 to 0x8000 puts 0x9000 above it, although that page has not
  // been marked as changed.
  g_overlay_region_floor = 0x8000;
  code_check_words_take();
  put(0x80009000u, {0xFFFFFFFFu});
  EXPECT_EQ(dirty_ram_dispatch(&ctx, 0x80009000u, 0), 0);
  put(0x80009000u, {ADDIU(v0, v0, 3)});
  EXPECT_EQ(dirty_ram_dispatch(&ctx, 0x80009000u, 0), 1);
  EXPECT_EQ(ctx.gpr[v0], 3u);
  EXPECT_EQ(ctx.pc, 0x8000A000u) << "the page now counts as code; the next, clean page ends the run";
  const uint32_t* exec = reinterpret_cast<const uint32_t*>(g_dirty_ram_exec_pc_bitmap);
  // One bit per instruction word: 32 words cover 128 bytes, hence the shift by 7. 0x9000 gives
  // element 0x120, bit 0.
  EXPECT_TRUE(exec[0x9000 >> 7] & (1u << ((0x9000 >> 2) & 31)));
}

TEST_F(DirtyDispatchTest, RunStopsAtTheExpectedReturnAddress) {
  put(kCode, {ADDIU(v0, v0, 1), ADDIU(v0, v0, 1), ADDIU(v0, v0, 1)});
  // The stop address is exclusive: the words at +0 and +4 run, and the third ADDIU at +8 does not.
  EXPECT_EQ(dirty_ram_dispatch(&ctx, kCode, kCode + 8), 1);
  EXPECT_EQ(ctx.pc, kCode + 8);
  EXPECT_EQ(ctx.gpr[v0], 2u);
}

TEST_F(DirtyDispatchTest, PendingLoadLandsWhenTheRunStops) {
  // The page at 0x200 lies below the floor, so it has to be marked as changed before the
  // dispatcher interprets it. Kernel code is needed here because only there does a load have a
  // delay slot.
  dirty_ram_mark_kernel_write(0x200);
  put(0x80000200u, {JR(ra), LW(t0, 0, a0)});
  put(0x80001000u, {0xCAFEF00Du});
  ctx.gpr[a0] = 0x80001000u;
  // JR goes straight to the stop address, so no instruction follows the LW in its delay slot. The
  // run itself has to commit the loaded value before it returns.
  ctx.gpr[ra] = kCode;
  ASSERT_EQ(dirty_ram_dispatch(&ctx, 0x80000200u, kCode), 1);
  EXPECT_EQ(ctx.pc, kCode);
  EXPECT_EQ(ctx.gpr[t0], 0xCAFEF00Du);
  EXPECT_EQ(s_ld_pend_armed, 0);
}

TEST_F(DirtyDispatchTest, InstructionGuardYields) {
  // The branch targets itself (kCode + 4 - 4) and its delay slot runs with it, so the loop can
  // only be left by the guard, with pc at kCode.
  put(kCode, {BEQ(zero, zero, -1), NOP});
  uint64_t n0 = g_dirty_ram_insns_run, y0 = g_dirty_ram_guard_yields;
  ASSERT_EQ(dirty_ram_dispatch(&ctx, kCode, 0), 1);
  EXPECT_EQ(g_dirty_ram_insns_run - n0, 1000000u);
  EXPECT_EQ(g_dirty_ram_guard_yields, y0 + 1);
  EXPECT_EQ(ctx.pc, kCode) << "the caller's dispatcher continues at the next instruction";
  EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
}

TEST_F(DirtyDispatchTest, UnsupportedMidRunEndsItAndSaysSo) {
  put(kCode, {ADDIU(v0, v0, 1), 0x41000000u /* BC0F */});
  uint64_t m0 = g_dirty_ram_unsupported_midblock;
  ::testing::internal::CaptureStderr();
  // The result is 1 because the ADDIU already ran. A refused first word gives 0 instead, which
  // tells the caller that nothing was executed.
  ASSERT_EQ(dirty_ram_dispatch(&ctx, kCode, 0), 1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(g_dirty_ram_unsupported_midblock, m0 + 1);
  EXPECT_EQ(g_dirty_ram_last_unsupported_pc, kCode + 4);
  EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "COP0 op");
  EXPECT_NE(err.find("0x41000000"), std::string::npos) << err;
  // The first newline is also the last character. The check above has already established that err
  // is not empty.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
}

TEST_F(DirtyDispatchTest, SpanRunner) {
  // In order: a misaligned start, the scratchpad, an end below its start, ends in different
  // segments, and an address beyond RAM. All share failure reason 6.
  struct Bad {
    uint32_t start, end;
  } bad[] = {{0x80030002u, 0x80030010u}, {0x1F800000u, 0x1F800010u}, {0x80030010u, 0x80030000u},
             {0x80030000u, 0xA0030010u}, {0x80900000u, 0x80900010u}};
  for (const Bad& b : bad) {
    EXPECT_EQ(dirty_ram_run_span(&ctx, b.start, b.end, 1000), 0) << std::hex << b.start;
    DirtyRamSpanFailure f{};
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 6u) << std::hex << b.start;
  }
  uint64_t n0 = g_dirty_ram_insns_run;
  EXPECT_EQ(dirty_ram_run_span(&ctx, kCode, kCode, 0), 1) << "an empty span succeeds at once";
  EXPECT_EQ(g_dirty_ram_insns_run, n0);

  // The BEQ at +4 jumps to +16 and its delay slot still runs, so v0 becomes 5 + 1 + 2 = 8 and the
  // 100 is skipped. The end, +20, is one past the last word.
  put(kCode, {ADDIU(v0, v0, 5), BEQ(zero, zero, 2), ADDIU(v0, v0, 1), ADDIU(v0, v0, 100), ADDIU(v0, v0, 2)});
  EXPECT_EQ(dirty_ram_run_span(&ctx, kCode, kCode + 20, 1000), 1);
  EXPECT_EQ(ctx.gpr[v0], 8u);
  // Non-zero start values, so that the zeros below must come from the getter.
  uint32_t lo = 1, hi = 1;
  dirty_ram_span_get(&lo, &hi);
  EXPECT_EQ(lo | hi, 0u) << "the span is cleared afterwards";

  // A loop inside the span that never reaches its end, so only the budget of 100 can stop it.
  put(kCode, {BEQ(zero, zero, -1), NOP});
  EXPECT_EQ(dirty_ram_run_span(&ctx, kCode, kCode + 8, 100), 0);
  DirtyRamSpanFailure f{};
  dirty_ram_span_last_failure(&f);
  EXPECT_EQ(f.reason, 4u) << "over budget";
  EXPECT_GT(f.insns, 100u);
}

TEST_F(DirtyDispatchTest, CallIntoCompiledTitleCodeContinuesAtTheReturnAddress) {
  install_title();
  g_title_behaviour = [](CPUState* c) {
    c->gpr[v0] = 42;
    c->pc = c->gpr[ra];  // JR ra
  };
  // JAL links kCode + 8, past its delay slot. The compiled body returns there and the same run
  // goes on: v1 = 42 + 1, then it stops at +12.
  put(kCode, {JAL(kTitleFn), NOP, ADDIU(v1, v0, 1), NOP});
  ASSERT_EQ(dirty_ram_dispatch(&ctx, kCode, kCode + 12), 1);
  EXPECT_EQ(g_title_runs, 1) << "the callee ran compiled";
  EXPECT_EQ(ctx.gpr[v1], 43u);
  EXPECT_EQ(ctx.pc, kCode + 12);
}

TEST_F(DirtyDispatchTest, CalleeReturningOnAnotherStackBails) {
  install_title();
  // Returning with sp 16 lower than at the call means that this is not the matching return. The
  // interpreter then raises the bail flag and leaves the run instead of continuing after the call.
  g_title_behaviour = [](CPUState* c) {
    c->gpr[sp] -= 16;
    c->pc = 0;
  };
  ctx.gpr[sp] = 0x801FF000u;
  put(kCode, {JAL(kTitleFn), NOP, ADDIU(v1, v0, 1)});
  uint64_t first = g_psx_bail_first;
  ASSERT_EQ(dirty_ram_dispatch(&ctx, kCode, 0), 1);
  EXPECT_EQ(g_psx_bail_first, first + 1);
  EXPECT_EQ(g_psx_call_bail, 1);
  EXPECT_EQ(ctx.pc, kCode + 8) << "pc = ra";
  EXPECT_EQ(ctx.gpr[v1], 0u) << "nothing after the call ran";
  g_psx_call_bail = 0;
}

namespace {
// Uses 96 KiB of host stack before entering compiled code, more than the 64 KiB limit set below.
// The volatile writes and noinline keep the frame real, and reading pad after the call keeps it
// alive during the call. The two ones cancel the -2, so the result is that of
// interp_enter_compiled.
int __attribute__((noinline)) enter_deep(CPUState* c, uint32_t target) {
  volatile char pad[96 * 1024];
  pad[0] = 1;
  pad[sizeof pad - 1] = 1;
  return interp_enter_compiled(c, target) + pad[0] + pad[sizeof pad - 1] - 2;
}
}  // namespace

TEST_F(DirtyDispatchTest, HostStackGuardFlattensDeepMixedCalls) {
  install_title();
  ASSERT_GT(dirty_ram_host_stack_in_use(), 0u) << "the platform layer knows this thread's stack";
  setenv("PSX_MIXED_STACK_KB", "64", 1);
  dirty_ram_dispatch_env_reset();
  // The result is 1 although the body did not run: pc holds the target and the bail flag asks the
  // callers to unwind, so the function can be entered later from a shallower stack.
  ASSERT_EQ(enter_deep(&ctx, kTitleFn), 1);
  EXPECT_EQ(g_psx_call_bail, 1);
  EXPECT_EQ(ctx.pc, kTitleFn);
  EXPECT_EQ(g_title_runs, 0);
  // Cleared by hand, because the next part checks that the flag stays down.
  g_psx_call_bail = 0;

  setenv("PSX_MIXED_OWNER", "0", 1);
  dirty_ram_dispatch_env_reset();
  EXPECT_EQ(enter_deep(&ctx, kTitleFn), 1);
  EXPECT_EQ(g_psx_call_bail, 0) << "the guard is off";
  EXPECT_EQ(g_title_runs, 1);
  EXPECT_EQ(interp_enter_compiled(&ctx, kCode), 0) << "not compiled code";
}

TEST_F(DirtyDispatchTest, ExceptionReturnSentinelOutsideAHandler) {
  uint64_t reach = g_sentinel_reach_dirty;
  // A non-zero pc beforehand, so the zero checked below must have been written by the dispatcher.
  ctx.pc = 0x1234;
  EXPECT_EQ(dirty_ram_dispatch(&ctx, 0x80000048u, 0), 1);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(g_sentinel_reach_dirty, reach + 1);
}

TEST_F(DirtyDispatchTest, IntactCompiledTitleFunctionRunsNative) {
  install_title();
  g_title_behaviour = [](CPUState* c) { c->pc = 0x80050000u; };
  uint64_t n0 = g_dirty_ram_insns_run;
  ASSERT_EQ(dirty_ram_dispatch(&ctx, kTitleFn, 0), 1);
  EXPECT_EQ(g_title_runs, 1);
  EXPECT_EQ(g_dirty_ram_insns_run, n0) << "nothing interpreted";
  EXPECT_EQ(ctx.pc, 0x80050000u);

  // The first word was ADDIU with immediate 0. With 99 it no longer matches the registered image,
  // although the module is still installed.
  put(kTitleFn, {ADDIU(v0, v0, 99)});  // the guest bytes change: the compiled body no longer stands for them
  ctx.gpr[v0] = 0;
  ASSERT_EQ(dirty_ram_dispatch(&ctx, kTitleFn, kTitleFn + 4), 1);
  EXPECT_EQ(g_title_runs, 1) << "interpreted instead";
  EXPECT_EQ(ctx.gpr[v0], 99u);
}

TEST_F(DirtyDispatchTest, EntryStatisticsAndDispatchBitmaps) {
  put(kCode, {ADDIU(v0, v0, 1), NOP});
  ctx.gpr[ra] = 0x80012340u;
  // Each dispatch stops after one instruction, so two of them add two dispatches and two
  // instructions. The checks use lower bounds, so earlier counts in the record do no harm.
  for (int i = 0; i < 2; i++) ASSERT_EQ(dirty_ram_dispatch(&ctx, kCode, kCode + 4), 1);
  const DirtyRamPcRecord* rec = nullptr;
  for (const DirtyRamPcRecord& r : g_dirty_ram_pc_table)
    if (r.entry == (kCode & 0x1FFFFFFFu)) rec = &r;
  ASSERT_NE(rec, nullptr);
  EXPECT_GE(rec->dispatches, 2u);
  EXPECT_EQ(rec->last_ra, 0x80012340u);
  EXPECT_GE(rec->insns, 2u);
  const uint32_t p = kCode & 0x1FFFFFFFu, bit = 1u << ((kCode >> 2) & 31);
  EXPECT_TRUE(reinterpret_cast<const uint32_t*>(g_dirty_ram_dispatch_pc_bitmap)[p >> 7] & bit);
  EXPECT_TRUE(reinterpret_cast<const uint32_t*>(g_dirty_ram_dispatch_seg_bitmap[1])[p >> 7] & bit) << "KSEG0 plane";
  // One bit per 4 KiB page, 32 pages per element: physical 0x30000 is page 48, which is element 1,
  // bit 16.
  EXPECT_TRUE(g_dirty_ram_exec_page_bitmap[p >> 17] & (1u << ((kCode >> 12) & 31)));
}
