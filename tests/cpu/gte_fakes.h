// Recording fakes of what the GTE needs from netplay, the widescreen engine (through the GTE's seam) and the plugins'
// guest memory (gte_neighbour_fakes.h), and a small CPUState fixture for GTE tests. Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/gte_api.h"
#include "cpu_state.h"

extern int g_fake_netplay_active;
extern bool g_fake_precise_nclip;      // gpu_ws_precise_nclip_enabled
extern bool g_fake_native_43;          // gpu_ws_present_native_43
extern uint32_t g_fake_ws_projections;  // sum of psx_ws_note_gte_project counts
extern uint32_t g_fake_ws_sxy_notes;    // gpu_ws_note_gte_sxy calls
// Guest memory behind the fake plugin reads and writes (addresses wrap at 64 KiB).
extern uint8_t g_fake_guest_ram[0x10000];

// A zeroed guest context with helpers in instruction terms.
class GteTest : public ::testing::Test {
 protected:
  CPUState ctx{};
  void SetUp() override;
  void TearDown() override;
  void mtc2(uint32_t reg, uint32_t v) { gte_write_data(&ctx, reg, v); }
  void ctc2(uint32_t reg, uint32_t v) { gte_write_ctrl(&ctx, reg, v); }
  uint32_t mfc2(uint32_t reg) { return gte_read_data(&ctx, reg); }
  uint32_t cfc2(uint32_t reg) { return gte_read_ctrl(&ctx, reg); }
  void cmd(uint32_t command) { gte_execute(&ctx, command); }
  uint32_t flag() { return cfc2(31); }
  // Rotation = identity (1.0 = 0x1000), translation (0, 0, tz), H, and vertex 0.
  void camera(int32_t tz, uint32_t h) {
    ctc2(0, 0x1000);
    ctc2(1, 0);
    ctc2(2, 0x1000);
    ctc2(3, 0);
    ctc2(4, 0x1000);
    ctc2(5, 0);
    ctc2(6, 0);
    ctc2(7, (uint32_t)tz);
    ctc2(26, h);
  }
  void vertex(int i, int16_t x, int16_t y, int16_t z) {
    mtc2(2 * i, (uint16_t)x | ((uint32_t)(uint16_t)y << 16));
    mtc2(2 * i + 1, (uint32_t)(uint16_t)z);
  }
  static int16_t sx(uint32_t sxy) { return (int16_t)(sxy & 0xFFFF); }
  static int16_t sy(uint32_t sxy) { return (int16_t)(sxy >> 16); }
};

// Command words: operation plus sf (bit 19) and lm (bit 10).
constexpr uint32_t GTE_SF = 1u << 19;
constexpr uint32_t GTE_LM = 1u << 10;
constexpr uint32_t RTPS = 0x01, NCLIP = 0x06, OP = 0x0C, DPCS = 0x10, INTPL = 0x11, MVMVA = 0x12, NCDS = 0x13,
                   CDP = 0x14, NCDT = 0x16, NCCS = 0x1B, CC = 0x1C, NCS = 0x1E, NCT = 0x20, SQR = 0x28,
                   DPCL = 0x29, DPCT = 0x2A, AVSZ3 = 0x2D, AVSZ4 = 0x2E, RTPT = 0x30, GPF = 0x3D, GPL = 0x3E,
                   NCCT = 0x3F;
