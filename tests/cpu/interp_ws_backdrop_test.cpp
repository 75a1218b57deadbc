// Automatic backdrop sites: the camera / 40 strip idiom is found in the code around an instruction, its two
// immediates make an inner and an outer edge, and the decision is cached until the code changes.
#include <gtest/gtest.h>

#include <vector>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/interp_ws.h"
#include "gpu/ws_cull.h"
#include "gpu/ws_engine.h"
#include "pgxp_fixture.h"  // instruction encoders

namespace {

constexpr uint32_t BASE = 0x80060000;
constexpr uint32_t T0 = 8, T1 = 9, T2 = 10, T3 = 11, T4 = 12, T5 = 13, A0 = 4, A1 = 5;

uint32_t lui(uint32_t rt, uint32_t imm) { return itype(0x0F, 0, rt, imm); }
uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return itype(0x0D, rs, rt, imm); }
uint32_t addiu(uint32_t rt, uint32_t rs, int16_t imm) { return itype(0x09, rs, rt, (uint16_t)imm); }
uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return rtype(rs, rt, rd, 0, 0x21); }

// The constant and the scratchpad base the strip code loads.
std::vector<uint32_t> loads() { return {lui(T1, 0x6666), ori(T1, T1, 0x6667), lui(T0, 0x1F80)}; }
// LH t2, camera(t0); MULT t1, t2; MFHI t3; SRA t4, t3, 5 (the quotient in t4).
std::vector<uint32_t> quotient(uint16_t camera = 0x176) {
  return {itype(0x21, T0, T2, camera), rtype(T1, T2, 0, 0, 0x18), rtype(0, 0, T3, 0, 0x10), rtype(0, T3, T4, 5, 0x03)};
}

class WsBackdrop : public ::testing::Test {
 protected:
  // Clears the code area and its scan margins and writes `code` at BASE: new code, so a new code generation (the
  // cache checks only the word at pc itself).
  static void place(const std::vector<uint32_t>& code) {
    for (uint32_t a = BASE - 1024; a < BASE + 2048; a += 4) psx_write_word_raw(a, 0);
    for (size_t i = 0; i < code.size(); ++i) psx_write_word_raw(BASE + 4 * (uint32_t)i, code[i]);
    ++g_dirty_ram_code_gen;
  }
  static uint32_t at(size_t i) { return BASE + 4 * (uint32_t)i; }
};

TEST_F(WsBackdrop, StripEdgesFromTheTwoImmediates) {
  struct Case {
    const char* name;
    std::vector<uint32_t> tail;  // after the loads and the quotient
    uint16_t camera;
    struct { size_t index; uint8_t kind; int16_t width; } expect[3];
  };
  const std::vector<Case> cases = {
      {"inner then outer", {addiu(A0, T4, 10), addiu(A1, T4, 40)}, 0x176, {{7, 1, 30}, {8, 2, 30}, {4, 0, 0}}},
      {"outer then inner", {addiu(A0, T4, 40), addiu(A1, T4, 10)}, 0x176, {{7, 2, 30}, {8, 1, 30}, {3, 0, 0}}},
      {"equal immediates make no strip", {addiu(A0, T4, 10), addiu(A1, T4, 10)}, 0x176,
       {{7, 0, 0}, {8, 0, 0}, {8, 0, 0}}},
      {"not the camera halfword", {addiu(A0, T4, 10), addiu(A1, T4, 40)}, 0x178, {{7, 0, 0}, {8, 0, 0}, {8, 0, 0}}},
      {"a plain move of the quotient is an edge", {addu(T5, T4, 0), addiu(A1, T4, 10)}, 0x176,
       {{7, 1, 10}, {8, 2, 10}, {8, 2, 10}}},
      {"a move followed by the sign-fix idiom is not",
       {addu(T5, T4, 0), rtype(0, T4, T4, 16, 0x00), itype(0x01, T4, 1, 3), addiu(T4, T5, 7), addu(T5, 0, 0),
        addiu(T4, T5, 7), addiu(A0, T4, 10), addiu(A1, T4, 40)},
       0x176, {{7, 0, 0}, {13, 1, 30}, {14, 2, 30}}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> code = loads();
    for (uint32_t w : quotient(c.camera)) code.push_back(w);
    code.insert(code.end(), c.tail.begin(), c.tail.end());
    place(code);
    for (const auto& e : c.expect) {
      const WsBackdropKind k = ws_backdrop_site_kind(at(e.index));
      EXPECT_EQ(k.kind, e.kind) << c.name << " at word " << e.index;
      EXPECT_EQ(k.width, e.width) << c.name << " at word " << e.index;
    }
  }
}

TEST_F(WsBackdrop, AWindowKeepsAtMost32Sites) {
  // 17 strips of two edges; the loads are repeated every 7 strips so that each multiply finds them close by.
  std::vector<uint32_t> code;
  std::vector<uint32_t> first_edge;
  for (int k = 0; k < 17; ++k) {
    if (k % 7 == 0)
      for (uint32_t w : loads()) code.push_back(w);
    for (uint32_t w : quotient()) code.push_back(w);
    first_edge.push_back(at(code.size()));
    code.push_back(addiu(A0, T4, 10));
    code.push_back(addiu(A1, T4, (int16_t)(40 + k)));
  }
  place(code);
  EXPECT_EQ(ws_backdrop_site_kind(first_edge[15] + 4).kind, 2) << "the 32nd site";
  EXPECT_EQ(ws_backdrop_site_kind(first_edge[16]).kind, 0) << "the 33rd site is not recorded";
  EXPECT_EQ(ws_backdrop_site_kind(first_edge[0]).width, 30);
}

TEST_F(WsBackdrop, DecisionsAreCachedUntilTheWordChanges) {
  std::vector<uint32_t> code = loads();
  for (uint32_t w : quotient()) code.push_back(w);
  code.push_back(addiu(A0, T4, 10));
  code.push_back(addiu(A1, T4, 40));
  place(code);
  const uint64_t scans = ws_backdrop_scan_count();
  EXPECT_EQ(ws_backdrop_site_kind(at(7)).kind, 1);
  EXPECT_EQ(ws_backdrop_site_kind(at(7)).kind, 1);
  EXPECT_EQ(ws_backdrop_scan_count() - scans, 1u) << "the second answer comes from the cache";
  psx_write_word_raw(at(7), addiu(A0, T4, 40));  // now equal to the other edge
  EXPECT_EQ(ws_backdrop_site_kind(at(7)).kind, 0) << "a changed word is classified again";
  EXPECT_EQ(ws_backdrop_scan_count() - scans, 2u);
}

TEST_F(WsBackdrop, InterpreterRewritesAnEdgeAndReportsTheRange) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  ws_set_auto_backdrop(1);
  gpu_ws_set_adaptive_backdrop_preload(1);
  gpu_ws_set_margin_override(16);
  ++s_frame_count;  // the interpreter reads the engine once per host frame
  ASSERT_TRUE(psx_ws_backdrop_preload());
  std::vector<uint32_t> code = loads();
  for (uint32_t w : quotient()) code.push_back(w);
  code.push_back(addiu(A0, T4, 10));
  code.push_back(addiu(A1, T4, 40));
  place(code);
  constexpr uint32_t LIST = 0x80072000, COUNTS = 0x80073000;
  psx_write_word_raw(LIST + 8, 0x100);
  psx_write_word_raw(COUNTS, 0x07000000);
  CPUState ctx{};
  ctx.read_word = psx_read_word;
  ctx.write_word = psx_write_word;
  ctx.load_delay_last_reg = ctx.load_delay_armed_reg = 32;
  ctx.gpr[T4] = 100;
  ctx.gpr[23] = 2;  // s7: the strip count
  ctx.gpr[20] = LIST;
  ctx.gpr[16] = COUNTS;
  g_ws_bd_from_interp = 1;
  const int32_t expect = psx_ws_backdrop_value(110, 0, 30);
  ASSERT_NE(expect, 110) << "a margin moves the inner edge";
  uint32_t next = 0;
  EXPECT_EQ(exec_one_fetched(&ctx, at(7), code[7], &next), 0);
  EXPECT_EQ((int32_t)ctx.gpr[A0], expect);
  EXPECT_EQ(g_ws_backdrop_lo, LIST);
  EXPECT_EQ(g_ws_backdrop_hi, LIST + 0x100 + 1024);
  ws_set_auto_backdrop(0);
  gpu_ws_set_adaptive_backdrop_preload(0);
  gpu_ws_configure(4, 3, 0, 0, 0);
  gpu_ws_set_margin_override(-1);
  ++s_frame_count;
  exec_one_fetched(&ctx, at(7), code[7], &next);
  EXPECT_EQ(ctx.gpr[A0], 110u) << "no backdrop handling: the plain sum";
}

}  // namespace
