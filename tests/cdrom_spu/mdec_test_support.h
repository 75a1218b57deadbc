// Small helpers of the MDEC tests: the registers as the bus reaches them, command streams and the textbook
// transform matrix. Test thread only.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "cdrom_spu/mdec_device.h"

namespace mdec_test {

constexpr uint32_t kData = 0x1F801820u, kStatus = 0x1F801824u;
constexpr uint16_t kEnd = 0xFE00u;
// The output depths of a decode command (bits 27-28): monochrome 4-bit and 8-bit, colour 24-bit and 15-bit.
constexpr uint32_t kMono4 = 0u << 27, kMono8 = 1u << 27, kColour24 = 2u << 27, kColour15 = 3u << 27;

inline void data(uint32_t w) { mdec_write(kData, w); }
inline void control(uint32_t w) { mdec_write(kStatus, w); }
inline uint32_t status() { return mdec_read(kStatus); }
inline uint32_t read_word() { return mdec_read(kData); }

inline std::vector<uint32_t> words_of(std::vector<uint16_t> hw) {
  if (hw.size() % 2) hw.push_back(kEnd);
  std::vector<uint32_t> w;
  for (size_t i = 0; i < hw.size(); i += 2) w.push_back(hw[i] | uint32_t(hw[i + 1]) << 16);
  return w;
}

// A decode command (bits 25-28 from `flags`) with its halfwords, padded with 0xFE00 to whole words.
inline std::vector<uint32_t> decode_command(uint32_t flags, const std::vector<uint16_t>& hw) {
  std::vector<uint32_t> w = words_of(hw);
  w.insert(w.begin(), 0x20000000u | flags | uint32_t(w.size()));
  return w;
}

inline void send(const std::vector<uint32_t>& words) {
  for (uint32_t w : words) data(w);
}

// Every output byte pending, read through the data port.
inline std::vector<uint8_t> read_all() {
  std::vector<uint8_t> out;
  while (!(status() & 0x80000000u)) {
    const uint32_t w = read_word();
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(w >> (8 * i)));
  }
  return out;
}

// M[u][x] = round(32768 k(u) cos((2x + 1) u pi / 16)) row by row, sent by command 3.
inline void load_textbook_matrix() {
  std::vector<uint16_t> p;
  for (int u = 0; u < 8; u++)
    for (int x = 0; x < 8; x++)
      p.push_back(uint16_t(int(std::lround(32768.0 * (u ? 1.0 : std::sqrt(0.5)) *
                                           std::cos((2 * x + 1) * u * M_PI / 16)))));
  data(0x60000000u);
  send(words_of(p));
}

// A block: DC word (scale, value), then (run, value) terms, then 0xFE00.
inline std::vector<uint16_t> block(int scale, int dc, std::vector<std::pair<int, int>> ac = {}) {
  std::vector<uint16_t> hw{uint16_t(scale << 10 | (dc & 0x3FF))};
  for (auto [run, v] : ac) hw.push_back(uint16_t(run << 10 | (v & 0x3FF)));
  hw.push_back(kEnd);
  return hw;
}

// `n` blocks of four halfwords each, so any count fills whole words without padding.
inline std::vector<uint16_t> blocks(int n, int scale = 1, int dc = 20) {
  std::vector<uint16_t> hw;
  for (int i = 0; i < n; i++) {
    std::vector<uint16_t> b = block(scale, dc + 3 * i, {{i % 3, 5 - i}, {2, -7}});
    hw.insert(hw.end(), b.begin(), b.end());
  }
  return hw;
}

}  // namespace mdec_test
