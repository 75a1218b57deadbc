// Around a native call: the interrupt-check gate of the shard safe points (rate, CD-ROM rules, deferred delivery
// through the real exception path, call units), the cycle sink's carry, the self-modification guard, the native call
// stack beyond 64 nested calls, continuation mode's range path (with the comparison gate and a refused entry), the
// hot-function table and the fingerprint log.
#include <dlfcn.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/psx_sched.h"
#include "dispatch_rig.h"
#include "overlay/overlay_controls.h"

namespace {

using namespace mips;

// A snapshot of the gate's skip counters. Tests take one before and one after and compare the
// difference, or read the totals directly when nothing has been counted yet.
struct Skips {
  uint64_t unit, supp, none, sr, deliv, enter;
  static Skips now() {
    Skips s{};
    overlay_loader_get_ci_skip_diag(&s.unit, &s.supp, &s.none, &s.sr, &s.deliv, &s.enter);
    return s;
  }
};

class OverlayGate : public ::testing::Test {
 protected:
  Rig rig;
  // No shard is installed: the tests call the wrappers directly. With both interrupt registers at
  // 0, a check that gets through the gate finds nothing pending and is counted in none.
  void SetUp() override {
    rig.boot();
    rig.tree.init();
    i_stat = i_mask = 0;
  }
  void TearDown() override { i_stat = i_mask = 0; }
};

// At rate 3, nine checks split into six suppressed and three let through. The second half uses the
// wrapper that takes an address, which shows that both go through the same gate.
TEST_F(OverlayGate, RateLimitLetsEveryNthCheckThrough) {
  overlay_loader_set_irq_suppress(1, 3);
  for (int i = 0; i < 9; i++) overlay_ci_wrapper(&rig.ctx);
  Skips s = Skips::now();
  EXPECT_EQ(s.supp, 6u);
  EXPECT_EQ(s.none, 3u) << "the 3rd, 6th and 9th went on to the interrupt registers";
  uint64_t suppressed = 0;
  // Null is accepted for the values the test does not want.
  overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
  EXPECT_EQ(suppressed, 6u);
  overlay_loader_set_irq_suppress(1, 0);
  for (int i = 0; i < 9; i++) overlay_ci_at_wrapper(&rig.ctx, 0x80110000u);
  EXPECT_EQ(Skips::now().supp - s.supp, 9u) << "rate 0 suppresses every check";
  overlay_loader_set_irq_suppress(0, 0);
  overlay_ci_wrapper(&rig.ctx);
  EXPECT_EQ(Skips::now().none - s.none, 1u);
}

TEST_F(OverlayGate, CdromOnlyRuleSkipsOnlyALoneCdromInterrupt) {
  ovl::s_irq_suppress_cdrom_only = 1;
  // Bit 0 is vblank and bit 2 the CD-ROM. Both are enabled, but first the CD-ROM alone is pending,
  // which the rule suppresses.
  i_mask = 0x5;
  i_stat = 0x4;
  rig.ctx.cop0[12] = 0;  // a check that gets past the rules stops at the status register
  const Skips s0 = Skips::now();
  overlay_ci_wrapper(&rig.ctx);
  EXPECT_EQ(Skips::now().supp - s0.supp, 1u);
  i_stat = 0x5;
  overlay_ci_wrapper(&rig.ctx);
  EXPECT_EQ(Skips::now().sr - s0.sr, 1u) << "with vblank pending too the check runs";
}

// The first check passes, the second comes at the same cycle and is suppressed, and the third
// passes because exactly 100 cycles have gone by. That makes one suppressed and two that found
// nothing pending.
TEST_F(OverlayGate, BudgetSpacesChecksByGuestCycles) {
  ovl::s_irq_budget_cycles = 100;
  ovl::s_irq_last_check_cycle = ~0ull;
  const Skips s0 = Skips::now();
  overlay_ci_wrapper(&rig.ctx);
  overlay_ci_wrapper(&rig.ctx);
  psx_cycle_count += 100;
  overlay_ci_wrapper(&rig.ctx);
  const Skips s1 = Skips::now();
  EXPECT_EQ(s1.supp - s0.supp, 1u);
  EXPECT_EQ(s1.none - s0.none, 2u);
}

// The real delivery: a guest handler at 0x80000080 records I_STAT, acknowledges everything and returns to EPC.
TEST_F(OverlayGate, DeferredCdromDeliveryHidesBit2AndSetsItAgain) {
  // kSeen receives the I_STAT value the handler read, kRuns counts its runs, and kResume is the
  // interrupted address, filled with NOPs.
  constexpr uint32_t kSeen = 0x80001104u, kRuns = 0x80001100u, kResume = 0x80110000u;
  psx_exc_reset_state();
  dirty_ram_mark_kernel_write(0x80);
  // The handler uses k0 and k1 alone, the registers set aside for the kernel, so the interrupted
  // code's registers survive. The NOPs after the loads and after MFC0 fill the delay before the
  // value can be used. Writing 0 to I_STAT acknowledges every source, and RFE sits in the delay
  // slot of the jump so that the old interrupt state is back on arrival.
  rig.put(0x80000080u, {LUI(k1, 0x1F80), LW(k0, 0x1070, k1), NOP, LUI(k1, 0x8000), SW(k0, 0x1104, k1),
                        LW(k0, 0x1100, k1), NOP, ADDIU(k0, k0, 1), SW(k0, 0x1100, k1), LUI(k1, 0x1F80),
                        SW(zero, 0x1070, k1), MTC0(zero, 13), MFC0(k0, 14), NOP, JR(k0), 0x42000010u /* RFE */});
  // Clears the run counter and the recorded value, which lie in neighbouring words.
  rig.put(kRuns, {0, 0});
  rig.put(kResume, {NOP, NOP, NOP, NOP});
  ovl::s_irq_defer_cdrom = 1;
  i_mask = 0x5;
  i_stat = 0x5;
  // Bit 0 enables interrupts and bit 10 unmasks the line that I_STAT drives; without both, the
  // check would stop at the status register.
  rig.ctx.cop0[12] = 0x401;
  rig.ctx.pc = kResume;
  overlay_ci_at_wrapper(&rig.ctx, kResume);
  EXPECT_EQ(rig.ram_word(kRuns), 1u) << "delivered";
  EXPECT_EQ(rig.ram_word(kSeen) & 0x5u, 0x1u) << "the handler saw vblank without the CD-ROM bit";
  // The handler wrote 0 to I_STAT, so a CD-ROM bit that is set now was put back after the
  // delivery.
  EXPECT_EQ(i_stat & 0x4u, 0x4u) << "the CD-ROM bit is pending again";
  EXPECT_EQ(Skips::now().enter, 1u);
  psx_exc_reset_state();
}

// With the variable unset, being inside a call unit changes nothing: the check goes on and ends in
// none.
TEST_F(OverlayGate, CallUnitsSkipChecksOnlyWhenAskedTo) {
  unsetenv("PSX_OVERLAY_UNIT_IRQ_DEFER");
  g_call_unit_depth = 1;
  overlay_ci_wrapper(&rig.ctx);
  EXPECT_EQ(Skips::now().unit, 0u);
  EXPECT_EQ(Skips::now().none, 1u);
  g_call_unit_depth = 0;
}

// A plain test and not an OverlayGate one: that fixture would start the loader before the body
// runs, and here the variable has to be set first.
TEST(OverlayGateUnit, CallUnitsSkipChecksWithUnitIrqDeferOn) {
  setenv("PSX_OVERLAY_UNIT_IRQ_DEFER", "y", 1);
  Rig rig;
  rig.boot();
  rig.tree.init();
  g_call_unit_depth = 1;
  overlay_ci_wrapper(&rig.ctx);
  overlay_ci_at_wrapper(&rig.ctx, 0x80110000u);
  EXPECT_EQ(Skips::now().unit, 2u);
  g_call_unit_depth = 0;
  // Back at depth 0 the count stays at 2, so the skip depends on the depth as well as on the
  // switch.
  overlay_ci_wrapper(&rig.ctx);
  EXPECT_EQ(Skips::now().unit, 2u);
  unsetenv("PSX_OVERLAY_UNIT_IRQ_DEFER");
}

// The sink has two paths. At scale 2 a fraction is carried between charges, and a charge of 0 must
// leave it alone. At scale 1 cycles gather in a batch, and even a charge of 0 passes the pending 5
// on to the cycle counter.
TEST_F(OverlayGate, ChargeOfNothingKeepsTheCarry) {
  psx_guest_cycle_scale_set(2);
  g_psx_gcs_frac = 0x1234;
  const uint64_t c0 = psx_get_cycle_count();
  overlay_cpu_charge(0);
  EXPECT_EQ(g_psx_gcs_frac, 0x1234u);
  EXPECT_EQ(psx_get_cycle_count(), c0);
  overlay_cpu_charge(3);
  EXPECT_NE(g_psx_gcs_frac, 0x1234u) << "a real charge moves the carry at scale 2";
  psx_guest_cycle_scale_set(1);
  g_psx_cyc_batch = 5;
  const uint64_t c1 = psx_cycle_count;
  overlay_cpu_charge(0);
  EXPECT_EQ(psx_cycle_count, c1 + 5) << "at scale 1 the pending batch is charged";
  EXPECT_EQ(g_psx_cyc_batch, 0u);
}

// The fixture shard's functions at 0x80086000 (stores into itself) and 0x80087000 (calls itself).
class OverlayNativeStack : public ::testing::Test {
 protected:
  Rig rig;
  void SetUp() override {
    rig.boot();
    rig.tree.init();
    // This folder lies outside the cache tree, so the loader's index does not know it and the
    // library is loaded by path below.
    const fs::path dir = scratch() / "gcc";
    install_shard(FIXTURE_OK, dir, "00086000_00000000");
    // Body 48 is 0x80084000 + 0x3000 = 0x80087000, and body 32 in the other half is 0x80086000.
    // The text up to the first newline is cut off before joining, so the combined manifest has one
    // heading line.
    const std::string second = fixture_manifest(1, "", 0, 48);
    write_text(dir / "00086000_00000000.ranges",
               fixture_manifest(1, "P F1C5A1D0\n", 0, 32) + second.substr(second.find('\n') + 1));
    ASSERT_EQ(ovl::load_one_dll((dir / "00086000_00000000.so").c_str(), nullptr), 2) << last_msg();
  }
};

TEST_F(OverlayNativeStack, StoreIntoTheRunningFunctionRefusesItOnce) {
  rig.ctx.gpr[4] = 0x12345678u;
  ASSERT_TRUE(rig.call(0x80086000u));
  // The index is searched by physical address, hence 0x86000 for 0x80086000.
  const int c = ovl::idx_find(0x86000);
  EXPECT_EQ(ovl::s_cand[c].state, 2) << "refused for good";
  uint32_t selfmod = 0, valid = 0;
  overlay_loader_get_reload_debug(&valid, &selfmod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(selfmod, 1u) << "the second store into it does not count again";
  EXPECT_EQ(valid, 1u) << "only the other function is still valid";
  EXPECT_EQ(last_msg(), "blacklist self-mod entry 0x00086000 (write 0x00086010)");
  uint32_t lw_addr = 0, lw_size = 0;
  overlay_loader_get_counters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &lw_addr, &lw_size,
                              nullptr, nullptr);
  EXPECT_EQ(lw_addr, 0x00086010u) << "the store watch passes the physical address";
  EXPECT_EQ(lw_size, 4u);
  const Counters c0 = Counters::now();
  // Dispatch returns 0 when it did not run the function natively; the unchanged native counter
  // confirms it.
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, 0x80086000u), 0) << "the next dispatch interprets";
  EXPECT_EQ(Counters::now().native, c0.native);
}

// Indexed by the recursion level the fixture reports. Levels run from 64 down to 0, so 80 slots
// are enough.
uint32_t s_depth_at[80];
void record_depth(uint32_t level) {
  uint32_t depth = 0;
  overlay_loader_native_nesting(&depth, nullptr);
  s_depth_at[level] = depth;
}

TEST_F(OverlayNativeStack, BeyondSixtyFourNestedCallsOnlyWhatWasPushedIsPopped) {
  // RTLD_NOLOAD returns a handle to the copy the loader has already mapped, so the probe is set in
  // the library that will run. The dlclose below gives back this extra reference.
  void* lib = dlopen(canon(scratch() / "gcc" / "00086000_00000000.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  reinterpret_cast<void (*)(void (*)(uint32_t))>(dlsym(lib, "fixture_set_probe"))(record_depth);
  rig.ctx.gpr[4] = 64;  // 65 nested calls
  ASSERT_TRUE(rig.call(0x80087000u));
  // Levels 64 down to 1 fill the 64 places and level 0 finds the stack full. After its return,
  // level L therefore sees 65 - L: 64 at level 1, 63 at level 2 and 1 at level 64.
  EXPECT_EQ(s_depth_at[1], 64u) << "the 65th call was not pushed, so its return pops nothing";
  EXPECT_EQ(s_depth_at[2], 63u);
  EXPECT_EQ(s_depth_at[64], 1u);
  uint32_t depth = 9;
  int32_t in_progress = 1;
  overlay_loader_native_nesting(&depth, &in_progress);
  EXPECT_EQ(depth, 0u);
  EXPECT_EQ(in_progress, 0);
  dlclose(lib);

  overlay_loader_set_native_nesting(3, 0x80084000u);
  // The two values are handled separately: the depth 65 is rejected and 3 stays, but the address
  // in progress is still replaced.
  overlay_loader_set_native_nesting(65, 0x80085000u);
  overlay_loader_native_nesting(&depth, &in_progress);
  EXPECT_EQ(depth, 3u) << "a depth above 64 is not stored";
  EXPECT_EQ(uint32_t(in_progress), 0x80085000u);
  EXPECT_EQ(overlay_loader_native_inprogress(), 0x80085000u);
  overlay_loader_set_native_nesting(0, 0);
}

// Continuation mode: ov_sort's calls to quicksort come back into the middle of ov_sort, which the range path runs
// natively from there.
class OverlayContinuation : public ::testing::Test {
 protected:
  Rig rig;
  uint32_t resume = 0;
  void SetUp() override {
    rig.boot();
    install_shard(built_library(BUILT_SHARDS_GCC_KSEG0), rig.tree.tier("gcc"));
    rig.tree.init();
    g_psx_cps_mode = 1;
    // Looks for the first call to quicksort in ov_sort's code. A JAL returns to its own address
    // plus 8, past the delay slot, and that is the address at which ov_sort is entered again.
    for (uint32_t a = OV_OV_SORT; a < OV_WINDOW_BASE + OV_WINDOW_SIZE && !resume; a += 4)
      if (rig.ram_word(a) == JAL(OV_QUICKSORT)) resume = a + 8;
    ASSERT_NE(resume, 0u);
  }
  void TearDown() override { g_psx_cps_mode = 0; }
  // Runs ov_sort once, natively or interpreted, and returns its outcome. Registers, RAM and the
  // cycle count are saved first and put back afterwards, so two runs start alike and can be
  // compared field by field. The arguments are written after the snapshot, so they are undone as
  // well.
  Outcome run(bool native) {
    const CPUState ctx0 = rig.ctx;
    const std::vector<uint8_t> ram0(g_psx_ram, g_psx_ram + g_psx_ram_size);
    const uint64_t cycles0 = psx_cycle_count;
    // Both runs start with a reset instruction cache, so that what one run left in it cannot
    // change the other's cycles.
    psx_icache_reset();
    overlay_loader_set_native_exec(native);
    rig.args_sort();
    EXPECT_TRUE(rig.call(OV_OV_SORT));
    overlay_loader_set_native_exec(1);
    // The outcome has to be taken before the state is restored, or it would describe the starting
    // state.
    const Outcome o = rig.outcome();
    rig.ctx = ctx0;
    std::memcpy(g_psx_ram, ram0.data(), ram0.size());
    psx_cycle_count = cycles0;
    return o;
  }
};

TEST_F(OverlayContinuation, CallIntoTheMiddleRunsTheShardFromThere) {
  // The interpreted run comes first and serves as the reference. The probe is armed after it, so
  // what the probe reports belongs to the native run.
  const Outcome want = run(false);
  overlay_loader_cps_probe_set(resume);
  const Counters c0 = Counters::now();
  const Outcome got = run(true);
  expect_same(got, want, "ov_sort");
  uint64_t count = 0;
  uint32_t found = 0;
  int32_t outcome = 0, matched = 0;
  overlay_loader_cps_probe_get(nullptr, &count, &found, nullptr, nullptr, &matched, &outcome, nullptr);
  EXPECT_GE(count, 1u);
  EXPECT_EQ(found, OV_OV_SORT & 0x1FFFFFFF);
  EXPECT_EQ(outcome, 2) << "ran natively from the middle";
  EXPECT_EQ(matched, 1);
  EXPECT_GE(Counters::now().native - c0.native, 3u) << "ov_sort, quicksort and the continuation";
}

TEST_F(OverlayContinuation, WithDiffModeTheMiddleIsInterpreted) {
  // Nothing in this test has called ov_sort through its entry, so the shard is loaded by hand; 3
  // is the number of its functions.
  ASSERT_EQ(ovl::load_one_dll(ovl::s_cache_idx[0].path, nullptr), 3);
  overlay_loader_set_diff_mode(1);
  overlay_loader_cps_probe_set(resume);
  const Counters c0 = Counters::now();
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, resume), 0) << "fewer than 32 clean comparisons: interpreted";
  // Both the gate's own counter and the general interpreter counter must record the diversion.
  EXPECT_EQ(ovl::s_diffgate_interp, 1u);
  EXPECT_EQ(Counters::now().interp - c0.interp, 1u);
  int32_t outcome = 0;
  overlay_loader_cps_probe_get(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &outcome, nullptr);
  EXPECT_EQ(outcome, 5) << "diverted by the comparison gate";
  overlay_loader_set_diff_mode(0);
}

// The address lies inside ov_sort but is not one where the shard can be entered. The shard reports
// this, and dispatch must undo its native count and hand the address to the interpreter.
TEST_F(OverlayContinuation, ARefusedEntryIsInterpreted) {
  ASSERT_EQ(ovl::load_one_dll(ovl::s_cache_idx[0].path, nullptr), 3);
  // Cleared first, so the value checked at the end must have been stored during dispatch.
  rig.ctx.pc = 0;
  const Counters c0 = Counters::now();
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, OV_OV_SORT + 4), 0);
  const Counters c1 = Counters::now();
  EXPECT_EQ(c1.native, c0.native) << "the shard refused the entry: net nothing ran natively";
  EXPECT_EQ(c1.interp - c0.interp, 1u);
  EXPECT_EQ(rig.ctx.pc, OV_OV_SORT + 4) << "the interpreter goes on from there";
  uint64_t reports = 0;
  overlay_loader_bad_entry_stats(nullptr, nullptr, &reports);
  EXPECT_EQ(reports, 1u);
  // The flag is down again, so the next native call does not see a stale refusal.
  EXPECT_EQ(g_native_bad_entry, 0u);
}

TEST(OverlayHot, HotTableAndFingerprints) {
  setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
  setenv("PSX_OVERLAY_FP_LOG", "1", 1);
  Rig rig;
  rig.boot();
  install_shard(built_library(BUILT_SHARDS_GCC_KSEG0), rig.tree.tier("gcc"));
  rig.tree.init();
  // The switch was read at start-up, so it can go now; the fingerprint variable stays set until
  // the end of the test.
  unsetenv("PSX_RUNTIME_PERF_DIAG");
  constexpr uint32_t kCaller = 0x80110000u;
  // A small guest caller, so that the interpreter makes the native call, which is what the
  // fingerprint log records. JAL overwrites ra, so the return address is kept in s0.
  rig.put(kCaller, {ADDU(s0, ra, zero), JAL(OV_OV_CRC32), NOP, JR(s0), NOP});
  rig.ctx.hi = 0x1234ABCDu;  // ov_crc32 leaves them alone: the log must show them in their places
  rig.ctx.lo = 0x5678EF01u;
  for (int i = 0; i < 3; i++) {
    // The arguments are set up for each call, as the previous one may have changed the argument
    // registers.
    rig.args_crc();
    ASSERT_TRUE(rig.call(kCaller));
  }
  uint32_t addr = 0;
  uint64_t count = 0;
  overlay_loader_take_hot_native(&addr, &count);
  EXPECT_EQ(addr, OV_OV_CRC32 & 0x1FFFFFFF);
  EXPECT_EQ(count, 3u);
  // Taking the hottest function also clears the counts, so a second take finds nothing.
  overlay_loader_take_hot_native(&addr, &count);
  EXPECT_EQ(count, 0u) << "the window restarts";

  const fs::path file = scratch() / "fp.json";
  EXPECT_EQ(overlay_loader_write_fp_file(file.c_str()), 3u) << "one record per native call the interpreter made";
  const std::string text = read_text(file);
  EXPECT_EQ(text.rfind("[{\"seq\":0,\"cycle\":", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("\"native\":1,\"in_regs\":[\"0x00000000\","), std::string::npos);
  // These four characters close the register list, the record and the array, followed by the
  // newline.
  EXPECT_EQ(text.substr(text.size() - 4), "]}]\n");
  // Every record: 34 registers in and out (HI and LO last), "in" and "out" the CRC-32 of registers 1..31, HI, LO.
  const auto log = nlohmann::json::parse(text);
  ASSERT_EQ(log.size(), 3u);
  // Recomputes a record's checksum from its printed registers. Index i + 1 leaves out register 0,
  // which is constant: registers 1 to 31 plus HI and LO make 33 words, or 132 bytes.
  auto regs_crc = [](const nlohmann::json& regs) {
    uint32_t w[33];
    for (int i = 0; i < 33; i++) w[i] = uint32_t(std::stoul(regs[size_t(i) + 1].get<std::string>(), nullptr, 16));
    return crc32_compute(reinterpret_cast<const uint8_t*>(w), sizeof w);
  };
  auto hex = [](uint32_t v) {
    char s[12];
    std::snprintf(s, sizeof s, "0x%08X", v);
    return std::string(s);
  };
  for (size_t k = 0; k < log.size(); k++) {
    const auto& r = log[k];
    EXPECT_EQ(r["seq"].get<uint64_t>(), k);
    EXPECT_EQ(r["addr"], hex(OV_OV_CRC32 & 0x1FFFFFFF));
    ASSERT_EQ(r["in_regs"].size(), 34u);
    ASSERT_EQ(r["out_regs"].size(), 34u);
    EXPECT_EQ(r["in"], hex(regs_crc(r["in_regs"])));
    EXPECT_EQ(r["out"], hex(regs_crc(r["out_regs"])));
  }
  // Indices 0 to 31 are the general registers, so HI is at 32 and LO at 33. Two different values
  // show that they are not swapped.
  EXPECT_EQ(log[2]["out_regs"][32], hex(0x1234ABCDu)) << "HI, then LO, close the register list";
  EXPECT_EQ(log[2]["out_regs"][33], hex(0x5678EF01u));
  EXPECT_EQ(log[0]["in_regs"][33], hex(0x5678EF01u));
  // A file that cannot be opened gives 0xFFFFFFFF, which keeps failure apart from an empty log's
  // 0.
  EXPECT_EQ(overlay_loader_write_fp_file((scratch() / "missing" / "fp.json").c_str()), 0xFFFFFFFFu);
  unsetenv("PSX_OVERLAY_FP_LOG");
}

}  // namespace
