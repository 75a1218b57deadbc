// Instruction fetches outside RAM and ROM (the kernel_fetch_regions guest program): the scratchpad, the interrupt
// registers and the MDEC's raise the console's bus error (ExcCode 6, EPC the fetched address), while code stored in
// the SPU's registers, DMA channel 0's and DPCR runs as the words they read back, fetched afresh each time (a
// changed word runs changed). Seven calls into the SPU's voices each come back to their caller, the three whose
// code jumps to address 0 (a routine copied there by word stores, which keep their low halfwords) too: compiled
// title code calls such code as the interpreter does, in a frame that expects the return. Byte-equal in every mode,
// in-process and through tovrik-game, with the program interpreted and compiled in as its title.
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(fetch from the scratchpad 0x1F800000: 1 exception(s), ExcCode 6, EPC at the fetched address
fetch from I_STAT 0x1F801070: 1 exception(s), ExcCode 6, EPC at the fetched address
fetch from I_MASK 0xBF801074: 1 exception(s), ExcCode 6, EPC at the fetched address
fetch from the MDEC data port 0x1F801820: 1 exception(s), ExcCode 6, EPC at the fetched address
fetch from the MDEC status 0x9F801824: 1 exception(s), ExcCode 6, EPC at the fetched address
fetch from the SPU's voice 0 0x1F801C00: 0 exception(s), v0 7
fetch from the SPU's voice 0 0xBF801C00, its first word changed: 0 exception(s), v0 11
fetch from DMA channel 0 0x1F801080: 0 exception(s), v0 7
fetch from DPCR 0xBF8010F0: 0 exception(s), v0 7
call 1 into the SPU's voice 1 0x1F801C10: v0 11
call 2 into the SPU's voice 2 0x1F801C20: v0 21
call 3 into the SPU's voice 3 0x1F801C30: v0 31
call 4 into the SPU's voice 4 0x1F801C40: v0 41
call 5 into the SPU's voice 5 0x1F801C50: v0 0
call 6 into the SPU's voice 6 0x1F801C60: v0 0
call 7 into the SPU's voice 7 0x1F801C70: v0 0
the end
)";

TEST(KernelFetchRegions, EachRegionAnswersTheFetchAsTheConsoleInEveryMode) { expect_in_every_mode(kExpected, 0); }

TEST(KernelFetchRegions, TheGameRunsTheSame) { expect_game_in_every_mode(kExpected); }

TEST(KernelFetchRegions, TheGameWithTheProgramAsItsTitleRunsItTheSame) {
  expect_game_in_every_mode(kExpected, TOVRIK_GAMES_DIR "/tovrik-game-kernel_fetch_regions");
}

}  // namespace
