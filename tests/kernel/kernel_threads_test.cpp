// Threads as the kernel_threads guest program prints them: a thread switched to and back, resumed where it
// switched, returning to the thread that switched to it with v0 1, ChangeThread to a closed slot 0; byte-equal in
// every mode. The scheduler is decided once per process: ctest runs this program once as it is (the high-level
// scheduler, the default) and once with PSX_HLE_SCHEDULER=0 (the legacy fibers); the test names the one it got.
#include <gtest/gtest.h>

#include "core/psx_sched.h"
#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(open ff000001 status 4000
thread runs, tcb 1
main back with 1
thread resumed with 1
main after the thread returned: 1 (thread saw 1), tcb 0
close 1; change to it 0, to a slot never opened 0, past the table 0
change to itself 1
opened 3 more, then ffffffff; close 1
)";

TEST(KernelThreads, PrintTheSameLinesInEveryModeUnderTheSchedulerOfTheProcess) {
  const char* env = std::getenv("PSX_HLE_SCHEDULER");
  const bool want_hle = !(env && env[0] == '0');
  EXPECT_EQ(psx_hle_scheduler_enabled() != 0, want_hle);
  RecordProperty("scheduler", want_hle ? "high-level" : "legacy fibers");
  expect_in_every_mode(kExpected, 0);
}

}  // namespace
