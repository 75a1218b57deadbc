// The resampling audio ring: configuration checks and size, the filter bank, silence before priming, the fill
// controller's limits, overruns, the underrun fade and the resume after discard mode.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cdrom_spu/audio_ring.h"

namespace {

// The defaults go in first and the three values after them, since rab_config_defaults would
// otherwise overwrite them.
RabConfig host_config(double in = 44100, double out = 44100, double target = 60) {
  RabConfig c;
  rab_config_defaults(&c);
  c.in_rate = in;
  c.out_rate = out;
  c.target_ms = target;
  return c;
}

// Pairs rab_init with rab_free, also when an ASSERT leaves the case early. The constructor uses
// EXPECT because gtest's ASSERT macros return from the function and can't stand in a constructor.
struct Ring {
  RabRing r{};
  explicit Ring(const RabConfig& c) { EXPECT_EQ(rab_init(&r, &c), 0); }
  ~Ring() { rab_free(&r); }
  // The same value goes to both channels, so a check of the left one is enough.
  void push_dc(int16_t v, uint32_t frames) {
    std::vector<int16_t> f(size_t(frames) * 2, v);
    rab_push(&r, f.data(), frames);
  }
  // rab_pull reports the full count even when it plays silence or runs dry; a shortage shows in
  // `primed` and `underruns` instead.
  std::vector<int16_t> pull(uint32_t frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    EXPECT_EQ(rab_pull(&r, out.data(), frames), frames);
    return out;
  }
};

TEST(SpuAudioRing, ConfigurationErrorsAndSize) {
  RabRing r{};
  RabConfig c = host_config();
  // Each entry changes one field of a valid configuration and names the code rab_init must return.
  // Mono is the one that succeeds.
  struct Case {
    const char* name;
    void (*change)(RabConfig&);
    int code;
  } cases[] = {
      {"33 taps", [](RabConfig& k) { k.taps = 33; }, 3},   {"2 taps", [](RabConfig& k) { k.taps = 2; }, 3},
      {"8 phases", [](RabConfig& k) { k.phases = 8; }, 4}, {"3 channels", [](RabConfig& k) { k.channels = 3; }, 2},
      {"rate 0", [](RabConfig& k) { k.out_rate = 0; }, 5}, {"mono", [](RabConfig& k) { k.channels = 1; }, 0},
      {"a ring of days", [](RabConfig& k) { k.target_ms = 1e11; }, 7},
  };
  for (const Case& cs : cases) {
    RabConfig k = c;
    cs.change(k);
    EXPECT_EQ(rab_init(&r, &k), cs.code) << cs.name;
    // Called after refused configurations too, so rab_free has to cope with a ring that was never
    // set up.
    rab_free(&r);
  }
  EXPECT_EQ(rab_init(nullptr, &c), 1);
  EXPECT_EQ(rab_init(&r, nullptr), 1);
  RabConfig k = host_config(44100, 48000, 60);
  ASSERT_EQ(rab_init(&r, &k), 0);
  // 280 ms is the larger term: 0.28 x 44100 = 12348, and 34 more make 12382.
  EXPECT_EQ(r.capacity, 12382) << "max(60 + 40, 280) ms of 44100 Hz, plus 34";
  EXPECT_EQ(r.read_pos, 15.0);
  // Input frames consumed per output frame, 0.91875 here.
  EXPECT_DOUBLE_EQ(r.step, 44100.0 / 48000.0);
  rab_free(&r);
}

TEST(SpuAudioRing, EveryPhaseOfTheFilterPassesDcAtUnitGain) {
  Ring g(host_config(44100, 48000));
  for (int p = 0; p < g.r.cfg.phases; p++) {
    double sum = 0;
    // The bank is stored phase by phase, `taps` coefficients each. If the sums differed, a
    // constant input would ripple as the read position moves from phase to phase.
    for (int t = 0; t < g.r.cfg.taps; t++) sum += g.r.filter[p * g.r.cfg.taps + t];
    ASSERT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
  }
}

TEST(SpuAudioRing, AFreshRingIsSilentAndCountsNoUnderrun) {
  Ring g(host_config());
  for (int16_t s : g.pull(500)) ASSERT_EQ(s, 0);
  EXPECT_EQ(g.r.underruns, 0u);
  EXPECT_EQ(g.r.primed, 0);
  // 60 ms are 2646 frames, and 1000 are about 23 ms, so the ring is not primed and the pushed
  // level must not be heard.
  g.push_dc(1000, 1000);  // below the 60 ms target: still waiting
  for (int16_t s : g.pull(10)) ASSERT_EQ(s, 0);
  EXPECT_EQ(g.r.primed, 0);
}

TEST(SpuAudioRing, ABufferTooFullMovesTheCorrectionAtTheSlewRateUpToItsLimit) {
  // Pulls of 441 frames are 10 ms: the correction may move 0.0075 x 0.01 per pull.
  constexpr double kPerPull = 0.0075 * 0.01;
  for (double kp : {0.02, 1.0}) {
    RabConfig c = host_config(44100, 44100, 100);
    c.kp = kp;
    Ring g(c);
    g.push_dc(0, 4851);  // 110 ms: 10 % above the target
    double prev = 0;
    for (int call = 1; call <= 300; call++) {
      // As much goes in as is asked for, so the surplus shrinks only through the correction itself
      // and lasts for the whole run.
      g.push_dc(0, 441);
      g.pull(441);
      const double now = g.r.last_correction;
      ASSERT_LE(now - prev, kPerPull + 1e-12) << "kp " << kp << ", pull " << call;
      ASSERT_LE(now, 0.005 + 1e-12) << "kp " << kp << ", pull " << call;
      prev = now;
      // With kp 1 the goal is beyond the limit from the first pull: the slew alone sets the pace.
      if (kp == 1.0 && call == 50) {
        // 50 x 0.000075 = 0.00375, still below the limit.
        EXPECT_NEAR(now, 50 * kPerPull, 1e-9) << "half a second";
      }
      if (kp == 1.0 && call == 100) {
        // The limit is reached after 0.005 / 0.000075, about 67 pulls, so by pull 100 the value
        // must rest there.
        EXPECT_NEAR(now, 0.005, 1e-9) << "at the limit";
      }
    }
    EXPECT_GT(g.r.step, 1.0) << "kp " << kp << ": consuming faster to bring the fill down";
  }
}

TEST(SpuAudioRing, APushTooFarAheadDropsTheOldestInput) {
  Ring g(host_config());
  // The 15 frames before the reader need not be kept, so the ring takes 12382 - 1 + 15 = 12396
  // frames from the start without loss.
  const uint32_t fits = uint32_t(g.r.capacity - 1 + 15);  // the reader starts at 15
  g.push_dc(100, fits);
  EXPECT_EQ(g.r.overruns, 0u);
  g.push_dc(100, 5);
  EXPECT_EQ(g.r.overruns, 5u);
  // The reader is moved on by the five frames lost, from 15 to 20; frames_in still counts them.
  EXPECT_EQ(g.r.read_pos, 20.0);
  EXPECT_EQ(g.r.frames_in, uint64_t(fits) + 5);
}

TEST(SpuAudioRing, AnUnderrunHoldsTheLastFrameAndFadesItOut) {
  Ring g(host_config(44100, 44100, 20));
  // 20 ms are 882 frames, so 900 are enough to prime the ring. After a pull of 800 about 100 are
  // left, and the next pull of 400 must run dry.
  g.push_dc(16384, 900);  // above the 20 ms target
  auto played = g.pull(800);
  EXPECT_EQ(g.r.primed, 1);
  EXPECT_EQ(played[2 * 799], 16384) << "faded in and playing the DC level";
  auto tail = g.pull(400);  // the input runs out inside this pull
  EXPECT_EQ(g.r.underruns, 1u);
  // Finds the first frame below the DC level, where the fade begins, so the case need not know
  // exactly how many frames the filter leaves unused.
  size_t first_hold = 0;
  while (first_hold < 400 && tail[2 * first_hold] == 16384) first_hold++;
  ASSERT_LT(first_hold, 400u);
  int last = 16384;
  // 3 ms at 44100 Hz are 132 frames. Each must be lower than the one before yet above zero, which
  // rules out both a held level and a sudden cut.
  for (size_t i = first_hold; i < first_hold + 132; i++) {
    EXPECT_LT(tail[2 * i], last) << "fading, frame " << i;
    EXPECT_GT(tail[2 * i], 0) << "not cut, frame " << i;
    last = tail[2 * i];
  }
  EXPECT_EQ(tail[2 * (first_hold + 133)], 0) << "silent once the 3 ms fade is over";
}

TEST(SpuAudioRing, ResumeAfterDiscardCrossfadesIntoNewInputWhenDataRemains) {
  Ring g(host_config(44100, 44100, 20));
  g.push_dc(8000, 2000);
  g.pull(100);
  ASSERT_EQ(g.r.primed, 1);
  // Planted so that its return to 0 below is seen to be the work of the resume.
  g.r.correction = 0.004;
  EXPECT_DOUBLE_EQ(rab_resume_after_sink(&g.r), 1.0);
  EXPECT_EQ(g.r.primed, 1);
  EXPECT_EQ(g.r.xfade_left, 132);
  EXPECT_EQ(g.r.xfade_len, 132);
  // The crossfade starts from the level last played, kept as a float: 8000 / 32768.
  EXPECT_FLOAT_EQ(g.r.xfade_from[0], 8000.0f / 32768.0f);
  EXPECT_EQ(g.r.correction, 0.0);
  // Exactly the length of the crossfade. The blend is done while pushing, so the stored frames run
  // from the old level to nearly -8000 and xfade_left ends at 0.
  g.push_dc(-8000, 132);
  const uint64_t w = g.r.write_pos;
  const float* f = g.r.frames;
  EXPECT_FLOAT_EQ(f[((w - 132) % g.r.capacity) * 2], 8000.0f / 32768.0f) << "the first new frame is the old one";
  EXPECT_LT(f[((w - 1) % g.r.capacity) * 2], 0.0f) << "the last is almost the new one";
  EXPECT_EQ(g.r.xfade_left, 0);

  // Never filled, so there is no old level to blend from, and the ring has to wait for its target
  // again.
  Ring empty(host_config(44100, 44100, 20));
  rab_resume_after_sink(&empty.r);
  EXPECT_EQ(empty.r.primed, 0);
  EXPECT_EQ(empty.r.xfade_left, 0) << "nothing buffered: no crossfade";
}

}  // namespace
