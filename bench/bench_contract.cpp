// Generated-code contract: the cost of one guest call through the BIOS dispatcher's table (3990 records, at most 12
// probes), through a call vector, and through the title glue (entry lookup, code gate, safe point, body). Links the
// machine's group; bodies are empty so the figures are dispatch overhead alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "psx_bios_dispatch.h"
#include "psx_game_dispatch.h"

// Body shared by every record and entry in these tables. It leaves pc at 0 and does no guest work,
// so the time measured belongs to the dispatcher.
static void leave_to_sentinel(CPUState* ctx) { ctx->pc = 0; }

static CPUState make_ctx() {
    CPUState c;
    psx_cpu_state_init(&c);
    // Register 29 is the MIPS stack pointer; this puts it 256 bytes below the top of 2 MiB of RAM.
    c.gpr[29] = 0x801FFF00;
    return c;
}

static void quiet_clock() {
    psx_cycles_reset_for_boot();
    // The largest cycle value puts the next device service out of a run's reach, so servicing does
    // not mix into the figures.
    psx_next_service_cycle = UINT64_MAX;
    g_psx_gcs_recip_q16 = 0x10000;
    psx_view_slow_refold();
}

// A table shaped like the module's: 908 kernel-copy keys, then 3082 ROM keys.
static const PsxBiosImage k_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "BENCH", 1};
// Keys are pushed in strictly ascending order, 0x540 to 0x3DF0 and then 0x1FC00000 to 0x1FC18120.
// Keep that order when changing the counts: 3990 records fit the 12 halvings of a binary search
// (2^12 = 4096).
static std::vector<PsxBiosDispatchEntry> make_table() {
    std::vector<PsxBiosDispatchEntry> t;
    for (uint32_t i = 0; i < 908; i++) t.push_back({0x540u + 16 * i, 0, leave_to_sentinel});
    for (uint32_t i = 0; i < 3082; i++) t.push_back({0x1FC00000u + 0x20 * i, 0, leave_to_sentinel});
    return t;
}

static void BM_BiosTableDispatch(benchmark::State& state) {
    quiet_clock();
    static const std::vector<PsxBiosDispatchEntry> table = make_table();
    const PsxBiosDispatchModule m = {table.data(), uint32_t(table.size()), &k_image, 0x30000, 0x13D44, 0x1FC0A500};
    CPUState ctx = make_ctx();
    uint32_t i = 0;
    for (auto _ : state) {
        // Skips the 908 kernel keys and cycles through the ROM ones. With i = 1 it takes record
        // 909, key 0x1FC00020, which the OR below turns into the uncached address 0xBFC00020.
        const uint32_t key = table[908 + (i++ % 3082)].key;
        psx_bios_dispatch_frame(&m, &ctx, key | 0xA0000000u, 0);
    }
    benchmark::DoNotOptimize(g_dispatch_static_hits);
}
BENCHMARK(BM_BiosTableDispatch);

static void BM_BiosVectorDispatch(benchmark::State& state) {
    quiet_clock();
    static const std::vector<PsxBiosDispatchEntry> table = make_table();
    const PsxBiosDispatchModule m = {table.data(), uint32_t(table.size()), &k_image, 0x30000, 0x13D44, 0x1FC0A500};
    CPUState ctx = make_ctx();
    // lui t0, 0xBFC0; addiu t0, t0, 0x20; jr t0; then a nop in the delay slot. The target is the
    // table's second ROM key.
    const uint32_t vec[4] = {0x3C08BFC0, 0x25080020, 0x01000008, 0};  // to ROM function 0xBFC00020
    std::memcpy(g_psx_ram + 0xB0, vec, sizeof vec);
    for (auto _ : state) psx_bios_dispatch_frame(&m, &ctx, 0xB0, 0);
    benchmark::DoNotOptimize(psx_cycle_count);
}
BENCHMARK(BM_BiosVectorDispatch);

// A title module of 2116 functions of 32 bytes each, every one with a resume point in its middle.
struct BenchTitle {
    enum : uint32_t { kStart = 0x19150, kFunctions = 2116, kSize = kFunctions * 32 };
    std::vector<uint8_t> text = std::vector<uint8_t>(kSize, 0x11);
    std::vector<uint16_t> index = std::vector<uint16_t>(kSize / 4 + 1, 0);
    std::vector<PsxGameDispatchEntry> entries;
    std::vector<PsxCodeRange> ranges;
    PsxGameModule module{};
    BenchTitle() {
        for (uint32_t f = 0; f < kFunctions; f++) {
            const uint32_t a = 0x80000000u + kStart + 32 * f;
            ranges.push_back({a, 32});
            entries.push_back({a, 0, f, 1, leave_to_sentinel, 0});
            // Slots hold the entry's position plus one, so 0 means no entry at that word. Function
            // 1 starts at 0x80019170, word 8, and stores 3 for entries[2]; its resume point, word
            // 12, stores 4.
            index[(a - 0x80000000u - kStart) / 4] = uint16_t(entries.size());
            entries.push_back({a + 16, a + 16, f, 1, leave_to_sentinel, 0});
            index[(a + 16 - 0x80000000u - kStart) / 4] = uint16_t(entries.size());
        }
        // Taken after the loops, since push_back may move the vectors' storage. The module points
        // into this object, so a copy would still refer to the original's arrays.
        module = {kStart, kSize, index.data(), entries.data(), uint32_t(entries.size()), ranges.data(),
                  uint32_t(ranges.size())};
    }
    void install() {
        std::memcpy(g_psx_ram + kStart, text.data(), text.size());
        // RAM and the registered image get the same bytes, so the text counts as unmodified.
        dirty_ram_register_text_image(kStart, text.data(), kSize);
        psx_game_module_install(&module);
    }
};

static void BM_TitleGlueDispatch(benchmark::State& state) {
    quiet_clock();
    static BenchTitle title;
    title.install();
    CPUState ctx = make_ctx();
    uint32_t i = 0, ran = 0;
    // Entries alternate between function starts and resume points, so both kinds are timed
    // equally.
    for (auto _ : state) ran += uint32_t(psx_dispatch_game_compiled(&ctx, title.entries[i++ % title.entries.size()].guest_addr));
    benchmark::DoNotOptimize(ran);
    psx_game_module_install(nullptr);
}
BENCHMARK(BM_TitleGlueDispatch);

static void BM_TitleGlueNativeOk(benchmark::State& state) {
    static BenchTitle title;
    title.install();
    uint32_t i = 0, ok = 0;
    // Asks about the address alone; with no CPUState passed, no body runs.
    for (auto _ : state) ok += uint32_t(psx_game_text_native_ok(title.entries[i++ % title.entries.size()].guest_addr));
    benchmark::DoNotOptimize(ok);
    psx_game_module_install(nullptr);
}
BENCHMARK(BM_TitleGlueNativeOk);
