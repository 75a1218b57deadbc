// FlushCache as the kernel_flush guest program prints it: a routine rewritten in RAM and FlushCache'd returns
// its new value in every mode, and SR comes back unchanged.
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(before 1, patched 1, after 2; SR kept yes
)";

TEST(KernelFlush, ARewrittenRoutineReturnsItsNewValueInEveryMode) { expect_in_every_mode(kExpected, 0); }

}  // namespace
