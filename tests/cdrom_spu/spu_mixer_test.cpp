// The mixer: voice and main volumes, clamps, the CD input path and the capture buffers, the SPU-disabled frame,
// the output gate, the PCM overlay and the output ring's overflow.
#include "cdrom_spu/spu_fixture.h"

using namespace spu_test;

namespace {

class SpuMixer : public SpuTest {
 protected:
  // Voice v plays the noise generator at envelope 0x7FFF held by a sustain that never steps.
  static void noise_voice(uint32_t v, uint16_t vol_l, uint16_t vol_r) {
    voice(v, 0x1000, 0x1000, 0x000F, 0x7FC0 /* sustain decreasing, rate 0x7F */, vol_l, vol_r);
    // The noise bits already set are read back and kept, so a second call adds its voice to the
    // first. Only the low register is touched, which limits v to 0-15.
    w(kNonLo, r(kNonLo) | (1u << v));
    key_on(1u << v);
    // Key on starts the attack from level 0, so the full level and the sustain phase (2) have to
    // be forced after it.
    g_spu.voices[v].env_level = 0x7FFF;
    g_spu.voices[v].env_phase = 2;
  }
};

TEST_F(SpuMixer, MainVolumeMinus0x8000OnAFullScaleNegativeMixClampsTo0x7FFF) {
  w(kSpucnt, 0x8000);
  w(kMainVolL, 0x4000);  // -0x8000
  w(kMainVolR, 0x3FFF);
  noise_voice(0, 0x3FFF, 0x3FFF);
  noise_voice(1, 0x3FFF, 0x3FFF);
  // As a signed 16-bit sample 0x8000 is -0x8000, the most negative value the noise generator can
  // give a voice.
  g_spu.noise_lfsr = 0x8000;
  frames(1);
  // Each voice: (-0x8000 x 0x7FFF) >> 15 = -32767, then (0x7FFE x -32767) >> 15 = -32766; together clamped to -0x8000.
  EXPECT_EQ(g_spu_voice_sum[0][0], -0x8000);
  auto out = pop_all();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(left(out[0]), 0x7FFF) << "(-0x8000 x -0x8000) >> 15 is clamped, not wrapped";
  EXPECT_EQ(right(out[0]), -32766) << "(0x7FFE x -0x8000) >> 15";
}

TEST_F(SpuMixer, MainVolumeIsTakenBeforeItsSweepStepVoiceVolumesAfter) {
  w(kSpucnt, 0x8000);
  w(kMainVolL, 0x8000);  // sweep, linear, increasing, rate 0: +14336 a sample, from 0
  noise_voice(0, 0x8000, 0x0000);
  // 0x4001 and not 0x4000, because the envelope rounds down: (16385 x 32767) >> 15 = 16384,
  // exactly the 0x4000 that the expected sum starts from.
  g_spu.noise_lfsr = 0x4001;
  frames(1);
  // The voice is mixed at its stepped volume 14336: (14336 x 0x4000) >> 15 = 7168.
  EXPECT_EQ(g_spu_voice_sum[0][0], 7168);
  auto out = pop_all();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(left(out[0]), 0) << "the main volume of the first sample is its level before the step: 0";
  EXPECT_EQ(g_spu.sweep_main_env[0].level, 14336);
}

// SPUCNT is not written here, so the enable bit (bit 15) stays clear. Frames are still counted and
// queued as zeros, which keeps the output in step with the guest clock.
TEST_F(SpuMixer, ADisabledSpuGivesSilenceAndLeavesItsStateAlone) {
  const int16_t cd[4] = {1000, -2000, 3000, 4000};
  spu_cd_audio_push(cd, 2);
  w(kMainVolL, 0x3FFF);
  voice(0, 0x1000, 0x1000, 0, 0);
  key_on(1);
  // A non-zero reverb output with the left main volume up: if the disabled frame still added the
  // reverb return, the zeros expected below would not come out.
  g_spu.rev_out_l = 1234;
  const uint32_t rev_cur = g_spu.rev_cur;
  frames(10);
  auto out = pop_all();
  ASSERT_EQ(out.size(), 10u);
  for (uint32_t f : out) EXPECT_EQ(f, 0u);
  EXPECT_EQ(spu_cd_frame_count(), 2) << "the CD input is not drained";
  EXPECT_EQ(g_spu.capture_pos, 0u);
  EXPECT_EQ(g_spu.noise_lfsr, 0u);
  EXPECT_EQ(g_spu.rev_cur, rev_cur);
  EXPECT_EQ(g_spu.rev_phase, 0u);
  // 28 is the index key on leaves behind, meaning a block must be decoded first. A voice that had
  // run for ten frames would have moved off it.
  EXPECT_EQ(g_spu.voices[0].index, 28) << "no voice ran";
  EXPECT_EQ(g_spu_mix.render_frames, 10u);
}

// SPUCNT bit 0 is clear, so CD audio is not mixed although both volumes are up. One pair is still
// taken per frame, and the capture holds it before the CD volume: 1000 is stored, where (1000 x
// 0x7FFF) >> 15 would be 999.
TEST_F(SpuMixer, CdAudioOffIsConsumedAndCapturedButNotHeard) {
  w(kSpucnt, 0x8000);
  w(kMainVolL, 0x3FFF);
  w(kMainVolR, 0x3FFF);
  w(kCdVolL, 0x7FFF);
  w(kCdVolR, 0x7FFF);
  const int16_t cd[4] = {1000, -2000, 3000, 4000};
  spu_cd_audio_push(cd, 2);
  frames(1);
  EXPECT_EQ(spu_cd_frame_count(), 1);
  EXPECT_EQ(ram16(0x000), 1000);
  EXPECT_EQ(ram16(0x400), -2000);
  EXPECT_EQ(pop_all(), (std::vector<uint32_t>{0u}));
  frames(1);
  EXPECT_EQ(ram16(0x002), 3000) << "the capture position moved on";
  EXPECT_EQ(ram16(0x402), 4000);
}

TEST_F(SpuMixer, CdVolumesAreTakenAsTheyStand) {
  w(kSpucnt, 0x8001);
  w(kMainVolL, 0x3FFF);
  w(kMainVolR, 0x3FFF);
  w(kCdVolL, 0x4000);
  w(kCdVolR, 0x2000);
  const int16_t cd[2] = {0x4000, 0x4000};
  spu_cd_audio_push(cd, 1);
  frames(1);
  // CD: (0x4000 x 0x4000) >> 15 = 0x2000 and 0x1000; main 0x7FFE: 8191 and 4095 (doubled CD volumes would be 0x3FFE).
  auto out = pop_all();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(left(out[0]), 8191);
  EXPECT_EQ(right(out[0]), 4095);
}

TEST_F(SpuMixer, VoicesOneAndThreeAreCaptured) {
  w(kSpucnt, 0x8000);
  noise_voice(1, 0x3FFF, 0x3FFF);
  noise_voice(3, 0x3FFF, 0x3FFF);
  g_spu.noise_lfsr = 0x4001;
  frames(1);
  // The voice volume 0x3FFF stands for 0x7FFE and would turn 0x4000 into 16383, so an exact 0x4000
  // shows that the capture comes before the volume.
  EXPECT_EQ(ram16(0x800), 0x4000) << "the enveloped voice sample, before its volume";
  EXPECT_EQ(ram16(0xC00), 0x4000);
}

// These statics outlive a test, so a test that installs test_gate must set s_gate_answer before it
// lets time run.
uint64_t s_gate_args[3];
int s_gate_answer;
int test_gate(uint64_t elapsed, uint64_t frames, uint64_t before) {
  s_gate_args[0] = elapsed;
  s_gate_args[1] = frames;
  s_gate_args[2] = before;
  return s_gate_answer;
}

TEST_F(SpuMixer, AGateAnsweringNonZeroKeepsFramesOutOfTheRingOnly) {
  w(kSpucnt, 0x8000);
  spu_set_output_gate(test_gate);
  s_gate_answer = 1;
  // 1600 cycles are two frames of 768 and 64 left over. The gate is told the raw 1600, but the
  // clock moves on by 1536 only.
  advance(1600);
  spu_catch_up();
  EXPECT_EQ(s_gate_args[0], 1600u);
  EXPECT_EQ(s_gate_args[1], 2u);
  EXPECT_EQ(s_gate_args[2], 0u);
  EXPECT_EQ(g_spu_mix.render_frames, 2u) << "the frames were mixed";
  EXPECT_EQ(spu_output_available(), 0u) << "but not queued";
  EXPECT_EQ(g_spu.capture_pos, 4u) << "state advanced";
  s_gate_answer = 0;
  frames(1);
  EXPECT_EQ(spu_output_available(), 1u);
  EXPECT_EQ(s_gate_args[2], 1536u) << "the clock before: two whole frames after 0";
}

uint16_t s_overlay_counter;
void counting_overlay(int16_t* f, uint64_t count) {
  // Only the left sample is written, so a popped frame carries its own number there and shows
  // which frames were lost. The counter restarts at 0 in the tests that check those numbers.
  for (uint64_t i = 0; i < count; i++) f[2 * i] = int16_t(s_overlay_counter++);
}

TEST_F(SpuMixer, AFullRingDropsTheOldestFrame) {
  s_overlay_counter = 0;
  spu_set_pcm_overlay(counting_overlay);
  // The drop count is cumulative and survives spu_init, so the test compares with the value before
  // and not with 1.
  const uint64_t drops = spu_output_overflow_drops();
  frames(16385);
  EXPECT_EQ(spu_output_available(), 16384u);
  EXPECT_EQ(spu_output_overflow_drops(), drops + 1);
  auto out = pop_all();
  EXPECT_EQ(left(out.front()), 1) << "frame 0 was dropped";
  EXPECT_EQ(left(out.back()), 16384);
}

TEST_F(SpuMixer, PopDropAndFlush) {
  s_overlay_counter = 0;
  spu_set_pcm_overlay(counting_overlay);
  frames(10);
  // Ten frames numbered 0-9: the first pop takes 0-2, the drop removes 3 and 4, the second pop
  // takes 5-8. Frame 9 is left, and dropping 100 simply empties the ring.
  uint32_t buf[4];
  EXPECT_EQ(spu_output_pop(buf, 3), 3u);
  EXPECT_EQ(left(buf[2]), 2);
  spu_output_drop(2);
  EXPECT_EQ(spu_output_pop(buf, 4), 4u);
  EXPECT_EQ(left(buf[0]), 5);
  spu_output_drop(100);
  EXPECT_EQ(spu_output_available(), 0u);
  frames(3);
  spu_output_flush();
  EXPECT_EQ(spu_output_available(), 0u);
}

TEST_F(SpuMixer, ResetKeepsTheGateTheOverlayAndTheDropCount) {
  spu_set_output_gate(test_gate);
  s_gate_answer = 0;
  s_overlay_counter = 0;
  spu_set_pcm_overlay(counting_overlay);
  // Six frames more than the 16384 the ring holds, so the drop count is not zero when the reset
  // comes.
  frames(16390);
  const uint64_t drops = spu_output_overflow_drops();
  spu_init();
  EXPECT_EQ(spu_output_available(), 0u);
  EXPECT_EQ(spu_output_overflow_drops(), drops);
  EXPECT_EQ(g_spu_mix.render_frames, 0u);
  spu_catch_up();  // the clock starts afresh here
  // Cleared so that the 2 checked below can only come from a gate call made after the reset.
  s_gate_args[1] = 0;
  frames(2);
  EXPECT_EQ(s_gate_args[1], 2u) << "the gate is still installed";
  EXPECT_EQ(spu_output_available(), 2u);
}

}  // namespace
