// The heap (A0h 33h-39h) as the kernel_heap guest program prints it: 8-byte alignment, reuse, calloc's
// zeroes, realloc, 0 when exhausted or too small, merged blocks after free; byte-equal in every mode.
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(before InitHeap 0
aligned 0 0 0, in order 1
reuses the freed block 1
calloc zeroed 1, over the old block 1
realloc kept 1 6 10
too big 0, calloc overflow 0
256-byte blocks until exhausted 30
merged again 1 at 16
realloc null 1, realloc to 0 0
a heap too small 0
)";

TEST(KernelHeap, PrintsTheSameLinesInEveryMode) { expect_in_every_mode(kExpected, 0); }

}  // namespace
