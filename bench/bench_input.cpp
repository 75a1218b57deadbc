// SIO0 costs: one STAT read in the loop a guest polls the pad with (through the bus, with the clock moving and a
// pad poll in flight), and sio_advance while nothing is pending (what every device service pays). Memory cards:
// one written frame (a full atomic rewrite of the card file, fsyncs included) and a whole 1024-frame card.
// Links the machine's group, which holds the input library.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "support/guest_machine.h"

static void BM_SioStatReadPollingLoop(benchmark::State& state) {
    tovrik_boot_guest_machine();
    sio_init();
    sio_set_pad_connected(0, 1);
    static const uint8_t kPoll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    int next = 0;
    psx_write_half(0x1F80104Au, 0x1003);
    psx_write_byte(0x1F801040u, kPoll[next++]);
    uint64_t replies = 0;
    for (auto _ : state) {
        psx_advance_cycles(5);  // lhu, andi, beq and their delay slot, as the guest's loop charges them
        const uint32_t st = psx_read_half(0x1F801044u);
        if (!(st & 2)) continue;
        benchmark::DoNotOptimize(psx_read_byte(0x1F801040u));
        replies++;
        psx_write_half(0x1F80104Au, 0x1013);  // acknowledge, as the handler would
        if (next == 5) {
            psx_write_half(0x1F80104Au, 0);
            psx_write_half(0x1F80104Au, 0x1003);
            next = 0;
        }
        psx_write_byte(0x1F801040u, kPoll[next++]);
    }
    state.counters["replies"] = double(replies);
    i_stat = 0;
}
BENCHMARK(BM_SioStatReadPollingLoop);

static void BM_SioAdvanceNothingPending(benchmark::State& state) {
    sio_init();
    for (auto _ : state) {
        sio_advance(64);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SioAdvanceNothingPending);

// A card folder of this process in the build folder (the disk the tests write to), removed afterwards.
struct BenchCards {
    std::filesystem::path dir, card;
    BenchCards() {
        dir = std::filesystem::path(TOVRIK_BENCH_TMP) / ("cards-" + std::to_string(::getpid()));
        card = dir / "card1.mcd";
        std::filesystem::create_directories(dir);
        const MemcardSlotPaths paths = {card.c_str(), 1, nullptr, 0};
        memcard_init_slots(nullptr, &paths);
    }
    ~BenchCards() {
        const MemcardSlotPaths none = {nullptr, 0, nullptr, 0};
        memcard_init_slots(nullptr, &none);
        std::filesystem::remove_all(dir);
    }
};

static void BM_MemcardWrittenFrame(benchmark::State& state) {
    BenchCards cards;
    uint8_t frame[128] = {};
    uint32_t n = 0;
    for (auto _ : state) {
        frame[0] = uint8_t(n);
        memcard_write_sector(0, 64 + n++ % 960, frame);
        memcard_flush(0);
        if (memcard_last_flush_result(0) != 0) state.SkipWithError("card write failed");
    }
}
BENCHMARK(BM_MemcardWrittenFrame)->Unit(benchmark::kMillisecond);

static void BM_MemcardFullCard(benchmark::State& state) {
    BenchCards cards;
    uint8_t frame[128] = {};
    for (auto _ : state) {
        for (uint32_t f = 0; f < MEMCARD_FRAMES; ++f) {
            frame[1] = uint8_t(f);
            memcard_write_sector(0, f, frame);
            memcard_flush(0);
        }
        if (memcard_last_flush_result(0) != 0) state.SkipWithError("card write failed");
    }
}
BENCHMARK(BM_MemcardFullCard)->Unit(benchmark::kMillisecond)->Iterations(2);
