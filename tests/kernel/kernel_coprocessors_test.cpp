// The words of the coprocessors the console lacks (the kernel_coprocessors guest program): LWCz and SWCz of
// coprocessors 0, 1 and 3 and the COP1/COP3 forms raise the coprocessor-unusable exception (ExcCode 11, CE the
// coprocessor, EPC the word) while SR makes the coprocessor unusable, and do nothing otherwise; coprocessor 0 is
// usable in kernel mode whatever CU0 says. In a delay slot the exception names the branch with the branch-delay bit
// set, and so does a reserved opcode's, also where the branch is a function's first word that compiled code calls
// directly (a return and a beq: such a function runs interpreted). What follows each word runs, and no word loads
// or stores anything. Byte-equal in every mode, in-process and through a tovrik-game whose title is the program
// (its compiled title once ended the process there).
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(LWC0, kernel mode, CU0 clear: 0 exception(s), v0 3
LWC0, kernel mode, CU0 set: 0 exception(s), v0 3
SWC0, kernel mode, CU0 clear: 0 exception(s), v0 3
SWC0, kernel mode, CU0 set: 0 exception(s), v0 3
LWC1, kernel mode, CU1 clear: 1 exception(s), ExcCode 11, CE 1, BD 0, EPC at the expected address, v0 3
LWC1, kernel mode, CU1 set: 0 exception(s), v0 3
SWC1, kernel mode, CU1 clear: 1 exception(s), ExcCode 11, CE 1, BD 0, EPC at the expected address, v0 3
SWC1, kernel mode, CU1 set: 0 exception(s), v0 3
MFC1, kernel mode, CU1 clear: 1 exception(s), ExcCode 11, CE 1, BD 0, EPC at the expected address, v0 3
MFC1, kernel mode, CU1 set: 0 exception(s), v0 3
CTC1, kernel mode, CU1 clear: 1 exception(s), ExcCode 11, CE 1, BD 0, EPC at the expected address, v0 3
CTC1, kernel mode, CU1 set: 0 exception(s), v0 3
COP1, kernel mode, CU1 clear: 1 exception(s), ExcCode 11, CE 1, BD 0, EPC at the expected address, v0 3
COP1, kernel mode, CU1 set: 0 exception(s), v0 3
LWC3, kernel mode, CU3 clear: 1 exception(s), ExcCode 11, CE 3, BD 0, EPC at the expected address, v0 3
LWC3, kernel mode, CU3 set: 0 exception(s), v0 3
SWC3, kernel mode, CU3 clear: 1 exception(s), ExcCode 11, CE 3, BD 0, EPC at the expected address, v0 3
SWC3, kernel mode, CU3 set: 0 exception(s), v0 3
MTC3, kernel mode, CU3 clear: 1 exception(s), ExcCode 11, CE 3, BD 0, EPC at the expected address, v0 3
MTC3, kernel mode, CU3 set: 0 exception(s), v0 3
COP3, kernel mode, CU3 clear: 1 exception(s), ExcCode 11, CE 3, BD 0, EPC at the expected address, v0 3
COP3, kernel mode, CU3 set: 0 exception(s), v0 3
LWC0, user mode, CU0 clear: 1 exception(s), ExcCode 11, CE 0, BD 0, EPC at the expected address, v0 3
LWC0, user mode, CU0 set: 0 exception(s), v0 3
SWC0, user mode, CU0 clear: 1 exception(s), ExcCode 11, CE 0, BD 0, EPC at the expected address, v0 3
SWC0, user mode, CU0 set: 0 exception(s), v0 3
COP1 in a delay slot, kernel mode, CU1 clear: 1 exception(s), ExcCode 11, CE 1, BD 1, EPC at the expected address, v0 1
COP1 in a delay slot, kernel mode, CU1 set: 0 exception(s), v0 1
COP1 in the delay slot of a function's first word (jr), kernel mode, CU1 clear: 1 exception(s), ExcCode 11, CE 1, BD 1, EPC at the expected address, v0 3
COP1 in the delay slot of a function's first word (jr), kernel mode, CU1 set: 0 exception(s), v0 3
COP1 in the delay slot of a function's first word (beq), kernel mode, CU1 clear: 1 exception(s), ExcCode 11, CE 1, BD 1, EPC at the expected address, v0 3
COP1 in the delay slot of a function's first word (beq), kernel mode, CU1 set: 0 exception(s), v0 1
a reserved opcode in a delay slot: 1 exception(s), ExcCode 10, BD 1, EPC at the branch, v0 1
the word the loads and stores named: 0x13579bdf
the end
)";

TEST(KernelCoprocessors, EachWordIsTakenAsTheConsoleTakesItInEveryMode) { expect_in_every_mode(kExpected, 0); }

TEST(KernelCoprocessors, TheGameWithTheProgramAsItsTitleRunsItToTheEnd) {
  expect_game_in_every_mode(kExpected, TOVRIK_GAMES_DIR "/tovrik-game-kernel_coprocessors");
}

}  // namespace
