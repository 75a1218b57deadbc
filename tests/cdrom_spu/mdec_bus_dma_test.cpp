// The MDEC behind the real bus and DMA controller: narrow register accesses as the bus merges them, and channel 0
// waiting while output is pending until channel 1 has taken it, with the transfer words counted.
#include <gtest/gtest.h>

#include "cdrom_spu/mdec_internal.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "mdec_test_support.h"
#include "support/guest_machine.h"

using namespace mdec_test;

namespace {

constexpr uint32_t kDpcr = 0x1F8010F0u;
uint32_t madr(int ch) { return 0x1F801080u + 16u * uint32_t(ch); }
uint32_t chcr(int ch) { return madr(ch) + 8; }

class MdecBus : public ::testing::Test {
 protected:
  void SetUp() override {
    tovrik_boot_guest_machine();
    mdec_init();
    psx_write_word(kDpcr, psx_read_word(kDpcr) | 0x88u);
  }
  void run(uint32_t cycles) {
    for (uint32_t done = 0; done < cycles; done += 1000) {
      psx_advance_cycles(1000);
      psx_devices_service_to_now();
    }
  }
  bool busy(int ch) { return psx_read_word(chcr(ch)) & (1u << 24); }
};

TEST_F(MdecBus, NarrowAccessesSeeAndMergeTheThirtyTwoBitRegisters) {
  EXPECT_EQ(psx_read_word(kStatus), 0x8004FFFFu | 3u << 25);
  EXPECT_EQ(psx_read_half(0x1F801826u), 0x8604u);
  EXPECT_EQ(psx_read_byte(0x1F801827u), 0x86u);
  EXPECT_EQ(psx_read_half(0x1F801824u), 0xFFFFu);
  psx_write_byte(0x1F801827u, 0x60u);  // merged with the status read: enables only, no reset
  EXPECT_EQ(mdec.enable_dma_in, 1);
  EXPECT_EQ(mdec.enable_dma_out, 1);
  // A narrow store to the data port merges against 0 rather than consuming output.
  psx_write_half(0x1F801822u, 0x6000u);
  EXPECT_EQ(mdec.command, 0x60000000u);
  EXPECT_EQ(mdec.busy, 1);
  psx_write_half(0x1F801826u, 0x8000u);  // reset through the upper half
  EXPECT_EQ(mdec.busy, 0);
  EXPECT_EQ(mdec.enable_dma_in, 0);
}

TEST_F(MdecBus, ChannelZeroWaitsForChannelOneToTakeTheOutput) {
  // Two monochrome decodes in one channel-0 transfer: the second waits until the first's output is read.
  std::vector<uint32_t> in = decode_command(kMono8, blocks(2));
  const std::vector<uint32_t> second = decode_command(kMono8, blocks(4));
  in.insert(in.end(), second.begin(), second.end());
  ASSERT_EQ(in.size(), 14u);
  for (size_t i = 0; i < in.size(); i++) psx_write_word(0x10000u + 4u * uint32_t(i), in[i]);
  psx_write_word(madr(0), 0x10000u);
  psx_write_word(madr(0) + 4, 14u);  // sync mode 0: all fourteen words as one transfer
  psx_write_word(chcr(0), 0x01000001u);
  run(20000);
  EXPECT_TRUE(busy(0)) << "input stops while the first output is pending";
  EXPECT_EQ(mdec.output_size, 128u);
  EXPECT_EQ(mdec.dma_in_words, 0u) << "counted when the transfer ends";

  psx_write_word(madr(1), 0x20000u);
  psx_write_word(madr(1) + 4, 1u << 16 | 32u);  // one block of 32 words: the first output
  psx_write_word(chcr(1), 0x01000200u);
  run(20000);
  EXPECT_FALSE(busy(1));
  EXPECT_FALSE(busy(0)) << "input went on once the output was read";
  EXPECT_EQ(mdec.dma_in_words, 14u) << "the finished input transfer's words";
  EXPECT_EQ(mdec.output_size, 256u) << "the second decode's output";
  EXPECT_EQ(mdec.decode_macroblocks, 4u);
  for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(psx_read_word(0x20000u + 4 * i), 0x80808080u) << i;
}

}  // namespace
