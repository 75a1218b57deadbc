// A frame drawn the way a guest program draws it, shared by the GPU's tests and the OpenGL renderer's: GP1 stores
// on the bus, texture and palette uploads in DMA block mode, a GP0 ordering list in main RAM walked by DMA channel
// 2, then a VRAM read back into RAM by DMA. The real core, DMA controller and GPU front end run; whichever back end
// the front end uses draws. The probes are hand-computed. Main thread of the test program.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "core/psx_devices.h"
#include "core/psx_memory.h"

namespace dma_frame {
constexpr uint32_t kGp0 = 0x1F801810u, kGp1 = 0x1F801814u;
constexpr uint32_t kMadr2 = 0x1F8010A0u, kBcr2 = 0x1F8010A4u, kChcr2 = 0x1F8010A8u, kDpcr = 0x1F8010F0u;
constexpr uint16_t kBlue8 = 8 << 10;

// Runs the guest clock until channel 2 has finished (its start bit clears).
inline void run_dma() {
  for (int i = 0; i < 1000 && (psx_read_word(kChcr2) & (1u << 24)); ++i) {
    psx_advance_cycles(2000);
    psx_devices_service_to_now();
  }
  ASSERT_EQ(psx_read_word(kChcr2) & (1u << 24), 0u) << "channel 2 never finished";
}

// Writes an ordering list of packets at `at`: each node's header names its word count and the next node.
inline void write_list(uint32_t at, const std::vector<std::vector<uint32_t>>& packets) {
  uint32_t a = at;
  for (size_t i = 0; i < packets.size(); ++i) {
    const auto& p = packets[i];
    const uint32_t next = i + 1 < packets.size() ? a + 4 * (uint32_t)(p.size() + 1) : 0xFFFFFFu;
    psx_write_word(a, ((uint32_t)p.size() << 24) | next);
    for (size_t k = 0; k < p.size(); ++k) psx_write_word(a + 4 + 4 * (uint32_t)k, p[k]);
    a += 4 * (uint32_t)(p.size() + 1);
  }
}

// Display set-up, the two block uploads (a 4 x 2 texture at (640, 0), a 16-entry palette at (0, 480)) and the
// scene's ordering list.
inline void draw() {
  psx_write_word(kDpcr, psx_read_word(kDpcr) | (1u << 11));  // channel 2 on
  for (uint32_t w : {0x00000000u, 0x08000001u, 0x05000000u, 0x06C60260u, 0x07040010u, 0x03000000u})
    psx_write_word(kGp1, w);

  psx_write_word(kGp1, 0x04000002u);  // DMA direction: CPU to GP0
  psx_write_word(kGp0, 0xA0000000u);
  psx_write_word(kGp0, 640u);
  psx_write_word(kGp0, (2u << 16) | 4u);
  for (int i = 0; i < 4; ++i) psx_write_word(0x2000u + 4u * (uint32_t)i, 0x32103210u);
  psx_write_word(kMadr2, 0x2000u);
  psx_write_word(kBcr2, (1u << 16) | 4u);  // one block of four words
  psx_write_word(kChcr2, 0x01000201u);      // from RAM, sync mode 1, start
  run_dma();

  psx_write_word(kGp0, 0xA0000000u);
  psx_write_word(kGp0, 480u << 16);
  psx_write_word(kGp0, (1u << 16) | 16u);
  const uint32_t clut[8] = {0x001F0000u, 0x7C0003E0u, 0, 0, 0, 0, 0, 0};  // transparent, red, green, blue
  for (int i = 0; i < 8; ++i) psx_write_word(0x2100u + 4u * (uint32_t)i, clut[i]);
  psx_write_word(kMadr2, 0x2100u);
  psx_write_word(kBcr2, (1u << 16) | 8u);
  psx_write_word(kChcr2, 0x01000201u);
  run_dma();

  write_list(0x1000u, {
                          {0xE100000Au, 0xE3000000u, 0xE4000000u | (239u << 10) | 319u, 0xE5000000u | (4u << 11) | 8u},
                          {0x02400000u, 0x00000000u, (240u << 16) | 320u},                         // clear to blue 8
                          {},                                                                      // an empty node
                          {0x20FFFFFFu, (10u << 16) | 10u, (10u << 16) | 20u, (20u << 16) | 10u},  // white triangle
                          {0x64808080u, (40u << 16) | 40u, 480u << 22, (2u << 16) | 8u},  // 8 x 2 textured sprite
                          {0x620000F8u, (100u << 16) | 100u, (4u << 16) | 4u},            // semi-transparent red
                      });
  psx_write_word(kMadr2, 0x1000u);
  psx_write_word(kBcr2, 0);
  psx_write_word(kChcr2, 0x01000401u);  // from RAM, linked-list mode, start
  run_dma();
}

struct Probe {
  const char* what;
  int x, y;
  uint16_t want;
};
inline const std::vector<Probe>& probes() {
  static const std::vector<Probe> p = {
      {"texture upload", 641, 1, 0x3210u},
      {"background", 0, 0, kBlue8},
      {"triangle corner, drawing offset applied", 18, 14, 0x7FFF},
      {"triangle row 0 ends at column 9", 27, 14, 0x7FFF},
      {"right of the triangle", 28, 14, kBlue8},
      {"sprite index 0 is transparent", 48, 44, kBlue8},
      {"sprite index 1 red", 49, 44, 0x001F},
      {"sprite index 3 blue, second row", 51, 45, 0x7C00},
      {"sprite is 8 columns", 56, 44, kBlue8},
      {"red 31 averaged with blue 8", 108, 104, (uint16_t)(15 | (4 << 10))},
  };
  return p;
}

// Two pixels read back into RAM: GP0 C0h, then channel 2 towards RAM. Returns the word that arrived.
inline uint32_t read_back() {
  psx_write_word(kGp1, 0x04000003u);  // DMA direction: GPUREAD to CPU
  psx_write_word(kGp0, 0xC0000000u);
  psx_write_word(kGp0, (44u << 16) | 48u);
  psx_write_word(kGp0, (1u << 16) | 2u);
  psx_write_word(0x3000u, 0xDEADBEEFu);
  psx_write_word(kMadr2, 0x3000u);
  psx_write_word(kBcr2, (1u << 16) | 1u);
  psx_write_word(kChcr2, 0x01000200u);  // to RAM, sync mode 1, start
  run_dma();
  EXPECT_EQ(psx_read_word(kGp1) & (1u << 27), 0u) << "the read is drained";
  return psx_read_word(0x3000u);
}
constexpr uint32_t kReadBack = ((uint32_t)0x001F << 16) | kBlue8;
}  // namespace dma_frame
