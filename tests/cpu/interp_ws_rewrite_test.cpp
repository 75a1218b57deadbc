// The interpreter's widescreen rewrites at sites configured in the widescreen engine: negation culls, kept
// branches and the screen-x LUI, each plain outside its site and whenever the margin is not positive.
#include <gtest/gtest.h>

#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/interp_ws.h"
#include "gpu/ws_cull.h"
#include "gpu/ws_engine.h"
#include "pgxp_fixture.h"  // instruction encoders

namespace {

constexpr uint32_t SITE = 0x80070000, ELSEWHERE = 0x80070100;

class WsRewrite : public ::testing::Test {
 protected:
  CPUState ctx{};
  void SetUp() override {
    psx_cpu_state_init(&ctx);
  }
  // The interpreter reads the engine's margin once per host frame: a new setting counts from the next frame.
  static void margin(int m) {
    gpu_ws_set_margin_override(m);
    ++s_frame_count;
  }
  void TearDown() override {
    margin(-1);
    gpu_ws_set_negsub_cull_sites(nullptr, 0);
    gpu_ws_set_cull_screen_x_sites(nullptr, 0);
    gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
  }
  // Runs the instruction `word` at pc (with a NOP after it for a delay slot); returns the next pc.
  uint32_t run(uint32_t pc, uint32_t word) {
    psx_write_word_raw(pc, word);
    psx_write_word_raw(pc + 4, 0);
    uint32_t next = pc + 4;
    g_unsupported_seen = 0;
    const int transfer = exec_one_fetched(&ctx, pc, word, &next);
    EXPECT_FALSE(g_unsupported_seen);
    return transfer ? ctx.pc : next;
  }
};

TEST_F(WsRewrite, NegationCullSiteSubtractsTheMargin) {
  const uint32_t site = SITE & 0x1FFFFFFF;
  gpu_ws_set_negsub_cull_sites(&site, 1);
  const uint32_t subu = rtype(0, 8, 2, 0, 0x23);  // SUBU v0, zero, t0
  const struct {
    const char* name;
    int margin;
    uint32_t pc;
    int32_t v0;
  } cases[] = {
      {"at the site", 16, SITE, -116},
      {"the same word elsewhere", 16, ELSEWHERE, -100},
      {"no margin", 0, SITE, -100},
  };
  for (const auto& c : cases) {
    margin(c.margin);
    ctx.gpr[8] = 100;
    run(c.pc, subu);
    EXPECT_EQ((int32_t)ctx.gpr[2], c.v0) << c.name;
  }
}

TEST_F(WsRewrite, TakenBranchAtAKeepSiteFallsThroughWithAMargin) {
  const uint32_t site = SITE & 0x1FFFFFFF;
  gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, &site, 1);
  const uint32_t beq = itype(0x04, 0, 0, 4);  // BEQ zero, zero, +4: always taken
  margin(0);
  EXPECT_EQ(run(SITE, beq), SITE + 4 + 16) << "margin 0: taken";
  margin(1);
  EXPECT_EQ(run(SITE, beq), SITE + 8) << "margin 1: falls through";
  EXPECT_EQ(run(ELSEWHERE, beq), ELSEWHERE + 4 + 16) << "not a keep site";
}

TEST_F(WsRewrite, ScreenXLuiStoresTheEngineValueUnshifted) {
  const uint32_t site = SITE & 0x1FFFFFFF;
  gpu_ws_set_cull_screen_x_sites(&site, 1);
  margin(16);
  run(SITE, itype(0x0F, 0, 9, 0x0010));  // LUI t1, 0x10
  EXPECT_EQ(ctx.gpr[9], (uint32_t)psx_ws_cull_lui_hi(0x0010));
  EXPECT_EQ(ctx.gpr[9], (0x10u + 16) << 16);
  run(ELSEWHERE, itype(0x0F, 0, 9, 0x0010));
  EXPECT_EQ(ctx.gpr[9], 0x00100000u);
}

TEST_F(WsRewrite, CullBranchesAllowForTheMargin) {
  const uint32_t bltz_site = SITE & 0x1FFFFFFF, bgez_site = (SITE + 0x40) & 0x1FFFFFFF;
  gpu_ws_set_branch_cull_sites(&bltz_site, 1, &bgez_site, 1, nullptr, 0);
  const uint32_t bltz = itype(0x01, 8, 0, 4), bgez = itype(0x01, 8, 1, 4);  // BLTZ/BGEZ t0, +4
  const struct {
    const char* name;
    uint32_t pc, word;
    int32_t t0;
    int margin;
    bool taken;
  } cases[] = {
      {"BLTZ site: -10 is inside a margin of 16", SITE, bltz, -10, 16, false},
      {"BLTZ site: -20 is beyond it", SITE, bltz, -20, 16, true},
      {"BLTZ site without margin", SITE, bltz, -10, 0, true},
      {"BGEZ site: -10 counts as on screen", SITE + 0x40, bgez, -10, 16, true},
      {"BGEZ elsewhere", ELSEWHERE, bgez, -10, 16, false},
  };
  for (const auto& c : cases) {
    margin(c.margin);
    ctx.gpr[8] = (uint32_t)c.t0;
    EXPECT_EQ(run(c.pc, c.word), c.taken ? c.pc + 4 + 16 : c.pc + 8) << c.name;
  }
}

}  // namespace
