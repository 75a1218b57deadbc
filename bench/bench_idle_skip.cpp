// Idle skip at the safe point: the detector's cost per check on a loop that never settles (the common case in
// busy code), on a steady polling loop that it skips, and the native VSync-query routine.
#include <benchmark/benchmark.h>

#include "core/idle_skip.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "support/guest_machine.h"
#include "psx_safe_point_slow.h"

static CPUState boot() {
    tovrik_boot_guest_machine();
    CPUState ctx;
    psx_cpu_state_init(&ctx);
    g_idle_skip_enabled = 1;
    psx_safe_point_slow_refold();
    psx_idle_skip_reset_detector();
    return ctx;
}

// Every check sees several registers changed: evaluated and refused at the second difference.
static void BM_IdleCheckBusyCode(benchmark::State& state) {
    CPUState ctx = boot();
    for (auto _ : state) {
        ctx.gpr[8] += 3;
        ctx.gpr[9] += 5;
        psx_advance_cycles(40);
        psx_idle_note_check(&ctx, 0x80012340u);
    }
    benchmark::DoNotOptimize(ctx.gpr[8]);
}
BENCHMARK(BM_IdleCheckBusyCode);

// A countdown the detector skips every fourth evaluation; reloaded when it runs out.
static void BM_IdleCheckSkippedCountdown(benchmark::State& state) {
    CPUState ctx = boot();
    ctx.gpr[8] = 1u << 30;
    for (auto _ : state) {
        if (ctx.gpr[8] < 2) ctx.gpr[8] = 1u << 30;
        ctx.gpr[8]--;
        psx_advance_cycles(20);
        psx_idle_note_check(&ctx, 0x80012340u);
    }
    state.counters["skips"] = double(g_idle_skip_count);
}
BENCHMARK(BM_IdleCheckSkippedCountdown);

static void BM_VsyncQueryNative(benchmark::State& state) {
    CPUState ctx = boot();
    psx_vsync_query_hle_reset();
    psx_write_word(0x800F0004u, 0x1F801814u);
    psx_write_word(0x800F0008u, 0x1F801110u);
    for (auto _ : state) {
        ctx.gpr[4] = 0xFFFFFFFFu;
        ctx.gpr[29] = 0x801FFF00u;
        ctx.gpr[31] = 0x80012358u;
        psx_vsync_query_hle_enter(&ctx, 0x80030000u, 0x800F0000u, 0x800F0004u, 0x800F0008u, 0x800F000Cu);
    }
    benchmark::DoNotOptimize(ctx.gpr[2]);
}
BENCHMARK(BM_VsyncQueryNative);
