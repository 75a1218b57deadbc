// The GTE/PGXP guest function run as generated code and by the interpreter: both must leave the same registers,
// GTE registers, memory, precise-geometry shadows and PGXP statistics, and the console's known answers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/pgxp_api.h"
#include "guest_results.h"
#include "psx_codegen_module.h"

namespace {

constexpr uint32_t DATA = GUEST_GTE_DATA, RA = GUEST_GTE_RETURN, ENTRY = 0x80010000;
constexpr uint32_t RESULTS = 0x40, RESULTS_END = 0x6C;

struct Shadow {
  bool live = false;
  uint32_t value = 0;
  uint16_t flags = 0, z = 0;
  int32_t x = 0, y = 0;
  bool operator==(const Shadow& o) const {
    return live == o.live && value == o.value && flags == o.flags && z == o.z && x == o.x && y == o.y;
  }
};

Shadow shadow(int space, uint32_t key) {
  Shadow s;
  pgxp_debug_shadow(space, key, &s.live, &s.value, &s.flags, &s.x, &s.y, &s.z);
  return s;
}

struct Outcome {
  CPUState ctx;
  std::vector<uint32_t> memory;
  std::vector<Shadow> registers, words;
  PgxpStats stats;
};

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

class GteGenerated : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream f(std::string(TOVRIK_GUEST_DIR) + "/gte_pgxp.exe", std::ios::binary);
    const std::vector<uint8_t> exe{std::istreambuf_iterator<char>(f), {}};
    ASSERT_GT(exe.size(), 2048u);
    const uint32_t load = le32(exe, 0x18), size = le32(exe, 0x1C);
    ASSERT_EQ(load, ENTRY);
    for (uint32_t i = 0; i + 4 <= size; i += 4) psx_write_word_raw(load + i, le32(exe, 2048 + i));
    pgxp_set_cpu_mode(true);
    pgxp_set_tolerance(-1);
  }
  void TearDown() override {
    pgxp_set_enabled(false);
    pgxp_set_cpu_mode(false);
  }

  static CPUState fresh_context() {
    CPUState ctx;
    psx_cpu_state_init(&ctx);
    ctx.gpr[4] = DATA;
    ctx.gpr[31] = RA;
    return ctx;
  }

  // Vertices (10, 20), (40, 20), (10, 50) at depth 0 (SZ = TRZ = 0x100), results cleared, every shadow stale.
  static void reset_machine() {
    const uint32_t vertices[6] = {0x0014000A, 0, 0x00140028, 0, 0x0032000A, 0};
    for (uint32_t i = 0; i < 6; ++i) psx_write_word_raw(DATA + 4 * i, vertices[i]);
    for (uint32_t a = RESULTS; a < RESULTS_END; a += 4) psx_write_word_raw(DATA + a, 0);
    pgxp_set_enabled(false);
    pgxp_set_enabled(true);
  }

  template <typename Run>
  static Outcome run(Run body) {
    reset_machine();
    Outcome o;
    o.ctx = fresh_context();
    PgxpStats before;
    pgxp_get_stats(&before);
    body(o.ctx);
    pgxp_get_stats(&o.stats);
    uint64_t* after = reinterpret_cast<uint64_t*>(&o.stats);
    const uint64_t* was = reinterpret_cast<const uint64_t*>(&before);
    for (size_t i = 0; i < sizeof(PgxpStats) / 8; ++i) after[i] -= was[i];
    for (uint32_t a = RESULTS; a < RESULTS_END; a += 4) {
      o.memory.push_back(psx_read_word_raw(DATA + a));
      o.words.push_back(shadow(0, DATA + a));
    }
    for (uint32_t r = 1; r < 34; ++r) o.registers.push_back(shadow(1, r));
    return o;
  }

  static void interpret(CPUState& ctx) {
    ctx.pc = ENTRY;
    for (int steps = 0; ctx.pc != RA; ++steps) {
      ASSERT_LT(steps, 1000) << "the function did not return";
      const uint32_t pc = ctx.pc;
      uint32_t next = pc + 4;
      g_unsupported_seen = 0;
      if (!exec_one_fetched(&ctx, pc, fetch_word(pc), &next)) ctx.pc = next;
      ASSERT_FALSE(g_unsupported_seen) << std::hex << "refused at " << pc;
    }
  }

  static void generated(CPUState& ctx) {
    ctx.pc = 0;
    func_80010000(&ctx);
    ASSERT_EQ(ctx.pc, RA);
  }
};

void expect_same(const Outcome& in, const Outcome& gen) {
  for (uint32_t r = 1; r < 32; ++r) EXPECT_EQ(in.ctx.gpr[r], gen.ctx.gpr[r]) << "gpr " << r;
  for (uint32_t r = 0; r < 32; ++r) {
    EXPECT_EQ(in.ctx.cop2_data[r], gen.ctx.cop2_data[r]) << "GTE data " << r;
    EXPECT_EQ(in.ctx.cop2_ctrl[r], gen.ctx.cop2_ctrl[r]) << "GTE control " << r;
  }
  EXPECT_EQ(in.memory, gen.memory);
  for (size_t i = 0; i < in.words.size(); ++i)
    EXPECT_TRUE(in.words[i] == gen.words[i]) << "shadow of result word 0x" << std::hex << RESULTS + 4 * i;
  for (size_t i = 0; i < in.registers.size(); ++i)
    EXPECT_TRUE(in.registers[i] == gen.registers[i]) << "shadow of register " << i + 1;
  EXPECT_EQ(std::memcmp(&in.stats, &gen.stats, sizeof(PgxpStats)), 0) << "PGXP statistics";
}

TEST_F(GteGenerated, InterpretedAndGeneratedAgree) {
  const Outcome in = run(interpret);
  const Outcome gen = run(generated);
  expect_same(in, gen);

  // The console's answers: SXY0-2 = vertex + (0.5, 0.25) floored, NCLIP area 30 * 30, AVSZ3 = 3 * 0x100 * 0x155
  // >> 12, MVMVA MAC1 = VX1 + TRX (and IR1 with it), SZ3 = TRZ.
  const auto& m = in.memory;
  EXPECT_EQ(m[0], 0x0014000Au);
  EXPECT_EQ(m[1], 0x00140028u);
  EXPECT_EQ(m[2], 0x0032000Au);
  EXPECT_EQ(m[3], 900u);
  EXPECT_EQ(m[4], (3u * 0x100 * 0x155) >> 12);
  EXPECT_EQ(m[5], 40u);
  EXPECT_EQ(m[6], 0u) << "FLAG";
  EXPECT_EQ(m[8], 0x0032000Au) << "rebuilt from its halves";
  EXPECT_EQ(m[9], 0x0032001Au);
  EXPECT_EQ(in.ctx.gpr[2], 40u);
  EXPECT_EQ(in.ctx.gpr[3], 0x100u);

  // The precision travelled: the stored SXY2, its copy and its rebuilt form carry x = 10.5, y = 50.25; ADDIU 0x10
  // adds exactly 16.0.
  for (uint32_t at : {2u, 8u, 10u}) {
    EXPECT_EQ(in.words[at].x, (int32_t)(10.5 * 65536)) << "word " << at;
    EXPECT_EQ(in.words[at].y, (int32_t)(50.25 * 65536)) << "word " << at;
  }
  EXPECT_EQ(in.words[9].x, (int32_t)(26.5 * 65536));
  int32_t x = 0, y = 0;
  uint16_t z = 0;
  PgxpStats before;
  pgxp_get_stats(&before);
  EXPECT_EQ(pgxp_get_precise_vertex(DATA + 0x68, 0x0032000A, 10, 50, &x, &y, &z), 2);
  EXPECT_EQ(x, (int32_t)(10.5 * 65536));
  EXPECT_EQ(y, (int32_t)(50.25 * 65536));
  EXPECT_EQ(pgxp_get_precise_vertex(DATA + 0x68, 0x0032000B, 11, 50, &x, &y, &z), 0) << "a changed word";
  PgxpStats after;
  pgxp_get_stats(&after);
  EXPECT_EQ(after.value_mismatch - before.value_mismatch, 1u);
}

// A store the bus takes switches PGXP on in the middle of the function's one long block (the first SW of the
// results): generated code sees it when that store returns and runs the rest of the block with its hooks, as the
// interpreter does; the words stored after it carry shadows.
void write_switching_pgxp_on(uint32_t addr, uint32_t v) {
  psx_write_word(addr, v);
  if (addr == DATA + 0x4C) pgxp_set_enabled(true);
}

TEST_F(GteGenerated, PgxpSwitchedOnByAStoreMidBlock) {
  const auto switching = [](void (*way)(CPUState&)) {
    return [way](CPUState& ctx) {
      pgxp_set_enabled(false);
      ctx.write_word = write_switching_pgxp_on;
      way(ctx);
    };
  };
  const Outcome in = run(switching(interpret));
  const Outcome gen = run(switching(generated));
  expect_same(in, gen);
  EXPECT_FALSE(gen.words[(0x48 - RESULTS) / 4].live) << "stored before the switch";
  EXPECT_TRUE(gen.words[(0x64 - RESULTS) / 4].live) << "ADDIU and SW after it";
  EXPECT_TRUE(gen.words[(0x68 - RESULTS) / 4].live);
}

}  // namespace
