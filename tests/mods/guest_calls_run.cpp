// The mod runtime's call tables on a real guest program (mods_calls.exe), each case run with its title module
// compiled in and fully interpreted: a replacement the C test plugin installs, guarded overrides (one that runs the
// original, one whose guard does not match), an immediate variant (interpreted code only: compiled code has no
// sites) and the draw-distance clamp in host-written title code. The values each run must store follow from the
// program's source; none is taken from the other run. Overrides added for the process stay, so each case runs in
// a process of its own (as ctest runs them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/machine_hook_calls.h"
#include "core/psx_memory.h"
#include "cpu_state.h"
#include "guest_results.h"
#include "guest_runner.h"
#include "psx_contract.h"
#include "psx_mod_sites.h"

#include "disc/disc_fixture.h"
#include "mods/mod_plan_apply.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "mods_calls_symbols.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "resolve_fixture.h"

namespace {

using namespace TovrikV4;
using namespace resolve_test;

// The stock results of mods_calls.c with g_in = {7, 11, 5, 5000}.
struct Results {
  uint32_t near_ = 7 * 3 + 1 + 100, far_ = 11 * 3 + 1 + 200, tuned = 5 + 0x10, clamped = 5000 + 0x77,
           chain = 1 + 3 * 10, chain_calls = 4;
};

// A word of the program image as the EXE holds it (text load address at 0x18, image after the 2 KiB header).
uint32_t exe_word(uint32_t address) {
  static const std::vector<uint8_t> exe = [] {
    std::ifstream f(MODS_CALLS_EXE, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }();
  auto le = [&](size_t at) {
    return at + 4 <= exe.size() ? uint32_t(exe[at] | exe[at + 1] << 8 | exe[at + 2] << 16 | uint32_t(exe[at + 3]) << 24)
                                : 0xDEADDEADu;
  };
  return le(0x800 + size_t(address - le(0x18)));
}

// The program's entry address from its EXE header.
uint32_t exe_entry() {
  std::ifstream f(MODS_CALLS_EXE, std::ios::binary);
  uint8_t header[0x14] = {};
  f.read(reinterpret_cast<char*>(header), sizeof header);
  return header[0x10] | header[0x11] << 8 | header[0x12] << 16 | uint32_t(header[0x13]) << 24;
}

// The one addiu with immediate `imm` in the function [start, start + size): its address, or 0.
uint32_t find_addiu(uint32_t start, uint32_t size, uint32_t imm) {
  uint32_t at = 0;
  for (uint32_t a = start; a < start + size; a += 4)
    if ((exe_word(a) & 0xFC00FFFFu) == (0x24000000u | imm)) {
      if (at) return 0;
      at = a;
    }
  return at;
}

uint64_t counter(const char* name) {
  const char* names[128];
  uint64_t totals[128], vblanks[128];
  const int n = psx_mod_counters_snapshot(names, totals, vblanks, 128, nullptr);
  for (int i = 0; i < n && i < 128; ++i)
    if (!std::strcmp(names[i], name)) return totals[i];
  return 0;
}

// Runs the program and checks what every run must show; `want` are the values it must store.
void run_and_expect(bool native, const Results& want, const char* why) {
  SCOPED_TRACE(std::string(why) + (native ? ", compiled" : ", interpreted"));
  const GuestRun r = run_guest(MODS_CALLS_EXE, native);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.word(GUEST_MODS_DONE), GUEST_DONE_MAGIC);
  if (native)
    EXPECT_GT(r.compiled_dispatches, 0u);
  else
    EXPECT_EQ(r.compiled_dispatches, 0u);
  EXPECT_EQ(r.word(GUEST_MODS_NEAR), want.near_) << "bonus from its own page";
  EXPECT_EQ(r.word(GUEST_MODS_FAR), want.far_) << "bonus from another page";
  EXPECT_EQ(r.word(GUEST_MODS_TUNED), want.tuned) << "the immediate site";
  EXPECT_EQ(r.word(GUEST_MODS_CLAMPED), want.clamped) << "the clamp site";
  EXPECT_EQ(r.word(GUEST_MODS_CHAIN), want.chain);
  EXPECT_EQ(r.word(GUEST_MODS_CHAIN_CALLS), want.chain_calls);
}

struct ModsGuest : ::testing::Test {
  void SetUp() override {
    psx_mod_clear_function_replacements();
    psx_mod_immediate_set_sites(nullptr, 0);
    psx_draw_distance_set_clamp_sites(nullptr, 0);
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_immediate_begin_session(0);
    func_override_install();
  }
  void TearDown() override { SetUp(); }
};

}  // namespace

TEST_F(ModsGuest, TheProgramsLayout) {
  EXPECT_EQ(MODS_CALLS_BONUS_ADDR >> 12, MODS_CALLS_NEAR_CALLER_ADDR >> 12) << "near_caller shares bonus's page";
  EXPECT_NE(MODS_CALLS_BONUS_ADDR >> 12, MODS_CALLS_FAR_CALLER_ADDR >> 12);
  EXPECT_EQ(MODS_CALLS_CLAMPED_ADDR & 0xFFFu, 0u);
  EXPECT_LE(MODS_CALLS_FAR_CALLER_ADDR, MODS_CALLS_CLAMPED_ADDR + 4096u) << "clamped has its page to itself";
  EXPECT_NE(find_addiu(MODS_CALLS_TUNED_ADDR, MODS_CALLS_TUNED_SIZE, 0x10), 0u);
  EXPECT_NE(find_addiu(MODS_CALLS_CLAMPED_ADDR, MODS_CALLS_CLAMPED_SIZE, 0x77), 0u);
  for (bool native : {true, false}) run_and_expect(native, Results{}, "no mods");
}

TEST_F(ModsGuest, PluginReplacementRunsForEveryCall) {
  char reply[64], arg[16];
  std::snprintf(arg, sizeof arg, "%08X", MODS_CALLS_BONUS_ADDR);
  ASSERT_EQ(psx_mod_run_command("api_replace", arg, reply, sizeof reply), 1) << reply;
  Results want;
  want.near_ = 7 + 1000 + 100;
  want.far_ = 11 + 1000 + 200;
  for (bool native : {true, false}) {
    const uint64_t calls = counter("api.bonus_calls");
    run_and_expect(native, want, "replaced bonus");
    EXPECT_EQ(counter("api.bonus_calls") - calls, 2u) << "both calls of bonus";
  }
  std::snprintf(arg, sizeof arg, "-%08X", MODS_CALLS_BONUS_ADDR);
  ASSERT_EQ(psx_mod_run_command("api_replace", arg, reply, sizeof reply), 1) << reply;
  run_and_expect(false, Results{}, "replacement removed");
}

namespace {

int bonus_body(CPUState* ctx) {
  ctx->gpr[2] = ctx->gpr[4] + 2000u;
  return 1;
}

// The outer call runs the guest's own chain(3) and adds 1000; the nested chain(2) it makes is overridden (7).
int g_chain_depth = 0;
int chain_body(CPUState* ctx) {
  if (g_chain_depth > 0) {
    ctx->gpr[2] = 7;
    return 1;
  }
  ++g_chain_depth;
  func_override_call_original(ctx);
  --g_chain_depth;
  ctx->gpr[2] += 1000u;
  return 1;
}

uint64_t hits_misses(int index, uint64_t* misses) {
  uint64_t hits = 0;
  func_override_get_ex(index, nullptr, 0, nullptr, &hits, misses, nullptr, nullptr);
  return hits;
}

}  // namespace

TEST_F(ModsGuest, GuardedOverridesAndTheOriginal) {
  ASSERT_EQ(func_override_count(), 0) << "one case per process";
  const uint32_t guard[2] = {exe_word(MODS_CALLS_BONUS_ADDR), exe_word(MODS_CALLS_BONUS_ADDR + 4)};
  ASSERT_EQ(func_override_add_guarded("bonus", MODS_CALLS_BONUS_ADDR, bonus_body, guard, 2, 0), 0);
  ASSERT_EQ(func_override_add("chain", MODS_CALLS_CHAIN_ADDR, chain_body, 0), 0);
  func_override_install();
  Results want;
  want.near_ = 7 + 2000 + 100;
  want.far_ = 11 + 2000 + 200;
  want.chain = (7 + 10) + 1000;
  want.chain_calls = 1;
  for (bool native : {true, false}) {
    uint64_t misses0 = 0, misses = 0;
    const uint64_t hits0 = hits_misses(0, &misses0);
    run_and_expect(native, want, "overridden bonus and chain");
    EXPECT_EQ(hits_misses(0, &misses) - hits0, 2u) << "both calls of bonus";
    EXPECT_EQ(misses, misses0);
  }
  EXPECT_EQ(func_override_active(), 0);
}

TEST_F(ModsGuest, AWrongGuardWordRunsTheGuestFunction) {
  ASSERT_EQ(func_override_count(), 0) << "one case per process";
  const uint32_t guard[2] = {exe_word(MODS_CALLS_BONUS_ADDR), exe_word(MODS_CALLS_BONUS_ADDR + 4) ^ 0x10000u};
  ASSERT_EQ(func_override_add_guarded("bonus", MODS_CALLS_BONUS_ADDR, bonus_body, guard, 2, 0), 0);
  func_override_install();
  for (bool native : {true, false}) {
    uint64_t misses0 = 0, misses = 0;
    const uint64_t hits0 = hits_misses(0, &misses0);
    run_and_expect(native, Results{}, "guard mismatch");
    EXPECT_EQ(hits_misses(0, &misses), hits0);
    EXPECT_EQ(misses - misses0, 2u) << "one miss per call";
  }
}

TEST_F(ModsGuest, ImmediateVariantInInterpretedCode) {
  const uint32_t at = find_addiu(MODS_CALLS_TUNED_ADDR, MODS_CALLS_TUNED_SIZE, 0x10);
  ASSERT_NE(at, 0u);
  PSXModImmediateSite site{};
  site.address = at;
  site.instruction = exe_word(at);
  site.selector = 3;
  site.count = 2;
  site.values[0] = 0x0100;
  site.values[1] = 0x0200;
  ASSERT_EQ(psx_mod_immediate_set_sites(&site, 1), 1);
  psx_mod_immediate_begin_activation();
  ASSERT_EQ(psx_mod_set_immediate_selector(3, 2), 1);
  psx_mod_immediate_end_activation();
  Results want;
  want.tuned = 5 + 0x0200;
  run_and_expect(false, want, "variant 2");
  run_and_expect(true, Results{}, "variant 2");
  psx_mod_immediate_begin_session(0);
  run_and_expect(false, Results{}, "selector 0");
}

namespace {

// Rewrites clamped() as the host would, so that the compiled run interprets it: a nop after the site becomes
// another no-op (addu zero, zero, zero), since title code whose bytes still match its image stays compiled.
uint32_t g_site_nop = 0;
int mark_clamped(CPUState*, uint32_t) {
  psx_host_write_word(g_site_nop, 0x00000021u);
  dirty_ram_mark_executable_range(MODS_CALLS_CLAMPED_ADDR & 0x1FFFFFFFu, MODS_CALLS_CLAMPED_SIZE);
  return 1;
}

}  // namespace

TEST_F(ModsGuest, ClampInHostWrittenTitleCode) {
  const uint32_t at = find_addiu(MODS_CALLS_CLAMPED_ADDR, MODS_CALLS_CLAMPED_SIZE, 0x77);
  ASSERT_NE(at, 0u);
  const uint32_t word = exe_word(at);
  for (uint32_t a = at + 4; a < MODS_CALLS_CLAMPED_ADDR + MODS_CALLS_CLAMPED_SIZE && !g_site_nop; a += 4)
    if (exe_word(a) == 0) g_site_nop = a;
  ASSERT_NE(g_site_nop, 0u) << "a nop after the site";
  const PSXDrawDistanceClampSite site{at, word, (word >> 21) & 31u, 100};
  ASSERT_EQ(psx_draw_distance_set_clamp_sites(&site, 1), 1);
  ASSERT_EQ(psx_mod_set_function_replacement(MODS_CALLS_MARK_HOOK_ADDR, mark_clamped), 1);
  psx_mod_set_draw_distance_clamp(1);
  Results want;
  want.clamped = 100 + 0x77;
  run_and_expect(true, want, "clamp on");
  run_and_expect(false, Results{}, "clamp on, outside the title's text");
  psx_mod_set_draw_distance_clamp(0);
  run_and_expect(true, Results{}, "clamp off");
}

// The hook plugin (test_plugins/hook_plugin.c) registers from its static constructor; a package naming it in its
// [[plugin]] is zipped, installed through the archive installer, its feature switched on, committed by the session
// and activated as a session start does. Entry hooks run from the dispatcher in both runs, the instruction hook at
// the title's mod site in compiled code and before every interpreted instruction, the memory-address hook in
// interpreted code only.
extern "C" int hook_plugin_bonus_calls, hook_plugin_site_calls, hook_plugin_load_calls;
extern "C" void mod_runtime_activate_plugins(void);
extern "C" const char* mod_runtime_activation_error(void);

TEST_F(ModsGuest, PluginHooksInCompiledAndInterpretedRuns) {
  // lw a0, 8(base): the load of g_in[2], tuned()'s argument; redirected to g_in[3].
  uint32_t load = 0, load_word = 0;
  for (uint32_t a = MODS_CALLS_GUEST_MAIN_ADDR; a < MODS_CALLS_GUEST_MAIN_ADDR + MODS_CALLS_GUEST_MAIN_SIZE; a += 4)
    if ((exe_word(a) & 0xFC1FFFFFu) == 0x8C040008u) {
      load = a;
      load_word = exe_word(a);
    }
  ASSERT_NE(load, 0u) << "guest_main loads g_in[2] with lw a0, 8(base)";
  char reply[64], arg[64];
  std::snprintf(arg, sizeof arg, "%08X %08X 4", load, load_word);
  ASSERT_EQ(psx_mod_run_command("hook_load", arg, reply, sizeof reply), 1) << reply;

  const fs::path dir = tovrik_test_dir(), root = dir / "mods", src = dir / "src", disc = dir / "disc.bin";
  write_text(src / "manifest.toml", "format_version = 11\nid = \"hooks\"\nversion = \"1.2.0\"\nname = \"Hooks\"\n" +
                                        target() + feature("main", false) + plugin("main", "test.hooks"));
  const fs::path archive = dir / "hooks-1.2.0.zip";
  PlatSpawnOptions zip_opt;
  zip_opt.cwd = src;
  const PlatRunResult zipped =
      plat_run({"zip", "-q", "-r", plat_path_to_utf8(archive), "."}, zip_opt, {}, nullptr, 60000);
  ASSERT_EQ(zipped.exit_code, 0u) << zipped.error;
  write_bytes(disc, disc_fixture::raw_sectors(disc_fixture::iso_user_sectors(30), 0, 2));
  std::string error, id, version;
  ASSERT_TRUE(mod_runtime_initialize(root, kGame, exe_entry(), disc, &error)) << error;
  ModPackageManager& manager = runtime_mods().manager;
  ASSERT_TRUE(manager.install_archive(archive, &id, &version, &error)) << error;
  EXPECT_EQ(id + "@" + version, "hooks@1.2.0");
  ASSERT_TRUE(manager.scan(&error)) << error;
  ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
  EXPECT_TRUE(runtime_mods().plan.plugins.empty()) << "the feature is off by default";
  ASSERT_TRUE(manager.set_feature_enabled("hooks", "main", true, &error)) << error;
  ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
  const ModResolution& plan = runtime_mods().plan;
  ASSERT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
  ASSERT_EQ(plan.plugins.size(), 1u);
  EXPECT_EQ(plan.plugins[0].id + " " + plan.plugins[0].package + "/" + plan.plugins[0].feature,
            "test.hooks hooks/main");
  mod_runtime_activate_plugins();
  ASSERT_EQ(mod_runtime_activation_error(), nullptr);
  ASSERT_EQ(g_psx_mod_function_entry_hooks, 1u);
  ASSERT_EQ(g_psx_mod_instruction_hooks, 2u);

  for (bool native : {true, false}) {
    Results want;
    want.near_ = 7 + 100;
    want.far_ = 7 + 200;
    want.tuned = (native ? 5 : 5000) + 1 + 0x10;
    const int bonus = hook_plugin_bonus_calls, site = hook_plugin_site_calls, loads = hook_plugin_load_calls;
    run_and_expect(native, want, "hooked bonus, site and load");
    EXPECT_EQ(hook_plugin_bonus_calls - bonus, 2) << "one entry hook call per call of bonus";
    EXPECT_EQ(hook_plugin_site_calls - site, 1) << "one instruction hook call per pass over the site";
    EXPECT_EQ(hook_plugin_load_calls - loads, native ? 0 : 1) << "the load hook asked by interpreted code only";
  }

  // Switched off and committed again, the next session start activates nothing.
  ASSERT_TRUE(manager.set_feature_enabled("hooks", "main", false, &error)) << error;
  ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
  mod_runtime_activate_plugins();
  EXPECT_EQ(g_psx_mod_function_entry_hooks, 0u);
  EXPECT_EQ(g_psx_mod_instruction_hooks, 0u);
  run_and_expect(false, Results{}, "the feature switched off");
}

// ---- The plan's writes at the boot entry ----

namespace {

std::string hex_word(uint32_t w) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", w & 0xFF, w >> 8 & 0xFF, w >> 16 & 0xFF, w >> 24);
  return text;
}

// A mods root holding one package whose only patch is `patch` (a [[patch]] body), started for the program's entry.
struct BootPlan {
  fs::path dir = tovrik_test_dir();
  fs::path root = dir / "mods";
  fs::path disc = dir / "disc.bin";

  explicit BootPlan(const std::string& patch) {
    write_text(root / "installed" / "boot" / "1.0.0" / "manifest.toml",
               "format_version = 11\nid = \"boot\"\nversion = \"1.0.0\"\nname = \"Boot\"\n" + target() +
                   "\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n\n[[patch]]\nfeature = \"f\"\n" +
                   patch);
    write_bytes(disc, disc_fixture::raw_sectors(disc_fixture::iso_user_sectors(30), 0, 2));
    std::string error;
    EXPECT_TRUE(mod_runtime_initialize(root, kGame, exe_entry(), disc, &error)) << error;
  }
  void commit() {
    std::string error;
    ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
    ASSERT_TRUE(runtime_mods().plan.ok);
    ASSERT_EQ(runtime_mods().plan.writes.size(), 1u) << "the package's patch is in the plan";
  }
};

// bonus's last instruction is `addiu v0, v0, 1` (x * 3 + 1); the package makes it add 2.
uint32_t bonus_addiu() { return find_addiu(MODS_CALLS_BONUS_ADDR, MODS_CALLS_BONUS_SIZE, 1); }
std::string bonus_patch(uint32_t expected_word) {
  return "target = \"main_exe\"\naddress = " + std::to_string(bonus_addiu()) + "\nexpected = \"" +
         hex_word(expected_word) + "\"\nreplace = \"" + hex_word(exe_word(bonus_addiu()) + 1) + "\"\n";
}

}  // namespace

TEST_F(ModsGuest, BootEntryAppliesTheGuardedPlan) {
  ASSERT_NE(bonus_addiu(), 0u);
  BootPlan plan(bonus_patch(exe_word(bonus_addiu())));
  Results want;
  want.near_ += 1;
  want.far_ += 1;
  for (bool native : {true, false}) {
    plan.commit();
    testing::internal::CaptureStdout();
    run_and_expect(native, want, "bonus patched at the boot entry");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("tovrik: applied mod plan " + runtime_mods().plan.fingerprint + "\n"), std::string::npos);
    EXPECT_TRUE(runtime_mods().boot_applied);
    EXPECT_EQ(psx_read_word(bonus_addiu()), exe_word(bonus_addiu()) + 1);
    // A second dispatch to the entry (through its KSEG1 mirror too) does nothing.
    psx_host_write_byte(bonus_addiu(), exe_word(bonus_addiu()) & 0xFF);
    mod_runtime_on_dispatch(exe_entry());
    mod_runtime_on_dispatch((exe_entry() & 0x1FFFFFFFu) | 0xA0000000u);
    EXPECT_EQ(psx_read_word(bonus_addiu()), exe_word(bonus_addiu()));
  }
}

TEST_F(ModsGuest, BootEntryGuardMissAndDiscOnlyPlans) {
  {
    BootPlan plan(bonus_patch(exe_word(bonus_addiu()) ^ 0x00010000u));
    for (bool native : {true, false}) {
      plan.commit();
      testing::internal::CaptureStderr();
      run_and_expect(native, Results{}, "guard miss");
      const std::string err = testing::internal::GetCapturedStderr();
      char line[160];
      std::snprintf(line, sizeof line, "tovrik: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting "
                    "unmodified)\n", runtime_mods().plan.fingerprint.c_str(), bonus_addiu() + 2);
      EXPECT_NE(err.find(line), std::string::npos) << err;
    }
  }
  BootPlan plan("target = \"disc_user\"\noffset = 40960\nexpected = \"00\"\nreplace = \"01\"\n");
  for (bool native : {true, false}) {
    plan.commit();
    testing::internal::CaptureStdout();
    run_and_expect(native, Results{}, "disc-only plan");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("tovrik: applied mod plan " + runtime_mods().plan.fingerprint + "\n"), std::string::npos);
  }
}
