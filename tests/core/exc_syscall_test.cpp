// System calls other than ChangeThread: the critical sections and the Syscall exception, with the mended BEV and
// no-handler rules.
#include "exc_fixture.h"
#include "psx_exceptions.h"

namespace {

// Runs psx_syscall against a fake kernel and checks the CPU state it leaves in ctx. Function 1 or
// 2 in gpr[4] completes within the call, which returns 0 with pc cleared. Function 0x10 raises the
// exception instead, which runs a vector or, when there is none, records a fatal crash.
class ExcSyscall : public ExcTest {};

TEST_F(ExcSyscall, CriticalSectionsFlipInterruptEnableAndContinueAfterTheInstruction) {
    struct Case {
        const char* name;
        uint32_t a0, sr, sr_after, v0;
    } cases[] = {
        {"enter with interrupts on", 1, 0x401, 0x400, 1},
        {"enter with interrupts off", 1, 0x400, 0x400, 0},
        {"exit", 2, 0x0, 0x401, 0x77},
    };
    for (const Case& c : cases) {
        ctx.gpr[4] = c.a0;
        // A marker in v0: enter replaces it with the old enable state (1 from 0x401, 0 from
        // 0x400), while exit must leave 0x77.
        ctx.gpr[2] = 0x77;
        ctx.cop0[12] = c.sr;
        ctx.pc = 0x80020010u;
        EXPECT_EQ(psx_syscall(&ctx, 0), 0) << c.name;
        EXPECT_EQ(ctx.cop0[12], c.sr_after) << c.name;
        EXPECT_EQ(ctx.gpr[2], c.v0) << c.name;
        EXPECT_EQ(ctx.pc, 0u) << c.name;
        EXPECT_EQ(g_pc0_reason, 3) << c.name;
    }
}

TEST_F(ExcSyscall, OtherFunctionsRaiseTheSyscallException) {
    static uint32_t s_epc, s_cause, s_sr, s_at;
    auto vector = [](CPUState* c) {
        s_at = g_kernel.ran.back();
        s_epc = c->cop0[14];
        s_cause = c->cop0[13];
        s_sr = c->cop0[12];
        c->pc = 0;
    };
    struct Case {
        const char* name;
        uint32_t bev, word80, at;
    } cases[] = {
        {"RAM vector itself, not the stub's target", 0, 0x3C1A8000u, 0x80000080u},
        {"BEV takes the ROM vector", PSX_SR_BEV, 0x3C1A8000u, 0xBFC00180u},
        {"BEV with an empty RAM vector still runs", PSX_SR_BEV, 0, 0xBFC00180u},
    };
    for (const Case& c : cases) {
        ExcTest::TearDown();
        SetUp();
        // Handlers are keyed by physical address: 0x80000080 becomes 0x00000080 and 0xBFC00180
        // becomes 0x1FC00180.
        g_kernel.code[0x00000080u] = vector;
        g_kernel.code[0x1FC00180u] = vector;
        w(0x80000080u, c.word80);
        s_at = 0;
        ctx.gpr[4] = 0x10;
        ctx.cop0[12] = 0x401 | c.bev;
        // Every ExcCode bit starts set, so reading 0x20 (8 << 2) proves the old code was replaced
        // and not ORed into.
        ctx.cop0[13] = 0x7Cu;
        ctx.pc = 0x80020010u;
        EXPECT_EQ(psx_syscall(&ctx, 0), 1) << c.name;
        EXPECT_EQ(s_at, c.at) << c.name;
        EXPECT_EQ(s_epc, 0x80020010u) << c.name;
        EXPECT_EQ(s_cause & 0x7Cu, 0x20u) << c.name << ": ExcCode 8";
        // The low bits 0x01 shift left by two to 0x04, leaving interrupts off in the handler.
        EXPECT_EQ(s_sr & 0x3Fu, 0x04u) << c.name << ": stack pushed";
        EXPECT_TRUE(g_fake.fatal.empty()) << c.name;
    }
}

TEST_F(ExcSyscall, NoHandlerStopsWithTheCrashMessage) {
    // With BEV clear, a zero word at the RAM vector counts as no handler.
    w(0x80000080u, 0);
    ctx.gpr[4] = 0x10;
    ctx.cop0[12] = 0x401;
    ctx.pc = 0x80020010u;
    psx_syscall(&ctx, 0);
    EXPECT_EQ(crash_text(), "SYSCALL 16 with no handler @ PC=0x80020010\n");
    ASSERT_EQ(g_fake.fatal.size(), 1u);
    EXPECT_TRUE(g_kernel.ran.empty()) << "nothing was dispatched";
}

}  // namespace
