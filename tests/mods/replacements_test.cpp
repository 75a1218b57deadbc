// Function replacements and guest-function overrides, driven the way the dispatchers drive them: the replacement
// entry with a guest context, the installed override hook with a physical address over guest RAM of our own. The
// guest runs of both (compiled and interpreted) are in guest_calls_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/machine_hook_calls.h"
#include "core/psx_memory.h"
#include "cpu_state.h"
#include "mods/psx_mod_plugin.h"
#include "psx_contract.h"
#include "psx_helpers.h"
#include "support/guest_machine.h"

namespace {

// Registers small stub functions in the process-wide replacement and override tables, dispatches
// to them directly, and reads the outcome from the return value, ctx.pc, the cycle counter and the
// globals that the stubs fill in. A result of 1 means the call was handled, 0 that the guest
// function should run. The tables outlive a test, so both fixtures clean them before and after.
// Overrides need one step more than replacements: after the entries are added,
// func_override_install sets the hook that the tests call.
int g_calls = 0;
uint32_t g_seen = 0;
int handles(CPUState*, uint32_t address) {
  ++g_calls;
  g_seen = address;
  return 1;
}
// Counts the call before declining, so a test can tell a function that ran and returned 0 from one
// that was never entered.
int declines(CPUState*, uint32_t) {
  ++g_calls;
  return 0;
}
// Overwrites ra (gpr 31), so a resume address read after the call would differ from the one the
// fixture set.
int clobbers_ra(CPUState* ctx, uint32_t) {
  ctx->gpr[31] = 0x80099990u;
  return 1;
}
// The -1 starting values differ from both 0 and 1, so a function that never ran cannot pass for a
// measured depth or busy flag.
int32_t g_depth_inside = -1;
int g_busy_inside = -1;
ModEntryContext g_saved_inside{};
// Samples the depth, the busy flag and a saved context from inside the call, since the depth is
// back at 0 once the dispatch has returned.
int notes_depth(CPUState*, uint32_t) {
  g_depth_inside = psx_mod_function_replacement_depth();
  g_busy_inside = psx_mod_function_entry_active();
  mod_runtime_function_entry_context_save(&g_saved_inside);
  return 1;
}

struct Replacements : ::testing::Test {
  CPUState ctx{};
  void SetUp() override {
    psx_mod_clear_function_replacements();
    g_calls = 0;
    g_seen = 0;
    // A successful dispatch copies this ra into ctx.pc, so 0x80012340 is the resume address the
    // tests look for.
    ctx.gpr[31] = 0x80012340u;
  }
  void TearDown() override { psx_mod_clear_function_replacements(); }
};

}  // namespace

// KSEG0 0x80010000 and KSEG1 0xA0010000 name the same physical address 0x00010000, so one table
// entry serves both.
TEST_F(Replacements, MirrorsMatchAndMisalignedTargetsDoNot) {
  ASSERT_EQ(psx_mod_set_function_replacement(0x80010000u, handles), 1);
  EXPECT_EQ(psx_mod_try_function_replacement(&ctx, 0xA0010000u), 1) << "the KSEG1 mirror";
  EXPECT_EQ(g_seen, 0xA0010000u) << "the function sees the address as dispatched";
  EXPECT_EQ(ctx.pc, 0x80012340u) << "resumes at ra";
  // Offsets 2 and 4 both miss: the lookup neither rounds down to a word nor treats the entry as a
  // range.
  EXPECT_EQ(psx_mod_try_function_replacement(&ctx, 0x80010002u), 0) << "two bytes further";
  EXPECT_EQ(psx_mod_try_function_replacement(&ctx, 0x80010004u), 0);
  EXPECT_EQ(psx_mod_try_function_replacement(nullptr, 0x80010000u), 0);
  // Of the five dispatches the mirror call alone reached the function; the null context was turned
  // away before it.
  EXPECT_EQ(g_calls, 1);
}

TEST_F(Replacements, ResultDecidesAndRaIsNotedBeforeTheCall) {
  ASSERT_EQ(psx_mod_set_function_replacement(0x80010000u, clobbers_ra), 1);
  // Zeroed so that the check below sees a pc written by this dispatch.
  ctx.pc = 0;
  EXPECT_EQ(psx_mod_try_function_replacement(&ctx, 0x80010000u), 1);
  EXPECT_EQ(ctx.pc, 0x80012340u) << "the ra noted before the call, not the one the function left";

  ASSERT_EQ(psx_mod_set_function_replacement(0x80010000u, declines), 1) << "replacing an existing address";
  // Zeroed again, because the dispatch above left 0x80012340 there; a declined call must leave pc
  // as it finds it.
  ctx.pc = 0;
  EXPECT_EQ(psx_mod_try_function_replacement(&ctx, 0x80010000u), 0) << "0 lets the guest function run";
  EXPECT_EQ(ctx.pc, 0u);
  // The one counted call is from declines; clobbers_ra does not touch the counter.
  EXPECT_EQ(g_calls, 1);

  ASSERT_EQ(psx_mod_set_function_replacement(0x80010000u, notes_depth), 1);
  psx_mod_try_function_replacement(&ctx, 0x80010000u);
  EXPECT_EQ(g_depth_inside, 1);
  EXPECT_EQ(g_busy_inside, 1) << "no state snapshot while a replacement runs";
  EXPECT_EQ(g_saved_inside.replacement_depth, 1);
  EXPECT_EQ(psx_mod_function_replacement_depth(), 0);
  EXPECT_EQ(psx_mod_function_entry_active(), 0);
  // A non-local exit out of a replacement leaves its depth behind; restoring the context saved before puts it back.
  ModEntryContext before{};
  // Taken at depth 0, outside any replacement, so this is the state that the restore must bring
  // back.
  mod_runtime_function_entry_context_save(&before);
  psx_mod_function_replacement_restore_depth(3);
  EXPECT_EQ(psx_mod_function_replacement_depth(), 3);
  // The busy flag follows the depth alone: it reads 1 here although no replacement is running.
  EXPECT_EQ(psx_mod_function_entry_active(), 1);
  mod_runtime_function_entry_context_restore(&before);
  EXPECT_EQ(psx_mod_function_replacement_depth(), 0);
}

TEST_F(Replacements, TableEdits) {
  EXPECT_EQ(psx_mod_set_function_replacement(0, handles), 0) << "address 0";
  EXPECT_EQ(psx_mod_set_function_replacement(0x80010002u, handles), 0) << "unaligned";
  // Three entries, so that removing the middle one shows whether the neighbours on both sides stay
  // reachable.
  for (uint32_t a : {0x80010000u, 0x80020000u, 0x80030000u}) ASSERT_EQ(psx_mod_set_function_replacement(a, handles), 1);
  EXPECT_EQ(psx_mod_set_function_replacement(0xA0020000u, nullptr), 1) << "removing the middle one by its mirror";
  EXPECT_EQ(psx_mod_try_function_replacement(&ctx, 0x80010000u), 1);
  EXPECT_EQ(psx_mod_try_function_replacement(&ctx, 0x80020000u), 0);
  EXPECT_EQ(psx_mod_try_function_replacement(&ctx, 0x80030000u), 1);
  // Success means the address has no entry afterwards, so removing one that was never there also
  // returns 1.
  EXPECT_EQ(psx_mod_set_function_replacement(0x80040000u, nullptr), 1) << "removing an absent address";

  psx_mod_clear_function_replacements();
  // Fills the table with consecutive words from 0x80100000 to 0x801000FC (4 * 63 = 0xFC); the
  // refused 65th would be 0x80100100.
  for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(psx_mod_set_function_replacement(0x80100000u + 4 * i, handles), 1) << i;
  EXPECT_EQ(psx_mod_set_function_replacement(0x80100000u + 4 * 64, handles), 0) << "the 65th address";
  EXPECT_EQ(psx_mod_set_function_replacement(0x80100000u, declines), 1) << "replacing one of the 64";
  // The 0 comes from the new function declining, which shows that the replacement took effect in a
  // full table.
  EXPECT_EQ(psx_mod_try_function_replacement(&ctx, 0x80100000u), 0);
  psx_mod_clear_function_replacements();
  // Uses the second address, which held a handling function; the first would return 0 even if it
  // were still present, as its function declines.
  EXPECT_EQ(psx_mod_try_function_replacement(&ctx, 0x80100004u), 0) << "cleared";
}

namespace {

int g_body_calls = 0;
// Override bodies receive the context alone, without the dispatched address that replacement
// functions get.
int body_handles(CPUState*) {
  ++g_body_calls;
  return 1;
}
int body_declines(CPUState*) {
  ++g_body_calls;
  return 0;
}
int g_wrapper_calls = 0;
void* g_wrapper_ctx_seen = nullptr;
// The wrapper is handed the body and has to call it itself; what it returns becomes the result of
// the override.
int wrapper(CPUState* ctx, FuncOverrideFn body, void* wrapper_ctx) {
  ++g_wrapper_calls;
  g_wrapper_ctx_seen = wrapper_ctx;
  EXPECT_EQ(func_override_active(), 1) << "a body counts as running inside its wrapper";
  EXPECT_EQ(psx_mod_function_entry_active(), 1);
  return body(ctx);
}

// The fixture writes the first two words to guest RAM, and the tests that want a matching guard
// pass a count of 2.
const uint32_t kGuard[4] = {0x27BDFFE8u, 0xAFBF0010u, 0, 0};

struct Overrides : ::testing::Test {
  CPUState ctx{};
  static void SetUpTestSuite() { tovrik_boot_guest_machine(); }
  void SetUp() override {
    // Entries of both kinds live for the process; the package ones go with a reset, the others are counted from
    // here on.
    func_override_reset_package_armed();
    // The number of entries that a package reset does not remove. A test's own entries start at
    // this index, so lookups use base + i and counts are compared with base.
    base = func_override_count();
    g_body_calls = g_wrapper_calls = 0;
    psx_write_word_raw(0x80050000u, kGuard[0]);
    psx_write_word_raw(0x80050004u, kGuard[1]);
  }
  void TearDown() override {
    func_override_reset_package_armed();
    // Installs again after the reset so that the hook fits the entries left, even when a test has
    // set the hook by hand.
    func_override_install();
  }
  int base = 0;
};

}  // namespace

// The adders return 0 for added, 1 for a full table, 2 for a refused argument and 3 for an address
// already present.
TEST_F(Overrides, AdderResultsInTheirOrder) {
  struct Case {
    const char* why;
    int got, want;
  };
  // The adders run while this array is built, from top to bottom. The last row needs the entry
  // added by the row before it, and a refused row that did leave an entry would turn later results
  // for that address into 3.
  const Case cases[] = {
      {"null body", func_override_add("x", 0x80060000u, nullptr, 0), 2},
      {"charge -2", func_override_add("x", 0x80060000u, body_handles, -2), 2},
      {"physical 0", func_override_add("x", 0x80000000u, body_handles, 0), 2},
      {"guarded, count 0", func_override_add_guarded("x", 0x80060000u, body_handles, kGuard, 0, 0), 2},
      {"guarded, count 5", func_override_add_guarded("x", 0x80060000u, body_handles, kGuard, 5, 0), 2},
      {"guarded, null words", func_override_add_guarded("x", 0x80060000u, body_handles, nullptr, 1, 0), 2},
      {"package, count 5", func_override_add_package("x", 0x80060000u, body_handles, kGuard, 5, 0), 2},
      {"package, null words with a count", func_override_add_package("x", 0x80060000u, body_handles, nullptr, 1, 0),
       2},
      {"scoped, null wrapper", func_override_add_package_scoped("x", 0x80060000u, body_handles, nullptr, 0, 0,
                                                                nullptr, &g_body_calls),
       2},
      {"scoped, null context", func_override_add_package_scoped("x", 0x80060000u, body_handles, nullptr, 0, 0,
                                                                wrapper, nullptr),
       2},
      {"package, count 0 and null words", func_override_add_package("pkg", 0x80060000u, body_handles, nullptr, 0, -1),
       0},
      {"KSEG1 mirror of a present address", func_override_add("x", 0xA0060000u, body_handles, 0), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.why;
  EXPECT_EQ(func_override_count(), base + 1);

  // Fill the table with package entries, then one more; own checks come before the full table.
  int n = func_override_count();
  // Steps by one word so that no address repeats. At most 128 entries end below 0x80070200, which
  // keeps 0x80080000 unused for the full-table check.
  for (uint32_t a = 0x80070000u; n < 128; a += 4, ++n)
    ASSERT_EQ(func_override_add_package(nullptr, a, body_handles, nullptr, 0, 0), 0);
  EXPECT_EQ(func_override_add("x", 0x80080000u, body_handles, 0), 1) << "the 129th";
  EXPECT_EQ(func_override_add("x", 0x80080000u, nullptr, 0), 2) << "a null body on a full table";
  // The reset returns how many entries it removed, here everything above base.
  EXPECT_EQ(func_override_reset_package_armed(), 128 - base);
  EXPECT_EQ(func_override_count(), base);
}

TEST_F(Overrides, HookGuardsCountsAndCharges) {
  ASSERT_EQ(func_override_add_package("guarded", 0x80050000u, body_handles, kGuard, 2, 40), 0);
  ASSERT_EQ(func_override_add_package("declines", 0x80050100u, body_declines, nullptr, 0, 0), 0);
  // Flips the lowest bit of the first guard word. Memory at the entry gets the unflipped words, so
  // this single bit causes the miss.
  const uint32_t bad[2] = {kGuard[0] ^ 1u, kGuard[1]};
  ASSERT_EQ(func_override_add_package("mismatch", 0x80050200u, body_handles, bad, 2, -1), 0);
  psx_write_word_raw(0x80050200u, kGuard[0]);
  psx_write_word_raw(0x80050204u, kGuard[1]);
  ASSERT_EQ(func_override_add_package("free", 0x80050300u, body_handles, nullptr, 0, -1), 0);
  // Holds only while no process-long entry has had the hook installed earlier; the reset test at
  // the end of the file leaves such an entry behind.
  EXPECT_EQ(g_psx_func_override_hook, nullptr) << "added, not yet installed";
  func_override_install();
  ASSERT_NE(g_psx_func_override_hook, nullptr);

  g_psx_cyc_batch = 0;
  const uint64_t c0 = psx_cycle_count;
  // The hook takes the physical address 0x00050000 for an entry that was added as 0x80050000.
  EXPECT_EQ(g_psx_func_override_hook(&ctx, 0x00050000u), 1);
  EXPECT_EQ(psx_cycle_count - c0, 40u) << "a handled call charges its cycles";
  EXPECT_EQ(g_psx_func_override_hook(&ctx, 0x00050100u), 0) << "a body returning 0 lets the guest function run";
  const uint64_t c1 = psx_cycle_count;
  EXPECT_EQ(g_psx_func_override_hook(&ctx, 0x00050200u), 0) << "a guard word unlike memory";
  EXPECT_EQ(psx_cycle_count, c1);
  EXPECT_EQ(g_psx_func_override_hook(&ctx, 0x00050300u), 1);
  EXPECT_EQ(psx_cycle_count, c1) << "a charge of -1 charges nothing";
  EXPECT_EQ(g_psx_func_override_hook(&ctx, 0x00050400u), 0) << "no entry";
  // The entries "guarded", "declines" and "free" reached their bodies; a failed guard or an
  // unknown address stops before that.
  EXPECT_EQ(g_body_calls, 3);
  EXPECT_EQ(func_override_active(), 0);

  // A hit means the guard passed, not that the body handled the call: "declines" counts one hit,
  // while "mismatch" counts one miss.
  struct Want {
    const char* name;
    uint32_t address;
    uint64_t hits, misses;
    int32_t guards, charge;
  };
  const Want want[] = {{"guarded", 0x00050000u, 1, 0, 2, 40},
                       {"declines", 0x00050100u, 1, 0, 0, 0},
                       {"mismatch", 0x00050200u, 0, 1, 2, -1}};
  for (int i = 0; i < 3; ++i) {
    char name[16];
    uint32_t address = 0;
    // The 9 and -9 match no expected value, so an output that the call leaves unwritten fails the
    // comparison.
    uint64_t hits = 9, misses = 9;
    int32_t guards = -9, charge = -9;
    ASSERT_EQ(func_override_get_ex(base + i, name, sizeof name, &address, &hits, &misses, &guards, &charge), 1);
    EXPECT_STREQ(name, want[i].name);
    EXPECT_EQ(address, want[i].address) << want[i].name;
    EXPECT_EQ(hits, want[i].hits) << want[i].name;
    EXPECT_EQ(misses, want[i].misses) << want[i].name;
    EXPECT_EQ(guards, want[i].guards) << want[i].name;
    EXPECT_EQ(charge, want[i].charge) << want[i].name;
  }
  char cut[4];
  uint64_t hits = 0;
  // Four bytes hold three characters and the terminator; the address output may be null.
  ASSERT_EQ(func_override_get(base, cut, sizeof cut, nullptr, &hits), 1);
  EXPECT_STREQ(cut, "gua") << "cut to the buffer";
  // Four entries were added, at base to base + 3, so base + 4 is the first index past the end.
  EXPECT_EQ(func_override_get(base + 4, cut, sizeof cut, nullptr, &hits), 0);
  EXPECT_EQ(func_override_get(-1, cut, sizeof cut, nullptr, &hits), 0);
}

TEST_F(Overrides, ScopedBodiesRunThroughTheirWrapper) {
  ASSERT_EQ(func_override_add_package_scoped("scoped", 0x80050000u, body_handles, nullptr, 0, 0, wrapper,
                                             &g_wrapper_calls),
            0);
  func_override_install();
  EXPECT_EQ(g_psx_func_override_hook(&ctx, 0x00050000u), 1);
  EXPECT_EQ(g_wrapper_calls, 1);
  EXPECT_EQ(g_body_calls, 1);
  // The address of the counter serves as a distinct pointer that must reach the wrapper unchanged.
  EXPECT_EQ(g_wrapper_ctx_seen, &g_wrapper_calls);
}

TEST_F(Overrides, PackageResetKeepsOrRemovesTheHook) {
  // Only package entries: removing them all uninstalls the hook.
  if (base == 0) {
    // Possible just when base is 0: with a process-long entry in the table the hook would stay
    // after the reset.
    ASSERT_EQ(func_override_add_package("pkg", 0x80050000u, body_handles, nullptr, 0, 0), 0);
    func_override_install();
    ASSERT_NE(g_psx_func_override_hook, nullptr);
    EXPECT_EQ(func_override_reset_package_armed(), 1);
    EXPECT_EQ(g_psx_func_override_hook, nullptr) << "the last entry went";
  }
  // A process-long entry (package 0): a reset removes nothing and leaves the hook as it was.
  ASSERT_EQ(func_override_add("stays", 0x80058000u, body_handles, 0), 0);
  ASSERT_EQ(func_override_add_package("pkg", 0x80050000u, body_handles, nullptr, 0, 0), 0);
  func_override_install();
  const PsxBiosHleHook hook = g_psx_func_override_hook;
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(func_override_reset_package_armed(), 1);
  EXPECT_EQ(g_psx_func_override_hook, hook) << "reinstalled over the remaining entry";
  EXPECT_EQ(func_override_reset_package_armed(), 0) << "only package-0 entries";
  EXPECT_EQ(g_psx_func_override_hook, hook);
  // Cleared by hand to show that a reset which removes nothing does not install the hook again.
  g_psx_func_override_hook = nullptr;
  EXPECT_EQ(func_override_reset_package_armed(), 0);
  EXPECT_EQ(g_psx_func_override_hook, nullptr) << "nothing removed: the hook is left as it was";
  char name[16];
  // "stays" was added before "pkg", so it is the last entry once "pkg" is gone.
  ASSERT_EQ(func_override_get(func_override_count() - 1, name, sizeof name, nullptr, nullptr), 1);
  EXPECT_STREQ(name, "stays");
}
