// Plugin hooks driven the way the dispatchers and the interpreter drive them, over a real guest machine: function
// entry, filters, guest functions, instruction and memory-address hooks, the plugin call context, guest memory in and
// out of the host-output scope, and activation. Plans are set into the session record directly; each test registers
// under ids of its own, since the registry lives for the process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cdrom_spu/spu.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "gpu/gpu.h"
#include "mods/mod_commands.h"
#include "mods/mod_hooks.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "psx_contract.h"
#include "psx_mod_sites.h"
#include "support/guest_machine.h"

extern "C" void mod_runtime_activate_plugins(void);
extern "C" const char* mod_runtime_activation_error(void);
extern "C" int mod_runtime_disc_request(int* out);
extern "C" void mod_runtime_on_vblank(void);

using TovrikV4::ModResolution;
using TovrikV4::runtime_mods;

namespace {

// Callbacks append a short tag each, so one string comparison checks which of them ran and in what
// order.
std::string g_log;
CPUState* g_other_cpu = nullptr;
// Starts at -2 because the tests expect 0 for refused and 1 for accepted. A value still at -2
// means the callback did not run.
int g_finish_result = -2;

void note(const char* what) { g_log += what; }
// Finishing the function from its own entry hook is the accepted case: the remaining hooks and the
// guest function itself are skipped.
void entry_a_finishes(CPUState* cpu, uint32_t) {
  note("a");
  g_finish_result = psx_mod_finish_function(cpu);
}
void entry_b(CPUState*, uint32_t) { note("b"); }
void entry_c(CPUState*, uint32_t) { note("c"); }
// A filter votes through its return value: 0 lets the later hooks and the function run, 1 skips
// them.
int32_t filter_passes(CPUState*, uint32_t) {
  note("f0");
  return 0;
}
int32_t filter_skips(CPUState*, uint32_t) {
  note("f1");
  return 1;
}
// Hands over a CPUState other than the one being dispatched, which has to be refused even though
// an entry hook is running.
void entry_other_cpu(CPUState*, uint32_t) { g_finish_result = psx_mod_finish_function(g_other_cpu); }
void instruction_finishes(CPUState* cpu, uint32_t) { g_finish_result = psx_mod_finish_function(cpu); }
// A vblank callback is given no CPUState, so it takes one from the global.
void vblank_finishes() { g_finish_result = psx_mod_finish_function(g_other_cpu); }
// Set to -1 before each use, which separates a callback that did not run from one that saw 0.
int g_active_inside = -1;
void entry_notes_active(CPUState*, uint32_t) { g_active_inside = psx_mod_function_entry_active(); }
int replacement_notes_active(CPUState*, uint32_t) {
  g_active_inside = psx_mod_function_entry_active();
  return 1;
}
void entry_throws(CPUState*, uint32_t) { throw std::runtime_error("plugin fault"); }
// Stores the address it was called with in v0, so a test can tell whether it arrived as dispatched
// or as registered.
void guest_function(CPUState* cpu, uint32_t address) {
  cpu->gpr[2] = address;
  note("g");
}

// Instruction hooks.
void add_one_to_t0(CPUState* cpu, uint32_t) {
  // gpr[8] is t0. Adding one on each call makes the register a count of how often the hook fired.
  cpu->gpr[8] += 1;
  note("i");
}
// Register 0 reads as zero on MIPS, so the hook dispatcher has to undo this store.
void writes_r0(CPUState* cpu, uint32_t) { cpu->gpr[0] = 0x1234; }
void moves_pc(CPUState* cpu, uint32_t) { cpu->pc = 0x80040000u; }
// For a word load, offsets of 16 and 4 keep the address a multiple of 4, while an offset of 1
// breaks the alignment.
uint32_t plus_16(const CPUState*, uint32_t, uint32_t, uint32_t address) { return address + 16; }
uint32_t plus_1(const CPUState*, uint32_t, uint32_t, uint32_t address) { return address + 1; }
uint32_t plus_4(const CPUState*, uint32_t, uint32_t, uint32_t address) { return address + 4; }

// Host-output and write blocking.
void host_output_writes(CPUState* cpu, uint32_t) {
  // Tries the ways a hook could change the machine: a store through the CPU's function pointer, a
  // store through the plugin call, a register write and finishing the function. The test then
  // checks each one for having had no effect.
  cpu->write_word(0x80030000u, 0xDEADBEEFu);
  psx_mod_write_word(0x80030004u, 0xDEADBEEFu);
  cpu->gpr[2] = 0x55;
  g_finish_result = psx_mod_finish_function(cpu);
  note("h");
}
void vblank_writes() { psx_mod_write_word(0x80030008u, 0xABCD0001u); }

// The counter's total plus the overflow total, which takes the increments once other tests filled the table.
uint64_t counter_total(const char* name) {
  const char* names[128];
  uint64_t totals[128], vblanks[128], overflow = 0;
  // The returned count is checked against 128 as well, so the loop stays inside the arrays even if
  // more counters exist than were asked for.
  const int n = psx_mod_counters_snapshot(names, totals, vblanks, 128, &overflow);
  // The overflow is added whether or not the name is found. A single increment raises the result
  // by one wherever it was counted, so callers compare two readings and don't rely on the absolute
  // value.
  for (int i = 0; i < n && i < 128; ++i)
    if (std::strcmp(names[i], name) == 0) return totals[i] + overflow;
  return overflow;
}

// The id ties a plan entry to what was registered under the same string. Both netplay modes are
// off unless a test asks for them.
ModResolution::Plugin plugin(const char* id, bool host_output = false, bool local_view = false) {
  ModResolution::Plugin p;
  p.id = id;
  p.package = std::string("pkg.") + id;
  p.feature = "main";
  p.netplay_host_output = host_output;
  p.netplay_local_view = local_view;
  return p;
}

constexpr uint32_t kInstr = 0x24080005u;  // addiu t0, zero, 5
// A word load, so the address the hooks return for it must be a multiple of 4.
constexpr uint32_t kLoad = 0x8D090000u;   // lw t1, 0(t0)

struct PluginHooks : ::testing::Test {
  CPUState cpu{};
  CPUState other{};
  void SetUp() override {
    // Sets up a fresh machine and a CPUState wired to its memory, then makes the session look
    // initialised with an empty valid plan. The plan and globals that an earlier test left behind
    // are overwritten here.
    tovrik_boot_guest_machine();
    cpu.read_word = psx_read_word;
    cpu.read_half = psx_read_half;
    cpu.read_byte = psx_read_byte;
    cpu.write_word = psx_write_word;
    cpu.write_half = psx_write_half;
    cpu.write_byte = psx_write_byte;
    // A skipped or replaced function must continue at ra, so tests recognise a skip by pc taking
    // this value. Otherwise pc stays at its initial 0.
    cpu.gpr[31] = 0x80012340u;
    g_other_cpu = &other;
    g_log.clear();
    g_finish_result = -2;
    g_active_inside = -1;
    TovrikV4::RuntimeMods& m = runtime_mods();
    m.initialized = true;
    m.plan = ModResolution{};
    m.plan.ok = true;
    m.netplay_view_plan = false;
  }
  // Empties the plan and the tables built from it. The registrations stay, which is why ids and
  // mostly addresses differ from test to test.
  void TearDown() override {
    TovrikV4::RuntimeMods& m = runtime_mods();
    m.plan = ModResolution{};
    m.initialized = false;
    m.netplay_view_plan = false;
    TovrikV4::clear_function_entry_hooks();
    psx_mod_clear_function_replacements();
    func_override_reset_package_armed();
  }
  // Makes `plugins` the plan and builds the tables as activation does after its callbacks.
  void activate(std::vector<ModResolution::Plugin> plugins) {
    // Registered hooks whose ids are not in this list stay out of the tables, so leftovers from
    // other tests don't disturb the counts.
    runtime_mods().plan.plugins = std::move(plugins);
    mod_runtime_activate_plugins();
  }
};

}  // namespace

TEST_F(PluginHooks, EntryHooksRunInPlanOrderAndTheFirstSkipEndsThem) {
  // Both plugins hook the same address. The first one finishes the function, so a "b" in the log
  // would mean that the walk went on after the skip.
  ASSERT_EQ(psx_mod_register_function_entry_plugin("eh.first", 0x80010000u, entry_a_finishes), 1);
  ASSERT_EQ(psx_mod_register_function_entry_plugin("eh.second", 0x80010000u, entry_b), 1);
  activate({plugin("eh.first"), plugin("eh.second")});
  // The count covers the hooks of the plan's two plugins, not everything the process has
  // registered.
  ASSERT_EQ(g_psx_mod_function_entry_hooks, 2u);
  EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010000u), 1);
  EXPECT_EQ(g_log, "a") << "the later plugin does not run";
  EXPECT_EQ(g_finish_result, 1);
  EXPECT_EQ(cpu.pc, 0x80012340u) << "resumes at ra";
  EXPECT_EQ(psx_mod_function_entry_active(), 0);
  EXPECT_EQ(runtime_mods().current_plugin, nullptr);
}

TEST_F(PluginHooks, FiltersDecideWhetherLaterHooksAndTheFunctionRun) {
  // Two addresses, each with a filter followed by an entry hook. At the first the filter returns 0
  // and the log becomes "f0b"; at the second it returns 1 and entry_c must not add its "c".
  ASSERT_EQ(psx_mod_register_function_filter_plugin("fl.pass", 0x80010100u, filter_passes), 1);
  ASSERT_EQ(psx_mod_register_function_entry_plugin("fl.after", 0x80010100u, entry_b), 1);
  ASSERT_EQ(psx_mod_register_function_filter_plugin("fl.skip", 0x80010200u, filter_skips), 1);
  ASSERT_EQ(psx_mod_register_function_entry_plugin("fl.late", 0x80010200u, entry_c), 1);
  activate({plugin("fl.pass"), plugin("fl.after"), plugin("fl.skip"), plugin("fl.late")});
  EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010100u), 0);
  EXPECT_EQ(g_log, "f0b");
  EXPECT_EQ(cpu.pc, 0u) << "the function runs";
  g_log.clear();
  EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010200u), 1);
  EXPECT_EQ(g_log, "f1");
  EXPECT_EQ(cpu.pc, 0x80012340u);
}

TEST_F(PluginHooks, FinishFunctionIsRefusedOutsideItsOwnEntryHook) {
  ASSERT_EQ(psx_mod_register_function_entry_plugin("ff.other", 0x80010300u, entry_other_cpu), 1);
  ASSERT_EQ(psx_mod_register_instruction_plugin("ff.instr", 0x80010400u, kInstr, instruction_finishes), 1);
  ASSERT_EQ(psx_mod_register_vblank_plugin("ff.vblank", vblank_finishes), 1);
  activate({plugin("ff.other"), plugin("ff.instr"), plugin("ff.vblank")});
  // A refused finish leaves the dispatch as it was, so the function is still to run and the result
  // is 0.
  EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010300u), 0);
  EXPECT_EQ(g_finish_result, 0) << "another CPUState";
  g_finish_result = -2;
  // The word must really be in guest memory, since an instruction hook does not fire when memory
  // holds something else. Without this store the callback would not run and the result would stay
  // -2.
  psx_write_word(0x80010400u, kInstr);
  psx_mod_instruction(&cpu, 0x80010400u, kInstr);
  EXPECT_EQ(g_finish_result, 0) << "instruction hook";
  g_finish_result = -2;
  mod_runtime_on_vblank();
  EXPECT_EQ(g_finish_result, 0) << "vblank callback";
  EXPECT_EQ(psx_mod_finish_function(&cpu), 0) << "outside any callback";
}

TEST_F(PluginHooks, HooksMatchByPhysicalAddress) {
  // KSEG0 0x80010500 and KSEG1 0xA0010500 are the same physical 0x00010500. Dispatching that
  // physical address must therefore find both hooks, in plan order.
  ASSERT_EQ(psx_mod_register_function_entry_plugin("pa.k0", 0x80010500u, entry_b), 1);
  ASSERT_EQ(psx_mod_register_function_entry_plugin("pa.k1", 0xA0010500u, entry_c), 1);
  ASSERT_EQ(psx_mod_register_guest_function_plugin("pa.guest", 0x8F7A0100u, guest_function), 1);
  activate({plugin("pa.k0"), plugin("pa.k1"), plugin("pa.guest")});
  EXPECT_EQ(psx_mod_function_entry(&cpu, 0x00010500u), 0);
  EXPECT_EQ(g_log, "bc");
  g_log.clear();
  EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0xAF7A0100u), 1) << "the KSEG1 mirror";
  EXPECT_EQ(g_log, "g");
  EXPECT_EQ(cpu.gpr[2], 0xAF7A0100u) << "the callback sees the address as dispatched";
  EXPECT_EQ(cpu.pc, 0x80012340u);
  EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F7A0104u), 0);
  // The low 29 bits of 0xCF7A0100 equal those of the registered address, so masking alone would
  // match. The segment has to be looked at too.
  EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0xCF7A0100u), 0) << "above KSEG1";
}

TEST_F(PluginHooks, EntryActiveInsideHooksOverridesAndReplacements) {
  ASSERT_EQ(psx_mod_register_function_entry_plugin("ea.hook", 0x80010600u, entry_notes_active), 1);
  activate({plugin("ea.hook")});
  psx_mod_function_entry(&cpu, 0x80010600u);
  EXPECT_EQ(g_active_inside, 1) << "entry hook";
  g_active_inside = -1;
  // A replacement is set directly and belongs to no plugin of the plan, yet it must count as
  // function entry in the same way as a hook does.
  ASSERT_EQ(psx_mod_set_function_replacement(0x80010700u, replacement_notes_active), 1);
  psx_mod_try_function_replacement(&cpu, 0x80010700u);
  EXPECT_EQ(g_active_inside, 1) << "replacement";
  EXPECT_EQ(psx_mod_function_entry_active(), 0);
}

TEST_F(PluginHooks, AThrowingCallbackLeavesTheContextAsBefore) {
  ASSERT_EQ(psx_mod_register_function_entry_plugin("th.hook", 0x80010800u, entry_throws), 1);
  activate({plugin("th.hook")});
  TovrikV4::RuntimeMods& m = runtime_mods();
  // A made-up outer context with a plugin and a CPU that differ from the ones dispatched. Clearing
  // the context after the throw would not be enough: the earlier values have to come back, as they
  // would be needed in a nested call.
  const ModResolution::Plugin outer = plugin("th.outer");
  m.current_plugin = &outer;
  m.current_cpu = &other;
  ModEntryContext before{};
  mod_runtime_function_entry_context_save(&before);
  EXPECT_THROW(psx_mod_function_entry(&cpu, 0x80010800u), std::runtime_error);
  ModEntryContext after{};
  mod_runtime_function_entry_context_save(&after);
  EXPECT_EQ(after.entry_depth, before.entry_depth);
  EXPECT_EQ(after.plugin, before.plugin);
  EXPECT_EQ(after.cpu, before.cpu);
  // outer is a local of this test, so the global pointer to it must be gone before the test
  // returns.
  m.current_plugin = nullptr;
  m.current_cpu = nullptr;
}

// The probe is read once per process, so each value runs in a child of its own.
TEST_F(PluginHooks, TitleNetplayFilterRunsOfflineOnlyWithTheProbe) {
  // The value must be exactly "1". A trailing space or the word "true" leaves the filter off, just
  // as an unset variable does.
  struct Case {
    const char* probe;
    int want;
  } cases[] = {{nullptr, 0}, {"1", 1}, {"0", 0}, {"1 ", 0}, {"true", 0}};
  for (const Case& c : cases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The variable is set in the child, before its first dispatch, and so does not reach the
      // next case.
      if (c.probe) setenv("PSX_GAME_FILTER_OFFLINE_PROBE", c.probe, 1);
      const uint32_t before = g_psx_mod_function_entry_hooks;
      // Registering the same filter twice reports success both times but adds a single hook.
      // Address 0 and a null callback are refused. No plan entry is involved, as these belong to
      // the title.
      int ok = psx_game_register_netplay_function_filter(0x80010900u, filter_skips) == 1 &&
               psx_game_register_netplay_function_filter(0x80010900u, filter_skips) == 1 &&
               g_psx_mod_function_entry_hooks == before + 1 &&
               psx_game_register_netplay_function_filter(0, filter_skips) == 0 &&
               psx_game_register_netplay_function_entry(0x80010900u, nullptr) == 0;
      const int ran = psx_mod_function_entry(&cpu, 0x80010900u);
      // The exit code carries both results: 1 if a registration rule failed, otherwise 10 plus
      // what the dispatch returned, so 11 when the filter skipped the function. _exit leaves
      // without running the exit handlers inherited from the test process.
      _exit(ok ? 10 + ran : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A child that died from a signal is caught by the check above; the code is meaningful only
    // after a normal exit.
    EXPECT_EQ(WEXITSTATUS(status), 10 + c.want) << (c.probe ? c.probe : "(unset)");
  }
}

TEST_F(PluginHooks, OverrideRegistrationRules) {
  const uint32_t guard[5] = {1, 2, 3, 4, 5};
  auto body = [](CPUState*) { return 1; };
  // The rows run in order against one registry. The refusals come first and must leave nothing
  // behind, or the first accepted row would count as a duplicate. A duplicate is the same name at
  // the same address: changing either one makes a new registration, as the last two rows show.
  struct Case {
    const char* name;
    uint32_t address;
    uint32_t guards;
    int32_t cycles;
    int want;
  } cases[] = {
      {"or.plugin:", 0x80011000u, 0, -1, 0},    // plugin id and ':' only
      {":what", 0x80011000u, 0, -1, 0},         // no plugin id
      {"or.plugin:x", 0x80011000u, 5, -1, 0},   // five guard words
      {"or.plugin:x", 0x80011000u, 0, -2, 0},   // cycle charge below -1
      {"or.plugin:x", 0xA0000000u, 0, -1, 0},   // physical address 0
      {"or.plugin:x", 0x80011002u, 0, -1, 0},   // unaligned
      {"", 0x80011000u, 0, -1, 0},
      {"or.plugin:x", 0x80011000u, 4, 0, 1},
      {"or.plugin:x", 0x80011000u, 4, 0, 0},    // the same name and address again
      {"or.plugin:x", 0x80011004u, 0, 0, 1},
      {"or.plugin", 0x80011000u, 0, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(psx_mod_register_function_override(c.name, c.address, body, guard, c.guards, c.cycles), c.want)
        << c.name << " " << std::hex << c.address;
}

TEST_F(PluginHooks, HostOutputHooksRunOnACopyUnderAnOwnViewPlan) {
  ASSERT_EQ(psx_mod_register_function_entry_plugin("ho.output", 0x80011100u, host_output_writes), 1);
  ASSERT_EQ(psx_mod_register_function_entry_plugin("ho.local", 0x80011100u, entry_a_finishes), 1);
  // The first plugin is marked host_output, the second local_view. Both hook the same function,
  // and under an own-view plan the second one's hook is passed over, which would otherwise log "a"
  // and skip the function.
  activate({plugin("ho.output", true), plugin("ho.local", false, true)});
  runtime_mods().netplay_view_plan = true;
  // Known nonzero values are stored first, so a store that got through could not be mistaken for
  // the memory's earlier content.
  psx_write_word(0x80030000u, 7);
  psx_write_word(0x80030004u, 8);
  EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80011100u), 0) << "never skipped";
  EXPECT_EQ(g_log, "h") << "only the host_output plugin's hook";
  EXPECT_EQ(g_finish_result, 0);
  EXPECT_EQ(psx_read_word(0x80030000u), 7u) << "a store through the copy is dropped";
  EXPECT_EQ(psx_read_word(0x80030004u), 8u) << "psx_mod_write_word in the scope is dropped";
  EXPECT_EQ(cpu.gpr[2], 0u) << "the real registers are unchanged";
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(psx_mod_host_output_scope(), 0) << "only while the hook runs";
}

TEST_F(PluginHooks, InstructionHooksFireOnlyOnTheirWord) {
  ASSERT_EQ(psx_mod_register_instruction_plugin("ih.add", 0x80011200u, kInstr, add_one_to_t0), 1);
  ASSERT_EQ(psx_mod_register_instruction_plugin("ih.r0", 0x80011204u, kInstr, writes_r0), 1);
  activate({plugin("ih.add"), plugin("ih.r0")});
  ASSERT_EQ(g_psx_mod_instruction_hooks, 2u);
  // Two words are compared with the registered one: the word the caller passes and the word now in
  // guest memory. The steps below change one at a time, and either difference is enough to keep
  // the hook from firing.
  psx_write_word(0x80011200u, kInstr);
  psx_write_word(0x80011204u, kInstr);
  psx_mod_instruction(&cpu, 0x80011200u, kInstr);
  psx_mod_instruction(&cpu, 0xA0011200u, kInstr);
  EXPECT_EQ(cpu.gpr[8], 2u) << "KSEG0 and its KSEG1 mirror";
  psx_mod_instruction(&cpu, 0x80011200u, kInstr + 1);
  EXPECT_EQ(cpu.gpr[8], 2u) << "the caller passes another word";
  psx_write_word(0x80011200u, 0x00000000u);
  psx_mod_instruction(&cpu, 0x80011200u, kInstr);
  EXPECT_EQ(cpu.gpr[8], 2u) << "an overlay replaced the word";
  // Its hook does fire, as both words match, and the value it puts in register 0 must be gone
  // afterwards.
  psx_mod_instruction(&cpu, 0x80011204u, kInstr);
  EXPECT_EQ(cpu.gpr[0], 0u);
}

TEST_F(PluginHooks, MemoryAddressHooksChainAndMisalignedResultsAreDropped) {
  const uint32_t pc = 0x80011300u;
  ASSERT_EQ(psx_mod_register_memory_address_plugin("ma.first", pc, kLoad, plus_16), 1);
  ASSERT_EQ(psx_mod_register_memory_address_plugin("ma.second", pc, kLoad, plus_4), 1);
  ASSERT_EQ(psx_mod_register_memory_address_plugin("ma.bad", pc + 4, kLoad, plus_1), 1);
  ASSERT_EQ(psx_mod_register_memory_address_plugin("ma.after", pc + 4, kLoad, plus_4), 1);
  activate({plugin("ma.first"), plugin("ma.second"), plugin("ma.bad"), plugin("ma.after")});
  psx_write_word(pc, kLoad);
  psx_write_word(pc + 4, kLoad);
  // The second hook gets the first one's result: 0x80020000 + 16 + 4 = 0x80020014.
  EXPECT_EQ(psx_mod_memory_address(&cpu, pc, kLoad, 0x80020000u), 0x80020014u);
  // Counters outlive a test, so the reading before the call is kept and the check is on the
  // difference.
  const uint64_t bad = counter_total("mod.memory_address.bad_alignment");
  // The first hook returns 0x80020001, which is no word address. That result is dropped and
  // counted, and the next hook starts from 0x80020000 again, giving 0x80020004.
  EXPECT_EQ(psx_mod_memory_address(&cpu, pc + 4, kLoad, 0x80020000u), 0x80020004u);
  EXPECT_EQ(counter_total("mod.memory_address.bad_alignment"), bad + 1);
  EXPECT_EQ(psx_mod_memory_address(&cpu, pc, kLoad + 1, 0x80020000u), 0x80020000u) << "another word";
  runtime_mods().netplay_view_plan = true;
  EXPECT_EQ(psx_mod_memory_address(&cpu, pc, kLoad, 0x80020000u), 0x80020000u) << "own view, no local view";
  runtime_mods().netplay_view_plan = false;
  TovrikV4::clear_function_entry_hooks();
  EXPECT_EQ(psx_mod_memory_address(&cpu, pc, kLoad, 0x80020000u), 0x80020000u) << "no hooks";
}

TEST_F(PluginHooks, AnInstructionHookThatMovesPcEndsTheProcess) {
  ASSERT_EQ(psx_mod_register_instruction_plugin("ih.pc", 0x80011400u, kInstr, moves_pc), 1);
  activate({plugin("ih.pc")});
  psx_write_word(0x80011400u, kInstr);
  // The statement runs in a child process, so this process survives. The text is a regular
  // expression, hence the escaped parentheses, and the addresses are printed without 0x.
  EXPECT_DEATH(psx_mod_instruction(&cpu, 0x80011400u, kInstr),
               "plugin ih.pc changed pc in its instruction hook at 80011400 \\(pc 80040000\\)");
}

TEST_F(PluginHooks, GuestMemoryInsideAndOutsideTheHostOutputScope) {
  psx_write_word(0x80030010u, 0xAABBCCDDu);
  TovrikV4::RuntimeMods& m = runtime_mods();
  // The depth is set by hand, without a hook running. The scope needs both a nonzero depth and an
  // own-view plan, so it is checked with the second condition off and then on.
  TovrikV4::s_host_output_depth = 1;
  EXPECT_EQ(psx_mod_host_output_scope(), 0) << "no own-view plan";
  m.netplay_view_plan = true;
  ASSERT_EQ(psx_mod_host_output_scope(), 1);
  // Guest memory is little-endian: of 0xAABBCCDD the highest byte is at +3 and the upper half at
  // +2. Plain RAM reads work normally inside the scope.
  EXPECT_EQ(psx_mod_read_byte(0x80030013u), 0xAAu);
  EXPECT_EQ(psx_mod_read_half(0x80030012u), 0xAABBu);
  EXPECT_EQ(psx_mod_read_word(0x80030010u), 0xAABBCCDDu);
  psx_write_word(0x1F801074u, 0x1u);  // enable vblank in I_MASK and raise it
  psx_irq_raise(0, 0);
  const uint32_t stat = psx_read_word_raw(0x1F801070u);
  // Makes sure that the interrupt is pending; the zero read next would prove nothing if the
  // register were already 0.
  ASSERT_NE(stat & 1u, 0u);
  EXPECT_EQ(psx_mod_read_word(0x1F801070u), 0u) << "I_STAT";
  EXPECT_EQ(psx_read_word_raw(0x1F801070u), stat) << "nothing acknowledged";
  psx_mod_write_word(0x80030010u, 1);
  psx_mod_write_byte(0x80030010u, 1);
  EXPECT_EQ(psx_read_word(0x80030010u), 0xAABBCCDDu);
  // Allocation changes guest state as well, so inside the scope it yields 0.
  EXPECT_EQ(psx_mod_alloc_guest_memory(16, 16), 0u);
  // From here on the scope is off, and current_plugin is set by hand to stand for the running
  // plugin.
  TovrikV4::s_host_output_depth = 0;

  // Outside the scope only the running plugin's netplay mode decides.
  ASSERT_EQ(psx_mod_register_vblank_plugin("gm.output", vblank_writes), 1);
  activate({plugin("gm.output", true)});
  m.netplay_view_plan = true;
  psx_write_word(0x80030008u, 0);
  for (const ModResolution::Plugin& p : m.plan.plugins) {
    m.current_plugin = &p;
    vblank_writes();
  }
  EXPECT_EQ(psx_read_word(0x80030008u), 0u) << "host_output plugin";
  // This plugin is not in the plan; its mode alone lets the store through. As it is a local, the
  // pointer is cleared right after the call.
  const ModResolution::Plugin local = plugin("gm.local", false, true);
  m.current_plugin = &local;
  vblank_writes();
  m.current_plugin = nullptr;
  EXPECT_EQ(psx_read_word(0x80030008u), 0xABCD0001u) << "local_view plugin";
  m.netplay_view_plan = false;
}

TEST_F(PluginHooks, GuestMemoryAllocation) {
  // Starts the allocator from its beginning, so the first address can be compared as a constant
  // whatever ran earlier.
  psx_mod_memory_reset_session();
  // The second argument is the alignment: 3 is no power of two, and 8192 is one but is refused
  // too. Neither attempt uses up space, because the first success still gets the start address.
  EXPECT_EQ(psx_mod_alloc_guest_memory(16, 3), 0u);
  EXPECT_EQ(psx_mod_alloc_guest_memory(16, 8192), 0u);
  const uint32_t a = psx_mod_alloc_guest_memory(16, 16), b = psx_mod_alloc_guest_memory(16, 16);
  EXPECT_EQ(a, 0x9F000000u);
  EXPECT_EQ(b, a + 16);
  // Covers both blocks, 2 * 16 bytes, which must read as zero.
  for (uint32_t k = 0; k < 32; k += 4) EXPECT_EQ(psx_mod_read_word(a + k), 0u);
}

TEST_F(PluginHooks, ActivationWithoutAPlanStillResets) {
  ASSERT_EQ(psx_mod_register_function_entry_plugin("np.hook", 0x80011500u, entry_b), 1);
  activate({plugin("np.hook")});
  ASSERT_EQ(psx_mod_set_function_replacement(0x80011600u, replacement_notes_active), 1);
  // The tables are filled first and the plan is made invalid afterwards. Activating again has to
  // empty them and report no error, so nothing of an earlier plan stays armed.
  runtime_mods().plan.ok = false;
  mod_runtime_activate_plugins();
  EXPECT_EQ(mod_runtime_activation_error(), nullptr);
  EXPECT_EQ(g_psx_mod_function_entry_hooks, 0u);
  EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80011600u), 0);
}

namespace {
int override_body(CPUState*) { return 1; }
int g_activations = 0;
void activation_counts() { ++g_activations; }
void activation_throws() { throw std::runtime_error("activation fault"); }
// Returns values that differ from the 0 the test expects, so calling it too early would show in
// both results.
int disc_provider(int* now) {
  *now = 1;
  return 2;
}
void activation_sets_provider() { psx_mod_set_disc_request_provider(disc_provider); }
void vblank_sets_provider() { psx_mod_set_disc_request_provider(disc_provider); }
}  // namespace

TEST_F(PluginHooks, OverridesArmOnlyForPlanPluginsAndNeverUnderAnOwnViewPlan) {
  ASSERT_EQ(psx_mod_register_function_override("ov.absent:f", 0x80011700u, override_body, nullptr, 0, 0), 1);
  ASSERT_EQ(psx_mod_register_function_override("ov.present:f", 0x80011800u, override_body, nullptr, 0, 0), 1);
  ASSERT_EQ(psx_mod_register_activation_plugin("ov.present", activation_counts), 1);
  // Taken before activation because the checks are on the difference, not on an absolute count.
  const int before = func_override_count();
  g_activations = 0;
  activate({plugin("ov.present")});
  EXPECT_EQ(mod_runtime_activation_error(), nullptr);
  EXPECT_EQ(func_override_count(), before + 1) << "the absent plugin's override is not armed";
  EXPECT_EQ(g_activations, 1);

  runtime_mods().netplay_view_plan = true;
  g_activations = 0;
  activate({plugin("ov.present")});
  ASSERT_NE(mod_runtime_activation_error(), nullptr);
  // Under an own-view plan a single override makes the whole activation fail. Arming comes before
  // the activation callbacks, so none has run, the plan is no longer ok, and the override armed by
  // the earlier activation is gone too.
  EXPECT_STREQ(mod_runtime_activation_error(), "Cannot arm function override ov.present:f (registration error 2)");
  EXPECT_EQ(g_activations, 0) << "nothing activates";
  EXPECT_FALSE(runtime_mods().plan.ok);
  EXPECT_EQ(func_override_count(), before);
}

TEST_F(PluginHooks, DiscRequestProviderComesOnlyFromActivation) {
  ASSERT_EQ(psx_mod_register_vblank_plugin("dr.vblank", vblank_sets_provider), 1);
  activate({plugin("dr.vblank")});
  mod_runtime_on_vblank();
  // The callback did call the setter, but outside activation a provider is not accepted.
  EXPECT_EQ(TovrikV4::g_disc_request_provider, nullptr) << "a vblank callback is ignored";

  ASSERT_EQ(psx_mod_register_activation_plugin("dr.activation", activation_sets_provider), 1);
  activate({plugin("dr.activation")});
  EXPECT_EQ(TovrikV4::g_disc_request_provider, disc_provider);
  // Starts at 7 so that the write of 0 is visible. The provider would have stored 1 and returned
  // 2, so it was not asked.
  int now = 7;
  EXPECT_EQ(mod_runtime_disc_request(&now), 0) << "the title has not started";
  EXPECT_EQ(now, 0);
  EXPECT_EQ(mod_runtime_disc_request(nullptr), 0);
  // Clearing works outside activation, unlike setting. It also keeps the provider from staying set
  // for later tests.
  psx_mod_set_disc_request_provider(nullptr);
  EXPECT_EQ(TovrikV4::g_disc_request_provider, nullptr);
}

TEST_F(PluginHooks, VblanksAreCountedWithOrWithoutAPlan) {
  gpu_init();
  const uint64_t before = TovrikV4::g_mod_vblanks;
  gpu_vblank_tick();
  // Only the second tick runs without a valid plan; both must count.
  runtime_mods().plan.ok = false;
  gpu_vblank_tick();
  EXPECT_EQ(TovrikV4::g_mod_vblanks, before + 2);
}

TEST_F(PluginHooks, AThrowingActivationCallbackClosesTheWindow) {
  ASSERT_EQ(psx_mod_register_activation_plugin("ta.throws", activation_throws), 1);
  ASSERT_EQ(psx_mod_register_function_entry_plugin("ta.throws", 0x80011900u, entry_b), 1);
  psx_mod_immediate_begin_session(0);
  // The plan is set by hand and activated directly, after the immediate session has begun.
  runtime_mods().plan.plugins = {plugin("ta.throws")};
  EXPECT_THROW(mod_runtime_activate_plugins(), std::runtime_error);
  // The exception leaves activation halfway, and its state must still be wound back: the
  // activating flag, the running plugin and the window for immediate selectors. The entry hook
  // tables are built after the callbacks, so this plugin's own hook is not armed.
  EXPECT_FALSE(runtime_mods().activating);
  psx_mod_set_immediate_selector(0, 1);
  EXPECT_EQ(psx_mod_immediate_selector(0), 0u) << "the immediate-site window is closed";
  EXPECT_EQ(g_psx_mod_function_entry_hooks, 0u);
  EXPECT_EQ(runtime_mods().current_plugin, nullptr);
}

namespace {
uint64_t g_pcm_frames = 0;
int g_pcm_seen = -1;
void pcm_adds(int16_t* samples, uint32_t count) {
  // Samples are interleaved left and right, so count frames are 2 * count values.
  for (uint32_t k = 0; k < 2 * count; ++k) samples[k] = int16_t(samples[k] + 100);
}
void pcm_sees(int16_t* samples, uint32_t count) {
  g_pcm_frames += count;
  // Keeps the last value of the block, the right channel of the final frame.
  g_pcm_seen = samples[2 * count - 1];
}
}  // namespace

TEST_F(PluginHooks, PcmPluginsMixInPlanOrderIntoTheSpuOutput) {
  ASSERT_EQ(psx_mod_register_pcm_plugin("pcm.adds", pcm_adds), 1);
  ASSERT_EQ(psx_mod_register_pcm_plugin("pcm.sees", pcm_sees), 1);
  spu_init();
  // Brings the SPU up to the present cycle and empties its queue before the hooks are active, so
  // the frame popped later belongs to the block made here.
  spu_catch_up();
  spu_output_flush();
  activate({plugin("pcm.adds"), plugin("pcm.sees")});
  ASSERT_EQ(TovrikV4::pcm_hooks.size(), 2u);
  // The SPU makes one 44.1 kHz frame every 768 CPU cycles.
  psx_cycle_count += 64 * 768;  // 64 output frames
  spu_catch_up();
  EXPECT_EQ(g_pcm_frames, 64u);
  EXPECT_EQ(g_pcm_seen, 100) << "the second callback sees the first one's changes to the silent block";
  uint32_t frame = 0;
  ASSERT_GE(spu_output_pop(&frame, 1), 1u);
  // 100 is 0x64, and a popped word holds both channels in its two halves.
  EXPECT_EQ(frame, 0x00640064u) << "the mixed block is what the SPU queues";

  // A plan whose plugin has no PCM callback must empty the list again, leaving the next 64 frames
  // unseen by pcm_sees.
  activate({plugin("eh.first")});
  EXPECT_TRUE(TovrikV4::pcm_hooks.empty());
  g_pcm_frames = 0;
  psx_cycle_count += 64 * 768;
  spu_catch_up();
  EXPECT_EQ(g_pcm_frames, 0u) << "no PCM plugin, no overlay";
}

TEST_F(PluginHooks, AudioTracksFollowOneAnotherWithinTheDisc) {
  TovrikV4::RuntimeMods& m = runtime_mods();
  m.audio_tracks.clear();
  // A nonzero start value shows that a refused call also writes its output, setting it to 0.
  uint32_t start = 7;
  EXPECT_EQ(TovrikV4::append_audio_track(1000, 0, nullptr, &start), 0) << "outside activation";
  EXPECT_EQ(start, 0u);
  // Tracks are accepted during activation only, so the flag is raised by hand here and lowered at
  // the end.
  m.activating = true;
  EXPECT_EQ(TovrikV4::append_audio_track(1000, 0, nullptr, &start), 1);
  EXPECT_EQ(start, 150u);
  EXPECT_EQ(TovrikV4::append_audio_track(1000, 0, nullptr, &start), 1);
  // The second track starts where the first ends: 150 + 1000 = 1150. The next free sector is then
  // 2150.
  EXPECT_EQ(start, 1150u);
  EXPECT_EQ(TovrikV4::append_audio_track(0, 0, nullptr, &start), 0);
  // The length is 447700 sectors. Starting at 2150 it would end one sector beyond the limit, so
  // this is the smallest length that is refused.
  EXPECT_EQ(TovrikV4::append_audio_track(449849 - 2150 + 1, 0, nullptr, &start), 0) << "past LBA 449849";
  // The refused calls, one with length 0 and one too long, have added no entry.
  EXPECT_EQ(m.audio_tracks.size(), 2u);
  while (m.audio_tracks.size() < 98) ASSERT_EQ(TovrikV4::append_audio_track(1, 0, nullptr, &start), 1);
  // The filler tracks are one sector long, so the disc still has plenty of room and it is the
  // number of tracks that refuses this one.
  EXPECT_EQ(TovrikV4::append_audio_track(1, 0, nullptr, &start), 0) << "a 99th track";
  m.activating = false;
  // The fixture's TearDown does not touch the track list, so it is emptied here.
  m.audio_tracks.clear();
}
