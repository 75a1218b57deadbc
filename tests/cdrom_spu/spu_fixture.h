// The SPU tests' fixture: a freshly booted guest machine (clock at 0, interrupts and DMA reset) with a reset SPU,
// the guest clock moved by hand, registers reached through spu_read / spu_write, and small sound RAM builders.
// Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "cdrom_spu/spu.h"
#include "cdrom_spu/spu_internal.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "psx_helpers.h"
#include "support/guest_machine.h"

namespace spu_test {

constexpr uint32_t kVoice0 = 0x1F801C00u;
constexpr uint32_t kMainVolL = 0x1F801D80u, kMainVolR = 0x1F801D82u, kRevVolL = 0x1F801D84u, kRevVolR = 0x1F801D86u;
constexpr uint32_t kKonLo = 0x1F801D88u, kKonHi = 0x1F801D8Au, kKoffLo = 0x1F801D8Cu, kKoffHi = 0x1F801D8Eu;
constexpr uint32_t kNonLo = 0x1F801D94u, kEonLo = 0x1F801D98u, kEndxLo = 0x1F801D9Cu, kEndxHi = 0x1F801D9Eu;
constexpr uint32_t kMbase = 0x1F801DA2u, kIrqAddr = 0x1F801DA4u, kTransferAddr = 0x1F801DA6u, kFifo = 0x1F801DA8u;
constexpr uint32_t kSpucnt = 0x1F801DAAu, kSpustat = 0x1F801DAEu, kCdVolL = 0x1F801DB0u, kCdVolR = 0x1F801DB2u;
constexpr uint32_t kCurMainL = 0x1F801DB8u, kCurMainR = 0x1F801DBAu, kCurVoice0 = 0x1F801E00u;

// A reverb register by its index (SPU_REG_DAPF1 ...).
inline uint32_t reverb_reg(uint32_t index) { return 0x1F801C00u + index * 2; }
// Voice v's register r (SPU_VR_...).
inline uint32_t voice_reg(uint32_t v, uint32_t r) { return kVoice0 + 16 * v + 2 * r; }

// A 16-byte ADPCM block: header byte, flags byte and 28 nibbles (low nibble first).
inline std::vector<uint8_t> block(uint8_t header, uint8_t flags, std::initializer_list<int> nibbles = {}) {
  std::vector<uint8_t> b(16, 0);
  b[0] = header;
  b[1] = flags;
  int i = 0;
  for (int n : nibbles) {
    b[2 + i / 2] |= uint8_t((n & 0xF) << ((i & 1) * 4));
    i++;
  }
  return b;
}
inline std::vector<uint8_t> block_all(uint8_t header, uint8_t flags, int nibble) {
  std::vector<uint8_t> b(16, uint8_t((nibble & 0xF) * 0x11));
  b[0] = header;
  b[1] = flags;
  return b;
}

class SpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tovrik_boot_guest_machine();
    spu_set_output_gate(nullptr);
    spu_set_pcm_overlay(nullptr);
    spu_init();
    spu_catch_up();  // the mixer clock starts at cycle 0
  }
  void TearDown() override {
    spu_set_output_gate(nullptr);
    spu_set_pcm_overlay(nullptr);
  }

  static void advance(uint64_t cycles) { psx_cycle_count += cycles; }
  // Moves the clock by n output frames and mixes them.
  static void frames(uint32_t n) {
    advance(uint64_t(n) * 768);
    spu_catch_up();
  }
  static void w(uint32_t addr, uint32_t value) { spu_write(addr, value); }
  static uint16_t r(uint32_t addr) { return uint16_t(spu_read(addr)); }
  static void ram(uint32_t addr, const std::vector<uint8_t>& bytes) {
    std::memcpy(&g_spu.spu_ram[addr], bytes.data(), bytes.size());
  }
  static int16_t ram16(uint32_t addr) { return int16_t(g_spu.spu_ram[addr] | (g_spu.spu_ram[addr + 1] << 8)); }
  static void set_ram16(uint32_t addr, int16_t v) {
    g_spu.spu_ram[addr] = uint8_t(v);
    g_spu.spu_ram[addr + 1] = uint8_t(uint16_t(v) >> 8);
  }
  // Voice v set up to play from `start` (a byte address) at `pitch` with the given envelope words, fixed volumes.
  static void voice(uint32_t v, uint32_t start, uint16_t pitch, uint16_t adsr1, uint16_t adsr2,
                    uint16_t vol_l = 0x3FFF, uint16_t vol_r = 0x3FFF) {
    w(voice_reg(v, SPU_VR_VOL_L), vol_l);
    w(voice_reg(v, SPU_VR_VOL_R), vol_r);
    w(voice_reg(v, SPU_VR_PITCH), pitch);
    w(voice_reg(v, SPU_VR_START), start / 8);
    w(voice_reg(v, SPU_VR_ADSR1), adsr1);
    w(voice_reg(v, SPU_VR_ADSR2), adsr2);
  }
  static void key_on(uint32_t mask) {
    if (mask & 0xFFFF) w(kKonLo, mask & 0xFFFF);
    if (mask >> 16) w(kKonHi, mask >> 16);
  }
  static void key_off(uint32_t mask) {
    if (mask & 0xFFFF) w(kKoffLo, mask & 0xFFFF);
    if (mask >> 16) w(kKoffHi, mask >> 16);
  }
  static std::vector<SpuEvent> events() {
    std::vector<SpuEvent> e(size_t(spu_event_total() < 4096 ? spu_event_total() : 4096));
    e.resize(spu_event_get(e.data(), uint32_t(e.size())));
    return e;
  }
  static std::vector<SpuEvent> events_of(uint8_t kind) {
    std::vector<SpuEvent> out;
    for (const SpuEvent& e : events())
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  static std::vector<uint32_t> pop_all() {
    std::vector<uint32_t> out(spu_output_available());
    out.resize(spu_output_pop(out.data(), uint32_t(out.size())));
    return out;
  }
  static int16_t left(uint32_t frame) { return int16_t(frame & 0xFFFF); }
  static int16_t right(uint32_t frame) { return int16_t(frame >> 16); }
};

}  // namespace spu_test
