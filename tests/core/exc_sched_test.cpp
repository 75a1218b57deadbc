// The guest thread scheduler on the fixture kernel: the loop, HLE ChangeThread and its fallback, TCB save and
// restore, the escape reset list, resume and lobby escapes, a thread switch made by a handler (at once and deferred),
// the scheduler kind switch and the legacy fiber scheduler.
#include <cstring>

#include "core/machine_hooks.h"
#include "cpu/lockstep_api.h"
#include "exc_fixture.h"
#include "platform/plat_fiber.h"
#include "psx_exceptions.h"
#include "psx_safe_point_slow.h"

namespace {

// Each test starts with A as the running thread and both A and B runnable, saved at 0x80020000 and
// 0x80030000. No guest code is installed for them: a test registers its own under the physical
// keys 0x00020000 and 0x00030000, because the dispatcher masks the segment bits off before looking
// up.
class ExcSched : public ExcTest {
protected:
    void SetUp() override {
        ExcTest::SetUp();
        install_threads(kTcbA);
        make_thread(kTcbA, 0x80020000u);
        make_thread(kTcbB, 0x80030000u);
    }
};

// ChangeThread from guest code at `pc` with the caller's return address `ra`.
int change_thread(CPUState* c, uint32_t target, uint32_t pc, uint32_t ra) {
    // The call number goes in a0 and the target TCB in a1. Under the HLE scheduler a successful
    // switch leaves by an escape, so this returns only when no switch was made: 0 for the running
    // thread, 1 for a refusal. The legacy scheduler does return here, with 0, once the caller is
    // switched back in.
    c->gpr[4] = 3;
    c->gpr[5] = target;
    c->gpr[31] = ra;
    c->pc = pc;
    return psx_syscall(c, 0);
}

TEST_F(ExcSched, ChangeThreadToTheRunningThreadReturnsZeroAndChangesNothingElse) {
    ctx.gpr[9] = 0x99u;
    CPUState before = ctx;
    EXPECT_EQ(change_thread(&ctx, kTcbA, 0x80020010u, 0x80020100u), 0);
    EXPECT_EQ(ctx.pc, 0u);
    // The snapshot predates the call, so the registers the helper itself loads are patched in. The
    // comparison then proves that the system call changed no general register, v0 included.
    before.pc = 0;
    before.gpr[4] = 3;
    before.gpr[5] = kTcbA;
    before.gpr[31] = 0x80020100u;
    EXPECT_EQ(std::memcmp(ctx.gpr, before.gpr, sizeof ctx.gpr), 0);
    EXPECT_EQ(ctx.cop0[12], before.cop0[12]);
    // A save would have put the return address 0x80020100 here in place of the PC from
    // make_thread.
    EXPECT_EQ(r(kTcbA + 0x88), 0x80020000u) << "nothing was saved";
    EXPECT_TRUE(g_exc.saw_event(5));
}

TEST_F(ExcSched, SwitchResumesTheTargetFromItsTcbAndAReturningThreadSwitchesBack) {
    // Guest functions are plain function pointers, so the lambdas capture nothing and report
    // through g_kernel.log.
    g_kernel.code[0x00020000u] = [](CPUState* c) {
        g_kernel.log.push_back("A");
        c->gpr[16] = 0x5016u;
        // A recognisable k0 that must not reach the TCB. The slot is still zero at the end, while
        // B sees its own resume PC in k0.
        c->gpr[26] = 0xBADBAD;
        change_thread(c, kTcbB, 0x80020010u, 0x80020100u);
        g_kernel.log.push_back("A not left");
    };
    g_kernel.code[0x00030000u] = [](CPUState* c) {
        g_kernel.log.push_back("B k0=" + std::to_string(c->gpr[26] == 0x80030000u));
        c->gpr[16] = 0xB016u;
        c->pc = 0;
    };
    // A's continuation is separate code at the return address: the host frame that called
    // ChangeThread is gone, so only registers saved in the TCB, such as s0, carry over.
    g_kernel.code[0x00020100u] = [](CPUState* c) {
        g_kernel.log.push_back("A resumed s0=" + std::to_string(c->gpr[16] == 0x5016u));
        c->pc = 0;
    };
    psx_scheduler_run(&ctx);
    EXPECT_EQ(g_kernel.log, (std::vector<std::string>{"A", "B k0=1", "A resumed s0=1"}));
    EXPECT_EQ(psx_sched_current_tcb(&ctx), kTcbA);
    EXPECT_EQ(r(kTcbA + 0x88), 0x80020100u) << "saved with the caller's ra as resume PC";
    // Registers lie at TCB + 8 + 4 * number, so k0 is at +0x70. The slot after r31 is +0x88, the
    // resume PC.
    EXPECT_EQ(r(kTcbA + 8 + 4 * 26), 0u) << "k0 is never saved";
    EXPECT_EQ(r(kTcbA + 8 + 4 * 16), 0x5016u);
    EXPECT_EQ(g_sched_escape.kind, uint32_t(PSX_SCHED_END));
    EXPECT_EQ(g_in_scheduler_run, 0);
    // Control moves twice, from A to B and back, but only one of the moves is noted.
    EXPECT_EQ(g_exc.thread_switch_notes, 1);
    EXPECT_GE(g_sched_escape_seq, 2u) << "the switch and the switch back are in the escape ring";
}

TEST_F(ExcSched, SaveAndRestoreMoveTheEnableStackAndKeepK0OutOfTheTcb) {
    for (int i = 1; i < 32; i++) ctx.gpr[i] = 0x100u + i;
    ctx.hi = 0xAAu;
    ctx.lo = 0xBBu;
    // Saving shifts the low six bits left by two: 0x0D becomes 0x34, so 0x40D is stored as 0x434.
    // Restoring shifts them back to 0x0D with the old pair clear, unlike the RFE in
    // kernel_rfe_return, which keeps bits 4 and 5 and would give 0x3D.
    ctx.cop0[12] = 0x40Du;  // IEc, KUc, IEp set: 0b001101
    ctx.cop0[13] = 0x20u;
    // Planted before the save, so that an unwritten k0 slot can be told from one written with the
    // live value 0x11A.
    w(kTcbC + 8 + 4 * 26, 0x77u);
    psx_save_context_to_tcb(&ctx, kTcbC, 0x80040000u);
    EXPECT_EQ(r(kTcbC + 8 + 4 * 26), 0x77u);
    EXPECT_EQ(r(kTcbC + 8 + 4 * 5), 0x105u);
    EXPECT_EQ(r(kTcbC + 0x94), 0x434u) << "stack pushed";
    EXPECT_EQ(r(kTcbC + 0x98), 0x20u);
    // A blank CPU that shares only the memory accessors: each value checked below must have come
    // out of the TCB.
    CPUState other{};
    other.read_word = ctx.read_word;
    other.write_word = ctx.write_word;
    EXPECT_EQ(psx_restore_context_from_tcb(&other, kTcbC), 0x80040000u);
    EXPECT_EQ(other.gpr[26], 0x80040000u) << "k0 = resume PC for the kernel's return stub";
    EXPECT_EQ(other.gpr[31], 0x11Fu);
    EXPECT_EQ(other.hi, 0xAAu);
    EXPECT_EQ(other.lo, 0xBBu);
    EXPECT_EQ(other.cop0[12] & 0x3Fu, 0x0Du) << "stack popped back";
    // Kind 0 records the save and kind 1 the restore, in call order.
    EXPECT_EQ(g_thread_ctx_ring[0].kind, 0u);
    EXPECT_EQ(g_thread_ctx_ring[1].kind, 1u);

    psx_save_context_to_tcb(&ctx, kTcbD, PSX_EXCEPTION_SENTINEL);
    EXPECT_EQ(r(kTcbD + 0x88), 0u) << "a sentinel resume PC is never stored";
    EXPECT_EQ(crash_text(), "fatal: exception sentinel 0x80000048 persisted in TCB 0x00001240 resume PC "
                            "(save_context_to_tcb)\n");
}

// A refused target is not a no-op: the current thread is reloaded from its own TCB, dropping the
// live registers. Slots are 192 bytes from 0x1000, so kTcbB + 4 is inside the table but off the
// grid, and 0x1300 is the first address past it.
TEST_F(ExcSched, InvalidChangeThreadReloadsTheCurrentThread) {
    struct Case {
        const char* name;
        uint32_t target, target_status;
    } cases[] = {
        {"target off the slot grid", kTcbB + 4, PSX_TCB_RUNNABLE},
        {"target past the table", kTcbBase + 4 * 192, PSX_TCB_RUNNABLE},
        {"target not runnable", kTcbB, PSX_TCB_LIVE},
        {"target free", kTcbB, 0},
    };
    for (const Case& c : cases) {
        // TearDown must come first. SetUp records the working directory as the one to go back to,
        // so a second SetUp without it would record the scratch folder and the real one would be
        // lost.
        ExcTest::TearDown();
        SetUp();
        // B stays runnable in the two address cases, so only the address can cause the refusal
        // there.
        make_thread(kTcbB, 0x80030000u, c.target_status);
        w(kTcbA + 8 + 4 * 16, 0xA016u);
        w(kTcbA + 8 + 4 * 26, 0xA026u);
        ctx.gpr[16] = 0;
        EXPECT_EQ(change_thread(&ctx, c.target, 0x80020010u, 0x80020100u), 1) << c.name;
        EXPECT_EQ(ctx.pc, 0x80020000u) << c.name << ": resumes at the current thread's saved PC";
        EXPECT_EQ(ctx.gpr[16], 0xA016u) << c.name;
        // This differs from psx_restore_context_from_tcb, which ignores the k0 slot and puts the
        // resume PC in k0.
        EXPECT_EQ(ctx.gpr[26], 0xA026u) << c.name << ": the fallback loads k0 too";
        EXPECT_EQ(psx_sched_current_tcb(&ctx), kTcbA) << c.name;
    }
}

TEST_F(ExcSched, AShadowRunOfAnOverlayRefusesTheSwitch) {
    // The refusal also returns 1, like the invalid-target fallback, so the untouched TCB and the
    // unset return thread are checked as well.
    g_exc.switch_bail = 1;
    EXPECT_EQ(change_thread(&ctx, kTcbB, 0x80020010u, 0x80020100u), 1);
    EXPECT_EQ(psx_sched_current_tcb(&ctx), kTcbA);
    EXPECT_EQ(r(kTcbA + 0x88), 0x80020000u) << "nothing saved";
    EXPECT_EQ(g_sched_return_tcb, 0u);
}

TEST_F(ExcSched, EscapeLandingResetsTheStateOfTheAbandonedFrames) {
    // Static because the captureless lambdas share it, and because g_psx_cyc_local_acc still
    // points at it after the frame that set the pointer has been abandoned.
    static uint32_t s_acc;
    g_kernel.code[0x00020000u] = [](CPUState* c) {
        // Everything set from here on would normally be undone as the frames return. The escape
        // skips those returns, so the landing has to reset each one before B runs.
        g_psx_dispatch_depth = 3;
        g_psx_call_bail = 1;
        g_call_unit_depth = 2;
        psx_in_device_service = 1;
        g_psx_cyc_bb_defer = 2;
        g_psx_cyc_batch = 5;
        s_acc = 7;
        g_psx_cyc_local_acc = &s_acc;
        psx_snapshot_host_call_begin();
        change_thread(c, kTcbB, 0x80020010u, 0x80020100u);
    };
    g_kernel.code[0x00030000u] = [](CPUState* c) {
        // One sum covers all the counters: left alone, the assigned values alone would give
        // 3+1+2+1+2+5+7 = 21. It includes s_acc, so dropping the pointer is not enough; the
        // accumulator it pointed to must be zeroed too.
        g_kernel.log.push_back(std::to_string(g_psx_dispatch_depth + g_psx_call_bail + g_call_unit_depth +
                                              psx_in_device_service + g_psx_cyc_bb_defer + int(g_psx_cyc_batch) +
                                              int(s_acc) + int(psx_snapshot_host_call_depth())) +
                               (g_psx_cyc_local_acc ? " acc" : ""));
        c->write_word(kTcbA, 0);  // A is gone: the loop ends after B
        c->pc = 0;
    };
    psx_scheduler_run(&ctx);
    EXPECT_EQ(g_kernel.log, (std::vector<std::string>{"0"}));
    EXPECT_EQ(g_exc.scheduler_fixups, 1);
}

TEST_F(ExcSched, ResumeAtAndLobbyEscapes) {
    g_kernel.code[0x00020000u] = [](CPUState*) { psx_scheduler_resume_at(0x80050000u); };
    g_kernel.code[0x00050000u] = [](CPUState* c) {
        g_kernel.log.push_back("resumed");
        psx_request_return_to_lobby();
        c->pc = 0;
    };
    psx_scheduler_run(&ctx);
    EXPECT_EQ(g_kernel.log, (std::vector<std::string>{"resumed"}));
    // Both flags outlive the loop and stay set until their clear functions are called.
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    EXPECT_EQ(g_sched_restore_edge_check, 0) << "the edge check ran before the resumed PC";
    EXPECT_EQ(psx_last_irq_check_pc(), 0x80050000u);
    psx_clear_return_to_lobby();
    psx_scheduler_top_level_resume_clear();
    EXPECT_EQ(psx_return_to_lobby_requested() + psx_scheduler_top_level_resume_active(), 0);

    // The sentinel is refused with a crash report and the call returns, even though no scheduler
    // loop is running to land in.
    psx_scheduler_resume_at(PSX_EXCEPTION_SENTINEL);
    EXPECT_EQ(crash_text(), "savestate restore: non-dispatchable resume PC 0x80000048\n");
}

TEST_F(ExcSched, AThreadSwitchByTheHandlerLeavesThroughTheLoopOrIsDeferred) {
    struct Case {
        const char* name;
        const char* env;
        bool deferred;
    } cases[] = {{"deferral on by default", nullptr, true}, {"PSX_DEFER_SWITCH=0", "0", false}};
    for (const Case& c : cases) {
        ExcTest::TearDown();
        SetUp();
        // SetUp unsets the variable and resets the cached settings, so it has to be set after
        // SetUp and before the first interrupt check.
        if (c.env) setenv("PSX_DEFER_SWITCH", c.env, 1);
        ctx.cop0[12] = PSX_SR_IEC | PSX_SR_IM2;
        // The current-thread word in the process block is what a guest kernel changes to switch
        // threads. It is written inside the handler, before the acknowledge and RFE.
        g_kernel.on_entry = [](CPUState* k) { k->write_word(kPcb, kTcbB); };  // the kernel picked B
        g_kernel.code[0x00020000u] = [](CPUState* k) {
            g_kernel.log.push_back("A");
            k->gpr[17] = 0xA017u;
            // A nonzero depth is what makes the switch wait. With deferral, the first check runs
            // the handler and returns with A still current; the second, at depth 0, saves A at
            // 0x80020200 and goes to B. Without it, the first check never returns.
            g_psx_dispatch_depth = 1;  // compiled frames are active
            i_mask |= 1;
            psx_irq_raise(0, 0);
            psx_check_interrupts_at(k, 0x80010000u);
            g_kernel.log.push_back(std::string("A continues, current ") +
                                   (psx_sched_current_tcb(k) == kTcbA ? "A" : "B"));
            g_psx_dispatch_depth = 0;
            psx_advance_cycles(200);  // past the cooldown
            psx_check_interrupts_at(k, 0x80020200u);
            g_kernel.log.push_back("A not left");
        };
        g_kernel.code[0x00030000u] = [](CPUState* k) {
            g_kernel.log.push_back("B, lockstep lock " + std::to_string(g_ls_suppress_record));
            k->pc = 0;
        };
        psx_scheduler_run(&ctx);
        std::vector<std::string> want =
            c.deferred ? std::vector<std::string>{"A", "A continues, current A", "B, lockstep lock 0"}
                       : std::vector<std::string>{"A", "B, lockstep lock 0"};
        EXPECT_EQ(g_kernel.log, want) << c.name;
        // Event 32 marks a deferred switch and 30 one taken at once.
        EXPECT_TRUE(g_exc.saw_event(c.deferred ? 32 : 30)) << c.name;
        if (c.deferred) {
            EXPECT_EQ(r(kTcbA + 0x88), 0x80020200u) << c.name << ": saved at the later safe point";
            EXPECT_EQ(r(kTcbA + 8 + 4 * 17), 0xA017u) << c.name;
        }
        EXPECT_EQ(psx_exc_deferred_switch_pending(nullptr, nullptr), 0) << c.name;
    }
}

TEST_F(ExcSched, AStateResumedFromASafePointPollGivesBackTheLockstepLock) {
    g_kernel.code[0x00020000u] = [](CPUState* c) {
        g_exc.savestate_action = [](CPUState*) {
            // The fake counts a poll before running the action, so 2 means the second poll of this
            // one check. Resuming there skips the code that would have released the lock.
            if (g_exc.savestate_polls == 2) psx_scheduler_resume_at(0x80050000u);  // the poll under the lock
        };
        g_psx_savestate_pending = 1;
        // The refold has to follow each change of the pending flag, here and in the resumed code,
        // for the safe point to take the new value into account.
        psx_safe_point_slow_refold();
        i_mask |= 1;
        psx_irq_raise(0, 0);
        c->cop0[12] = PSX_SR_IEC | PSX_SR_IM2;
        post_exception_cooldown_until = ~0ull;  // evaluated but refused: only the polls act
        psx_check_interrupts_at(c, 0x80020040u);
        g_kernel.log.push_back("not left");
    };
    g_kernel.code[0x00050000u] = [](CPUState* c) {
        g_exc.savestate_action = nullptr;
        g_psx_savestate_pending = 0;
        psx_safe_point_slow_refold();
        g_kernel.log.push_back("resumed, lock " + std::to_string(g_ls_suppress_record));
        c->write_word(kTcbA, 0);
        c->pc = 0;
    };
    psx_scheduler_run(&ctx);
    EXPECT_EQ(g_kernel.log, (std::vector<std::string>{"resumed, lock 0"}));
}

TEST_F(ExcSched, AnEscapeOutOfARunningHandlerLeavesNoLandingPointBehind) {
    // The escape happens before the handler acknowledges or reaches RFE, so nothing in the handler
    // ends the exception. The in-exception flag and nesting depth can only be cleared by the
    // landing.
    g_kernel.on_entry = [](CPUState*) { psx_request_return_to_lobby(); };
    g_kernel.code[0x00020000u] = [](CPUState* c) {
        c->cop0[12] = PSX_SR_IEC | PSX_SR_IM2;
        i_mask |= 1;
        psx_irq_raise(0, 0);
        psx_check_interrupts_at(c, 0x80020040u);
    };
    psx_scheduler_run(&ctx);
    EXPECT_EQ(g_kernel.handler_runs, 1);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(exception_nest_depth, 0);
    psx_exception_longjmp();  // must refuse, not jump into the abandoned delivery frame
    ASSERT_FALSE(g_fake.fatal.empty());
    EXPECT_EQ(g_fake.fatal.back(), "exception unwind requested with no delivered handler running");
}

TEST_F(ExcSched, ADeferredSwitchIsCancelledWhenItsThreadIsNoLongerCurrent) {
    // This test calls the check directly, with no scheduler loop to land in. An attempted switch
    // would therefore show up as a fatal report, which is why the last check wants none.
    ctx.cop0[12] = PSX_SR_IEC | PSX_SR_IM2;
    g_kernel.on_entry = [](CPUState* k) { k->write_word(kPcb, kTcbB); };
    g_psx_dispatch_depth = 1;
    raise(0);
    psx_check_interrupts_at(&ctx, 0x80010000u);
    uint32_t from = 0, target = 0;
    // The pending switch is kept as a pair, interrupted thread and target. The first is compared
    // with the current thread at the next safe point: here C is current instead of A, so the
    // switch is dropped with event 33.
    ASSERT_EQ(psx_exc_deferred_switch_pending(&from, &target), 1);
    EXPECT_EQ(from, kTcbA);
    EXPECT_EQ(target, kTcbB);
    EXPECT_EQ(psx_sched_current_tcb(&ctx), kTcbA) << "the interrupted thread runs on meanwhile";
    w(kPcb, kTcbC);  // something else switched threads first
    g_psx_dispatch_depth = 0;
    psx_check_interrupts_at(&ctx, 0x80020200u);
    EXPECT_EQ(psx_exc_deferred_switch_pending(nullptr, nullptr), 0);
    EXPECT_TRUE(g_exc.saw_event(33));
    EXPECT_TRUE(g_fake.fatal.empty()) << "no escape was attempted";
}

TEST_F(ExcSched, SchedulerKindFromTheEnvironment) {
    struct Case {
        const char* env;
        int default_hle, hle;
    } cases[] = {
        {nullptr, 1, 1}, {"", 1, 1}, {"", 0, 0}, {"0x", 1, 0}, {"0", 1, 0}, {"1", 0, 1}, {"yes", 0, 1},
    };
    for (const Case& c : cases) {
        if (c.env) setenv("PSX_HLE_SCHEDULER", c.env, 1);
        else unsetenv("PSX_HLE_SCHEDULER");
        // Drops the setting remembered from the previous case, so the new environment value is
        // read.
        psx_sched_env_reset();
        psx_hle_scheduler_set_default(c.default_hle);
        EXPECT_EQ(psx_hle_scheduler_enabled(), c.hle) << (c.env ? c.env : "unset") << " default " << c.default_hle;
    }
}

// Here ChangeThread keeps the caller's host frame alive on its fiber and returns into it later.
// A's second call therefore continues B after its own ChangeThread, at B2, not from B's start.
TEST_F(ExcSched, LegacySchedulerRunsEachThreadOnItsOwnFiber) {
    setenv("PSX_HLE_SCHEDULER", "0", 1);
    setenv("PSX_FIBER_STACK_KB", "257", 1);
    psx_sched_env_reset();
    g_kernel.code[0x00020000u] = [](CPUState* c) {
        g_kernel.log.push_back("A1");
        EXPECT_EQ(change_thread(c, kTcbB, 0x80020010u, 0x80020100u), 0);
        g_kernel.log.push_back("A2");
        EXPECT_EQ(change_thread(c, kTcbB, 0x80020020u, 0x80020200u), 0);
        g_kernel.log.push_back(psx_sched_current_tcb(c) == kTcbA ? "A3 on A" : "A3 elsewhere");
        c->pc = 0;
    };
    g_kernel.code[0x00030000u] = [](CPUState* c) {
        // The address of a local shows which stack is running; it must lie inside the range
        // reported for B's fiber.
        char here;
        g_kernel.log.push_back("B1");
        void* low = nullptr;
        size_t size = 0;
        PsxHostThread* t = psx_find_host_thread(kTcbB);
        bool own_stack = t && psx_fiber_stack(t->fiber, &low, &size) && &here > static_cast<char*>(low) &&
                         &here < static_cast<char*>(low) + size;
        g_kernel.log.push_back(own_stack ? "B on its fiber" : "B elsewhere");
        EXPECT_GE(size, 257u * 1024u) << "PSX_FIBER_STACK_KB sizes the thread's stack";
        EXPECT_EQ(change_thread(c, kTcbA, 0x80030010u, 0x80030100u), 0);
        g_kernel.log.push_back("B2");
        c->pc = 0;  // B's thread function returns: back to the fiber that started it
    };
    psx_scheduler_run(&ctx);
    EXPECT_EQ(g_kernel.log,
              (std::vector<std::string>{"A1", "B1", "B on its fiber", "A2", "B2", "A3 on A"}));
    ASSERT_NE(psx_find_host_thread(kTcbB), nullptr);
    // The entry stays in the table, marked finished, after the thread function has returned.
    EXPECT_EQ(psx_find_host_thread(kTcbB)->finished, 1u);
    EXPECT_TRUE(g_exc.saw_event(10) && g_exc.saw_event(11) && g_exc.saw_event(12));
    EXPECT_EQ(psx_fiber_stack_bytes(), 257u * 1024u);
}

// The loop's landing point is on the main fiber's stack, while the request is made on B's. Control
// must change fibers before it unwinds, and neither A nor B continues after its call.
TEST_F(ExcSched, AnEscapeFromALegacyThreadFiberIsTakenOnTheMainFiber) {
    setenv("PSX_HLE_SCHEDULER", "0", 1);
    psx_sched_env_reset();
    g_kernel.code[0x00020000u] = [](CPUState* c) {
        g_kernel.log.push_back("A");
        change_thread(c, kTcbB, 0x80020010u, 0x80020100u);
        g_kernel.log.push_back("A continued");  // the escape abandons this frame on the main fiber
    };
    g_kernel.code[0x00030000u] = [](CPUState*) {
        g_kernel.log.push_back("B");
        psx_request_return_to_lobby();
        g_kernel.log.push_back("B continued");
    };
    psx_scheduler_run(&ctx);
    EXPECT_EQ(g_kernel.log, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(psx_fiber_current(), s_main_fiber) << "the loop returned on the main fiber";
    EXPECT_EQ(g_in_scheduler_run, 0);
}

TEST_F(ExcSched, LegacyFiberTableHoldsThirtyTwoThreads) {
    for (int i = 0; i < PSX_HOST_THREADS; i++) ASSERT_NE(psx_alloc_host_thread(), nullptr) << i;
    // One request beyond the table's capacity gives null, plus the same message in the crash file
    // and the fatal report.
    EXPECT_EQ(psx_alloc_host_thread(), nullptr);
    EXPECT_EQ(crash_text(), "BIOS thread fiber table full\n");
    ASSERT_FALSE(g_fake.fatal.empty());
    EXPECT_EQ(g_fake.fatal.back(), "BIOS thread fiber table full");
}

}  // namespace
