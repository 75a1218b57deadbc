// The root counters' synchronisation modes as the kernel_rcnt_sync guest program measures them against a
// free-running counter, every answer the console's: counter 0 pauses in or resets at the horizontal blank, counter 1
// the same at the vertical blank, mode 3 waits for one blank and then runs free, counter 2 stops in modes 0 and 3;
// byte-equal in every mode.
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(counter 0, sync off: follows the clock yes
counter 0, mode 0 (pause in the horizontal blank): behind the clock yes, by less than half yes
counter 0, mode 1 (reset at the horizontal blank): below one line yes, past half a line yes
counter 0, mode 2 (reset there, count only in it): below a third of a line yes, counts yes
counter 0, mode 3 (pause until a horizontal blank): waits yes, then runs free yes
counter 1, mode 0 (pause in the vertical blank): behind the lines yes, by less than a tenth yes
counter 1, mode 1 (reset at the vertical blank): a frame's lines at most yes, past 200 lines yes
counter 1, mode 2 (reset there, count only in it): below 40 lines yes, counts yes
counter 1, mode 3 (pause until a vertical blank): a frame or more yes, two at most yes
counter 2, modes 0 and 3: stopped yes yes; modes 1 and 2: free yes yes
)";

TEST(KernelRcntSync, EachModeMeasuresAsTheConsoleDocumentsInEveryMode) { expect_in_every_mode(kExpected, 0); }

}  // namespace
