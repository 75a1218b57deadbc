// The multi-disc roster and the disc swap on the real clock: which paths the roster keeps, the shell cycle the
// guest sees (INT5 when the shell opens, the status after it closes), what a swap clears, a disc that does not
// open, and the forced reinsert.
#include <string>

#include "cdrom_test_util.h"

using namespace cdt;

namespace {

// Two seconds of the 33868800 Hz CPU clock.
constexpr uint64_t kShellOpen = 67737600;

// Two fixture discs told apart by their volume name (sector 16); returns their paths.
std::vector<std::string> write_two_discs() {
  std::vector<std::string> paths;
  const std::filesystem::path dir = tovrik_test_dir();
  // Both images have the same length and layout, so only the volume name can tell which one is
  // mounted.
  for (const char* name : {"ONE", "TWO"}) {
    const std::filesystem::path p = dir / (std::string(name) + ".bin");
    disc_fixture::write_file(p, disc_fixture::raw_sectors(disc_fixture::iso_user_sectors(40, name), 0, 2));
    paths.push_back(p.string());
  }
  return paths;
}

void set_roster(const std::vector<std::string>& paths, int32_t initial) {
  // The pointer array lives only for this call, and the strings belong to the caller. Tests keep
  // their path vector alive while they use the roster.
  std::vector<const char*> p;
  for (const std::string& s : paths) p.push_back(s.c_str());
  cdrom_disc_roster_set(p.data(), uint32_t(p.size()), initial);
}

// Reads sector `lba` in 2048-byte mode through the data register; empty when no INT1 came.
std::vector<uint8_t> read_sector(uint32_t lba) {
  setloc(lba);
  command(0x06);
  if (wait_irq() != 3) return {};
  response();
  ack();
  // The first sector takes longer than one period, so the wait allows four single-speed periods
  // before giving up.
  if (wait_irq(4 * kP1) != 1) return {};
  response();
  ack();
  // The data register delivers the sector only after bank 0's request bit 7 is set.
  bank(0);
  psx_write_byte(kReg3, 0x80);
  std::vector<uint8_t> v(2048);
  for (uint8_t& b : v) b = uint8_t(psx_read_byte(kReg2));
  // Pause answers twice. The exchange takes the first response and the lines after it the second,
  // so the drive is quiet and no interrupt is pending when the next command is issued.
  exchange(0x09);
  wait_irq();
  response();
  ack();
  return v;
}

}  // namespace

TEST(CdromRoster, WhichPathsTheRosterKeeps) {
  // Declared outside the table because the rows keep its c_str() pointer.
  const std::string long_path(1024, 'x');
  const struct {
    const char* name;
    std::vector<const char*> paths;
    // The initial disc is numbered among the kept paths, from 1. With the long path skipped, a and
    // c are left, and initial 2 selects c.
    int32_t initial;
    int32_t count, selected;
    const char* disc2;  // path of disc 2, null when none
  } cases[] = {
      {"nine paths keep eight", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, 1, 8, 1, "b"},
      {"a 1024-character path is skipped", {"a", long_path.c_str(), "c"}, 2, 2, 2, "c"},
      {"a null path is skipped", {"a", nullptr, "c"}, 1, 2, 1, "c"},
      {"initial 3 with two kept paths selects none", {"a", "b"}, 3, 2, 0, "b"},
      {"initial 0 selects none", {"a", "b"}, 0, 2, 0, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cdrom_disc_roster_set(c.paths.data(), uint32_t(c.paths.size()), c.initial);
    EXPECT_EQ(cdrom_disc_roster_count(), c.count);
    EXPECT_EQ(cdrom_disc_selected(), c.selected);
    EXPECT_STREQ(cdrom_disc_roster_path(2), c.disc2);
    EXPECT_STREQ(cdrom_disc_roster_path(1), "a");
    EXPECT_EQ(cdrom_disc_roster_path(0), nullptr);
    // Numbers run from 1 to the count; 0 and one past the end both give null.
    EXPECT_EQ(cdrom_disc_roster_path(c.count + 1), nullptr);
  }
  // A null array gives an empty roster whatever count comes with it, and replaces the one from the
  // last case.
  cdrom_disc_roster_set(nullptr, 3, 1);
  EXPECT_EQ(cdrom_disc_roster_count(), 0);
  EXPECT_EQ(cdrom_disc_selected(), 0);
  EXPECT_EQ(cdrom_disc_select(1), 0) << "nothing to swap to";
}

TEST(CdromRoster, ASwapOpensTheShellExchangesTheDiscAndClosesTwoSecondsLater) {
  boot();
  const std::vector<std::string> discs = write_two_discs();
  cdrom_init(discs[0].c_str());
  // The roster call only lists the paths and names disc 1 as current; the image itself was opened
  // by cdrom_init.
  set_roster(discs, 1);
  ASSERT_EQ(cdrom_disc_selected(), 1);
  EXPECT_EQ(cdrom_mounted_sector_count(), 40);
  EXPECT_EQ(cdrom_mounted_track_count(), 1);

  // A read in flight, Setloc's target and a sector in the FIFO: a swap clears them all.
  setloc(20);
  command(0x06);
  ASSERT_EQ(wait_irq(), 3);
  response();
  ack();
  ASSERT_EQ(wait_irq(4 * kP1), 1);
  // The INT1 stays unacknowledged: the shell-open interrupt must wait for it.
  const uint64_t generation = cdrom_get_stream_generation();
  EXPECT_EQ(cdrom_disc_select(3), 0) << "no disc 3";
  EXPECT_EQ(cdrom_get_stream_generation(), generation) << "a refused number changes nothing";

  // The shell closes relative to the swap, so the cycle is noted before it; the commands issued
  // while the shell is open use up part of the two seconds.
  const uint64_t t0 = now();
  ASSERT_EQ(cdrom_disc_select(2), 1);
  EXPECT_EQ(cdrom_disc_selected(), 2);
  EXPECT_EQ(g_cdrom.reading, 0);
  EXPECT_EQ(cdrom_get_setloc_lba(), -1);
  EXPECT_EQ(cdrom_get_delivered_lba(), -1);
  EXPECT_EQ(cdrom_get_stream_generation(), generation + 1);
  EXPECT_EQ(g_cdrom.s_data_fifo.size, 0);
  EXPECT_EQ(cdrom_has_disc(), 0) << "the shell is open";
  {
    const CdromTraceRecord* ring = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&ring);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(ring[(n - 1) % 65536].kind, 'M');
    EXPECT_EQ(ring[(n - 1) % 65536].a, 2u) << "the disc mounted";
    bool opened = false;
    // The records are indexed directly from 0 to n - 1, which holds while the ring has not wrapped
    // at 65536. The opening is looked for anywhere in them, as the mount is traced after it.
    for (uint64_t s = 0; s < n; ++s) opened |= ring[s].kind == 'O' && ring[s].b == kShellOpen;
    EXPECT_TRUE(opened) << "the shell opening is traced";
  }
  EXPECT_EQ(flag(), 1) << "INT5 waits for the pending INT1's acknowledge";
  response();
  ack();
  EXPECT_EQ(wait_irq(20000), 5);
  EXPECT_EQ(hex(response()), "11 08");
  ack();

  std::vector<uint8_t> r = exchange(0x01);
  EXPECT_EQ(hex(r), "11") << "GetStat while the shell is open";
  uint8_t irq = 0;
  exchange(0x06, {}, &irq);
  EXPECT_EQ(irq, 5) << "disc commands fail meanwhile";
  // Stopping one cycle short and then running one more pins the closing to the exact cycle.
  run_to(t0 + kShellOpen - 1);
  EXPECT_EQ(cdrom_has_disc(), 0);
  run(1);
  EXPECT_EQ(cdrom_has_disc(), 1);
  EXPECT_EQ(hex(exchange(0x01)), "12") << "the shell bit shown once";
  EXPECT_EQ(hex(exchange(0x01)), "02");
  const std::vector<uint8_t> got = read_sector(16);
  ASSERT_EQ(got.size(), 2048u);
  // In an ISO 9660 volume descriptor, sector 16, the volume name starts at byte 40.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&got[40]), 3), "TWO") << "the new disc is read";

  // The same disc again: reopened, with the shell cycle all the same.
  ASSERT_EQ(cdrom_disc_select(2), 1);
  EXPECT_EQ(cdrom_has_disc(), 0);
  EXPECT_EQ(wait_irq(20000), 5);
  ack();
  run(kShellOpen);
  EXPECT_EQ(cdrom_has_disc(), 1);
}

TEST(CdromRoster, ADiscThatDoesNotOpenLeavesTheDriveEmpty) {
  boot();
  std::vector<std::string> discs = write_two_discs();
  discs.push_back((std::filesystem::path(discs[0]).parent_path() / "missing.bin").string());
  cdrom_init(discs[0].c_str());
  set_roster(discs, 1);
  setloc(20);
  command(0x06);
  wait_irq();
  response();
  ack();
  ASSERT_EQ(wait_irq(4 * kP1), 1);
  ack();
  // Shows that a sector really is buffered before the swap; without it the empty slots checked
  // below would prove nothing.
  ASSERT_GT(g_cdrom.s_sector_ring[g_cdrom.s_ring_write].size, 0);

  // Unlike a number outside the roster, a listed disc that fails to open still costs the old one:
  // the image is gone, nothing is selected and the shell cycle runs.
  EXPECT_EQ(cdrom_disc_select(3), 0);
  EXPECT_EQ(cdrom_disc_selected(), 0);
  EXPECT_EQ(g_cdrom.iso_handle, nullptr);
  for (const CdromRingSlot& s : g_cdrom.s_sector_ring) EXPECT_EQ(s.size, 0) << "no sector of the old disc stays";
  EXPECT_EQ(g_cdrom.s_data_fifo.size, 0);
  EXPECT_EQ(cdrom_get_delivered_lba(), -1);
  EXPECT_EQ(cdrom_get_setloc_lba(), -1);
  EXPECT_EQ(cdrom_mounted_sector_count(), 0);
  EXPECT_EQ(cdrom_mounted_track_count(), 0);
  EXPECT_EQ(wait_irq(20000), 5);
  ack();
  run(kShellOpen);
  // The motor bit 0x02 is missing beside the shell bit 0x10, unlike the 12 seen after a swap to a
  // disc that opens.
  EXPECT_EQ(hex(exchange(0x01)), "10") << "closed and empty";
  uint8_t irq = 0;
  exchange(0x06, {}, &irq);
  EXPECT_EQ(irq, 5) << "every disc command fails";

  // Another swap brings a disc back.
  ASSERT_EQ(cdrom_disc_select(1), 1);
  ack();
  run(kShellOpen);
  EXPECT_EQ(cdrom_has_disc(), 1);
}

TEST(CdromRoster, AForcedReinsertKeepsTheImage) {
  boot();
  const std::vector<std::string> discs = write_two_discs();
  cdrom_init(discs[1].c_str());
  set_roster(discs, 2);
  // Comparing the handle shows that the reinsert only runs the shell cycle, where selecting the
  // current disc would open its image again.
  void* image = g_cdrom.iso_handle;
  const uint64_t t0 = now();
  debug_force_cd_reinsert();
  EXPECT_EQ(g_cdrom.iso_handle, image);
  EXPECT_EQ(cdrom_disc_selected(), 2);
  EXPECT_EQ(cdrom_has_disc(), 0);
  EXPECT_EQ(wait_irq(20000), 5);
  EXPECT_EQ(hex(response()), "11 08");
  ack();
  run_to(t0 + kShellOpen);
  EXPECT_EQ(hex(exchange(0x01)), "12");
  const std::vector<uint8_t> got = read_sector(16);
  ASSERT_EQ(got.size(), 2048u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&got[40]), 3), "TWO");
}
