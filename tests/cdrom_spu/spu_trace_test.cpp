// The audio trace and the SPU's views: tap counting, the event ring's wrap and counters, and what the views show.
#include "cdrom_spu/audio_trace.h"
#include "cdrom_spu/spu_fixture.h"

using namespace spu_test;

namespace {

// Checks the audio trace's tap statistics and event ring, and the SPU's read-only state views.
// Some tests feed the trace by hand through audio_trace_pcm() and audio_trace_event(); others run
// the mixer and look at what arrives there. Totals are compared exactly, so SetUp() initialises
// the trace before a test begins.
class SpuTrace : public SpuTest {
 protected:
  // The fixture goes first and the trace last, so that anything the fixture's own set-up might
  // trace is not in the counts.
  void SetUp() override {
    SpuTest::SetUp();
    audio_trace_init();
  }
};

TEST_F(SpuTrace, AFullScaleNegativeSampleIsNonSilentAndLoud) {
  // Three stereo frames: (-32768, 0), silence, and (200, -257). Counting is by frame, and one
  // channel is enough: the third is loud through its right side alone.
  const int16_t f[6] = {-0x8000, 0, 0, 0, 200, -257};
  audio_trace_pcm(1, f, 3);
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  EXPECT_EQ(st.samples[1], 3u);
  EXPECT_EQ(st.nonsilent[1], 2u);
  EXPECT_EQ(st.loud[1], 2u) << "0x8000 and 257 are loud, 200 is not";
  // The magnitude of -0x8000 is 32768, which does not fit in an int16_t, so the peak has to be
  // held in a wider type.
  EXPECT_EQ(st.peak[1], 0x8000);
  audio_trace_pcm(4, f, 3);
  audio_trace_pcm(1, nullptr, 3);
  audio_trace_pcm(1, f, 0);
  EXPECT_EQ(audio_trace_tap_total(1), 3u) << "bad calls are ignored";
  EXPECT_EQ(audio_trace_tap_total(4), 0u);
}

TEST_F(SpuTrace, TheEventRingKeepsItsNewest524288Records) {
  // 600000 - 524288 = 75712 records are overwritten, so the oldest one left has sequence number
  // 75712. The total goes on counting past the wrap.
  for (uint32_t i = 0; i < 600000; i++) audio_trace_event(AUDIO_EVENT_DMA, int32_t(i), i * 3);
  // Larger than the ring, so the ring and not the buffer limits the number returned.
  std::vector<AudioTraceEvent> out(1000000);
  const uint32_t k = audio_trace_events_get(out.data(), 1000000);
  ASSERT_EQ(k, 524288u);
  EXPECT_EQ(out[0].seq, 75712u);
  EXPECT_EQ(out[0].value, 75712);
  EXPECT_EQ(out[k - 1].seq, 599999u);
  EXPECT_EQ(out[k - 1].detail, 599999u * 3);
  EXPECT_EQ(audio_trace_events_total(), 600000u);
  EXPECT_EQ(audio_trace_events_get(out.data(), 0), 0u);
  EXPECT_EQ(audio_trace_events_get(nullptr, 5), 0u);
}

TEST_F(SpuTrace, PumpCountersAndTheQueueMarks) {
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  EXPECT_EQ(st.queue_lowater, 0u) << "never set before the first pump";
  audio_trace_note_frame(77);
  // The last argument of a render event is the queue level, here 40, 25, 60: high mark 60, low
  // mark 25. The low mark reads 0 before any pump, so the first one must set it outright; a plain
  // minimum would stay at 0.
  audio_trace_event(AUDIO_EVENT_RENDER, 800, 40);
  audio_trace_event(AUDIO_EVENT_RENDER, 800, 25);
  audio_trace_event(AUDIO_EVENT_RENDER, 800, 60);
  audio_trace_event(AUDIO_EVENT_SKIP, 40000, 0);
  audio_trace_event(AUDIO_EVENT_UNDERRUN, 2, 1);
  audio_trace_event(AUDIO_EVENT_MUTE, 0, 0);
  audio_trace_event(AUDIO_EVENT_UNMUTE, 1764, 0);
  audio_trace_get_stats(&st);
  EXPECT_EQ(st.pump_calls, 3u);
  EXPECT_EQ(st.queue_hiwater, 60u);
  EXPECT_EQ(st.queue_lowater, 25u);
  EXPECT_EQ(st.pump_skips, 1u);
  EXPECT_EQ(st.underruns, 1u);
  EXPECT_EQ(st.mute_events, 1u);
  EXPECT_EQ(st.unmute_events, 1u);
  EXPECT_EQ(st.events, 7u);
  AudioTraceEvent e;
  // With room for a single record the newest is returned, not the oldest. It carries the frame
  // number noted before the events.
  ASSERT_EQ(audio_trace_events_get(&e, 1), 1u);
  EXPECT_EQ(e.frame, 77u);
  EXPECT_EQ(e.kind, AUDIO_EVENT_UNMUTE);
}

TEST_F(SpuTrace, TapRatesAndNoWavDump) {
  EXPECT_EQ(audio_trace_tap_rate(2), 44100);
  audio_trace_set_tap_rate(2, 48000);
  // A rate of 0 and a tap number of 7 are both ignored: tap 2 keeps 48000, and tap 7 still reads
  // as 44100.
  audio_trace_set_tap_rate(2, 0);
  audio_trace_set_tap_rate(7, 22050);
  EXPECT_EQ(audio_trace_tap_rate(2), 48000);
  EXPECT_EQ(audio_trace_tap_rate(7), 44100);
  // Leaves tap 2 at the rate it had when the test began.
  audio_trace_set_tap_rate(2, 44100);
  EXPECT_EQ(audio_trace_dump_wav("x.wav", 0, 100), -1);
}

TEST_F(SpuTrace, TheMixerFeedsTapsZeroAndThreeAndRegisterWritesAreEvents) {
  w(kSpucnt, 0x8000);
  w(kMainVolL, 0x3FFF);
  const int16_t cd[2] = {1000, 0};
  // Bit 0 lets CD audio into the mix. The one pushed frame is counted at tap 1, and it is the
  // single non-silent frame among the ten at tap 0.
  w(kSpucnt, 0x8001);
  w(kCdVolL, 0x7FFF);
  spu_cd_audio_push(cd, 1);
  frames(10);
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  EXPECT_EQ(st.samples[0], 10u);
  EXPECT_EQ(st.samples[1], 1u);
  EXPECT_EQ(st.samples[3], 10u) << "zeros while the SPU is on but no voice runs";
  EXPECT_EQ(st.nonsilent[3], 0u);
  EXPECT_EQ(st.nonsilent[0], 1u);
  std::vector<AudioTraceEvent> e(16);
  e.resize(audio_trace_events_get(e.data(), 16));
  ASSERT_GE(e.size(), 5u);
  EXPECT_EQ(e[0].kind, AUDIO_EVENT_REG);
  EXPECT_EQ(uint32_t(e[0].value), kSpucnt);
  EXPECT_EQ(e[0].detail, 0x8000u);
  // Four register writes come before the push, so the push is record 4.
  EXPECT_EQ(e[4].kind, AUDIO_EVENT_CD_PUSH);
  EXPECT_EQ(e[4].detail, 1u) << "CD frames held after the push";
  w(kSpucnt, 0);
  frames(5);
  audio_trace_get_stats(&st);
  EXPECT_EQ(st.samples[3], 10u) << "nothing at tap 3 with the SPU off";
  EXPECT_EQ(st.samples[0], 15u);
}

TEST_F(SpuTrace, ViewsShowTheSpuAsOfItsLastCatchUp) {
  w(kSpucnt, 0x8080);
  voice(2, 0x1000, 0x0800, 0x000F, 0x0000, 0x8010, 0x1000);
  w(kMainVolL, 0x2000);
  w(kMainVolR, 0x8040);
  w(kIrqAddr, 0x1234);
  w(kMbase, 0x2000);
  key_on(1u << 2);
  frames(3);
  SpuDebugInfo info;
  spu_debug_info(&info);
  EXPECT_EQ(info.spucnt, 0x8080u);
  EXPECT_EQ(info.active_mask, 1u << 2);
  // The register value 0x2000 is held doubled as 0x4000 and halved again for this view, whereas
  // cur_vol_r below shows the doubled form of 0x1000.
  EXPECT_EQ(info.main_l, 0x2000) << "0x4000 halved";
  EXPECT_EQ(info.key_on_count, 1u);
  EXPECT_EQ(info.render_frames, 3u);
  SpuGlobalState g;
  spu_get_global_state(&g);
  EXPECT_EQ(g.irq_addr, 0x1234u * 8);
  EXPECT_EQ(g.reverb_base, 0x10000u);
  EXPECT_EQ(g.reverb_on, 1u);
  EXPECT_EQ(g.sweep_l_mask, 1u << 2);
  EXPECT_EQ(g.sweep_r_mask, 0u);
  // Bit 1 stands for the right main volume, whose register value 0x8040 selects a sweep.
  EXPECT_EQ(g.main_sweep_bits, 2u);
  EXPECT_EQ(g.kon, 1u << 2);
  SpuVoiceState vs;
  spu_get_voice_state(2, &vs);
  EXPECT_EQ(vs.active, 1);
  EXPECT_EQ(vs.pitch, 0x0800u);
  EXPECT_EQ(vs.cur_vol_r, 0x2000);
  // 3 * 0x800 = 0x1800: one whole step of 0x1000, with 0x800 left in the counter.
  EXPECT_EQ(vs.index, 1u) << "three samples at half speed";
  EXPECT_EQ(vs.pitch_counter, 0x800u);
  advance(768 * 100);
  spu_debug_info(&info);
  EXPECT_EQ(info.render_frames, 3u) << "views do not catch up";
  // Filled with ones first, so the comparison with zeros shows that the call clears the whole
  // structure for voice 24, the first number past the hardware voices.
  std::memset(&vs, 0xFF, sizeof vs);
  spu_get_voice_state(24, &vs);
  SpuVoiceState zero{};
  EXPECT_EQ(std::memcmp(&vs, &zero, sizeof vs), 0) << "only hardware voices have a state view";
}

}  // namespace
