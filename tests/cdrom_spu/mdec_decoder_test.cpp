// The decoder's hand cases as one table: block decoding and dequantisation, stop reasons, depths and pixel
// formats, the status register, output reads, DMA refusal, the table command, ignored commands and the activity
// window. Each row starts from mdec_init and states what it proves.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cdrom_spu/mdec_internal.h"
#include "cdrom_spu/mdec_kernels.h"
#include "mdec_test_support.h"
#include "psx_helpers.h"

using namespace mdec_test;

namespace {

// One row of the table. The name becomes part of the gtest test name, so it must be unique and
// hold only letters, digits and underscores.
struct HandCase {
  const char* name;
  std::function<void()> run;
};

// gtest finds this by argument-dependent lookup; without it a failing row would be printed as raw
// object bytes instead of its name.
void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

// The coefficients of the first block of `hw` with every table entry `q`, and where the next block starts.
std::vector<int16_t> coefficients(const std::vector<uint16_t>& hw, uint8_t q, uint32_t* next = nullptr) {
  uint8_t table[64];
  std::memset(table, q, sizeof table);
  std::vector<int16_t> x(64);
  uint32_t pos = 0;
  bool ac;
  EXPECT_TRUE(mdec_block_coefficients(x.data(), table, hw.data(), uint32_t(hw.size()), &pos, &ac));
  if (next) *next = pos;
  return x;
}

// A restored section holding `bytes` of output of which `pos` were read (the only way to reach odd sizes).
void restore_output(const std::vector<uint8_t>& bytes, uint32_t pos) {
  // The section is taken from the decoder as it stands and only the output's size, read position
  // and bytes are changed. A failed ASSERT here leaves this helper only, not the calling case.
  std::vector<uint8_t> s(mdec_snapshot_bytes());
  mdec_snapshot_write(s.data());
  const uint32_t n = uint32_t(bytes.size());
  // Both fields are stored low byte first: the size at offset 328, the read position at 48. A size
  // of 129 becomes 81 00 00 00 in hex.
  for (int i = 0; i < 4; i++) s[328 + i] = uint8_t(n >> (8 * i)), s[48 + i] = uint8_t(pos >> (8 * i));
  s.insert(s.end(), bytes.begin(), bytes.end());
  ASSERT_TRUE(mdec_snapshot_read(s.data(), uint32_t(s.size())));
}

// Rows are independent because the fixture starts the decoder afresh before each. The decode
// counter survives mdec_init, so rows that check it compare against a value read at their start.
const HandCase kCases[] = {
    {"DataEndingInsideY4StopsAtReason7WithWholeMacroblocksOnly",
     [] {
       send(decode_command(2u << 27, blocks(6 + 5)));  // one macroblock, then Cr Cb Y1 Y2 Y3 of the next
       EXPECT_EQ(mdec.decode_stop_reason, 7u);
       EXPECT_EQ(mdec.decode_macroblocks, 1u);
       EXPECT_EQ(mdec.decode_blocks, 11u);
       EXPECT_EQ(mdec.decode_input_pos, mdec.decode_input_end);
       // Only the complete macroblock is delivered: 16 x 16 pixels of 3 bytes are 768. The five
       // blocks after it are decoded and counted but give no output.
       EXPECT_EQ(read_all().size(), 768u);
     }},
    {"StopReasonNamesEachMissingBlock",
     [] {
       // Input that remains always starts a Cr block, so reason 2 needs a section restored mid-command.
       for (int have = 1; have < 6; have++) {
         // With 1 to 5 blocks of the second macroblock present, the reason runs from 3 (second
         // block missing) to 7 (sixth missing).
         send(decode_command(3u << 27, blocks(6 + have)));
         EXPECT_EQ(mdec.decode_stop_reason, uint32_t(have + 2)) << have << " blocks of the second macroblock";
         // Reading everything also empties the output for the next round; unread output of the
         // same depth would stay in front of the next decode's and spoil the size.
         EXPECT_EQ(read_all().size(), 512u);
       }
       send(decode_command(3u << 27, blocks(12)));
       EXPECT_EQ(mdec.decode_stop_reason, 1u) << "all input used";
       EXPECT_EQ(read_all().size(), 1024u);
     }},
    {"LoneFE00LeftForABlockIsItsDcWord",
     [] {
       // Scale 63 and v = -512: with Q[0] = 0 that is v * 32.
       uint32_t next;
       EXPECT_EQ(coefficients({kEnd}, 0, &next)[0], -16384);
       EXPECT_EQ(next, 1u);
       // Padding before a DC word is skipped, the last 0xFE00 is not: two blocks, the second a DC of 0xFE00.
       send(decode_command(kMono8, {kEnd, kEnd, 0x0405u, kEnd, kEnd, kEnd}));
       // The first two halfwords are padding, 0x0405 is a DC and the next 0xFE00 ends that block.
       // The fifth is padding because one more follows; the sixth has nothing after it and is
       // taken as a DC, so all six are used.
       EXPECT_EQ(mdec.decode_blocks, 2u);
       EXPECT_EQ(mdec.decode_input_pos, 6u);
     }},
    {"ZeroTableEntriesGiveVTimes32AndMinus512SaturatesToMinus16384",
     [] {
       EXPECT_EQ(coefficients({0x0005u, kEnd}, 0)[0], 5 * 32) << "DC with Q[0] = 0";
       // The first AC coefficient is stored at 8, not 1, because the scan is transposed. The DC
       // word 0x0005 has scale 0, so the table's 9 has no effect.
       EXPECT_EQ(coefficients({0x0005u, 0x0003u, kEnd}, 9)[1 * 8], 3 * 32) << "AC with scale 0: Q[k] * s = 0";
       EXPECT_EQ(coefficients({0x0200u, kEnd}, 0)[0], -16384);
       // -512 * 9 * 16 + 8 is -73720, far below the limit, whereas the line above reaches -16384
       // exactly without being limited.
       EXPECT_EQ(coefficients({0x0200u, kEnd}, 9)[0], -16384) << "limited to -16384";
       EXPECT_EQ(coefficients({0x01FFu, kEnd}, 9)[0], 16383) << "limited to 16383";
       // Dequantisation rounds toward zero: DC v Q 16 - 8 sign(v); AC ((v q s) & ~7) 2 - 8 sign(v).
       EXPECT_EQ(coefficients({0x0003u, kEnd}, 5)[0], 3 * 5 * 16 - 8);
       // 0x0BFD splits into scale 2 (the top six bits) and -3 (the low ten, signed). The result is
       // -232; applying the scale to the DC would double the product.
       EXPECT_EQ(coefficients({0x0BFDu, kEnd}, 5)[0], -3 * 5 * 16 + 8) << "scale 2, v = -3: scale not applied";
       // 0x0C00 is a DC of 0 with scale 3, so q * s is 9. 63 & ~7 is 56, and 56 * 2 - 8 gives 104.
       EXPECT_EQ(coefficients({0x0C00u, 0x0007u, kEnd}, 3)[8], ((7 * 9) & ~7) * 2 - 8);
       // The mask rounds downwards, so the negative case is no mirror image: -63 & ~7 is -64, and
       // -64 * 2 + 8 gives -120, not -104.
       EXPECT_EQ(coefficients({0x0C00u, 0x03F9u, kEnd}, 3)[8], ((-7 * 9) & ~7) * 2 + 8);
     }},
    {"CoefficientsLandInTransposedZigZagOrder",
     [] {
       // Runs of zero place one value at k = 1, 2, 3, 63: stored 8, 1, 2, 63.
       const std::vector<int16_t> x = coefficients({0x0000u, 0x0001u, 0x0002u, 0x0003u, 0xEC04u, kEnd}, 0);
       EXPECT_EQ(x[8], 32);
       EXPECT_EQ(x[1], 64);
       EXPECT_EQ(x[2], 96);
       // 0xEC04 carries a run of 59 and the value 4. From k = 3 it moves to 3 + 59 + 1 = 63, and 4
       // * 32 is 128.
       EXPECT_EQ(x[zigzag_to_linear[63]], 128);
       EXPECT_EQ(zigzag_to_linear[63], 63);
     }},
    {"RunPastPosition63EndsTheBlockAndTheRestIsTheNextBlock",
     [] {
       uint32_t next;
       // 0xFC07 carries a run of 63, so k would become 0 + 63 + 1 = 64, one past the end.
       const std::vector<int16_t> x = coefficients({0x0001u, 0xFC07u, 0x0009u, kEnd}, 0, &next);
       EXPECT_EQ(next, 2u) << "the run's halfword is consumed, nothing of it stored";
       for (int i = 1; i < 64; i++) EXPECT_EQ(x[i], 0) << i;
       // Through the device the leftover 0x0009 starts a second block as its DC, hence two blocks
       // of 64 bytes.
       send(decode_command(kMono8, {0x0001u, 0xFC07u, 0x0009u, kEnd}));
       EXPECT_EQ(mdec.decode_blocks, 2u);
       EXPECT_EQ(read_all().size(), 128u);
       // Reaching exactly 63 ends the block without consuming a further halfword.
       coefficients({0x0001u, 0xF804u, 0x0009u, kEnd}, 0, &next);
       // 0xF804 has a run of 62 and lands on k = 63 exactly. The block ends there, so 0x0009 is
       // left for the next one although no end code was seen.
       EXPECT_EQ(next, 2u);
     }},
    {"Depth0PacksTheTopFourBitsOfTwoSamplesToAByteLowNibbleFirst",
     [] {
       // The start-up matrix is zero and would make all samples equal, and a swapped nibble order
       // would then go unnoticed.
       load_textbook_matrix();
       for (uint32_t sign : {0u, 1u << 26}) {
         // Coefficients large enough that the top four bits of the samples differ.
         send(decode_command(sign | kMono4, blocks(3, 20, 30)));
         const std::vector<uint8_t> d0 = read_all();
         send(decode_command(sign | kMono8, blocks(3, 20, 30)));
         const std::vector<uint8_t> d1 = read_all();
         ASSERT_EQ(d0.size(), 96u) << "32 bytes a block";
         ASSERT_EQ(d1.size(), 192u);
         // Samples 0x5A and 0xC3 pack to 0xC5: the first sample's top four bits go low, the
         // second's stay high.
         for (size_t i = 0; i < 96; i++)
           EXPECT_EQ(d0[i], (d1[2 * i] >> 4) | (d1[2 * i + 1] & 0xF0)) << "sign " << sign << " byte " << i;
         EXPECT_NE(d0, std::vector<uint8_t>(96, d0[0])) << "the blocks hold a picture";
       }
       EXPECT_EQ(mdec_color_age_cycles(), -1) << "monochrome decodes do not stamp";
     }},
    {"FifteenBitComponentsAt127",
     [] {
       // 127 is the largest sample. Rounded to five bits as (((127 + 128) & ~3) + 4) >> 3 it would
       // be 32, so it must be limited to 31, which gives 0x7FFF for three components.
       const int16_t y[8] = {127, 127, 127, 127, 127, 127, 127, 127}, c[4] = {};
       for (auto enc : {mdec_encode_row15_sse2, mdec_encode_row15_plain}) {
         uint8_t out[16];
         // The mask is XORed into the pixel: 0x8000 sets bit 15, and 0x4210 flips the top bit of
         // each five-bit component, which turns unsigned into signed. 31 becomes 15.
         for (auto [mask, want] : {std::pair{0, 0x7FFF}, {0x8000, 0xFFFF}, {0x4210, 0x7FFF ^ 0x4210},
                                   {0xC210, 0xFFFF ^ 0x4210}}) {
           enc(out, y, c, c, uint16_t(mask));
           EXPECT_EQ(out[0] | out[1] << 8, want) << "mask " << std::hex << mask;
         }
       }
       // Through the device: the zero matrix of start-up makes every component 0, i.e. 0x4210 unsigned.
       for (auto [flags, want] : {std::pair{3u << 27, 0x4210}, {3u << 27 | 1u << 25, 0xC210}, {3u << 27 | 1u << 26, 0}}) {
         // A component of 0 is 128 unsigned and rounds to 16, and 16 in all three fields is
         // 0x4210. Bit 25 of the command adds bit 15; bit 26 makes the output signed and brings
         // the pixel to 0.
         send(decode_command(flags, blocks(6)));
         const std::vector<uint8_t> px = read_all();
         ASSERT_EQ(px.size(), 512u);
         EXPECT_EQ(px[0] | px[1] << 8, want) << std::hex << flags;
         EXPECT_EQ(px[510] | px[511] << 8, want) << std::hex << flags;
       }
     }},
    {"StatusAfterResetWithEnablesClearIs8604FFFF",
     [] {
       // Depth 2 with both output flags set differs from the expected status in each of these
       // fields, so the reset has to replace them: it shows depth 3 with signed and bit 15 clear.
       send(decode_command(2u << 27 | 1u << 25 | 1u << 26, blocks(6)));
       data(0x30000010u);  // half a command
       control(0x80000000u);
       EXPECT_EQ(status(), 0x8604FFFFu);
       EXPECT_EQ(mdec.last_status, 0x8604FFFFu);
       control(0x60000000u);
       EXPECT_EQ(status(), 0x9604FFFFu) << "input ready shows with its enable";
     }},
    {"StatusCountsMissingParameterWords",
     [] {
       // The field holds the missing words less one: 4 after the command word, 0 with one word to
       // go, and 0xFFFF once nothing is missing.
       data(0x30000005u);  // 5 words
       EXPECT_EQ(status() & 0xFFFFu, 4u);
       EXPECT_EQ(status() & (1u << 29), 1u << 29) << "busy";
       data(0x00010001u);
       EXPECT_EQ(status() & 0xFFFFu, 3u);
       send({1, 1, 1});
       EXPECT_EQ(status() & 0xFFFFu, 0u);
       data(kEnd | kEnd << 16);
       EXPECT_EQ(status() & 0xFFFFu, 0xFFFFu) << "the command ran";
     }},
    {"MoreThan128BytesPendingSetsBit29WhileIdle",
     [] {
       restore_output(std::vector<uint8_t>(129, 7), 0);
       EXPECT_EQ(status() & 0xE0000000u, 0x60000000u) << "bit 29 and 30, not 31";
       // Exactly 128 bytes must leave bit 29 clear, so the comparison is strict.
       restore_output(std::vector<uint8_t>(128, 7), 0);
       EXPECT_EQ(status() & 0xE0000000u, 0x40000000u);
       control(0x60000000u);
       EXPECT_EQ(status() & 0x18000000u, 0x08000000u) << "output DMA request, no input request";
     }},
    {"DmaInputIsRefusedWhileOutputIsPending",
     [] {
       send(decode_command(kMono8, blocks(1)));
       EXPECT_EQ(mdec_dma_write_ready(), 0);
       const uint32_t w[2] = {0x60000000u, 0};
       // A refusal takes nothing, so the same two words can be offered again below once the output
       // is read.
       EXPECT_EQ(mdec_dma_write_words(w, 2), 0u);
       EXPECT_EQ(mdec_dma_read_ready(), 1);
       uint32_t out[16];
       // One 8-bit monochrome block is 64 bytes, so these 16 words empty the output and input is
       // accepted again.
       EXPECT_EQ(mdec_dma_read_words(out, 16), 16u);
       EXPECT_EQ(mdec_dma_write_ready(), 1);
       EXPECT_EQ(mdec_dma_write_words(w, 2), 2u);
     }},
    {"DmaInputStopsAtTheEndOfACommandThatProducesOutput",
     [] {
       std::vector<uint32_t> w = decode_command(kMono8, blocks(2));
       const size_t first = w.size();
       std::vector<uint32_t> second = decode_command(kMono8, blocks(1));
       w.insert(w.end(), second.begin(), second.end());
       // The return value tells the caller where to resume: the second command's words are not
       // taken until the first output has been read.
       EXPECT_EQ(mdec_dma_write_words(w.data(), uint32_t(w.size())), first);
       EXPECT_EQ(read_all().size(), 128u);
       EXPECT_EQ(mdec_dma_write_words(w.data() + first, uint32_t(w.size() - first)), w.size() - first);
       EXPECT_EQ(read_all().size(), 64u);
     }},
    {"ReadingTheLastTwoBytesFillsBits0To15AndEmptiesTheOutput",
     [] {
       restore_output({1, 2, 3, 4, 5, 6, 0xAB, 0xCD}, 6);
       // Two bytes remain, 0xAB then 0xCD; they fill the low half in memory order and the upper
       // half reads as 0. A partly filled word does not count as an underflow.
       EXPECT_EQ(read_word(), 0xCDABu);
       EXPECT_EQ(mdec.output_size, 0u);
       EXPECT_EQ(mdec.output_pos, 0u);
       EXPECT_EQ(mdec.dma_read_underflows, 0u);
     }},
    {"Command2WithBit0ClearMakesBothTablesEqual",
     [] {
       std::vector<uint16_t> t;
       for (int i = 0; i < 32; i++) t.push_back(uint16_t((2 * i + 1) | (2 * i + 2) << 8));
       // Bit 0 set loads both tables, 64 halfwords. Filling chroma with 9 first shows that the
       // luma-only command below really overwrites it.
       data(0x40000001u);
       send(words_of(std::vector<uint16_t>(64, 0x0909u)));
       EXPECT_EQ(mdec.chroma_quant[0], 9);
       data(0x40000000u);
       send(words_of(t));
       for (int i = 0; i < 64; i++) {
         EXPECT_EQ(mdec.luma_quant[i], i + 1) << "bytes in memory order, low byte first";
         EXPECT_EQ(mdec.chroma_quant[i], mdec.luma_quant[i]);
       }
     }},
    {"Command3StoresTheMatrixTransposedAndShifted",
     [] {
       std::vector<uint16_t> p;
       // P[n] = 8 n comes out as n after the shift, so a stored value names its source. Entries 1
       // and 8 differ to show the sign and the dropped low bits.
       for (int n = 0; n < 64; n++) p.push_back(uint16_t(n == 1 ? 0x8000 : n == 8 ? 0x0017 : 8 * n));
       data(0x60000000u);
       send(words_of(p));
       EXPECT_EQ(mdec.scale_matrix[8], -4096) << "P[1] >> 3, arithmetic, stored at 8";
       EXPECT_EQ(mdec.scale_matrix[1], 2) << "P[8] = 23 >> 3 at 1";
       EXPECT_EQ(mdec.scale_matrix[8 * 7 + 7], 63);
     }},
    {"ZeroLengthDecodeAndCommands0And4To7TakeOnlyTheOutputBits",
     [] {
       send(decode_command(kMono8, blocks(1)));  // pending output survives an ignored command word
       const uint32_t count = mdec_get_decode_count();
       for (uint32_t cmd : {0x20000000u, 0x00000000u, 0x80000000u, 0xA0000000u, 0xC0000000u, 0xE0000000u}) {
         for (uint32_t flags : {0x1E000000u, 0x08000000u}) {
           // The decode command has length 0. The others carry 0x1234 in the length field, which
           // must not be taken as a count of parameters to wait for.
           data(cmd | flags | (cmd == 0x20000000u ? 0 : 0x1234u));
           EXPECT_EQ(mdec.busy, 0) << std::hex << cmd;
           EXPECT_EQ(mdec.expected_halfwords, 0u);
           // The two flag sets alternate between 15 and 4 in this field, so bits must be cleared
           // as well as set by each ignored command.
           EXPECT_EQ((status() >> 23) & 15u, flags >> 25 & 15u) << std::hex << cmd;
         }
       }
       EXPECT_EQ(mdec_get_decode_count(), count);
       EXPECT_EQ(read_all().size(), 64u);
     }},
    {"RecentlyActiveWithinItsWindowAfterAColourDecodeOnly",
     [] {
       psx_cycle_count = 5000000;
       EXPECT_EQ(mdec_recently_active(0), 0) << "before any colour decode";
       EXPECT_EQ(mdec_recently_active(30), 0);
       send(decode_command(2u << 27, {}));  // zero length: dropped, no stamp
       EXPECT_EQ(mdec_color_age_cycles(), -1);
       send(decode_command(2u << 27, blocks(2)));  // no complete macroblock still stamps
       // Cr and Cb are present and Y1 is missing, so the stamp does not depend on any pixel being
       // produced.
       EXPECT_EQ(mdec.decode_stop_reason, 4u);
       // The window for n reaches n * 338688 + 169344 cycles and includes its last cycle: this age
       // is still inside for 0, one cycle more is not.
       psx_cycle_count += 169344;
       EXPECT_EQ(mdec_recently_active(0), 1);
       EXPECT_EQ(mdec_color_age_cycles(), 169344);
       psx_cycle_count += 1;
       EXPECT_EQ(mdec_recently_active(0), 0);
       EXPECT_EQ(mdec_recently_active(1), 1);
       EXPECT_EQ(mdec_recently_active(-5), 0);
       // The age is now 30 * 338688 + 169345, one cycle past the window for 30 but inside that for
       // 31.
       psx_cycle_count += 30 * 338688;
       EXPECT_EQ(mdec_recently_active(30), 0);
       EXPECT_EQ(mdec_recently_active(31), 1);
       psx_cycle_count = 100;  // a clock behind the stamp
       EXPECT_EQ(mdec_recently_active(30), 0);
       EXPECT_EQ(mdec_color_age_cycles(), -1);
     }},
    {"DecodeCounterCountsDecodeCommandsOnly",
     [] {
       const uint32_t count = mdec_get_decode_count();
       send(decode_command(kMono8, blocks(1)));
       read_all();
       send(decode_command(3u << 27, blocks(1)));
       load_textbook_matrix();
       EXPECT_EQ(mdec_get_decode_count(), count + 2);
       mdec_init();
       EXPECT_EQ(mdec_get_decode_count(), count + 2) << "start-up does not reset it";
     }},
    {"ANewDecodeKeepsTheUnreadOutputOfItsDepthAheadOfItsOwn",
     [] {
       // A program that writes the next command before reading the last one's output reads every word of both;
       // the new decode starts its own counts. Output of another depth is dropped.
       send(decode_command(kMono8, blocks(4)));
       // Each decode is first run alone to learn its bytes; the two are then run back to back and
       // compared with these.
       const std::vector<uint8_t> first = read_all();
       send(decode_command(kMono8, blocks(1, 2, 90)));
       const std::vector<uint8_t> second = read_all();
       send(decode_command(kMono8, blocks(4)));
       read_word();
       read_word();
       data(decode_command(kMono8, blocks(1, 2, 90))[0]);  // a register write is taken while output is pending
       send(words_of(blocks(1, 2, 90)));
       EXPECT_EQ(mdec.dma_out_words, 0u) << "the new decode starts its own count";
       // The two words read above took 8 bytes of the first output. What is left is 256 - 8 bytes,
       // then the second's 64: 312 bytes or 78 words.
       std::vector<uint8_t> want(first.begin() + 8, first.end());
       want.insert(want.end(), second.begin(), second.end());
       EXPECT_EQ(read_all(), want);
       EXPECT_EQ(mdec.dma_out_words, want.size() / 4);
       EXPECT_EQ(mdec.output_size, 0u);
       send(decode_command(kMono8, blocks(4)));
       read_word();
       send(decode_command(kColour15, blocks(6)));
       EXPECT_EQ(read_all().size(), 512u) << "the monochrome output is dropped";
     }},
};

class MdecHandCase : public ::testing::TestWithParam<HandCase> {
 protected:
  void SetUp() override {
    // The clock and the decoder are globals shared by the rows, and one row moves the clock back
    // to 100, so both are set before each.
    psx_cycle_count = 1000;
    mdec_init();
  }
};

// A failed ASSERT inside a row returns from its lambda, which ends that row only.
TEST_P(MdecHandCase, Holds) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Table, MdecHandCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HandCase>& i) { return std::string(i.param.name); });

}  // namespace
