// Interrupt safe points: psx_check_interrupts_at with nothing pending (before every taken branch of generated code)
// and with an interrupt pending but masked by SR, through the exported function (runtime callers) and the inline
// form generated code and the interpreter use. Links the machine's group.
#include <benchmark/benchmark.h>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "psx_exceptions.h"
#include "psx_safe_point.h"
#include "support/guest_machine.h"

static void boot(CPUState& ctx) {
    tovrik_boot_guest_machine();
    psx_cpu_state_init(&ctx);
    ctx.cop0[12] = 0x401;  // IEc and IM2: interrupts would be taken if any were pending
}

template <void (*Check)(CPUState*, uint32_t)>
static void BM_SafePointNothingPending(benchmark::State& state) {
    CPUState ctx;
    boot(ctx);
    uint32_t pc = 0x80010000u;
    for (auto _ : state) {
        Check(&ctx, pc);
        pc ^= 0x40u;
    }
    benchmark::DoNotOptimize(ctx.pc);
}
BENCHMARK(BM_SafePointNothingPending<psx_check_interrupts_at>)->Name("BM_SafePointNothingPending");
BENCHMARK(BM_SafePointNothingPending<psx_inl_check_interrupts_at>)->Name("BM_SafePointNothingPendingInline");

template <void (*Check)(CPUState*, uint32_t)>
static void BM_SafePointPendingButMasked(benchmark::State& state) {
    CPUState ctx;
    boot(ctx);
    ctx.cop0[12] = 0x400;  // IEc clear
    i_mask = 1;
    psx_irq_raise(0, 0);
    uint32_t pc = 0x80010000u;
    for (auto _ : state) {
        Check(&ctx, pc);
        pc ^= 0x40u;
    }
    benchmark::DoNotOptimize(ctx.pc);
}
BENCHMARK(BM_SafePointPendingButMasked<psx_check_interrupts_at>)->Name("BM_SafePointPendingButMasked");
BENCHMARK(BM_SafePointPendingButMasked<psx_inl_check_interrupts_at>)->Name("BM_SafePointPendingButMaskedInline");
