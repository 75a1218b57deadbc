// Sound RAM transfers: the FIFO register, DMA words (also through the real DMA controller's channel 4), the end of
// sound RAM, and the plain accessors.
#include "cdrom_spu/spu_fixture.h"
#include "core/psx_memory.h"

using namespace spu_test;

namespace {

// Moves data in and out of sound RAM by halfword, by word and through the DMA controller, and
// checks the bytes and the address afterwards. All three routes share g_spu.transfer_addr, which
// advances by the size moved and wraps at 0x80000. A test that reads back what it wrote must
// therefore set the address again in between.
class SpuTransfer : public SpuTest {};

TEST_F(SpuTransfer, FifoWritesStoreLowByteFirstAndWrapAtTheEnd) {
  // The register counts in units of 8 bytes: 0xFFFF * 8 = 0x7FFF8, which leaves room for four
  // halfwords before the end.
  w(kTransferAddr, 0xFFFF);
  EXPECT_EQ(g_spu.transfer_addr, 0x7FFF8u);
  for (uint16_t v : {0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x4321}) w(kFifo, v);
  EXPECT_EQ(g_spu.spu_ram[0x7FFF8], 0x34);
  EXPECT_EQ(g_spu.spu_ram[0x7FFF9], 0x12);
  EXPECT_EQ(ram16(0x7FFFE), int16_t(0xDEF0));
  EXPECT_EQ(ram16(0x00000), 0x4321) << "the fifth write wrapped to address 0";
  EXPECT_EQ(g_spu.transfer_addr, 2u);
}

TEST_F(SpuTransfer, AWordCrossingTheEndIsDroppedAndTheAddressWraps) {
  w(kTransferAddr, 0xFFFF);
  // Three halfwords bring the address to 0x7FFFE, two bytes before the end, where a 4-byte word no
  // longer fits. The word is dropped whole, yet the address still moves: 0x7FFFE + 4 wraps to 2.
  for (int i = 0; i < 3; i++) w(kFifo, 0x1111);
  ASSERT_EQ(g_spu.transfer_addr, 0x7FFFEu);
  // A marker at address 0, so that a word wrongly split across the end would be seen there.
  set_ram16(0, 0x5555);
  spu_dma_write(0xAABBCCDDu);
  EXPECT_EQ(g_spu.transfer_addr, 2u);
  EXPECT_EQ(ram16(0x7FFFE), 0) << "nothing stored at the end";
  EXPECT_EQ(ram16(0), 0x5555) << "nor at the start";
  g_spu.transfer_addr = 0x7FFFE;
  set_ram16(0x7FFFE, 0x7777);
  EXPECT_EQ(spu_dma_read(), 0u) << "a word read across the end gives 0";
  EXPECT_EQ(g_spu.transfer_addr, 2u);
  g_spu.transfer_addr = 0x7FFFF;  // only a restored state can leave an odd address
  w(kFifo, 0x9999);
  EXPECT_EQ(g_spu.spu_ram[0x7FFFF], 0x77) << "a halfword across the end is dropped";
  EXPECT_EQ(g_spu.spu_ram[0], 0x55);
  EXPECT_EQ(g_spu.transfer_addr, 1u);
}

TEST_F(SpuTransfer, DmaWordsCatchUpAndAreLittleEndian) {
  w(kTransferAddr, 0x200);
  advance(768 * 2);
  spu_dma_write(0x44332211u);
  // The two frames already due are rendered before the word is stored, so they still play from the
  // old contents of sound RAM.
  EXPECT_EQ(g_spu_mix.render_frames, 2u);
  EXPECT_EQ(g_spu.spu_ram[0x1000], 0x11);
  EXPECT_EQ(g_spu.spu_ram[0x1003], 0x44);
  // The write moved the shared address on to 0x1004; without this the read would return the next
  // word.
  w(kTransferAddr, 0x200);
  EXPECT_EQ(spu_dma_read(), 0x44332211u);
  EXPECT_EQ(g_spu.transfer_addr, 0x1004u);
  EXPECT_EQ(spu_dma_ready(), 1);
}

TEST_F(SpuTransfer, PeekCopiesWhatFitsAndAccessorsShowSoundRam) {
  std::vector<uint8_t> buf(64, 0xEE);
  g_spu.spu_ram[0x7FFF0] = 0x42;
  // 0x80000 - 0x7FFF0 leaves 16 bytes. The rest of the buffer stays untouched, and a start at the
  // very end copies nothing.
  EXPECT_EQ(spu_ram_peek(0x7FFF0, buf.data(), 64), 16u);
  EXPECT_EQ(buf[0], 0x42);
  EXPECT_EQ(buf[16], 0xEE);
  EXPECT_EQ(spu_ram_peek(0x80000, buf.data(), 4), 0u);
  EXPECT_EQ(spu_ram_peek(0, nullptr, 4), 0u);
  EXPECT_EQ(spu_get_ram_bytes(), 0x80000u);
  EXPECT_EQ(spu_get_ram_ptr(), g_spu.spu_ram);
  EXPECT_EQ(spu_get_ram(), g_spu.spu_ram);
}

// DMA channel 4 as a guest program drives it: block mode from RAM to the SPU, then back into RAM.
TEST_F(SpuTransfer, ChannelFourUploadsAndReadsBackThroughTheDmaController) {
  constexpr uint32_t kMadr4 = 0x1F8010C0u, kBcr4 = 0x1F8010C4u, kChcr4 = 0x1F8010C8u, kDpcr = 0x1F8010F0u;
  // Bit 19 of DPCR enables channel 4. The other channels' bits are kept.
  psx_write_word(kDpcr, psx_read_word(kDpcr) | (1u << 19));
  // The 32 words all differ, so a lost, repeated or byte-swapped word shows in the comparison.
  for (uint32_t i = 0; i < 32; i++) psx_write_word(0x3000u + 4 * i, 0x01020304u * (i + 1));
  psx_write_half(kSpucnt, 0x8020);  // DMA write mode
  psx_write_half(kTransferAddr, 0x400);
  psx_write_word(kMadr4, 0x3000u);
  psx_write_word(kBcr4, (2u << 16) | 16u);  // two blocks of 16 words
  psx_write_word(kChcr4, 0x01000201u);      // from RAM, block mode, start
  // Bit 24 of CHCR clears when the transfer is done. The loop has a limit, so a stuck channel
  // fails the assertion below and does not hang the test.
  for (int i = 0; i < 100 && (psx_read_word(kChcr4) & (1u << 24)); i++) {
    psx_advance_cycles(4000);
    psx_devices_service_to_now();
  }
  ASSERT_EQ(psx_read_word(kChcr4) & (1u << 24), 0u) << "the upload never finished";
  uint32_t first;
  // Looks in sound RAM directly at 0x400 * 8 = 0x2000. A round trip alone could hide an upload to
  // the wrong place.
  std::memcpy(&first, &g_spu.spu_ram[0x2000], 4);
  EXPECT_EQ(first, 0x01020304u);

  psx_write_half(kSpucnt, 0x8030);  // DMA read mode
  // The upload left the address 128 bytes further on, at 0x2080, so it is set back to the start.
  psx_write_half(kTransferAddr, 0x400);
  // A different buffer from the source at 0x3000; otherwise a read-back that moved nothing would
  // still compare equal.
  psx_write_word(kMadr4, 0x4000u);
  psx_write_word(kBcr4, (2u << 16) | 16u);
  psx_write_word(kChcr4, 0x01000200u);  // to RAM
  for (int i = 0; i < 100 && (psx_read_word(kChcr4) & (1u << 24)); i++) {
    psx_advance_cycles(4000);
    psx_devices_service_to_now();
  }
  ASSERT_EQ(psx_read_word(kChcr4) & (1u << 24), 0u) << "the read-back never finished";
  for (uint32_t i = 0; i < 32; i++) ASSERT_EQ(psx_read_word(0x4000u + 4 * i), 0x01020304u * (i + 1)) << "word " << i;
}

}  // namespace
