// The voice engine: block decode and loop flags, end flags, pitch stepping, the ADSR envelope, the Gaussian table and
// the noise generator, each against values computed by hand from the console's rules.
#include "cdrom_spu/spu_fixture.h"

using namespace spu_test;

namespace {

// Runs voices a few frames at a time and compares their internal state with values worked out by
// hand. The tests put blocks in sound RAM, set a voice's registers, key it on and step with
// frames(). Much of the timing follows from one rule: a block holds 28 samples and the next is
// fetched by the sample after them, so at pitch 0x1000 the fetches fall on samples 1, 29 and 57.
// SpuEnvelope builds on this class to record the level sample by sample.
class SpuVoiceTest : public SpuTest {
 protected:
  void SetUp() override {
    SpuTest::SetUp();
    w(kSpucnt, 0x8000);
  }
  static const SpuVoice& v0() { return g_spu.voices[0]; }
};

TEST_F(SpuVoiceTest, HeaderShiftAbove12AndFilterAbove4AreClamped) {
  ram(0x1000, block_all(0x00, 0x00, 7));  // 28672 each: a large filter history for the next block
  // The header 0x5D asks for shift 13 and filter 5, both out of range. The expected samples are
  // the bare nibbles, 7 and -8, so nothing of the 28672 history is mixed in.
  std::vector<uint8_t> b = block_all(0x5D, 0x00, 0);
  // The low nibble is decoded first, which puts 7 at the even samples and -8 at the odd ones.
  for (int i = 2; i < 16; i++) b[i] = 0x87;  // nibbles 7, -8
  ram(0x1010, b);
  voice(0, 0x1000, 0x1000, 0, 0);
  key_on(1);
  frames(1);
  EXPECT_EQ(v0().samples[27], 28672);
  frames(28);
  ASSERT_EQ(v0().cur_addr, 0x1020u) << "the second block was fetched";
  for (int i = 0; i < 28; i++)
    ASSERT_EQ(v0().samples[i], (i & 1) ? -8 : 7) << "sample " << i << ": shift 12 and no filter history";
  // The end of the previous block stays available after the new one is decoded.
  EXPECT_EQ(v0().prev_tail[2], 28672);
}

TEST_F(SpuVoiceTest, LoopEndWithRepeatJumpsAndRecordsEndLoop) {
  ram(0x1000, block(0x00, 0x04));  // loop start: the repeat address becomes 0x1000
  ram(0x1010, block(0x00, 0x03));  // loop end + repeat
  voice(0, 0x1000, 0x1000, 0x000F, 0);
  key_on(1);
  frames(1);
  EXPECT_EQ(r(voice_reg(0, SPU_VR_REPEAT)), 0x200u) << "a loop-start block sets the repeat register";
  // 1 + 55 = 56 samples use up both blocks exactly; the jump waits for the next sample.
  frames(55);
  EXPECT_TRUE(events_of(SPU_EVENT_END_LOOP).empty());
  frames(1);
  auto e = events_of(SPU_EVENT_END_LOOP);
  ASSERT_EQ(e.size(), 1u) << "the 57th sample fetches after the loop-end block";
  EXPECT_EQ(e[0].addr, 0x1000u);
  // The voice jumped to 0x1000 and fetched that block at once, so the address already points one
  // block past it.
  EXPECT_EQ(v0().cur_addr, 0x1010u);
  EXPECT_EQ(v0().active, 1);
  EXPECT_NE(v0().env_phase, 3u);
}

TEST_F(SpuVoiceTest, LoopEndWithoutRepeatStopsTheVoiceInTheSameSample) {
  ram(0x1000, block_all(0x00, 0x01, 3));
  voice(0, 0x1000, 0x1000, 0x000F, 0);
  // The block has no loop-start flag, so this value stays in force: 0x300 * 8 = 0x1800. The
  // stopped voice still goes there and fetches a block, which leaves its address at 0x1810.
  w(voice_reg(0, SPU_VR_REPEAT), 0x300);
  key_on(1);
  frames(28);
  ASSERT_EQ(v0().active, 1);
  ASSERT_GT(v0().env_level, 0u);
  frames(1);
  EXPECT_EQ(v0().active, 0) << "inactive in the sample that fetched after the end block";
  EXPECT_EQ(v0().env_level, 0u);
  EXPECT_EQ(v0().env_phase, 3u);
  auto e = events_of(SPU_EVENT_END_STOP);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].addr, 0x1800u) << "the voice went to its repeat address";
  EXPECT_EQ(v0().cur_addr, 0x1810u);
}

TEST_F(SpuVoiceTest, EndFlagIsSetAtTheStartOfTheLoopEndBlock) {
  ram(0x1000, block(0x00, 0x00));
  ram(0x1010, block(0x00, 0x03));
  voice(0, 0x1000, 0x1000, 0x000F, 0);
  key_on(1);
  frames(28);
  EXPECT_EQ(r(kEndxLo) & 1u, 0u);
  frames(1);
  EXPECT_EQ(r(kEndxLo) & 1u, 1u) << "set when the block is fetched, not when it ends";
  // No frame runs after this, so the flag is cleared by the key-on itself and not by a later
  // fetch.
  key_on(1);
  EXPECT_EQ(r(kEndxLo) & 1u, 0u) << "key on clears it";
}

TEST_F(SpuVoiceTest, AnInactiveVoiceWithAPitchKeepsFetchingBlocks) {
  ram(0x1000, block(0x00, 0x00));
  ram(0x1010, block(0x00, 0x01));
  voice(0, 0x1000, 0x1000, 0, 0);
  key_on(1);
  key_off(1);  // release from level 0: inactive after the first sample
  frames(1);
  ASSERT_EQ(v0().active, 0);
  w(kIrqAddr, 0x1010 / 8);
  // Points the transfer address at 0x20000, far from the interrupt address, so a match can come
  // from the voice's fetch alone.
  w(kTransferAddr, 0x4000);
  w(kSpucnt, 0x8040);
  // Cleared after the interrupt is armed, so bit 9 can be set just by the frames that follow.
  i_stat = 0;
  // With the one sample already run this reaches sample 29, which fetches the block at 0x1010.
  frames(28);
  EXPECT_EQ(r(kEndxLo) & 1u, 1u) << "the end flag comes from a voice that no longer plays";
  EXPECT_EQ(i_stat & 0x200u, 0x200u) << "its fetch takes part in the interrupt check";
  EXPECT_TRUE(events_of(SPU_EVENT_END_STOP).empty()) << "nothing is recorded for an inactive voice";
  w(voice_reg(0, SPU_VR_PITCH), 0);
  const uint32_t at = v0().cur_addr;
  frames(100);
  EXPECT_EQ(v0().cur_addr, at) << "at pitch 0 with samples left it does not run";
}

TEST_F(SpuVoiceTest, PitchSteps) {
  voice(0, 0x1000, 0x1000, 0, 0);
  key_on(1);
  for (int k = 1; k <= 27; k++) {
    frames(1);
    ASSERT_EQ(v0().index, k) << "pitch 0x1000 plays one source sample per output sample";
  }
  voice(1, 0x1000, 0x3FFF, 0, 0);
  key_on(2);
  int last = 0;
  for (int k = 1; k <= 7; k++) {
    frames(1);
    const int idx = g_spu.voices[1].index;
    // The step is just under 4: k = 1 gives 16383 >> 12 = 3, k = 2 gives 32766 >> 12 = 7, and k =
    // 7 gives 27, the block's last sample.
    EXPECT_EQ(idx, (k * 0x3FFF) >> 12) << "sample " << k;
    EXPECT_TRUE(idx - last == 3 || idx - last == 4) << "steps of 3 or 4 at pitch 0x3FFF";
    last = idx;
  }
  frames(1);
  EXPECT_EQ(g_spu.voices[1].index, 28) << "the index stops at the block's end";
  // 8 * 16383 = 131064, less the 28 steps taken (114688), leaves 16376: three whole steps and a
  // fraction of 4088. Dropping the whole steps at the block's end would make the voice play too
  // slowly.
  EXPECT_EQ(g_spu.voices[1].pitch_counter, uint32_t(8 * 0x3FFF - 28 * 0x1000)) << "whole steps wait for the next block";
}

class SpuEnvelope : public SpuVoiceTest {
 protected:
  // Keys voice 0 on and notes its level, and on request its phase, after each of n samples. The
  // phases are 0 attack, 1 decay, 2 sustain and 3 release. The voice is left running, so a caller
  // can key it off and go on.
  std::vector<int> levels(uint16_t adsr1, uint16_t adsr2, int n, std::vector<int>* phases = nullptr) {
    voice(0, 0x1000, 0x1000, adsr1, adsr2);
    key_on(1);
    std::vector<int> out;
    for (int i = 0; i < n; i++) {
      frames(1);
      out.push_back(v0().env_level);
      if (phases) phases->push_back(v0().env_phase);
    }
    return out;
  }
};

TEST_F(SpuEnvelope, AFullAttackSwitchesAtTheNextSampleAndTakesItsFirstDecayStep) {
  // Attack rate 0: +7 << 11 a sample. Decay shift 0: rate 0, (-8 << 11) x L >> 15 = -16384 at L = 0x7FFF.
  std::vector<int> ph;
  // The third step would reach 43008 and is held at 32767, still in phase 0. The fourth sample
  // changes to decay and steps at once: 32767 - 16384 = 16383.
  EXPECT_EQ(levels(0x0000, 0x0000, 4, &ph), (std::vector<int>{14336, 28672, 32767, 16383}));
  EXPECT_EQ(ph, (std::vector<int>{0, 0, 0, 1}));
}

TEST_F(SpuEnvelope, SustainLevel15LeavesDecayAfterItsFirstStep) {
  std::vector<int> ph;
  levels(0x000F, 0x0000, 4, &ph);
  // Decay ends at the sustain level, which for 15 is the top of the range. The first decay step
  // already lands below it, so phase 1 is not seen between samples.
  EXPECT_EQ(ph, (std::vector<int>{0, 0, 0, 2}));
}

TEST_F(SpuEnvelope, ExponentialAttackSlowsFourfoldAbove0x6000) {
  // 28672 is above 0x6000, so the next step of 14336 takes four samples: the level stands still
  // for three and is then held at 32767.
  EXPECT_EQ(levels(0x8000, 0x0000, 6), (std::vector<int>{14336, 28672, 28672, 28672, 28672, 32767}));
}

TEST_F(SpuEnvelope, ReleaseReachingZeroEndsTheVoice) {
  levels(0x000F, 0x0000, 3);  // attack to 0x7FFF
  key_off(1);
  frames(1);
  EXPECT_EQ(v0().env_level, 16383u) << "release shift 0: -16384 a sample";
  EXPECT_EQ(v0().active, 1);
  // A second step of -16384 from 16383 would go below zero; the level stops at 0, and that is what
  // ends the voice.
  frames(1);
  EXPECT_EQ(v0().env_level, 0u);
  EXPECT_EQ(v0().active, 0);
}

TEST(SpuGaussian, TheFourTapsOfEveryFractionSumTo32640) {
  for (int i = 0; i < 256; i++) {
    // The four entries lie 256 apart or mirrored, so fractions i and 255 - i use the same four.
    // The limits allow a rounding error of 1 either way.
    const int sum = g_spu_gauss[0xFF - i] + g_spu_gauss[0x1FF - i] + g_spu_gauss[0x100 + i] + g_spu_gauss[i];
    EXPECT_GE(sum, 32639) << "fraction " << i;
    EXPECT_LE(sum, 32641) << "fraction " << i;
  }
  EXPECT_EQ(g_spu_gauss[0], -1);
  EXPECT_EQ(g_spu_gauss[511], 22963);
}

TEST_F(SpuVoiceTest, NoiseChangesAtTheFirstSampleThenEvery32768) {
  EXPECT_EQ(g_spu.noise_lfsr, 0u);
  frames(1);
  EXPECT_EQ(g_spu.noise_lfsr, 1u) << "0 shifts in a 1 (the feedback is inverted)";
  // Together with the first frame this makes 32768 frames, one short of the next change at frame
  // 32769.
  frames(32767);
  EXPECT_EQ(g_spu.noise_lfsr, 1u);
  frames(1);
  EXPECT_EQ(g_spu.noise_lfsr, 3u) << "next change 32768 samples later at step 0, shift 0";
}

TEST_F(SpuVoiceTest, ANoiseVoicePlaysTheGeneratorsLevelAtItsEnvelope) {
  // Noise shift 15: the level changes every frame; the voice hears it before the frame's noise step.
  w(kSpucnt, 0x8000 | (15 << 10));
  // Voice 0 takes its samples from the noise generator, so the contents of its blocks do not
  // matter here.
  w(kNonLo, 1);
  voice(0, 0x1000, 0x1000, 0x000F, 0x0000, 0x3FFF, 0x3FFF);
  w(kMainVolL, 0x3FFF);
  key_on(1);
  frames(3);  // attack to 0x7FFF
  // Set right before the frame under test, because at this noise rate an earlier value would
  // already have been shifted away.
  g_spu.noise_lfsr = 0x4001;
  frames(1);
  // (0x4001 x 0x7FFF) >> 15 = 0x4000 enveloped; (0x7FFE x 0x4000) >> 15 = 0x3FFF into the voice sum.
  EXPECT_EQ(g_spu_voice_sum[0][0], 0x3FFF);
}

}  // namespace
