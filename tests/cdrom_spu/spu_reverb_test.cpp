// The reverb unit: buffer addressing and wrap, one step computed by hand, the all-pass read after its write, the
// disabled unit that only listens, and the mixer's half-rate hold and average.
#include "cdrom_spu/spu_fixture.h"

using namespace spu_test;

namespace {

class SpuReverb : public SpuTest {
 protected:
  static void rv(uint32_t index, uint16_t value) { w(reverb_reg(index), value); }
};

TEST_F(SpuReverb, OneStepWithAFewRegistersMatchesTheHandComputation) {
  // Work area 0x70000-0x7FFFF. Registers left 0 put the right side's and the different-side taps at the position
  // itself (0x70000) and one sample before it (wrapping to 0x7FFFE): those accesses see each other's writes.
  w(kMbase, 0xE000);
  rv(SPU_REG_VLIN, 0x4000);
  rv(SPU_REG_VRIN, 0x2000);
  rv(SPU_REG_VIIR, 0x6000);
  rv(SPU_REG_VWALL, 0x3000);
  rv(SPU_REG_MLSAME, 0x10);
  rv(SPU_REG_DLSAME, 0x20);
  rv(SPU_REG_VCOMB1, 0x5000);
  rv(SPU_REG_MLCOMB1, 0x10);  // reads what the same-side reflection just wrote
  rv(SPU_REG_MRCOMB1, 0x30);
  rv(SPU_REG_VAPF1, 0x2000);
  rv(SPU_REG_DAPF1, 0x4);
  rv(SPU_REG_MLAPF1, 0x40);
  rv(SPU_REG_VAPF2, 0x1000);
  rv(SPU_REG_DAPF2, 0x2);
  rv(SPU_REG_MLAPF2, 0x50);
  w(kRevVolL, 0x7000);
  w(kRevVolR, 0x7FFF);
  set_ram16(0x7007E, 1000);   // [mLSAME - 2]
  set_ram16(0x70100, 2000);   // [dLSAME]
  set_ram16(0x70180, -3000);  // [mRCOMB1]
  set_ram16(0x701E0, 500);    // [mLAPF1 - dAPF1]
  set_ram16(0x70270, -700);   // [mLAPF2 - dAPF2]

  spu_reverb_step(10000, -8000, true);

  // Lin = 5000, Rin = -2000.
  // [mLSAME]   = 1000 + (0x6000 x (5000 + 750 - 1000)) >> 15                 = 4562
  // [0x70000]  = right same side: (0x6000 x -2000) >> 15                       = -1500,
  //              different side left: (0x6000 x (5000 + (0x3000 x -1500 >> 15))) >> 15 = 3327,
  //              different side right: (0x6000 x (-2000 + 1247)) >> 15           = -565,
  //              all-pass 1 right: -1875, all-pass 2 right: -469.
  // L = (0x5000 x 4562) >> 15 = 2851; all-pass 1: 2851 - 125 = 2726; all-pass 2: 681 + 500 + 88 = 1269.
  // R = (0x5000 x -3000) >> 15 = -1875; all-pass 2: (0x2000 x -1875) >> 15 = -469.
  EXPECT_EQ(ram16(0x70080), 4562);
  EXPECT_EQ(ram16(0x70200), 2726);
  EXPECT_EQ(ram16(0x70280), 1269);
  EXPECT_EQ(ram16(0x70000), -469);
  EXPECT_EQ(g_spu.rev_out_l, -475) << "(0x7000 x (-700 + 158)) >> 15";
  EXPECT_EQ(g_spu.rev_out_r, -59) << "(0x7FFF x -59) >> 15";
  EXPECT_EQ(g_spu.rev_cur, 0x70002u);
  EXPECT_EQ(ram16(0x7007E), 1000) << "taps that are only read keep their values";
}

TEST_F(SpuReverb, PositionWrapsWithinTheWorkArea) {
  w(kSpucnt, 0x8080);
  w(kMbase, 0);
  g_spu.rev_cur = 0x7FFFE;
  frames(2);  // one step
  EXPECT_EQ(g_spu.rev_cur, 0u) << "mBASE 0: the whole of sound RAM, wrapping from 0x7FFFE to 0";

  w(kMbase, 0xFFFF);
  EXPECT_EQ(g_spu.rev_cur, 0x7FFF8u);
  std::vector<uint32_t> seen;
  for (int i = 0; i < 5; i++) {
    frames(2);
    seen.push_back(g_spu.rev_cur);
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x7FFFA, 0x7FFFC, 0x7FFFE, 0x7FFF8, 0x7FFFA})) << "mBASE 0xFFFF: 8 bytes";
}

TEST_F(SpuReverb, AllPassWithZeroDelayReadsBackTheValueJustWritten) {
  w(kMbase, 0x8000);
  rv(SPU_REG_VCOMB1, 0x7FFF);
  rv(SPU_REG_MLCOMB1, 0x100);
  rv(SPU_REG_MLAPF1, 0x200);
  rv(SPU_REG_MLAPF2, 0x300);
  w(kRevVolL, 0x7FFF);
  set_ram16(0x40800, 0x4000);
  spu_reverb_step(0, 0, true);
  // L = 16383 goes through both all-pass stages unchanged only if each stage's second read sees its own write.
  EXPECT_EQ(ram16(0x41000), 16383);
  EXPECT_EQ(ram16(0x41800), 16383);
  EXPECT_EQ(g_spu.rev_out_l, 16382);
}

TEST_F(SpuReverb, DisabledItWritesNothingAndKeepsSoundingTheOldBuffer) {
  w(kMbase, 0x8000);
  rv(SPU_REG_VLIN, 0x7FFF);
  rv(SPU_REG_VIIR, 0x7FFF);
  rv(SPU_REG_MLAPF2, 0x300);
  rv(SPU_REG_MLSAME, 0x40);
  w(kRevVolL, 0x7FFF);
  for (uint32_t a = 0x40000; a < 0x80000; a += 2) set_ram16(a, int16_t((a * 7) & 0xFFFF));
  std::vector<uint8_t> before(g_spu.spu_ram, g_spu.spu_ram + SPU_RAM_BYTES);
  for (uint32_t k = 0; k < 100; k++) {
    spu_reverb_step(20000, 20000, false);
    // With vAPF2 = 0 and dAPF2 = 0 the output is (vLOUT x [mLAPF2]) >> 15 at this step's position.
    const int32_t held = ram16(0x40000 + 2 * k + 0x1800);
    ASSERT_EQ(g_spu.rev_out_l, (0x7FFF * held) >> 15) << "step " << k;
  }
  EXPECT_TRUE(std::memcmp(before.data(), g_spu.spu_ram, SPU_RAM_BYTES) == 0) << "the disabled unit wrote to RAM";
  EXPECT_EQ(g_spu.rev_cur, 0x40000u + 200);
}

TEST_F(SpuReverb, TheMixerRunsItAtHalfRateWithHoldAndAverage) {
  w(kSpucnt, 0x8085);  // enabled, CD audio heard and sent to reverb, reverb on
  w(kMainVolL, 0x3FFF);
  w(kCdVolL, 0x7FFF);
  w(kMbase, 0x8000);
  rv(SPU_REG_VLIN, 0x7FFF);
  rv(SPU_REG_VIIR, 0x7FFF);
  rv(SPU_REG_MLSAME, 0x10);
  const int16_t cd[4] = {1000, 0, 3000, 0};
  spu_cd_audio_push(cd, 2);
  g_spu.rev_out_l = 2000;  // what the previous step left; vLOUT 0 makes this step's output 0

  frames(1);
  EXPECT_EQ(g_spu.rev_in_hold_l, 999) << "phase 0 holds the send: (1000 x 0x7FFF) >> 15";
  frames(1);
  // The step's input is (2999 + 999) >> 1 = 1999: [mLSAME] = (0x7FFF x ((0x7FFF x 1999) >> 15)) >> 15.
  EXPECT_EQ(ram16(0x40080), 1997);
  frames(1);
  auto out = pop_all();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(left(out[0]), 2998) << "phase 0 hears the last output as it stands: 0x7FFE x (999 + 2000)";
  EXPECT_EQ(left(out[1]), 3998) << "phase 1 hears the average of the old and new output: 0x7FFE x (2999 + 1000)";
  EXPECT_EQ(left(out[2]), 0) << "then the new output, 0";
}

}  // namespace
