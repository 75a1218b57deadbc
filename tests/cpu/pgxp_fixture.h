// PGXP test fixture: PGXP enabled over the GTE fixture, instruction encoders and shadow accessors.
#pragma once
#include "cpu/pgxp_api.h"
#include "gte_fakes.h"

// Encodes MIPS instruction words and hands them straight to the PGXP hooks, so a test can move a
// value and its shadow without running the interpreter. Load and store keep the guest register in
// step with the hook call, and mem and reg read back the shadow that results. Addresses are passed
// separately, which is why the encoded base and offset stay 0.
constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
// Fields are not masked, so an oversized one spills into its neighbour. rtype(0, 8, 2, 0, 0x23)
// gives 0x00081023.
constexpr uint32_t rtype(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t cop2move(uint32_t sub, uint32_t rt, uint32_t rd) {
  return (0x12u << 26) | (sub << 21) | (rt << 16) | (rd << 11);
}
constexpr uint32_t OP_LH = 0x21, OP_LW = 0x23, OP_SB = 0x28, OP_SH = 0x29, OP_SW = 0x2B, OP_LWC2 = 0x32,
                   OP_SWC2 = 0x3A, OP_ADDIU = 0x09, OP_ORI = 0x0D, OP_LUI = 0x0F;
constexpr uint32_t FN_SLL = 0x00, FN_MFLO = 0x12, FN_MULT = 0x18, FN_ADDU = 0x21, FN_OR = 0x25;
constexpr uint32_t MTC2_SUB = 4;

// Converts to signed 16.16: 10.5 becomes 0x000A8000.
inline int32_t fx(double v) { return (int32_t)(v * 65536.0); }
// The casts to uint16_t stop a negative x from filling the y half: (-1, 20) gives 0x0014FFFF.
inline uint32_t sxy_word(int16_t x, int16_t y) { return (uint16_t)x | ((uint32_t)(uint16_t)y << 16); }

struct Shadow {
  bool live = false;
  uint32_t value = 0;
  uint16_t flags = 0;
  int32_t x = 0, y = 0;
  uint16_t z = 0;
};

class PgxpTest : public GteTest {
 protected:
  void SetUp() override {
    GteTest::SetUp();
    pgxp_set_enabled(true);
    ASSERT_TRUE(pgxp_active()) << "the memory shadow could not be allocated";
  }
  // Space 0 is keyed by memory address, space 1 by register number.
  static Shadow shadow(int space, uint32_t key) {
    Shadow s;
    pgxp_debug_shadow(space, key, &s.live, &s.value, &s.flags, &s.x, &s.y, &s.z);
    return s;
  }
  static Shadow mem(uint32_t address) { return shadow(0, address); }
  static Shadow reg(uint32_t r) { return shadow(1, r); }
  // Gives the memory word at `address` a precise shadow, the way SWC2 of a projected SXY2 does.
  void seed_word(uint32_t address, uint32_t word, int32_t x, int32_t y, uint16_t z = 0) {
    pgxp_test_seed_gte_sxy(2, word, x, y, z, true);
    psx_pgxp_cop2(&ctx, itype(OP_SWC2, 0, 14, 0), word, address);
  }
  void load(uint32_t op, uint32_t rt, uint32_t address, uint32_t value) {
    ctx.gpr[rt] = value;
    psx_pgxp_load(&ctx, itype(op, 0, rt, 0), address, value);
  }
  void store(uint32_t op, uint32_t rt, uint32_t address) {
    psx_pgxp_store(&ctx, itype(op, 0, rt, 0), address, ctx.gpr[rt]);
  }
};
