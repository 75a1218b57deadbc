// The command set through the real bus and clock: responses with and without a disc, Setloc's checks, track and
// position queries on a data disc and on one with an audio track, Play, and the delays of the second responses at
// each speed setting.
#include <functional>

#include "cdrom_test_util.h"

using namespace cdt;

namespace {

using Bytes = std::vector<uint8_t>;

// A data track of 40 sectors and an audio track of 300 whose first 150 are its pregap: track 2 has its pregap at
// LBA 40 and starts at 190; the lead-out is 340.
void mount_mixed_disc() {
  namespace df = disc_fixture;
  const std::filesystem::path dir = tovrik_test_dir();
  df::write_file(dir / "data.bin", df::raw_sectors(df::iso_user_sectors(40), 0, 2));
  df::write_file(dir / "audio.bin", df::audio_sectors(300, 7));
  // The index times count from the start of each file, not of the disc: 00:02:00 in audio.bin is
  // its sector 2 * 75 = 150, which lies at LBA 40 + 150 = 190.
  df::write_text(dir / "mixed.cue",
                 "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                 "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
  cdrom_init((dir / "mixed.cue").string().c_str());
  // A failed assertion here leaves only this helper; the calling test goes on with its next line.
  ASSERT_TRUE(cdrom_has_disc());
}

}  // namespace

TEST(CdromCommands, GetStatAfterReset) {
  boot();
  EXPECT_EQ(exchange(0x01), Bytes{0x10}) << "no disc: shell bit";
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  EXPECT_EQ(exchange(0x01), Bytes{0x02}) << "a disc: motor on";
  cdrom_init("/nonexistent/disc.bin");
  EXPECT_FALSE(cdrom_has_disc()) << "an image that does not open leaves no disc";
  EXPECT_EQ(exchange(0x01), Bytes{0x10});
}

// Each row ends with the target expected after the command. The test starts from target 5, so a 5
// there means the old target was kept, while 0 shows that 00:02:00 really replaced it. 01:00:00 is
// 60 * 75 - 150 = 4350. A refused time answers INT5 with the error bit in the status and the code
// 0x10; too few parameters still answer INT3.
TEST(CdromCommands, SetlocTakesValidBcdAndKeepsTheTargetOtherwise) {
  const struct {
    const char* name;
    std::vector<uint8_t> params;
    uint8_t irq;
    Bytes response;
    int32_t lba;
  } cases[] = {
      {"00:02:00 is LBA 0", {0x00, 0x02, 0x00}, 3, {0x02}, 0},
      {"01:00:00", {0x01, 0x00, 0x00}, 3, {0x02}, 4350},
      {"second 0x60", {0x00, 0x60, 0x00}, 5, {0x03, 0x10}, 5},
      {"second nibble 0xA", {0x00, 0x0A, 0x00}, 5, {0x03, 0x10}, 5},
      {"minute 0xA0", {0xA0, 0x00, 0x00}, 5, {0x03, 0x10}, 5},
      {"sector 0x75", {0x00, 0x02, 0x75}, 5, {0x03, 0x10}, 5},
      {"two parameters change nothing", {0x00, 0x03}, 3, {0x02}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    tovrik_cdrom_mount_fixture(CdromFixture::Cooked);
    setloc(5);
    // Read after setloc(5), which is a valid target and would count too, so that only the command
    // under test can change the number.
    const uint64_t generation = cdrom_get_stream_generation();
    bank(0);
    // The row's parameters are queued through register 2 of bank 0 first; exchange then sends the
    // command with none of its own.
    for (uint8_t p : c.params) psx_write_byte(kReg2, p);
    uint8_t irq = 0;
    EXPECT_EQ(hex(exchange(0x02, {}, &irq)), hex(c.response));
    EXPECT_EQ(irq, c.irq);
    EXPECT_EQ(cdrom_get_setloc_lba(), c.lba);
    EXPECT_EQ(cdrom_get_stream_generation(), generation + (c.lba != 5 ? 1 : 0)) << "counted when valid";
  }
}

TEST(CdromCommands, TestGetparamAndUnknownCommands) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  EXPECT_EQ(hex(exchange(0x19, {0x20})), "94 09 19 C0") << "the controller's version, no status";
  EXPECT_EQ(hex(exchange(0x19, {0x04})), "02") << "other sub-functions answer the status";
  // Setmode and Setfilter leave the values that Getparam has to give back: status 02, mode 80, a
  // zero byte, then 01 and 02 from the filter.
  exchange(0x0E, {0x80});
  exchange(0x0D, {0x01, 0x02});
  EXPECT_EQ(hex(exchange(0x0F)), "02 80 00 01 02");
  // These command numbers are refused with a single byte, the status with its error bit; no error
  // code follows, unlike Setloc's 03 10.
  for (uint8_t cmd : {0x00, 0x04, 0x05, 0x12, 0x17, 0x18, 0x1C, 0x1D, 0x1F, 0x20, 0x50, 0xFF}) {
    uint8_t irq = 0;
    EXPECT_EQ(hex(exchange(cmd, {}, &irq)), "03") << "command " << int(cmd);
    EXPECT_EQ(irq, 5) << "command " << int(cmd);
  }
}

TEST(CdromCommands, DiscCommandsWithoutADisc) {
  const struct {
    const char* name;
    uint8_t cmd;
    uint8_t irq;
    const char* response;
  } cases[] = {
      {"ReadN", 0x06, 5, "11"},   {"ReadS", 0x1B, 5, "11"},    {"SeekL", 0x15, 5, "15"},
      {"SeekP", 0x16, 5, "15"},   {"Play", 0x03, 5, "11"},     {"GetTD", 0x14, 5, "11 80"},
      {"GetTN", 0x13, 3, "10 01 01"}, {"GetID first", 0x1A, 3, "10"},
  };
  for (const auto& c : cases) {
    boot();
    uint8_t irq = 0;
    EXPECT_EQ(hex(exchange(c.cmd, {}, &irq)), c.response) << c.name;
    EXPECT_EQ(irq, c.irq) << c.name;
  }
  // This relies on GetID being the last row of the table: nothing boots after it, so its second
  // interrupt is still to come.
  EXPECT_EQ(wait_irq(), 5) << "GetID's second response";
  EXPECT_EQ(hex(response()), "18 80");
}

TEST(CdromCommands, GetIdOfADataDisc) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  // Taken before the command, because the delay counts from the command itself. The second
  // response is due 33868 cycles on and raised 5000 after that, so the line is still down at 38867
  // and up at 38868.
  const uint64_t t = now();
  EXPECT_EQ(hex(exchange(0x1A)), "02");
  run_to(t + 33868 + 4999);
  EXPECT_FALSE(line2());
  run(1);
  EXPECT_EQ(flag(), 2);
  EXPECT_EQ(hex(response()), "02 00 20 00 53 43 45 41");
}

TEST(CdromCommands, TrackQueries) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw, 300);
  EXPECT_EQ(hex(exchange(0x13)), "02 01 01") << "GetTN on one data track";
  EXPECT_EQ(hex(exchange(0x14, {0xAA})), "02 00 06") << "GetTD 0xAA: lead-out 300 + 150";
  EXPECT_EQ(hex(exchange(0x14, {0x00})), "02 00 06") << "GetTD 0: lead-out";
  EXPECT_EQ(hex(exchange(0x14)), "02 00 06") << "GetTD without a track: lead-out";
  EXPECT_EQ(hex(exchange(0x14, {0x01})), "02 00 02") << "GetTD 1";

  // GetTD answers minute and second only, so the sector is cut off: 190 + 150 = 340 is 00:04:40
  // and gives 00 04, and 340 + 150 = 490 is 00:06:40 and gives 00 06.
  mount_mixed_disc();
  EXPECT_EQ(hex(exchange(0x13)), "02 01 02");
  EXPECT_EQ(hex(exchange(0x14, {0x02})), "02 00 04") << "track 2 at 190 + 150";
  EXPECT_EQ(hex(exchange(0x14, {0xAA})), "02 00 06") << "lead-out 340 + 150";
}

// An answer of 82 does not by itself mean that audio plays: a Setloc target on the data track gets
// it too, so the rows also check the controller's playing state. A target may lie inside a pregap,
// as LBA 60 does between 40 and 189, and playing then starts there and not at the track's index 1.
TEST(CdromCommands, PlayStartsCdAudioOnlyOnAnAudioTrack) {
  const struct {
    const char* name;
    int32_t setloc;           // -1: none
    std::vector<uint8_t> params;
    const char* response;
    int32_t track, lba;       // CD audio state afterwards (track 0: not playing)
  } cases[] = {
      {"track 2", -1, {0x02}, "82", 2, 190},
      {"track 1 is data", -1, {0x01}, "03 10", 0, 0},
      {"track 3 does not exist", -1, {0x03}, "03 10", 0, 0},
      {"the Setloc target inside track 2's pregap", 60, {}, "82", 2, 60},
      {"track 0: the Setloc target", 200, {0x00}, "82", 2, 200},
      {"a target on the data track: nothing plays", 10, {}, "82", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    mount_mixed_disc();
    if (c.setloc >= 0) setloc(uint32_t(c.setloc));
    bank(0);
    for (uint8_t p : c.params) psx_write_byte(kReg2, p);
    EXPECT_EQ(hex(exchange(0x03)), c.response);
    EXPECT_EQ(g_cdrom.cdda_playing, c.track ? 1 : 0);
    EXPECT_EQ(g_cdrom.cdda_track, c.track);
    if (c.track) {
      EXPECT_EQ(g_cdrom.cdda_lba, c.lba);
    }
  }
  // GetlocP while track 2 plays from its start: track, index, relative 00:00:00, absolute 00:04:40.
  boot();
  mount_mixed_disc();
  exchange(0x03, {0x02});
  // There is no status byte in this answer: the leading 02 is the track. The absolute time is 190
  // + 150 = 340 = 4 * 75 + 40.
  EXPECT_EQ(hex(exchange(0x11)), "02 01 00 00 00 00 04 40");
}

TEST(CdromCommands, GetlocLIsRefusedWhileTheHeaderIsStale) {
  const struct {
    CdromFixture disc;
    const char* loc;
  } cases[] = {
      {CdromFixture::Raw, "00 02 21 02 00 00 08 00"},
      {CdromFixture::Cooked, "00 02 21 02 00 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disc == CdromFixture::Raw ? "raw" : "cooked");
    boot();
    tovrik_cdrom_mount_fixture(c.disc);
    setloc(21);
    exchange(0x06);
    uint8_t irq = 0;
    // The status 22 (motor on, reading) turns into 23 with the error bit, followed by the error
    // code 80.
    EXPECT_EQ(hex(exchange(0x10, {}, &irq)), "23 80") << "no sector since the new target";
    EXPECT_EQ(irq, 5);
    ASSERT_EQ(wait_irq(), 1);
    ack();
    // LBA 21 is absolute sector 171 = 2 * 75 + 21, hence 00 02 21, then mode 02. The last four
    // bytes are the subheader; a cooked image stores none, so they read as zero there.
    EXPECT_EQ(hex(exchange(0x10)), c.loc);
    EXPECT_EQ(hex(exchange(0x11)), "01 01 00 00 22 00 02 22") << "GetlocP: the next sector to read";
  }
}

TEST(CdromCommands, ASecondReadWithoutSetlocKeepsTheStream) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  setloc(21);
  exchange(0x06);
  ASSERT_EQ(wait_irq(), 1);
  ack();
  // No Setloc comes between the two reads, so this one has no new target and must not go back to
  // 21.
  EXPECT_EQ(hex(exchange(0x06)), "22");
  ASSERT_EQ(wait_irq(), 1);
  ack();
  EXPECT_EQ(cdrom_get_delivered_lba(), 22) << "went on";
  setloc(21);
  exchange(0x1B);
  ASSERT_EQ(wait_irq(), 1);
  EXPECT_EQ(cdrom_get_delivered_lba(), 21) << "a new target restarts the stream";
  EXPECT_EQ(g_cdrom.read_cmd, 0x1B);
}

TEST(CdromCommands, SecondResponseDelays) {
  const auto reading_at_0 = [] {
    setloc(0);
    exchange(0x06);
  };
  // No seek runs between the two Setlocs, so the distance the command sees is the one between
  // their targets. The inner lambda copies the distance because it is called after this one has
  // returned.
  const auto seek_from_100 = [](uint32_t distance) {
    return [distance] {
      setloc(100);
      setloc(100 + distance);
    };
  };
  // The rows sit on both sides of each limit. A seek over 16 sectors takes 2048 cycles, one over
  // 17 takes 0x1B9000. A divisor shortens seeks, as 2048 / 4 = 512, but not below 500: 2048 / 8 =
  // 256 becomes 500. Pause depends on the drive's speed instead, and double speed halves it.
  const struct {
    const char* name;
    int32_t divisor;  // 0: instant at rate 32
    uint8_t mode;
    std::function<void()> setup;
    uint8_t cmd;
    uint64_t delay;
  } cases[] = {
      {"Pause reading at LBA 0, single speed", 1, 0x00, reading_at_0, 0x09, 2249168},
      {"Pause reading at LBA 0, double speed", 1, 0x80, reading_at_0, 0x09, 1124584},
      {"Pause is never scaled", 4, 0x00, reading_at_0, 0x09, 2249168},
      {"Pause while idle", 1, 0x00, [] {}, 0x09, 5000},
      {"SeekL 17 sectors away", 1, 0x00, seek_from_100(17), 0x15, 0x1B9000},
      {"SeekL 16 sectors away", 1, 0x00, seek_from_100(16), 0x15, 2048},
      {"SeekP 17 sectors away, divisor 4", 4, 0x00, seek_from_100(17), 0x16, 0x1B9000 / 4},
      {"SeekL 16 sectors away, divisor 4", 4, 0x00, seek_from_100(16), 0x15, 512},
      {"SeekL far, instant", 0, 0x00, seek_from_100(17), 0x15, 17640},
      {"SeekL near, divisor 8: at least 500", 8, 0x00, seek_from_100(1), 0x15, 500},
      {"Stop, divisor 4", 4, 0x00, [] {}, 0x08, 7500},
      {"Init is never scaled", 4, 0x00, [] {}, 0x0A, 0x20000},
      {"GetID is never scaled", 4, 0x00, [] {}, 0x1A, 33868},
      {"ReadTOC is never scaled", 0, 0x00, [] {}, 0x1E, 30000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    tovrik_cdrom_mount_fixture(CdromFixture::Raw, 300);
    cdrom_set_speed(c.divisor);
    if (c.mode) exchange(0x0E, {c.mode});
    c.setup();
    // Read after the setup, whose own commands may let the clock run.
    const uint64_t t = now();
    // Sent without taking its answer, so that the INT3 and the queued second response can both be
    // looked at.
    command(c.cmd);
    ASSERT_TRUE(g_cdrom.pending.active);
    EXPECT_EQ(g_cdrom.pending.due - t, c.delay);
    EXPECT_EQ(flag(), 3);
    // Without this the line would still be up from the INT3, and the check one cycle before the
    // second response would fail.
    ack();
    run_to(t + c.delay + 4999);
    EXPECT_FALSE(line2()) << "the second response is raised 5000 cycles after it is due";
    run(1);
    EXPECT_TRUE(line2());
    EXPECT_EQ(flag(), 2);
  }
  // MotorOn with the motor off (no disc), divisor 4.
  boot();
  cdrom_set_speed(4);
  const uint64_t t = now();
  command(0x07);
  EXPECT_EQ(g_cdrom.pending.due - t, 7500u);
}

// The steps build on each other: the seek leaves the position for the read, Stop ends that read
// and spins the motor down, and MotorOn is accepted only because of that. The first response gives
// the status before the change and the second the status after it.
TEST(CdromCommands, StatusThroughSeekStopAndMotorOn) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  setloc(30);
  EXPECT_EQ(hex(exchange(0x15)), "42") << "seeking";
  ASSERT_EQ(wait_irq(), 2);
  EXPECT_EQ(hex(response()), "22") << "on target";
  ack();
  exchange(0x06);
  ASSERT_EQ(wait_irq(), 1);
  ack();
  EXPECT_EQ(cdrom_get_delivered_lba(), 30) << "reads from the seek target";
  EXPECT_EQ(hex(exchange(0x08)), "02") << "Stop: the read bit goes";
  EXPECT_EQ(g_cdrom.reading, 0);
  ASSERT_EQ(wait_irq(), 2);
  EXPECT_EQ(hex(response()), "00") << "spun down";
  ack();
  EXPECT_EQ(hex(exchange(0x07)), "00") << "MotorOn";
  ASSERT_EQ(wait_irq(), 2);
  EXPECT_EQ(hex(response()), "02");
  ack();
  uint8_t irq = 0;
  EXPECT_EQ(hex(exchange(0x07, {}, &irq)), "03 20") << "MotorOn while it runs";
  EXPECT_EQ(irq, 5);
  EXPECT_EQ(hex(exchange(0x0A)), "02") << "Init";
  // Init replaces the mode by 0x20.
  EXPECT_EQ(g_cdrom.mode_reg, 0x20);
  ASSERT_EQ(wait_irq(), 2);
  ack();
}
