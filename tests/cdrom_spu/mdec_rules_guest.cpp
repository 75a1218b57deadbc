// The MDEC's output as a title takes it: mdec_rules.exe (tests/guest) runs compiled as this test's title module and
// interpreted, and tovrik-game runs it from its command line; the VRAM it leaves, and the statuses it read, must
// equal what the reference below makes of the same streams. The reference is the decoder's rules written out
// plainly: the run-length blocks dequantised, the two-pass integer transform evaluated term by term, the colour
// conversion, and the output as each path delivers it (15-bit macroblocks block by block through the data port, in
// raster order by DMA; 4-bit samples two to a byte).
#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom_spu/mdec_device.h"
#include "codegen/guest_runner.h"
#include "gpu/gpu.h"
#include "guest_results.h"
#include "mdec_rules.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"
#include "support/vram_words.h"

namespace {

const std::string kExe = std::string(TOVRIK_GUEST_DIR) + "/mdec_rules.exe";

// ---- The reference -------------------------------------------------------------------------------------------------
// Stored position of the k-th coefficient in transmission order: the JPEG zig-zag scan, rows and columns exchanged.
int stored_position(int k) {
  int x = 0, y = 0;
  for (int i = 0; i < k; ++i) {  // walk the JPEG scan over (x, y)
    if ((x + y) % 2 == 0) {
      if (x == 7) ++y;
      else if (y == 0) ++x;
      else --y, ++x;
    } else {
      if (y == 7) ++x;
      else if (x == 0) ++y;
      else --x, ++y;
    }
  }
  return 8 * x + y;
}

int sx10(uint16_t h) { return (h & 0x200) ? (int)(h & 0x3FF) - 1024 : (int)(h & 0x3FF); }
int sx9(int v) { return (v & 0x100) ? (v & 0x1FF) - 512 : (v & 0x1FF); }
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
int rounding(int v) { return v == 0 ? 0 : v < 0 ? 8 : -8; }

struct Decoder {
  const uint16_t* in;
  size_t n, pos = 0;
  int m[64];  // the matrix as command 3 stores it: M[8 (n mod 8) + n div 8] = P[n] >> 3

  Decoder(const uint16_t* hw, size_t count) : in(hw), n(count) {
    for (int i = 0; i < 64; ++i) m[8 * (i % 8) + i / 8] = mdec_rules_matrix[i] >> 3;
  }

  // One block's 64 samples (stored order), or false when no halfword is left.
  bool block(const uint8_t* q, int out[64]) {
    if (pos >= n) return false;
    int x[64] = {};
    while (in[pos] == 0xFE00 && pos + 1 < n) ++pos;
    const uint16_t dc = in[pos++];
    const int scale = dc >> 10, v0 = sx10(dc);
    x[0] = clamp(q[0] ? v0 * q[0] * 16 + rounding(v0) : v0 * 32, -16384, 16383);
    for (int k = 0; pos < n;) {
      const uint16_t h = in[pos++];
      if (h == 0xFE00) break;
      k += (h >> 10) + 1;
      if (k > 63) break;
      const int v = sx10(h), qs = q[k] * scale;
      x[stored_position(k)] = clamp(qs ? ((v * qs) & ~7) * 2 + rounding(v) : v * 32, -16384, 16383);
      if (k == 63) break;
    }
    // Two passes, each a sum of eight products in 32-bit integers, rounded and shifted by 15; the first keeps its
    // low 16 bits, the second its low nine as a signed sample limited to -128..127.
    int u[64];
    for (int r = 0; r < 8; ++r)
      for (int j = 0; j < 8; ++j) {
        int64_t sum = 0;
        for (int k = 0; k < 8; ++k) sum += (int64_t)m[8 * j + k] * x[8 * r + k];
        u[8 * j + r] = (int16_t)(uint16_t)((int32_t)((uint32_t)sum + 0x4000u) >> 15);
      }
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) {
        int64_t sum = 0;
        for (int k = 0; k < 8; ++k) sum += (int64_t)m[8 * j + k] * u[8 * i + k];
        out[8 * i + j] = clamp(sx9((int32_t)((uint32_t)sum + 0x4000u) >> 15), -128, 127);
      }
    return true;
  }
};

uint8_t quant(int i) { return mdec_rules_quant((uint32_t)i); }

// The colour stream's macroblocks as 16 x 16 pixels of (r, g, b), each -128..127.
std::vector<std::vector<int>> colour_macroblocks() {
  std::vector<uint16_t> hw(MDEC_RULES_MACROBLOCKS * 6 * 12 + 2);
  hw.resize(mdec_rules_stream(hw.data(), MDEC_RULES_MACROBLOCKS * 6, MDEC_RULES_COLOUR_SEED));
  Decoder d(hw.data(), hw.size());
  uint8_t luma[64], chroma[64];
  for (int i = 0; i < 64; ++i) luma[i] = quant(i), chroma[i] = quant(64 + i);
  std::vector<std::vector<int>> out;
  for (int mb = 0; mb < MDEC_RULES_MACROBLOCKS; ++mb) {
    int b[6][64];  // Cr, Cb, Y1, Y2, Y3, Y4
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(d.block(i < 2 ? chroma : luma, b[i]));
    std::vector<int> px(16 * 16 * 3);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int Y = b[2 + (x >= 8) + 2 * (y >= 8)][8 * (y % 8) + x % 8];
        const int cb = b[1][8 * (y / 2) + x / 2], cr = b[0][8 * (y / 2) + x / 2];
        int* p = &px[(size_t)(y * 16 + x) * 3];
        p[0] = clamp(sx9(Y + ((359 * cr + 128) >> 8)), -128, 127);
        p[1] = clamp(sx9(Y + ((((-88 * cb) & ~31) + ((-183 * cr) & ~7) + 128) >> 8)), -128, 127);
        p[2] = clamp(sx9(Y + ((454 * cb + 128) >> 8)), -128, 127);
      }
    out.push_back(px);
  }
  return out;
}

uint16_t pixel15(const int* rgb) {
  uint16_t w = 0;
  for (int k = 0; k < 3; ++k) w |= (uint16_t)(std::min(31, (((rgb[k] + 128) & ~3) + 4) >> 3) << (5 * k));
  return w;
}

// The VRAM the program must leave, and the statuses it must have read.
struct Expected {
  std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, 0);
  uint32_t status[8] = {};
  uint16_t& at(int x, int y) { return vram[(size_t)y * 1024 + x]; }
};

const Expected& expected() {
  static const Expected e = [] {
    Expected x;
    const std::vector<std::vector<int>> mbs = colour_macroblocks();
    for (int m = 0; m < MDEC_RULES_MACROBLOCKS; ++m)
      for (int y = 0; y < 16; ++y)
        for (int px = 0; px < 16; ++px) {
          const uint16_t w = pixel15(&mbs[m][(size_t)(y * 16 + px) * 3]);
          x.at(16 * m + px, y) = w;       // A: raster by DMA
          x.at(64 + 16 * m + px, y) = w;  // B: block by block, each to its place: the same picture
        }
    // B's statuses: block b of macroblock m next, 1024 - 128 (4 m + b) bytes pending: bits 0-15 all set (nothing
    // missing), 16-18 the block, 25-26 depth 3, 27 output pending with DMA out enabled, 29 more than 128 bytes
    // pending, 30 output pending; bit 31 clear.
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t pending = 1024u - 128u * i;
      x.status[i] = 0xFFFFu | (i % 4) << 16 | 3u << 25 | 1u << 27 | (pending > 128 ? 1u << 29 : 0u) | 1u << 30;
    }
    // C: 4-bit samples of the monochrome blocks (unsigned: + 128), two to a byte, the first in the low nibble.
    std::vector<uint16_t> hw(MDEC_RULES_MONO_BLOCKS * 12 + 2);
    hw.resize(mdec_rules_stream(hw.data(), MDEC_RULES_MONO_BLOCKS, MDEC_RULES_MONO_SEED));
    Decoder d(hw.data(), hw.size());
    uint8_t luma[64];
    for (int i = 0; i < 64; ++i) luma[i] = quant(i);
    for (int b = 0; b < MDEC_RULES_MONO_BLOCKS; ++b) {
      int s[64];
      EXPECT_TRUE(d.block(luma, s));
      for (int row = 0; row < 8; ++row)
        for (int h = 0; h < 2; ++h) {
          uint16_t w = 0;
          for (int k = 0; k < 4; ++k) w |= (uint16_t)(((s[8 * row + 4 * h + k] + 128) >> 4) << (4 * k));
          x.at(128 + 2 * b + h, row) = w;
        }
    }
    // D: 24-bit signed, three bytes a pixel, raster order, as halfwords.
    for (int m = 0; m < MDEC_RULES_MACROBLOCKS; ++m)
      for (int y = 0; y < 16; ++y)
        for (int i = 0; i < 24; ++i) {
          const uint8_t lo = (uint8_t)mbs[m][(size_t)y * 48 + 2 * i], hi = (uint8_t)mbs[m][(size_t)y * 48 + 2 * i + 1];
          x.at(160 + 24 * m + i, y) = (uint16_t)(lo | hi << 8);
        }
    return x;
  }();
  return e;
}

// ---- The runs ------------------------------------------------------------------------------------------------------
TEST(MdecRules, CompiledAndInterpretedRunsReadWhatTheRulesDecode) {
  mdec_init();
  const Expected& want = expected();
  for (bool native : {true, false}) {
    const char* mode = native ? "compiled" : "interpreted";
    const GuestRun r = run_guest(kExe, native);
    ASSERT_TRUE(r.error.empty()) << mode << ": " << r.error;
    ASSERT_EQ(r.word(MDEC_RULES_DONE), GUEST_DONE_MAGIC) << mode << ": the program did not finish";
    if (native) EXPECT_GT(r.compiled_dispatches, 0u) << "the program ran as the compiled title";
    EXPECT_EQ(vram_differences(gpu_get_vram(), want.vram), "") << mode;
    EXPECT_EQ(r.word(MDEC_RULES_IDLE), 0x9604FFFFu) << mode << ": idle, input ready with DMA in enabled, block 4";
    EXPECT_EQ(r.word(MDEC_RULES_PENDING), want.status[0]) << mode << ": the whole output pending, Y1 first";
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(r.word(MDEC_RULES_STATUS + 4u * (uint32_t)i), want.status[i])
          << mode << ": before macroblock " << i / 4 << " block " << i % 4;
    EXPECT_EQ(r.word(MDEC_RULES_AFTER), 0x9604FFFFu) << mode << ": all read: idle again, block 4";
  }
}

TEST(MdecRules, TovrikGameReadsTheSame) {
  const std::filesystem::path png = tovrik_test_dir() / "mdec_rules.png";
  std::string output;
  const PlatRunResult res = plat_run({TOVRIK_GAME, "--exe", kExe, "--vram-dump", png.string(), "--memcard-dir",
                                      (png.parent_path() / "cards").string()},
                                     PlatSpawnOptions{},
                                     [&](std::string_view l) { output += std::string(l) + "\n"; }, nullptr, 120000);
  ASSERT_FALSE(res.timed_out);
  ASSERT_EQ(res.exit_code, 0u) << output;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << png;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  png_image_free(&image);
  ASSERT_EQ(rgb.size(), 1024u * 512u * 3u);
  std::vector<uint16_t> got, want = expected().vram;
  for (size_t i = 0; i < rgb.size(); i += 3)
    got.push_back((uint16_t)((rgb[i] >> 3) | ((rgb[i + 1] >> 3) << 5) | ((rgb[i + 2] >> 3) << 10)));
  for (uint16_t& w : want) w &= 0x7FFF;  // the picture has no mask bit
  EXPECT_EQ(vram_differences(got.data(), want), "");
}

}  // namespace
