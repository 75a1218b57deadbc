// The sector stream on the real clock: when sectors come at each speed setting, what a slow guest loses, the ring
// and data FIFO as the guest reads them through the data register and DMA channel 3, sector sizes per mode on raw
// and cooked images, unreadable sectors and the end of an audio file.
#include <cstring>
#include <functional>

#include "cdrom_test_util.h"

using namespace cdt;

namespace {

constexpr uint32_t kDpcr = 0x1F8010F0u, kMadr3 = 0x1F8010B0u, kBcr3 = 0x1F8010B4u, kChcr3 = 0x1F8010B8u;

// Runs to `t - 1` and expects the drive not to have read `lba` yet, then one cycle more and expects it read.
void expect_sector_at(int32_t lba, uint64_t t, const char* what) {
  // Stopping one cycle short and then stepping one pins the read to an exact cycle. The previously
  // delivered sector must not be `lba`, or the first check fails at once.
  run_to(t - 1);
  EXPECT_NE(cdrom_get_delivered_lba(), lba) << what << ": sector " << lba << " read before cycle " << t;
  run(1);
  EXPECT_EQ(cdrom_get_delivered_lba(), lba) << what << ": sector " << lba << " not read at cycle " << t;
}

// Runs to `t - 1` expecting line 2 low, then one cycle more expecting it raised with `irq`.
void expect_irq_at(uint8_t irq, uint64_t t, const char* what) {
  run_to(t - 1);
  EXPECT_FALSE(line2()) << what << ": interrupt raised before cycle " << t;
  run(1);
  EXPECT_TRUE(line2()) << what << ": interrupt not raised at cycle " << t;
  EXPECT_EQ(flag(), irq) << what;
}

// DPCR holds the enable bits of all DMA channels, so it is read, changed and written back; bit 15
// is channel 3's enable.
void enable_dma3() { psx_write_word(kDpcr, psx_read_word(kDpcr) | (1u << 15)); }

// Starts channel 3 into RAM at `addr` for `words` words (0: one sector by the drive's count).
void start_dma3(uint32_t addr, uint32_t words) {
  // The address and count go in first because the CHCR write starts the transfer at once.
  psx_write_word(kMadr3, addr);
  psx_write_word(kBcr3, words);
  psx_write_word(kChcr3, 0x11000000u);  // to RAM, sync mode 0, start and trigger
}

// CHCR bit 24 is the start/busy bit; it stays set while the channel still has words to move,
// including while it waits for a sector.
bool dma3_busy() { return (psx_read_word(kChcr3) & (1u << 24)) != 0; }

std::vector<uint8_t> ram(uint32_t addr, uint32_t n) {
  // The mask keeps the offset within the 2 MB of main RAM, so a cached or uncached mirror address
  // gives the same bytes.
  const uint8_t* p = g_psx_ram + (addr & 0x1FFFFFu);
  return std::vector<uint8_t>(p, p + n);
}

// Each read takes the next byte out of the data FIFO, so this consumes what it returns: a second
// call goes on where the first stopped.
std::vector<uint8_t> read_data_register(uint32_t n) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = uint8_t(psx_read_byte(kReg2));
  return v;
}

// kReg3 is banked: in bank 0 it is the request register, in bank 1 the same address acknowledges
// interrupts. Without selecting bank 0 first the write could go to the wrong one.
void request(uint8_t v) {
  bank(0);
  psx_write_byte(kReg3, v);
}

}  // namespace

// ---- Timing ------------------------------------------------------------------------------------------------------------
struct TimingCase {
  const char* name;
  std::function<void()> setup;  // runs after the disc is mounted, before Setmode
  uint8_t mode;
  // CPU cycles: `first` runs from the ReadN command to the first sector, `period` from each sector
  // to the next.
  uint64_t first, period;
};

// Instant periods are 564480 divided by the rate: 564480 / 32 = 17640 and, for the route's rate
// 64, 564480 / 64 = 8820. At real speed the first sector takes two periods at single speed;
// divisor 2 halves both figures, giving kP1 and then kP2. Mode bits 0x40 and 0x08 override the
// divisors and the route.
TEST(CdromReadTiming, SectorsComeAtTheirPeriodWhileTheGuestKeepsUp) {
  const int32_t route[1] = {21};
  const TimingCase cases[] = {
      {"single speed, divisor 1", [] {}, 0x00, 2 * kP1, kP1},
      {"double speed, divisor 1", [] {}, 0x80, kP1, kP2},
      {"single speed, divisor 2", [] { cdrom_set_speed(2); }, 0x00, kP1, kP2},
      {"divisor 0, rate 32", [] { cdrom_set_speed(0); }, 0x00, 17640, 17640},
      {"divisor 0 at double speed, rate 32", [] { cdrom_set_speed(0); }, 0x80, 17640, 17640},
      {"XA audio on keeps real speed under divisor 0", [] { cdrom_set_speed(0); }, 0x40, 2 * kP1, kP1},
      {"XA filter keeps real speed under divisor 4", [] { cdrom_set_speed(4); }, 0x08, 2 * kP1, kP1},
      {"XA filter keeps real speed under a warm route",
       [&] { cdrom_register_warm_route(100, route, 1, 64); }, 0x08, 2 * kP1, kP1},
      {"a warm route streams at its rate", [&] { cdrom_register_warm_route(100, route, 1, 64); }, 0x00, 8820, 8820},
      {"game divisor 0 before the game starts: divisor 1", [] { cdrom_set_game_speed(0); }, 0x00, 2 * kP1, kP1},
      {"game divisor 0 once the game started",
       [] {
         // The game divisor takes effect through the notification; the case above sets the same 0
         // without it and still gets divisor 1 timing.
         cdrom_set_game_speed(0);
         cdrom_notify_game_started();
       },
       0x00, 17640, 17640},
  };
  // The guest polls the flag and acknowledges each response as soon as it is set, so an accelerated drive never
  // waits for it; the first case also waits for line 2, which at real speed costs nothing.
  bool first_case = true;
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    tovrik_cdrom_mount_fixture(CdromFixture::Raw);
    c.setup();
    exchange(0x0E, {c.mode});
    setloc(100);  // arms the route of the warm-route cases
    setloc(21);
    // Taken just before the command, since all the due times below are counted from the ReadN
    // write.
    const uint64_t t = now();
    command(0x06);
    if (first_case) expect_irq_at(3, t + 5000, "ReadN's INT3");
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x22}) << "reading, motor on";
    ack();
    uint64_t due = t + c.first;
    for (int32_t lba = 21; lba < 24; ++lba) {
      expect_sector_at(lba, due, c.name);
      if (first_case) expect_irq_at(1, due + 5000, "INT1");
      EXPECT_EQ(flag(), 1);
      ack();
      // Counted from the previous due time, not from the acknowledge, so a late acknowledge in the
      // first case must not shift the next sector.
      due += c.period;
    }
    // Puts the game divisor back to 1 so that a case which set 0 does not affect the next.
    cdrom_set_game_speed(1);
    first_case = false;
  }
}

// 564480 / 4096 is about 137 cycles, below the floor of 500, so the first sector is expected
// exactly 500 cycles after ReadN.
TEST(CdromReadTiming, TheInstantRateOf4096IsRaisedTo500Cycles) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Cooked);
  cdrom_set_speed(0);
  cdrom_set_instant_rate(4096);
  setloc(21);
  const uint64_t t = now();
  command(0x06);
  EXPECT_EQ(flag(), 3);
  ack();
  expect_sector_at(21, t + 500, "first sector at 564480 / 4096 raised to 500");
}

// ---- A slow guest -------------------------------------------------------------------------------------------------------
TEST(CdromReadSlowGuest, AtRealSpeedOnlyTheNewestSectorIsAnnouncedAfterTheAcknowledge) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  setloc(21);
  exchange(0x06);
  ASSERT_EQ(wait_irq(), 1) << "sector 21 announced";
  // Lowers the line but leaves the flag at INT1, which is what makes the guest count as slow: the
  // drive sees no acknowledge.
  clear_line2();
  // Mount and the first sector may already have counted something, so the checks below use
  // differences from here.
  const CdromCounters before = g_cdrom_counters;
  // Nine periods without an acknowledge: sectors 22-30 arrive; the ring of eight wraps over 21, never loaded.
  run(9 * kP1);
  EXPECT_EQ(cdrom_get_delivered_lba(), 30);
  EXPECT_FALSE(line2()) << "nothing is raised while the flag is set";
  EXPECT_EQ(g_cdrom_counters.int1_pended - before.int1_pended, 9u);
  // Nine INT1s are held in turn in a single place: 22's is replaced by 23's and so on up to 30's,
  // which makes 9 - 1 = 8 lost.
  EXPECT_EQ(g_cdrom_counters.int1_lost - before.int1_lost, 8u) << "each newer held sector replaces the older";
  // Ten sectors, 21 to 30, pass through eight slots, so 10 - 8 = 2 are overwritten.
  EXPECT_EQ(g_cdrom_counters.ring_dropped - before.ring_dropped, 2u) << "21 and 22 overwritten before being loaded";

  bank(1);
  psx_write_byte(kReg3, 0x1F);
  const uint64_t acked = now();
  expect_irq_at(1, acked + 500 + 5000, "the held INT1, 500 after the acknowledge");
  request(0x80);
  EXPECT_EQ(read_data_register(2048), tovrik_cdrom_fixture_user(30)) << "the newest sector is the one announced";
}

TEST(CdromReadSlowGuest, ADivisorHoldsAtMostOneRealPeriodPerSector) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  cdrom_set_speed(2);
  setloc(21);
  exchange(0x06);
  ASSERT_EQ(wait_irq(), 1);
  const uint64_t t1 = g_cdrom.cdrom_irq_present_due - 5000;  // when sector 21 was read
  // Unacknowledged: the next sector waits one real period, then its own accelerated period.
  while (cdrom_get_delivered_lba() == 21 && now() < t1 + 4 * kP1) run(500);
  // The loop moves in steps of 500 cycles, so `at` can lie a little past the real read; the upper
  // bound allows 1000. Its limit of four periods ends the loop if no sector comes.
  const uint64_t at = now();
  EXPECT_GE(at, t1 + kP1 + kP2) << "held for the real period";
  EXPECT_LE(at, t1 + kP1 + kP2 + 1000) << "and no longer";
  EXPECT_GT(g_cdrom_counters.accel_consumer_waits, 0u);
}

TEST(CdromReadSlowGuest, AWarmRouteWaitsForTheGuestWithoutLimit) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  const int32_t route[2] = {21, 40};
  cdrom_register_warm_route(100, route, 2, 32);
  // Seeking to 100, the route's trigger, arms it; the next seek goes to its first sector.
  setloc(100);
  setloc(21);
  exchange(0x06);
  ASSERT_EQ(wait_irq(), 1);
  run(20 * kP1);
  EXPECT_EQ(cdrom_get_delivered_lba(), 21) << "no sector while the guest is behind";
  // The argument is the caller's upper limit, and getting it back unchanged means that no drive
  // event is scheduled.
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu) << "nothing to service while the route waits";
  ack();
  // One period at rate 32 plus 5000 cycles of slack. That is short of two periods, so 22 is the
  // furthest the stream can get.
  run(17640 + 5000);
  EXPECT_EQ(cdrom_get_delivered_lba(), 22) << "the stream goes on after the acknowledge";
}

TEST(CdromReadSlowGuest, DmaInFlightRunsOnIntoTheNextSector) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  enable_dma3();
  setloc(21);
  exchange(0x06);
  ASSERT_EQ(wait_irq(), 1);
  request(0x80);
  // Two sectors' words, the INT1 left unacknowledged: the second half comes when sector 22 arrives.
  start_dma3(0x20000u, 1024);
  // Enough for the 512 words of sector 21; the other 512 of the 1024 requested have no data yet,
  // so the channel stays busy.
  run(2000);
  EXPECT_TRUE(dma3_busy()) << "waits for the next sector";
  run(kP1);
  EXPECT_FALSE(dma3_busy()) << "finished in sector 22";
  std::vector<uint8_t> want = tovrik_cdrom_fixture_user(21), second = tovrik_cdrom_fixture_user(22);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(ram(0x20000u, 4096), want);
  EXPECT_EQ(g_cdrom.pending_dataready, 0) << "the sector went to the transfer, not to a held INT1";
}

// ---- Data FIFO and sizes -----------------------------------------------------------------------------------------------
TEST(CdromReadFifo, RequestBitGatesTheFifoAndReloadsTheSector) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  // Set before the read so that the check after ReadN shows the bit being cleared, rather than
  // never having been set.
  request(0x80);
  setloc(21);
  exchange(0x06);
  EXPECT_EQ(g_cdrom.request_reg & 0x80, 0) << "a read start clears the request";
  ASSERT_EQ(wait_irq(), 1);
  ack();
  // Bit 0x40 of the index register reports that the data FIFO has bytes. The sector is already in
  // the ring here, but is not loaded until the request bit is set.
  EXPECT_EQ(psx_read_byte(kIndex) & 0x40u, 0u) << "no data before the request";
  EXPECT_EQ(psx_read_byte(kReg2), 0u);
  request(0x80);
  EXPECT_NE(psx_read_byte(kIndex) & 0x40u, 0u) << "data after the request";
  EXPECT_EQ(read_data_register(2048), tovrik_cdrom_fixture_user(21));
  EXPECT_EQ(psx_read_byte(kIndex) & 0x40u, 0u) << "emptied";
  request(0x80);
  EXPECT_EQ(read_data_register(2048), tovrik_cdrom_fixture_user(21)) << "0x80 again reloads the sector";
  ASSERT_EQ(wait_irq(), 1);
  ack();
  EXPECT_EQ(read_data_register(2048), tovrik_cdrom_fixture_user(22)) << "loaded at its INT1 while the bit stays set";
}

TEST(CdromReadFifo, SectorSizeByModeOnRawAndCookedImages) {
  // The first four bytes are the sector header: LBA 21 plus the 150-sector lead-in is 171 = 2 * 75
  // + 21, so 00:02:21 in BCD, then mode 2. The subheader follows, stored twice, with 0x08 marking
  // data in its third byte. A cooked image has no subheader, so zeros stand there.
  const uint8_t raw_head[12] = {0x00, 0x02, 0x21, 0x02, 0, 0, 0x08, 0, 0, 0, 0x08, 0};
  const uint8_t made_head[12] = {0x00, 0x02, 0x21, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
  const struct {
    const char* name;
    CdromFixture disc;
    uint8_t mode;
    uint32_t words, bytes;
    const uint8_t* head;  // the 12 bytes before the user data, or null when it starts at once
  } cases[] = {
      {"raw, 2048", CdromFixture::Raw, 0x00, 512, 2048, nullptr},
      {"cooked, 2048", CdromFixture::Cooked, 0x00, 512, 2048, nullptr},
      {"raw, 2340: header, subheader, data, error correction", CdromFixture::Raw, 0x20, 585, 2340, raw_head},
      {"cooked, 2340: made header and 8 zeros", CdromFixture::Cooked, 0x20, 515, 2060, made_head},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    tovrik_cdrom_mount_fixture(c.disc);
    exchange(0x0E, {c.mode});
    // With nothing loaded the count follows the mode alone, 2340 / 4 = 585 even on the cooked
    // image. Once its sector is loaded the count is what is really there: (12 + 2048) / 4 = 515.
    EXPECT_EQ(cdrom_dma_sector_word_count(), c.mode ? 585u : 512u) << "by the mode while the FIFO is empty";
    setloc(21);
    exchange(0x06);
    ASSERT_EQ(wait_irq(), 1);
    ack();
    request(0x80);
    EXPECT_EQ(cdrom_dma_sector_word_count(), c.words);
    std::vector<uint8_t> got = read_data_register(c.bytes);
    const std::vector<uint8_t> user = tovrik_cdrom_fixture_user(21);
    const size_t at = c.head ? 12 : 0;
    if (c.head) {
      EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 12), std::vector<uint8_t>(c.head, c.head + 12));
    }
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + at, got.begin() + at + 2048), user);
    EXPECT_EQ(psx_read_byte(kIndex) & 0x40u, 0u) << "exactly the sector's size";
  }
}

TEST(CdromReadFifo, ADmaWordWithTwoBytesLeftIsZeroAndDoesNotAdvance) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  setloc(21);
  exchange(0x06);
  ASSERT_EQ(wait_irq(), 1);
  ack();
  request(0x80);
  EXPECT_EQ(cdrom_dma_ready(), 1);
  const std::vector<uint8_t> user = tovrik_cdrom_fixture_user(21);
  // The FIFO's bytes form a little-endian word. The top byte is widened to unsigned first, because
  // shifting an int by 24 would overflow for values from 0x80.
  EXPECT_EQ(cdrom_dma_read(), uint32_t(user[0] | user[1] << 8 | user[2] << 16 | uint32_t(user[3]) << 24));
  // The DMA word took 4 bytes and this takes 2042, which leaves 2 of the 2048: too few for a word,
  // so the drive reports not ready.
  read_data_register(2046 - 4);
  EXPECT_EQ(cdrom_dma_ready(), 0);
  EXPECT_EQ(cdrom_dma_read(), 0u);
  EXPECT_EQ(read_data_register(2), std::vector<uint8_t>(user.end() - 2, user.end())) << "the two bytes are still there";
}

TEST(CdromReadFifo, OneSectorByDmaThenTheNextThroughTheDataRegister) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Cooked);
  enable_dma3();
  setloc(21);
  exchange(0x06);
  ASSERT_EQ(wait_irq(), 1);
  ack();
  request(0x80);
  start_dma3(0x30000u, 0);
  // Polls for at most 100 * 100 = 10000 cycles, so a stuck transfer fails the check below instead
  // of hanging the test.
  for (int i = 0; i < 100 && dma3_busy(); ++i) run(100);
  EXPECT_FALSE(dma3_busy());
  EXPECT_EQ(ram(0x30000u, 2048), tovrik_cdrom_fixture_user(21));
  // Drops the request bit between sectors, so sector 22 is loaded by the new 0x80 after its INT1
  // and not on arrival.
  request(0x00);
  ASSERT_EQ(wait_irq(), 1);
  ack();
  request(0x80);
  EXPECT_EQ(read_data_register(2048), tovrik_cdrom_fixture_user(22));
}

// ---- Unreadable sectors and the end of an audio file ---------------------------------------------------------------------
TEST(CdromReadErrors, ASectorNeitherReadGivesIsDeliveredAsZerosAndTheStreamGoesOn) {
  for (CdromFixture disc : {CdromFixture::Raw, CdromFixture::Cooked}) {
    SCOPED_TRACE(disc == CdromFixture::Raw ? "raw" : "cooked");
    boot();
    // The image ends after 30 sectors, so LBA 29 is the last with data, while 30 and 31 lie past
    // the end and must still raise INT1.
    tovrik_cdrom_mount_fixture(disc, 30);
    setloc(29);
    exchange(0x06);
    for (int32_t lba = 29; lba < 32; ++lba) {
      ASSERT_EQ(wait_irq(), 1) << "sector " << lba;
      ack();
      request(0x80);
      const std::vector<uint8_t> want = lba < 30 ? tovrik_cdrom_fixture_user(29, 30) : std::vector<uint8_t>(2048, 0);
      EXPECT_EQ(read_data_register(2048), want) << "sector " << lba;
    }
    EXPECT_EQ(g_cdrom.reading, 1);
  }
}

TEST(CdromReadErrors, TheEndOfAnAudioFileWithAutoPauseGivesInt4AndStops) {
  for (bool acked : {true, false}) {
    SCOPED_TRACE(acked ? "INT1 of the sector before acknowledged" : "INT1 of the sector before still pending");
    boot();
    std::vector<uint8_t> image = tovrik_cdrom_fixture_image(CdromFixture::Raw);
    // In a 2352-byte raw sector 12 sync and 4 header bytes come before the subheader, which puts
    // the submode at offset 16 + 2 = 18 and its copy at 22. 0x84 is 0x80, end of file, plus 0x04,
    // audio.
    image[22 * 2352 + 18] = image[22 * 2352 + 22] = 0x84;  // submode: end of file, audio (not real time)
    tovrik_cdrom_mount_image(image, "eof.bin");
    // Mode bit 0x02 is auto-pause, which lets the end-of-file mark stop the drive.
    exchange(0x0E, {0x02});
    setloc(21);
    exchange(0x06);
    ASSERT_EQ(wait_irq(), 1);
    if (acked) ack();
    else clear_line2();
    run(kP1 + 1000);
    EXPECT_EQ(cdrom_get_delivered_lba(), 22);
    EXPECT_EQ(g_cdrom.reading, 0) << "auto-pause stopped the stream";
    if (!acked) {
      EXPECT_FALSE(line2()) << "INT4 waits for the acknowledge";
      ack();
      run(1);
    }
    EXPECT_EQ(wait_irq(), 4) << "data end";
    ack();
    // Three more periods would bring in sectors 23 to 25 if the stream were still running.
    run(3 * kP1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 22) << "no further sector";
  }
}
