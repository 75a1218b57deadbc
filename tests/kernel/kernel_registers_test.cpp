// Registers read back after a store, as the kernel_registers guest program prints them, byte-equal in every mode.
// The serial ports' rows are the console's: MODE and CTRL keep their defined bits (CTRL's acknowledge and reset
// read 0), SIO1 keeps what is written. The other rows are values the runtime fixes where the console shows
// another, so that a change of them is noticed: GPUSTAT bit 13 reads 0 with interlace off (the console reads 1);
// a byte or halfword I/O store counts only its low 8 or 16 bits (the console stores the whole register); expansion
// region 2 reads 0 and a 16-bit CD-ROM read is open bus (0); DMA MADR and CHCR keep every bit written (the console
// has a 24-bit MADR and masks the OTC channel's CHCR), DICR's writable bits are 0x00FF807F (the console reads bits
// 6-14 as 0); a looping linked list ends at the node it loops on (the console walks it for ever); the MDEC's idle
// status has bits 0-15 set.
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(SIO1 MODE after storing 0x0078: 0x00000078
SIO1 MODE after storing 0xFFFF: 0x000000ff
SIO1 CTRL after storing 0xFFAF: 0x00001f2f
SIO1 BAUD after storing 0x00DC: 0x000000dc
SIO0 MODE after storing 0xFFFF: 0x0000013f
SIO0 CTRL after storing 0x2FAC: 0x00002f2c
GPUSTAT bit 13 with interlace off: 0x00000000
root counter 2 target after a byte store of 0x1234 over 0xABCD: 0x0000ab34
DMA4 BCR after a halfword store of 0x12345678: 0x00005678
expansion region 2 word 0x1F802000: 0x00000000
CD-ROM halfword 0x1F801800: 0x00000000
DMA4 MADR after storing 0xFFFFFFFF: 0xffffffff
DMA6 CHCR after storing 0x00000001: 0x00000001
DICR after storing 0x00007FFF: 0x0000007f
a looping GPU linked list: CHCR2 busy bit: 0x00000000
a looping GPU linked list: MADR2 at the looping node: 0x00000001
MDEC status bits 0-15 when idle: 0x0000ffff
)";

TEST(KernelRegisters, ReadBackAsTheConsoleOrAsTheRuntimeFixesItInEveryMode) { expect_in_every_mode(kExpected, 0); }

}  // namespace
