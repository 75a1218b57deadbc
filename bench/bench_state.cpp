// Boot-state costs: host milliseconds per raw capture into a reused buffer (VRAM dirty tracking off, and on with 16
// rows drawn between captures, when only those rows are copied), per compressed save and per raw and compressed
// quiet load; microseconds per core-parts and audio-visual digest. Save slots: milliseconds per slot save and slot
// load served by the safe-point poll (file, thumbnail, rollback image), nanoseconds per poll with nothing queued.
// The machine is the tests' busy one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <filesystem>

#include "state/savestate.h"
#include "state/state_digest.h"
#include "state_machine.h"

namespace {

using namespace st;

void busy_machine() {
    boot_machine();
    make_busy();
}

// The loads' timing lines would flood the output: standard error goes to /dev/null while a load runs.
struct QuietStderr {
    int saved;
    QuietStderr() : saved(dup(2)) {
        FILE* null = std::fopen("/dev/null", "w");
        if (null) dup2(fileno(null), 2), std::fclose(null);
    }
    ~QuietStderr() {
        if (saved >= 0) dup2(saved, 2), close(saved);
    }
};

// Arg 0: tracking off. Arg 1: tracking on, with 16 rows of VRAM drawn between captures as a frame would.
void BM_BootStateCaptureRaw(benchmark::State& state) {
    busy_machine();
    gpu_vram_dirty_set_tracking(int(state.range(0)));
    uint8_t* buf = nullptr;
    size_t cap = 0, len = 0;
    uint32_t y = 0;
    for (auto _ : state) {
        if (state.range(0)) {
            state.PauseTiming();
            gp0({0x02102030u, ((y & 511) << 16) | 0u, (16u << 16) | 1008u});
            y += 16;
            state.ResumeTiming();
        }
        if (!boot_state_capture_raw(&g_ctx, kBios, kEntry, &buf, &cap, &len)) state.SkipWithError("capture failed");
    }
    std::free(buf);
    gpu_vram_dirty_set_tracking(0);
    state.counters["bytes"] = double(len);
}
BENCHMARK(BM_BootStateCaptureRaw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BootStateSaveCompressed(benchmark::State& state) {
    busy_machine();
    size_t len = 0;
    for (auto _ : state) {
        uint8_t* buf = nullptr;
        if (!boot_state_save_buffer(&g_ctx, kBios, kEntry, &buf, &len)) state.SkipWithError("save failed");
        std::free(buf);
    }
    state.counters["bytes"] = double(len);
}
BENCHMARK(BM_BootStateSaveCompressed)->Unit(benchmark::kMillisecond);

// Arg 0: the raw image. Arg 1: the compressed one.
void BM_BootStateLoad(benchmark::State& state) {
    busy_machine();
    uint8_t* buf = nullptr;
    size_t len = 0;
    const int ok = state.range(0) ? boot_state_save_buffer(&g_ctx, kBios, kEntry, &buf, &len)
                                  : boot_state_save_buffer_raw(&g_ctx, kBios, kEntry, &buf, &len);
    if (!ok) state.SkipWithError("save failed");
    QuietStderr quiet;
    for (auto _ : state)
        if (!boot_state_load_buffer_quiet(buf, len, kBios, kEntry, &g_ctx)) state.SkipWithError("load failed");
    std::free(buf);
}
BENCHMARK(BM_BootStateLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_NetplayCoreDigestParts(benchmark::State& state) {
    busy_machine();
    NetplayCoreDigestParts parts;
    for (auto _ : state) {
        netplay_core_digest_parts(&g_ctx, &parts);
        benchmark::DoNotOptimize(parts.combined);
    }
}
BENCHMARK(BM_NetplayCoreDigestParts)->Unit(benchmark::kMicrosecond);

void BM_NetplayAvDigest(benchmark::State& state) {
    busy_machine();
    for (auto _ : state) benchmark::DoNotOptimize(netplay_av_digest());
}
BENCHMARK(BM_NetplayAvDigest)->Unit(benchmark::kMicrosecond);

// Save slots in a fresh folder of the machine's temporary directory, the resume after a load a no-op.
struct SlotFolder {
    std::filesystem::path dir;
    SlotFolder() : dir(std::filesystem::temp_directory_path() / ("tovrik-bench-slots-" + std::to_string(getpid()))) {
        savestate_reset_for_test();
        SavestateSeams seams = {nullptr, nullptr, [](uint32_t) {}};
        savestate_set_seams(&seams);
        savestate_configure(dir.c_str(), kBios, kEntry, "openbios", 0);
    }
    ~SlotFolder() {
        savestate_set_seams(nullptr);
        savestate_reset_for_test();
        std::filesystem::remove_all(dir);
    }
};

void BM_SavestateSlotSave(benchmark::State& state) {
    busy_machine();
    SlotFolder folder;
    QuietStderr quiet;
    for (auto _ : state) {
        savestate_request_save(1);
        savestate_poll(&g_ctx, g_ctx.pc);
        if (savestate_take_save_failed()) state.SkipWithError("save failed");
    }
    state.counters["bytes"] = double(std::filesystem::file_size(folder.dir / "openbios" / "state_80010000_slot01.pst"));
}
BENCHMARK(BM_SavestateSlotSave)->Unit(benchmark::kMillisecond);

void BM_SavestateSlotLoad(benchmark::State& state) {
    busy_machine();
    SlotFolder folder;
    QuietStderr quiet;
    savestate_request_save(1);
    savestate_poll(&g_ctx, g_ctx.pc);
    for (auto _ : state) {
        savestate_request_load(1);
        savestate_poll(&g_ctx, g_ctx.pc);
        if (!savestate_take_load_completed()) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_SavestateSlotLoad)->Unit(benchmark::kMillisecond);

// What every safe point pays while the core polls with nothing queued.
void BM_SavestatePollIdle(benchmark::State& state) {
    busy_machine();
    SlotFolder folder;
    for (auto _ : state) savestate_poll(&g_ctx, g_ctx.pc);
}
BENCHMARK(BM_SavestatePollIdle)->Unit(benchmark::kNanosecond);

}  // namespace
