// The DMA controller: registers and the interrupt line, block transfers and their timing, OT clear, the
// asynchronous MDEC and CD-ROM channels, cancel and acknowledge, insane lengths and the snapshot section.
#include <cstring>

#include "core_fakes.h"

namespace {
// Channel registers sit 16 bytes apart from kMadr. Channel 3, for example, has MADR at 0x1F8010B0,
// BCR at 0x1F8010B4 and CHCR at 0x1F8010B8.
constexpr uint32_t kMadr = 0x1F801080u, kDpcr = 0x1F8010F0u, kDicr = 0x1F8010F4u;
// This is the reset value 0x07654321 with bit 3 added to each channel's nibble, so the priorities
// stay at their defaults.
constexpr uint32_t kAllEnabled = 0x0FEDCBA9u;  // every channel's enable bit set
uint32_t madr(int ch) { return kMadr + 16u * ch; }
uint32_t bcr(int ch) { return kMadr + 16u * ch + 4; }
uint32_t chcr(int ch) { return kMadr + 16u * ch + 8; }

class Dma : public CoreTest {
protected:
    // Tests also call this midway to start over. DPCR has to be written after the base set-up,
    // because a channel whose enable bit is clear ignores its start bit.
    void SetUp() override {
        CoreTest::SetUp();
        psx_write_word(kDpcr, kAllEnabled);
    }
    // Charges n cycles and brings the devices up to them.
    void run(uint32_t n) {
        psx_advance_cycles(n);
        psx_devices_service_to_now();
    }
    // Bit 24 of CHCR starts a channel and reads 1 until the transfer completes or is cancelled.
    bool busy(int ch) { return (psx_read_word(chcr(ch)) >> 24) & 1; }
    // off is a byte offset into RAM, not a bus address. The copy goes straight to host memory and
    // so charges no bus access.
    uint32_t ram_word(uint32_t off) {
        uint32_t v;
        std::memcpy(&v, memory_get_ram_ptr() + off, 4);
        return v;
    }
    void put_ram(uint32_t off, uint32_t v) { std::memcpy(memory_get_ram_ptr() + off, &v, 4); }
};
}  // namespace

TEST_F(Dma, ResetValuesAndTheInterruptLine) {
    // SetUp has already rewritten DPCR, so the controller is initialised again to see its reset
    // value.
    dma_init();
    EXPECT_EQ(psx_read_word(kDpcr), 0x07654321u);
    psx_write_word(kDpcr, kAllEnabled);
    // Bit 23 is the master enable and bit 16 + channel enables one channel's interrupt. Its flag
    // is bit 24 + channel, so channel 2 uses bits 18 and 26.
    psx_write_word(kDicr, 0x00800000u | (1u << 18));
    for (uint32_t i = 0; i < 16; i++) put_ram(0x1000 + 4 * i, i);
    psx_write_word(madr(2), 0x1000);
    psx_write_word(bcr(2), 0x10);
    psx_write_word(chcr(2), 0x01000001u);
    run(16);
    EXPECT_EQ(psx_read_word(kDicr) & 0x84000000u, 0x84000000u) << "flag 26 and the line in bit 31";
    EXPECT_EQ(g_fake.irqs_of(3), 1);
    // Bit 26 is still set from the first completion, so the line is already high. A second
    // interrupt would need it to fall and rise again.
    psx_write_word(chcr(2), 0x01000001u);
    run(16);
    EXPECT_EQ(g_fake.irqs_of(3), 1) << "a completion while the flag is set raises nothing new";
    psx_write_word(kDicr, 0x00800000u | (1u << 18));
    EXPECT_NE(psx_read_word(kDicr) & (1u << 26), 0u) << "writing 0 leaves a flag";
    psx_write_word(kDicr, 0x00800000u | (1u << 18) | (1u << 26));
    EXPECT_EQ(psx_read_word(kDicr) & 0x84000000u, 0u) << "writing 1 acknowledges it";
    // Bit 15 forces the line. The master and channel enables are written as 0 here, so the second
    // interrupt comes from the force bit alone.
    psx_write_word(kDicr, 0x8000u);
    EXPECT_EQ(g_fake.irqs_of(3), 2) << "force bit raises the line";
}

TEST_F(Dma, GpuBlockTransferDeliversAtOnceAndCompletesLater) {
    for (uint32_t i = 0; i < 16; i++) put_ram(0x2000 + 4 * i, 0xA0000000u + i);
    psx_write_word(madr(2), 0x2000);
    psx_write_word(bcr(2), 0x10);
    psx_write_word(chcr(2), 0x01000001u);
    // No cycles have run yet. The words and the new MADR are there as soon as CHCR is written, and
    // only the busy bit waits for the transfer time.
    ASSERT_EQ(g_fake.gp0.size(), 16u);
    EXPECT_EQ(g_fake.gp0[15], 0xA000000Fu);
    EXPECT_EQ(g_fake.gp0_sources[15], 0x203Cu) << "each word tagged with its RAM address";
    EXPECT_EQ(psx_read_word(madr(2)), 0x2040u);
    run(15);
    EXPECT_TRUE(busy(2));
    run(1);
    EXPECT_FALSE(busy(2)) << "16 words, 16 cycles";

    SetUp();
    // Channel 2's nibble is 3 here, with its enable bit 11 clear.
    psx_write_word(kDpcr, 0x07654321u);
    psx_write_word(bcr(2), 0x10);
    psx_write_word(chcr(2), 0x01000001u);
    EXPECT_TRUE(g_fake.gp0.empty()) << "channel 2 disabled in DPCR starts nothing";

    SetUp();
    psx_write_word(bcr(2), 0x00100000u);  // sync mode 1: 16 blocks of 0 words
    // Sync mode 1 multiplies the block count in BCR's upper half by the block size in the lower
    // half, so the length is 16 * 0 = 0 words.
    psx_write_word(chcr(2), 0x01000201u);
    EXPECT_TRUE(g_fake.fatal.empty()) << "nothing to move is not an insane length";
    EXPECT_TRUE(g_fake.gp0.empty());
    EXPECT_FALSE(busy(2)) << "completes at once";
}

TEST_F(Dma, SpuPioAndOrderingTableClear) {
    psx_write_word(madr(4), 0x3000);
    psx_write_word(bcr(4), 0x100);
    psx_write_word(chcr(4), 0x01000001u);
    EXPECT_EQ(g_fake.spu_dma_words.size(), 0x100u);
    // 0x100 words at 48 cycles each take 12288 = 0x3000 cycles, so the transfer must still be busy
    // one cycle earlier.
    run(0x2FFF);
    EXPECT_TRUE(busy(4));
    run(1);
    EXPECT_FALSE(busy(4)) << "48 cycles a word";

    // MADR names the highest entry and the channel steps down. Each word links to the one below
    // it, and the fourth and last gets the end marker 0xFFFFFF.
    psx_write_word(madr(6), 0x1000FC);
    psx_write_word(bcr(6), 4);
    psx_write_word(chcr(6), 0x11000002u);
    EXPECT_EQ(ram_word(0x1000FC), 0x1000F8u);
    EXPECT_EQ(ram_word(0x1000F8), 0x1000F4u);
    EXPECT_EQ(ram_word(0x1000F4), 0x1000F0u);
    EXPECT_EQ(ram_word(0x1000F0), 0xFFFFFFu);
    EXPECT_EQ(psx_read_word(madr(6)), 0x1000FCu) << "MADR unchanged";
    EXPECT_FALSE(busy(6));

    // The old value is seeded so that the 0 found afterwards proves a store took place.
    put_ram(0x500, 0x12345678u);
    psx_write_word(madr(5), 0x500);
    psx_write_word(bcr(5), 1);
    psx_write_word(chcr(5), 0x01000000u);
    EXPECT_EQ(ram_word(0x500), 0u) << "PIO from the device stores 0";
}

TEST_F(Dma, InsaneLengthHaltsWithTheRegisters) {
    psx_write_word(madr(4), 0x100);
    // 0x20 blocks of 0x8000 words give 0x100000 words, or 4 MiB, twice the console's main RAM.
    psx_write_word(bcr(4), 0x00208000u);
    psx_write_word(chcr(4), 0x01000201u);
    // The fake records the fatal message and returns, which lets the test go on to check that no
    // word reached the SPU.
    ASSERT_EQ(g_fake.fatal.size(), 1u);
    EXPECT_EQ(g_fake.fatal[0],
              "DMA ch4 insane transfer length 0x100000 words (MADR=0x00000100 BCR=0x00208000 CHCR=0x01000201)");
    EXPECT_TRUE(g_fake.spu_dma_words.empty());
}

TEST_F(Dma, MdecChannelsMoveInBatchesAtTheirRates) {
    g_fake.mdec_in_ready = 1;
    psx_write_word(madr(0), 0x4000);
    // The block count in the upper half is 0, yet a single block of 40 words moves.
    psx_write_word(bcr(0), 40);
    psx_write_word(chcr(0), 0x01000201u);
    run(31);
    EXPECT_TRUE(g_fake.mdec_in_words.empty()) << "nothing until min(remaining, 32) words are paid";
    run(1);
    EXPECT_EQ(g_fake.mdec_in_words.size(), 32u);
    // After the first batch 8 words remain. min(8, 32) is 8, so 8 more cycles at one word a cycle
    // complete the 40.
    run(8);
    EXPECT_EQ(g_fake.mdec_in_words.size(), 40u);
    EXPECT_FALSE(busy(0));

    g_fake.mdec_out_ready = 1;
    psx_write_word(madr(1), 0x5000);
    psx_write_word(bcr(1), 2);
    psx_write_word(chcr(1), 0x01000200u);
    // Two words at 14 cycles each need 28 cycles, so 27 must leave the channel busy.
    run(27);
    EXPECT_TRUE(busy(1));
    run(1);
    EXPECT_FALSE(busy(1)) << "14 cycles a word";
    EXPECT_EQ(ram_word(0x5004), 1u);

    psx_write_word(chcr(1), 0x01000201u);  // MDEC out towards the device: wrong direction
    run(1);
    EXPECT_FALSE(busy(1)) << "completes at once";
}

TEST_F(Dma, CdromChannel) {
    for (uint32_t i = 0; i < 8; i++) g_fake.cd_words.push_back(0xCD000000u + i);
    psx_write_word(madr(3), 0x6000);
    psx_write_word(bcr(3), 8);
    psx_write_word(chcr(3), 0x11000000u);
    // Three cycles take three of the eight words. The third, numbered 2, lands at 0x6000 + 8.
    run(3);
    EXPECT_EQ(g_fake.cd_words.size(), 5u) << "a word a cycle while the drive has data";
    EXPECT_EQ(ram_word(0x6008), 0xCD000002u);
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    run(5);
    EXPECT_FALSE(busy(3));
    EXPECT_EQ(cd_dma_log_get_total(), 1u);

    // Channel 3's interrupt is enabled first, so that a clear bit 27 shows the start was dropped
    // rather than completed.
    psx_write_word(kDicr, 0x00800000u | (1u << 19));
    psx_write_word(chcr(3), 0x11000001u);
    EXPECT_EQ(psx_read_word(chcr(3)) & 0x11000000u, 0u) << "to the device: start bits cleared";
    EXPECT_EQ(psx_read_word(kDicr) & (1u << 27), 0u) << "and no flag";

    // The drive holds 4 words for a request of 8, so the transfer cannot have finished by itself
    // when it is cancelled after 2 cycles.
    g_fake.cd_words.assign(4, 1);
    psx_write_word(bcr(3), 8);
    psx_write_word(chcr(3), 0x11000000u);
    run(2);
    psx_write_word(chcr(3), 0x00000000u);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0) << "writing 0 to bit 24 cancels";
    size_t left = g_fake.cd_words.size();
    run(4);
    EXPECT_EQ(g_fake.cd_words.size(), left);

    psx_write_half(chcr(3), 0x0000);
    // 0x0100 in the upper half is bit 24 of the whole register.
    psx_write_half(chcr(3) + 2, 0x0100);  // the start bit arrives in the upper half
    EXPECT_TRUE(busy(3));
    size_t before = g_fake.cd_words.size();
    psx_write_half(chcr(3), 0x0000);
    run(2);
    EXPECT_LT(g_fake.cd_words.size(), before) << "a low-half write neither stops nor restarts";
}

TEST_F(Dma, SnapshotRoundTripAndRefusals) {
    for (uint32_t i = 0; i < 16; i++) g_fake.cd_words.push_back(0x77000000u + i);
    psx_write_word(kDicr, 0x00800000u | (1u << 19));
    psx_write_word(madr(3), 0x7000);
    psx_write_word(bcr(3), 16);
    psx_write_word(chcr(3), 0x11000000u);
    run(5);
    std::vector<uint8_t> snap(dma_snapshot_bytes());
    // The offsets in the table of bad snapshots below depend on this fixed layout, so a change of
    // size means they need another look.
    ASSERT_EQ(snap.size(), 253u);
    dma_snapshot_write(snap.data());
    // The section holds only the controller's state. RAM, the drive's words and the clock are
    // saved by hand, because the resumed transfer depends on them too.
    std::vector<uint8_t> ram_then(memory_get_ram_ptr(), memory_get_ram_ptr() + 0x8000);
    std::deque<uint32_t> words_then = g_fake.cd_words;
    uint64_t clock_then = psx_cycle_count;
    // Five words have moved, so the remaining 11 take 11 cycles. This uninterrupted run is the
    // reference for the restored one.
    run(11);
    std::vector<uint8_t> ram_done(memory_get_ram_ptr(), memory_get_ram_ptr() + 0x8000);
    uint32_t dicr_done = psx_read_word(kDicr);
    ASSERT_FALSE(busy(3));

    SetUp();
    std::memcpy(memory_get_ram_ptr(), ram_then.data(), ram_then.size());
    g_fake.cd_words = words_then;
    // The clock is put back before the section is read, so that the transfer resumes at the cycle
    // it was saved at.
    psx_cycle_count = clock_then;
    psx_cycles_resync_after_restore(nullptr);
    ASSERT_EQ(dma_snapshot_read(snap.data(), snap.size()), 1);
    run(10);
    EXPECT_TRUE(busy(3)) << "the restored transfer finishes at the same cycle";
    run(1);
    EXPECT_FALSE(busy(3));
    EXPECT_EQ(std::vector<uint8_t>(memory_get_ram_ptr(), memory_get_ram_ptr() + 0x8000), ram_done);
    EXPECT_EQ(psx_read_word(kDicr), dicr_done);

    struct Bad {
        const char* name;
        size_t offset;  // byte changed in a valid snapshot
        uint8_t value;
    };
    // Offsets are written as a section's start plus a field inside it. The CD-ROM part starts at
    // 128 with its active flag, and the walk part at 146 with its own.
    const Bad bad[] = {
        {"walk emitted above count", 146 + 4 + 16, 5},
        {"walk phase 4", 147, 4},
        {"walk count above 255", 146 + 4 + 13, 1},
        {"MDEC remaining above total", 92 + 6, 9},
        {"CD start beyond RAM", 128 + 14 + 3, 0x01},
        {"active walk with node limit 0", 146, 1},
    };
    // The snapshot is taken again after completion, so each bad case starts from a valid image in
    // which the CD-ROM transfer is idle.
    dma_snapshot_write(snap.data());
    uint32_t madr3 = psx_read_word(madr(3));
    for (const Bad& b : bad) {
        std::vector<uint8_t> s = snap;
        s[b.offset] = b.value;
        // The transfer had finished, so this case has to set the active flag as well as the
        // address byte.
        if (std::string(b.name) == "CD start beyond RAM") s[128] = 1;  // an active transfer
        std::memset(s.data(), 0xEE, 4);  // MADR0 differs so a partial apply would show
        EXPECT_EQ(dma_snapshot_read(s.data(), s.size()), 0) << b.name;
        EXPECT_EQ(psx_read_word(madr(0)), 0u) << b.name << ": nothing applied";
    }
    // One byte short of the 253 is refused as well, and channel 3's MADR has survived each
    // refusal.
    EXPECT_EQ(dma_snapshot_read(snap.data(), 252), 0);
    EXPECT_EQ(psx_read_word(madr(3)), madr3);
}
