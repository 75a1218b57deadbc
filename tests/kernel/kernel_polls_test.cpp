// Polling loops that run ahead to their next device event: the kernel_polls program compiled counts the same
// reads, leaves RAM as it does and ends at the same cycle whether its loops (and the kernel's) ran ahead or ran
// every iteration.
#include <gtest/gtest.h>

#include "core/psx_devices.h"
#include "kernel/kernel_program.h"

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

}  // namespace
