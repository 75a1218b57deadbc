// The fixture kernel for exception delivery, the scheduler and system calls: recording fakes for the neighbours
// those Parts call, a tiny guest "kernel" of host functions dispatched by guest address (a LUI/ADDIU vector stub
// at 0x80000080, a handler at 0x80001000 that acknowledges I_STAT and returns with RFE), and a process block with a
// four-slot TCB table. Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core_fakes.h"
#include "core/exc_internal.h"
#include "core/idle_skip.h"
#include "cpu_state.h"

// A pretend netplay or self-check switch: like the real ones, turning it on or off tells idle skip, which keeps
// its own word of whether either runs.
struct FakeTimelineSwitch {
    int on = 0;
    FakeTimelineSwitch() = default;
    FakeTimelineSwitch(const FakeTimelineSwitch& o) : on(o.on) {}
    FakeTimelineSwitch& operator=(int v) {
        on = v;
        psx_idle_skip_timeline_refresh();
        return *this;
    }
    FakeTimelineSwitch& operator=(const FakeTimelineSwitch& o) { return *this = o.on; }
    operator int() const { return on; }
};

struct ExcFakes {
    int savestate_polls = 0, netplay_polls = 0, selfcheck_polls = 0, rewind_polls = 0, debug_polls = 0;
    std::vector<uint32_t> savestate_poll_pcs;
    struct ThreadEvent {
        int kind;
        uint32_t from, to;
    };
    std::vector<ThreadEvent> thread_events;
    std::vector<std::pair<int, int>> restore_events;  // (kind, value)
    int escape_fixups = 0, scheduler_fixups = 0, thread_switch_notes = 0, ls_exception_entries = 0;
    int switch_bail = 0;
    FakeTimelineSwitch netplay, selfcheck;
    int mod_entry_active = 0;
    void (*savestate_action)(CPUState* ctx) = nullptr;  // runs inside every savestate_poll
    bool saw_event(int kind) const {
        for (auto& e : thread_events)
            if (e.kind == kind) return true;
        return false;
    }
};
extern ExcFakes g_exc;

// Guest code of the fixture: host functions keyed by physical address, run by the fixture backend's dispatcher.
using KernelFn = void (*)(CPUState* ctx);
struct FixtureKernel {
    std::map<uint32_t, KernelFn> code;
    std::vector<uint32_t> ran;             // every dispatched address that had code
    std::vector<std::string> log;          // free-form trace the guest functions write
    // The handler at 0x80001000.
    int handler_runs = 0, depth = 0;
    uint32_t ack_mask = 0xFFFFFFFFu;       // I_STAT bits the handler acknowledges
    uint32_t entry_epc = 0, entry_sr = 0, entry_cause = 0, entry_word48 = 0, entry_k0 = 0, entry_r0 = 0;
    KernelFn on_entry = nullptr;           // runs inside the handler before it acknowledges and returns
};
extern FixtureKernel g_kernel;

// RFE and the return jump through k0 = EPC, as the kernel's handler tail does.
void kernel_rfe_return(CPUState* ctx);
// Points the machine's debug-server reports (poll, thread and restore events) at the recorders in g_exc.
void exc_install_debug_reports();
// The overlay pipeline's and the state library's recording fakes into the machine's hooks (CoreTest::SetUp does).
void exc_install_machine_hooks();

// TCB table of the fixture: process block at 0x200, table at 0x1000, four 192-byte slots.
constexpr uint32_t kPcb = 0x200, kTcbBase = 0x1000;
constexpr uint32_t kTcbA = kTcbBase, kTcbB = kTcbBase + 192, kTcbC = kTcbBase + 384, kTcbD = kTcbBase + 576;

class ExcTest : public CoreTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void w(uint32_t addr, uint32_t value) { ctx.write_word(addr, value); }
    uint32_t r(uint32_t addr) { return ctx.read_word(addr); }
    // Installs the process block and TCB table; `current` becomes the running thread.
    void install_threads(uint32_t current);
    // A runnable (or `status`) thread whose saved context resumes at `pc`.
    void make_thread(uint32_t tcb, uint32_t pc, uint32_t status = PSX_TCB_RUNNABLE);
    // Raises interrupt `bit` with it enabled in I_MASK.
    void raise(int bit);
    std::string crash_text();
    std::string old_cwd_;
};
