// The shadow mixer and its verifier: the switch, silence, the gain calibration, degradation with its doubling
// re-entry requirement, and the CD/XA bypass.
#include <cmath>
#include <cstdlib>
#include <memory>

#include "cdrom_spu/spu_fixture.h"

using namespace spu_test;

namespace {

// An amplitude-modulated tone: its envelope changes over the 1024 windows of an evaluation.
float tone(uint64_t n) {
  // The modulation keeps the envelope between 0.15 and 0.95, so the peak is 0.3 x 0.95 = 0.285 and
  // even a shadow 1.25 times as loud stays below full scale. One cycle of it takes about 314000
  // frames, so it changes slowly across the windows.
  return float(0.3 * std::sin(double(n) * 0.125) * (0.55 + 0.4 * std::sin(double(n) * 2e-5)));
}

// One evaluation (65536 frames) of canonical `canon(n)` against shadow `shadow(n)`; returns the verdict.
template <class C, class S>
int evaluation(ShadowVerifier* v, uint64_t& n, C canon, S shadow) {
  // The verdict is 0 while nothing is decided, 1 for a good evaluation and 2 for a bad one. n is
  // taken by reference and runs on, so the next evaluation continues the signal instead of
  // repeating it. Both sides get the same sample.
  int r = 0;
  for (int i = 0; i < 65536; i++, n++) {
    const float c = canon(n), s = shadow(n);
    const int got = shadow_verifier_judge(v, c, c, s, s);
    if (got) r = got;
  }
  return r;
}

// A variable that is set wins over the request in both directions: "0" turns a requested 1 off and
// "yes" turns a requested 0 on. A word that is not recognised, such as "banana", counts as off.
// Only with the variable unset does the request decide.
TEST(SpuShadowSwitch, TheEnvironmentOverridesTheSetting) {
  struct Case {
    const char* value;  // null: unset
    int requested, on;
  } cases[] = {{"yes", 0, 1}, {"0", 1, 0}, {"True", 0, 1}, {"1", 0, 1}, {"on", 0, 1},
               {"banana", 1, 0}, {"", 1, 0}, {nullptr, 1, 1}, {nullptr, 0, 0}};
  for (const Case& c : cases) {
    if (c.value) setenv("PSX_AUDIO_SHADOW", c.value, 1);
    else unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(c.requested);
    EXPECT_EQ(spu_shadow_enabled(), c.on) << (c.value ? c.value : "(unset)") << " requested " << c.requested;
  }
  // The environment and the switch belong to the whole process, so both are put back for the tests
  // that run later.
  unsetenv("PSX_AUDIO_SHADOW");
  spu_shadow_set_enabled(0);
}

TEST(SpuShadowVerifier, ASilentTitleNeverDecides) {
  auto v = std::make_unique<ShadowVerifier>();
  shadow_verifier_init(v.get());
  uint64_t n = 0;
  // Four evaluations, as many as a mere level difference needs to become active, so silence is
  // shown not to add up to a decision.
  for (int e = 0; e < 4; e++)
    EXPECT_EQ(evaluation(v.get(), n, [](uint64_t) { return 0.0f; }, [](uint64_t) { return 0.0f; }), 0);
  EXPECT_EQ(v->active, 0u);
  EXPECT_EQ(v->window_count, 0u) << "each evaluation starts the windows again";
}

TEST(SpuShadowVerifier, AConsistentLevelDifferenceIsCalibratedThenTrusted) {
  auto v = std::make_unique<ShadowVerifier>();
  shadow_verifier_init(v.get());
  uint64_t n = 0;
  auto canon = [](uint64_t i) { return tone(i); };
  // The same shape at another level: the correlation is perfect and only the gain is off, which is
  // the case calibration may correct.
  auto loud = [](uint64_t i) { return 1.25f * tone(i); };
  // The first three evaluations return 0, neither good nor bad, while the level difference proves
  // steady. The gain stays at 1 until the third.
  EXPECT_EQ(evaluation(v.get(), n, canon, loud), 0);
  EXPECT_EQ(evaluation(v.get(), n, canon, loud), 0);
  EXPECT_FLOAT_EQ(v->gain, 1.0f);
  EXPECT_EQ(evaluation(v.get(), n, canon, loud), 0);
  EXPECT_NEAR(v->gain, 0.8f, 0.01f) << "the third evaluation calibrates: 1 / 1.25";
  EXPECT_EQ(v->calibrated, 1u);
  EXPECT_EQ(v->active, 0u);
  EXPECT_EQ(evaluation(v.get(), n, canon, loud), 1);
  EXPECT_EQ(v->active, 1u) << "the fourth activates";
  EXPECT_NEAR(v->last_correlation, 1.0f, 1e-3f);
}

TEST(SpuShadowVerifier, EachDegradationDoublesTheGoodEvaluationsNeededUpTo16) {
  auto v = std::make_unique<ShadowVerifier>();
  shadow_verifier_init(v.get());
  uint64_t n = 0;
  auto canon = [](uint64_t i) { return tone(i); };
  // Unrelated in shape at the same level: the envelope of a steady tone against a modulated one.
  auto wrong = [](uint64_t i) { return float(0.3 * 0.55 * std::sin(double(i) * 0.125)) * 1.2f; };
  // With matching levels no calibration is needed, and a fresh verifier asks for one good
  // evaluation only.
  ASSERT_EQ(evaluation(v.get(), n, canon, canon), 1);
  ASSERT_EQ(v->active, 1u);
  // The number needed starts at 1 and doubles with a degradation: 2, 4, 8, 16. The second 16 shows
  // the cap.
  for (uint32_t need : {2u, 4u, 8u, 16u, 16u}) {
    // A single bad evaluation returns 2, but the shadow is given up only after three in a row.
    for (int bad = 0; bad < 3; bad++) ASSERT_EQ(evaluation(v.get(), n, canon, wrong), 2) << "need " << need;
    ASSERT_EQ(v->active, 0u) << "three bad evaluations degrade";
    EXPECT_EQ(v->required_good, need);
    EXPECT_NE(std::string(v->message).find("driver variant or unsupported feature"), std::string::npos);
    for (uint32_t good = 1; good < need; good++) {
      // The verdict and the state are separate: a good evaluation returns 1 even while the shadow
      // is still waiting for enough of them.
      ASSERT_EQ(evaluation(v.get(), n, canon, canon), 1);
      ASSERT_EQ(v->active, 0u) << good << " of " << need;
    }
    ASSERT_EQ(evaluation(v.get(), n, canon, canon), 1);
    ASSERT_EQ(v->active, 1u) << "back after " << need;
  }
  EXPECT_EQ(v->degrade_count, 5u);
}

// spu_shadow_process on hand-made taps: one voice slot holding the tone's sample, full envelope and unit volumes.
class SpuShadowProcess : public SpuTest {
 protected:
  uint64_t n = 0;
  void SetUp() override {
    // The variable would override the switch, so it is cleared first. The switch must be on before
    // the base set-up, because spu_init resets the shadow mixer only then.
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(1);
    SpuTest::SetUp();  // spu_init resets the shadow mixer with the switch on
  }
  void TearDown() override {
    spu_shadow_set_enabled(0);
    SpuTest::TearDown();
  }
  // One 2048-frame pass: the tap holds the tone, the canonical frames hold canon(n).
  template <class C>
  void pass(C canon, int16_t* frames) {
    // Opens the tap for this many frames before the buffer is filled; spu_shadow_process below is
    // given the same count.
    spu_shadow_tap_begin(2048);
    SpuShadowTapFrame* tap = spu_shadow_tap_buffer();
    for (uint32_t f = 0; f < 2048; f++) {
      const int16_t s = int16_t(tone(n + f) * 32768.0f);
      SpuShadowTapVoice& slot = tap[f].voice[0];
      // Four equal neighbours make the interpolation give back the same sample, whatever the
      // fraction, so the shadow's output follows the tone.
      slot.s0 = slot.s1 = slot.s2 = slot.s3 = s;
      slot.t = 0.5f;
      slot.env = 32767;
      // 16384 stands for a volume of 1.0 here, so voice and main volume leave the level alone and
      // no calibration is needed.
      slot.vol_l = slot.vol_r = 16384;
      slot.valid = 1;
      tap[f].main_l = tap[f].main_r = 16384;
      tap[f].enabled = 1;
      frames[2 * f] = frames[2 * f + 1] = int16_t(canon(n + f) * 32768.0f);
    }
    n += 2048;
    // The frames are changed in place: they come back as the shadow's while it is active, and as
    // they went in otherwise.
    spu_shadow_process(frames, 2048);
  }
  template <class C>
  void evaluation(C canon) {
    std::vector<int16_t> f(4096);
    // 32 passes of 2048 frames are the 65536 frames of one evaluation.
    for (int i = 0; i < 32; i++) pass(canon, f.data());
  }
  static SpuShadowInfo info() {
    SpuShadowInfo i;
    spu_shadow_get_info(&i);
    return i;
  }
};

TEST_F(SpuShadowProcess, ReplacesTheMixWhileTrustedAndSaysOnceWhenItStops) {
  EXPECT_EQ(info().ran, 1u);
  auto canon = [](uint64_t i) { return tone(i); };
  evaluation(canon);
  ASSERT_EQ(info().active, 1u);
  std::vector<int16_t> f(4096);
  // With a silent canonical mix, a non-zero sample can only come from the shadow. One pass is too
  // short to complete an evaluation, so the shadow is still active.
  pass([](uint64_t) { return 0.0f; }, f.data());
  int heard = 0;
  for (int16_t x : f) heard += x != 0;
  // Of the 4096 samples some may be zero where the tone crosses zero, so the limit is below the
  // full count.
  EXPECT_GT(heard, 3000) << "the shadow's frames replaced the (silent) canonical ones";

  auto wrong = [](uint64_t i) { return float(0.3 * 0.55 * std::sin(double(i) * 0.125)) * 1.2f; };
  testing::internal::CaptureStderr();
  for (int e = 0; e < 3; e++) evaluation(wrong);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(info().active, 0u);
  EXPECT_EQ(info().degrade_count, 1u);
  // The three escaped bytes are a dash in UTF-8. The space after them also ends the last hex
  // escape, which would otherwise take in any hex digits that follow.
  const std::string line = "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 shadow/canon correlation";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  // Searching again from one character past the first hit finds a second copy if there is one.
  EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << "printed once";
  EXPECT_NE(std::string(info().message).find("level ratio"), std::string::npos);
  pass([](uint64_t) { return 0.0f; }, f.data());
  for (int16_t x : f) ASSERT_EQ(x, 0) << "canonical frames pass untouched";
  // After one degradation two good evaluations are required, so the first leaves the shadow off
  // and the second brings it back.
  evaluation(canon);
  EXPECT_EQ(info().active, 0u) << "one good evaluation is no longer enough";
  evaluation(canon);
  EXPECT_EQ(info().active, 1u);
}

TEST_F(SpuShadowProcess, CdAudioReturnsToTheCanonicalMixInTheSamePass) {
  evaluation([](uint64_t i) { return tone(i); });
  ASSERT_EQ(info().active, 1u);
  // CD audio is switched on and input is queued, which makes the shadow, built from the voices
  // alone, incomplete.
  w(kSpucnt, 0x8001);
  const int16_t cd[4] = {1, 2, 3, 4};
  spu_cd_audio_push(cd, 2);
  testing::internal::CaptureStderr();
  std::vector<int16_t> f(4096);
  // A single pass must be enough: the bypass does not wait for an evaluation to fail, and the
  // silent frames must already come back unchanged.
  pass([](uint64_t) { return 0.0f; }, f.data());
  const std::string err = testing::internal::GetCapturedStderr();
  for (int16_t x : f) ASSERT_EQ(x, 0) << "the canonical frames stay";
  EXPECT_EQ(info().active, 0u);
  EXPECT_STREQ(info().message, "CD/XA input uses the complete canonical mix");
  EXPECT_NE(err.find("[spu_shadow] CD/XA input: canonical mix immediately"), std::string::npos);
  testing::internal::CaptureStderr();
  pass([](uint64_t) { return 0.0f; }, f.data());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once while the input lasts";
}

TEST_F(SpuShadowProcess, TheMixerTapsActiveVoicesAfterTheirFetch) {
  w(kSpucnt, 0x8000);
  w(kMainVolL, 0x3000);
  // Shift 12 with filter 0 makes a decoded sample equal to its 4-bit value, independent of the
  // samples before it.
  std::vector<uint8_t> b = block_all(0x0C, 0x00, 0);
  // The data follows a two-byte header, with the earlier sample in the low nibble. The mask 7
  // keeps the values positive, as 8 to 15 would decode as negative.
  for (int i = 0; i < 28; i++) b[2 + i / 2] |= uint8_t((i & 7) << ((i & 1) * 4));
  ram(0x1000, b);
  voice(1, 0x1000, 0x1800, 0x000F, 0, 0x2000, 0x1000);
  // Mask 2 is bit 1, which starts voice 1 and leaves voice 0 idle for the last check.
  key_on(2);
  frames(2);
  ASSERT_EQ(spu_shadow_tap_count(), 2u);
  const SpuShadowTapFrame* tap = spu_shadow_tap_buffer();
  const SpuShadowTapVoice& second = tap[1].voice[1];
  ASSERT_EQ(second.valid, 1u);
  // Frame 2: index 1 with fraction 0x800 (pitch 0x1800): samples 0, 1, 2 and 3 of the block, which are 0, 1, 2, 3.
  EXPECT_EQ(second.s0, 0);
  EXPECT_EQ(second.s1, 1);
  EXPECT_EQ(second.s2, 2);
  EXPECT_EQ(second.s3, 3);
  EXPECT_FLOAT_EQ(second.t, 0.5f);
  EXPECT_EQ(second.vol_l, 0x2000) << "0x4000 halved";
  EXPECT_EQ(second.vol_r, 0x1000);
  // The first frame is enveloped with level 0, then the attack at rate 0 adds 14336, and that is
  // the level the second frame uses.
  EXPECT_EQ(second.env, 14336u) << "the level this sample is enveloped with";
  EXPECT_EQ(tap[1].main_l, 0x3000);
  EXPECT_EQ(tap[1].enabled, 1u);
  EXPECT_EQ(tap[1].voice[0].valid, 0u) << "voice 0 is not playing";
}

}  // namespace
