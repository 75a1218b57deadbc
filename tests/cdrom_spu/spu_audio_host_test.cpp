// The host audio pump on the audio library's dummy device (paused, so nothing pulls while a case looks): what it
// forwards, the fade-in and volume, legacy mode's queue limit, discard and mute, the resync, and running without a
// device. The device thread itself is exercised by the device tests (spu_device_guest.cpp).
#include <cmath>
#include <cstdlib>

#include "cdrom_spu/audio_host.h"
#include "cdrom_spu/audio_trace.h"
#include "cdrom_spu/sdl_audio.h"
#include "cdrom_spu/spu_fixture.h"
#include "host/osd.h"

using namespace spu_test;

namespace {

// File-level state, because the overlay is a plain function pointer and can't carry its own. SetUp
// resets the numbering; a case sets the fill levels it relies on.
int16_t s_fill_l, s_fill_r;
bool s_numbered;
uint16_t s_counter;
// Every SPU frame becomes (s_fill_l, s_fill_r), or (its number, -its number).
void fill_overlay(int16_t* f, uint64_t count) {
  // Called with interleaved stereo, left first. The number runs on across calls, so frames made in
  // several batches still form one sequence.
  for (uint64_t i = 0; i < count; i++) {
    if (s_numbered) {
      f[2 * i] = int16_t(s_counter);
      f[2 * i + 1] = int16_t(-int32_t(s_counter));
      s_counter++;
    } else {
      f[2 * i] = s_fill_l;
      f[2 * i + 1] = s_fill_r;
    }
  }
}

class SpuAudioHost : public SpuTest {
 protected:
  // The pump's state is global, so it is set back before each case. The legacy setting is read
  // from the environment and remembered: changing the variable has no effect until
  // audio_legacy_mode_reset.
  void SetUp() override {
    SpuTest::SetUp();
    host_volume_set(100);  // the host front end's output volume, which the pump scales by
    s_numbered = false;
    s_counter = 0;
    s_audio_gate = 0;
    sdl_audio_fadein_left = 0;
    g_audio_cycle_resync = g_audio_unmute_resync = false;
    unsetenv("TOVRIK_AUDIO_LEGACY");
    audio_legacy_mode_reset();
    // Set anew for each case, since one of them names a driver that does not exist. It must be in
    // place before psx_audio_start.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  // The path is shut down first, while the SPU fixture it draws from still stands.
  void TearDown() override {
    psx_audio_shutdown();
    psx_set_midframe_audio_pump(nullptr);
    unsetenv("TOVRIK_AUDIO_LEGACY");
    audio_legacy_mode_reset();
    s_audio_gate = 0;
    SpuTest::TearDown();
  }
  // Starts the path, pauses the device and empties the SPU's output; the PCM overlay fills frames.
  void start(int32_t buffer_ms = 100) {
    ASSERT_EQ(psx_audio_start(buffer_ms), 1) << "the dummy audio device did not open";
    // Paused before the flush, so that afterwards the device pulls nothing and the counts in a
    // case come only from its own advance calls.
    psx_sdl_audio_set_paused(sdl_audio_device, 1);
    spu_set_pcm_overlay(fill_overlay);
    spu_output_flush();
  }
  static std::vector<AudioTraceEvent> trace_events() {
    // Takes at most 4096 events, then shrinks the vector to the number actually returned.
    std::vector<AudioTraceEvent> e(4096);
    e.resize(audio_trace_events_get(e.data(), 4096));
    return e;
  }
  static std::vector<AudioTraceEvent> trace_of(uint16_t kind) {
    std::vector<AudioTraceEvent> out;
    for (const auto& e : trace_events())
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // Frame k of the last `n` pushed into s_drc, one side, as a 16-bit sample.
  static int16_t pushed(uint32_t n, uint32_t k, int side) {
    // The device callback shares s_drc with this thread, hence the lock. Frames are float pairs in
    // a ring: with n = 800, k = 0 is 800 frames behind the write position and k = 799 the newest.
    // Multiplying by 32768 undoes the scaling to floats.
    psx_sdl_audio_lock(sdl_audio_device);
    const uint64_t w = s_drc.write_pos;
    const float v = s_drc.frames[((w - n + k) % uint64_t(s_drc.capacity)) * 2 + uint64_t(side)];
    psx_sdl_audio_unlock(sdl_audio_device);
    return int16_t(std::lround(v * 32768.0f));
  }
};

TEST_F(SpuAudioHost, APumpForwardsTheNewest2048Frames) {
  start();
  s_numbered = true;
  // One SPU frame is 768 cycles (33868800 / 44100), so this makes 5000 frames, numbered 0 to 4999.
  advance(768ull * 5000);
  const uint64_t in = s_drc.frames_in;
  sdl_audio_pump(0);
  EXPECT_EQ(s_drc.frames_in - in, 2048u);
  EXPECT_EQ(spu_output_available(), 0u);
  EXPECT_EQ(pushed(2048, 0, 0), 2952) << "the oldest 2952 were dropped";
  EXPECT_EQ(pushed(2048, 2047, 0), 4999);
  auto render = trace_of(AUDIO_EVENT_RENDER);
  ASSERT_FALSE(render.empty());
  EXPECT_EQ(render.back().value, 2048);
}

TEST_F(SpuAudioHost, TheFadeInRisesFromZeroOver1764Frames) {
  start();
  // The level equals the fade's length, so fade frame k comes out as 1764 x k / 1764 = k and can
  // be read off directly.
  s_fill_l = 1764;
  s_fill_r = -1764;
  sdl_audio_fadein_left = 1764;
  advance(768ull * 800);
  sdl_audio_pump(0);
  EXPECT_EQ(pushed(800, 0, 0), 0) << "frame 0 x 0";
  EXPECT_EQ(pushed(800, 1, 1), -1);
  EXPECT_EQ(pushed(800, 799, 0), 799) << "frame 799 x 799 / 1764";
  // The fade runs across pumps: 1764 - 800 = 964 frames remain, and the next pump goes on at frame
  // 800.
  EXPECT_EQ(sdl_audio_fadein_left, 964);
  advance(768ull * 964);
  sdl_audio_pump(0);
  EXPECT_EQ(pushed(964, 963, 0), 1763);
  EXPECT_EQ(sdl_audio_fadein_left, 0);
  advance(768);
  sdl_audio_pump(0);
  EXPECT_EQ(pushed(1, 0, 0), 1764) << "full level after the fade";
}

TEST_F(SpuAudioHost, HostVolumeScalesTowardsZero) {
  start();
  host_volume_set(50);
  // Odd values show the rounding at 50 %: -1.5 becomes -1 and 3.5 becomes 3. Rounding down would
  // give -2.
  s_fill_l = -3;
  s_fill_r = 7;
  advance(768 * 10);
  sdl_audio_pump(0);
  EXPECT_EQ(pushed(10, 5, 0), -1);
  EXPECT_EQ(pushed(10, 5, 1), 3);
}

TEST_F(SpuAudioHost, LegacyModeSkipsWhenTheQueueIsFull) {
  // The variable comes before the reset and both before start, so that the device is opened in
  // legacy mode.
  setenv("TOVRIK_AUDIO_LEGACY", "1", 1);
  audio_legacy_mode_reset();
  ASSERT_TRUE(audio_legacy_mode());
  start();
  // 40000 bytes are 10000 stereo frames of four bytes. The paused device leaves them queued, so
  // the size stays exact.
  std::vector<uint8_t> zeros(40000, 0);
  ASSERT_EQ(psx_sdl_audio_queue(sdl_audio_device, zeros.data(), 40000), 0);
  ASSERT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 40000u);
  s_fill_l = 1000;
  advance(768 * 500);
  sdl_audio_pump(0);
  auto skip = trace_of(AUDIO_EVENT_SKIP);
  ASSERT_EQ(skip.size(), 1u);
  EXPECT_EQ(skip[0].value, 40000);
  EXPECT_EQ(skip[0].detail, 0u);
  EXPECT_EQ(spu_output_available(), 0u) << "the frames were taken and dropped";
  EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 40000u) << "nothing more was queued";
  int legacy = -1;
  double fill = 0;
  EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, nullptr, nullptr, nullptr, &legacy, nullptr), 1);
  EXPECT_EQ(legacy, 1);
  // 44100 frames of four bytes are 176400 bytes a second, so the queue holds about 226.8 ms.
  EXPECT_NEAR(fill, 40000.0 / 176400 * 1000, 1e-9);
  psx_sdl_audio_clear(sdl_audio_device);
  advance(768 * 500);
  sdl_audio_pump(0);
  // 500 frames of four bytes.
  EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 2000u) << "below the limit: 500 frames queued";
}

TEST_F(SpuAudioHost, LegacyModeNeedsANonEmptyValueNotBeginningWithZero) {
  // Only the first character counts: "0yes" is off although more follows the zero.
  struct Case {
    const char* value;
    bool legacy;
  } cases[] = {{"0", false}, {"", false}, {"0yes", false}, {"1", true}, {"yes", true}};
  for (const Case& c : cases) {
    setenv("TOVRIK_AUDIO_LEGACY", c.value, 1);
    audio_legacy_mode_reset();
    EXPECT_EQ(audio_legacy_mode(), c.legacy) << "\"" << c.value << "\"";
  }
}

TEST_F(SpuAudioHost, DiscardModeDropsAndCountsMutedModeDoesNothing) {
  start();
  s_audio_gate = 2;
  // The sink counter is not reset by SetUp, so the case compares differences.
  const uint64_t sunk = g_turbo_audio_sink_frames, in = s_drc.frames_in;
  advance(768 * 300);
  sdl_audio_pump_midframe();
  EXPECT_EQ(g_turbo_audio_sink_frames - sunk, 300u);
  auto drop = trace_of(AUDIO_EVENT_SINK_DROP);
  // The 300 frames are reported as one event, not one each.
  ASSERT_EQ(drop.size(), 1u);
  EXPECT_EQ(drop[0].value, 300);
  EXPECT_EQ(s_drc.frames_in, in) << "nothing reached the device";

  s_audio_gate = 1;
  advance(768 * 300);
  // Brings the SPU up to the present cycle. Without it an empty ring could just mean that the
  // frames had not been made yet.
  spu_catch_up();
  EXPECT_EQ(spu_output_available(), 0u) << "the output gate keeps muted frames out of the SPU ring";
  const size_t renders = trace_of(AUDIO_EVENT_RENDER).size();
  sdl_audio_pump_midframe();
  EXPECT_EQ(trace_of(AUDIO_EVENT_RENDER).size(), renders) << "the mid-frame pump does nothing while muted";
  s_audio_gate = 0;
}

TEST_F(SpuAudioHost, AResyncFlushesAndTheNextPumpRebasesTheUnderrunCount) {
  start();
  advance(768 * 100);
  // The resync takes two pumps. The first throws the buffered output away and hands over from
  // g_audio_cycle_resync to g_audio_unmute_resync; the second takes the current underrun count as
  // the new base. Reports start with the third.
  g_audio_cycle_resync = true;
  const size_t renders = trace_of(AUDIO_EVENT_RENDER).size();
  sdl_audio_pump(0);
  EXPECT_EQ(spu_output_available(), 0u);
  EXPECT_EQ(trace_of(AUDIO_EVENT_RENDER).size(), renders) << "flushed, not forwarded";
  EXPECT_FALSE(g_audio_cycle_resync);
  EXPECT_TRUE(g_audio_unmute_resync);
  psx_sdl_audio_lock(sdl_audio_device);
  // Written under the lock, as the device callback also updates this count.
  s_drc.underruns = 5;
  psx_sdl_audio_unlock(sdl_audio_device);
  sdl_audio_pump(0);
  EXPECT_TRUE(trace_of(AUDIO_EVENT_UNDERRUN).empty()) << "re-based, not reported";
  EXPECT_FALSE(g_audio_unmute_resync);
  psx_sdl_audio_lock(sdl_audio_device);
  s_drc.underruns = 7;
  psx_sdl_audio_unlock(sdl_audio_device);
  sdl_audio_pump(0);
  auto u = trace_of(AUDIO_EVENT_UNDERRUN);
  ASSERT_EQ(u.size(), 1u);
  // 7 - 5: the underruns since the new base, not the total.
  EXPECT_EQ(u[0].value, 2);
  EXPECT_EQ(u[0].detail, 1u);
}

TEST_F(SpuAudioHost, StatsComeFromTheRingInDevicePullMode) {
  start(60);
  EXPECT_TRUE(trace_of(AUDIO_EVENT_RENDER).size() <= 1u);
  // Start values that no correct answer has, so a result left unwritten fails its check.
  double fill = -1, target = -1, corr = -1;
  uint64_t under = 9, over = 9;
  int legacy = -1;
  int32_t rate = 0;
  EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate), 1);
  EXPECT_EQ(target, 60.0);
  EXPECT_EQ(legacy, 0);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(under, 0u);
  EXPECT_EQ(audio_trace_tap_rate(2), 44100);
  EXPECT_GT(audio_bridge_inits, 0u);
  uint8_t buf[64];
  // Filled with non-zero bytes first, because the callback must write silence itself rather than
  // leave the buffer alone.
  std::memset(buf, 0xAB, sizeof buf);
  sdl_drc_callback(nullptr, buf, 64);
  for (uint8_t b : buf) ASSERT_EQ(b, 0) << "a fresh ring plays silence";
}

TEST_F(SpuAudioHost, WithoutADeviceThePumpStillDrainsTheSpu) {
  // Replaces the fixture's dummy driver, so opening the device fails and the device number stays
  // 0.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(psx_audio_start(100), 0);
  EXPECT_EQ(sdl_audio_device, 0u);
  // The SPU goes on producing without a device, so the pump has to take the frames all the same.
  advance(768 * 300);
  sdl_audio_pump(0);
  EXPECT_EQ(spu_output_available(), 0u);
  auto render = trace_of(AUDIO_EVENT_RENDER);
  ASSERT_FALSE(render.empty());
  EXPECT_EQ(render.back().detail, 0u);
  EXPECT_EQ(psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  uint8_t buf[16];
  std::memset(buf, 1, sizeof buf);
  sdl_drc_callback(nullptr, buf, 16);
  for (uint8_t b : buf) EXPECT_EQ(b, 0);
}

TEST_F(SpuAudioHost, WithoutItsRingTheDevicePlaysSilenceAndThePumpStillDrains) {
  // The count goes up when a ring is set up; finding it unchanged shows that the ring was refused
  // although the start returned 1.
  const uint64_t inits = audio_bridge_inits;
  ASSERT_EQ(psx_audio_start(0x7FFFFFFF), 1) << "a buffer setting of 24 days: the ring is refused, the device opens";
  psx_sdl_audio_set_paused(sdl_audio_device, 1);
  EXPECT_EQ(audio_bridge_inits, inits);
  uint8_t buf[16];
  std::memset(buf, 1, sizeof buf);
  sdl_drc_callback(nullptr, buf, 16);
  for (uint8_t b : buf) EXPECT_EQ(b, 0);
  advance(768 * 300);
  sdl_audio_pump(0);
  EXPECT_EQ(spu_output_available(), 0u);
  // The return value tells whether a device is open, not whether it has a ring; here the two
  // differ.
  EXPECT_EQ(psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1)
      << "a device is open";
}

}  // namespace
