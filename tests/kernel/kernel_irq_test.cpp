// Interrupt chains and exits as the kernel_irq guest program prints them: a SysEnqIntRP vertical-blank
// handler counts 10 in 10 vertical blanks, a first function's result goes to the second, a custom exit runs after
// an interrupt with v0 1 and ReturnFromException resumes; byte-equal in every mode.
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(enqueue 1; the chain counted 10 in 10 vertical blanks
dequeue 1 then 0; still 10
the second got 55, 3 times
priority 4: 0, not queued: 0
custom exit ran 1 time(s) with v0 1; the interrupted loop went on yes; default again yes
)";

TEST(KernelIrq, PrintsTheSameLinesInEveryMode) { expect_in_every_mode(kExpected, 0); }

}  // namespace
