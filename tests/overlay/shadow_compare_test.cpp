// Shadow comparison through the real dispatcher, interpreter and replay services, with shards from the shard builder
// (gcc and tcc): 32 clean comparisons earn native runs; then the comparator's verdicts on shard functions edited
// from the generated ones (one extra cycle, a changed r0, a thread switch refused in the native half), the log's
// bounds, escapes on both sides of the comparison's landing point, exception handlers, an overflowing access log,
// and the dumps' forms; and a shard whose function is cut at a call, the code after it an entry of its own.
#include <csetjmp>

#include <nlohmann/json.hpp>

#include "core/psx_sched.h"
#include "cpu/lockstep_api.h"
#include "cpu_state.h"
#include "dispatch_rig.h"
#include "overlay/overlay_controls.h"
#include "overlay/shadow_compare.h"
#include "psx_contract.h"
#include "psx_safe_point_slow.h"

namespace {

using json = nlohmann::json;

const char* built_kseg0(const std::string& cc) {
#ifdef BUILT_SHARDS_TCC_KSEG0
  if (cc == "tcc") return BUILT_SHARDS_TCC_KSEG0;
#endif
  return BUILT_SHARDS_GCC_KSEG0;
}

// The same with the sort's rest after its call of the quicksort as an entry of its own.
const char* built_kseg0_resume(const std::string& cc) {
#ifdef BUILT_SHARDS_TCC_KSEG0_RESUME
  if (cc == "tcc") return BUILT_SHARDS_TCC_KSEG0_RESUME;
#endif
  return BUILT_SHARDS_GCC_KSEG0_RESUME;
}

std::vector<std::string> compilers() {
  std::vector<std::string> v{"gcc"};
#ifdef BUILT_SHARDS_TCC_KSEG0
  v.push_back("tcc");
#endif
  return v;
}

json shadow_dump() {
  std::vector<char> buf(1 << 20);
  const int n = overlay_loader_dump_shadow(buf.data(), int(buf.size()));
  EXPECT_LT(n, int(buf.size()));
  return json::parse(std::string(buf.data(), size_t(n)));
}

json candidate_at(uint32_t addr) {
  char buf[4096];
  const int n = overlay_loader_dump_candidates_at(addr, buf, sizeof buf);
  const json j = json::parse(std::string(buf, size_t(n)));
  EXPECT_EQ(j.size(), 1u) << j.dump();
  return j.empty() ? json::object() : j[0];
}

uint64_t shadow_calls() {
  uint64_t c = 0;
  overlay_loader_get_shadow_summary(&c, nullptr, nullptr);
  return c;
}

// The edited shard functions: the generated body of the candidate, then one change.
PsxGuestFn g_generated = nullptr;
enum class Edit { kExtraCycle, kZeroReg, kThreadSwitch, kNewerEscape, kOlderEscape } g_edit;
jmp_buf* g_escape = nullptr;
uint64_t g_landing_epoch = 0;
uint8_t g_in_shadow_after_fixup = 0;

void edited_fn(CPUState* ctx) {
  g_generated(ctx);
  switch (g_edit) {
    case Edit::kExtraCycle:
      overlay_cpu_charge(1);
      break;
    case Edit::kZeroReg:
      ctx->gpr[0] = 1;
      break;
    case Edit::kThreadSwitch:
      // What the interrupt safe point asks before it would switch guest threads.
      EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 1);
      break;
    case Edit::kNewerEscape:
      // A landing point set up inside the comparison: its escape stays inside.
      overlay_loader_shadow_escape_fixup(g_landing_epoch);
      g_in_shadow_after_fixup = ovl::s_in_shadow;
      break;
    case Edit::kOlderEscape:
      // As the core's escape paths do: the fix-up with the landing point's epoch, then the jump.
      overlay_loader_shadow_escape_fixup(g_landing_epoch);
      g_in_shadow_after_fixup = ovl::s_in_shadow;
      longjmp(*g_escape, 1);
  }
}

class ShadowCompare : public ::testing::TestWithParam<std::string> {
 protected:
  Rig rig;
  int crc = -1, sort = -1;
  PsxGuestFn crc_fn = nullptr;
  // The shards under test and how many functions their manifest binds.
  virtual const char* shards() const { return built_kseg0(GetParam()); }
  virtual int functions() const { return 3; }
  void SetUp() override {
    rig.boot();
    const fs::path lib = install_shard(built_library(shards()), rig.tree.tier(GetParam().c_str()));
    setenv("PSX_OVERLAY_DIFF", "1", 1);
    rig.tree.init();
    unsetenv("PSX_OVERLAY_DIFF");
    ASSERT_EQ(ovl::s_diff_mode, 1) << "diff mode from the environment at start-up";
    ovl::shadow_test_reset();
    // Bind the shard now (the first dispatch would): the edits need the candidates.
    ASSERT_EQ(ovl::load_one_dll(lib.c_str(), nullptr), functions());
    crc = ovl::idx_find(OV_OV_CRC32 & 0x1FFFFFFF);
    sort = ovl::idx_find(OV_OV_SORT & 0x1FFFFFFF);
    ASSERT_GE(crc, 0);
    ASSERT_GE(sort, 0);
    crc_fn = ovl::s_cand[crc].fn;
  }
  void edit(int c, Edit e) {
    if (ovl::s_cand[c].fn != edited_fn) g_generated = ovl::s_cand[c].fn;
    g_edit = e;
    ovl::s_cand[c].fn = edited_fn;
  }
  bool call_crc() {
    rig.args_crc();
    return rig.call(OV_OV_CRC32);
  }
  // Calls as compiled title code makes them: the caller's code at kCaller (it sets k1 if it ever runs) and the
  // backend whose dispatcher frames hold the caller's return address.
  static constexpr uint32_t kCaller = 0x80160000u;
  void framed_caller() {
    const uint32_t caller[] = {mips::ORI(mips::k1, mips::zero, 0x5EE), mips::JR(mips::zero), mips::NOP};
    std::memcpy(g_psx_ram + (kCaller & 0x1FFFFF), caller, sizeof caller);
    psx_bios_activate(rig_framed_backend());
  }
  ::testing::AssertionResult sort_from_caller() {
    rig.args_sort();
    rig.ctx.gpr[27] = 0;
    if (!rig.call_through_backend(OV_OV_SORT, kCaller)) return ::testing::AssertionFailure() << "the frame did not end";
    if (rig.ctx.gpr[27]) return ::testing::AssertionFailure() << "the caller's code ran";
    return ::testing::AssertionSuccess();
  }
};

TEST_P(ShadowCompare, ThirtyTwoCleanComparisonsEarnNativeRuns) {
  // Each function against the interpreter: every comparison passes, none is abandoned.
  for (int k = 0; k < 32; k++) ASSERT_TRUE(call_crc()) << "call " << k;
  EXPECT_EQ(shadow_calls(), 32u);
  EXPECT_EQ(candidate_at(OV_OV_CRC32)["diff_passes"], 32);
  EXPECT_EQ(candidate_at(OV_OV_CRC32)["device_touch"], 0);
  const uint64_t native0 = ovl::s_disp_native;
  ASSERT_TRUE(call_crc());
  EXPECT_EQ(ovl::s_disp_native - native0, 1u) << "the 33rd call runs natively";
  EXPECT_EQ(shadow_calls(), 32u) << "without a comparison";

  // The sort and the quicksort it calls: each compared until it passed 32 times, then native.
  // The quicksort's calls inside a compared sort are part of that comparison; once the sort runs natively, its
  // call of the quicksort is compared on its own.
  const int quick = ovl::idx_find(OV_QUICKSORT & 0x1FFFFFFF);
  ASSERT_GE(quick, 0);
  for (int k = 0; k < 80 && ovl::s_cand[quick].diff_passes < 32; k++) {
    rig.args_sort();
    ASSERT_TRUE(rig.call(OV_OV_SORT));
  }
  EXPECT_EQ(ovl::s_cand[sort].diff_passes, 32u);
  EXPECT_EQ(ovl::s_cand[quick].diff_passes, 32u) << "the quicksort compared on its own calls";
  const uint64_t calls = shadow_calls();
  rig.args_sort();
  const uint64_t native1 = ovl::s_disp_native;
  ASSERT_TRUE(rig.call(OV_OV_SORT));
  EXPECT_EQ(shadow_calls(), calls);
  EXPECT_GE(ovl::s_disp_native - native1, 1u);

  const json d = shadow_dump();
  EXPECT_EQ(d["divergences"], 0) << d.dump();
  EXPECT_EQ(d["skipped_device"], 0) << d.dump();
  EXPECT_TRUE(d["records"].empty());
  EXPECT_EQ(d["in_shadow"], 0);
  EXPECT_EQ(d["native_exec"], 1) << "native execution restored after every comparison";
}

// The sort and the quicksort it calls, called as compiled title code calls them: through a backend's dispatcher
// frame whose return address holds the caller's code. The native half follows each call out through a frame of its
// own return address and the function's continuation natively, and stops where the caller's frame ends: the
// caller's code never runs inside a comparison, and the correct shard passes.
TEST_P(ShadowCompare, AFunctionCallingAnotherOfItsShardPassesUnderTheCallersFrame) {
  framed_caller();
  const int quick = ovl::idx_find(OV_QUICKSORT & 0x1FFFFFFF);
  ASSERT_GE(quick, 0);
  for (int k = 0; k < 80 && ovl::s_cand[quick].diff_passes < 32; k++) ASSERT_TRUE(sort_from_caller()) << "call " << k;
  EXPECT_EQ(ovl::s_cand[sort].diff_passes, 32u);
  EXPECT_EQ(ovl::s_cand[quick].diff_passes, 32u);
  const json d = shadow_dump();
  EXPECT_EQ(d["divergences"], 0) << d.dump();
  EXPECT_EQ(d["skipped_device"], 0) << d.dump();
}

// The interpreted half is the call the guest keeps: RAM, registers and clock as if it had only been interpreted.
TEST_P(ShadowCompare, InterpretedHalfIsTheResultAndTheNativeHalfLeavesNoTrace) {
  const CPUState ctx0 = rig.ctx;
  const std::vector<uint8_t> ram0(g_psx_ram, g_psx_ram + g_psx_ram_size);
  const uint64_t cycles0 = psx_get_cycle_count();
  overlay_loader_set_native_exec(0);
  overlay_loader_set_diff_mode(0);
  psx_icache_reset();
  ASSERT_TRUE(call_crc());
  const Outcome want = rig.outcome();
  overlay_loader_set_native_exec(1);
  overlay_loader_set_diff_mode(1);
  rig.ctx = ctx0;
  std::memcpy(g_psx_ram, ram0.data(), ram0.size());
  psx_cycle_count = cycles0;
  psx_icache_reset();
  ASSERT_TRUE(call_crc());
  EXPECT_EQ(shadow_calls(), 1u);
  expect_same(rig.outcome(), want, "compared call");
}

struct VerdictCase {
  const char* name;
  Edit edit;
  uint32_t kind;
};

TEST_P(ShadowCompare, EditedShardsDivergeByKind) {
  const VerdictCase cases[] = {
      {"one extra cycle", Edit::kExtraCycle, 15},
      {"r0 changed", Edit::kZeroReg, 2},
  };
  for (const VerdictCase& vc : cases) {
    SCOPED_TRACE(vc.name);
    rig.boot();
    ovl::shadow_test_reset();
    ovl::s_cand[crc].device_touch = 0;
    ovl::s_cand[crc].diff_passes = 0;
    ovl::s_cand[crc].fn = crc_fn;
    edit(crc, vc.edit);
    ASSERT_TRUE(call_crc());
    const json d = shadow_dump();
    ASSERT_EQ(d["divergences"], 1) << d.dump();
    ASSERT_EQ(d["records"].size(), 1u);
    const json& r = d["records"][0];
    EXPECT_EQ(r["kind"], vc.kind);
    char addr[16];
    std::snprintf(addr, sizeof addr, "0x%08X", OV_OV_CRC32 & 0x1FFFFFFFu);
    EXPECT_EQ(r["addr"], addr);
    EXPECT_EQ(r["seq"], 1);
    EXPECT_GT(r["trace_ops"].get<uint32_t>(), 0u);
    if (vc.kind == 15) {
      const int64_t n = r["cycle_native"], i = r["cycle_interp"];
      EXPECT_EQ(n, i + 1);
      char nat[16], itp[16];
      std::snprintf(nat, sizeof nat, "0x%08X", uint32_t(n));
      std::snprintf(itp, sizeof itp, "0x%08X", uint32_t(i));
      EXPECT_EQ(r["reg_native"], nat);
      EXPECT_EQ(r["reg_interp"], itp);
      EXPECT_EQ(r["index"], -1);
      EXPECT_EQ(r["reg"], -1);
    } else {
      EXPECT_EQ(r["index"], 0);
      EXPECT_EQ(r["reg"], 0);
      EXPECT_EQ(r["reg_native"], "0x00000001");
      EXPECT_EQ(r["reg_interp"], "0x00000000");
      EXPECT_EQ(r["cycle_native"], r["cycle_interp"]);
    }
    // After a divergence the candidate is never run natively again, nor compared.
    EXPECT_EQ(candidate_at(OV_OV_CRC32)["device_touch"], 1);
    EXPECT_EQ(candidate_at(OV_OV_CRC32)["diff_passes"], 0);
    const uint64_t native0 = ovl::s_disp_native, interp0 = ovl::s_disp_interp;
    ASSERT_TRUE(call_crc());
    EXPECT_EQ(shadow_calls(), 1u);
    EXPECT_EQ(ovl::s_disp_native, native0);
    EXPECT_GT(ovl::s_disp_interp, interp0);
  }
}

TEST_P(ShadowCompare, DetailNamesOnlyTheDifferingRegisters) {
  edit(crc, Edit::kZeroReg);
  ASSERT_TRUE(call_crc());
  char buf[2048];
  const int n = overlay_loader_dump_shadow_detail(buf, sizeof buf);
  const json j = json::parse(std::string(buf, size_t(n)));
  EXPECT_EQ(j["captured"], 1);
  ASSERT_EQ(j["regs"].size(), 1u) << j.dump();
  EXPECT_EQ(j["regs"][0]["r"], 0);
  EXPECT_EQ(j["regs"][0]["name"], "zero");
  EXPECT_EQ(j["regs"][0]["native"], "0x00000001");
  EXPECT_EQ(j["regs"][0]["interp"], "0x00000000");
  EXPECT_TRUE(j["hi"].contains("native") && j["lo"].contains("interp"));
  uint32_t addr = 0;
  uint64_t divs = 0;
  overlay_loader_get_shadow_summary(nullptr, &divs, &addr);
  EXPECT_EQ(divs, 1u);
  EXPECT_EQ(addr, OV_OV_CRC32 & 0x1FFFFFFFu);
}

TEST_P(ShadowCompare, SeventeenDivergencesOfOneAddressStoreSixteen) {
  edit(crc, Edit::kZeroReg);
  for (int k = 0; k < 17; k++) {
    ovl::s_cand[crc].device_touch = 0;  // let the gate compare it again
    ASSERT_TRUE(call_crc());
  }
  const json d = shadow_dump();
  EXPECT_EQ(d["divergences"], 17);
  EXPECT_EQ(d["records"].size(), 16u);
  EXPECT_EQ(ovl::s_shadow_divs, 17u);
}

TEST_P(ShadowCompare, ThreadSwitchInTheNativeHalfRefusesTheCandidate) {
  edit(crc, Edit::kThreadSwitch);
  const int32_t valid0 = ovl::s_valid_count;
  ASSERT_TRUE(call_crc());
  const json d = shadow_dump();
  ASSERT_EQ(d["records"].size(), 1u) << d.dump();
  EXPECT_EQ(d["records"][0]["kind"], 18);
  EXPECT_EQ(ovl::s_cand[crc].state, 2);
  EXPECT_EQ(ovl::s_valid_count, valid0 - 1);
  char want[64];
  std::snprintf(want, sizeof want, "blacklist shadow scheduler divergence 0x%08X", OV_OV_CRC32 & 0x1FFFFFFFu);
  EXPECT_EQ(last_msg(), want);
  EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 0) << "outside a native half nothing is refused";
  EXPECT_EQ(g_psx_call_bail, 0) << "the bail flag put back";
}

TEST_P(ShadowCompare, InsideAnExceptionHandlerTheCallIsInterpreted) {
  g_psx_in_exception = 1;
  psx_safe_point_slow_refold();
  const uint64_t gated = ovl::s_diffgate_interp;
  ASSERT_TRUE(call_crc());
  g_psx_in_exception = 0;
  psx_safe_point_slow_refold();
  EXPECT_EQ(ovl::s_diffgate_interp - gated, 1u);
  EXPECT_EQ(shadow_calls(), 0u);
  EXPECT_EQ(shadow_dump()["interior_gated"], ovl::s_diffgate_interp);
}

TEST_P(ShadowCompare, AccessLogOverflowKeepsTheInterpretedResult) {
  // A CRC over more bytes than the access log holds.
  rig.args_crc();
  rig.ctx.gpr[5] = LS_TRACE_CAPACITY;
  ASSERT_TRUE(rig.call(OV_OV_CRC32));
  const json d = shadow_dump();
  EXPECT_EQ(d["skipped_device"], 1) << d.dump();
  EXPECT_EQ(d["divergences"], 0);
  EXPECT_EQ(d["shadow_calls"], 1);
  EXPECT_EQ(candidate_at(OV_OV_CRC32)["diff_passes"], 0);
  EXPECT_EQ(candidate_at(OV_OV_CRC32)["device_touch"], 0);
  EXPECT_EQ(ovl::s_in_shadow, 0);
}

// Escapes in the native half: a landing point newer than the comparison's start lies inside it (the comparison goes
// on and passes); one at or before the start cleans up without a record and disables the candidate.
TEST_P(ShadowCompare, EscapesCleanUpOnlyWhenTheyLeaveTheComparison) {
  const uint64_t start_epoch = psx_exception_setjmp_epoch();
  edit(crc, Edit::kNewerEscape);
  g_landing_epoch = start_epoch + 1;
  ASSERT_TRUE(call_crc());
  EXPECT_EQ(g_in_shadow_after_fixup, 1) << "a newer landing point: the comparison keeps running";
  EXPECT_EQ(ovl::s_cand[crc].diff_passes, 1u) << "and completes";
  EXPECT_EQ(shadow_dump()["escapes"], 0);

  jmp_buf landing;
  g_escape = &landing;
  edit(crc, Edit::kOlderEscape);
  g_landing_epoch = start_epoch;
  const uint64_t calls0 = shadow_calls();
  if (setjmp(landing) == 0) {
    call_crc();
    FAIL() << "the edited shard always escapes";
  }
  EXPECT_EQ(g_in_shadow_after_fixup, 0);
  EXPECT_EQ(ovl::s_shadow_cand, -1);
  EXPECT_EQ(overlay_loader_get_native_exec(), 1);
  EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
  EXPECT_EQ(g_psx_call_bail, 0);
  const json d = shadow_dump();
  EXPECT_EQ(d["escapes"], 1);
  EXPECT_EQ(d["escapes_native"], 1);
  EXPECT_EQ(d["shadow_calls"], calls0 + 1);
  EXPECT_TRUE(d["records"].empty()) << "no record for an escape";
  EXPECT_EQ(candidate_at(OV_OV_CRC32)["device_touch"], 1);
  EXPECT_EQ(candidate_at(OV_OV_CRC32)["diff_passes"], 0);
  EXPECT_EQ(g_ls_mode, 0);
  EXPECT_EQ(g_ls_replay_active, 0);
  // The machine goes on: the next comparison starts from clean replay services and passes.
  rig.args_sort();
  ASSERT_TRUE(rig.call(OV_OV_SORT));
  EXPECT_EQ(shadow_dump()["divergences"], 0);
  EXPECT_EQ(ovl::s_cand[sort].diff_passes, 1u);
}

TEST_P(ShadowCompare, DumpKeepsItsKeyOrder) {
  edit(crc, Edit::kZeroReg);
  ASSERT_TRUE(call_crc());
  std::vector<char> buf(8192);
  const int n = overlay_loader_dump_shadow(buf.data(), int(buf.size()));
  const std::string s(buf.data(), size_t(n));
  EXPECT_EQ(s.rfind("{\"diff_mode\":1,\"shadow_calls\":1,\"divergences\":1,\"skipped_device\":0,\"interior_gated\":", 0),
            0u)
      << s;
  const char* keys[] = {"\"in_shadow\"", "\"native_exec\"", "\"escapes\"", "\"escapes_native\"", "\"records\":[{",
                        "\"seq\"", "\"addr\"", "\"kind\"", "\"index\"", "\"reg\"", "\"reg_native\"", "\"reg_interp\"",
                        "\"hi\"", "\"lo\"", "\"ram_off\":-1", "\"ram_native\"", "\"ram_interp\"", "\"cycle_native\"",
                        "\"cycle_interp\"", "\"trace_ops\"", "\"replay_ops\"", "\"trace_kind\"", "\"trace_pc\"",
                        "\"trace_addr\"", "\"trace_expected\"", "\"trace_actual\""};
  size_t at = 0;
  for (const char* k : keys) {
    const size_t p = s.find(k, at);
    ASSERT_NE(p, std::string::npos) << k << " in order in " << s;
    at = p + 1;
  }
  EXPECT_EQ(s.substr(s.size() - 3), "}]}");
  EXPECT_EQ(s.find(' '), std::string::npos);
  // A record starts only while 200 bytes are left: a buffer that holds the head and less than that gets none.
  char small[350];
  const int m = overlay_loader_dump_shadow(small, sizeof small);
  ASSERT_LT(m, int(sizeof small));
  EXPECT_TRUE(json::parse(std::string(small, size_t(m)))["records"].empty()) << small;
}

INSTANTIATE_TEST_SUITE_P(Shards, ShadowCompare, ::testing::ValuesIn(compilers()),
                         [](const auto& info) { return info.param; });

// The overlay compiler's form when a capture saw a call come back through the dispatcher (a shard that leaves at a
// call out, the dispatcher entering what follows): the code after the call is a function of its own, and the
// function it was cut from ends at the call. Here the sort ends at its call of the quicksort and the quicksort at
// its first call of itself; each rest is an entry whose r31, as it is entered, holds its own address, and the
// quicksort's rest calls the quicksort again.
class ShadowCompareResumed : public ShadowCompare {
 protected:
  const char* shards() const override { return built_kseg0_resume(GetParam()); }
  int functions() const override { return 5; }
};

// Called through a caller's frame: a native half back from a call at code outside its function's ranges goes on
// there in the function's frame, not in one opened at where it stands; a rest, once the native code leaves at it
// and the dispatcher enters it, is compared as a call of its own that ends where control leaves its code other than
// by its own calls, its return address being on the stack. All four pass with the caller's code never run inside a
// comparison.
TEST_P(ShadowCompareResumed, TheRestAfterACallPassesInTheCallersComparisonAndOnItsOwn) {
  framed_caller();
  const int quick = ovl::idx_find(OV_QUICKSORT & 0x1FFFFFFF);
  const int rests[] = {ovl::idx_find(OV_SORT_RESUME & 0x1FFFFFFF), ovl::idx_find(OV_QUICKSORT_RESUME & 0x1FFFFFFF)};
  ASSERT_GE(quick, 0);
  ASSERT_GE(rests[0], 0);
  ASSERT_GE(rests[1], 0);
  auto trusted = [&] {
    for (int c : {sort, quick, rests[0], rests[1]})
      if (ovl::s_cand[c].diff_passes < 32) return false;
    return true;
  };
  for (int k = 0; k < 300 && !trusted(); k++) {
    ASSERT_TRUE(sort_from_caller()) << "call " << k;
    ASSERT_EQ(shadow_dump()["divergences"], 0) << "call " << k << ": " << shadow_dump().dump();
  }
  EXPECT_TRUE(trusted()) << "sort " << ovl::s_cand[sort].diff_passes << ", quicksort " << ovl::s_cand[quick].diff_passes
                         << ", rests " << ovl::s_cand[rests[0]].diff_passes << " and "
                         << ovl::s_cand[rests[1]].diff_passes;
  EXPECT_EQ(shadow_dump()["skipped_device"], 0);

  // Trusted, they run native, and the sort's result is the interpreter's.
  const uint64_t native0 = ovl::s_disp_native, calls = shadow_calls();
  ASSERT_TRUE(sort_from_caller());
  EXPECT_EQ(shadow_calls(), calls);
  EXPECT_GE(ovl::s_disp_native - native0, 2u) << "the sort and its rest";
  const uint32_t digest = rig.ctx.gpr[2];
  overlay_loader_set_native_exec(0);
  ASSERT_TRUE(sort_from_caller());
  EXPECT_EQ(rig.ctx.gpr[2], digest) << "the sort's digest, interpreted";
}

INSTANTIATE_TEST_SUITE_P(Shards, ShadowCompareResumed, ::testing::ValuesIn(compilers()),
                         [](const auto& info) { return info.param; });

}  // namespace
