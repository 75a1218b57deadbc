// Resident reads for mods on the real bus and clock: a ReadN stream started through the registers, finished at
// once from host memory into guest RAM through the DMA controller's host write, or given its next sector early;
// and every state or run that is refused, each leaving the controller untouched.
#include <cstring>
#include <functional>

#include "cdrom_test_util.h"

using namespace cdt;

namespace {

using Bytes = std::vector<uint8_t>;
// The usual run is sectors 20, 21 and 22, written to guest RAM from 0x40000.
constexpr uint32_t kLba = 20, kCount = 3, kRamAt = 0x40000u;
// The DMA control register, then address, block and control registers of channel 3, the CD-ROM's
// channel.
constexpr uint32_t kDpcr = 0x1F8010F0u, kMadr3 = 0x1F8010B0u, kBcr3 = 0x1F8010B4u, kChcr3 = 0x1F8010B8u;

// Context handed through the void pointer of the commit callback. It borrows the run, so the byte
// vector must outlive the call under test.
struct Commit {
  const Bytes* run = nullptr;
  uint32_t lba = 0, calls = 0, addr = kRamAt;
  int answer = 1;
};

// The plugin's commit: the whole run into guest RAM through the DMA controller's host write.
int commit_to_ram(void* ctx) {
  Commit& c = *static_cast<Commit*>(ctx);
  // Counted before the answer is looked at, so a commit that refuses still shows as called.
  c.calls++;
  if (!c.answer) return 0;
  // The DMA write's own result is passed on, which lets a refused address reach the controller as
  // a refused commit.
  return dma_host_cdrom_write(c.addr, c.run->data(), uint32_t(c.run->size()), int(c.lba));
}

// Setmode `mode`, Setloc `lba` and the read command, its INT3 taken: the stream is quiet, its first sector not due.
void start_stream(uint8_t mode, uint32_t lba = kLba, uint8_t read = 0x06, bool ack_int3 = true,
                  bool read_response = true) {
  exchange(0x0E, {mode});
  setloc(lba);
  command(read);
  // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
  // with a stream that never started.
  ASSERT_EQ(wait_irq(), 3);
  // The response read and the acknowledge can each be left out, because unread bytes and a pending
  // INT3 are both grounds for refusal.
  if (read_response) response();
  if (ack_int3) ack();
}

}  // namespace

TEST(CdromResident, ACompletionLandsTheRunInGuestRamAndEndsTheStream) {
  // Mode bit 5 selects the 2340-byte sector. There the data follows 4 header and 8 subheader
  // bytes, so a guest that took header and data stands at 12 + 2048 = 2060, with 280 bytes left
  // over.
  const struct {
    const char* name;
    uint8_t mode;
    int32_t size, position;
  } cases[] = {{"2048-byte mode", 0x80, 2048, 2048}, {"2340-byte mode", 0xA0, 2340, 2060}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    tovrik_cdrom_mount_fixture(CdromFixture::Raw);
    start_stream(c.mode);
    // A fill pattern keeps bytes left in RAM by an earlier case from passing as a completed run.
    std::memset(g_psx_ram + kRamAt, 0xEE, kCount * 2048);
    const Bytes sectors = fixture_run(kLba, kCount);
    Commit commit{&sectors, kLba};
    ASSERT_EQ(cdrom_resident_complete_read(kLba, kCount, sectors.data(), commit_to_ram, &commit), 1);
    EXPECT_EQ(commit.calls, 1u);
    EXPECT_EQ(std::memcmp(g_psx_ram + kRamAt, sectors.data(), sectors.size()), 0) << "the run, byte for byte";

    const CdromController& d = g_cdrom;
    EXPECT_EQ(d.reading, 0);
    EXPECT_EQ(d.read_cmd, 0);
    EXPECT_EQ(d.s_data_fifo.size, c.size);
    EXPECT_EQ(d.s_data_fifo.position, c.position) << "header and data count as taken";
    // Both ring indexes move on by one slot per sector of the run and wrap at eight; three sectors
    // from slot 0 end at 3.
    EXPECT_EQ(d.s_ring_read, int32_t(kCount % 8));
    EXPECT_EQ(d.s_ring_write, int32_t(kCount % 8));
    EXPECT_EQ(d.request_reg & 0x80, 0x80);
    // The read position is the sector after the run, 20 + 3 = 23, while the last delivered one is
    // 22.
    EXPECT_EQ(cdrom_msf_to_lba(d.read_min, d.read_sec, d.read_sect), int32_t(kLba + kCount));
    EXPECT_EQ(d.last_sector_lba, int32_t(kLba + kCount - 1));
    EXPECT_EQ(d.last_sector_mode, c.mode);
    if (c.mode == 0xA0) {
      EXPECT_EQ(d.s_data_fifo.data[3], 2) << "the raw header's mode byte at 3";
      // The FIFO keeps only the last sector of the run, which starts 2 * 2048 = 4096 bytes into
      // the source. In the 2340-byte mode its data begins at offset 12.
      EXPECT_EQ(std::memcmp(d.s_data_fifo.data + 12, sectors.data() + 2 * 2048, 2048), 0);
    } else {
      EXPECT_EQ(std::memcmp(d.s_data_fifo.data, sectors.data() + 2 * 2048, 2048), 0);
    }
    const CdromTraceRecord* t = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&t);
    // The trace is a ring of 65536 records and the call returns the running total, so the newest
    // record sits at (n - 1) % 65536. The sector history below works the same way with 8192.
    EXPECT_EQ(t[(n - 1) % 65536].kind, 'H');
    EXPECT_EQ(t[(n - 1) % 65536].a, kLba);
    EXPECT_EQ(t[(n - 1) % 65536].b, kCount);
    const CdromSectorRecord* s = nullptr;
    const uint64_t ns = cdrom_debug_get_sector_history(&s);
    EXPECT_EQ(s[(ns - 1) % 8192].lba, int32_t(kLba + kCount - 1));
    // Four sector periods are enough for a stream that was still running to deliver another INT1.
    run(4 * kP2);
    EXPECT_FALSE(line2()) << "no interrupt follows";
    EXPECT_EQ(flag(), 0);
  }
}

TEST(CdromResident, EveryRefusalLeavesTheControllerUntouchedAndTheCommitUncalled) {
  // Each row differs from the accepted run in one respect. Rows refused by state, range or content
  // must stop before the commit; the last two reach it and are refused by its answer. The run past
  // the end asks for sectors 20 to 40.
  const struct {
    const char* name;
    std::function<void()> setup;  // after the quiet stream at 20 was started (or in place of it)
    uint32_t lba, count;
    std::function<void(Bytes&)> spoil;
    bool commit_called;
    // 1 lets the commit write, 0 makes it refuse by itself, and 2 shifts its address by two bytes
    // so that the DMA write refuses.
    int answer;
  } cases[] = {
      {"one sector after the Setloc target", [] { start_stream(0x80); }, kLba + 1, 2, nullptr, false, 1},
      {"an unacknowledged INT3", [] { start_stream(0x80, kLba, 0x06, false); }, kLba, kCount, nullptr, false, 1},
      {"mode 0xA0 with bit 6 added", [] { start_stream(0xE0); }, kLba, kCount, nullptr, false, 1},
      {"a ReadS stream", [] { start_stream(0x80, kLba, 0x1B); }, kLba, kCount, nullptr, false, 1},
      {"a queued command", [] { start_stream(0x80), g_cdrom.queued_cmd.queued = 1; }, kLba, kCount, nullptr, false, 1},
      {"DMA in flight",
       [] {
         // Bit 15 of the DMA control register enables channel 3. The transfer is 512 words, one
         // 2048-byte sector, and goes to 0x60000, clear of the RAM this test checks.
         start_stream(0x80);
         psx_write_word(kDpcr, psx_read_word(kDpcr) | (1u << 15));
         bank(0);
         psx_write_byte(kReg3, 0x80);
         psx_write_word(kMadr3, 0x60000u);
         psx_write_word(kBcr3, 512);
         psx_write_word(kChcr3, 0x11000000u);
       },
       kLba, kCount, nullptr, false, 1},
      {"unread response bytes", [] { start_stream(0x80, kLba, 0x06, true, false); }, kLba, kCount, nullptr, false, 1},
      {"a run past the image's end", [] { start_stream(0x80); }, kLba, 21, nullptr, false, 1},
      {"a cooked image",
       [] {
         // Replaces the raw image the loop has mounted, and must come before the stream starts on
         // it.
         tovrik_cdrom_mount_fixture(CdromFixture::Cooked);
         start_stream(0x80);
       },
       kLba, kCount, nullptr, false, 1},
      {"one wrong byte in the last sector", [] { start_stream(0x80); }, kLba, kCount,
       [](Bytes& r) { r[2 * 2048 + 100] ^= 1; }, false, 1},
      {"one wrong byte in a middle sector", [] { start_stream(0x80); }, kLba, kCount,
       [](Bytes& r) { r[2048 + 5] ^= 1; }, false, 1},
      {"the commit answers 0", [] { start_stream(0x80); }, kLba, kCount, nullptr, true, 0},
      {"the commit refuses an unaligned address", [] { start_stream(0x80); }, kLba, kCount, nullptr, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    tovrik_cdrom_mount_fixture(CdromFixture::Raw);
    c.setup();
    // Built from the row's own position and count, so the bytes are right unless spoil changes
    // one. A refusal in the other rows therefore cannot come from the content.
    Bytes sectors = fixture_run(c.lba, c.count);
    if (c.spoil) c.spoil(sectors);
    Commit commit{&sectors, c.lba};
    commit.answer = c.answer == 0 ? 0 : 1;
    if (c.answer == 2) commit.addr = kRamAt + 2;
    std::memset(g_psx_ram + kRamAt, 0xEE, 4 * 2048);
    // Taken after the setup and directly before the call, so changes made by the setup, such as
    // the queued flag, belong to the expected state.
    const Bytes before = controller_state();
    const uint64_t trace = cdrom_debug_get_trace(nullptr);
    EXPECT_EQ(cdrom_resident_complete_read(c.lba, c.count, sectors.data(), commit_to_ram, &commit), 0);
    EXPECT_EQ(commit.calls, c.commit_called ? 1u : 0u);
    EXPECT_EQ(controller_state(), before) << "the controller is untouched";
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), trace) << "and nothing is traced";
    EXPECT_EQ(g_psx_ram[kRamAt], 0xEE) << "guest RAM is untouched";
  }
  // Arguments that can never be a run.
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  start_stream(0x80);
  // The stream is one that a correct run would complete; only the zero count, the null bytes or
  // the null commit is left as a reason to refuse.
  const Bytes one = fixture_run(kLba, 1);
  Commit commit{&one, kLba};
  EXPECT_EQ(cdrom_resident_complete_read(kLba, 0, one.data(), commit_to_ram, &commit), 0);
  EXPECT_EQ(cdrom_resident_complete_read(kLba, 1, nullptr, commit_to_ram, &commit), 0);
  EXPECT_EQ(cdrom_resident_complete_read(kLba, 1, one.data(), nullptr, &commit), 0);
  EXPECT_EQ(commit.calls, 0u);
}

TEST(CdromResident, FeedingTheNextSectorAfterARawReadTakenToItsData) {
  const struct {
    const char* name;
    // The data of a 2340-byte sector ends at 12 + 2048 = 2060. At 2064 the guest has read four
    // bytes beyond it, and the feed no longer counts the sector as just taken to its data.
    uint32_t taken;  // bytes the guest took of sector 20
    bool accepted;
  } cases[] = {{"taken to 2060: accepted", 2060, true}, {"taken to 2064: refused", 2064, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    tovrik_cdrom_mount_fixture(CdromFixture::Raw);
    start_stream(0xA0);
    ASSERT_EQ(wait_irq(4 * kP2), 1);
    response();
    ack();
    bank(0);
    // Request bit 7 makes the sector readable through the data register; the reads below then move
    // the FIFO position one byte at a time.
    psx_write_byte(kReg3, 0x80);
    for (uint32_t i = 0; i < c.taken; ++i) psx_read_byte(kReg2);
    ASSERT_EQ(g_cdrom.s_data_fifo.position, int32_t(c.taken));
    const Bytes before = controller_state();
    const Bytes data = tovrik_cdrom_fixture_user(kLba + 1);
    EXPECT_EQ(cdrom_resident_feed_sector(kLba + 1, data.data()), c.accepted ? 1 : 0);
    if (!c.accepted) {
      EXPECT_EQ(controller_state(), before);
      continue;
    }
    EXPECT_EQ(g_cdrom.irq_flag, 1) << "INT1 set at once";
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kLba + 1));
    EXPECT_EQ(g_cdrom.read_delay, int32_t(kP2)) << "the next sector one period later";
    // The due cycle has to agree with read_delay, since a feed replaces the wait for this sector
    // and starts a new period from now.
    EXPECT_EQ(g_cdrom.s_cd_timing_next_due, now() + kP2);
    EXPECT_EQ(cdrom_msf_to_lba(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect), int32_t(kLba + 2));
    CdromTimingRecord r;
    ASSERT_EQ(cdrom_timing_record(cdrom_timing_total() - 1, &r), 1);
    EXPECT_EQ(r.flags, CD_TIMING_DATA | CD_TIMING_ARMED);
    EXPECT_EQ(r.lba, int32_t(kLba + 1));
    run(6000);
    EXPECT_TRUE(line2());
  }
}

TEST(CdromResident, FeedingIsRefusedForAWrongHeaderOrAnotherSectorsBytes) {
  const struct {
    const char* name;
    bool bad_header;
    bool wrong_bytes;
  } cases[] = {{"a header naming another position", true, false}, {"bytes of another sector", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    Bytes image = tovrik_cdrom_fixture_image(CdromFixture::Raw);
    // A raw sector has 12 sync bytes, then minute, second and frame. Byte 14 is the frame: for LBA
    // 20 it is BCD 0x20, and the flipped bit makes it 0x21, the header of sector 21.
    if (c.bad_header) image[kLba * 2352 + 14] ^= 0x01;
    tovrik_cdrom_mount_image(image, "fed.bin");
    start_stream(0x80);
    // Here the image is intact and the caller's bytes are those of sector 21, so the refusal must
    // come from comparing the data.
    const Bytes data = tovrik_cdrom_fixture_user(c.wrong_bytes ? kLba + 1 : kLba);
    const Bytes before = controller_state();
    EXPECT_EQ(cdrom_resident_feed_sector(kLba, data.data()), 0);
    EXPECT_EQ(controller_state(), before);
  }
  // The plain case is accepted, from an empty FIFO.
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  start_stream(0x80);
  EXPECT_EQ(cdrom_resident_feed_sector(kLba, tovrik_cdrom_fixture_user(kLba).data()), 1);
  EXPECT_EQ(cdrom_resident_feed_sector(kLba + 1, nullptr), 0);
}
