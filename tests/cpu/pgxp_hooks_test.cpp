// PGXP hooks: shadows carried through loads, stores, ALU operations, multiplies and COP2 moves.
#include "core/psx_memory.h"
#include "pgxp_fixture.h"
#include "psx_pgxp_operands.h"

namespace {

// Seeds a word in memory with a precise vertex, moves it with single hook calls and checks what is
// left of the precision in the target's shadow. The value, the coordinates and their valid flags
// are tracked together: a hook may keep one half precise and drop the other. Arithmetic carries
// precision only in CPU mode, apart from plain copies such as adding 0. The hooks do not compute
// guest results, so each test supplies the integer result that the instruction would leave.
constexpr uint32_t A = 0x80001000, B = 0x80002000;
constexpr uint32_t W = 0x0014000A;  // SX 10, SY 20

class PgxpHooks : public PgxpTest {
 protected:
  void SetUp() override {
    PgxpTest::SetUp();
    // Every test starts with this vertex at A: the integers 10 and 20 with precise 10.5 and 20.25
    // and depth 300.
    seed_word(A, W, fx(10.5), fx(20.25), 300);
  }
  // Puts the result in the target register, rd for opcode 0 and rt otherwise, before calling the
  // hook. The operands are passed in separately because the target may be one of the sources.
  void alu(uint32_t ins, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t op = ins >> 26;
    const uint32_t target = op == 0 ? (ins >> 11) & 31 : (ins >> 16) & 31;
    ctx.gpr[target] = result;
    psx_pgxp_alu(&ctx, ins, result, a, b);
  }
};

TEST_F(PgxpHooks, WordLoadAndStoreCopyTheShadow) {
  load(OP_LW, 5, A, W);
  store(OP_SW, 5, B);
  const Shadow s = mem(B);
  EXPECT_TRUE(s.live);
  EXPECT_EQ(s.value, W);
  EXPECT_EQ(s.x, fx(10.5));
  EXPECT_EQ(s.y, fx(20.25));
  EXPECT_EQ(s.z, 300);
  EXPECT_EQ(s.flags, PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID);
  const PgxpStoreRecord* ring;
  ASSERT_GE(pgxp_store_ring(&ring, nullptr), 1u);
}

TEST_F(PgxpHooks, HalfwordLoadOfTheHighHalfCarriesPreciseY) {
  load(OP_LH, 6, A + 2, 20);
  const Shadow r = reg(6);
  // The loaded half becomes the low half of the register, so the precise y arrives as x. The new
  // high half is the sign extension of 20, hence a y of 0, and the depth is not carried over.
  EXPECT_EQ(r.x, fx(20.25));
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.flags, PGXP_X_VALID | PGXP_Y_VALID);
}

TEST_F(PgxpHooks, ByteStoreKeepsTheOtherHalf) {
  ctx.gpr[7] = 0x0B;
  store(OP_SB, 7, A);
  const Shadow s = mem(A);
  EXPECT_EQ(s.value, 0x0014000Bu);
  // The byte changes the low half from 10 to 11, so the precise x no longer describes it; the
  // depth is dropped with it.
  EXPECT_EQ(s.flags, PGXP_Y_VALID);
  EXPECT_EQ(s.y, fx(20.25));
}

TEST_F(PgxpHooks, HalfwordStoreMergesPreciseX) {
  // The low half 0x1E is 30 with precise 30.5; the halfword store replaces only x in the vertex at
  // A.
  seed_word(B, 0x0000001E, fx(30.5), 0);
  load(OP_LW, 7, B, 0x0000001E);
  store(OP_SH, 7, A);
  const Shadow s = mem(A);
  EXPECT_EQ(s.value, 0x0014001Eu);
  EXPECT_EQ(s.x, fx(30.5));
  EXPECT_EQ(s.y, fx(20.25));
  EXPECT_EQ(s.flags, PGXP_X_VALID | PGXP_Y_VALID) << "the depth belonged to the old vertex";
}

TEST_F(PgxpHooks, CpuModeRebuildsAPackedVertex) {
  pgxp_set_cpu_mode(true);
  load(OP_LH, 8, A + 2, 20);  // x = 20.25 (the precise y)
  load(OP_LH, 10, A, 10);     // x = 10.5
  // The shift by 16 moves the scalar 20.25 from x to y, and the OR then fills x with 10.5 from the
  // other register.
  alu(rtype(0, 8, 9, 16, FN_SLL), 20u << 16, 20, 16);
  alu(rtype(9, 10, 11, 0, FN_OR), W, 20u << 16, 10);
  const Shadow r = reg(11);
  EXPECT_EQ(r.value, W);
  EXPECT_EQ(r.x, fx(10.5));
  EXPECT_EQ(r.y, fx(20.25));
  EXPECT_EQ(r.flags & (PGXP_X_VALID | PGXP_Y_VALID), PGXP_X_VALID | PGXP_Y_VALID);
}

TEST_F(PgxpHooks, OperandsFollowOneRule) {
  // Three distinct patterns, so a swapped or wrongly chosen operand cannot pass by chance.
  constexpr uint32_t RS = 0x11111111, RT = 0x22222222, HI = 0x33333333;
  const struct {
    const char* name;
    uint32_t word, a, b;
  } cases[] = {
      {"ADDU rs, rt", rtype(1, 2, 3, 0, FN_ADDU), RS, RT},
      {"SLL takes rt and sa", rtype(0, 2, 3, 7, FN_SLL), RT, 7},
      {"SRAV takes rt and the rs value", rtype(1, 2, 3, 0, 0x07), RT, RS},
      {"ADDIU sign-extends", itype(OP_ADDIU, 1, 3, 0x8001), RS, 0xFFFF8001},
      {"ORI zero-extends", itype(OP_ORI, 1, 3, 0x8001), RS, 0x8001},
      {"ANDI zero-extends", itype(0x0C, 1, 3, 0xFFFF), RS, 0xFFFF},
      {"MTLO moves rs", rtype(1, 0, 0, 0, 0x13), RS, 0},
      {"MFHI moves HI", rtype(0, 0, 3, 0, 0x10), HI, 0},
      {"LUI", itype(OP_LUI, 0, 3, 0x1234), 0, 0},
      {"SLT", rtype(1, 2, 3, 0, 0x2A), 0, 0},
      {"SLTIU", itype(0x0B, 1, 3, 5), 0, 0},
  };
  for (auto c : cases) {
    // Both start at 1 so that an expected 0 has to be written by the call.
    uint32_t a = 1, b = 1;
    const uint32_t op = c.word >> 26, funct = c.word & 0x3F;
    // MFHI has its source in neither rs nor rt, so the moved value reaches the helper as the
    // result.
    const uint32_t result = op == 0 && funct == 0x10 ? HI : op == 0 && funct == 0x13 ? RS : 0;
    psx_pgxp_alu_operands(c.word, RS, RT, result, &a, &b);
    EXPECT_EQ(a, c.a) << c.name;
    EXPECT_EQ(b, c.b) << c.name;
  }
  // The variable shift by 16 rebuilds the high half exactly like SLL 16 when both take their operands here.
  pgxp_set_cpu_mode(true);
  load(OP_LH, 8, A + 2, 20);
  ctx.gpr[4] = 16;
  for (uint32_t word : {rtype(0, 8, 9, 16, FN_SLL), rtype(4, 8, 9, 0, 0x04)}) {
    uint32_t a, b;
    // The rs field selects register 0 for SLL and register 4, holding 16, for the variable shift;
    // both must come out as a shift by 16.
    psx_pgxp_alu_operands(word, ctx.gpr[(word >> 21) & 31], ctx.gpr[8], 20u << 16, &a, &b);
    alu(word, 20u << 16, a, b);
    EXPECT_EQ(reg(9).y, fx(20.25)) << std::hex << word;
    EXPECT_EQ(reg(9).flags & PGXP_Y_VALID, PGXP_Y_VALID) << std::hex << word;
  }
}

TEST_F(PgxpHooks, AddImmediate) {
  struct {
    const char* name;
    bool cpu;
    uint32_t word;
    int32_t x;
    int16_t k;
    // Fresh means a live shadow with the new word but no valid precise x, so live is expected in
    // every case. In the carry case 0x0014FFF8 + 0x10 = 0x00150008: the high half changes from
    // 0x14 to 0x15.
    bool precise;
    int32_t expect_x;
  } cases[] = {
      {"adds exactly 16.0 in CPU mode", true, W, fx(10.5), 0x10, true, fx(26.5)},
      {"a carry into the high half gives fresh", true, 0x0014FFF8, fx(-7.5), 0x10, false, 0},
      {"outside CPU mode gives fresh", false, W, fx(10.5), 0x10, false, 0},
      {"immediate 0 copies even outside CPU mode", false, W, fx(10.5), 0, true, fx(10.5)},
  };
  for (auto c : cases) {
    pgxp_set_cpu_mode(c.cpu);
    seed_word(B, c.word, c.x, fx(20.25));
    load(OP_LW, 5, B, c.word);
    // The immediate is sign-extended to 32 bits, as the operand of ADDIU is.
    alu(itype(OP_ADDIU, 5, 12, (uint16_t)c.k), c.word + c.k, c.word, (uint32_t)(int32_t)c.k);
    const Shadow r = reg(12);
    EXPECT_TRUE(r.live) << c.name;
    EXPECT_EQ((r.flags & PGXP_X_VALID) != 0, c.precise) << c.name;
    if (c.precise) {
      EXPECT_EQ(r.x, c.expect_x) << c.name;
    }
  }
}

TEST_F(PgxpHooks, SixteenSixteenSumsWrapLikeTheGuestValue) {
  // 30000 + 30000 fits the low half but not a signed 16.16 sum: the precise x wraps as the integer does (and
  // never overflows a signed host integer, which the sanitiser build would stop on).
  pgxp_set_cpu_mode(true);
  seed_word(B, 30000, fx(30000.5), 0);
  seed_word(B + 4, 30000, fx(30000.25), 0);
  load(OP_LW, 5, B, 30000);
  load(OP_LW, 6, B + 4, 30000);
  ctx.gpr[7] = 60000;
  psx_pgxp_alu(&ctx, rtype(5, 6, 7, 0, FN_ADDU), 60000, 30000, 30000);
  EXPECT_EQ(reg(7).flags & PGXP_X_VALID, PGXP_X_VALID);
  // 30000.5 + 30000.25 = 60000.75 wraps to -5535.25, next to the integer 60000 read as a signed
  // halfword, -5536. Adding as unsigned keeps the wrap defined.
  EXPECT_EQ(reg(7).x, (int32_t)((uint32_t)fx(30000.5) + (uint32_t)fx(30000.25)));
  ctx.gpr[8] = 30016;
  psx_pgxp_alu(&ctx, itype(OP_ADDIU, 5, 8, 0x10), 30016, 30000, 0x10);
  // 30016.5 still fits, so this sum is exact.
  EXPECT_EQ(reg(8).x, fx(30016.5));
  seed_word(B + 8, 0x7FF8, fx(32760.75), 0);
  load(OP_LW, 9, B + 8, 0x7FF8);
  psx_pgxp_alu(&ctx, itype(OP_ADDIU, 9, 10, 0x10), 0x8008, 0x7FF8, 0x10);
  // 32760.75 + 16 passes 32767 and wraps to -32759.25, while the guest's low half 0x8008 reads as
  // -32760.
  EXPECT_EQ(reg(10).x, (int32_t)((uint32_t)fx(32760.75) + (0x10u << 16)));
}

TEST_F(PgxpHooks, MultiplyScalarOnlyWhenTheProductFits) {
  pgxp_set_cpu_mode(true);
  load(OP_LH, 10, A, 10);  // scalar 10.5
  struct {
    const char* name;
    uint32_t rt;
    uint32_t lo, hi;
    // In the second case 10 * 0x1999999A = 0x100000004, so HI is 1 and LO alone is not the
    // product; a scalar kept for LO would be wrong.
    bool precise;
  } cases[] = {
      {"32-bit product: LO = 10.5 * 2", 2, 20, 0, true},
      {"64-bit product leaves no LO scalar", 0x1999999A, 4, 1, false},
  };
  for (auto c : cases) {
    ctx.gpr[15] = c.rt;
    // The hook takes HI before LO, then the two factors.
    psx_pgxp_muldiv(&ctx, rtype(10, 15, 0, 0, FN_MULT), c.hi, c.lo, 10, c.rt);
    alu(rtype(0, 0, 16, 0, FN_MFLO), c.lo, 0, 0);
    // Storing to memory checks that the scalar and its loose flag also survive MFLO and the store.
    store(OP_SW, 16, B);
    const Shadow s = mem(B);
    EXPECT_EQ((s.flags & PGXP_X_VALID) != 0, c.precise) << c.name;
    if (c.precise) {
      EXPECT_EQ(s.x, fx(21.0)) << c.name;
      EXPECT_EQ(s.flags & PGXP_X_LOOSE, PGXP_X_LOOSE) << c.name << ": 21.0 is not the integer 20";
    }
  }
}

TEST_F(PgxpHooks, MvmvaCarriesPreciseVertexScalarsInCpuMode) {
  // V0 from a precise word by LWC2, MVMVA with a first row that picks VY (+ translation), MFC2 IR1, SW: the stored
  // word keeps VY's 20.25 only in CPU mode and only with a translation other than the (defective) far colour.
  constexpr uint32_t MFC2_SUB = 0, TR = 0u << 13, FC = 2u << 13;
  const struct {
    const char* name;
    bool cpu;
    uint32_t translation;
    bool precise;
  } cases[] = {
      {"CPU mode", true, TR, true},
      {"outside CPU mode", false, TR, false},
      {"far-colour translation", true, FC, false},
  };
  for (const auto& c : cases) {
    pgxp_set_cpu_mode(c.cpu);
    camera(0, 0x100);
    ctc2(0, 0x1000u << 16);  // RT11 = 0, RT12 = 1.0
    // The integer goes into the GTE register first, then the hook attaches the shadow of the word
    // at A to it.
    gte_write_data(&ctx, 0, W);
    psx_pgxp_cop2(&ctx, itype(OP_LWC2, 0, 0, 0), W, A);
    mtc2(1, 0);
    cmd(MVMVA | GTE_SF | c.translation);
    // The integer result is 20 in all three cases; the mode and the translation decide only
    // whether precision follows it.
    ASSERT_EQ(mfc2(9), 20u) << c.name;
    ctx.gpr[5] = mfc2(9);
    psx_pgxp_cop2(&ctx, cop2move(MFC2_SUB, 5, 9), ctx.gpr[5], 0);
    store(OP_SW, 5, B);
    EXPECT_EQ((mem(B).flags & PGXP_X_VALID) != 0, c.precise) << c.name;
    if (c.precise) {
      // VY ends up in the low half of the stored word, so its precise value is found in x.
      EXPECT_EQ(mem(B).x, fx(20.25)) << c.name;
    }
  }
}

TEST_F(PgxpHooks, MoveToSxypPushesTheFifoBeforeTheCopy) {
  // A distinct old SXY2 makes the push visible: 5.75 must turn up in SXY1 and not be overwritten.
  pgxp_test_seed_gte_sxy(2, 0x00050005, fx(5.75), fx(5.75), 0, true);
  load(OP_LW, 5, A, W);
  gte_write_data(&ctx, 15, W);
  psx_pgxp_cop2(&ctx, cop2move(MTC2_SUB, 5, 15), W, 0);
  int32_t x = 0;
  uint32_t word = 0;
  bool live = false;
  pgxp_test_get_gte_sxy(1, &word, &x, nullptr, nullptr, &live);
  EXPECT_TRUE(live);
  EXPECT_EQ(word, 0x00050005u);
  EXPECT_EQ(x, fx(5.75)) << "the old SXY2 moved to SXY1";
  pgxp_test_get_gte_sxy(2, &word, &x, nullptr, nullptr, &live);
  EXPECT_EQ(word, W);
  EXPECT_EQ(x, fx(10.5)) << "the copied shadow is the new SXY2";
  pgxp_test_get_gte_sxy(3, &word, &x, nullptr, nullptr, nullptr);
  EXPECT_EQ(x, fx(10.5)) << "SXYP mirrors SXY2";

  // LWC2 takes the same road.
  gte_write_data(&ctx, 15, W);
  psx_pgxp_cop2(&ctx, itype(OP_LWC2, 0, 15, 0), W, A);
  pgxp_test_get_gte_sxy(1, &word, &x, nullptr, nullptr, nullptr);
  // SXY1 held 5.75 before this load, so 10.5 here proves that LWC2 pushed the FIFO as well.
  EXPECT_EQ(x, fx(10.5));
  pgxp_test_get_gte_sxy(2, &word, &x, nullptr, nullptr, nullptr);
  EXPECT_EQ(x, fx(10.5));
}

TEST_F(PgxpHooks, HostStoresDropTheShadowGuestStoresLeaveItToTheHook) {
  psx_write_word(A, W);  // a guest store: the store hook that follows it decides
  // No store hook has run, so the shadow seeded in SetUp is still in place.
  EXPECT_TRUE(mem(A).live);
  psx_host_write_word(A, W);  // the host (a loader, a mod) wrote the word: same value, but no longer the vertex
  EXPECT_FALSE(mem(A).live);
}

TEST_F(PgxpHooks, InactiveHooksChangeNothing) {
  pgxp_set_enabled(false);
  // The helper still sets the guest register to 7; only the shadow must not take that value.
  load(OP_LW, 5, B, 7);
  pgxp_set_enabled(true);  // a real re-enable: everything is stale anyway; check the register stayed untouched
  EXPECT_NE(reg(5).value, 7u);
}

}  // namespace
