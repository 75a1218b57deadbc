// MDEC costs: one 320x240 colour frame (300 macroblocks) from the decode command's DMA input to its last output
// word, at 24 and 15 bits (goal: well under a millisecond); the transform per block, fast against plain; colour
// conversion per macroblock. The stream is a deterministic picture-like one: a DC per block and about a dozen AC
// terms that thin out with frequency.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cdrom_spu/mdec_device.h"
#include "cdrom_spu/mdec_kernels.h"
#include "support/guest_machine.h"

namespace {

// Xorshift state: it must never be zero, because the shifts and XORs would then return zero for
// ever.
uint32_t s_rng = 0x9E3779B9u;
uint32_t next() {
  s_rng ^= s_rng << 13;
  s_rng ^= s_rng >> 17;
  s_rng ^= s_rng << 5;
  return s_rng;
}

// Six blocks per macroblock, each laid out as a DC halfword, up to 12 run/level halfwords and an
// end code.
std::vector<uint16_t> frame_halfwords(int macroblocks) {
  std::vector<uint16_t> hw;
  for (int b = 0; b < 6 * macroblocks; b++) {
    // The subtraction wraps in unsigned arithmetic and the mask keeps ten bits of two's
    // complement: -100 becomes 0x39C. The 2 above it is the block's quantiser scale.
    hw.push_back(uint16_t(2u << 10 | (((next() % 200u) - 100u) & 0x3FFu)));
    for (int k = 0, n = 0; n < 12; n++) {
      const int run = int(next() % (1u + uint32_t(n)));
      // k is the coefficient position reached. Runs grow with n and could add up to 78 positions,
      // so the block is cut short before it passes 62.
      if ((k += run + 1) > 62) break;
      hw.push_back(uint16_t(run << 10 | (((next() % 41u) - 20u) & 0x3FFu)));
    }
    hw.push_back(0xFE00u);
  }
  // The stream is sent as 32-bit words, so an odd count is padded with one more end code.
  if (hw.size() % 2) hw.push_back(0xFE00u);
  return hw;
}

// Boot and init come first, then both tables, since a frame decoded later depends on them.
void load_decoder() {
  tovrik_boot_guest_machine();
  mdec_init();
  mdec_write(0x1F801820u, 0x60000000u);
  for (int n = 0; n < 64; n += 2) {
    uint32_t w = 0;
    for (int h = 0; h < 2; h++) {
      const int u = (n + h) / 8, x = (n + h) % 8;
      // Cosine basis in 1.15 fixed point, two entries per word, low half first. Row u = 0 gives
      // 32768 * 0.7071 = 23170 (0x5A82); the largest entry is 32138, so all fit in int16_t.
      const long v = std::lround(32768.0 * (u ? 1.0 : std::sqrt(0.5)) * std::cos((2 * x + 1) * u * M_PI / 16));
      w |= uint32_t(uint16_t(v)) << (16 * h);
    }
    mdec_write(0x1F801820u, w);
  }
  mdec_write(0x1F801820u, 0x40000001u);
  // 32 words of four bytes fill two 64-entry quantiser tables, luma and chroma, with a flat 8.
  for (int i = 0; i < 32; i++) mdec_write(0x1F801820u, 0x08080808u);
}

void frame(benchmark::State& state, uint32_t depth_bits) {
  load_decoder();
  const std::vector<uint16_t> hw = frame_halfwords(300);
  std::vector<uint32_t> words(1 + hw.size() / 2);
  // The low 16 bits hold the parameter word count. At most 14 halfwords in each of 1800 blocks
  // make 12600 words, so it cannot spill into the flags.
  words[0] = 0x20000000u | depth_bits | uint32_t(hw.size() / 2);
  std::memcpy(words.data() + 1, hw.data(), hw.size() * 2);
  // Sized for 24 bits, 768 bytes per macroblock; 15-bit output needs only 512, hence the returned
  // count n below.
  std::vector<uint32_t> out(300 * 768 / 4);
  for (auto _ : state) {
    if (mdec_dma_write_words(words.data(), uint32_t(words.size())) != words.size()) state.SkipWithError("input refused");
    const uint32_t n = mdec_dma_read_words(out.data(), uint32_t(out.size()));
    benchmark::DoNotOptimize(out[n / 2]);
  }
  state.counters["macroblocks"] = 300;
}

void BM_MdecFrame320x240_24bit(benchmark::State& s) { frame(s, 2u << 27); }
void BM_MdecFrame320x240_15bit(benchmark::State& s) { frame(s, 3u << 27 | 1u << 25); }

void idct(benchmark::State& state, void (*fn)(int16_t*, const int16_t*)) {
  int16_t m[64], blocks[64][64];
  for (int i = 0; i < 64; i++) m[i] = int16_t(int(next() % 8192u) - 4096);
  // The first 20 coefficients are always drawn, the later ones about one time in four, so blocks
  // are dense at the front and sparse behind.
  for (auto& b : blocks)
    for (int i = 0; i < 64; i++) b[i] = int16_t(i < 20 || next() % 4 == 0 ? int(next() % 2048u) - 1024 : 0);
  int16_t x[64];
  size_t i = 0;
  for (auto _ : state) {
    // The transform works in place, so each pass needs a fresh copy; both kernels pay for it
    // equally.
    std::memcpy(x, blocks[i++ & 63], sizeof x);
    fn(x, m);
    benchmark::DoNotOptimize(x[9]);
  }
}
void BM_MdecIdctBlockFast(benchmark::State& s) { idct(s, idct_block_sse2); }
void BM_MdecIdctBlockPlain(benchmark::State& s) { idct(s, mdec_idct_block_plain); }

void macroblock(benchmark::State& state, int depth) {
  alignas(16) int16_t blocks[6][64];
  for (auto& b : blocks)
    for (auto& v : b) v = int16_t(int(next() & 255u) - 128);
  alignas(16) uint8_t out[768];
  for (auto _ : state) {
    mdec_encode_macroblock(out, blocks, depth, false, true);
    benchmark::DoNotOptimize(out[100]);
  }
}
void BM_MdecColourMacroblock24(benchmark::State& s) { macroblock(s, 2); }
void BM_MdecColourMacroblock15(benchmark::State& s) { macroblock(s, 3); }

}  // namespace

BENCHMARK(BM_MdecFrame320x240_24bit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MdecFrame320x240_15bit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MdecIdctBlockFast);
BENCHMARK(BM_MdecIdctBlockPlain);
BENCHMARK(BM_MdecColourMacroblock24);
BENCHMARK(BM_MdecColourMacroblock15);
