// Rewind costs on the tests' busy machine (2 MiB RAM): host milliseconds per frame with a capture every frame
// (the vblank count, the safe-point capture and its thumbnail; against the 16.7 ms frame), the resident memory a
// full history takes at depths 50 and 200 (MiB, counter "resident_mib"), and microseconds per redraw of the
// rewind panel and of the save-state menu image.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/psx_sched.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_menu.h"
#include "state_machine.h"

namespace {

using namespace st;

constexpr uint32_t kPc = 0x80012340u;

// Reads the second field of statm, resident pages, and scales it by the page size: 25600 pages of
// 4096 bytes give 100 MiB. A file that can't be opened or parsed yields 0 instead of an error.
double resident_mib() {
    long pages = 0, rss = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
        std::fclose(f);
    }
    return double(rss) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Common setup for the rewind benchmarks: a freshly booted busy machine, earlier rewind state
// reset, then an interval of 1 and the given depth. The depth is a string because it goes straight
// into the environment, which is filled in before the configure call.
void start_rewind(const char* depth) {
    boot_machine();
    make_busy();
    g_ctx.pc = kPc;
    // GP1 command 03h with parameter 0 switches the display on.
    psx_write_word(0x1F801814u, 0x03000000u);
    psx_hle_scheduler_set_default(1);
    psx_rewind_reset_for_test();
    setenv("PSX_REWIND", "1", 1);
    setenv("PSX_REWIND_INTERVAL", "1", 1);
    setenv("PSX_REWIND_DEPTH", depth, 1);
    psx_rewind_configure(kBios, kEntry);
}

// One emulated vblank: the frame is counted first, then the poll offers a safe point at the same
// PC that start_rewind put into the context.
void frame() {
    psx_rewind_note_frame();
    psx_rewind_poll(&g_ctx, kPc);
}

void BM_RewindCaptureEveryFrame(benchmark::State& state) {
    start_rewind("50");
    for (int i = 0; i < 60; ++i) frame();  // the ring full: steady state
    for (auto _ : state) {
        frame();
        // With an interval of 1, a capture still due after the poll means that this frame took
        // none, so the timing would be meaningless.
        if (!psx_rewind_capture_due()) continue;
        state.SkipWithError("capture failed");
        break;
    }
    psx_rewind_reset_for_test();
}
BENCHMARK(BM_RewindCaptureEveryFrame)->Unit(benchmark::kMillisecond);

void BM_RewindResidentMemory(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        psx_rewind_reset_for_test();
        boot_machine();
        // The baseline is taken with the machine already booted, so the difference leaves out the
        // memory that booting alone touches.
        const double before = resident_mib();
        state.ResumeTiming();
        // Only 50 and 200 are told apart here; another Arg needs its own string, or it would run
        // with depth 200.
        start_rewind(state.range(0) == 50 ? "50" : "200");
        // One frame beyond the depth, 51 or 201, so the history is full when measured.
        for (int i = 0; i < int(state.range(0)) + 1; ++i) frame();
        state.counters["resident_mib"] = resident_mib() - before;
        state.counters["snapshots"] = psx_rewind_snap_count();
    }
    psx_rewind_reset_for_test();
}
BENCHMARK(BM_RewindResidentMemory)->Arg(50)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RewindPanelRedraw(benchmark::State& state) {
    start_rewind("50");
    for (int i = 0; i < 50; ++i) frame();
    psx_rewind_toggle();
    psx_rewind_present_tick(1000);
    psx_rewind_present_tick(2000);
    // The sign flips on each pass, so the selection swings between neighbours instead of running
    // to one end of the history.
    int step = -1;
    for (auto _ : state) {
        psx_rewind_move(step);  // a new selection: the panel is drawn again
        step = -step;
        const uint32_t* px = nullptr;
        benchmark::DoNotOptimize(psx_rewind_overlay_image(&px, nullptr, nullptr));
        benchmark::DoNotOptimize(px);
    }
    psx_rewind_reset_for_test();
}
BENCHMARK(BM_RewindPanelRedraw)->Unit(benchmark::kMicrosecond);

void BM_SavestateMenuRedraw(benchmark::State& state) {
    boot_machine();
    // The process id keeps concurrent runs out of each other's slots.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tovrik_bench_menu_" +
                                                                                std::to_string(getpid()));
    savestate_configure(dir.c_str(), kBios, kEntry, "openbios", 0);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    for (int s = 0; s < 12; ++s) savestate_write_slot(s, bytes, 4);
    psx_write_word(0x1F801814u, 0x03000000u);
    for (int s = 0; s < 12; ++s) savestate_capture_thumb(s);
    psx_savestate_menu_set_state(1, 5);
    for (auto _ : state) {
        // Repeated on each pass so that the image is redrawn, not merely fetched again.
        psx_savestate_menu_note_slots_changed();
        const uint32_t* px = nullptr;
        benchmark::DoNotOptimize(psx_savestate_menu_overlay_image(&px, nullptr, nullptr));
        benchmark::DoNotOptimize(px);
    }
    psx_savestate_menu_reset_for_test();
    savestate_reset_for_test();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SavestateMenuRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace

