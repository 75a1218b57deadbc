// GTE register moves in canonical form, the dispatcher's charging, projection hook and unknown-command exit.
#include <cstdio>
#include <cstdlib>

#include "gte_fakes.h"

#include "core/psx_devices.h"
#include "cpu/gte_state.h"
#include "psx_helpers.h"

namespace {

struct MoveCase {
  const char* name;
  bool ctrl;
  uint32_t reg, value, expect;
};

class GteMoves : public GteTest {};

TEST_F(GteMoves, WriteThenReadGivesCanonicalValue) {
  const MoveCase cases[] = {
      {"VZ0 sign-extends", false, 1, 0x00018000, 0xFFFF8000},
      {"IR1 sign-extends", false, 9, 0x12348001, 0xFFFF8001},
      {"SZ1 zero-extends", false, 17, 0x00018000, 0x00008000},
      {"OTZ zero-extends", false, 7, 0xFFFF8000, 0x00008000},
      {"VXY0 keeps the raw word", false, 0, 0x80017FFF, 0x80017FFF},
      {"MAC1 keeps the raw word", false, 25, 0xDEADBEEF, 0xDEADBEEF},
      {"LZCS 0 counts 32", false, 30, 0x00000000, 0x00000000},
      {"H reads back sign-extended", true, 26, 0x00008000, 0xFFFF8000},
      {"ZSF3 reads back sign-extended", true, 29, 0x0000FFFF, 0xFFFFFFFF},
      {"RT33 reads back sign-extended", true, 4, 0x12348000, 0xFFFF8000},
      {"TRX is a raw word", true, 5, 0x80000001, 0x80000001},
      {"FLAG keeps bits 12-30 and sets the summary", true, 31, 0xFFFFFFFF, 0xFFFFF000},
      {"FLAG IR3 alone has no summary", true, 31, 0x00400000, 0x00400000},
      {"FLAG colour bits have no summary", true, 31, 0x00380000, 0x00380000},
      {"FLAG low bits are dropped", true, 31, 0x00000FFF, 0x00000000},
  };
  for (const MoveCase& c : cases) {
    ctx = CPUState{};
    if (c.ctrl) ctc2(c.reg, c.value);
    else mtc2(c.reg, c.value);
    EXPECT_EQ(c.ctrl ? cfc2(c.reg) : mfc2(c.reg), c.expect) << c.name;
  }
}

TEST_F(GteMoves, LeadingBitCount) {
  const struct { uint32_t lzcs, lzcr; } cases[] = {
      {0, 32}, {0xFFFFFFFF, 32}, {1, 31}, {0x80000000, 1}, {0x40000000, 1}, {0xFFFFFFFE, 31}, {0x00008000, 16}};
  for (auto c : cases) {
    mtc2(30, c.lzcs);
    EXPECT_EQ(mfc2(31), c.lzcr) << std::hex << c.lzcs;
    EXPECT_EQ(ctx.cop2_data[31], c.lzcr) << "stored LZCR for " << std::hex << c.lzcs;
  }
  mtc2(31, 5);  // LZCR is read-only
  EXPECT_EQ(mfc2(31), 16u);
}

TEST_F(GteMoves, ColourConversionRegisters) {
  mtc2(28, 0xFFFF);  // IRGB: bits above 14 are dropped
  EXPECT_EQ(mfc2(9), 0xF80u);
  EXPECT_EQ(mfc2(10), 0xF80u);
  EXPECT_EQ(mfc2(11), 0xF80u);
  EXPECT_EQ(mfc2(29), 0x7FFFu);
  EXPECT_EQ(mfc2(28), 0x7FFFu);
  mtc2(29, 0);  // ORGB ignores writes
  EXPECT_EQ(mfc2(29), 0x7FFFu);

  const struct { int16_t ir; uint32_t red; } reds[] = {{0xF80, 31}, {0xF7F, 30}, {-5, 0}, {0x7FFF, 31}, {0x80, 1}};
  for (auto c : reds) {
    mtc2(9, (uint16_t)c.ir);
    EXPECT_EQ(mfc2(29) & 0x1F, c.red) << "IR1 " << c.ir;
    EXPECT_EQ(ctx.cop2_data[29], ctx.cop2_data[28]) << "stored IRGB and ORGB agree";
  }
}

TEST_F(GteMoves, ScreenFifoPushesThroughSxyp) {
  mtc2(15, 0x00010001);
  mtc2(15, 0x00020002);
  mtc2(15, 0x00030003);
  EXPECT_EQ(mfc2(12), 0x00010001u);
  EXPECT_EQ(mfc2(13), 0x00020002u);
  EXPECT_EQ(mfc2(14), 0x00030003u);
  EXPECT_EQ(mfc2(15), 0x00030003u);
  mtc2(14, 0x00040004);  // SXY2 write mirrors into SXYP without pushing
  EXPECT_EQ(mfc2(13), 0x00020002u);
  EXPECT_EQ(ctx.cop2_data[15], 0x00040004u);
}

TEST_F(GteMoves, OutOfRangeRegistersAreIgnored) {
  mtc2(32, 1);
  ctc2(40, 1);
  EXPECT_EQ(mfc2(32), 0u);
  EXPECT_EQ(cfc2(99), 0u);
  for (uint32_t r = 0; r < 32; ++r) EXPECT_EQ(ctx.cop2_data[r] | ctx.cop2_ctrl[r], 0u) << r;
}

TEST_F(GteMoves, WriteRecanonicalisesARecordChangedBehindItsBack) {
  // A savestate or a mod may store non-canonical words straight into CPUState.
  ctx.cop2_data[1] = 0x00018000;
  ctx.cop2_data[17] = 0xFFFF1234;
  ctx.cop2_data[9] = 0x00000F80;
  ctx.cop2_ctrl[26] = 0x00008000;
  mtc2(0, 0);
  EXPECT_EQ(ctx.cop2_data[1], 0xFFFF8000u);
  EXPECT_EQ(ctx.cop2_data[17], 0x1234u);
  EXPECT_EQ(ctx.cop2_data[29], 31u);
  EXPECT_EQ(ctx.cop2_ctrl[26], 0xFFFF8000u);
}

TEST_F(GteMoves, StateMovesFollowTheSameRules) {
  Tovrik::GTE::GTEState s{};
  Tovrik::GTE::gte_mtc2(s, 1, 0x00018000);
  Tovrik::GTE::gte_ctc2(s, 26, 0x8000);
  Tovrik::GTE::gte_ctc2(s, 31, 0xFFFFFFFF);
  EXPECT_EQ(Tovrik::GTE::gte_mfc2(s, 1), 0xFFFF8000u);
  EXPECT_EQ(Tovrik::GTE::gte_cfc2(s, 26), 0xFFFF8000u);
  EXPECT_EQ(s.h, 0x8000);
  EXPECT_EQ(Tovrik::GTE::gte_cfc2(s, 31), 0xFFFFF000u);
}

class GteDispatch : public GteTest {};

TEST_F(GteDispatch, ChargesLatencyOnlyThroughGteExecute) {
  cmd(SQR | GTE_SF);
  EXPECT_EQ(ctx.gte_ready_cycle, psx_cycle_count + psx_gte_cmd_latency(SQR));
  ctx.gte_ready_cycle = 0;
  psx_hle_gte_execute(&ctx, RTPT);
  EXPECT_EQ(ctx.gte_ready_cycle, 0u);
}

TEST_F(GteDispatch, FlagDescribesTheLastCommandOnly) {
  ctc2(31, 0xFFFFFFFF);
  cmd(SQR);
  EXPECT_EQ(flag(), 0u);
}

// The dispatcher gives the per-polygon commands only the registers they use and stores back only what they
// change; any register a narrow form missed would show up as a difference from the body run on a full state.
TEST_F(GteDispatch, NarrowFormsStoreWhatTheBodyOnAFullStateGives) {
  using namespace Tovrik::GTE;
  struct Case {
    uint32_t command;
    uint32_t (*body)(GTEState&, uint32_t);
  };
  const Case cases[] = {
      {RTPS | GTE_SF, gte_rtps}, {RTPS | GTE_LM, gte_rtps}, {RTPT | GTE_SF, gte_rtpt}, {RTPT, gte_rtpt},
      {NCLIP, gte_nclip},        {AVSZ3, gte_avsz3},        {AVSZ4, gte_avsz4},       {MVMVA | GTE_SF, gte_mvmva},
  };
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (const Case& c : cases)
    for (int round = 0; round < 40; ++round) {
      // Raw words as a savestate or mod could leave them: high halves of halfword registers are garbage.
      ctx = CPUState{};
      for (uint32_t r = 0; r < 32; ++r) {
        ctx.cop2_data[r] = next();
        ctx.cop2_ctrl[r] = next();
      }
      if (round & 1)  // small geometry too, so the divide and screen clamps are not always saturated
        for (uint32_t r = 0; r < 8; ++r) ctx.cop2_ctrl[r] = next() & 0x0FFF0FFF;
      GTEState s{};
      for (uint32_t r = 0; r < 31; ++r) gte_ctc2(s, r, ctx.cop2_ctrl[r]);
      for (uint32_t r = 0; r < 31; ++r)
        if (r != 15 && r != 28 && r != 29) gte_mtc2(s, r, ctx.cop2_data[r]);
      c.body(s, c.command);
      cmd(c.command);
      for (uint32_t r = 0; r < 32; ++r) {
        EXPECT_EQ(ctx.cop2_data[r], gte_mfc2(s, r)) << std::hex << c.command << " data " << std::dec << r;
        EXPECT_EQ(ctx.cop2_ctrl[r], gte_cfc2(s, r)) << std::hex << c.command << " control " << std::dec << r;
      }
    }
}

using GteDispatchDeathTest = GteDispatch;

// Stands for the memory-card flush and the other exit-time handlers the standard exit must still run.
void exit_handler_marker() { std::fputs("exit handlers ran\n", stderr); }

TEST_F(GteDispatchDeathTest, UnknownOperationEndsTheProcessWithOneLine) {
  for (uint32_t word : {0x00000000u, 0x0008003Cu, 0x0000001Au}) {
    char expect[96];
    std::snprintf(expect, sizeof expect, "GTE: unknown command 0x%08X\nexit handlers ran", word);
    EXPECT_EXIT(
        {
          std::atexit(exit_handler_marker);
          gte_execute(&ctx, word);
        },
        ::testing::ExitedWithCode(1), expect);
  }
}

// Replaces the rotation with a half-scale identity, as projection replay writes a blended matrix.
int half_scale_hook(CPUState* c, uint32_t, bool) {
  c->cop2_ctrl[0] = 0x800;
  c->cop2_ctrl[2] = 0x800;
  c->cop2_ctrl[4] = 0x800;
  return 1;
}

TEST_F(GteDispatch, ProjectionHookMatrixIsUsedThenRestored) {
  camera(0x100, 0x100);
  vertex(0, 100, 40, 0);
  uint32_t before[8];
  for (int i = 0; i < 8; ++i) before[i] = ctx.cop2_ctrl[i];
  g_psx_projection_command.store(half_scale_hook);
  cmd(RTPS | GTE_SF);
  EXPECT_EQ((int32_t)mfc2(25), 50) << "MAC1 from the hook's matrix";
  EXPECT_EQ(sx(mfc2(14)), 50);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ctx.cop2_ctrl[i], before[i]) << "control register " << i;
}

}  // namespace
