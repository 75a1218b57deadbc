// Crash safety of the card file: a writer killed at random moments always leaves a whole card, one of the images
// it published, in the order it published them. The suite runs a short slice (TOVRIK_CARD_KILLS, default 20);
// scripts/card-kill-trial runs the full thousand.
#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "memcard_fixture.h"

using namespace cardtest;

namespace {

using MemcardCrash = CardTest;

uint8_t pattern_byte(int trial, int frame) { return uint8_t(trial * 31 + frame + 1); }

// The writer: frame i gets pattern (trial, i), each write published before the next, until it is killed.
[[noreturn]] void writer(const fs::path& card, int trial) {
    const MemcardSlotPaths only1 = {card.c_str(), 1, nullptr, 0};
    memcard_init_slots(nullptr, &only1);
    if (!memcard_is_present(0)) _exit(3);
    for (int i = 0; i < MEMCARD_FRAMES; ++i) {
        const Bytes d(128, pattern_byte(trial, i));
        memcard_write_sector(0, uint32_t(i), d.data());
        memcard_flush(0);
        if (memcard_last_flush_result(0) != 0) _exit(4);
    }
    for (;;) pause();
}

// The number of writes the card shows (frames 0..n-1 written, the rest as before), or -1 for a mix.
int writes_seen(const Bytes& card, const Bytes& base, int trial) {
    int n = 0;
    while (n < MEMCARD_FRAMES && frame_of(card, n) == Bytes(128, pattern_byte(trial, n))) ++n;
    for (int f = n; f < MEMCARD_FRAMES; ++f)
        if (frame_of(card, f) != frame_of(base, f)) return -1;
    return n;
}

TEST_F(MemcardCrash, KilledWriterAlwaysLeavesAPublishedImage) {
    const char* env = std::getenv("TOVRIK_CARD_KILLS");
    const int kills = env && *env ? std::atoi(env) : 20;
    memcard_init(dir.c_str());
    std::mt19937 rng(0x5EED);
    std::uniform_int_distribution<int> delay_us(0, 25000);
    int total_writes = 0;
    for (int trial = 0; trial < kills; ++trial) {
        const Bytes base = slurp(card1);
        const size_t tmps_before = temporaries(dir).size();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) writer(card1, trial);
        usleep(useconds_t(delay_us(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "trial " << trial << ": the writer stopped by itself, status " << status
                                         << " (3: card not loaded, 4: a write failed)";
        const Bytes card = slurp(card1);
        ASSERT_EQ(card.size(), 131072u) << "trial " << trial;
        const int n = writes_seen(card, base, trial);
        ASSERT_GE(n, 0) << "trial " << trial << ": the card is a mix of images";
        total_writes += n;
        EXPECT_LE(temporaries(dir).size(), tmps_before + 1) << "trial " << trial;
    }
    const MemcardSlotPaths only1 = {card1.c_str(), 1, nullptr, 0};
    memcard_init_slots(nullptr, &only1);
    EXPECT_EQ(memcard_is_present(0), 1u) << "the next start loads the card";
    RecordProperty("writes_published", total_writes);
}

}  // namespace
