// Plugin guest calls into the real guest program mods_calls.exe, once with its title module compiled in and once
// fully interpreted: the call leaves no trace in the registers, returns the callee's v0 (the values follow from
// mods_calls.c), freezes guest time when asked, and a callee that leaves by a non-local exit lands in the scheduler
// loop with no host-call depth and no plugin left over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/psx_devices.h"
#include "core/psx_sched.h"
#include "guest_runner.h"
#include "host/guest_session.h"
#include "mods/mod_plugin_call.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "mods_calls_symbols.h"
#include "psx_game_dispatch.h"

extern "C" uint64_t g_dirty_ram_insns_run;

namespace {

constexpr uint32_t kReturn = Tovrik::kGuestSessionReturn;

// chain(n) of mods_calls.c: 1 + 10 n.
constexpr uint32_t chain_result(uint32_t n) { return 1u + 10u * n; }

// The program loaded and run once, so that RAM holds it; interpreted runs take the title module out for the calls.
struct LoadedProgram {
  const PsxGameModule* title = psx_game_module_installed();
  CPUState* cpu = nullptr;
  bool native;
  explicit LoadedProgram(bool native_run) : native(native_run) {
    const GuestRun r = run_guest(MODS_CALLS_EXE, native);
    EXPECT_EQ(r.error, "");
    cpu = Tovrik::guest_session_context();
    if (!native) psx_game_module_install(nullptr);
  }
  ~LoadedProgram() { psx_game_module_install(title); }
};

// Every register the call must leave as it found it, set to a pattern (sp stays the program's stack).
void fill(CPUState* cpu) {
  for (uint32_t i = 1; i < 32; ++i)
    if (i != 29) cpu->gpr[i] = 0x5A000000u | i;
  cpu->pc = 0x80012344u;
  cpu->hi = 0x1111u;
  cpu->lo = 0x2222u;
}

struct ModsGuestCalls : ::testing::Test {
  void SetUp() override { psx_mod_clear_function_replacements(); }
  void TearDown() override { psx_mod_clear_function_replacements(); }
};

}  // namespace

TEST_F(ModsGuestCalls, ACallLeavesNoTraceAndReturnsV0) {
  for (bool native : {true, false}) {
    SCOPED_TRACE(native ? "compiled" : "interpreted");
    LoadedProgram program(native);
    CPUState* cpu = program.cpu;
    fill(cpu);
    const CPUState before = *cpu;
    const uint64_t interpreted = g_dirty_ram_insns_run;
    EXPECT_EQ(psx_mod_call_guest(cpu, MODS_CALLS_CHAIN_ADDR, kReturn, 3, 0, 0, 0), chain_result(3));
    EXPECT_EQ(std::memcmp(cpu->gpr, before.gpr, sizeof cpu->gpr), 0);
    EXPECT_EQ(cpu->pc, before.pc);
    EXPECT_EQ(cpu->hi, before.hi);
    EXPECT_EQ(cpu->lo, before.lo);
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0u);
    if (native)
      EXPECT_EQ(g_dirty_ram_insns_run, interpreted) << "compiled code ran";
    else
      EXPECT_GT(g_dirty_ram_insns_run, interpreted) << "the interpreter ran";
    // near_caller(x) = bonus(x) + 100 = 3x + 101: a call that makes calls of its own.
    EXPECT_EQ(psx_mod_call_guest(cpu, MODS_CALLS_NEAR_CALLER_ADDR, kReturn, 9, 0, 0, 0), 128u);
    EXPECT_EQ(psx_mod_call_guest(nullptr, MODS_CALLS_CHAIN_ADDR, kReturn, 3, 0, 0, 0), 0u);
  }
}

TEST_F(ModsGuestCalls, UnchargedCallsFreezeGuestTime) {
  for (bool native : {true, false}) {
    SCOPED_TRACE(native ? "compiled" : "interpreted");
    LoadedProgram program(native);
    CPUState* cpu = program.cpu;
    fill(cpu);
    cpu->muldiv_ready_cycle = 777;
    cpu->gte_ready_cycle = 888;
    const uint64_t clock = psx_cycle_count;
    int32_t thawed = -1;
    uint64_t counted = 0;
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(cpu, MODS_CALLS_CHAIN_ADDR, kReturn, 3, 0, 0, 0, 0, &thawed,
                                                   &counted),
              chain_result(3));
    EXPECT_EQ(thawed, 0);
    EXPECT_GT(counted, 20u) << "the callee's cycles are counted";
    EXPECT_EQ(psx_cycle_count, clock) << "and the clock put back";
    EXPECT_EQ(cpu->muldiv_ready_cycle, 777u);
    EXPECT_EQ(cpu->gte_ready_cycle, 888u);

    // chain(3000) costs far more than one service distance (0x4000 cycles), where the limit is checked.
    thawed = -1;
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(cpu, MODS_CALLS_CHAIN_ADDR, kReturn, 3000, 0, 0, 0, 1, &thawed,
                                                   &counted),
              chain_result(3000));
    EXPECT_EQ(thawed, 1) << "the limit ran out";
    EXPECT_GT(psx_cycle_count, clock) << "time thawed and ran on";

    PsxCycleSpanState outer;
    ASSERT_EQ(psx_cycle_uncharged_begin(&outer, 0), 1);
    thawed = -1;
    counted = 99;
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(cpu, MODS_CALLS_CHAIN_ADDR, kReturn, 2, 0, 0, 0, 0, &thawed,
                                                   &counted),
              chain_result(2));
    EXPECT_EQ(thawed, 0) << "inside another span";
    EXPECT_EQ(counted, 0u);
    thawed = -1;
    EXPECT_EQ(psx_mod_call_guest_uncharged(cpu, MODS_CALLS_CHAIN_ADDR, kReturn, 1, 0, 0, 0, 0, &thawed),
              chain_result(1));
    EXPECT_EQ(thawed, 0);
    psx_cycle_uncharged_end(&outer);
  }
}

namespace {

TovrikV4::ModResolution::Plugin g_caller;
struct Seen {
  uint32_t depth = 99;
  const void* plugin = nullptr;
  bool reached = false;
};
Seen g_in_callee, g_after_landing;
bool g_returned = false;

// The scheduler starts at bonus: its replacement is a plugin calling chain from its callback.
int plugin_calls_chain(CPUState* cpu, uint32_t) {
  TovrikV4::run_plugin_call(&g_caller, cpu, [&] {
    psx_mod_call_guest(cpu, MODS_CALLS_CHAIN_ADDR, kReturn, 3, 0, 0, 0);
    g_returned = true;
  });
  return 1;
}
// chain leaves by the scheduler's resume escape, to mark_hook.
int chain_escapes(CPUState* cpu, uint32_t) {
  g_in_callee = Seen{psx_snapshot_host_call_depth(), TovrikV4::runtime_mods().current_plugin, true};
  cpu->gpr[31] = 0;
  psx_scheduler_resume_at(MODS_CALLS_MARK_HOOK_ADDR);
  return 1;
}
// mark_hook returns to 0, which ends the loop.
int mark_hook_ends(CPUState*, uint32_t) {
  g_after_landing = Seen{psx_snapshot_host_call_depth(), TovrikV4::runtime_mods().current_plugin, true};
  return 1;
}

}  // namespace

TEST_F(ModsGuestCalls, ACalleeLeavingByANonLocalExitLandsClean) {
  LoadedProgram program(true);
  g_caller.id = "test.caller";
  g_caller.package = "test.caller-package";
  ASSERT_EQ(psx_mod_set_function_replacement(MODS_CALLS_BONUS_ADDR, plugin_calls_chain), 1);
  ASSERT_EQ(psx_mod_set_function_replacement(MODS_CALLS_CHAIN_ADDR, chain_escapes), 1);
  ASSERT_EQ(psx_mod_set_function_replacement(MODS_CALLS_MARK_HOOK_ADDR, mark_hook_ends), 1);
  CPUState* cpu = program.cpu;
  cpu->pc = MODS_CALLS_BONUS_ADDR;
  cpu->gpr[31] = 0;
  psx_scheduler_run(cpu);
  ASSERT_TRUE(g_in_callee.reached);
  EXPECT_EQ(g_in_callee.depth, 1u) << "inside the call";
  EXPECT_EQ(g_in_callee.plugin, &g_caller);
  ASSERT_TRUE(g_after_landing.reached);
  EXPECT_EQ(g_after_landing.depth, 0u) << "after the landing";
  EXPECT_EQ(g_after_landing.plugin, nullptr);
  EXPECT_FALSE(g_returned) << "the call never came back";
  EXPECT_EQ(psx_snapshot_host_call_depth(), 0u);
}
