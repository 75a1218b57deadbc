// The CD-ROM snapshot: its size and the sizes accepted, the values that refuse a whole section (nothing changes),
// a round trip of every field, due cycles carried as distances, the base-only layout, and the shell after a restore.
#include <cstring>

#include "cdrom_test_util.h"

using namespace cdt;

namespace {

using Bytes = std::vector<uint8_t>;
// The base part is 4935 bytes. The CDF2 part adds a tag, four 32-bit values and eight ring slots
// of 2348 bytes, 4935 + 20 + 18784 = 23739, and the CDF4 part a tag and two flag bytes, which
// makes 23745.
constexpr uint32_t kSection = 23745, kBase = 4935;

Bytes snapshot() {
  // The buffer starts as 0xEE, so a byte the write left out has a fixed value and not a random
  // one.
  Bytes b(cdrom_snapshot_bytes(), 0xEE);
  cdrom_snapshot_write(b.data());
  return b;
}

void put32(Bytes& b, size_t at, uint32_t v) {
  // Lowest byte first, the order in which the section stores its 32-bit values.
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Every field of the section set from `seed`, each value within what a restore accepts.
void fill_state(uint32_t seed) {
  CdromController& c = g_cdrom;
  const uint64_t now = psx_cycle_count;
  // Gives a byte that depends on both the seed and the field's number k. Neighbouring seeds differ
  // by 31 for the same k, so a byte set through it changes from one state to the next.
  auto v = [&](uint32_t k) { return uint8_t(seed * 31 + k * 7); };
  c.index_reg = uint8_t(seed & 3);
  c.stat_reg = v(1) & 0xEE;  // the shell bits stay clear: the shell is its own test
  c.request_reg = v(2);
  c.irq_enable = v(3);
  c.irq_flag = v(4);
  c.cdrom_intc_request_latched = int32_t(seed & 1);
  c.cdrom_irq_generation = int32_t(seed * 11);
  c.cdrom_intc_latched_generation = int32_t(seed * 13);
  // Due cycles are set relative to the current cycle because the section stores the distance.
  // Snapshots compared with each other must therefore be taken without running the clock in
  // between.
  c.cdrom_irq_present_due = now + 1000 + seed;
  for (int i = 0; i < 16; ++i) c.param_fifo[i] = v(10 + i), c.response_fifo[i] = v(30 + i);
  // 17 values, 0 to 16, since a full FIFO is a legal count.
  c.param_count = int32_t(seed % 17);
  // At least 1, so that the read index of 0 or 1 on the next line never passes the count.
  c.response_count = int32_t(seed % 16 + 1);
  c.response_read = int32_t(seed % 2);
  for (int i = 0; i < 2340; ++i) c.s_data_fifo.data[i] = v(100 + i), c.last_sector_buffer[i] = v(3000 + i);
  c.s_data_fifo.size = 2048 + int32_t(seed);
  c.s_data_fifo.position = int32_t(seed * 4);
  c.last_sector_lba = int32_t(seed * 3);
  c.last_sector_size = 2000 + int32_t(seed);
  c.last_sector_mode = v(50), c.last_sector_have_raw = uint8_t(seed & 1), c.last_sector_raw_mode = v(51);
  c.last_sector_xa_file = v(52), c.last_sector_xa_channel = v(53), c.last_sector_xa_submode = v(54);
  c.last_sector_xa_coding = v(55);
  c.seek_min = v(56), c.seek_sec = v(57), c.seek_sect = v(58);
  c.s_setloc_lba = int32_t(seed * 5);
  c.setloc_seek_far = int32_t(seed & 1);
  c.reading = 1;
  c.read_min = int32_t(seed), c.read_sec = int32_t(seed + 1), c.read_sect = int32_t(seed + 2);
  c.mode_reg = v(60), c.read_cmd = v(61);
  c.read_delay = int32_t(1000 * seed);
  c.filter_file = v(62), c.filter_channel = v(63), c.cd_muted = uint8_t(seed & 1);
  c.cdda_playing = int32_t(seed & 1), c.cdda_track = int32_t(seed + 1), c.cdda_lba = int32_t(seed * 9);
  // Uses the inverted low bit of the seed, so this flag and cdda_playing are never both set or
  // both clear.
  c.cdda_delay = int32_t(seed * 100), c.cdda_data_end_pending = int32_t(~seed & 1);
  c.xa_data_end_pending = int32_t(seed & 1);
  // Puts the seed above bit 32 as well, so a restore that kept only the low half of the counter
  // would show.
  c.cdda_sectors_played = uint64_t(seed) << 33 | seed;
  // The history values must stay within signed 16 bits; the small seeds used here keep them far
  // inside, for example 500 and -500 for seed 5.
  c.xa_hist_l[0] = int32_t(seed * 100), c.xa_hist_l[1] = -int32_t(seed * 100);
  c.xa_hist_r[0] = int32_t(seed * 200), c.xa_hist_r[1] = -int32_t(seed * 300);
  c.xa_stream_file = v(64), c.xa_stream_channel = v(65), c.xa_stream_coding = v(66);
  c.xa_stream_active = int32_t(seed & 1);
  g_disc_speed_divisor = int32_t(seed + 1), g_game_divisor = int32_t(seed + 2);
  g_instant_max_per_frame = int32_t(seed + 3);
  c.pending.command = v(67), c.pending.active = 1, c.pending.due = now + 2000 + seed;
  c.pending.armed = int32_t(seed & 1);
  c.queued_cmd.command = v(68);
  for (int i = 0; i < 16; ++i) c.queued_cmd.params[i] = v(70 + i);
  c.queued_cmd.count = int32_t(seed % 17), c.queued_cmd.queued = int32_t(seed & 1);
  c.pending_dataready = uint8_t(seed & 1), c.pending_dataready_stat = v(90);
  c.s_ring_read = int32_t(seed % 8), c.s_ring_write = int32_t((seed + 3) % 8);
  c.pending_dataready_slot = int32_t((seed + 5) % 8);
  c.pending_present_due = now + 100 + seed;
  for (int s = 0; s < 8; ++s) {
    for (int i = 0; i < 2340; ++i) c.s_sector_ring[s].data[i] = v(5000 + s * 13 + i);
    c.s_sector_ring[s].size = 2048 + s;
    // The loaded count may not exceed the slot's size: for seed 8 the largest is 7 * 8 = 56,
    // against a size of 2055.
    c.s_sector_ring[s].loaded = s * int32_t(seed);
  }
  c.setloc_pending = int32_t(seed & 1);
  c.last_sector_header_stale = uint8_t(~seed & 1);
}

}  // namespace

TEST(CdromSnapshot, SizesWrittenAndAccepted) {
  boot();
  EXPECT_EQ(cdrom_snapshot_bytes(), kSection);
  const Bytes b = snapshot();
  EXPECT_EQ(std::memcmp(&b[4935], "CDF2", 4), 0);
  EXPECT_EQ(std::memcmp(&b[23739], "CDF4", 4), 0);
  // Three lengths are valid: the base alone, the base with the CDF2 part, and the whole section.
  // Lengths next to them are refused, so a cut-off section cannot pass as a shorter layout.
  const struct {
    uint32_t size;
    bool ok;
  } sizes[] = {{kBase, true}, {23739, true}, {kSection, true}, {4936, false}, {4934, false}, {23744, false},
               {0, false}};
  for (const auto& s : sizes) EXPECT_EQ(cdrom_snapshot_validate(b.data(), s.size), s.ok ? 1 : 0) << s.size;
  EXPECT_EQ(cdrom_snapshot_validate(nullptr, kSection), 0);
  EXPECT_EQ(cdrom_snapshot_read(nullptr, kSection), 0);
  cdrom_snapshot_write(nullptr);  // writes nothing, and does not crash
}

TEST(CdromSnapshot, AValueOutOfRangeRefusesTheWholeSectionAndChangesNothing) {
  const struct {
    const char* name;
    // Byte offset in the section. A ring slot is 2340 data bytes, then its loaded count at +2340
    // and its size at +2344, and slot n starts at 4955 + n * 2348.
    size_t at;
    uint32_t value;
    int width;
  } cases[] = {
      {"ring slot 0 size 2341", 4955 + 2344, 2341, 4},
      {"ring slot 7 loaded above its size", 4955 + 7 * 2348 + 2340, 2056, 4},
      {"ring slot 3 loaded negative", 4955 + 3 * 2348 + 2340, 0xFFFFFFFFu, 4},
      {"held data-ready delay 502", 4951, 502, 4},
      {"ring read index 8", 4939, 8, 4},
      {"ring write index -1", 4943, 0xFFFFFFFFu, 4},
      {"held slot 8", 4947, 8, 4},
      {"no CDF2 tag", 4935, 0x32464443u ^ 1, 4},
      {"no CDF4 tag", 23739, 0, 4},
      {"CDF4 Setloc flag 2", 23743, 2, 1},
      {"CDF4 header-stale flag 2", 23744, 2, 1},
      {"index register 4", 0, 4, 1},
      {"parameter count 17", 37, 17, 4},
      {"parameter count -1", 37, 0xFFFFFFFFu, 4},
      {"queued parameter count 17", 4925, 17, 4},
      {"response count 17", 61, 17, 4},
      {"response read past the count", 57, 3, 4},
      {"response read -1", 57, 0xFFFFFFFFu, 4},
      {"instant rate 0", 4891, 0, 4},
      {"instant rate 4097", 4891, 4097, 4},
      {"last sector size 2341", 4761, 2341, 4},
      {"last sector size -1", 4761, 0xFFFFFFFFu, 4},
      {"left history 32768", 4860, 32768, 4},
      {"right history -32769", 4872, uint32_t(-32769), 4},
  };
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fill_state(3);
    // A count of 2 makes the table's read index of 3 illegal; fill_state(3) alone would leave a
    // count of 4, for which 3 is allowed.
    g_cdrom.response_count = 2;
    g_cdrom.response_read = 1;
    for (CdromRingSlot& s : g_cdrom.s_sector_ring) s.loaded = 10;
    const Bytes good = snapshot();
    // The section must be valid before one value is changed, so that the refusal can only come
    // from that value.
    ASSERT_EQ(cdrom_snapshot_validate(good.data(), kSection), 1);
    Bytes bad = good;
    if (c.width == 1) bad[c.at] = uint8_t(c.value);
    else put32(bad, c.at, c.value);
    // The live state is made different from the one in the section, so even a partly applied
    // restore would show in the comparison.
    fill_state(4);
    const Bytes before = snapshot();
    EXPECT_EQ(cdrom_snapshot_validate(bad.data(), kSection), 0);
    EXPECT_EQ(cdrom_snapshot_read(bad.data(), kSection), 0);
    EXPECT_EQ(snapshot(), before) << "the controller kept its state";
  }
}

TEST(CdromSnapshot, ARoundTripAtOneCycleRestoresEveryField) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  fill_state(5);
  const Bytes a = snapshot();
  fill_state(6);
  const Bytes b = snapshot();
  // Every field differs between the two states, so a field the read skipped would show.
  size_t same = 0;
  for (size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
  // Some bytes agree anyway, such as the high bytes of small numbers, so the limit is a quarter of
  // the section and not zero.
  ASSERT_LT(same, a.size() / 4);
  ASSERT_EQ(cdrom_snapshot_read(a.data(), kSection), 1);
  EXPECT_EQ(snapshot(), a);
  EXPECT_EQ(g_cdrom.last_sector_frame, 0u) << "written as 0 and read back";
  // For seed 5 read_delay is 1000 * 5 = 5000. The due cycle is worked out again from it at the
  // restore.
  EXPECT_EQ(g_cdrom.s_cd_timing_next_due, psx_cycle_count + 5000u) << "the next sector is due read_delay from now";
}

TEST(CdromSnapshot, DueCyclesTravelAsDistances) {
  // A response set 2000 cycles before the save is presented 3000 cycles after the restore.
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  command(0x01);
  run(2000);
  EXPECT_FALSE(line2());
  const Bytes saved = snapshot();
  run(100000);
  // The original response is taken, so the one seen after the restore can only come from the
  // snapshot.
  ack();
  response();
  const uint64_t t = now();
  ASSERT_EQ(cdrom_snapshot_read(saved.data(), kSection), 1);
  run_to(t + 2999);
  EXPECT_FALSE(line2());
  run(1);
  EXPECT_TRUE(line2());
  EXPECT_EQ(flag(), 3);
  EXPECT_EQ(hex(response()), "02");

  // One whose presentation was already due when saved comes at once.
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  // Ensures that now() - 1 below cannot wrap under zero.
  run(10);
  command(0x01);
  g_cdrom.cdrom_irq_present_due = now() - 1;  // due, not raised yet
  const Bytes due = snapshot();
  run(100000);
  ack();
  ASSERT_EQ(cdrom_snapshot_read(due.data(), kSection), 1);
  // An overdue presentation has no distance left and is restored as 0, which the next clock step
  // then raises.
  EXPECT_EQ(g_cdrom.cdrom_irq_present_due, 0u);
  run(1);
  EXPECT_TRUE(line2());

  // The held data-ready interrupt keeps its wait after the acknowledge (stored as distance + 1).
  boot();
  g_cdrom.pending_dataready = 1;
  g_cdrom.pending_present_due = now() + 300;
  const Bytes held = snapshot();
  // The distance of 300 is stored as 301, low byte first: 0x2D, 0x01.
  EXPECT_EQ(held[4951] | held[4952] << 8, 301);
  run(5000);
  ASSERT_EQ(cdrom_snapshot_read(held.data(), kSection), 1);
  EXPECT_EQ(g_cdrom.pending_present_due, now() + 300);
}

TEST(CdromSnapshot, ABaseOnlySectionRebuildsSlotZeroFromTheFifo) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  fill_state(7);
  g_cdrom.s_data_fifo.size = 2340;
  g_cdrom.s_data_fifo.position = 100;
  const Bytes full = snapshot();
  // Copied now, because the next fill_state overwrites the FIFO.
  const Bytes fifo(g_cdrom.s_data_fifo.data, g_cdrom.s_data_fifo.data + 2340);
  fill_state(8);
  // The buffer holds the full section, but with the base length the ring and flag parts behind it
  // are not used and have to be rebuilt. Slot 0 takes the FIFO's bytes and size, and its loaded
  // count from the position, 100.
  ASSERT_EQ(cdrom_snapshot_read(full.data(), kBase), 1);
  const CdromController& c = g_cdrom;
  EXPECT_EQ(Bytes(c.s_sector_ring[0].data, c.s_sector_ring[0].data + 2340), fifo);
  EXPECT_EQ(c.s_sector_ring[0].size, 2340);
  EXPECT_EQ(c.s_sector_ring[0].loaded, 100);
  // The other slots held sectors of state 8 before the restore, so a size of 0 shows that they
  // were emptied and not just left alone.
  for (int s = 1; s < 8; ++s) EXPECT_EQ(c.s_sector_ring[s].size, 0) << "slot " << s;
  EXPECT_EQ(c.s_ring_read, 0);
  EXPECT_EQ(c.s_ring_write, 0);
  EXPECT_EQ(c.pending_dataready_slot, 0);
  EXPECT_EQ(c.pending_present_due, 0u);
  EXPECT_EQ(c.setloc_pending, 0);
  EXPECT_EQ(c.last_sector_header_stale, 0);
  EXPECT_EQ(c.s_data_fifo.position, 100);

  // A FIFO size beyond a sector becomes empty, a position beyond the size 0.
  Bytes odd = full;
  // Offset 2413 is the FIFO's size. 2341 is one more than a sector can hold, and here it is
  // corrected and not refused as it is for a ring slot: the size becomes 0, and the position 100
  // then lies beyond it and becomes 0 too.
  put32(odd, 2413, 2341);
  ASSERT_EQ(cdrom_snapshot_read(odd.data(), kBase), 1);
  EXPECT_EQ(g_cdrom.s_data_fifo.size, 0);
  EXPECT_EQ(g_cdrom.s_data_fifo.position, 0);
}

TEST(CdromSnapshot, AStateSavedWithTheShellOpenClosesItTwoSecondsAfterTheRestore) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  cdrom_lid_open();
  ASSERT_EQ(g_cdrom.stat_reg, 0x11);
  // Saved at the moment of opening, so the closing is expected the full 67737600 cycles after the
  // restore.
  const Bytes saved = snapshot();
  // Long enough for the first opening to end, so the open shell seen below comes from the restored
  // state.
  run(200000000);  // long closed again
  ASSERT_EQ(cdrom_has_disc(), 1);
  const uint64_t t = now();
  ASSERT_EQ(cdrom_snapshot_read(saved.data(), kSection), 1);
  EXPECT_EQ(cdrom_has_disc(), 0);
  run_to(t + 67737600 - 1);
  EXPECT_EQ(cdrom_has_disc(), 0);
  run(1);
  EXPECT_EQ(cdrom_has_disc(), 1);
  // The restored INT5 and its response are taken first; GetStat would otherwise wait in the queue
  // behind the pending flag.
  ack();
  response();
  EXPECT_EQ(hex(exchange(0x01)), "12") << "the shell bit shown once after it closed";
  EXPECT_EQ(hex(exchange(0x01)), "02");
}
