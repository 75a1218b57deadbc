// Exception delivery and system calls with real guest code: the kernel's handler and a SYSCALL run in the
// interpreter behind a backend whose dispatcher is the dirty-RAM dispatcher, so the RFE escape, the unwind and
// the register restore are exercised through the runner generated code shares with overlays.
#include "interp_fixture.h"
#include "core/psx_sched.h"
#include "psx_bios_backend.h"
#include "psx_exceptions.h"

namespace {

using namespace mips;

void interp_backend_dispatch(CPUState* ctx, uint32_t target) {
    uint32_t pc = target;
    // As the BIOS dispatcher does: what nothing can run goes to the unresolved-dispatch path.
    while (pc) {
        if (!dirty_ram_dispatch(ctx, pc, 0)) psx_unknown_dispatch(ctx, pc, pc & 0x1FFFFFFFu);
        pc = ctx->pc;
    }
}
void interp_backend_call(CPUState* ctx, uint32_t target, uint32_t) { interp_backend_dispatch(ctx, target); }
const PsxBiosImage kImage = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", "interp-exc", 0};
const PsxBiosBackend kBackend = {&kImage, interp_backend_dispatch, interp_backend_call, nullptr, 0, nullptr, 0, 0};

constexpr uint32_t SYSCALL = 0x0000000Cu;
constexpr uint32_t RFE = 0x42000010u;

class ExcInterp : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        unsetenv("PSX_SAME_THREAD_RESTORE");
        psx_exc_env_reset();
        psx_sched_env_reset();
        psx_sched_reset();
        psx_bios_active = &kBackend;
        // Vector stub at 0x80000080 to the handler at 0x80100000.
        put(0x80000080u, {LUI(k0, 0x8010), ADDIU(k0, k0, 0)});
        // Handler: acknowledge every interrupt, leave a mark, clobber v0, return through EPC with RFE.
        put(0x80100000u, {LUI(t0, 0x1F80), SW(zero, 0x1070, t0), LUI(t1, 0x8012), ADDIU(t2, zero, 0x1234),
                          SW(t2, 0, t1), MFC0(k0, 14), ADDIU(v0, zero, 0x7777), JR(k0), RFE});
    }
    void TearDown() override {
        psx_bios_active = nullptr;
        InterpTest::TearDown();
    }
};

TEST_F(ExcInterp, InterpretedHandlerReturnsThroughRfeToTheInterruptedCode) {
    ctx.cop0[12] = 0x401;
    ctx.gpr[v0] = 0x1111u;
    ctx.gpr[t0] = 0x2222u;
    i_mask = 1;
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&ctx, 0x80010000u);
    EXPECT_EQ(ram_word(0x80120000u), 0x1234u) << "the handler ran";
    EXPECT_EQ(i_stat, 0u) << "and acknowledged";
    EXPECT_EQ(ctx.gpr[v0], 0x1111u) << "registers of the interrupted code come back";
    EXPECT_EQ(ctx.gpr[t0], 0x2222u);
    EXPECT_EQ(ctx.cop0[12] & 0x3Fu, 0x01u);
    EXPECT_EQ(ctx.cop0[14], 0x80010000u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(g_irqctx_ring[(g_irqctx_seq - 1) & 0xFFF].exit_reason, 1u);
}

TEST_F(ExcInterp, InterpretedHandlerReturningToTheSentinelRestoresEverything) {
    ctx.cop0[12] = 0x401;
    ctx.gpr[v0] = 0x1111u;
    i_mask = 1;
    psx_irq_raise(0, 0);
    psx_check_interrupts(&ctx);  // no resume PC known
    EXPECT_EQ(ram_word(0x80120000u), 0x1234u) << "the handler ran";
    EXPECT_EQ(ctx.cop0[14], PSX_EXCEPTION_SENTINEL);
    EXPECT_EQ(ctx.gpr[v0], 0x1111u);
    EXPECT_EQ(ctx.pc, 0u) << "nothing runs at the sentinel";
    EXPECT_EQ(g_irqctx_ring[(g_irqctx_seq - 1) & 0xFFF].exit_reason, 3u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(ExcInterp, InterpretedSyscallsEnterAndLeaveCriticalSections) {
    ctx.cop0[12] = 0x401;
    put(0x80110000u, {ADDIU(a0, zero, 1), SYSCALL, ADDIU(t1, v0, 0x10), ADDIU(a0, zero, 2), SYSCALL, JR(ra), NOP});
    ctx.gpr[ra] = 0;
    psx_dispatch(&ctx, 0x80110000u);
    EXPECT_EQ(ctx.gpr[t1], 0x11u) << "EnterCriticalSection returned the old IEc and execution went on";
    EXPECT_EQ(ctx.cop0[12], 0x401u) << "ExitCriticalSection set IEc and IM2 again";
}

}  // namespace
