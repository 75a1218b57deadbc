// Interrupt safe points: psx_check_interrupts_at with nothing pending (before every taken branch of generated code)
// and with an interrupt pending but masked by SR. Links the core with the device defaults.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "psx_exceptions.h"

static void boot(CPUState& ctx) {
    static std::string bios;
    if (bios.empty()) {
        bios = (std::filesystem::temp_directory_path() / "tovrik-bench-bios.bin").string();
        std::ofstream(bios, std::ios::binary) << std::string(PSX_BIOS_ROM_BYTES, '\0');
    }
    memory_init(bios.c_str());
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    dma_init();
    psx_cpu_state_init(&ctx);
    ctx.cop0[12] = 0x401;  // IEc and IM2: interrupts would be taken if any were pending
}

static void BM_SafePointNothingPending(benchmark::State& state) {
    CPUState ctx;
    boot(ctx);
    uint32_t pc = 0x80010000u;
    for (auto _ : state) {
        psx_check_interrupts_at(&ctx, pc);
        pc ^= 0x40u;
    }
    benchmark::DoNotOptimize(ctx.pc);
}
BENCHMARK(BM_SafePointNothingPending);

static void BM_SafePointPendingButMasked(benchmark::State& state) {
    CPUState ctx;
    boot(ctx);
    ctx.cop0[12] = 0x400;  // IEc clear
    i_mask = 1;
    psx_irq_raise(0, 0);
    uint32_t pc = 0x80010000u;
    for (auto _ : state) {
        psx_check_interrupts_at(&ctx, pc);
        pc ^= 0x40u;
    }
    benchmark::DoNotOptimize(ctx.pc);
}
BENCHMARK(BM_SafePointPendingButMasked);
