// The shape of generated bodies against the runtime: the resume switch, the block charge through the guest cycle
// scale, block ends and exits in continuation style, alias bodies and their wrappers, missing-target stubs, direct
// title-to-title transfers, and a call carried end to end through the BIOS dispatcher and the title glue.
#include "contract_fixture.h"
#include "contract_title_module.h"

namespace {

using Body = TitleTest;

TEST_F(Body, ResumeSwitch) {
    struct Case {
        const char* name;
        uint32_t resume;
        bool from_entry;
    } cases[] = {
        {"pc 0 starts at the entry", 0, true},
        {"the return address resumes after the call", F_RESUME, false},
        {"a pc that is no block restarts at the entry", 0x80019154, true},
    };
    for (const Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        ctx.gpr[31] = 0x80001000;
        ctx.gpr[16] = 0x80002000;
        ctx.gpr[2] = 1;
        ctx.gpr[4] = 3;
        g_psx_last_fn_entry = 0xDEADBEEF;
        ctx.pc = c.resume;
        func_80019150(&ctx);
        if (c.from_entry) {
            EXPECT_EQ(ctx.gpr[31], 0x80019160u) << "jal: ra = call + 8";
            EXPECT_EQ(ctx.gpr[16], 0x80001000u);
            EXPECT_EQ(ctx.gpr[4], 7u);
            EXPECT_EQ(ctx.gpr[5], 1u) << "the delay slot ran";
            EXPECT_EQ(ctx.pc, G) << "continuation style: the callee is dispatched next";
            EXPECT_EQ(g_psx_last_fn_entry, F);
            EXPECT_EQ(cycles(), 4u);
        } else {
            EXPECT_EQ(ctx.gpr[2], 4u) << "v0 += a0 after the call";
            EXPECT_EQ(ctx.pc, 0x80002000u) << "jr s0";
            EXPECT_EQ(g_psx_last_fn_entry, 0xDEADBEEFu) << "a resume is not a function entry";
            EXPECT_EQ(cycles(), 3u);
        }
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    }
}

TEST_F(Body, BlockChargeCarriesTheScaleFraction) {
    g_psx_gcs_recip_q16 = 0x8000;  // scale 2
    psx_view_slow_mark(PSX_VIEW_SLOW_SCALE, 1);
    ctx.gpr[31] = 0x80001000;
    func_80019170(&ctx);  // one block of cost 3
    EXPECT_EQ(psx_cycle_count, 1u);
    EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
    func_80019170(&ctx);
    EXPECT_EQ(psx_cycle_count, 3u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
}

TEST_F(Body, ExitFlushesOnlyTheOutermostCountedFrame) {
    ctx.gpr[31] = 0x80001000;
    g_psx_cyc_batch = 5;  // timed charges pending from before
    func_80019170(&ctx);
    EXPECT_EQ(ctx.pc, 0x80001000u) << "jr ra: pc = ra";
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 8u);

    // Inside another counted frame the exit leaves the nesting to that frame.
    SetUp();
    ctx.gpr[31] = 0x80001000;
    g_psx_cyc_bb_defer = 1;
    func_80019170(&ctx);
    EXPECT_EQ(g_psx_cyc_bb_defer, 1);
    EXPECT_EQ(psx_cycle_count, 3u);
}

TEST_F(Body, AliasBodiesSelectTheirBlockByEntry) {
    ctx.gpr[31] = 0x80001000;
    ctx.gpr[2] = 1;
    ctx.gpr[4] = 3;
    ctx.gpr[16] = 0x80002000;
    alias_func_80019160(&ctx);
    EXPECT_EQ(g_psx_last_fn_entry, F_RESUME);
    EXPECT_EQ(ctx.gpr[2], 4u);
    EXPECT_EQ(ctx.pc, 0x80002000u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0) << "alias bodies are uncounted";

    SetUp();
    ctx.gpr[31] = 0x80001000;
    alias_func_80019150(&ctx);
    EXPECT_EQ(g_psx_last_fn_entry, F);
    EXPECT_EQ(ctx.pc, G);

    SetUp();
    const CPUState before = ctx;
    psx_alias_body_80019150(&ctx, 0x80019154);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0) << "an entry matching no block leaves at once";
    EXPECT_EQ(cycles(), 0u);
}

TEST_F(Body, DirectTransferOnlyWhileTheTargetsCodeIsUnchanged) {
    ctx.gpr[31] = 0x80001000;
    func_8001917C(&ctx);
    EXPECT_EQ(ctx.gpr[2], 100u) << "G ran inside H";
    EXPECT_EQ(ctx.pc, 0x80001000u);
    EXPECT_EQ(g_psx_last_fn_entry, G);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);

    SetUp();
    ctx.gpr[31] = 0x80001000;
    psx_write_word(0x80019170, 0x24020065);  // the guest patched G
    func_8001917C(&ctx);
    EXPECT_EQ(ctx.gpr[2], 0u) << "G's compiled body must not run";
    EXPECT_EQ(ctx.pc, G) << "dispatched instead";
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(Body, MissingTargetStubReportsItsAddress) {
    ctx.gpr[31] = 0x80001000;
    poke(0x19300, {0x03E00008, 0});  // jr ra, which the unresolved-dispatch path follows
    func_80019300(&ctx);
    EXPECT_EQ(ctx.pc, 0x80001000u);
}

// F calls G and returns to its caller: every step goes through the BIOS dispatcher, which hands title addresses to
// the title dispatcher (here the dirty-RAM dispatcher's stand-in runs compiled title code only).
TEST_F(Body, CallCarriedThroughTheDispatchers) {
    constexpr uint32_t R = 0x80005000;
    std::vector<uint32_t> titled;
    g_cf.dirty_dispatch = [&titled](CPUState* c, uint32_t t, uint32_t) {
        titled.push_back(t);
        return psx_dispatch_game_compiled(c, t);
    };
    ctx.gpr[31] = R;
    ctx.gpr[2] = 1;
    test_dispatch(&ctx, F, R);
    EXPECT_EQ(titled, (std::vector<uint32_t>{F, G, F_RESUME}));
    EXPECT_EQ(ctx.gpr[2], 107u);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_cf.check_at, std::vector<uint32_t>{R}) << "the frame ended at R";
    EXPECT_EQ(g_psx_bail_first, 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(cycles(), 4u + 3u + 3u);
    EXPECT_EQ(g_psx_last_fn_entry, G);
}

}  // namespace
