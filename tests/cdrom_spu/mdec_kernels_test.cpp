// The MDEC's fast arithmetic against its plain form beyond the start-up self-test: every matrix a savestate can
// hold, whole chroma planes of colour rows, and where a macroblock's pixels take their samples from.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "cdrom_spu/mdec_kernels.h"

namespace {

TEST(MdecKernels, StartUpSelfTestPassesOnThisHost) {
  char msg[160] = "";
  EXPECT_TRUE(mdec_kernels_self_test(msg, sizeof msg)) << msg;
}

TEST(MdecKernels, FastTransformEqualsThePlainOneForAnyMatrix) {
  std::mt19937 rng(40);
  std::uniform_int_distribution<int> any16(-32768, 32767), coef(-16384, 16383);
  for (int trial = 0; trial < 3000; trial++) {
    int16_t m[64], x[64] = {};
    for (int i = 0; i < 64; i++) {
      // Command 3's range, the whole 16-bit range (restored sections), and the extremes where 32-bit sums wrap.
      m[i] = int16_t(trial % 3 == 0 ? any16(rng) >> 3 : trial % 3 == 1 ? any16(rng) : (rng() & 1) ? -32768 : 32767);
    }
    const int kind = trial % 4;
    for (int i = 0; i < 64; i++) {
      if (kind == 0 && i) break;                      // DC only
      if (kind == 1 && (rng() % 4)) continue;         // sparse
      if (kind == 2 && (i / 8) % 2) continue;         // zero rows
      x[i] = int16_t(kind == 3 ? ((rng() & 1) ? -16384 : 16383) : coef(rng));
    }
    int16_t want[64], got[64];
    std::memcpy(want, x, sizeof x);
    mdec_idct_block_plain(want, m);
    std::memcpy(got, x, sizeof x);
    idct_block_sse2(got, m);
    ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << "trial " << trial;
    if (kind == 0) {
      std::memcpy(got, x, sizeof x);
      idct_block_dc_only(got, m);
      ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << "DC-only, trial " << trial;
    }
  }
}

TEST(MdecKernels, FastColourRowsEqualThePlainOnesOverWholeChromaPlanes) {
  for (int cb = -128; cb < 128; cb++)
    for (int cr = -128; cr < 128; cr++) {
      int16_t y[8], vcb[4], vcr[4];
      for (int i = 0; i < 8; i++) y[i] = int16_t(((cb * 7 + cr * 13 + i * 37) & 255) - 128);
      if ((cb ^ cr) & 1) y[0] = -128, y[7] = 127;
      for (int i = 0; i < 4; i++) vcb[i] = int16_t(i & 1 ? -cb - 1 : cb), vcr[i] = int16_t(i & 2 ? -cr - 1 : cr);
      for (bool is_signed : {false, true}) {
        uint8_t a[24], b[24];
        mdec_encode_row24_sse2(a, y, vcb, vcr, is_signed);
        mdec_encode_row24_plain(b, y, vcb, vcr, is_signed);
        ASSERT_EQ(std::memcmp(a, b, 24), 0) << "24-bit, Cb " << cb << ", Cr " << cr << ", signed " << is_signed;
      }
      const uint16_t mask = uint16_t(((cb + cr) & 3) == 0 ? 0 : ((cb + cr) & 3) == 1 ? 0x8000 : ((cb + cr) & 3) == 2 ? 0x4210 : 0xC210);
      uint8_t a[16], b[16];
      mdec_encode_row15_sse2(a, y, vcb, vcr, mask);
      mdec_encode_row15_plain(b, y, vcb, vcr, mask);
      ASSERT_EQ(std::memcmp(a, b, 16), 0) << "15-bit, Cb " << cb << ", Cr " << cr;
    }
}

TEST(MdecKernels, MacroblockPixelsTakeTheirLumaAndChromaSamples) {
  alignas(16) int16_t blocks[6][64] = {};
  // Luma only: each of Y1-Y4 holds its block number and position, so every pixel names its source.
  for (int b = 0; b < 4; b++)
    for (int p = 0; p < 64; p++) blocks[2 + b][p] = int16_t(b * 32 + (p % 32) - 64);
  uint8_t out[768];
  mdec_encode_macroblock(out, blocks, 2, true, false);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      const int b = (x >= 8) + 2 * (y >= 8), p = 8 * (y % 8) + x % 8;
      const int8_t want = int8_t(b * 32 + (p % 32) - 64);
      ASSERT_EQ(int8_t(out[48 * y + 3 * x]), want) << "R of (" << x << ", " << y << ")";
      ASSERT_EQ(int8_t(out[48 * y + 3 * x + 2]), want) << "B of (" << x << ", " << y << ")";
    }
  // Chroma only: Cr at 8 (y / 2) + x / 2 drives red alone, Cb blue alone.
  std::memset(blocks, 0, sizeof blocks);
  for (int p = 0; p < 64; p++) blocks[0][p] = int16_t(p - 32), blocks[1][p] = int16_t(31 - p);
  mdec_encode_macroblock(out, blocks, 2, true, false);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      const int c = 8 * (y / 2) + x / 2;
      ASSERT_EQ(int8_t(out[48 * y + 3 * x]), int8_t((359 * (c - 32) + 128) >> 8)) << x << ", " << y;
      ASSERT_EQ(int8_t(out[48 * y + 3 * x + 2]), int8_t((454 * (31 - c) + 128) >> 8)) << x << ", " << y;
    }
  // 15-bit rows are 32 bytes, the same pixels.
  uint8_t out15[512];
  mdec_encode_macroblock(out15, blocks, 3, false, true);
  for (int y = 0; y < 16; y++) {
    uint8_t row[16];
    const int16_t* luma = blocks[2 + 2 * (y >= 8)] + 8 * (y % 8);
    mdec_encode_row15_plain(row, luma, blocks[1] + 8 * (y / 2), blocks[0] + 8 * (y / 2), 0x8000);
    ASSERT_EQ(std::memcmp(out15 + 32 * y, row, 16), 0) << "row " << y;
  }
}

}  // namespace
