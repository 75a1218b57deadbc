// XA-ADPCM: the decode step against the independent Python reference (xa_reference.py, run at build time), computed
// hand cases, the resampler's impulse response and frame counts, the stream rules between sectors, which sectors the
// drive decodes or delivers under each mode, and the CD volume matrix.
#include <cstring>
#include <fstream>
#include <sstream>

#include "cdrom_spu/audio_trace.h"
#include "cdrom_test_util.h"

using namespace cdt;
namespace df = disc_fixture;

namespace {

using Frames = std::vector<int16_t>;  // interleaved left, right

std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A mode-2 XA audio sector whose audio area is all zero but for the bytes set by the caller.
std::vector<uint8_t> blank_xa(uint8_t coding, uint8_t channel = 0) {
  return df::xa_audio_sector(100, 1, channel, coding, std::vector<uint8_t>(18 * 128, 0));
}

Frames decode(const std::vector<uint8_t>& raw) {
  static int16_t out[CDROM_XA_MAX_DECODED][2];
  const int n = cdrom_xa_decode_sector(raw.data(), out);
  return Frames(&out[0][0], &out[0][0] + 2 * n);
}

// What the decoder pushes for `raw` offered as a stream sector (XA mode on, no filter), from an empty CD input.
Frames offer(const std::vector<uint8_t>& raw) {
  spu_cd_audio_reset();
  g_cdrom.mode_reg = 0x40;
  EXPECT_EQ(cdrom_xa_offer_sector(raw.data(), 100), CDROM_XA_DECODED);
  return cd_input();
}

// Encoded stereo 37800 Hz sectors of a tone, carrying the encoder's state from one to the next.
std::vector<uint8_t> tone_sector(double hz, size_t first_frame, df::XaEncoder& enc, uint8_t channel) {
  const std::vector<int16_t> pcm = df::tone_pcm(hz, 37800.0, first_frame, 2016, 10000.0, true);
  return df::xa_audio_sector(100, 1, channel, 0x01, df::xa_encode_area(pcm.data(), true, enc));
}

}  // namespace

TEST(CdromXaDecode, EveryCaseOfTheReferenceScriptBitForBit) {
  const std::string dir = XA_REF_DIR;
  std::ifstream list(dir + "/cases.txt");
  std::string name;
  int sectors = 0, per = 0, cases = 0;
  while (list >> name >> sectors >> per) {
    SCOPED_TRACE(name);
    cases++;
    const std::vector<uint8_t> raw = slurp(dir + "/" + name + ".sectors");
    const std::vector<uint8_t> pcm = slurp(dir + "/" + name + ".pcm");
    ASSERT_EQ(raw.size(), size_t(sectors) * 2352);
    ASSERT_EQ(pcm.size(), size_t(sectors) * per * 4);
    cdrom_xa_reset();
    for (int s = 0; s < sectors; ++s) {
      const Frames got = decode(std::vector<uint8_t>(raw.begin() + s * 2352, raw.begin() + (s + 1) * 2352));
      ASSERT_EQ(got.size(), size_t(per) * 2) << "sector " << s;
      for (int i = 0; i < 2 * per; ++i) {
        const size_t at = (size_t(s) * per * 2 + i) * 2;
        const int16_t want = int16_t(uint16_t(pcm[at] | pcm[at + 1] << 8));
        ASSERT_EQ(got[i], want) << "sector " << s << " frame " << i / 2 << (i & 1 ? " right" : " left");
      }
    }
  }
  EXPECT_EQ(cases, 6) << "stereo and mono at 37800 and 18900 Hz, and two of arbitrary bytes";
}

TEST(CdromXaDecode, HandCasesOfFilterAndRange) {
  // Unit 0, filter 1, range 0: nibbles 7, 0, 0 give 7 << 12, then 60/64 of the previous sample each time.
  std::vector<uint8_t> raw = blank_xa(0x00);
  raw[24 + 4] = 0x10;
  raw[24 + 16] = 0x07;
  cdrom_xa_reset();
  Frames f = decode(raw);
  EXPECT_EQ(f[0], 28672);
  EXPECT_EQ(f[2], 26880);
  EXPECT_EQ(f[4], 25200);
  EXPECT_EQ(f[1], 28672) << "a mono sample is in both channels";

  // Ranges 12-15 shift by 0; 11 by 1. Nibble 5 in unit 1 (the high nibble of the word's first byte).
  const struct {
    uint8_t range;
    int16_t sample;
  } ranges[] = {{11, 10}, {12, 5}, {13, 5}, {14, 5}, {15, 5}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(int(r.range));
    raw = blank_xa(0x00);
    raw[24 + 5] = r.range;
    raw[24 + 16] = 0x50;
    cdrom_xa_reset();
    f = decode(raw);
    EXPECT_EQ(f[2 * 28], r.sample) << "unit 1's first sample";
  }
}

TEST(CdromXaResample, AnImpulseGivesTheTapsOfItsDistanceInEachGroupOfSeven) {
  // The taps at distance 5, 11, 17 and 23 frames from the newest, of phases 0-6: the impulse is that far back when
  // groups 0-3 of seven output frames are made.
  static const int32_t taps[7][4] = {{-2, 9, -6016, 10},  {3, 306, 2488, 5},   {-5, -926, -926, -5},
                                     {5, 2488, 306, 3},   {10, -6016, 9, -1},  {26, 21472, -68, 0},
                                     {-68, 21472, 26, 0}};
  boot();
  std::vector<uint8_t> raw = blank_xa(0x00);  // mono 37800
  raw[24 + 16] = 0x07;                        // unit 0, filter 0, range 0: one sample of 28672, then silence
  cdrom_xa_reset();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "the stream's second sector: the phase starts again at 6" : "the stream's first sector");
    const Frames out = offer(raw);
    ASSERT_EQ(out.size(), size_t(4704) * 2);
    for (size_t i = 0; i < 4704; ++i) {
      const size_t b = i / 7, j = i % 7;
      const int32_t want = b < 4 ? 28672 * taps[j][b] / 32768 : 0;
      ASSERT_EQ(out[2 * i], want) << "frame " << i << " left";
      ASSERT_EQ(out[2 * i + 1], want) << "frame " << i << " right";
    }
  }
}

TEST(CdromXaResample, OutputFramesPerSectorByChannelsAndRate) {
  const struct {
    const char* name;
    uint8_t coding;
    size_t frames;
  } cases[] = {{"stereo 37800", 0x01, 2352}, {"mono 37800", 0x00, 4704}, {"mono 18900", 0x04, 9408},
               {"stereo 18900", 0x05, 4704}};
  boot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cdrom_xa_reset();
    EXPECT_EQ(offer(blank_xa(c.coding)).size(), c.frames * 2);
  }
}

TEST(CdromXaStream, AChannelChangeResetsTheDecoderAndTheSameStreamKeepsIt) {
  boot();
  df::XaEncoder e0, e1;
  const std::vector<uint8_t> a1 = tone_sector(1000, 0, e0, 0), a2 = tone_sector(1000, 2016, e0, 0);
  const std::vector<uint8_t> b1 = tone_sector(3000, 0, e1, 1);
  cdrom_xa_reset();
  const Frames fresh_a2 = offer(a2);
  const Frames fresh_b1 = (cdrom_xa_reset(), offer(b1));

  cdrom_xa_reset();
  offer(a1);
  EXPECT_EQ(g_cdrom.xa_stream_active, 1);
  const Frames kept_a2 = offer(a2);
  EXPECT_NE(kept_a2, fresh_a2) << "the second sector of a stream goes on from the first's histories and ring";
  const Frames after_change = offer(b1);
  EXPECT_EQ(after_change, fresh_b1) << "another channel starts from a reset decoder";
  EXPECT_EQ(g_cdrom.xa_stream_channel, 1);

  // A mono sector leaves the right history equal to the left.
  std::vector<uint8_t> mono = blank_xa(0x00);
  for (int k = 0; k < 28; ++k) mono[24 + 17 * 128 + 16 + 4 * k + 3] = 0x70;  // the last unit: 28 samples of 28672
  offer(mono);
  EXPECT_EQ(g_cdrom.xa_hist_l[0], 28672);
  EXPECT_NE(g_cdrom.xa_hist_l[0], 0);
  EXPECT_EQ(g_cdrom.xa_hist_r[0], g_cdrom.xa_hist_l[0]);
  EXPECT_EQ(g_cdrom.xa_hist_r[1], g_cdrom.xa_hist_l[1]);
  EXPECT_EQ(g_cdrom.xa_stream_coding, 0x00);
}

TEST(CdromXaRead, WhichSectorsAreDecodedOrDeliveredUnderEachMode) {
  const struct {
    const char* name;
    uint8_t mode;
    bool mute;
    uint8_t filter_file, filter_channel;
    uint8_t submode, coding;
    int int1;         // data-ready interrupts for the sector
    size_t frames;    // frames pushed to the CD input
    char trace;       // the trace kind the decoder writes for it, 0 for none of 'a' and 'X'
  } cases[] = {
      {"XA off: delivered as data", 0x80, false, 1, 0, 0x64, 0x01, 1, 0, 0},
      {"XA off, filter on: real-time audio withheld", 0x88, false, 1, 0, 0x64, 0x01, 0, 0, 0},
      {"muted, filter off: delivered as data", 0xC0, true, 1, 0, 0x64, 0x01, 1, 0, 0},
      {"muted, filter on: withheld", 0xC8, true, 1, 0, 0x64, 0x01, 0, 0, 0},
      {"filter off: decoded, never data", 0xC0, false, 1, 0, 0x64, 0x01, 0, 2352, 0},
      {"filter on, matching: decoded", 0xC8, false, 1, 0, 0x64, 0x01, 0, 2352, 0},
      {"filter on, other channel: refused and withheld", 0xC8, false, 1, 1, 0x64, 0x01, 0, 0, 'a'},
      {"filter on, other file: refused and withheld", 0xC8, false, 2, 0, 0x64, 0x01, 0, 0, 'a'},
      {"8-bit samples, filter off: data", 0xC0, false, 1, 0, 0x64, 0x11, 1, 0, 'X'},
      {"reserved rate, filter off: data", 0xC0, false, 1, 0, 0x64, 0x09, 1, 0, 'X'},
      {"8-bit samples, filter on: withheld", 0xC8, false, 1, 0, 0x64, 0x11, 0, 0, 'X'},
      {"audio without the real-time bit: data", 0xC8, false, 1, 0, 0x24, 0x01, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    std::vector<uint8_t> image = tovrik_cdrom_fixture_image(CdromFixture::Raw);
    df::XaEncoder enc;
    const std::vector<int16_t> pcm = df::tone_pcm(1000.0, 37800.0, 0, 2016, 10000.0, true);
    const std::vector<uint8_t> xa =
        df::xa_audio_sector(30, 1, 0, c.coding, df::xa_encode_area(pcm.data(), true, enc), c.submode);
    std::memcpy(&image[30 * 2352], xa.data(), 2352);
    tovrik_cdrom_mount_image(image, "xa.bin");
    exchange(0x0E, {c.mode});
    exchange(0x0D, {c.filter_file, c.filter_channel});
    if (c.mute) exchange(0x0B);
    setloc(30);
    const uint64_t t0 = now();
    command(0x1B);  // ReadS
    ASSERT_EQ(wait_irq(), 3);
    response();
    ack();
    // Only sector 30: it is read two double-speed periods after the command, sector 31 one period later.
    int int1 = 0;
    while (now() < t0 + 2 * kP2 + kP2 / 2) {
      run(1000);
      if (!line2()) continue;
      if (flag() == 1) int1++;
      response();
      ack();
    }
    EXPECT_EQ(cdrom_get_delivered_lba(), 30);
    EXPECT_EQ(int1, c.int1);
    EXPECT_EQ(cd_input().size(), c.frames * 2);
    const CdromTraceRecord* ring = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&ring);
    char seen = 0;
    for (uint64_t s = 0; s < n; ++s)
      if (ring[s].kind == 'a' || ring[s].kind == 'X') {
        seen = ring[s].kind;
        EXPECT_EQ(ring[s].b, 1u << 16 | c.coding) << "file, channel and coding";
      }
    EXPECT_EQ(seen, c.trace);
  }
}

TEST(CdromXaVolume, TheMatrixShiftsEachProductBeforeTheSumAndClamps) {
  const struct {
    const char* name;
    uint8_t vol[4];  // LL, LR, RL, RR
    int16_t in_l, in_r, out_l, out_r;
  } cases[] = {
      {"identity", {0x80, 0, 0, 0x80}, -32768, 32767, -32768, 32767},
      {"LL 0x40 halves the left", {0x40, 0, 0, 0x80}, 1000, 1000, 500, 1000},
      {"halving rounds toward minus infinity", {0x40, 0, 0, 0x80}, -3, 7, -2, 7},
      {"each product is shifted on its own", {0x01, 0x01, 0x01, 0x01}, 64, 64, 0, 0},
      {"swap", {0, 0x80, 0x80, 0}, 100, -200, -200, 100},
      {"the sum clamps high", {0xFF, 0xFF, 0xFF, 0xFF}, 32767, 32767, 32767, 32767},
      {"the sum clamps low", {0xFF, 0, 0xFF, 0}, -32768, -32768, -32768, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t f[1][2] = {{c.in_l, c.in_r}};
    cdrom_audio_apply_volume(f, 1, c.vol);
    EXPECT_EQ(f[0][0], c.out_l);
    EXPECT_EQ(f[0][1], c.out_r);
  }
}

TEST(CdromXaTrace, LongSilentRunsAreReportedToTheAudioTrace) {
  boot();
  audio_trace_init();
  // One sample of 28672, then silence: decoded frames 1-4031 and all but the first output groups are silent.
  std::vector<uint8_t> raw = blank_xa(0x00);
  raw[24 + 16] = 0x07;
  cdrom_xa_reset();
  offer(raw);
  static AudioTraceEvent ev[64];
  const uint32_t n = audio_trace_events_get(ev, 64);
  std::vector<uint32_t> details;
  for (uint32_t i = 0; i < n; ++i) {
    if (ev[i].kind != 9) continue;
    EXPECT_EQ(ev[i].value, 100) << "the sector's LBA";
    details.push_back(ev[i].detail);
  }
  // The impulse's last output is frame 24 (group 3, phase 3: 28672 x 3 / 32768); phase 4's tap -1 truncates to 0.
  const std::vector<uint32_t> want = {4031u | 1u << 14, (1u << 28) | uint32_t(4704 - 25) | 25u << 14};
  EXPECT_EQ(details, want) << "length in bits 0-13, start in 14-27, bit 28 for the output frames";
}
