// A guest function run by the interpreter carries RTPS precision through SWC2 and a LW/SW copy into a packet word,
// where the GPU's vertex lookup finds it; the same run leaves the console's integer results in the registers.
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "pgxp_fixture.h"

namespace {

constexpr uint32_t CODE = 0x80040000, DATA = 0x80041000, RA = 0x80040400;

// CTC2 identity rotation, TRZ = H = 0x100, OFX = 0.5, OFY = 0.25; LWC2 V0 from 0(a0); RTPS sf; SWC2 SXY2 to
// 0x10(a0); LW t0 from there and SW it to the packet at 0x20(a0); MFC2 IR1 to v0 and SZ3 to v1; JR ra.
constexpr uint32_t kProgram[] = {
    0x34091000, 0x48C90000, 0x48C91000, 0x48C92000, 0x48C00800, 0x48C01800, 0x48C02800, 0x48C03000,
    0x34090100, 0x48C93800, 0x48C9D000, 0x34098000, 0x48C9C000, 0x34094000, 0x48C9C800,
    0xC8800000, 0xC8810004, 0x00000000, 0x4A080001, 0x00000000, 0xE88E0010, 0x8C880010, 0x00000000,
    0xAC880020, 0x48024800, 0x48039800, 0x00000000, 0x03E00008, 0x00000000,
};

class PgxpGuest : public PgxpTest {
 protected:
  void SetUp() override {
    PgxpTest::SetUp();
    for (uint32_t i = 0; i < sizeof kProgram / 4; ++i) psx_write_word_raw(CODE + 4 * i, kProgram[i]);
    psx_write_word_raw(DATA, 0x0014000A);  // VX 10, VY 20
    psx_write_word_raw(DATA + 4, 0);
    ctx.read_word = psx_read_word;
    ctx.write_word = psx_write_word;
    ctx.read_half = psx_read_half;
    ctx.write_half = psx_write_half;
    ctx.read_byte = psx_read_byte;
    ctx.write_byte = psx_write_byte;
    ctx.load_delay_last_reg = ctx.load_delay_armed_reg = 32;
    ctx.gpr[4] = DATA;
    ctx.gpr[31] = RA;
  }
  // Steps the interpreter from `entry` until the function returns to RA.
  void interpret(uint32_t entry) {
    ctx.pc = entry;
    for (int steps = 0; ctx.pc != RA; ++steps) {
      ASSERT_LT(steps, 1000) << "the function did not return";
      uint32_t next = ctx.pc + 4;
      g_unsupported_seen = 0;
      const uint32_t pc = ctx.pc;
      if (!exec_one_fetched(&ctx, pc, fetch_word(pc), &next)) ctx.pc = next;
      ASSERT_FALSE(g_unsupported_seen) << std::hex << "refused at " << pc;
    }
  }
};

TEST_F(PgxpGuest, InterpretedRtpsPrecisionReachesThePacket) {
  pgxp_set_tolerance(-1);
  interpret(CODE);
  const uint32_t w = psx_read_word_raw(DATA + 0x20);
  EXPECT_EQ(w, sxy_word(10, 20));
  EXPECT_EQ(ctx.gpr[2], 10u) << "IR1";
  EXPECT_EQ(ctx.gpr[3], 0x100u) << "SZ3";
  int32_t x = 0, y = 0;
  uint16_t z = 0;
  EXPECT_EQ(pgxp_get_precise_vertex(DATA + 0x20, w, 10, 20, &x, &y, &z), 2);
  EXPECT_EQ(x, fx(10.5));
  EXPECT_EQ(y, fx(20.25));
  EXPECT_EQ(z, 0x100);
  EXPECT_EQ(pgxp_get_precise_vertex(DATA + 0x20, w ^ 1, 11, 20, &x, &y, &z), 0) << "a changed word";
}

}  // namespace
