// Recording fakes for the neighbours of exception delivery, the scheduler and system calls, and the fixture
// kernel's dispatcher. Test thread only. Names the contract already defines elsewhere are weak here, so the
// contract's own fakes win when they exist.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/machine_hooks.h"
#include "exc_fixture.h"
#include "core/psx_memory.h"
#include "core/traps.h"
#include "psx_bios_backend.h"
#include "support/test_tmp.h"
#include "psx_safe_point_slow.h"

ExcFakes g_exc;
FixtureKernel g_kernel;

#define CONTRACT_FAKE __attribute__((weak))

extern "C" {
CONTRACT_FAKE int g_psx_call_bail = 0;
CONTRACT_FAKE int g_psx_dispatch_depth = 0;
CONTRACT_FAKE void psx_bios_hle_configure(int, int) {}

uint32_t g_dirty_safe_resume_pc = 0;
int g_cosim_dirty_pump_site = 0;
int g_dirty_interp_active = 0;
int g_exec_phase = 0;
// The block view the safe-point forms reopen reads the PGXP and precise-slice switches (the CPU's): off here.
int g_pgxp_active = 0;
int g_psx_precise_slice = 0;
void ls_note_exception_entry(void) { g_exc.ls_exception_entries++; }
}

// The overlay pipeline's and the state library's answers, through the machine's hooks: the shadow comparison's
// escape fix-ups and thread-switch refusal, the datashard's thread-switch note, the safe points' polls and the
// netplay and self-check switches, each recorded.
static void fake_shadow_escape_fixup(uint64_t) { g_exc.escape_fixups++; }
static void fake_shadow_scheduler_escape_fixup(void) { g_exc.scheduler_fixups++; }
static int fake_shadow_native_thread_switch_bail(void) { return g_exc.switch_bail; }
static void fake_ds_note_thread_switch(void) { g_exc.thread_switch_notes++; }
static void fake_savestate_poll(CPUState* ctx, uint32_t pc) {
    g_exc.savestate_polls++;
    g_exc.savestate_poll_pcs.push_back(pc);
    if (g_exc.savestate_action) g_exc.savestate_action(ctx);
}
static void fake_netplay_poll_snap(CPUState*, uint32_t) { g_exc.netplay_polls++; }
static void fake_selfcheck_poll(CPUState*, uint32_t) { g_exc.selfcheck_polls++; }
static void fake_rewind_poll(CPUState*, uint32_t) { g_exc.rewind_polls++; }
static int fake_netplay_active(void) { return g_exc.netplay; }
static int fake_selfcheck_enabled(void) { return g_exc.selfcheck; }

void exc_install_machine_hooks() {
    PsxOverlayHooks& o = g_psx_overlay_hooks;
    o.overlay_loader_shadow_escape_fixup = fake_shadow_escape_fixup;
    o.overlay_loader_shadow_scheduler_escape_fixup = fake_shadow_scheduler_escape_fixup;
    o.overlay_loader_shadow_native_thread_switch_bail = fake_shadow_native_thread_switch_bail;
    o.ds_note_thread_switch = fake_ds_note_thread_switch;
    PsxStateHooks& s = g_psx_state_hooks;
    s = PsxStateHooks{};
    s.savestate_poll = fake_savestate_poll;
    s.psx_netplay_poll_snap = fake_netplay_poll_snap;
    s.psx_selfcheck_poll = fake_selfcheck_poll;
    s.psx_rewind_poll = fake_rewind_poll;
    s.psx_netplay_active = fake_netplay_active;
    s.psx_selfcheck_enabled = fake_selfcheck_enabled;
}

// The debug server's calls from delivery and the scheduler, through the machine's report table.
static void fake_debug_poll(void) { g_exc.debug_polls++; }
static void fake_log_thread_event(int kind, CPUState*, uint32_t from, uint32_t to) {
    g_exc.thread_events.push_back({kind, from, to});
}
static void fake_log_restore_event(int kind, uint32_t, int value) { g_exc.restore_events.push_back({kind, value}); }
static int fake_mod_function_entry_active(void) { return g_exc.mod_entry_active; }

// The fixture backend's dispatcher: runs host functions by address until the guest returns (pc 0); an address
// without code goes where the real dispatchers send it. No object with a destructor lives in this frame.
static void fixture_dispatch(CPUState* ctx, uint32_t target) {
    uint32_t pc = target;
    while (pc) {
        auto it = g_kernel.code.find(pc & 0x1FFFFFFFu);
        if (it == g_kernel.code.end()) {
            psx_unknown_dispatch(ctx, pc, pc & 0x1FFFFFFFu);
            return;
        }
        g_kernel.ran.push_back(pc);
        ctx->pc = 0;
        it->second(ctx);
        pc = ctx->pc;
    }
}
static void fixture_dispatch_call(CPUState* ctx, uint32_t target, uint32_t) { fixture_dispatch(ctx, target); }
static const PsxBiosImage kFixtureImage = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", "fixture", 0};
static const PsxBiosBackend kFixtureBackend = {&kFixtureImage, fixture_dispatch, fixture_dispatch_call, nullptr, 0,
                                               nullptr, 0, 0};

void kernel_rfe_return(CPUState* ctx) {
    ctx->gpr[26] = ctx->cop0[14];
    ctx->cop0[12] = (ctx->cop0[12] & ~0xFu) | ((ctx->cop0[12] >> 2) & 0xFu);
    psx_rfe_mark_escape();
    ctx->pc = ctx->gpr[26];
    psx_rfe_escape_check(ctx);
}

// The fixture's exception handler: notes what it was given, clobbers registers the way real handlers do,
// acknowledges I_STAT and returns with RFE.
static void kernel_handler(CPUState* ctx) {
    FixtureKernel& k = g_kernel;
    k.handler_runs++;
    k.depth++;
    k.entry_epc = ctx->cop0[14];
    k.entry_sr = ctx->cop0[12];
    k.entry_cause = ctx->cop0[13];
    k.entry_word48 = ctx->read_word(PSX_EXCEPTION_SENTINEL);
    k.entry_k0 = ctx->gpr[26];
    k.entry_r0 = ctx->gpr[0];
    ctx->gpr[2] = 0xDEAD0002u;
    ctx->gpr[8] = 0xDEAD0008u;
    if (k.on_entry) k.on_entry(ctx);
    ctx->write_word(0x1F801070u, ~(k.ack_mask & 0x7FFu));  // I_STAT: writing 0 acknowledges
    k.depth--;
    kernel_rfe_return(ctx);
}

void exc_install_debug_reports() {
    g_psx_reports.debug_server_poll = fake_debug_poll;
    g_psx_reports.debug_server_log_thread_event = fake_log_thread_event;
    g_psx_reports.debug_server_log_restore_event = fake_log_restore_event;
}

void ExcTest::SetUp() {
    CoreTest::SetUp();
    exc_install_debug_reports();
    g_psx_mod_hooks = PsxModHooks{};
    g_psx_mod_hooks.psx_mod_function_entry_active = fake_mod_function_entry_active;
    for (const char* v : {"PSX_EXC_CLEAR_RESUME_LATCH", "PSX_SAME_THREAD_RESTORE", "PSX_DEFER_SWITCH",
                          "PSX_HLE_SCHEDULER", "PSX_FIBER_STACK_KB", "PSX_FAIL_FAST_UNKNOWN_DISPATCH"})
        unsetenv(v);
    g_exc = ExcFakes{};
    g_kernel = FixtureKernel{};
    g_psx_call_bail = g_psx_dispatch_depth = 0;
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = g_dirty_interp_active = g_exec_phase = g_call_unit_depth = 0;
    g_psx_savestate_pending = 0;
    psx_safe_point_slow_refold();
    psx_exc_env_reset();
    psx_exc_reset_state();
    psx_sched_env_reset();
    psx_sched_reset();
    psx_unknown_dispatch_env_reset();
    psx_bios_active = &kFixtureBackend;
    ctx.gpr[29] = 0x801FFF00u;
    // The vector stub: lui k0, 0x8000; addiu k0, k0, 0x1000 (then jr k0, which the runtime never runs).
    w(0x80000080u, 0x3C1A8000u);
    w(0x80000084u, 0x275A1000u);
    g_kernel.code[0x00001000u] = kernel_handler;
    // The crash file goes to the scratch folder, not the build tree.
    char buf[4096];
    old_cwd_ = getcwd(buf, sizeof buf) ? buf : ".";
    // A folder per test case: ctest runs the cases in parallel and each writes its own crash file.
    ASSERT_EQ(chdir(tovrik_test_dir().c_str()), 0);
}

void ExcTest::TearDown() {
    psx_sched_reset();
    psx_bios_active = nullptr;
    char buf[4096];
    std::string dir = getcwd(buf, sizeof buf) ? buf : "";
    (void)!chdir(old_cwd_.c_str());
    if (!dir.empty() && dir != old_cwd_) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    CoreTest::TearDown();
}

void ExcTest::install_threads(uint32_t current) {
    w(0x108, kPcb);
    w(kPcb, current);
    w(0x110, kTcbBase);
    w(0x114, 4 * 192);
}

void ExcTest::make_thread(uint32_t tcb, uint32_t pc, uint32_t status) {
    w(tcb, status);
    w(tcb + 0x88, pc);
    w(tcb + 0x94, 0x404);  // saved with the enable stack pushed: restores to IEc | IM2
}

void ExcTest::raise(int bit) {
    i_mask |= 1u << bit;
    psx_irq_raise(bit, 0);
}

std::string ExcTest::crash_text() {
    std::ifstream f("psx_crash.txt");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
