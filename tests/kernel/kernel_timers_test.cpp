// Root counters as the kernel_timers guest program prints them: events from the kernel's timer handler,
// the calls' refusals, and ChangeClearRCnt(2, 0) leaving I_STAT bit 6 to the program; byte-equal in every mode.
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(set 1 start 1: 5 events, count below the target yes
no such counter 0 0 0 0 0
reset 1
clear flag was 1; the program acknowledged each interrupt
without it the kernel left bit 6 set
clear flag back 0, bad counter 0
stop 1
)";

TEST(KernelTimers, PrintsTheSameLinesInEveryMode) { expect_in_every_mode(kExpected, 0); }

}  // namespace
