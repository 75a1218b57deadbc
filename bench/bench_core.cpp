// Guest machine core: bus loads and stores, the deadline wait's overshoot, the inline block charge, idle device
// service, the GPU linked-list walker and block DMA. Links the machine's group.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#define PSX_HELPERS_INLINE
#include "psx_helpers.h"

#include "core/host_time.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "support/guest_machine.h"

static void boot(bool ram_8mb = false) {
    psx_mod_set_main_ram_8mb(ram_8mb ? 1 : 0);
    tovrik_boot_guest_machine();
}

// Every hook off: the bus decode and the RAM copy only.
static void BM_BusRamLoad(benchmark::State& state) {
    boot();
    uint32_t addr = 0x80010000u, sum = 0;
    for (auto _ : state) {
        sum += psx_read_word(addr);
        addr = 0x80010000u + ((addr + 4) & 0xFFFFu);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusRamLoad);

static void BM_BusRamStore(benchmark::State& state) {
    boot();
    uint32_t addr = 0x80100000u, v = 0;
    for (auto _ : state) {
        psx_write_word(addr, v++);
        addr = 0x80100000u + ((addr + 4) & 0xFFFFu);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusRamStore);

// 1 ms waits; reports how far past the deadline each returned (p50 and p99, microseconds).
static void BM_DeadlineWaitOvershoot(benchmark::State& state) {
    uint64_t f = psx_host_perf_frequency();
    std::vector<double> over;
    for (auto _ : state) {
        uint64_t deadline = psx_host_perf_counter() + f / 1000;
        psx_host_wait_until(deadline, f, f);
        over.push_back(double(psx_host_perf_counter() - deadline) * 1e6 / double(f));
    }
    std::sort(over.begin(), over.end());
    state.counters["p50_us"] = over[over.size() / 2];
    state.counters["p99_us"] = over[std::min(over.size() - 1, over.size() * 99 / 100)];
}
BENCHMARK(BM_DeadlineWaitOvershoot)->Iterations(300)->Unit(benchmark::kMillisecond);

// The charge a compiled block makes, then the block-end flush.
static void BM_InlineBlockChargeAndFlush(benchmark::State& state) {
    boot();
    for (auto _ : state) {
        psx_cpu_charge(7);
        psx_cyc_charge(1);
        psx_cyc_batch_flush();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InlineBlockChargeAndFlush);

// 10^8 idle guest cycles in 16-cycle blocks: no counter interrupt armed, no SPU pump, default devices. The service
// count should stay near 10^8 / 0x4000 plus one per vblank.
static void BM_IdleServicesPer1e8Cycles(benchmark::State& state) {
    boot();
    g_plp_cycle_diag = 1;
    for (auto _ : state) {
        uint64_t svc0 = g_plp_svc_calls;
        for (uint32_t i = 0; i < 100000000u / 16; i++) psx_cpu_charge(16);
        state.counters["services"] = double(g_plp_svc_calls - svc0);
    }
    g_plp_cycle_diag = 0;
}
BENCHMARK(BM_IdleServicesPer1e8Cycles)->Unit(benchmark::kMillisecond);

// 0x40000 one-word nodes (the whole of 2 MiB), walked with an unlimited budget.
static void BM_LinkedListWalk(benchmark::State& state) {
    boot(true);
    uint8_t* ram = memory_get_ram_ptr();
    const uint32_t nodes = 0x40000;
    for (uint32_t i = 0; i < nodes; i++) {
        uint32_t header = (1u << 24) | (i + 1 == nodes ? 0xFFFFFFu : 8 * (i + 1));
        uint32_t word = 0xE1000000u | i;
        std::memcpy(ram + 8 * i, &header, 4);
        std::memcpy(ram + 8 * i + 4, &word, 4);
    }
    uint64_t words = 0;
    for (auto _ : state) {
        GpuLinkedListWalk w;
        GpuLinkedListOps ops = gpu_ll_ops;
        ops.complete = nullptr;  // no DMA completion bookkeeping in the measurement
        dma_gpu_ll_start(&w, 0, 0x40000);
        dma_gpu_ll_advance(&w, 0xFFFFFFFFu, &ops, nullptr);
        words += w.words;
    }
    state.counters["words_per_s"] = benchmark::Counter(double(words), benchmark::Counter::kIsRate);
    psx_mod_set_main_ram_8mb(0);
}
BENCHMARK(BM_LinkedListWalk)->Unit(benchmark::kMillisecond);

// A 0x10000-word GPU block transfer started by the CHCR write, then its completion.
static void BM_GpuBlockTransfer64K(benchmark::State& state) {
    boot();
    psx_write_word(0x1F8010F0u, 0x0FEDCBA9u);
    for (auto _ : state) {
        psx_write_word(0x1F8010A0u, 0x10000);
        psx_write_word(0x1F8010A4u, 0);  // 0 words means 0x10000
        psx_write_word(0x1F8010A8u, 0x01000001u);
        psx_advance_cycles(0x10000);
        psx_devices_service_to_now();
    }
    state.SetItemsProcessed(state.iterations() * 0x10000);
}
BENCHMARK(BM_GpuBlockTransfer64K)->Unit(benchmark::kMicrosecond);
