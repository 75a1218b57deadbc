// What the MDEC keeps and loses on bad input: reset keeps the buffers, tables and matrix; buffers grow by
// doubling and never shrink; reads with nothing pending answer 0 and count an underflow; memory that runs out
// drops a command or a block's bytes without stopping the decode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "cdrom_spu/mdec_internal.h"
#include "mdec_test_support.h"
#include "psx_helpers.h"

using namespace mdec_test;

namespace {

class MdecBuffers : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_realloc = g_mdec_realloc;
    mdec_init();
  }
  void TearDown() override { g_mdec_realloc = saved_realloc; }
  void* (*saved_realloc)(void*, size_t) = nullptr;
};

TEST_F(MdecBuffers, ResetKeepsBuffersTablesAndMatrixAndDropsEverythingElse) {
  load_textbook_matrix();
  data(0x40000001u);
  send(words_of(std::vector<uint16_t>(64, 0x0503u)));
  send(decode_command(2u << 27, blocks(12)));
  read_word();
  data(0x3000000Au);  // a half-received command
  data(0x12345678u);
  control(0xE0000000u);  // reset, and the enables of the same word

  const int16_t m0 = mdec.scale_matrix[0];
  EXPECT_NE(m0, 0);
  EXPECT_EQ(mdec.luma_quant[0], 3);
  EXPECT_EQ(mdec.chroma_quant[1], 5);
  EXPECT_NE(mdec.input_buffer, nullptr);
  EXPECT_NE(mdec.output_buffer, nullptr);
  EXPECT_EQ(mdec.input_capacity, 256u);
  EXPECT_EQ(mdec.output_capacity, 4096u);
  EXPECT_EQ(mdec.output_size, 0u) << "pending output is discarded";
  EXPECT_EQ(mdec.busy, 0);
  EXPECT_EQ(mdec.input_count, 0u);
  EXPECT_EQ(mdec.command, 0u);
  EXPECT_EQ(mdec.decode_macroblocks, 0u);
  EXPECT_EQ(mdec.output_depth, 3);
  EXPECT_EQ(mdec.current_block, 4);
  EXPECT_EQ(mdec.enable_dma_in, 1);
  EXPECT_EQ(mdec.enable_dma_out, 1);
  EXPECT_NE(mdec_color_age_cycles(), -1) << "the colour stamp survives";
  // The kept matrix and tables still decode.
  send(decode_command(2u << 27, blocks(6)));
  EXPECT_EQ(read_all().size(), 768u);
}

TEST_F(MdecBuffers, BuffersGrowByDoublingAndNeverShrink) {
  EXPECT_EQ(mdec.input_capacity, 0u);
  EXPECT_EQ(mdec.output_capacity, 0u);
  data(0x20000001u);  // two halfwords: the first input buffer
  EXPECT_EQ(mdec.input_capacity, 256u);
  data(kEnd);
  read_all();
  EXPECT_EQ(mdec.output_capacity, 4096u) << "first output buffer";
  send(decode_command(2u << 27, blocks(6 * 6)));  // 6 * 768 bytes
  EXPECT_EQ(mdec.output_capacity, 8192u);
  read_all();
  data(0x20000000u | 129u);  // 258 halfwords
  EXPECT_EQ(mdec.input_capacity, 512u);
  send(std::vector<uint32_t>(129, kEnd | kEnd << 16));
  data(0x20000000u | 0x8001u);  // 65538 halfwords
  EXPECT_EQ(mdec.input_capacity, 131072u);
  control(0x80000000u);
  send(decode_command(kMono8, blocks(1)));
  EXPECT_EQ(mdec.input_capacity, 131072u) << "never shrinks";
  EXPECT_EQ(mdec.output_capacity, 8192u);
}

TEST_F(MdecBuffers, ReadsWithNothingPendingAnswerZeroAndCountAnUnderflow) {
  EXPECT_EQ(read_word(), 0u);
  EXPECT_EQ(mdec_dma_read_word(), 0u);
  EXPECT_EQ(mdec.dma_read_underflows, 2u);
  EXPECT_EQ(mdec.dma_out_words, 2u);
  uint32_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(mdec_dma_read_words(out, 4), 0u) << "block reads simply stop";
  EXPECT_EQ(out[0], 9u);
  EXPECT_EQ(mdec.dma_read_underflows, 2u);
  send(decode_command(kMono8, blocks(1)));
  EXPECT_EQ(mdec.dma_read_underflows, 0u) << "a decode starts the counters again";
  EXPECT_EQ(mdec_dma_read_words(out, 0), 0u);
  EXPECT_EQ(mdec_dma_read_words(out, 4), 4u);
  EXPECT_EQ(mdec.dma_out_words, 4u);
}

TEST_F(MdecBuffers, InputThatCannotGrowDropsTheCommand) {
  g_mdec_realloc = [](void*, size_t) -> void* { return nullptr; };
  data(0x60000000u);
  EXPECT_EQ(mdec.busy, 0);
  EXPECT_EQ(mdec.input_capacity, 0u);
  EXPECT_EQ(status() & 0xFFFFu, 0xFFFFu);
  data(0x00080008u);  // taken as the next command word: command 0, ignored
  EXPECT_EQ(mdec.command, 0x00080008u);
  EXPECT_EQ(mdec.scale_matrix[0], 0);
}

TEST_F(MdecBuffers, OutputThatCannotGrowSkipsBytesButCountsAndGoesOn) {
  // Room for the first 4096 bytes only: five 768-byte macroblocks fit, the sixth and later do not.
  g_mdec_realloc = [](void* p, size_t n) -> void* { return n > 4096 ? nullptr : std::realloc(p, n); };
  send(decode_command(2u << 27, blocks(6 * 7)));
  EXPECT_EQ(mdec.decode_macroblocks, 7u);
  EXPECT_EQ(mdec.decode_blocks, 42u);
  EXPECT_EQ(mdec.decode_stop_reason, 1u);
  EXPECT_EQ(mdec.output_size, 5u * 768u);
  EXPECT_EQ(mdec.output_capacity, 4096u);
  EXPECT_EQ(read_all().size(), 5u * 768u);
  g_mdec_realloc = [](void*, size_t) -> void* { return nullptr; };
  std::vector<uint16_t> dc_only;
  for (int i = 0; i < 100; i++) dc_only.insert(dc_only.end(), {0x0401u, kEnd});
  send(decode_command(kMono8, dc_only));  // 100 * 64 bytes: 64 blocks fit the buffer it already has
  EXPECT_EQ(mdec.decode_macroblocks, 100u);
  EXPECT_EQ(mdec.output_size, 4096u);
}

}  // namespace
