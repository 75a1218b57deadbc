// The SPU mixer: spu_catch_up over one second of guest time (44100 frames, mixed in 2048-frame passes) with 24
// looping voices, noise and the reverb unit working, and with a silent SPU (enabled, no voice running).
#include <benchmark/benchmark.h>

#include <cstring>

#include "cdrom_spu/spu.h"
#include "psx_helpers.h"
#include "support/guest_machine.h"

namespace {

constexpr uint64_t kSecond = 33868800;

void w(uint32_t addr, uint32_t v) { spu_write(addr, v); }

void boot_spu() {
    tovrik_boot_guest_machine();
    spu_init();
    spu_catch_up();
}

// 24 voices on looping streams of varied blocks at varied pitches, half of them sent to a reverb with every tap set.
void busy_spu() {
    boot_spu();
    w(0x1F801DA6, 0x1000 / 8);
    uint32_t seed = 12345;
    for (int i = 0; i < 24 * 8 * 16 / 2; i++) {
        seed = seed * 1103515245u + 12345u;
        uint16_t v = uint16_t(seed >> 16);
        if (i % 8 == 0) v = uint16_t((v & 0x3F) | ((i / 8) % 8 == 7 ? 0x0300 : 0x0000));  // header, then flags
        w(0x1F801DA8, v);
    }
    for (int v = 0; v < 24; v++) {
        const uint32_t base = 0x1F801C00 + 16 * v;
        w(base + 0, 0x3000);
        w(base + 2, 0x8000 | 0x20);
        w(base + 4, 0x0400 + 0x1A3 * v);
        w(base + 6, (0x1000 + 0x80 * v) / 8);
        w(base + 8, 0x1F0F);
        w(base + 10, 0x8000 | (0x7F << 6) | 0x1F);
        w(base + 14, (0x1000 + 0x80 * v) / 8);
    }
    for (uint32_t r = 0x1F801DC0; r < 0x1F801E00; r += 2) w(r, 0x0100 + ((r - 0x1F801DC0) * 0x37));
    w(0x1F801D84, 0x3000);
    w(0x1F801D86, 0x3000);
    w(0x1F801DA2, 0xC000);
    w(0x1F801D94, 0x0021);
    w(0x1F801D98, 0x0FFF);
    w(0x1F801D80, 0x3FFF);
    w(0x1F801D82, 0x3FFF);
    w(0x1F801DAA, 0x8000 | 0x80 | (8 << 10));
    w(0x1F801D88, 0xFFFF);
    w(0x1F801D8A, 0x00FF);
}

void run_second(benchmark::State& state) {
    for (auto _ : state) {
        psx_cycle_count += kSecond;
        spu_catch_up();
        spu_output_flush();
    }
    state.SetItemsProcessed(state.iterations() * 44100);
}

void BM_SpuCatchUpSecond24VoicesReverb(benchmark::State& state) {
    busy_spu();
    run_second(state);
}
BENCHMARK(BM_SpuCatchUpSecond24VoicesReverb)->Unit(benchmark::kMillisecond);

void BM_SpuCatchUpSecondSilent(benchmark::State& state) {
    boot_spu();
    w(0x1F801DAA, 0x8000);
    run_second(state);
}
BENCHMARK(BM_SpuCatchUpSecondSilent)->Unit(benchmark::kMillisecond);

}  // namespace
