// The SPU mixer: spu_catch_up over one second of guest time (44100 frames, mixed in 2048-frame passes) with 24
// looping voices, noise and the reverb unit working, and with a silent SPU (enabled, no voice running); one
// 2048-frame pass with the shadow mixer on against the canonical pass. The resampling ring: rab_pull's output rate,
// and its fill over 60 s of simulated clocks skewed by +/-0.3 %.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cdrom_spu/audio_ring.h"
#include "cdrom_spu/spu.h"
#include "cdrom_spu/spu_shadow.h"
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

// One 2048-frame pass of the busy SPU, canonical (arg 0) or with the shadow mixer remixing and judging (arg 1).
void BM_SpuPass2048(benchmark::State& state) {
    spu_shadow_set_enabled(int(state.range(0)));
    busy_spu();
    for (auto _ : state) {
        psx_cycle_count += 2048 * 768;
        spu_catch_up();
        spu_output_flush();
    }
    spu_shadow_set_enabled(0);
    state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_SpuPass2048)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

RabConfig host_ring(double target_ms) {
    RabConfig c;
    rab_config_defaults(&c);
    c.in_rate = 44100;
    c.out_rate = 44100;
    c.target_ms = target_ms;
    return c;
}

// Frames per microsecond of rab_pull in 1024-frame device calls (32 taps, stereo), the ring kept near its target.
void BM_RabPull(benchmark::State& state) {
    RabRing r{};
    RabConfig c = host_ring(60);
    rab_init(&r, &c);
    std::vector<int16_t> in(2048 * 2), out(1024 * 2);
    for (size_t i = 0; i < in.size(); i++) in[i] = int16_t(8000 * std::sin(double(i) * 0.01));
    rab_push(&r, in.data(), 2048);
    rab_push(&r, in.data(), 2048);
    for (auto _ : state) {
        rab_push(&r, in.data(), 1024);
        rab_pull(&r, out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames_per_us"] = benchmark::Counter(double(state.iterations()) * 1024 / 1e6,
                                                         benchmark::Counter::kIsRate);
    rab_free(&r);
}
BENCHMARK(BM_RabPull);

// 60 s of simulated clocks: the producer pushes 735 frames per 60 Hz frame, the device pulls 1024-frame buffers at
// 44100 x (1 + skew) frames per second. Reports the fill's mean and largest distance from the 100 ms target over the
// last 30 s, and the underruns and overruns.
void BM_RabFillUnderSkew(benchmark::State& state) {
    const double skew = double(state.range(0)) / 1000.0;  // per mille
    double mean_err = 0, max_err = 0;
    uint64_t underruns = 0, overruns = 0;
    for (auto _ : state) {
        RabRing r{};
        RabConfig c = host_ring(100);
        rab_init(&r, &c);
        std::vector<int16_t> in(735 * 2, 1000), out(1024 * 2);
        const double pull_period = 1024.0 / (44100.0 * (1 + skew)), push_period = 1.0 / 60;
        double next_pull = 0, next_push = 0, err_sum = 0, err_max = 0;
        int n = 0;
        while (next_push < 60.0 || next_pull < 60.0) {
            if (next_push <= next_pull) {
                rab_push(&r, in.data(), 735);
                next_push += push_period;
            } else {
                rab_pull(&r, out.data(), 1024);
                if (next_pull >= 30.0) {
                    const double e = std::fabs(r.fill_ms - 100);
                    err_sum += e;
                    err_max = e > err_max ? e : err_max;
                    n++;
                }
                next_pull += pull_period;
            }
        }
        mean_err = err_sum / n;
        max_err = err_max;
        underruns = r.underruns;
        overruns = r.overruns;
        rab_free(&r);
    }
    state.counters["fill_err_mean_ms"] = mean_err;
    state.counters["fill_err_max_ms"] = max_err;
    state.counters["underruns"] = double(underruns);
    state.counters["overruns"] = double(overruns);
}
BENCHMARK(BM_RabFillUnderSkew)->Arg(-3)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
