// GTE lighting, colour, depth-cue and matrix commands, including the console's quirks.
#include "cpu/gte_state.h"
#include "gte_fakes.h"

namespace {

using namespace Tovrik::GTE;

// Loads GTE registers by hand, runs a command and checks the colour FIFO, MAC, IR and FLAG against
// worked values. The derived fixtures reuse these helpers. The context starts zeroed for each
// test, so a matrix, vector or colour that a test does not write counts as 0.
class GteColour : public GteTest {
 protected:
  void ir(int16_t i0, int16_t i1, int16_t i2, int16_t i3) {
    mtc2(8, (uint16_t)i0);
    mtc2(9, (uint16_t)i1);
    mtc2(10, (uint16_t)i2);
    mtc2(11, (uint16_t)i3);
  }
  int32_t mac(int n) { return (int32_t)mfc2(24 + n); }
};

TEST_F(GteColour, DepthCueWithIr0ZeroKeepsTheColour) {
  mtc2(6, 0x3C102030);
  ir(0, 0, 0, 0);
  ctc2(21, 0x7F);
  cmd(DPCS | GTE_SF);
  EXPECT_EQ(mfc2(22), 0x3C102030u);
}

TEST_F(GteColour, InterpolationWithIr0OneReachesTheFarColour) {
  ctc2(21, 0x10);
  ctc2(22, 0x20);
  ctc2(23, 0x30);
  ir(0x1000, 0x700, -0x200, 0x30);
  cmd(INTPL | GTE_SF);
  EXPECT_EQ(mac(1), 0x10);
  EXPECT_EQ(mac(2), 0x20);
  EXPECT_EQ(mac(3), 0x30);
}

// GPF gives MAC = IR0 * IR >> 12 and the FIFO takes MAC / 16: 0x1000 becomes 256 and is clamped
// with a flag, 0xFF0 becomes 255 and fits.
TEST_F(GteColour, ColourFifoSaturation) {
  ir(0x1000, 0x1000, 0xFF0, -0x10);
  cmd(GPF | GTE_SF);
  EXPECT_EQ(mfc2(22) & 0xFFFFFF, 0x00FFFFu) << "R 0x1000 -> 255, G 0xFF0 -> 255, B negative -> 0";
  EXPECT_EQ(flag(), FLAG_COLOR_R | FLAG_COLOR_B) << "0x0FF0 is in range; colour bits are not in the summary";
}

// Each round reads RGB0 and then pushes its result, which moves the next input down into RGB0.
// Reading RGB1 in round two would pick up 0x778899 instead of 0x445566.
TEST_F(GteColour, DpctTakesRoundsTwoAndThreeFromRgb0) {
  mtc2(6, 0xAA000000);  // CODE only
  mtc2(20, 0x01112233);
  mtc2(21, 0x02445566);
  mtc2(22, 0x03778899);
  ir(0, 0, 0, 0);
  cmd(DPCT | GTE_SF);
  EXPECT_EQ(mfc2(20), 0xAA112233u);
  EXPECT_EQ(mfc2(21), 0xAA445566u);
  EXPECT_EQ(mfc2(22), 0xAA778899u);
}

TEST_F(GteColour, GplWrapsItsMacWithoutOverflowFlags) {
  mtc2(25, 0x7FFFFFFF);
  ir(0x1000, 0x7FFF, 0, 0);
  cmd(GPL | GTE_SF);
  // 0x7FFFFFFF + 0x7FFF = 0x80007FFE. Before the shift by 12 this sum is past the signed 44-bit
  // limit, yet bits 25-30 must stay clear.
  EXPECT_EQ((uint32_t)mac(1), 0x80007FFEu);
  EXPECT_EQ(flag() & 0x7E000000u, 0u);
  EXPECT_EQ(flag() & FLAG_IR1, FLAG_IR1);
}

class GteLighting : public GteColour {
 protected:
  // Light matrix and light colour matrix with only their first element (1.0), vertex 0 = (x, 0, 0).
  void single_light(int16_t x) {
    ctc2(8, 0x1000);
    ctc2(16, 0x1000);
    vertex(0, x, 0, 0);
  }
};

// The normal's 0x800 passes both matrices unchanged, and 0x800 / 16 = 0x80 for NCS. NCCS halves it
// through R = 0x80, giving 0x40.
TEST_F(GteLighting, NormalColourCommands) {
  struct {
    const char* name;
    uint32_t command;
    uint32_t rgb2;
  } cases[] = {
      {"NCS pushes the light colour", NCS, 0x00000080},
      {"NCCS multiplies by RGBC", NCCS, 0x00000040},
      {"NCT lights vertex 2 last", NCT, 0x00000080},
  };
  for (auto c : cases) {
    ctx = CPUState{};
    single_light(0x800);
    vertex(2, 0x800, 0, 0);
    mtc2(6, 0x00000080);  // R = 0x80 (one half of 255 in the colour product)
    cmd(c.command | GTE_SF);
    EXPECT_EQ(mfc2(22), c.rgb2) << c.name;
    EXPECT_EQ(flag(), 0u) << c.name;
  }
}

// Here m = 0x800 and FC - m = -0x800, so the sum is 0. Clamping that difference to 0 under lm
// would leave 0x800.
TEST_F(GteLighting, NcdsIntermediateMayBeNegativeUnderLm) {
  single_light(0x1000);
  mtc2(6, 0x00000080);
  mtc2(8, 0x1000);  // IR0: all the way to the far colour (0)
  cmd(NCDS | GTE_SF | GTE_LM);
  EXPECT_EQ(mac(1), 0) << "m + (FC - m) with the negative intermediate kept";
  EXPECT_EQ(mfc2(22) & 0xFF, 0u);
}

TEST_F(GteLighting, ColourColourAddsTheBackground) {
  ctc2(13, 0x100);  // RBK
  ctc2(16, 0x1000);  // LR1
  mtc2(6, 0x00000080);
  ir(0, 0x800, 0, 0);
  cmd(CC | GTE_SF);
  EXPECT_EQ(mac(1), 0x480) << "R * (BK + LR1 * IR1)";
  EXPECT_EQ(mfc2(22), 0x48u);
}

class GteMatrix : public GteColour {};

TEST_F(GteMatrix, MvmvaFarColourTranslationFlagsIrEvenWhenInRange) {
  ctc2(0, 0x7FFF);  // RT11
  vertex(0, 0x7FFF, 0, 0);
  // 0x7FFF * 0x7FFF >> 12 = 0x3FFF0 is too large for IR1 and raises its flag, although the result
  // comes from the other columns, which are 0.
  cmd(MVMVA | GTE_SF | (0u << 17) | (0u << 15) | (2u << 13));
  EXPECT_EQ(mac(1), 0) << "the first column is dropped from the result";
  EXPECT_EQ(mfc2(9), 0u);
  EXPECT_EQ(flag() & (FLAG_IR1 | FLAG_ERROR), FLAG_IR1 | FLAG_ERROR);
}

TEST_F(GteMatrix, MvmvaFixedMatrixThree) {
  mtc2(6, 0x10);       // R = 0x10: first row (-0x100, 0x100, IR0)
  ctc2(1, 0x100);      // RT13
  ctc2(2, 0x200);      // RT22
  ir(0x800, 0x1000, 0x2000, 0x1000);
  // Row one gives -0x100 + 0x200 + 0x800 = 0x900. Rows two and three repeat RT13 and RT22, each
  // times 1 + 2 + 1 = 4.
  cmd(MVMVA | GTE_SF | (3u << 17) | (3u << 15) | (3u << 13));
  EXPECT_EQ(mac(1), 0x900);
  EXPECT_EQ(mac(2), 0x400);
  EXPECT_EQ(mac(3), 0x800);
}

TEST_F(GteMatrix, MvmvaTranslationAndVectorSelection) {
  ctc2(8, 0x1000);     // L11
  ctc2(13, 5);         // RBK
  vertex(1, 7, 0, 0);
  cmd(MVMVA | GTE_SF | (1u << 17) | (1u << 15) | (1u << 13));
  EXPECT_EQ(mac(1), 12) << "L * V1 + BK";
}

TEST_F(GteMatrix, SquareAndOuterProduct) {
  ir(0, 3, -4, 0x200);
  // Without sf the squares are not shifted: 0x200 squared is 0x40000, which saturates IR3, and
  // that flag does not raise the summary bit.
  cmd(SQR);
  EXPECT_EQ(mac(1), 9);
  EXPECT_EQ(mac(2), 16);
  EXPECT_EQ(mac(3), 0x40000);
  EXPECT_EQ(mfc2(11), 0x7FFFu);
  EXPECT_EQ(flag(), FLAG_IR3);

  ctc2(0, 1);  // RT11 = 1
  ctc2(2, 2);  // RT22 = 2
  ctc2(4, 3);  // RT33 = 3
  ir(0, 4, 5, 6);
  cmd(OP);
  EXPECT_EQ(mac(1), 6 * 2 - 5 * 3);
  EXPECT_EQ(mac(2), 4 * 3 - 6 * 1);
  EXPECT_EQ(mac(3), 5 * 1 - 4 * 2);
}

}  // namespace
