// Boot-state costs: host milliseconds per raw capture into a reused buffer (VRAM dirty tracking off, and on with 16
// rows drawn between captures, when only those rows are copied), per compressed save and per raw and compressed
// quiet load; microseconds per core-parts and audio-visual digest. Save slots: milliseconds per slot save and slot
// load served by the safe-point poll (file, thumbnail, rollback image), nanoseconds per poll with nothing queued.
// Rollback self-check: microseconds per digest row, and host microseconds per frame (device service of one frame of
// guest time, the safe point and the vblank step) plain against a whole window of recording and replays
// (frame_us; their ratio is the window's cost).
// The machine is the tests' busy one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <filesystem>

#include "state/savestate.h"
#include "state/selfcheck.h"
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

void BM_SelfcheckDigestRow(benchmark::State& state) {
    busy_machine();
    SelfcheckRow row;
    for (auto _ : state) {
        psx_selfcheck_capture_digests(&g_ctx, &row);
        benchmark::DoNotOptimize(row.core.combined);
    }
}
BENCHMARK(BM_SelfcheckDigestRow)->Unit(benchmark::kMicrosecond);

// Arg 0: plain frames (no window open). Arg 1: every frame of one whole window (snapshot, recording, a warm-up
// and three replays), the loads resuming nowhere.
int sc_yes(void) { return 1; }
int sc_no(void) { return 0; }
void sc_stay(uint32_t) {}
void BM_SelfcheckFrame(benchmark::State& state) {
    busy_machine();
    QuietStderr quiet;
    const SelfcheckSeams seams{nullptr, nullptr, nullptr, sc_stay, sc_yes, sc_no, sc_no};
    psx_selfcheck_set_seams(&seams);
    setenv("PSX_RB_SELFCHECK", "1", 1);
    constexpr uint64_t kFrameCycles = 33868800 / 60;
    uint64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        psx_selfcheck_reset_for_test();
        psx_selfcheck_init(&g_ctx, kBios, kEntry);
        for (int i = 0; i < 899; ++i) psx_selfcheck_finish_frame(1);
        state.ResumeTiming();
        const int limit = state.range(0) ? 1000 : 32 * 5 + 2;
        SelfcheckStatus st{};
        for (int f = 0; f < limit; ++f) {
            psx_selfcheck_poll(&g_ctx, 0x80012340u);
            run(kFrameCycles);
            psx_selfcheck_finish_frame(state.range(0) ? 0 : 1);
            psx_selfcheck_flush_load();
            ++frames;
            psx_selfcheck_get_status(&st);
            if (state.range(0) && f > 2 && st.phase == 1) break;
        }
    }
    state.counters["frame_us"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    psx_selfcheck_reset_for_test();
    psx_selfcheck_set_seams(nullptr);
    unsetenv("PSX_RB_SELFCHECK");
}
BENCHMARK(BM_SelfcheckFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
