// Instruction fetches outside RAM and ROM (the kernel_fetch_regions guest program): the scratchpad, the interrupt
// registers and the MDEC's raise the console's bus error (ExcCode 6, EPC the fetched address), while code stored in
// the SPU's registers, DMA channel 0's and DPCR runs as the words they read back, fetched afresh each time (a
// changed word runs changed). Byte-equal in every mode, in-process and through tovrik-game.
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
the end
)";

TEST(KernelFetchRegions, EachRegionAnswersTheFetchAsTheConsoleInEveryMode) { expect_in_every_mode(kExpected, 0); }

TEST(KernelFetchRegions, TheGameRunsTheSame) { expect_game_in_every_mode(kExpected); }

}  // namespace
