// One guest program run as generated code linked into the runtime and fully interpreted: both runs end with the
// same registers, RAM and TTY output, equal the host-built result where the program has one, and the generated run
// is native (text image registered, nothing interpreted, compiled title code entered).
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "cpu/interp_api.h"
#include "guest_results.h"
#include "psx_contract.h"
#include "guest_runner.h"
#include "host_results.h"

#ifndef GUEST_PROGRAM
#error "GUEST_PROGRAM names the guest program this test was built for"
#endif

namespace {

// Programs whose generated run interprets: a JR to a computed address where no block starts. (The jump tables of
// jumptable and diff_switch are found by the generator, so their case code runs compiled.)
bool may_interpret(const std::string& name) { return name == "midblock"; }

const GuestRun& native_run() {
  static GuestRun r = run_guest(GUEST_EXE, true);
  EXPECT_EQ(r.error, "");
  return r;
}

// A run with an override hook installed that takes no address.
GuestRun run_with_idle_hook(bool native) {
  const PsxBiosHleHook hook0 = g_psx_func_override_hook;
  g_psx_func_override_hook = [](CPUState*, uint32_t) { return 0; };
  g_psx_title_path_gen++;
  GuestRun r = run_guest(GUEST_EXE, native);
  g_psx_func_override_hook = hook0;
  g_psx_title_path_gen++;
  return r;
}

// What the guest shows: registers, RAM, results and output.
void expect_same_guest(const GuestRun& a, const GuestRun& b) {
  for (int r = 0; r < 32; ++r) EXPECT_EQ(a.gpr[r], b.gpr[r]) << "r" << r;
  EXPECT_EQ(a.hi, b.hi);
  EXPECT_EQ(a.lo, b.lo);
  EXPECT_EQ(a.ram_crc, b.ram_crc);
  EXPECT_EQ(a.results, b.results);
  EXPECT_EQ(a.tty, b.tty);
}

// Everything the guest and the run's counts show: the guest, cycles, counts, the dispatch tail.
void expect_same_run(const GuestRun& a, const GuestRun& b) {
  expect_same_guest(a, b);
  EXPECT_EQ(a.cycles, b.cycles);
  EXPECT_EQ(a.interpreted, b.interpreted);
  EXPECT_EQ(a.compiled_dispatches, b.compiled_dispatches);
  EXPECT_EQ(a.dispatch_tail_seq, b.dispatch_tail_seq);
  EXPECT_EQ(a.dispatch_tail_crc, b.dispatch_tail_crc);
}

}  // namespace

TEST(GUEST_SUITE, GeneratedRunIsNative) {
  const GuestRun& n = native_run();
  EXPECT_EQ(g_psx_cps_mode, 1) << "the title module's constructor marks continuation style";
  EXPECT_TRUE(n.text_image_registered);
  EXPECT_GT(n.compiled_dispatches, 0u);
  EXPECT_EQ(n.bb_defer_after, 0) << "a generated body left its counted frame open";
  EXPECT_EQ(n.batch_after, 0u) << "cycles left in the batch after the outermost exit";
  if (!may_interpret(GUEST_PROGRAM)) {
    EXPECT_EQ(n.interpreted, 0u);
  } else {
    // Code that no block starts at runs interpreted until the next compiled block; the rest is native.
    GuestRun i = run_guest(GUEST_EXE, false);
    EXPECT_GT(n.interpreted, 0u);
    EXPECT_LT(n.interpreted * 4, i.interpreted) << "most of the program must run compiled";
  }
}

TEST(GUEST_SUITE, GeneratedEqualsHostBuilt) {
  const GuestRun& n = native_run();
  for (auto [address, value] : host_expected_results(GUEST_PROGRAM))
    EXPECT_EQ(n.word(address), value) << std::hex << "result word 0x" << address;
}

TEST(GUEST_SUITE, GeneratedEqualsInterpreted) {
  const GuestRun& n = native_run();
  GuestRun i = run_guest(GUEST_EXE, false);
  ASSERT_EQ(i.error, "");
  EXPECT_EQ(i.compiled_dispatches, 0u) << "the interpreted run must not enter compiled code";
  EXPECT_GT(i.interpreted, 0u);
  for (int r = 1; r < 32; ++r) EXPECT_EQ(n.gpr[r], i.gpr[r]) << "r" << r;
  EXPECT_EQ(n.gpr[0], 0u);
  EXPECT_EQ(n.hi, i.hi);
  EXPECT_EQ(n.lo, i.lo);
  EXPECT_EQ(n.results, i.results);
  EXPECT_EQ(n.ram_crc, i.ram_crc);
  EXPECT_EQ(n.tty, i.tty);
}

// A JR to a block of its own function goes on there, and a JAL to a compiled function runs it and takes its return
// the same way, when every duty of the dispatcher loop is off or done in line; an override hook that takes nothing
// keeps them all in the loop. Both runs end in the same state, to the cycle,
// with the same counts and the same dispatch tail.
TEST(GUEST_SUITE, OwnBlockJumpsEqualTheDispatcherLoop) {
  const GuestRun& n = native_run();
  const GuestRun loop = run_with_idle_hook(true);
  ASSERT_EQ(loop.error, "");
  EXPECT_EQ(loop.continued, 0u);
  EXPECT_EQ(loop.called, 0u);
  // crt0 calls every C program's main (coverage is assembly that calls nothing; midblock's one call is made by
  // interpreted code).
  if (std::string(GUEST_PROGRAM) != "coverage" && std::string(GUEST_PROGRAM) != "midblock") {
    EXPECT_GT(n.called, 0u) << "its calls run without the loop";
  }
  if (std::string(GUEST_PROGRAM) == "diff_switch" || std::string(GUEST_PROGRAM) == "jumptable") {
    EXPECT_GT(n.continued, 0u) << "its jump table's JR goes on in its own function";
  }
  expect_same_run(n, loop);
  EXPECT_EQ(loop.bb_defer_after, 0);
  EXPECT_EQ(loop.batch_after, 0u);
  if (std::string(GUEST_PROGRAM) == "recurse") {
    // Calls nest on the host stack; past 16 open levels half the mixed-owner stack limit bounds them (64 KB here,
    // less than this recursion's levels hold), and the calls beyond it go through the loop as before.
    setenv("PSX_MIXED_STACK_KB", "64", 1);
    dirty_ram_dispatch_env_reset();
    GuestRun bounded = run_guest(GUEST_EXE, true);
    unsetenv("PSX_MIXED_STACK_KB");
    dirty_ram_dispatch_env_reset();
    ASSERT_EQ(bounded.error, "");
    EXPECT_GT(bounded.called, 0u);
    EXPECT_LT(bounded.called, n.called) << "the bound refused no call";
    expect_same_run(bounded, loop);
  }
}

// An interpreted run is the same to the cycle whatever ran before it in the process (the session starts with an
// empty instruction cache) and whether or not an override hook that takes nothing is installed (with one, the
// interpreter runs every instruction on its full path instead of its stretches).
TEST(GUEST_SUITE, InterpretedRunsRepeatWithOrWithoutAHookThatTakesNothing) {
  psx_icache_reset();  // the first run starts cold whatever this process ran before
  const GuestRun first = run_guest(GUEST_EXE, false);
  ASSERT_EQ(first.error, "");
  for (bool hooked : {false, true}) {
    SCOPED_TRACE(hooked ? "after a run, with a hook that takes nothing" : "after a run that filled the cache");
    const GuestRun again = hooked ? run_with_idle_hook(false) : run_guest(GUEST_EXE, false);
    ASSERT_EQ(again.error, "");
    expect_same_run(first, again);
  }
}

// The precise slice, on from the start or switched on between two dispatches, is seen at the next block a compiled
// body starts: with every block sliced (PSX_PRECISE_ALWAYS) the run is interpreted block by block and ends as the
// plain native run does.
TEST(GUEST_SUITE, PreciseSliceIsSeenAtTheNextBlock) {
  const GuestRun& n = native_run();
  setenv("PSX_PRECISE_ALWAYS", "1", 1);
  psx_precise_slice_env_reset();
  static int s_dispatches;
  const PsxBiosHleHook hook0 = g_psx_func_override_hook;
  for (bool mid_run : {false, true}) {
    SCOPED_TRACE(mid_run ? "switched on at the second dispatch" : "on from the start");
    g_psx_precise_slice = mid_run ? 0 : 1;
    psx_view_slow_mark(PSX_VIEW_SLOW_SLICE, g_psx_precise_slice != 0);
    s_dispatches = 0;
    if (mid_run) {
      g_psx_func_override_hook = [](CPUState*, uint32_t) {
        if (++s_dispatches == 2) g_psx_precise_slice = 1, psx_view_slow_mark(PSX_VIEW_SLOW_SLICE, 1);
        return 0;
      };
      g_psx_title_path_gen++;
    }
    const uint64_t fired0 = g_slice_fired;
    const GuestRun s = run_guest(GUEST_EXE, true);
    g_psx_func_override_hook = hook0;
    g_psx_title_path_gen++;
    const bool on = g_psx_precise_slice != 0;
    g_psx_precise_slice = 0;
    psx_view_slow_mark(PSX_VIEW_SLOW_SLICE, g_psx_precise_slice != 0);
    ASSERT_EQ(s.error, "");
    EXPECT_TRUE(on);
    EXPECT_GT(g_slice_fired, fired0) << "compiled blocks were sliced";
    EXPECT_GT(s.interpreted, n.interpreted) << "and their instructions interpreted";
    expect_same_guest(s, n);
  }
  unsetenv("PSX_PRECISE_ALWAYS");
  psx_precise_slice_env_reset();
}

// The block view keeps the clock in a host register and stores it through at each of its charges: with conservative
// stepping on, every block start, multiply and HI/LO read takes the general charge and interlock instead, which
// read and write the clock itself. Both runs end in the same state, to the cycle.
TEST(GUEST_SUITE, ViewChargesEqualTheSteppedOnes) {
  const GuestRun& n = native_run();
  g_event_step_conservative = 1;
  psx_view_slow_mark(PSX_VIEW_SLOW_STEP, g_event_step_conservative != 0);
  const GuestRun stepped = run_guest(GUEST_EXE, true);
  g_event_step_conservative = 0;
  psx_view_slow_mark(PSX_VIEW_SLOW_STEP, g_event_step_conservative != 0);
  ASSERT_EQ(stepped.error, "");
  expect_same_run(n, stepped);
}
