// Exception delivery through the fixture kernel: the handler vector, EPC and the sentinel, register restore, the
// cooldown, nesting, the same-thread restore modes, the fast paths and a ChangeThread inside the handler.
#include <cstring>

#include "core/idle_skip.h"
#include "core/machine_hooks.h"
#include "cpu/interp_api.h"
#include "cpu/lockstep_api.h"
#include "exc_fixture.h"
#include "psx_exceptions.h"
#include "psx_safe_point.h"
#include "psx_safe_point_slow.h"

namespace {

// Each test starts with interrupts open in SR and recognisable values in v0, t0 and k0. A test
// raises a source, runs a check and reads what the fixture kernel recorded on entry. The registers
// then show whether the interrupted code got its own values back.
class ExcDelivery : public ExcTest {
protected:
    void SetUp() override {
        ExcTest::SetUp();
        // IEc is the global enable and IM2 lets the hardware interrupt line through. Tests of
        // masked interrupts clear one or both.
        ctx.cop0[12] = PSX_SR_IEC | PSX_SR_IM2;
        ctx.gpr[2] = 0x1111u;
        ctx.gpr[8] = 0x8888u;
        ctx.gpr[26] = 0x2626u;
    }
    uint64_t cooldown_left() {
        uint64_t left = 0;
        // Only the fourth output is wanted here. Callers may pass null for the others.
        psx_get_freeze_diag(nullptr, nullptr, nullptr, &left, nullptr, nullptr);
        return left;
    }
    // The sequence number keeps rising while the ring has 4096 slots, so the mask finds the slot
    // of the newest record. It means something only after a delivery.
    const PsxIrqCtxRecord& last_record() { return g_irqctx_ring[(g_irqctx_seq - 1) & 0xFFF]; }
};

TEST_F(ExcDelivery, InterruptAtAResumePcRunsTheStubHandlerAndRfeRestoresTheInterruptedCode) {
    raise(3);
    psx_check_interrupts_at(&ctx, 0x80010000u);
    ASSERT_EQ(g_kernel.handler_runs, 1);
    EXPECT_EQ(g_kernel.entry_epc, 0x80010000u);
    // Entry shifts the low six bits of SR left by two: 0x01 becomes 0x04, which leaves interrupts
    // off in the handler. RFE shifts them back to 0x01.
    EXPECT_EQ(g_kernel.entry_sr & 0x3Fu, 0x04u) << "enable stack pushed: IEc 0, IEp 1";
    // ExcCode is bits 2 to 6 of Cause, hence the mask 0x7C.
    EXPECT_EQ(g_kernel.entry_cause & 0x7Cu, 0u) << "ExcCode 0 (interrupt)";
    EXPECT_NE(g_kernel.entry_cause & PSX_CAUSE_IP2, 0u);
    EXPECT_EQ(g_kernel.entry_k0, 0x80001000u) << "the stub's register holds the handler address";
    EXPECT_EQ(ctx.gpr[2], 0x1111u);
    EXPECT_EQ(ctx.gpr[8], 0x8888u);
    EXPECT_EQ(ctx.cop0[12] & 0x3Fu, 0x01u) << "RFE popped the stack";
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(exception_nest_depth, 0);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u) << "the armed PC is restored after the check";
    // Reason 1 is an exit by RFE to the armed resume PC. The sentinel return in a later test gives
    // 3, and a ChangeThread gives 2.
    EXPECT_EQ(last_record().exit_reason, 1u);
    EXPECT_EQ(g_exc.escape_fixups, 1) << "the RFE escape fixes up shard state before jumping";
    EXPECT_EQ(g_exc.ls_exception_entries, 1);
    EXPECT_EQ(g_ls_suppress_record, 0) << "lockstep recording unlocked after the delivery";
}

TEST_F(ExcDelivery, HandlerAddressFromTheVectorWords) {
    // The lambda below captures nothing, and a static can be used inside it without a capture.
    static uint32_t s_ran_at;
    auto here = [](CPUState* c) {
        s_ran_at = g_kernel.ran.back();
        g_kernel.entry_k0 = c->gpr[26];
        g_kernel.entry_r0 = c->gpr[0];
        // Writing 0 to I_STAT acknowledges the pending sources, so the interrupt is not still
        // pending when the handler returns.
        c->write_word(0x1F801070u, 0);
        kernel_rfe_return(c);
    };
    // w0 and w1 are the two instruction words placed at the RAM vector. For lui/addiu the
    // immediate is signed: 0x8001 gives 0x80010000, and adding 0xF000, which is -0x1000, gives
    // 0x8000F000. For ori it is simply combined, so 0x8000 and 0x2000 give 0x80002000.
    struct Case {
        const char* name;
        uint32_t w0, w1, sr_extra, handler;
        int reg;           // register the stub sets, -1 none
    } cases[] = {
        {"lui/addiu k0", 0x3C1A8000u, 0x275A1000u, 0, 0x80001000u, 26},
        {"lui/ori k1", 0x3C1B8000u, 0x377B2000u, 0, 0x80002000u, 27},
        {"addiu sign-extends", 0x3C1A8001u, 0x275AF000u, 0, 0x8000F000u, 26},
        {"register 0 yields the address but writes nothing", 0x3C008000u, 0x24001000u, 0, 0x80001000u, -1},
        {"registers that differ are not a stub", 0x3C1A8000u, 0x277A1000u, 0, 0x80000080u, -1},
        {"a patched-in jump runs at the vector itself", 0x08000400u, 0x00000000u, 0, 0x80000080u, -1},
        {"BEV sends it to the ROM vector", 0x3C1A8000u, 0x275A1000u, PSX_SR_BEV, 0xBFC00180u, -1},
    };
    for (const Case& c : cases) {
        // Each case gets a freshly booted fixture, because the run counts, the cooldown and the
        // guest registers would otherwise carry over.
        ExcTest::TearDown();
        SetUp();
        // The same recorder stands at each address a case could lead to, so a wrong choice shows
        // up as a wrong s_ran_at. The keys are physical addresses: 0x80001000 is listed as 0x1000
        // and 0xBFC00180 as 0x1FC00180.
        for (uint32_t a : {0x00001000u, 0x00002000u, 0x0000F000u, 0x00000080u, 0x1FC00180u}) g_kernel.code[a] = here;
        w(0x80000080u, c.w0);
        w(0x80000084u, c.w1);
        ctx.cop0[12] |= c.sr_extra;
        // Clearing this keeps the previous case's address from passing for a handler that never
        // ran.
        s_ran_at = 0;
        raise(0);
        psx_check_interrupts_at(&ctx, 0x80010000u);
        EXPECT_EQ(s_ran_at, c.handler) << c.name;
        if (c.reg == 26) {
            EXPECT_EQ(g_kernel.entry_k0, c.handler) << c.name;
        }
        // This picks out the register 0 case. The stub's address is used, yet k0 keeps the 0x2626
        // from SetUp and r0 still reads 0.
        if (c.reg == -1 && c.handler == 0x80001000u) {
            EXPECT_EQ(g_kernel.entry_k0, 0x2626u) << c.name;
            EXPECT_EQ(g_kernel.entry_r0, 0u) << c.name;
        }
    }
}

TEST_F(ExcDelivery, WithoutAResumePcTheHandlerSeesTheSentinelAndReturningThereRestoresEverything) {
    // A nonzero word is put at the sentinel so that the 0 seen by the handler, which is the MIPS
    // no-op, shows that the delivery replaced it.
    w(PSX_EXCEPTION_SENTINEL, 0x12345678u);
    ctx.hi = 0x4444u;
    raise(0);
    // With no resume PC given, EPC cannot name a guest instruction to go back to. The handler's
    // return to the sentinel is instead what marks the end of the delivery.
    psx_check_interrupts(&ctx);
    ASSERT_EQ(g_kernel.handler_runs, 1);
    EXPECT_EQ(g_kernel.entry_epc, PSX_EXCEPTION_SENTINEL);
    EXPECT_EQ(g_kernel.entry_word48, 0u) << "the sentinel word is a no-op while the handler runs";
    EXPECT_EQ(ctx.gpr[2], 0x1111u);
    // t0, k0 and HI must come back as well as v0, because the interrupted code was stopped where
    // it did not expect its registers to change.
    EXPECT_EQ(ctx.gpr[8], 0x8888u);
    EXPECT_EQ(ctx.gpr[26], 0x2626u);
    EXPECT_EQ(ctx.hi, 0x4444u);
    EXPECT_EQ(last_record().exit_reason, 3u);
    EXPECT_EQ(last_record().regs_restored, 1u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    // Neither the sentinel nor 0 may be dispatched as guest code, while an ordinary RAM address
    // may.
    EXPECT_FALSE(psx_is_dispatchable(PSX_EXCEPTION_SENTINEL));
    EXPECT_FALSE(psx_is_dispatchable(0));
    EXPECT_TRUE(psx_is_dispatchable(0x80010000u));
}

TEST_F(ExcDelivery, CooldownAfterTheHandlerDependsOnWhatItAcknowledged) {
    // bit is the I_STAT source raised, ack holds the I_STAT bits the handler acknowledges, and
    // cooldown is in guest cycles. A handler that changes nothing earns the longest wait, which
    // stops an unserved source from being delivered again at each check.
    struct Case {
        const char* name;
        int bit;
        uint32_t ack;
        uint64_t cooldown;
    } cases[] = {
        {"I_STAT left unchanged", 4, 0, 8192},
        {"SIO acknowledged", 7, 0x80, 0},
        {"a timer acknowledged", 4, 0x10, 128},
    };
    for (const Case& c : cases) {
        ExcTest::TearDown();
        SetUp();
        g_kernel.ack_mask = c.ack;
        raise(c.bit);
        psx_check_interrupts_at(&ctx, 0x80010000u);
        ASSERT_EQ(g_kernel.handler_runs, 1) << c.name;
        // The cooldown is read straight after the delivery, before cycles are charged that would
        // shorten it.
        EXPECT_EQ(cooldown_left(), c.cooldown) << c.name;
    }
    // The still-pending source of the last-but-one kind is refused until the cooldown runs out.
    ExcTest::TearDown();
    SetUp();
    g_kernel.ack_mask = 0;
    raise(4);
    psx_check_interrupts_at(&ctx, 0x80010000u);
    // No time has passed since the first delivery, so the full 8192 cycles are still to run and
    // this check is refused.
    psx_check_interrupts_at(&ctx, 0x80010000u);
    EXPECT_EQ(g_kernel.handler_runs, 1);
    EXPECT_EQ(psx_irq_last_outcome(), 0x202u);
    // The source was never acknowledged, so moving the clock past the cooldown is enough for a
    // second delivery without raising it again.
    psx_advance_cycles(8192);
    psx_check_interrupts_at(&ctx, 0x80010000u);
    EXPECT_EQ(g_kernel.handler_runs, 2) << "delivered again once the cooldown ended";
}

TEST_F(ExcDelivery, AHandlerThatReenablesInterruptsTakesOneNestedDeliveryAndNoSecond) {
    static int s_max_depth;
    // The static outlives the test, so a repeated run in the same process needs it reset.
    s_max_depth = 0;
    // The outer handler runs at depth 1 and raises source 4, which is taken at depth 2. That
    // handler raises source 5, which is refused. Two entries and one block are the result.
    g_kernel.on_entry = [](CPUState* c) {
        if (g_kernel.depth > s_max_depth) s_max_depth = g_kernel.depth;
        // This stops the recursion if a third level is ever let in, so the test fails on its
        // counts instead of overflowing the stack.
        if (g_kernel.depth > 2) return;
        // Exception entry has switched IEc off, so without this line the nested check would find
        // its interrupt masked.
        c->cop0[12] |= PSX_SR_IEC;
        i_mask |= 1u << (3 + g_kernel.depth);
        psx_irq_raise(3 + g_kernel.depth, 0);
        psx_check_interrupts_at(c, 0x80001234u);
    };
    raise(3);
    psx_check_interrupts_at(&ctx, 0x80010000u);
    EXPECT_EQ(g_kernel.handler_runs, 2);
    EXPECT_EQ(s_max_depth, 2);
    uint64_t entries = 0, blocks = 0;
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &entries, &blocks);
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(blocks, 1u) << "the second nesting level was refused";
    EXPECT_EQ(g_nestgate_depth, 1u);
    EXPECT_EQ(ctx.gpr[2], 0x1111u) << "the outer delivery still restores the interrupted code";
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(exception_nest_depth, 0);
}

TEST_F(ExcDelivery, SameThreadRestoreModesDecideWhetherRegistersComeBack) {
    static uint32_t s_new_current;
    // With the thread unchanged, only mode 0 leaves the registers as the handler had them. With
    // another thread current on exit, mode 1 still restores them while 2 and 3 do not. The row
    // with 9 behaves like mode 1.
    struct Case {
        const char* env;  // null = unset
        bool thread_changes;
        bool restored;
    } cases[] = {
        {nullptr, false, true}, {"0", false, false}, {"1", false, true}, {"2", false, true}, {"3", false, true},
        {"1", true, true},      {"2", true, false},  {"3", true, false}, {"9", true, true},
    };
    for (const Case& c : cases) {
        ExcTest::TearDown();
        SetUp();
        if (c.env) setenv("PSX_SAME_THREAD_RESTORE", c.env, 1);
        install_threads(kTcbA);
        make_thread(kTcbA, 0x80020000u);
        make_thread(kTcbB, 0x80030000u, PSX_TCB_LIVE);  // not runnable: no switch follows
        s_new_current = c.thread_changes ? kTcbB : kTcbA;
        // The handler stores the current-thread pointer itself, which is how the delivery comes to
        // see another thread on exit. The same-thread rows store kTcbA again, so the write takes
        // place in each case.
        g_kernel.on_entry = [](CPUState* k) { k->write_word(kPcb, s_new_current); };
        raise(0);
        psx_check_interrupts_at(&ctx, 0x80010000u);
        std::string name = std::string(c.env ? c.env : "unset") + (c.thread_changes ? " other thread" : " same");
        ASSERT_EQ(g_kernel.handler_runs, 1) << name;
        // The handler changes v0, so finding 0x1111 there means the registers were restored.
        // Comparing two truth values covers both outcomes in one line.
        EXPECT_EQ(ctx.gpr[2] == 0x1111u, c.restored) << name;
    }
}

// The exported safe point and the inline form generated code and the interpreter use must agree on everything.
using CheckAt = void (*)(CPUState*, uint32_t);
// This wrapper gives the inline function the address and signature that the CheckAt table needs.
static void check_inline(CPUState* c, uint32_t pc) { psx_inl_check_interrupts_at(c, pc); }
// A new view is opened for each call, so this form always tests a view's first edge. Later edges
// of a kept view have tests of their own below.
static void check_view_edge(CPUState* c, uint32_t pc) {
    PsxBlockView pv;
    psx_inl_view_open(&pv);
    psx_inl_view_edge(c, &pv, pc);
}
// The tests below repeat their whole body for each form, and the name tells which one failed.
static const struct {
    const char* name;
    CheckAt check;
} kForms[] = {{"exported", psx_check_interrupts_at}, {"inline", check_inline}, {"view edge", check_view_edge}};

TEST_F(ExcDelivery, FastPathsPollTheHostOnlyEvery16384thCheck) {
    struct Case {
        const char* name;
        uint32_t sr;
        bool pending;
    } cases[] = {{"pending but SR masks it", 0, true}, {"nothing pending", PSX_SR_IEC | PSX_SR_IM2, false}};
    for (const auto& form : kForms) {
        for (const Case& c : cases) {
            ExcTest::TearDown();
            SetUp();
            std::string name = std::string(form.name) + ", " + c.name;
            // An SR of 0 masks the raised interrupt, while the other case has SR open and nothing
            // raised. Both must stay on the fast path, each with its own counter.
            ctx.cop0[12] = c.sr;
            if (c.pending) raise(0);
            // Two full periods of 16384 checks must give exactly two polls.
            for (int i = 0; i < 16384 * 2; i++) form.check(&ctx, 0x80010000u);
            EXPECT_EQ(g_kernel.handler_runs, 0) << name;
            EXPECT_EQ(g_exc.rewind_polls, 2) << name;
            EXPECT_EQ(g_exc.debug_polls, 2) << name;
            EXPECT_EQ(g_exc.savestate_poll_pcs, (std::vector<uint32_t>{0x80010000u, 0x80010000u}))
                << name << ": the polls see the resume PC armed";
            EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u) << name << ": and it is disarmed after";
            EXPECT_EQ(psx_interrupt_fast_maintenance(), 16384u * 2) << name;
            uint64_t entry = 0, fast_sr = 0, fast_none = 0, total = 0;
            psx_interrupt_check_path_diag(&entry, &fast_sr, &fast_none, &total, nullptr, nullptr);
            // The masked case counts under fast_sr and the idle one under fast_none. The line
            // after it makes sure the other counter stayed at 0.
            EXPECT_EQ(c.pending ? fast_sr : fast_none, 16384u * 2) << name;
            EXPECT_EQ(c.pending ? fast_none : fast_sr, 0u) << name;
            EXPECT_EQ(entry, 16384u * 2) << name;
            EXPECT_EQ(total, 0u) << name << ": no fast check is an evaluated one";
            // The flag is set directly, so the fold word has to be rebuilt before the inline forms
            // can notice it. A new period has just begun, so the third poll can only come from the
            // flag.
            g_psx_savestate_pending = 1;
            psx_safe_point_slow_refold();
            form.check(&ctx, 0x80010000u);
            EXPECT_EQ(g_exc.rewind_polls, 3) << name << ": a pending savestate polls at once";
            // The flag is cleared and folded again so that the next case does not start on the
            // slow path.
            g_psx_savestate_pending = 0;
            psx_safe_point_slow_refold();
        }
    }
}

// Both kinds of fast check share one poll period; a resync restarts it without touching the path counters; path
// entries count evaluated checks too.
TEST_F(ExcDelivery, FastCheckCountSpansBothKindsAndRestartsAtResync) {
    for (const auto& form : kForms) {
        ExcTest::TearDown();
        SetUp();
        // One check short of a full period. Odd rounds have an interrupt pending behind a closed
        // SR and even rounds have nothing pending, so both kinds feed the same count.
        for (int i = 0; i < 16383; i++) {
            ctx.cop0[12] = (i & 1) ? 0u : PSX_SR_IEC | PSX_SR_IM2;
            if (i & 1) raise(0);
            else i_stat = 0;
            form.check(&ctx, 0x80010000u);
        }
        EXPECT_EQ(g_exc.rewind_polls, 0) << form.name;
        form.check(&ctx, 0x80010000u);
        EXPECT_EQ(g_exc.rewind_polls, 1) << form.name << ": the 16384th fast check of either kind polls";

        psx_exc_resync_state();
        EXPECT_EQ(psx_interrupt_fast_maintenance(), 0u) << form.name;
        // Another 16383 checks without a poll show that the count began at 0 again after the
        // resync.
        for (int i = 0; i < 16383; i++) form.check(&ctx, 0x80010000u);
        EXPECT_EQ(g_exc.rewind_polls, 1) << form.name << ": the period restarts at the resync";
        form.check(&ctx, 0x80010000u);
        EXPECT_EQ(g_exc.rewind_polls, 2) << form.name;

        ctx.cop0[12] = PSX_SR_IEC | PSX_SR_IM2;
        raise(3);
        form.check(&ctx, 0x80010000u);
        EXPECT_EQ(g_kernel.handler_runs, 1) << form.name << ": a deliverable interrupt leaves the fast path";
        uint64_t entry = 0, fast_sr = 0, fast_none = 0, total = 0;
        psx_interrupt_check_path_diag(&entry, &fast_sr, &fast_none, &total, nullptr, nullptr);
        EXPECT_EQ(fast_sr + fast_none, 16384u * 2) << form.name << ": the resync keeps the path counters";
        EXPECT_EQ(total, 1u) << form.name;
        // The delivered check raises the entry count but neither fast counter, so the entries are
        // 32768 + 1.
        EXPECT_EQ(entry, fast_sr + fast_none + 1) << form.name;
        EXPECT_EQ(psx_interrupt_fast_maintenance(), 16384u) << form.name;

        i_stat = 0;
        // These 100 checks put the count partway into a period. Without a restart at the resync,
        // the poll would come 16284 checks into the next loop instead of after its end.
        for (int i = 0; i < 100; i++) form.check(&ctx, 0x80010000u);
        psx_exc_resync_state();
        for (int i = 0; i < 16383; i++) form.check(&ctx, 0x80010000u);
        EXPECT_EQ(g_exc.rewind_polls, 2) << form.name << ": a resync mid-period restarts it too";
        form.check(&ctx, 0x80010000u);
        EXPECT_EQ(g_exc.rewind_polls, 3) << form.name;
    }
}

// One view through many edges, as a looping block has it: after the first quiet edge the rest only count (the
// polls still every 16384th); what makes an interrupt pending reaches the edge once the view reopens, as every call
// in a body (a device's service, an I/O store, MTC0) reopens it; a pending interrupt SR masks is never kept quiet.
TEST_F(ExcDelivery, AKeptViewsEdgesCountUntilItReopens) {
    PsxBlockView pv;
    ctx.cop0[12] = PSX_SR_IEC | PSX_SR_IM2;
    psx_inl_view_open(&pv);
    // The view is opened once and kept for 32768 edges, and both polls and each count must still
    // arrive.
    for (int i = 0; i < 16384 * 2; i++) psx_inl_view_edge(&ctx, &pv, 0x80010000u);
    uint64_t entry = 0, fast_sr = 0, fast_none = 0, total = 0;
    psx_interrupt_check_path_diag(&entry, &fast_sr, &fast_none, &total, nullptr, nullptr);
    EXPECT_EQ(fast_none, 16384u * 2);
    EXPECT_EQ(g_exc.rewind_polls, 2);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 16384u * 2);

    raise(3);
    // The kept view has gone quiet and would only count, so the raised interrupt needs this
    // reopening to be noticed.
    psx_inl_view_open(&pv);
    psx_inl_view_edge(&ctx, &pv, 0x80010000u);
    EXPECT_EQ(g_kernel.handler_runs, 1) << "the reopened view's edge delivers";

    ExcTest::TearDown();
    SetUp();
    ctx.cop0[12] = 0;
    // The view is opened before the interrupt is raised, so it has to find the pending source by
    // itself.
    psx_inl_view_open(&pv);
    raise(0);
    for (int i = 0; i < 10; i++) psx_inl_view_edge(&ctx, &pv, 0x80010000u);
    psx_interrupt_check_path_diag(&entry, &fast_sr, &fast_none, &total, nullptr, nullptr);
    EXPECT_EQ(fast_sr, 10u) << "each masked edge counts as masked";
    // SR changes here without reopening the view. The delivery that follows proves that a masked
    // edge does not go quiet, since a quiet edge would miss the change.
    ctx.cop0[12] = PSX_SR_IEC | PSX_SR_IM2;
    psx_inl_view_edge(&ctx, &pv, 0x80010000u);
    EXPECT_EQ(g_kernel.handler_runs, 1) << "masked edges keep reading SR";
}

// A block's branch to its own start goes on past the block's start only when its edge only counted and the charge
// stayed below the deadline: the first edge of a view, a deliverable interrupt, the host polls and a service due
// all send the round back to the block's start, with nothing charged for it.
TEST_F(ExcDelivery, ABlocksRoundGoesOnOnlyWhileNothingCalledOut) {
    PsxBlockView pv;
    // The next service cycle is global, so it is kept here and put back at the end. In between it
    // lies far ahead, so that a device event does not end a round the test expects to go on.
    const uint64_t service = psx_next_service_cycle;
    psx_next_service_cycle = 1u << 30;  // no device event near
    ctx.cop0[12] = PSX_SR_IEC | PSX_SR_IM2;
    psx_inl_view_open(&pv);
    psx_inl_view_edge(&ctx, &pv, 0x80010000u);  // the full check once: the fixture's switches settle
    psx_inl_view_open(&pv);
    const uint64_t start = psx_cycle_count;
    // The result is 1 when the block may carry on past its start and 0 when it must go back there.
    // With 0 the clock has to stand still, since the charge is then left to the block's start.
    EXPECT_EQ(psx_inl_view_edge_round(&ctx, &pv, 0x80010000u, 7u), 0) << "the view's first edge";
    EXPECT_EQ(psx_cycle_count, start);
    EXPECT_EQ(psx_inl_view_edge_round(&ctx, &pv, 0x80010000u, 7u), 1) << "a quiet edge after it";
    EXPECT_EQ(psx_cycle_count, start + 7u) << "the round's charge went in";
    // The view keeps its own copy of the clock, which must move together with the global count.
    EXPECT_EQ(pv.now, psx_cycle_count);

    raise(3);
    EXPECT_EQ(psx_inl_view_edge_round(&ctx, &pv, 0x80010000u, 7u), 1) << "the kept view's edges only count";
    psx_inl_view_open(&pv);  // as the call that raised it would
    const uint64_t before = psx_cycle_count;
    EXPECT_EQ(psx_inl_view_edge_round(&ctx, &pv, 0x80010000u, 7u), 0) << "a delivered interrupt";
    EXPECT_EQ(g_kernel.handler_runs, 1);
    EXPECT_EQ(psx_cycle_count, before) << "nothing charged for it";
    // The delivery is over. With nothing pending and SR open, the next edges can go quiet again.
    i_stat = 0;
    ctx.cop0[12] = PSX_SR_IEC | PSX_SR_IM2;

    // The 16384th check since the polls' last run: they run, and the round starts afresh.
    psx_inl_view_open(&pv);
    (void)psx_inl_view_edge_round(&ctx, &pv, 0x80010000u, 7u);
    const int polls = g_exc.rewind_polls;
    // A round that goes on adds 1 and the polling edge adds 0. The total therefore stays below
    // 16384, and the upper bound ends the loop if the polls never run.
    int rounds = 0;
    while (g_exc.rewind_polls == polls && rounds < 16384 * 2) rounds += psx_inl_view_edge_round(&ctx, &pv, 0x80010000u, 1u);
    EXPECT_EQ(g_exc.rewind_polls, polls + 1);
    EXPECT_LT(rounds, 16384);

    // A device service due: nothing charged, the block's start takes its rare half.
    psx_inl_view_open(&pv);
    (void)psx_inl_view_edge_round(&ctx, &pv, 0x80010000u, 1u);
    // The deadline is set 7 cycles ahead. A charge of 7 reaches it and is refused, while 6 stays
    // one cycle below and is accepted. The refusal leaves the view usable, as the second call
    // needs no reopening.
    pv.deadline = pv.now + 7u;
    const uint64_t due = psx_cycle_count;
    EXPECT_EQ(psx_inl_view_edge_round(&ctx, &pv, 0x80010000u, 7u), 0) << "the charge reaches the deadline";
    EXPECT_EQ(psx_cycle_count, due);
    EXPECT_EQ(psx_inl_view_edge_round(&ctx, &pv, 0x80010000u, 6u), 1) << "one below it";
    // Later tests in the same process would otherwise inherit the altered service cycle.
    psx_next_service_cycle = service;
}

// Each input the inline check reads sends the edge out of line while it is on, the rare switches through their fold
// word; out of line the three forms then agree on every counter and poll. With all off the edge stays inline.
TEST_F(ExcDelivery, EachRareInputSendsTheEdgeToTheFullPath) {
    // One form's visible effects in a single value, so that the three forms can be compared with
    // one defaulted equality.
    struct Observed {
        uint64_t entry = 0, fast_sr = 0, fast_none = 0, total = 0, eval = 0;
        int handler_runs = 0, savestate_polls = 0;
        uint32_t last_check_pc = 0;
        bool operator==(const Observed&) const = default;
    };
    auto observe = [] {
        Observed o;
        psx_interrupt_check_path_diag(&o.entry, &o.fast_sr, &o.fast_none, &o.total, &o.eval, nullptr);
        o.handler_runs = g_kernel.handler_runs;
        o.savestate_polls = g_exc.savestate_polls;
        o.last_check_pc = psx_last_irq_check_pc();
        return o;
    };
    // The view edge reopens its block view only when it called out.
    auto called_out = [this] {
        // The view is filled with a junk pattern. If its mask equals the RAM mask afterwards, the
        // edge must have called out and reopened the view; an edge handled inline leaves the junk
        // in place. The probe is itself a check and moves the counters.
        PsxBlockView pv;
        std::memset(&pv, 0xA5, sizeof pv);
        pv.edge_quiet = 0;  // as a freshly opened view has it: no edge seen yet
        psx_inl_view_edge(&ctx, &pv, 0x80010000u);
        return pv.mask == g_psx_ram_mask;
    };
    // set turns one input on or off. folded tells whether that input reaches the inline check
    // through the fold word; the others, such as SR, Cause, I_STAT and the open cycle batch, are
    // read by it directly.
    struct Case {
        const char* name;
        void (*set)(CPUState* c, int on);
        bool folded;
    } cases[] = {
        {"guest time frozen", [](CPUState*, int on) { g_psx_guest_time_frozen = on; }, true},
        {"a handler running", [](CPUState*, int on) { g_psx_in_exception = on; }, true},
        {"a deferred thread switch", [](CPUState*, int on) { s_defer_switch_pending = uint8_t(on); }, true},
        {"a savestate queued", [](CPUState*, int on) { g_psx_savestate_pending = on; }, true},
        {"idle skip on", [](CPUState*, int on) { g_idle_skip_enabled = on; }, true},
        {"idle skip undecided", [](CPUState*, int on) { g_idle_skip_enabled = on ? -1 : 0; }, true},
        {"idle skip on, an interrupt pending but masked",
         [](CPUState* c, int on) {
             // Here the pending interrupt is masked by an SR of 0, so idle skip alone has to send
             // the edge out of line.
             g_idle_skip_enabled = on;
             i_mask = 1;
             i_stat = 1;
             c->cop0[12] = 0;
         },
         true},
        {"a software interrupt SR lets through",
         [](CPUState* c, int on) { c->cop0[13] = on ? 0x100u : 0u, c->cop0[12] = PSX_SR_IEC | 0x100u; }, false},
        {"a hardware interrupt SR lets through",
         [](CPUState*, int on) {
             // Source 3 is enabled in the mask in both states, and only its pending bit switches
             // the case on and off.
             i_mask = 8;
             i_stat = on ? 8u : 0u;
         },
         false},
        {"a batch of cycles open", [](CPUState*, int on) { g_psx_cyc_batch = on ? 5u : 0u; }, false},
    };
    // This setting is global and outlives the test, so it is restored at the end.
    const int idle_before = g_idle_skip_enabled;
    for (const Case& c : cases) {
        std::vector<Observed> seen;
        for (const auto& form : kForms) {
            ExcTest::TearDown();
            SetUp();
            // Each form starts from a zero fold word. Otherwise another switch could cause the
            // call-out and the case would prove nothing.
            g_idle_skip_enabled = 0;
            psx_safe_point_slow_refold();
            ASSERT_EQ(g_psx_safe_point_slow, 0u) << c.name;
            EXPECT_FALSE(called_out()) << c.name << ": all off, the edge is a fast check";
            c.set(&ctx, 1);
            // The switches are set directly here instead of through their usual writers, so the
            // fold word must be rebuilt by hand.
            psx_safe_point_slow_refold();
            EXPECT_EQ(g_psx_safe_point_slow != 0, c.folded) << c.name;
            Observed before = observe();
            form.check(&ctx, 0x80010000u);
            Observed after = observe();
            // The probe with everything off has already counted one check, so these three are
            // turned into differences. The remaining fields can be compared as they are, since
            // each form started from the same fresh fixture.
            after.entry -= before.entry, after.fast_sr -= before.fast_sr, after.fast_none -= before.fast_none;
            seen.push_back(after);
            // The check above may have changed the input, as a delivered handler that acknowledges
            // its interrupt does. It is switched on again before probing.
            c.set(&ctx, 1);
            psx_safe_point_slow_refold();
            EXPECT_TRUE(called_out()) << c.name;
            c.set(&ctx, 0);
            // The open batch is closed explicitly so that it cannot reach the next form's set-up.
            g_psx_cyc_batch = 0;
            psx_safe_point_slow_refold();
        }
        // The first form, the exported one, is the reference for the other two.
        for (size_t i = 1; i < seen.size(); i++)
            EXPECT_TRUE(seen[i] == seen[0]) << c.name << ": " << kForms[i].name << " differs from " << kForms[0].name;
    }
    g_idle_skip_enabled = idle_before;
    psx_safe_point_slow_refold();
}

// The writers keep the fold themselves: a freeze span and a delivered handler.
TEST_F(ExcDelivery, TheSwitchesWritersKeepTheirFoldBits) {
    // This object carries the span's state from begin to end, so the same one must be passed to
    // both calls.
    PsxCycleSpanState st{};
    ASSERT_TRUE(psx_cycle_freeze_begin(&st, 1000, nullptr));
    EXPECT_NE(g_psx_safe_point_slow & PSX_SAFE_POINT_SLOW_FROZEN, 0u);
    psx_cycle_freeze_end(&st);
    EXPECT_EQ(g_psx_safe_point_slow & PSX_SAFE_POINT_SLOW_FROZEN, 0u);
    static uint32_t s_in_handler;
    // The fold word is sampled while the handler runs, because the exception bit is set only for
    // that time.
    g_kernel.on_entry = [](CPUState*) { s_in_handler = g_psx_safe_point_slow; };
    raise(3);
    psx_check_interrupts_at(&ctx, 0x80010000u);
    ASSERT_EQ(g_kernel.handler_runs, 1);
    EXPECT_NE(s_in_handler & PSX_SAFE_POINT_SLOW_EXCEPTION, 0u);
    EXPECT_EQ(g_psx_safe_point_slow & PSX_SAFE_POINT_SLOW_EXCEPTION, 0u);
    // The word kept by the writers must equal one computed afresh from the switches, which also
    // catches a stale bit of another kind.
    EXPECT_EQ(g_psx_safe_point_slow, psx_safe_point_slow_fold());
}

// The fast checks' total is derived from the poll countdown; it must read as a plain count would, across periods
// and a resync that restarts the countdown but keeps the statistics.
TEST_F(ExcDelivery, TheDerivedFastCheckTotalEqualsTheCountedOne) {
    for (const auto& form : kForms) {
        ExcTest::TearDown();
        SetUp();
        // The total need not start at 0, so later readings are compared as differences from this
        // one.
        const uint64_t start = psx_inl_safe_point_fast_checks_total();
        uint64_t counted = 0;
        // 5000 checks stay inside one period, 32771 cross two period ends and stop 3 checks into
        // the third, and the last check runs alone after a resync. Only the middle batch polls,
        // which gives the 2 expected at the end.
        for (int n : {5000, 16384 * 2 + 3, 1}) {
            for (int i = 0; i < n; i++, counted++) form.check(&ctx, 0x80010000u);
            EXPECT_EQ(psx_inl_safe_point_fast_checks_total() - start, counted) << form.name;
            // Each resync falls partway through a period, where a total derived from the countdown
            // alone would lose the checks made so far.
            psx_exc_resync_state();
            EXPECT_EQ(psx_inl_safe_point_fast_checks_total() - start, counted) << form.name << ": after a resync";
        }
        uint64_t entry = 0, fast_none = 0;
        psx_interrupt_check_path_diag(&entry, nullptr, &fast_none, nullptr, nullptr, nullptr);
        EXPECT_EQ(fast_none, counted) << form.name;
        EXPECT_EQ(entry, counted) << form.name;
        EXPECT_EQ(g_exc.rewind_polls, 2) << form.name << ": each resync restarted the period";
    }
}

// The three queries take one path each: nothing pending, deliverable, and pending with IEc off in
// SR. Each diagnostic counter must therefore read exactly 1.
TEST_F(ExcDelivery, DeliveryNeededAnswersForEachReason) {
    EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 0);
    raise(0);
    EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 1);
    ctx.cop0[12] = PSX_SR_IM2;
    EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 0);
    uint64_t need_irq = 0, skip_none = 0, skip_sr = 0;
    psx_interrupt_delivery_diag(nullptr, &need_irq, &skip_none, &skip_sr, nullptr, nullptr);
    EXPECT_EQ(need_irq, 1u);
    EXPECT_EQ(skip_none, 1u);
    EXPECT_EQ(skip_sr, 1u);
}

TEST_F(ExcDelivery, ChangeThreadInsideTheHandlerUnwindsWithReasonTwo) {
    // The handler asks for a thread change in the kernel's way, with function 3 in a0 and the
    // target thread in a1. The delivery has to end from inside the syscall, leaving the handler's
    // frames behind.
    g_kernel.on_entry = [](CPUState* c) {
        c->gpr[4] = 3;
        c->gpr[5] = kTcbB;
        c->pc = 0x80001100u;
        psx_syscall(c, 0);
        g_kernel.log.push_back("returned");  // never reached: the fallback unwinds the delivery
    };
    install_threads(kTcbA);
    make_thread(kTcbA, 0x80010000u);
    make_thread(kTcbB, 0x80030000u);
    raise(0);
    psx_check_interrupts_at(&ctx, 0x80010000u);
    // An empty log proves that control did not come back to the line after the syscall.
    EXPECT_TRUE(g_kernel.log.empty());
    EXPECT_EQ(last_record().exit_reason, 2u);
    EXPECT_EQ(psx_sched_current_tcb(&ctx), kTcbA) << "the current thread resumes";
    EXPECT_TRUE(g_exc.saw_event(24));
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(ExcDelivery, AStateLoadedInsideTheHandlerRedispatchesItsResumePcAtTheSameLevel) {
    // Stands in for loading a saved state in the middle of a handler: set the PC to resume at,
    // then leave the running code without returning from it.
    g_kernel.on_entry = [](CPUState* c) {
        c->pc = 0x80060000u;  // what the loaded state resumes at
        psx_restore_state_escape();
        g_kernel.log.push_back("not left");
    };
    // The key is the physical form of 0x80060000, the PC set above.
    g_kernel.code[0x00060000u] = [](CPUState* c) {
        g_kernel.log.push_back(psx_get_in_exception() ? "restored code, in handler" : "restored code, outside");
        // The resumed code must finish the delivery itself. It sets EPC to the address being
        // checked, acknowledges the interrupt and returns by RFE, which closes the level opened
        // before the load.
        c->cop0[14] = 0x80010000u;
        c->write_word(0x1F801070u, 0);
        kernel_rfe_return(c);
    };
    raise(0);
    psx_check_interrupts_at(&ctx, 0x80010000u);
    EXPECT_EQ(g_kernel.log, (std::vector<std::string>{"restored code, in handler"}));
    // One re-entry is noted on the existing record, so the load did not count as a new delivery.
    EXPECT_EQ(last_record().reentries, 1u);
    EXPECT_EQ(g_exc.restore_events, (std::vector<std::pair<int, int>>{{1, 2}, {3, 2}, {4, 1}}));
    EXPECT_EQ(psx_get_in_exception(), 0);
    psx_restore_state_escape();  // no handler: nothing to unwind
    EXPECT_EQ(g_exc.restore_events.size(), 3u);
}

TEST_F(ExcDelivery, NewestVblankDeliveryRecordIsPrinted) {
    // The number is read before the first delivery, so it is the one that delivery's record will
    // carry.
    uint64_t seq = g_irqctx_seq;  // the ring keeps counting across boots
    raise(0);
    psx_check_interrupts_at(&ctx, 0x80010000u);
    raise(3);  // a later delivery without vblank is skipped
    // Time passes between the two deliveries because a cooldown left by the first could make the
    // second check refuse, and two handler runs are needed.
    psx_advance_cycles(200);
    psx_check_interrupts_at(&ctx, 0x80010000u);
    ASSERT_EQ(g_kernel.handler_runs, 2);
    testing::internal::CaptureStderr();
    interrupts_log_last_vblank_irqctx(nullptr);
    std::string out = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start of the string, so this is a prefix test.
    EXPECT_EQ(out.rfind("tovrik: rb irqctx ? vb seq=" + std::to_string(seq) + " cyc=", 0), 0u) << out;
    EXPECT_NE(out.find(" restored=1 same_thr=1 reason=1 exit_pc=80010000 epc=80010000 v0_exit=00001111 "
                       "v0_saved=00001111 "),
              std::string::npos)
        << out;
}

TEST_F(ExcDelivery, SnapshotSafetyFollowsThePumpSite) {
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80010000u), 1) << "no site recorded";
    g_dirty_safe_resume_pc = 0x80010000u;
    // With the PC matching the recorded one, site 5 alone makes a snapshot unsafe.
    for (int site = 1; site <= 6; site++) {
        g_cosim_dirty_pump_site = site;
        EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80010000u), site == 5 ? 0 : 1) << "site " << site;
    }
    // Site 1 was accepted above for the recorded PC, so the refusal here comes from the PC that is
    // 4 bytes further on.
    g_cosim_dirty_pump_site = 1;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80010004u), 0) << "another PC";
    psx_snapshot_host_call_begin();
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), 0) << "a snapshot-unsafe host call is in flight";
    // The call returns how many host calls are still open. An extra end without a begin must leave
    // that at 0, or the next begin would not register as a call in flight.
    EXPECT_EQ(psx_snapshot_host_call_end(), 0u);
    EXPECT_EQ(psx_snapshot_host_call_end(), 0u) << "never below 0";
}

}  // namespace
