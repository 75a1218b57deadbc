// The whole audio road on real (headless) audio library devices, pumped once per 60 Hz frame: the disk driver's file
// must carry the SPU's tone (pitch, level, shape at every 10 ms), with the guest paced by what the device has taken
// from the ring; and the dummy driver's device must keep the resampling ring at its target for ten seconds without
// an underrun or overrun.
// The SPU tone comes from spu_tone.exe run by the interpreter, or (under sanitizers, where the interpreter is slow)
// from the same registers and block written on the bus.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "cdrom_spu/audio_host.h"
#include "cdrom_spu/sdl_audio.h"
#include "cdrom_spu/spu.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "guest_results.h"
#include "host/guest_session.h"
#include "psx_helpers.h"
#include "spu_tone.h"
#include "support/guest_machine.h"
#include "support/test_tmp.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SPU_DEVICE_UNDER_SANITIZER 1
#else
#define SPU_DEVICE_UNDER_SANITIZER 0
#endif
#if defined(__SANITIZE_THREAD__)
#define SPU_DEVICE_UNDER_TSAN 1
#else
#define SPU_DEVICE_UNDER_TSAN 0
#endif

namespace {

// Both paths are built either way (the session library links the same), one of them runs.
volatile bool s_under_sanitizer = SPU_DEVICE_UNDER_SANITIZER != 0;
// ThreadSanitizer slows the audio library's thread and its pacing by several per cent: there only the threading and
// the ring's liveness are judged, not its timing.
constexpr bool kUnderTsan = SPU_DEVICE_UNDER_TSAN != 0;

using Clock = std::chrono::steady_clock;
constexpr uint64_t kFrameCycles = 564480;  // one 60 Hz frame
constexpr double kCyclesPerSecond = 33868800.0;

// ---- Pacing: the device takes sound only while the guest waits for it; the pump runs once per 564480 cycles ------
// The disk driver takes a device buffer, sleeps its length and takes the next: a guest paced to the wall clock would
// overrun the ring where the driver's thread is held back, and a guest the machine holds back (the interpreter
// below real time) would underrun it. So the guest thread holds the device's lock while the guest runs, and lets it
// go only while the ring holds more than a device buffer: the device takes what the guest made, whatever either
// thread is given, and the file must hold the tone unbroken.
uint64_t s_next_pump;
bool s_paced, s_holding;
int s_pace_stalls;  // pumps after which the device took nothing for the whole deadline

void hold_device(bool hold) {
  if (hold == s_holding) return;
  if (hold)
    psx_sdl_audio_lock(sdl_audio_device);
  else
    psx_sdl_audio_unlock(sdl_audio_device);
  s_holding = hold;
}

void paced_pump() {
  const uint64_t now = psx_get_cycle_count();
  if (!s_paced) {
    s_paced = true;
    s_next_pump = now;
    hold_device(true);
  }
  if (now < s_next_pump) return;
  s_next_pump += kFrameCycles;
  // Until the ring plays, fill it to its target; then keep its fill centred on the target: a frame's push lands
  // half a frame above it.
  const double target = s_drc.cfg.target_ms, half_frame_ms = 1000.0 / 60 / 2;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    const double fill = rab_fill_ms(&s_drc);  // under the lock: this thread holds it
    if (s_drc.primed ? fill <= target - half_frame_ms : fill < target) break;
    if (Clock::now() > deadline) {
      s_pace_stalls++;
      break;
    }
    hold_device(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    hold_device(true);
  }
  sdl_audio_pump_midframe();
}

std::vector<int16_t> s_recorded;  // the SPU's output, interleaved
void record_overlay(int16_t* f, uint64_t count) { s_recorded.insert(s_recorded.end(), f, f + 2 * count); }

// The tone of spu_tone.exe, set up on the bus.
void tone_by_bus_writes() {
  const uint8_t block[16] = {SPU_TONE_BLOCK};
  psx_write_half(0x1F801DAAu, 0x8000);
  psx_write_half(0x1F801DA6u, SPU_TONE_ADDR / 8);
  for (int i = 0; i < 16; i += 2) psx_write_half(0x1F801DA8u, uint32_t(block[i] | block[i + 1] << 8));
  const uint32_t v0 = 0x1F801C00u;
  psx_write_half(v0 + 0, SPU_TONE_VOLUME);
  psx_write_half(v0 + 2, SPU_TONE_VOLUME);
  psx_write_half(v0 + 4, SPU_TONE_PITCH);
  psx_write_half(v0 + 6, SPU_TONE_ADDR / 8);
  psx_write_half(v0 + 8, SPU_TONE_ADSR1);
  psx_write_half(v0 + 10, SPU_TONE_ADSR2);
  psx_write_half(0x1F801D80u, SPU_TONE_MAIN_VOLUME);
  psx_write_half(0x1F801D82u, SPU_TONE_MAIN_VOLUME);
  psx_write_half(0x1F801D88u, 1);
}

// Runs the guest clock for `seconds`, one frame at a time; the core's vblank calls the installed mid-frame pump.
void run_frames(double seconds) {
  const uint64_t frames = uint64_t(seconds * 60);
  for (uint64_t f = 0; f < frames; f++) {
    psx_advance_cycles(uint32_t(kFrameCycles));
    psx_devices_service_to_now();
  }
}

std::vector<int16_t> read_pcm(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(f)), {});
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

// Left channel of interleaved frames.
std::vector<double> left(const std::vector<int16_t>& s) {
  std::vector<double> l(s.size() / 2);
  for (size_t i = 0; i < l.size(); i++) l[i] = s[2 * i];
  return l;
}

double pearson(const double* a, const double* b, size_t n) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; i++) {
    ma += a[i];
    mb += b[i];
  }
  ma /= double(n);
  mb /= double(n);
  double c = 0, va = 0, vb = 0;
  for (size_t i = 0; i < n; i++) {
    c += (a[i] - ma) * (b[i] - mb);
    va += (a[i] - ma) * (a[i] - ma);
    vb += (b[i] - mb) * (b[i] - mb);
  }
  return va > 0 && vb > 0 ? c / std::sqrt(va * vb) : 0;
}

// Pearson correlation of `a` with `b` read at a fractional start (linear interpolation).
double pearson_at(const double* a, const std::vector<double>& b, double start, size_t n) {
  static std::vector<double> tmp;
  tmp.resize(n);
  const size_t i0 = size_t(start);
  const double fr = start - double(i0);
  for (size_t i = 0; i < n; i++) tmp[i] = b[i0 + i] * (1 - fr) + b[i0 + i + 1] * fr;
  return pearson(a, tmp.data(), n);
}

double rms(const std::vector<double>& x, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; i++) s += x[i] * x[i];
  return std::sqrt(s / double(to - from));
}

class SpuAudioDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    s_paced = false;
    s_pace_stalls = 0;
    s_recorded.clear();
    s_audio_gate = 0;
    sdl_audio_fadein_left = 0;
    unsetenv("TOVRIK_AUDIO_LEGACY");
    audio_legacy_mode_reset();
    tovrik_boot_guest_machine();
    spu_init();
  }
  void TearDown() override {
    hold_device(false);  // an assertion that ended the case early may leave it held
    psx_audio_shutdown();
    psx_set_midframe_audio_pump(nullptr);
    spu_set_pcm_overlay(nullptr);
    spu_set_output_gate(nullptr);
  }
};

TEST_F(SpuAudioDevice, TheDiskDevicesFileCarriesTheSpusTone) {
  const auto file = tovrik_test_dir() / "disk_audio.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ASSERT_EQ(psx_audio_start(100), 1) << "the disk audio device did not open";
  psx_set_midframe_audio_pump(paced_pump);
  spu_set_pcm_overlay(record_overlay);
  if (s_under_sanitizer) {
    tone_by_bus_writes();
    run_frames(3.0);
    hold_device(false);
  } else {
    Tovrik::GuestSessionOptions opt;
    opt.max_cycles = uint64_t(10 * kCyclesPerSecond);
    const auto run = Tovrik::guest_session_run(std::string(TOVRIK_GUEST_DIR) + "/spu_tone_long.exe", opt);
    hold_device(false);
    ASSERT_EQ(run.exit, Tovrik::GuestExit::Returned) << run.error;
    uint32_t done = 0;
    ASSERT_TRUE(Tovrik::guest_session_peek(SPU_TONE_DONE, &done));
    ASSERT_EQ(done, GUEST_DONE_MAGIC);
    ASSERT_GT(run.cycles, uint64_t(2.9 * kCyclesPerSecond)) << "the program plays about 3 s";
  }
  EXPECT_EQ(s_pace_stalls, 0) << "the device stopped taking sound from the ring";
  RabStats ring{};
  psx_sdl_audio_lock(sdl_audio_device);
  rab_get_stats(&s_drc, &ring);
  psx_sdl_audio_unlock(sdl_audio_device);
  EXPECT_EQ(ring.underruns, 0u) << "the device met an empty ring";
  EXPECT_EQ(ring.overruns, 0u) << "the guest overfilled the ring";
  psx_audio_shutdown();  // closes the file

  const std::vector<double> out = left(read_pcm(file)), spu = left(s_recorded);
  ASSERT_GT(spu.size(), 44100u * 2) << "the SPU output was recorded";
  size_t first = 0, last = out.size();
  while (first < out.size() && out[first] == 0) first++;
  while (last > first && out[last - 1] == 0) last--;
  ASSERT_GT(last, first + 44100) << "under a second of sound in the file: " << out.size() << " frames, first "
                                 << first << ", last " << last;
  const size_t a = first + 441, b = last - 441;  // past the fade-in, before the fade-out

  int crossings = 0;
  for (size_t i = a + 1; i < b; i++) crossings += out[i - 1] < 0 && out[i] >= 0;
  EXPECT_NEAR(crossings * 44100.0 / double(b - a), 44100.0 / 28, 44100.0 / 28 * 0.01);

  size_t onset = 0;
  while (onset < spu.size() && spu[onset] == 0) onset++;
  const double db = 20 * std::log10(rms(out, a, b) / rms(spu, onset + 200, spu.size() - 10));
  EXPECT_LT(std::fabs(db), 0.5) << db << " dB from the SPU's level";

  // Every 10 ms window against the SPU's output at its best alignment, following the ring's ratio trim.
  constexpr size_t kWin = 441;
  long offset = 0;
  double best = -2;
  for (long o = -long(a); o + long(a) + long(kWin) <= long(spu.size()) && o < 400000; o++) {
    const double c = pearson(&out[a], &spu[size_t(long(a) + o)], kWin);
    if (c > best) {
      best = c;
      offset = o;
    }
    if (best > 0.9999) break;
  }
  int windows = 0;
  double worst = 1;
  for (size_t w = a; w + kWin <= b; w += kWin) {
    double c_best = -2;
    long o_best = offset;
    for (long o = offset - 40; o <= offset + 40; o++) {
      const long s = long(w) + o;
      if (s < 0 || size_t(s) + kWin + 1 > spu.size()) continue;
      for (int q = 0; q < 4; q++) {  // quarter-frame steps: the ring resamples, so the best match lies between
        const double c = pearson_at(&out[w], spu, double(s) + q * 0.25, kWin);
        if (c > c_best) {
          c_best = c;
          o_best = o;
        }
      }
    }
    offset = o_best;
    worst = std::min(worst, c_best);
    EXPECT_GE(c_best, 0.98) << "window at file frame " << w;
    windows++;
  }
  EXPECT_GT(windows, 200) << "about three seconds of windows";
  std::printf("disk device: %d windows, worst correlation %.4f, level %.2f dB, ring underruns %llu, overruns %llu\n",
              windows, worst, db, static_cast<unsigned long long>(ring.underruns),
              static_cast<unsigned long long>(ring.overruns));
}

// The dummy driver's clock is the audio library's sleep of whole milliseconds per device buffer: 0.2 to 2 % off
// 44100 Hz depending on the host's load, beyond the ring's +/-0.5 % by design. So here the guest runs frame by frame
// at the device's own measured rate (as a display within the ring's range of the audio clock would), and the ring's
// controller only has the remaining error to hold.
TEST_F(SpuAudioDevice, TheDummyDeviceHoldsTheRingAtItsTargetForTenSecondsNeverTorn) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  constexpr double kTarget = 100;
  ASSERT_EQ(psx_audio_start(int32_t(kTarget)), 1) << "the dummy audio device did not open";
  tone_by_bus_writes();
  struct Sample {
    double t, fill;
    RabStats st;
    int primed;
  };
  std::vector<Sample> samples;
  const auto t0 = Clock::now();
  double guest_s = 0, rate_est = 44100;
  for (int f = 0; f < 600; f++) {
    psx_advance_cycles(uint32_t(kFrameCycles));  // the vblank pumps through the installed mid-frame pump
    psx_devices_service_to_now();
    Sample s{};
    s.t = std::chrono::duration<double>(Clock::now() - t0).count();
    psx_sdl_audio_lock(sdl_audio_device);
    rab_get_stats(&s_drc, &s.st);
    s.fill = rab_fill_ms(&s_drc);
    s.primed = s_drc.primed;
    psx_sdl_audio_unlock(sdl_audio_device);
    samples.push_back(s);
    if (f >= 60) rate_est = double(s.st.frames_out - samples[f - 60].st.frames_out) / (s.t - samples[f - 60].t);
    guest_s += (1.0 / 60) * 44100 / rate_est;
    std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(guest_s)));
  }
  size_t primed = 0;
  while (primed < samples.size() && !samples[primed].primed) primed++;
  ASSERT_LT(primed, size_t(60)) << "not primed within a second";
  const Sample& p = samples[primed];
  const Sample& end = samples.back();
  EXPECT_EQ(end.st.underruns, p.st.underruns) << "an underrun after priming";
  EXPECT_EQ(end.st.overruns, p.st.overruns) << "an overrun after priming";
  const Sample& mid = samples[300];
  const double rate = double(end.st.frames_out - mid.st.frames_out) / (end.t - mid.t);
  double fill = 0;
  for (size_t i = 300; i < samples.size(); i++) fill += samples[i].fill;
  fill /= double(samples.size() - 300);
  if (kUnderTsan) {
    EXPECT_GT(rate, 44100 * 0.8) << "the device keeps pulling";
  } else {
    EXPECT_NEAR(rate, 44100, 44100 * 0.05) << "frames out per second over the last five";
    EXPECT_NEAR(fill, kTarget, 25) << "mean fill of the last five seconds";
  }
  std::printf("dummy device: primed at %.2f s, %.0f frames/s, mean fill %.1f ms, correction %.5f\n", p.t, rate,
              fill, end.st.correction);
}

}  // namespace
