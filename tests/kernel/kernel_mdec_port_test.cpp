// A 320 x 240 colour picture through the MDEC's data port (the kernel_mdec_port guest program): 20 columns, each its
// own decode command, the next written by register writes before the last one's output is read, as a title
// double-buffers its decoding. Every word of every column comes out through the port and the picture equals, word
// for word, the one DMA takes out of the same streams; once all is read the status is the idle one (bit 31, input
// ready with DMA in enabled, block 4, no parameters missing), as after DMA. At 15 and at 24 bits; byte-equal in every
// mode, in-process and through tovrik-game.
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(15-bit: 0 of 38400 words differ from DMA's, status 0x9604ffff
24-bit: 0 of 57600 words differ from DMA's, status 0x9404ffff
the end
)";

TEST(KernelMdecPort, EveryColumnComesThroughTheDataPortInEveryMode) { expect_in_every_mode(kExpected, 0); }

TEST(KernelMdecPort, TheGameReadsTheSame) { expect_game_in_every_mode(kExpected); }

}  // namespace
