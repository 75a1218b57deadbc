// The dispatcher's plain stretch (ALU forms, RAM loads and stores, unaligned word loads among them, and branches
// run without the full path's per-instruction tests) against the full path on the same programs, calls among them:
// registers, RAM, cycles, instruction, pump and safe-point counts, coverage and instruction-cache tags come out
// equal. A function-override hook that declines every call keeps the dispatcher on the full path without changing
// what the guest sees.
#include <vector>

#include "cpu/interp_fixture.h"
#include "psx_safe_point.h"

using namespace mips;

namespace {

constexpr uint32_t kCode = 0x80030000u;

constexpr uint32_t SLL(uint32_t rd, uint32_t rt, uint32_t sa) { return R(0x00, 0, rt, rd, sa); }
constexpr uint32_t SRAV(uint32_t rd, uint32_t rt, uint32_t rs) { return R(0x07, rs, rt, rd); }
constexpr uint32_t SUBU(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x23, rs, rt, rd); }
constexpr uint32_t XOR(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x26, rs, rt, rd); }
constexpr uint32_t NOR(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x27, rs, rt, rd); }
constexpr uint32_t SLTU(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x2B, rs, rt, rd); }
constexpr uint32_t BLEZ(uint32_t rs, int32_t words) { return I(0x06, rs, 0, uint32_t(words)); }
constexpr uint32_t BGTZ(uint32_t rs, int32_t words) { return I(0x07, rs, 0, uint32_t(words)); }
constexpr uint32_t LH(uint32_t rt, int32_t off, uint32_t base) { return I(0x21, base, rt, uint32_t(off)); }
constexpr uint32_t LHU(uint32_t rt, int32_t off, uint32_t base) { return I(0x25, base, rt, uint32_t(off)); }
constexpr uint32_t SB(uint32_t rt, int32_t off, uint32_t base) { return I(0x28, base, rt, uint32_t(off)); }
constexpr uint32_t LBU(uint32_t rt, int32_t off, uint32_t base) { return I(0x24, base, rt, uint32_t(off)); }
constexpr uint32_t LWR(uint32_t rt, int32_t off, uint32_t base) { return I(0x26, base, rt, uint32_t(off)); }

struct Program {
  const char* name;
  std::vector<uint32_t> words;
  uint32_t end_index;
};

// A counted loop long enough to cross device service, the debugger's polls and the safe point's host polls.
Program counted_loop() {
  constexpr uint32_t n = 300000;
  return {"counted loop",
          {LUI(t0, n >> 16), ORI(t0, t0, n & 0xFFFF), ADDIU(t0, t0, -1), BNE(t0, zero, -2), ADDIU(v0, v0, 1), NOP},
          5};
}

// Every branch form of the stretch (BLEZ not taken, BGTZ, J, JR), loads and stores leaving and re-entering it.
Program branch_forms() {
  return {"branch forms",
          {
              ORI(t1, zero, 3000),   // 0
              LUI(a0, 0x8005),       // 1: data at 0x80050000
              ADDIU(t1, t1, -1),     // 2: loop
              BLEZ(t1, 16),          // 3: to out (20)
              SLL(t2, t1, 2),        // 4
              BGTZ(t1, 2),           // 5: to 8
              XOR(t3, t3, t2),       // 6
              ADDIU(v1, v1, 1),      // 7: skipped
              J(kCode + 10 * 4),     // 8
              SLTU(t5, t3, t2),      // 9
              LUI(t4, 0x8003),       // 10
              ORI(t4, t4, 14 * 4),   // 11
              JR(t4),                // 12
              NOR(t6, t2, t3),       // 13
              SRAV(t6, t6, t1),      // 14
              LW(t7, 0, a0),         // 15
              SW(t6, 4, a0),         // 16
              ADDU(t8, t7, t6),      // 17
              BEQ(zero, zero, -17),  // 18: to loop
              SUBU(t9, t8, t1),      // 19
              NOP,                   // 20: out
          },
          20};
}

// Every load and store form of the stretch, long enough to cross device service with load cycles batched: a use
// right after the load, loads back to back into one register, a load of what was just stored, and a load or store
// in a delay slot (which the stretch leaves to the full path).
Program loads_and_stores() {
  return {"loads and stores",
          {
              LUI(a0, 0x8005),        // 0
              ORI(t1, zero, 40000),   // 1
              LW(t7, 0, a0),          // 2: loop
              ADDU(t8, t7, t1),       // 3: uses the load at once
              LH(t2, 0, a0),          // 4
              LHU(t3, 2, a0),         // 5
              LW(t4, 0, a0),          // 6
              LW(t4, 4, a0),          // 7: the same register again
              SLL(t5, t4, 1),         // 8
              SW(t8, 8, a0),          // 9
              SH(t2, 12, a0),         // 10
              SB(t3, 15, a0),         // 11
              LW(t6, 8, a0),          // 12: what 9 stored
              ADDU(t9, t9, t6),       // 13
              ADDIU(t1, t1, -1),      // 14
              BNE(t1, zero, -14),     // 15: to the loop
              LH(s1, 12, a0),         // 16: a load in the slot
              BNE(t1, zero, 0),       // 17: never taken
              SW(t5, 4, a0),          // 18: a store in the slot
              NOP,                    // 19: end
          },
          19};
}

// Stores into the page of the running code (one rewrites an instruction ahead of it): the code-change note is the
// full path's, so the stretch leaves them to it, and runs the rewritten word.
Program code_store() {
  return {"store into code",
          {
              LUI(a0, 0x8003),            // 0: the code page
              ORI(t1, zero, 3000),        // 1
              ADDIU(t1, t1, -1),          // 2: loop
              SW(t1, 0x400, a0),          // 3: a data word in the code page
              LUI(t2, 0x340D),            // 4: ORI t5, zero, 0
              ADDU(t2, t2, t1),           // 5: ... with t1 as its immediate
              SW(t2, 8 * 4, a0),          // 6: rewrites 8
              LW(t3, 0x400, a0),          // 7
              ORI(t5, zero, 0),           // 8: rewritten
              ADDU(v0, v0, t5),           // 9
              BNE(t1, zero, -9),          // 10: to the loop
              ADDU(v1, v1, t3),           // 11
              NOP,                        // 12: end
          },
          12};
}

// Byte loads (their timing charges the access at once, unlike the wider loads), long enough to cross device
// service: signed and unsigned bytes of either sign, a use right after, one register loaded twice, a load into its
// own base, one right after a word load's batched cycles, what a byte store just wrote, one outside RAM (the
// scratchpad) and one in a delay slot (both the full path's).
Program byte_loads() {
  return {"byte loads",
          {
              LUI(a0, 0x8005),        // 0: data at 0x80050000
              ORI(t1, zero, 40000),   // 1
              LB(t2, 0, a0),          // 2: loop
              ADDU(t8, t2, t1),       // 3: uses the load at once
              LBU(t3, 0, a0),         // 4
              LB(t4, 3, a0),          // 5
              LB(t4, 2, a0),          // 6: the same register again
              LBU(t5, 3, a0),         // 7
              ADDU(a1, a0, zero),     // 8
              LB(a1, 3, a1),          // 9: into its own base
              LW(t6, 0, a0),          // 10
              LB(t7, 1, a0),          // 11: right after a word load
              SB(t1, 8, a0),          // 12
              LBU(s2, 8, a0),         // 13: what 12 stored
              ADDU(t9, t9, s2),       // 14
              LUI(a2, 0x1F80),        // 15
              LB(s4, 0, a2),          // 16: the scratchpad
              ADDIU(t1, t1, -1),      // 17
              BNE(t1, zero, -17),     // 18: to the loop
              LB(s1, 1, a0),          // 19: a load in the slot
              NOP,                    // 20: end
          },
          20};
}

// LWL and LWR at every offset of a word, long enough to cross device service: the usual pairs building an
// unaligned word, each alone merging into an old value, one into its own base, a pair into one register right
// after a word load, what a store just wrote, one outside RAM (the scratchpad) and one in a delay slot (both the
// full path's).
Program unaligned_loads() {
  return {"unaligned loads",
          {
              LUI(a0, 0x8005),        // 0: data at 0x80050000
              ORI(t1, zero, 40000),   // 1
              LWL(t2, 4, a0),         // 2: loop; the word at 1
              LWR(t2, 1, a0),         // 3
              ADDU(t8, t2, t1),       // 4: uses the pair at once
              LWL(t3, 5, a0),         // 5: the word at 2
              LWR(t3, 2, a0),         // 6
              LWL(t4, 6, a0),         // 7: the word at 3
              LWR(t4, 3, a0),         // 8
              NOR(t5, t1, zero),      // 9
              LWL(t5, 0, a0),         // 10: alone, into what 9 left
              XOR(s5, s5, t5),        // 11: every merge counts
              NOR(t6, t1, zero),      // 12
              LWR(t6, 7, a0),         // 13
              XOR(s6, s6, t6),        // 14
              LWL(t7, 3, a0),         // 15: offsets 3 and 0, whole words
              LWR(t7, 0, a0),         // 16
              ADDU(a1, a0, zero),     // 17
              LWR(a1, 2, a1),         // 18: into its own base
              LW(s2, 0, a0),          // 19
              LWL(s2, 1, a0),         // 20: right after a word load into the same register
              SW(t1, 8, a0),          // 21
              LWR(s3, 9, a0),         // 22: what 21 stored
              ADDU(t9, t9, s3),       // 23
              LUI(a2, 0x1F80),        // 24
              LWL(s4, 2, a2),         // 25: the scratchpad
              ADDIU(t1, t1, -1),      // 26
              BNE(t1, zero, -26),     // 27: to the loop
              LWR(s1, 5, a0),         // 28: a load in the slot
              NOP,                    // 29: end
          },
          29};
}

// JAL and JALR (through ra and through another register) to leaf functions, the slot reading the link, a call
// whose slot is a load (the full path's), returns through JR.
Program calls() {
  return {"calls",
          {
              ORI(t1, zero, 3000),          // 0
              LUI(t9, 0x8003),              // 1
              ORI(s5, t9, 20 * 4),          // 2: leaf b
              ORI(s6, t9, 23 * 4),          // 3: leaf c
              JAL(kCode + 16 * 4),          // 4: loop, to leaf a
              ADDU(t5, ra, zero),           // 5: reads the link
              JALR(ra, s5),                 // 6: leaf b
              ADDIU(t1, t1, -1),            // 7
              JALR(t0, s6),                 // 8: leaf c, linked in t0
              XOR(t6, t6, t0),              // 9
              BNE(t1, zero, -7),            // 10: to the loop
              NOP,                          // 11
              JAL(kCode + 16 * 4),          // 12
              LW(s4, 0, s5),                // 13: a load in the slot
              J(kCode + 26 * 4),            // 14: to the end
              NOP,                          // 15
              ADDIU(v0, v0, 1),             // 16: leaf a
              JR(ra),                       // 17
              SLL(t2, v0, 1),               // 18
              NOP,                          // 19
              ADDU(v1, v1, t1),             // 20: leaf b
              JR(ra),                       // 21
              NOR(t3, v1, t2),              // 22
              JR(t0),                       // 23: leaf c
              ADDIU(s7, s7, 1),             // 24
              NOP,                          // 25
              NOP,                          // 26: end
          },
          26};
}

struct Outcome {
  uint32_t gpr[32], pc, hi, lo;
  uint8_t countdown[33], index, armed, last_reg;
  uint32_t latency;
  uint64_t cycles, insns, blocks, pumps, pump_gap, checks, masked;
  uint32_t batch, batch_limit;
  std::vector<uint8_t> coverage, data, code;
  std::vector<uint32_t> pages, icache;
};

int decline_every_call(CPUState*, uint32_t) { return 0; }

}  // namespace

class InterpStretchTest : public InterpTest {
 public:
  Outcome run(const Program& p, bool full_path, int icache, bool masked_interrupt, int load_delay) {
    SetUp();
    g_psx_load_delay = load_delay;
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    for (uint32_t i = 0; i < p.words.size(); i++) put(kCode + 4 * i, {p.words[i]});
    put(0x80050000u, {0x8765FFFEu, 0x00000010u, 0, 0});
    g_dirty_pump_max_gap_insns = 0;
    dirty_ram_irq_ambient_resync_after_restore();  // the pump gap counts from here
    g_psx_icache_active = icache;
    ctx.cop0[12] = masked_interrupt ? 0x400u : 0x401u;  // IM2 without IEc: a pending interrupt stays masked
    if (masked_interrupt) {
      i_stat |= 1;
      i_mask |= 1;
    }
    const PsxBiosHleHook saved = g_psx_func_override_hook;
    if (full_path) g_psx_func_override_hook = decline_every_call;
    g_psx_title_path_gen++;
    const uint64_t c0 = psx_cycle_count, n0 = g_dirty_ram_insns_run, b0 = g_dirty_ram_blocks_run,
                   p0 = g_dirty_pump_count, f0 = psx_inl_safe_point_fast_checks_total(), m0 = s_irq_path_fast_sr;
    const uint32_t end = kCode + 4 * p.end_index;
    uint32_t pc = kCode;
    for (int runs = 0; pc != end && runs < 100000; runs++) {
      EXPECT_EQ(dirty_ram_dispatch(&ctx, pc, end), 1) << p.name << " at " << std::hex << pc;
      pc = ctx.pc;
    }
    g_psx_func_override_hook = saved;
    g_psx_title_path_gen++;
    EXPECT_EQ(pc, end) << p.name;
    Outcome o{};
    std::memcpy(o.gpr, ctx.gpr, sizeof o.gpr);
    o.pc = ctx.pc;
    o.hi = ctx.hi;
    o.lo = ctx.lo;
    std::memcpy(o.countdown, ctx.load_delay_countdown, sizeof o.countdown);
    o.index = ctx.load_delay_index;
    o.armed = ctx.load_delay_armed_reg;
    o.last_reg = ctx.load_delay_last_reg;
    o.latency = uint32_t(ctx.load_delay_last_latency);
    o.cycles = psx_cycle_count - c0;
    o.batch = g_psx_cyc_batch;
    o.batch_limit = g_psx_cyc_batch_limit;
    o.insns = g_dirty_ram_insns_run - n0;
    o.blocks = g_dirty_ram_blocks_run - b0;
    o.pumps = g_dirty_pump_count - p0;
    o.pump_gap = g_dirty_pump_max_gap_insns;
    o.checks = psx_inl_safe_point_fast_checks_total() - f0;
    o.masked = s_irq_path_fast_sr - m0;
    o.coverage.assign(g_dirty_ram_exec_pc_bitmap, g_dirty_ram_exec_pc_bitmap + 0x800);
    o.pages.assign(g_dirty_ram_exec_page_bitmap, g_dirty_ram_exec_page_bitmap + 64);
    o.icache.assign(g_psx_icache_tv, g_psx_icache_tv + 1024);
    o.data.assign(g_psx_ram + 0x50000, g_psx_ram + 0x50010);
    o.code.assign(g_psx_ram + 0x30000, g_psx_ram + 0x30800);
    i_stat = 0;
    i_mask = 0;
    g_psx_load_delay = -1;
    return o;
  }
};

TEST_F(InterpStretchTest, EqualsTheFullPath) {
  // Instruction cache off and on, an interrupt pending but masked, and load timing off (loads take no cycles).
  struct Setting {
    int icache;
    bool masked;
    int load_delay;
  };
  constexpr Setting kSettings[] = {{0, false, 1}, {0, true, 1}, {1, false, 1}, {1, true, 1}, {1, false, 0}};
  for (const Program& p : {counted_loop(), branch_forms(), loads_and_stores(), code_store(), byte_loads(),
                           unaligned_loads(), calls()}) {
    for (const Setting& c : kSettings) {
      const int icache = c.icache, delay = c.load_delay;
      const bool masked = c.masked;
      SCOPED_TRACE(::testing::Message() << p.name << ", icache " << icache << ", masked interrupt " << masked
                                        << ", load delay " << delay);
      const Outcome full = run(p, true, icache, masked, delay);
      const Outcome fast = run(p, false, icache, masked, delay);
      EXPECT_EQ(0, std::memcmp(fast.gpr, full.gpr, sizeof full.gpr));
      EXPECT_EQ(fast.pc, full.pc);
      EXPECT_EQ(fast.hi, full.hi);
      EXPECT_EQ(fast.lo, full.lo);
      EXPECT_EQ(0, std::memcmp(fast.countdown, full.countdown, sizeof full.countdown));
      EXPECT_EQ(fast.index, full.index);
      EXPECT_EQ(fast.armed, full.armed);
      EXPECT_EQ(fast.last_reg, full.last_reg);
      EXPECT_EQ(fast.latency, full.latency);
      EXPECT_EQ(fast.cycles, full.cycles);
      EXPECT_EQ(fast.batch, full.batch);
      EXPECT_EQ(fast.batch_limit, full.batch_limit);
      EXPECT_EQ(fast.insns, full.insns);
      EXPECT_EQ(fast.blocks, full.blocks);
      EXPECT_EQ(fast.pumps, full.pumps);
      EXPECT_EQ(fast.pump_gap, full.pump_gap);
      EXPECT_EQ(fast.checks, full.checks);
      EXPECT_EQ(fast.masked, full.masked);
      EXPECT_EQ(fast.coverage, full.coverage);
      EXPECT_EQ(fast.pages, full.pages);
      EXPECT_EQ(fast.icache, full.icache);
      EXPECT_EQ(fast.data, full.data);
      EXPECT_EQ(fast.code, full.code);
      if (masked) {
        EXPECT_GT(full.masked, 0u) << "the masked path was not reached";
      }
      if (p.end_index == 5) {
        EXPECT_GT(full.checks, 16384u) << "the host polls were not reached";
      }
    }
  }
}
