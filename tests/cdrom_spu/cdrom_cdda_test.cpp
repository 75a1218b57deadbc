// CD-DA playback on the real clock: the position reports of report mode, the sector period at every speed, the cap
// on a late step, the end of a track (into the next audio track, by auto-pause, after the last track), unreadable
// sectors, muting and the volume matrix on the way into the SPU's CD audio input.
#include <algorithm>
#include <filesystem>

#include "cdrom_test_util.h"

using namespace cdt;
namespace df = disc_fixture;

namespace {

constexpr uint64_t kCdda = 0x6E400;
// Track 1: 24 data sectors. Track 2: pregap 24-33, starts at 34, a 1 kHz tone to 113. Track 3: 114-133, the left
// channel at -32768 throughout. Lead-out 134.
constexpr int32_t kT2Pregap = 24, kT2Start = 34, kT3Start = 114, kLeadOut = 134;

std::filesystem::path mount_three_tracks() {
  const std::filesystem::path dir = tovrik_test_dir();
  df::write_file(dir / "t1.bin", df::raw_sectors(df::iso_user_sectors(24), 0, 2));
  std::vector<uint8_t> t2(10 * 2352, 0);
  const std::vector<uint8_t> tone = df::cdda_tone_sectors(80, 1000.0, 16000.0);
  t2.insert(t2.end(), tone.begin(), tone.end());
  df::write_file(dir / "t2.bin", t2);
  std::vector<uint8_t> t3(20 * 2352, 0);
  for (size_t i = 0; i < t3.size(); i += 4) {
    t3[i + 1] = 0x80;  // left -32768
    t3[i + 2] = 100;   // right 100
  }
  df::write_file(dir / "t3.bin", t3);
  df::write_text(dir / "cdda.cue",
                 "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                 "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:10\n"
                 "FILE \"t3.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
  cdrom_init((dir / "cdda.cue").string().c_str());
  EXPECT_TRUE(cdrom_has_disc());
  return dir;
}

// Plays (track given in BCD, or from the Setloc target without a parameter) and takes Play's INT3.
uint64_t play(std::initializer_list<uint8_t> params) {
  uint8_t irq = 0;
  const std::vector<uint8_t> r = exchange(0x03, params, &irq);
  EXPECT_EQ(irq, 3);
  EXPECT_EQ(hex(r), "82");
  return now();
}

struct Irq {
  uint8_t n;
  std::vector<uint8_t> bytes;
};

// Takes every interrupt until INT4 (or `limit` cycles), acknowledging each at once.
std::vector<Irq> take_until_data_end(uint64_t limit) {
  std::vector<Irq> got;
  const uint64_t end = now() + limit;
  while (now() < end) {
    run(2000);
    if (!line2()) continue;
    const uint8_t n = flag();
    got.push_back({n, response()});
    ack();
    if (n == 4) break;
  }
  return got;
}

// The report the drive owes for sector `lba` of `track` (starting at `start`), with the left peak `peak`.
std::string expected_report(int32_t lba, int track, int32_t start, uint16_t peak) {
  const uint32_t p = uint32_t(lba + 150), sector = p % 75;
  std::vector<uint8_t> r = {0x82, bcd(uint32_t(track)), uint8_t(lba >= start ? 1 : 0)};
  if ((sector / 10) & 1) {
    const uint32_t d = uint32_t(std::abs(lba - start));
    r.insert(r.end(), {bcd(d / 4500), uint8_t(bcd(d % 4500 / 75) | 0x80), bcd(d % 75)});
  } else {
    r.insert(r.end(), {bcd(p / 4500), bcd(p % 4500 / 75), bcd(p % 75)});
  }
  r.push_back(uint8_t(peak));
  r.push_back(uint8_t(peak >> 8));
  return hex(r);
}

uint16_t tone_peak(int32_t lba) {
  const std::vector<uint8_t> s = df::cdda_tone_sectors(1, 1000.0, 16000.0, size_t(lba - kT2Start) * 588);
  int peak = 0;
  for (size_t i = 0; i < s.size(); i += 4) peak = std::max(peak, std::abs(int(int16_t(uint16_t(s[i] | s[i + 1] << 8)))));
  return uint16_t(peak);
}

}  // namespace

TEST(CdromCdda, ReportModeReportsEveryTenthSectorAndPlaysIntoTheNextAudioTrack) {
  boot();
  mount_three_tracks();
  exchange(0x0E, {0x04});
  play({0x02});
  const std::vector<Irq> got = take_until_data_end(200 * kCdda);

  std::vector<std::string> want;
  for (int32_t lba = kT2Start; lba < kLeadOut; ++lba) {
    if ((lba + 150) % 75 % 10 != 0) continue;
    const bool t3 = lba >= kT3Start;
    want.push_back(expected_report(lba, t3 ? 3 : 2, t3 ? kT3Start : kT2Start, t3 ? 0x7FFF : tone_peak(lba)));
  }
  std::vector<std::string> reports;
  for (const Irq& i : got)
    if (i.n == 1) reports.push_back(hex(i.bytes));
  EXPECT_EQ(reports, want) << "absolute time at tens digits 0, 2, 4, 6 of the sector, the track time (second with "
                              "bit 7) at 1, 3, 5, 7; the left peak at most 0x7FFF";
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().n, 4) << "track 3 is the last: playing stops with data end";
  EXPECT_EQ(hex(got.back().bytes), "02");
  EXPECT_EQ(g_cdrom.cdda_playing, 0);
  EXPECT_EQ(g_cdrom.cdda_sectors_played, uint64_t(kLeadOut - kT2Start));
  EXPECT_EQ(cd_input().size(), size_t(kLeadOut - kT2Start) * 588 * 2);
}

TEST(CdromCdda, IndexZeroInThePregapAndNoReportWhileAnInterruptIsPending) {
  boot();
  mount_three_tracks();
  exchange(0x0E, {0x04});
  setloc(uint32_t(kT2Pregap + 4));
  play({});
  // Sector 30 is the first tenth sector: 180 mod 75 = 30, an odd tens digit, so the distance to the track start.
  std::vector<Irq> got = take_until_data_end(4 * kCdda);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(hex(got[0].bytes), expected_report(30, 2, kT2Start, 0)) << "index 0 and a distance of 4 before the start";
  EXPECT_EQ(hex(got[0].bytes).substr(0, 9), "82 02 00 ");

  // Play's own INT3 left unacknowledged: the drive plays on without reporting.
  boot();
  mount_three_tracks();
  exchange(0x0E, {0x04});
  command(0x03, {0x02});
  const uint64_t t0 = now();
  run_to(t0 + 30 * kCdda + 1000);
  EXPECT_EQ(g_cdrom.cdda_sectors_played, 30u);
  EXPECT_EQ(flag(), 3) << "still Play's response: no report replaced it";
  response();
  ack();
  got = take_until_data_end(12 * kCdda);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].n, 1);
  // Sector 34 + 30 = 64 was played last; the next tenth sector is 70 (absolute 220, sector 70 of second 2).
  EXPECT_EQ(hex(got[0].bytes), expected_report(70, 2, kT2Start, tone_peak(70)));
}

TEST(CdromCdda, SeventyFiveSectorsASecondAtAnySpeedAndABacklogIsDropped) {
  const struct {
    const char* name;
    uint8_t mode;
    int32_t divisor;
  } cases[] = {{"single speed, real", 0x00, 1}, {"double speed, divisor 4", 0x80, 4}, {"instant", 0x80, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    mount_three_tracks();
    cdrom_set_speed(c.divisor);
    exchange(0x0E, {c.mode});
    command(0x03, {0x02});
    const uint64_t t0 = now();
    for (uint64_t k = 1; k <= 5; ++k) {
      run_to(t0 + k * kCdda - 1);
      EXPECT_EQ(g_cdrom.cdda_sectors_played, k - 1) << "before sector " << k;
      run(1);
      EXPECT_EQ(g_cdrom.cdda_sectors_played, k) << "at sector " << k;
    }
  }
  // A step far behind plays 16 sectors and forgets the rest.
  boot();
  mount_three_tracks();
  command(0x03, {0x02});
  cdrom_cdda_step(uint32_t(40 * kCdda));
  EXPECT_EQ(g_cdrom.cdda_sectors_played, 16u);
  EXPECT_EQ(g_cdrom.cdda_lba, kT2Start + 16);
  EXPECT_EQ(g_cdrom.cdda_delay, int32_t(kCdda));
}

TEST(CdromCdda, TheEndOfATrack) {
  const struct {
    const char* name;
    uint8_t mode;
    uint8_t track;
    int32_t last_played;  // LBA after the last sector played
  } cases[] = {
      {"auto-pause stops at the next track's pregap", 0x02, 0x02, kT3Start},
      {"the last track stops at the lead-out", 0x00, 0x03, kLeadOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    mount_three_tracks();
    exchange(0x0E, {c.mode});
    const uint64_t t0 = play({c.track});
    const std::vector<Irq> got = take_until_data_end(200 * kCdda);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().n, 4);
    const int32_t start = c.track == 2 ? kT2Start : kT3Start;
    EXPECT_EQ(g_cdrom.cdda_sectors_played, uint64_t(c.last_played - start));
    EXPECT_EQ(g_cdrom.cdda_lba, c.last_played);
    EXPECT_EQ(g_cdrom.cdda_playing | g_cdrom.cdda_track | g_cdrom.cdda_delay, 0);
    EXPECT_EQ(g_cdrom.stat_reg & 0x80, 0) << "the play bit is cleared";
    EXPECT_LT(now() - t0, uint64_t(c.last_played - start + 2) * kCdda) << "INT4 right after the last sector";
  }
}

TEST(CdromCdda, UnreadableSectorsPlayAsSilenceAndPlayingGoesOn) {
  boot();
  const std::filesystem::path dir = mount_three_tracks();
  // The track file loses its second half after the image was opened: those reads fail.
  std::filesystem::resize_file(dir / "t3.bin", 10 * 2352);
  play({0x03});
  const std::vector<Irq> got = take_until_data_end(40 * kCdda);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().n, 4);
  EXPECT_EQ(g_cdrom.cdda_sectors_played, 20u);
  const std::vector<int16_t> in = cd_input();
  ASSERT_EQ(in.size(), size_t(20) * 588 * 2);
  EXPECT_EQ(in[0], -32768);
  EXPECT_EQ(in[1], 100);
  EXPECT_EQ(in[2 * 588 * 10 - 1], 100) << "the last readable sector";
  EXPECT_TRUE(std::all_of(in.begin() + 2 * 588 * 10, in.end(), [](int16_t v) { return v == 0; }));
}

TEST(CdromCdda, MuteAndTheVolumeMatrixApplyToCdAudio) {
  // The guest's matrix: bank 2 LL at reg 2, LR at reg 3; bank 3 RL at reg 2, RR at reg 1; applied by bank 3 reg 3
  // bit 5.
  const struct {
    const char* name;
    uint8_t ll, lr, rl, rr;
    bool mute;
    int16_t l, r;  // the first frame of track 3 (-32768, 100)
  } cases[] = {
      {"unity", 0x80, 0, 0, 0x80, false, -32768, 100},
      {"left halved", 0x40, 0, 0, 0x80, false, -16384, 100},
      {"mixed to the right only", 0, 0x80, 0, 0x80, false, 0, -32668},
      {"muted", 0x80, 0, 0, 0x80, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    mount_three_tracks();
    bank(2);
    psx_write_byte(kReg2, c.ll);
    psx_write_byte(kReg3, c.lr);
    bank(3);
    psx_write_byte(kReg2, c.rl);
    psx_write_byte(kReg1, c.rr);
    psx_write_byte(kReg3, 0x20);
    if (c.mute) exchange(0x0B);
    play({0x03});
    run(kCdda + 1000);
    const std::vector<int16_t> in = cd_input();
    ASSERT_EQ(in.size(), size_t(588) * 2);
    EXPECT_EQ(in[0], c.l);
    EXPECT_EQ(in[1], c.r);
  }
}
