// 8-bit reads of the pad and serial ports (the kernel_narrow_reads guest program): each register stored whole with
// a value of its defined bits, then read a byte at a time. The expected bytes are the console's register layout:
// the ports are 16-bit devices, so a byte read answers with its lane of the register, low byte at the even
// address (JOY_MODE bits 0-5 and 8, JOY_CTRL's output select and slot, SIO_MODE bits 0-7, SIO_CTRL's enables,
// RTS and receive interrupt mode, both BAUD registers whole). Byte-equal in every mode, in-process and through
// tovrik-game.
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(JOY_MODE stored 0x010d: byte 0x1f801048 reads 0x0d, byte 0x1f801049 reads 0x01
JOY_CTRL stored 0x2002: byte 0x1f80104a reads 0x02, byte 0x1f80104b reads 0x20
JOY_BAUD stored 0x1288: byte 0x1f80104e reads 0x88, byte 0x1f80104f reads 0x12
SIO_MODE stored 0x0078: byte 0x1f801058 reads 0x78, byte 0x1f801059 reads 0x00
SIO_CTRL stored 0x0325: byte 0x1f80105a reads 0x25, byte 0x1f80105b reads 0x03
SIO_BAUD stored 0x12dc: byte 0x1f80105e reads 0xdc, byte 0x1f80105f reads 0x12
the end
)";

TEST(KernelNarrowReads, EachByteIsItsLaneOfTheRegisterInEveryMode) { expect_in_every_mode(kExpected, 0); }

TEST(KernelNarrowReads, TheGameReadsTheSame) { expect_game_in_every_mode(kExpected); }

}  // namespace
