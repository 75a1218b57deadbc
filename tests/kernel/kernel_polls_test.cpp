// Polling loops that run ahead to their next device event: the kernel_polls program compiled counts the same
// reads, leaves RAM as it does and ends at the same cycle whether its loops (and the kernel's) ran ahead or ran
// every iteration, with idle skip off and on.
#include <gtest/gtest.h>

#include "core/idle_skip.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "kernel/kernel_program.h"
#include "psx_helpers.h"
#include "psx_safe_point_slow.h"

using namespace kernel_program;

namespace {

TEST(KernelPolls, LoopsRunAheadCountEveryReadAndEndAtTheSameCycle) {
    psx_poll_skip_set_enabled(0);
    const Boot every = run(Mode::Compiled);
    psx_poll_skip_set_enabled(1);
    const uint64_t before = psx_poll_skip_iterations();
    const Boot ahead = run(Mode::Compiled);
    EXPECT_GT(psx_poll_skip_iterations() - before, 100000u) << "the loops did not run ahead";
    EXPECT_EQ(ahead.tty, every.tty);
    EXPECT_EQ(ahead.result.cycles, every.result.cycles);
    EXPECT_EQ(ahead.result.program_cycles, every.result.program_cycles);
    EXPECT_TRUE(ahead.result.program_returned && ahead.result.compiled);
    // The waits ran as polls, and the budget ran out where the loop counts it out.
    EXPECT_NE(ahead.tty.find("vblank after "), std::string::npos) << ahead.tty;
    EXPECT_NE(ahead.tty.find("bit 10 with 0 of 5000 reads left"), std::string::npos) << ahead.tty;
    EXPECT_EQ(ahead.tty.find("vblank with 0 of"), std::string::npos) << ahead.tty;
    EXPECT_NE(ahead.tty.find("RAM word 7, budget left 0"), std::string::npos) << ahead.tty;
}

// Idle skip on as the demo's game.toml asks for it (store counters tracked, a site listed): every loop that runs
// ahead with it off runs ahead with it on (the detector would only start its candidate again at each of their safe
// points), the CD-ROM's flag read behind its bank's store among them, and the run reads, ends and skips as it does
// with every iteration run.
TEST(KernelPolls, LoopsRunAheadWithIdleSkipOnAsFarAndSkipTheSame) {
    const uint64_t before_off = psx_poll_skip_iterations();
    const Boot reference = run(Mode::Compiled);
    const uint64_t ahead_off = psx_poll_skip_iterations() - before_off;
    struct Idle {
        Boot boot;
        uint64_t ahead, skips, skipped_cycles;
    };
    auto with_idle_skip = [](bool run_ahead) {
        g_idle_skip_enabled = 1;
        g_idle_skip_ext = 1;
        psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_IDLE_SKIP, 1);
        psx_idle_skip_set_host_writer(psx_host_write_word);
        psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
        const uint32_t sites[] = {0x80012340u};
        psx_idle_skip_set_store_counter_sites(sites, 1);
        g_idle_skip_count = g_idle_skip_cycles = 0;
        psx_poll_skip_set_enabled(run_ahead ? 1 : 0);
        const uint64_t before = psx_poll_skip_iterations();
        Idle r{run(Mode::Compiled), 0, 0, 0};
        r.ahead = psx_poll_skip_iterations() - before;
        r.skips = g_idle_skip_count;
        r.skipped_cycles = g_idle_skip_cycles;
        psx_poll_skip_set_enabled(1);
        g_idle_skip_enabled = 0;
        g_idle_skip_ext = 0;
        psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_IDLE_SKIP, 0);
        psx_idle_skip_set_store_counter_sites(nullptr, 0);
        psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
        psx_idle_skip_set_host_writer(nullptr);
        return r;
    };
    const Idle every = with_idle_skip(false);
    const Idle ahead = with_idle_skip(true);
    EXPECT_GT(ahead_off, 100000u);
    // (Which iterations run for real may fall a few apart: with idle skip on a loop's last check runs for real.)
    EXPECT_GE(ahead.ahead * 100, ahead_off * 99)
        << ahead.ahead << " of " << ahead_off << ": a loop ran ahead with idle skip off and not with it on";
    EXPECT_EQ(ahead.boot.tty, reference.tty);
    EXPECT_EQ(ahead.boot.tty, every.boot.tty);
    EXPECT_EQ(ahead.boot.result.cycles, every.boot.result.cycles);
    EXPECT_EQ(ahead.boot.result.program_cycles, every.boot.result.program_cycles);
    EXPECT_EQ(ahead.skips, every.skips);
    EXPECT_EQ(ahead.skipped_cycles, every.skipped_cycles);
    EXPECT_TRUE(ahead.boot.result.program_returned && ahead.boot.result.compiled);
}

}  // namespace
