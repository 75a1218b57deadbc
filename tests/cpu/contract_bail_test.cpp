// The return and bail rules of a dispatcher frame: how frames end (and the safe point of the outermost one), a bail
// raised in an inner frame and resolved by the frame expecting it, the outermost flatten, and the same return
// address reached by another activation.
#include "contract_fixture.h"

namespace {

using Bail = ContractTest;
constexpr uint32_t R = 0x80005000;
constexpr uint32_t S = 0x801FFF00;

TEST_F(Bail, OutermostFrameEndsAtASafePoint) {
    // No return address: a body leaving pc 0 ends the frame with the plain safe point.
    g_body[0x1000] = [](CPUState* c) { c->pc = 0; };
    test_dispatch(&ctx, 0x1000, 0);
    EXPECT_EQ(g_cf.check_interrupts, 1);
    EXPECT_TRUE(g_cf.check_at.empty());
    EXPECT_EQ(g_psx_dispatch_depth, 0);

    // Back at R with the entry stack: the safe point runs at R; pc is cleared when it still holds R afterwards.
    struct Case {
        const char* name;
        uint32_t pc_after_check, pc_end;
    } cases[] = {
        {"the check leaves R armed", R, 0},
        {"the check moved the continuation", 0x80007000, 0x80007000},
    };
    for (const Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        g_body[0x1000] = [](CPUState* x) { x->pc = R; };
        const uint32_t after = c.pc_after_check;
        g_cf.on_check_at = [after](CPUState* x, uint32_t) { x->pc = after; };
        test_dispatch(&ctx, 0x1000, R);
        EXPECT_EQ(g_cf.check_at, std::vector<uint32_t>{R});
        EXPECT_EQ(g_cf.check_interrupts, 0);
        EXPECT_EQ(ctx.pc, c.pc_end);
        EXPECT_EQ(g_psx_dispatch_depth, 0);
    }

    // A nested frame ends without a safe point of its own.
    SetUp();
    g_body[0x1000] = [](CPUState* x) {
        test_dispatch(x, 0x2000, 0x80006000);
        EXPECT_EQ(g_psx_dispatch_depth, 1);
        x->pc = 0;
    };
    g_body[0x2000] = [](CPUState* x) { x->pc = 0x80006000; };
    test_dispatch(&ctx, 0x1000, 0);
    EXPECT_TRUE(g_cf.check_at.empty());
    EXPECT_EQ(g_cf.check_interrupts, 1);
}

TEST_F(Bail, InnerBailReturnsAtOnceAndTheFrameExpectingItsReturnResolvesIt) {
    ctx.gpr[31] = R;
    g_body[0x1000] = [](CPUState* x) {
        test_dispatch(x, 0x2000, 0x80006000);
        // The inner frame gave up at once: the flag keeps unwinding and pc holds the wild return address.
        EXPECT_EQ(g_psx_call_bail, 1);
        EXPECT_EQ(g_psx_dispatch_depth, 1);
        EXPECT_EQ(x->pc, R);
    };
    // Returns to the sentinel with ra = the outer frame's R instead of the 0x80006000 its caller expects.
    g_body[0x2000] = [](CPUState* x) {
        x->pc = 0;
        x->gpr[31] = R;
    };
    test_dispatch(&ctx, 0x1000, R);
    EXPECT_EQ(g_ran, (std::vector<uint32_t>{0x1000, 0x2000}));
    EXPECT_EQ(g_psx_bail_first, 1u);
    EXPECT_EQ(g_psx_bail_resolved, 1u);
    EXPECT_EQ(g_psx_bail_flattened, 0u);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_cf.bail_records, (std::vector<std::pair<uint32_t, uint32_t>>{{0x80006000, R}}));
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_cf.check_at, std::vector<uint32_t>{R});
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(Bail, OutermostFrameFlattensAnUnresolvedBail) {
    // Rule 1: a bail from an inner frame reaches the outermost frame, which expects nothing, and keeps dispatching.
    int runs = 0;
    g_body[0x1000] = [](CPUState* x) { test_dispatch(x, 0x2000, 0x80006000); };
    g_body[0x2000] = [&runs](CPUState* x) {
        runs++;
        x->pc = 0;
        x->gpr[31] = 0x2000;
    };
    test_dispatch(&ctx, 0x1000, 0);
    EXPECT_EQ(g_ran, (std::vector<uint32_t>{0x1000, 0x2000, 0x2000})) << "dispatching went on at the bail's pc";
    EXPECT_EQ(g_psx_bail_first, 1u);
    EXPECT_EQ(g_psx_bail_flattened, 1u);
    EXPECT_EQ(g_psx_bail_resolved, 0u);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_cf.check_interrupts, 1);
    EXPECT_EQ(g_psx_dispatch_depth, 0);

    // Rule 2 at depth 0: no continuation where the caller expects one; flattened at once, dispatching goes on at ra.
    SetUp();
    g_body[0x2000] = [](CPUState* x) {
        x->pc = 0;
        x->gpr[31] = 0x1000;
    };
    g_body[0x1000] = [](CPUState* x) { x->pc = R; };
    test_dispatch(&ctx, 0x2000, R);
    EXPECT_EQ(g_ran, (std::vector<uint32_t>{0x2000, 0x1000}));
    EXPECT_EQ(g_psx_bail_first, 1u);
    EXPECT_EQ(g_psx_bail_flattened, 1u);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_cf.check_at, std::vector<uint32_t>{R});
}

TEST_F(Bail, SameReturnAddressFromAnotherActivation) {
    constexpr uint32_t RT = 0x00002000;  // a compiled function, so dispatching at R again is visible
    struct Case {
        const char* name;
        uint32_t entry_sp, sp_after, ra_after;
        bool ends;
    } cases[] = {
        {"same stack pointer ends", S, S, 0, true},
        {"another RAM stack dispatches at R again", S, 0x801FFE00, RT, false},
        {"into the scratchpad with ra = R ends", S, 0x1F800300, RT, true},
        {"out of the scratchpad with ra = R ends", 0x1F800300, S, RT, true},
        {"into the scratchpad with another ra dispatches again", S, 0x1F800300, 0x80001234, false},
        {"within the scratchpad page dispatches again", 0x1F800300, 0x1F800200, RT, false},
    };
    for (const Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        ctx.gpr[29] = c.entry_sp;
        const Case cc = c;
        g_body[0x1000] = [cc](CPUState* x) {
            x->pc = RT;
            x->gpr[29] = cc.sp_after;
            x->gpr[31] = cc.ra_after;
        };
        g_body[0x2000] = [cc](CPUState* x) {  // the other activation returns with the entry stack
            x->pc = RT;
            x->gpr[29] = cc.entry_sp;
        };
        test_dispatch(&ctx, 0x1000, RT);
        const std::vector<uint32_t> ran = c.ends ? std::vector<uint32_t>{0x1000} : std::vector<uint32_t>{0x1000, 0x2000};
        EXPECT_EQ(g_ran, ran);
        EXPECT_EQ(ctx.pc, 0u);
        EXPECT_EQ(g_psx_bail_first, 0u);
    }
}

}  // namespace
