// The interpreter's R3000A behaviour where it differs from a plain reading of the instruction set or from compiled
// code: the load delay slot in kernel code only, address errors raised in the guest, the division and COP0 edge
// results, refusals instead of guesses, and instruction fetches that never leave RAM and ROM.
#include <functional>

#include "core/psx_sched.h"
#include "cpu/interp_fixture.h"
#include "cpu_state.h"
#include "core/machine_hooks.h"
#include "psx_contract.h"
#include "psx_helpers.h"

using namespace mips;

namespace {

// One row of the table below. The hooks are plain function pointers, so their lambdas cannot
// capture and get everything through parameters; setup may be null, check may not. A branch and
// its delay slot count as one step, and end_pc is the exception vector when the last step raised
// an exception.
struct EdgeCase {
  const char* name;
  uint32_t base;                        // where the code goes
  std::vector<uint32_t> code;
  int steps;                            // instructions to run from base
  void (*setup)(InterpTest& t, CPUState& c);
  void (*check)(InterpTest& t, CPUState& c, uint32_t base, uint32_t end_pc);
};

// The code addresses select the load behaviour: 0x100 lies in the kernel area, where loads have a
// delay slot, and 0x10100 lies above it, where they take effect at once.
constexpr uint32_t kKernel = 0x80000100u, kTitle = 0x80010100u, kData = 0x80001000u;

// ExcCode is bits 2 to 6 of Cause: 0x80000028 gives 10.
uint32_t exc_code(const CPUState& c) { return (c.cop0[13] >> 2) & 31; }

}  // namespace

class InterpEdgeTest : public InterpTest, public ::testing::WithParamInterface<EdgeCase> {
 public:
  // put takes an initializer list, which cannot be built from a vector, so the words go in one at
  // a time.
  void put_vec(uint32_t addr, const std::vector<uint32_t>& w) {
    for (size_t i = 0; i < w.size(); i++) put(addr + 4 * uint32_t(i), {w[i]});
  }
};

// Code is written before setup runs, so setup can add data or registers on top. run steps the
// interpreter directly without the dispatcher, so kernel-area code needs no page marking here.
TEST_P(InterpEdgeTest, Behaves) {
  const EdgeCase& e = GetParam();
  put_vec(e.base, e.code);
  if (e.setup) e.setup(*this, ctx);
  uint32_t end = run(e.base, e.steps);
  e.check(*this, ctx, e.base, end);
}

static const EdgeCase kEdgeCases[] = {
    {"KernelLoadDelay", kKernel, {LW(t0, 0, a0), ADDU(v0, t0, zero), ADDU(v1, t0, zero)}, 3,
     [](InterpTest& t, CPUState& c) {
       t.put(kData, {0x12345678u});
       c.gpr[a0] = kData;
       // A stale value unlike the one in memory, so the checks can tell which of the two each ADDU
       // read.
       c.gpr[t0] = 0xAAAAu;
     },
     [](InterpTest&, CPUState& c, uint32_t, uint32_t) {
       EXPECT_EQ(c.gpr[v0], 0xAAAAu) << "the load's delay slot sees the old register";
       EXPECT_EQ(c.gpr[v1], 0x12345678u) << "the next instruction sees the loaded value";
     }},
    {"TitleLoadIsImmediate", kTitle, {LW(t0, 0, a0), ADDU(v0, t0, zero)}, 2,
     [](InterpTest& t, CPUState& c) {
       t.put(kData, {0x12345678u});
       c.gpr[a0] = kData;
       c.gpr[t0] = 0xAAAAu;
     },
     [](InterpTest&, CPUState& c, uint32_t, uint32_t) { EXPECT_EQ(c.gpr[v0], 0x12345678u); }},
    {"LwlAfterLwMergesFreshValue", kKernel, {LW(t0, 4, a0), LWL(t0, 1, a0), NOP, ADDU(v0, t0, zero)}, 4,
     [](InterpTest& t, CPUState& c) {
       // LWL at byte offset 1 puts the low half of the first word, 0x3344, into the upper half of
       // t0 and keeps t0's lower half. Merging into the pending LW result gives 0x3344CCDD; the
       // stale register would give 0x33445555. The NOP is the LWL's own delay slot.
       t.put(kData, {0x11223344u, 0xAABBCCDDu});
       c.gpr[a0] = kData;
       c.gpr[t0] = 0x55555555u;
     },
     [](InterpTest&, CPUState& c, uint32_t, uint32_t) {
       EXPECT_EQ(c.gpr[v0], 0x3344CCDDu) << "LWL merges into the word LW just loaded, not the stale register";
     }},
    {"JumpInBranchDelaySlotRefused", kTitle, {BEQ(zero, zero, 4), J(0x80010000u)}, 1, nullptr,
     [](InterpTest&, CPUState& c, uint32_t base, uint32_t) {
       EXPECT_EQ(g_unsupported_seen, 1);
       EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
       // The refusal names the branch, not the jump in its slot, since the two are executed as one
       // step.
       EXPECT_EQ(g_unsupported_pc, base);
       EXPECT_EQ(c.gpr[ra], 0u);
     }},
    {"MisalignedJrRaisesAddressError", kTitle, {JR(t0), NOP}, 1,
     [](InterpTest&, CPUState& c) { c.gpr[t0] = 0x80010002u; },
     [](InterpTest&, CPUState& c, uint32_t base, uint32_t end) {
       // ExcCode 4 is the address error on load or fetch. BadVaddr (register 8) holds the bad
       // target, while EPC (register 14) holds the JR itself.
       EXPECT_EQ(exc_code(c), 4u);
       EXPECT_EQ(c.cop0[8], 0x80010002u);
       EXPECT_EQ(c.cop0[14], base);
       EXPECT_EQ(end, 0x80000080u);
     }},
    {"OddShRaisesStoreAddressErrorOddLbLoads", kTitle, {LB(v0, 1, a0), SH(t0, 1, a0)}, 2,
     [](InterpTest& t, CPUState& c) {
       // Little-endian, so the byte at offset 1 is 0xF0, which is negative and shows the sign
       // extension.
       t.put(kData, {0x0000F000u});
       c.gpr[a0] = kData;
       c.cop0[12] = 0x00400000u;  // BEV: the ROM vector
     },
     [](InterpTest& t, CPUState& c, uint32_t base, uint32_t end) {
       EXPECT_EQ(c.gpr[v0], 0xFFFFFFF0u) << "LB from an odd address loads and sign-extends";
       // ExcCode 5 is the address error on store. The LB before it has already completed, so EPC
       // is base + 4.
       EXPECT_EQ(exc_code(c), 5u);
       EXPECT_EQ(c.cop0[8], kData + 1);
       EXPECT_EQ(c.cop0[14], base + 4);
       EXPECT_EQ(end, 0xBFC00180u);
       EXPECT_EQ(t.ram_word(kData), 0x0000F000u) << "nothing stored";
     }},
    {"AddressErrorInDelaySlot", kTitle, {BEQ(zero, zero, 8), SW(t0, 2, a0)}, 1,
     [](InterpTest&, CPUState& c) {
       c.gpr[a0] = kData;
       // Set beforehand to show that the address error clears it. Unlike the coprocessor and
       // reserved-opcode exceptions in a delay slot, which name the branch and set this bit, this
       // one names the slot.
       c.cop0[13] = 0x80000000u;  // a stale branch-delay bit
       c.cop0[12] = 0x0000000Du;
     },
     [](InterpTest&, CPUState& c, uint32_t base, uint32_t end) {
       EXPECT_EQ(exc_code(c), 5u);
       EXPECT_EQ(c.cop0[14], base + 4) << "EPC names the delay-slot instruction";
       EXPECT_EQ(c.cop0[13] & 0x80000000u, 0u);
       // The low four mode bits move up by two and zeros come in: 001101 becomes 110100, which is
       // 0x34, so the handler starts in kernel mode with interrupts off.
       EXPECT_EQ(c.cop0[12] & 0x3Fu, 0x34u) << "the mode stack is pushed";
       EXPECT_EQ(end, 0x80000080u) << "the branch does not go to its target";
     }},
    {"ReservedOpcodeRaisesReservedInstruction", kTitle, {ADDIU(v0, zero, 1), 0xFC000000u}, 2,
     [](InterpTest&, CPUState& c) { c.cop0[12] = 0x0000000Du; },
     [](InterpTest&, CPUState& c, uint32_t base, uint32_t end) {
       EXPECT_EQ(exc_code(c), 10u);
       EXPECT_EQ(c.cop0[14], base + 4) << "EPC names the reserved word";
       EXPECT_EQ(c.cop0[12] & 0x3Fu, 0x34u);
       EXPECT_EQ(end, 0x80000080u);
       EXPECT_EQ(g_unsupported_seen, 0) << "raised, not refused";
     }},
    {"UnassignedCop0OperationDoesNothing", kTitle, {0x43E00000u, 0x42000001u /* TLBR */, ADDIU(v0, zero, 3)}, 3,
     [](InterpTest&, CPUState& c) { c.cop0[12] = 0x0000000Du; },
     [](InterpTest&, CPUState& c, uint32_t base, uint32_t end) {
       EXPECT_EQ(c.gpr[v0], 3u);
       EXPECT_EQ(c.cop0[12], 0x0000000Du);
       EXPECT_EQ(exc_code(c), 0u);
       // All three words were stepped over in order, so neither COP0 operation went to the vector.
       EXPECT_EQ(end, base + 12);
       EXPECT_EQ(g_unsupported_seen, 0);
     }},
    {"DivideByZeroNegative", kTitle, {DIV(t0, t1)}, 1,
     [](InterpTest&, CPUState& c) { c.gpr[t0] = uint32_t(-5); },
     [](InterpTest&, CPUState& c, uint32_t, uint32_t) {
       // t1 is left at zero as the divisor. No exception is raised: a negative dividend gives
       // quotient 1, and the remainder is the dividend itself.
       EXPECT_EQ(c.lo, 1u);
       EXPECT_EQ(c.hi, uint32_t(-5));
     }},
    {"DivideOverflow", kTitle, {DIV(t0, t1)}, 1,
     [](InterpTest&, CPUState& c) {
       c.gpr[t0] = 0x80000000u;
       c.gpr[t1] = 0xFFFFFFFFu;
     },
     [](InterpTest&, CPUState& c, uint32_t, uint32_t) {
       // The quotient 2^31 does not fit in 32 signed bits. The same division on C++ ints is
       // undefined and traps on some hosts, so the result has to be produced as a special case.
       EXPECT_EQ(c.lo, 0x80000000u);
       EXPECT_EQ(c.hi, 0u);
     }},
    {"MtcCauseWritesOnlySoftwareBits", kTitle, {MTC0(t0, 13)}, 1,
     [](InterpTest&, CPUState& c) {
       c.gpr[t0] = 0xFFFFFFFFu;
       // Only bits 8 and 9 take the written value: 0x8000001C with 0x300 set gives 0x8000031C. The
       // branch-delay bit and ExcCode keep what they held.
       c.cop0[13] = 0x8000001Cu;
     },
     [](InterpTest&, CPUState& c, uint32_t, uint32_t) { EXPECT_EQ(c.cop0[13], 0x8000031Cu); }},
    {"UndefinedSpecialIsNoOp", kTitle, {R(0x01, t0, t1, t2), ADDIU(v0, zero, 7)}, 2,
     [](InterpTest&, CPUState& c) { c.gpr[t2] = 0x1234u; },
     [](InterpTest&, CPUState& c, uint32_t base, uint32_t end) {
       // t2 is the destination field of the undefined word, so its old value must survive.
       EXPECT_EQ(c.gpr[t2], 0x1234u);
       EXPECT_EQ(c.gpr[v0], 7u);
       EXPECT_EQ(end, base + 8);
     }},
    {"AddDoesNotTrapOnOverflow", kTitle, {ADD(v0, t0, t1)}, 1,
     [](InterpTest&, CPUState& c) {
       c.gpr[t0] = 0x7FFFFFFFu;
       c.gpr[t1] = 1;
     },
     [](InterpTest&, CPUState& c, uint32_t base, uint32_t end) {
       // The sum wraps as ADDU's would, and pc moves on to the next word instead of the exception
       // vector.
       EXPECT_EQ(c.gpr[v0], 0x80000000u);
       EXPECT_EQ(end, base + 4);
     }},
    {"BltzalLinksWhenNotTaken", kTitle, {BLTZAL(zero, 16), NOP}, 1, nullptr,
     [](InterpTest&, CPUState& c, uint32_t base, uint32_t end) {
       // Zero is not below zero, so the branch falls through, yet ra is written all the same. The
       // step includes the delay slot, hence base + 8 for both values.
       EXPECT_EQ(c.gpr[ra], base + 8);
       EXPECT_EQ(end, base + 8);
     }},
    {"WritesToR0AreDiscarded", kTitle, {ADDIU(zero, zero, 5), LW(zero, 0, a0)}, 2,
     [](InterpTest& t, CPUState& c) {
       // All ones in memory, so a load that reached register 0 would show.
       t.put(kData, {0xFFFFFFFFu});
       c.gpr[a0] = kData;
     },
     [](InterpTest&, CPUState& c, uint32_t, uint32_t) { EXPECT_EQ(c.gpr[0], 0u); }},
};

// The case name becomes part of the test name, so each row needs a unique name made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Interp, InterpEdgeTest, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.name); });

// A refusal returns 0, records the word and a reason, and raises no guest exception.
// exec_one_fetched is called directly because step hides that return value.
TEST_F(InterpTest, RefusesWhatItDoesNotDefine) {
  struct Case {
    uint32_t word;
    const char* reason;
  } cases[] = {
      {0x04020000u, "REGIMM rt"},
      {0x41000000u, "COP0 op"},         // BC0F
      {0x49000000u, "COP2 op"},         // BC2F
  };
  for (const Case& k : cases) {
    // Reset for each word, so that the count of 1 below belongs to this case alone.
    g_unsupported_seen = 0;
    ctx.gpr[t0] = 0x5A5A5A5Au;
    put(kTitle, {k.word});
    uint64_t aborts = g_dirty_ram_aborts;
    uint32_t next = 0;
    EXPECT_EQ(exec_one_fetched(&ctx, kTitle, k.word, &next), 0) << std::hex << k.word;
    EXPECT_EQ(g_unsupported_seen, 1) << std::hex << k.word;
    EXPECT_STREQ(g_unsupported_reason, k.reason) << std::hex << k.word;
    EXPECT_EQ(g_unsupported_insn, k.word);
    EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
  }
}

// LWCz, SWCz and the COP1/COP3 forms: the coprocessor-unusable exception (ExcCode 11, CE the coprocessor) while SR
// makes the coprocessor unusable, else nothing at all; coprocessor 0 is always usable in kernel mode. In a delay
// slot the exception names the branch and sets Cause's branch-delay bit.
TEST_F(InterpTest, AbsentCoprocessorsTrapOnlyWhileUnusable) {
  // SR bits 28 to 31 enable coprocessors 0 to 3, and bit 1 is user mode. SWC0 with SR 0 passes
  // because kernel mode suffices for coprocessor 0. SWC1 with 0x10000000 raises because that bit
  // enables coprocessor 0, not 1.
  struct Case {
    uint32_t word, sr;
    bool raises;
  } cases[] = {
      {0xE0800000u /* SWC0 */, 0x00000000u, false},  {0xC0800000u /* LWC0 */, 0x00000002u, true},
      {0xE0800000u, 0x10000002u, false},              {0x44080800u /* MFC1 */, 0x00000000u, true},
      {0x46000001u /* COP1 op */, 0x20000000u, false}, {0xE4800000u /* SWC1 */, 0x10000000u, true},
      {0x4E000000u /* COP3 op */, 0x00000000u, true}, {0xCC800000u /* LWC3 */, 0x80000000u, false},
      {0xEC800000u /* SWC3 */, 0x40000002u, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.word << " sr " << k.sr);
    g_unsupported_seen = 0;
    // t0 is the destination field of the MFC1 word and a0 the base register of the load and store
    // words, so a transfer that did happen would change t0 or the word at kData.
    ctx.gpr[t0] = 0x5A5A5A5Au;
    ctx.gpr[a0] = kData;
    put(kData, {0x13579BDFu});
    ctx.cop0[12] = k.sr;
    // A stale branch-delay bit: a raised exception has to clear it, and an ignored instruction has
    // to leave it alone.
    ctx.cop0[13] = 0x80000000u;
    put(kTitle, {k.word});
    EXPECT_EQ(step(kTitle), k.raises ? 0x80000080u : kTitle + 4);
    EXPECT_EQ(g_unsupported_seen, 0);
    EXPECT_EQ(ctx.gpr[t0], 0x5A5A5A5Au) << "no register taken";
    EXPECT_EQ(ram_word(kData), 0x13579BDFu) << "no memory stored";
    if (k.raises) {
      EXPECT_EQ(exc_code(ctx), 11u);
      // The top four bits of Cause are the branch-delay bit, a zero and the two CE bits. Comparing
      // them with the coprocessor number alone therefore also requires the branch-delay bit to be
      // clear. For SWC1, opcode 0x39 & 3 = 1.
      EXPECT_EQ(ctx.cop0[13] >> 28, (k.word >> 26) & 3u) << "CE and a clear branch-delay bit";
      EXPECT_EQ(ctx.cop0[14], kTitle);
      EXPECT_EQ(ctx.cop0[12] & 0x3Fu, (k.sr & 0xFu) << 2) << "the mode stack pushed";
    } else {
      EXPECT_EQ(ctx.cop0[12], k.sr);
      EXPECT_EQ(ctx.cop0[13], 0x80000000u);
    }
  }
  // With SR zero, coprocessor 1 is unusable, so the COP1 word in the JR's delay slot has to raise.
  ctx.cop0[12] = 0;
  put(kTitle, {JR(t1), 0x46000001u});
  ctx.gpr[t1] = 0x80020000u;
  EXPECT_EQ(step(kTitle), 0x80000080u);
  EXPECT_EQ(ctx.cop0[14], kTitle) << "the branch";
  EXPECT_EQ(ctx.cop0[13], 0x9000002Cu) << "branch delay, CE 1, ExcCode 11";
  // Cleared so that CE and ExcCode from the previous exception cannot leak into the exact
  // comparison below.
  ctx.cop0[13] = 0;
  put(kTitle, {JR(t1), 0xFC000000u});
  EXPECT_EQ(step(kTitle), 0x80000080u);
  EXPECT_EQ(ctx.cop0[14], kTitle) << "a reserved opcode in a delay slot names the branch too";
  EXPECT_EQ(ctx.cop0[13], 0x80000028u);
}

TEST_F(InterpTest, JalrLinksThroughRdAndRfePopsTheModeStack) {
  put(kTitle, {JALR(t1, t0), NOP, 0x42000010u /* RFE */});
  ctx.gpr[t0] = 0x80020000u;
  EXPECT_EQ(step(kTitle), 0x80020000u) << "a link register other than ra is a plain transfer";
  EXPECT_EQ(ctx.gpr[t1], kTitle + 8);
  // RFE copies bits 5 to 2 down to bits 3 to 0 and keeps bits 5 and 4, so 111100 becomes 111111.
  ctx.cop0[12] = 0x0000003Cu;
  step(kTitle + 8);
  EXPECT_EQ(ctx.cop0[12], 0x0000003Fu);
}

TEST_F(InterpTest, FetchNeverLeavesRamAndRom) {
  put(0x80000040u, {0x24020007u});
  memory_get_bios_ptr()[0x100] = 0x2A;
  // 0x200040 wraps to 0x40 under the 2 MiB mask. The next check reads the same word through the
  // uncached KSEG1 alias.
  EXPECT_EQ(fetch_word(0x80200040u), 0x24020007u) << "RAM mirrors every 2 MiB";
  EXPECT_EQ(fetch_word(0xA0000040u), 0x24020007u);
  EXPECT_EQ(fetch_word(0xBFC00100u), 0x2Au);
  // The scratchpad, an I/O register, the first address past the 512 KiB ROM, the top of the
  // address space and a KSEG0 address outside RAM. Each yields the marker word rather than the
  // contents of the address.
  for (uint32_t a : {0x1F800000u, 0x1F801070u, 0xBFC80000u, 0xFFFFFFFCu, 0x9F000000u})
    EXPECT_EQ(fetch_word(a), PSX_UNDECODABLE_WORD) << std::hex << a;
  // The marker must itself look undecodable, so that a dispatch to such an address is refused at
  // its first word.
  EXPECT_EQ(dirty_ram_word_looks_decodable(PSX_UNDECODABLE_WORD), 0);
}

TEST_F(InterpTest, DecodabilityTest) {
  // This judges whether a word looks like code, and it is stricter than execution: the COP3 word
  // 0x4C000000 fails here, although the interpreter has defined behaviour for COP3 forms.
  struct Case {
    uint32_t word;
    int decodable;
  } cases[] = {
      {ADDIU(v0, v0, 1), 1}, {0x00000000u, 1},  {JR(ra), 1},          {0xFFFFFFFDu, 0},
      {0x0000000Eu, 0},      {0x04110000u, 1},  {0x04020000u, 0},     {0xEC000000u, 0} /* above SWC2 */,
      {0xE8000000u, 1} /* SWC2 */, {0x4C000000u, 0}, {0x48000000u, 1} /* COP2 */,
  };
  for (const Case& k : cases) EXPECT_EQ(dirty_ram_word_looks_decodable(k.word), k.decodable) << std::hex << k.word;
}

TEST_F(InterpTest, InertInterfaceAnswersZero) {
  EXPECT_EQ(interp_break_add(), -1);
  // The OR is zero only if each of the nine calls returned zero. interp_break_add is checked
  // separately because it answers -1.
  EXPECT_EQ(interp_init() | interp_step() | interp_run() | interp_hit_breakpoint() | interp_break_remove() |
                interp_break_clear_all() | interp_trace_enable() | interp_trace_count() | interp_trace_get(),
            0);
}

TEST_F(InterpTest, CyclesFollowTheCompiledModel) {
  // Four non-loads cost four cycles once the instruction cache holds the line; a load adds its access cost.
  put(kTitle, {ADDIU(v0, v0, 1), ADDIU(v0, v0, 1), ADDIU(v0, v0, 1), ADDIU(v0, v0, 1)});
  run(kTitle, 4);  // warm the cache line
  uint64_t c0 = psx_cycle_count;
  run(kTitle, 4);
  EXPECT_EQ(psx_cycle_count - c0, 4u);
  EXPECT_EQ(ctx.gpr[v0], 8u);
}

TEST_F(InterpTest, DispatcherShortPathsMatchTheFullPath) {
  // The dispatcher runs plain ALU forms and J, JR and BEQ..BGTZ without the full instruction path. A mod switch whose
  // default patch changes nothing sends every instruction down the full path instead; both runs must leave the
  // same registers, cycles, load-use countdowns and instruction count (loads in flight, taken and untaken
  // branches, loads and ALU forms in delay slots).
  constexpr uint32_t kCode = 0x80030000u;
  // Branch offsets and the jump targets at words 23 and 30 are counted by hand, so inserting or
  // removing a word means updating them. s0 counts 20 down to 0, and the BEQ is taken while s0 is
  // at least 16, which is the first four passes; the other sixteen fall through to the LW of v1.
  // Both branch outcomes are thus covered in one run.
  const std::vector<uint32_t> code = {
      LUI(a0, 0x8000), ORI(a0, a0, kData & 0xFFFF), LW(t0, 0, a0), ADDU(t1, t0, t0), LW(t2, 4, a0), NOP,
      ADDIU(t3, t2, 5), ORI(s0, zero, 20),
      /* loop: */ LW(t4, 8, a0), ADDIU(s0, s0, -1), R(0x00, 0, t4, t5, 3) /* SLL */,
      R(0x2A, s0, t5, t6) /* SLT */, BEQ(t6, zero, 2), ADDU(v0, v0, t4), LW(v1, 0, a0),
      /* skip: */ I(0x07, s0, 0, uint32_t(-8)) /* BGTZ loop */, LW(t7, 4, a0),
      I(0x06, s0, 0, 2) /* BLEZ */, ADDIU(v1, v1, 7), NOP, J(kCode + 23 * 4), ADDIU(v0, v0, 1), ADDIU(v0, v0, 100),
      R(0x27, v0, t7, a1) /* NOR */, R(0x07, t0, a1, a2) /* SRAV */, LUI(t8, kCode >> 16),
      ORI(t8, t8, (kCode + 30 * 4) & 0xFFFF), JR(t8), LW(t9, 8, a0), ADDIU(s1, s1, 100), ADDU(s1, s1, t9)};
  const uint32_t end = kCode + 4 * uint32_t(code.size());
  // Everything the two paths have to agree on. Cycles and instructions are stored as differences
  // from the start of the run, so the counters' starting values do not matter.
  struct Outcome {
    uint32_t gpr[32], pc;
    uint64_t cycles, insns;
    uint8_t countdown[33], index, armed, last;
    uint32_t latency;
  };
  auto run_once = [&](bool full_path) {
    // Resets the machine by hand, so the second run starts with the same registers, cache and load
    // state as the first.
    SetUp();
    for (size_t i = 0; i < code.size(); i++) put(kCode + 4 * uint32_t(i), {code[i]});
    put(kData, {3u, 0xFFFFFF80u, 2u});
    g_psx_mod_immediate_live = full_path ? 1 : 0;
    const uint64_t c0 = psx_cycle_count, n0 = g_dirty_ram_insns_run;
    uint32_t pc = kCode;
    // A dispatch may return before the end address, so the loop carries on from ctx.pc. The limit
    // of 100 keeps a wrong pc from looping forever.
    for (int i = 0; i < 100 && pc != end; i++) {
      EXPECT_EQ(dirty_ram_dispatch(&ctx, pc, end), 1) << std::hex << pc;
      pc = ctx.pc;
    }
    // Put back before returning, so that code running after this one does not inherit the full
    // path.
    g_psx_mod_immediate_live = 0;
    Outcome o{};
    std::memcpy(o.gpr, ctx.gpr, sizeof o.gpr);
    o.pc = pc;
    o.cycles = psx_cycle_count - c0;
    o.insns = g_dirty_ram_insns_run - n0;
    std::memcpy(o.countdown, ctx.load_delay_countdown, sizeof o.countdown);
    o.index = ctx.load_delay_index;
    o.armed = ctx.load_delay_armed_reg;
    o.last = ctx.load_delay_last_reg;
    o.latency = ctx.load_delay_last_latency;
    return o;
  };
  const Outcome fast = run_once(false), full = run_once(true);
  // An assertion rather than an expectation: if the code did not reach its end, the comparisons
  // below would say nothing about the two paths.
  ASSERT_EQ(fast.pc, end);
  EXPECT_EQ(full.pc, end);
  for (int r = 0; r < 32; r++) EXPECT_EQ(fast.gpr[r], full.gpr[r]) << "register " << r;
  EXPECT_EQ(fast.cycles, full.cycles);
  EXPECT_EQ(fast.insns, full.insns);
  EXPECT_EQ(0, std::memcmp(fast.countdown, full.countdown, sizeof fast.countdown));
  EXPECT_EQ(fast.index, full.index);
  EXPECT_EQ(fast.armed, full.armed);
  EXPECT_EQ(fast.last, full.last);
  EXPECT_EQ(fast.latency, full.latency);
  // t4 is 2 in each of the 20 passes and is added in the BEQ's delay slot, taken or not. The J's
  // delay slot adds 1 and the 100 after it is skipped.
  EXPECT_EQ(fast.gpr[v0], 2u * 20u + 1u) << "the loop ran all its iterations";
  EXPECT_EQ(fast.gpr[s1], 2u) << "the JR skipped the word after its delay slot";
}

// Every writer of the status register folds its cache isolation bit into the store switches at once, so the
// generated store's one-word test sends the next store to the bus: an MTC0, the kernel's thread restore, a reset and
// a new status register for the bus, each turning isolation on and then off.
TEST_F(InterpTest, EveryStatusWriterFoldsCacheIsolationIntoTheStoreSwitches) {
  // Lives outside the writers because the bus keeps a pointer to it after the lambda returns.
  // Capturing it is also why write is a std::function.
  uint32_t other_sr = 0;
  struct Writer {
    const char* name;
    std::function<void(InterpTest&, uint32_t)> write;
  } writers[] = {
      {"MTC0",
       [](InterpTest& t, uint32_t sr) {
         t.ctx.gpr[t2] = sr;
         t.put(kTitle, {0x408A6000u /* mtc0 t2, SR */});
         t.step(kTitle);
       }},
      {"thread restore",
       [](InterpTest& t, uint32_t sr) {
         // The restore follows a chain of pointers: the word at 0x108 leads to 0x80001000, whose
         // first word leads to 0x80001100, where the saved status register sits at offset 0x94.
         t.put(0x80000108u, {0x80001000u});
         t.put(0x80001000u, {0x80001100u});
         t.put(0x80001100u + 0x94, {sr});
         psx_sched_change_thread_fallback(&t.ctx);
       }},
      {"reset",
       [](InterpTest& t, uint32_t sr) {
         if (sr) t.ctx.cop0[12] = sr, psx_store_slow_sr_written();  // as the MTC0 above
         else psx_cpu_state_init(&t.ctx);
       }},
      {"a new status register",
       [&](InterpTest& t, uint32_t sr) {
         other_sr = sr;
         // Only the pointer changes here; no status register is written through an instruction.
         // Turning isolation off means pointing back at the context's own register, whose
         // isolation bit is clear by then.
         memory_set_sr_ptr(sr ? &other_sr : &t.ctx.cop0[12]);
       }},
  };
  for (const Writer& w : writers) {
    // 0x10000 is bit 16 of SR, the cache isolation bit. Each writer turns it off again below, so
    // the next one starts with it clear.
    w.write(*this, 0x10000u);
    EXPECT_EQ(g_psx_store_slow & PSX_STORE_SLOW_ISOLATED, PSX_STORE_SLOW_ISOLATED) << w.name;
    // Compares the whole switch word with a fresh fold, so a writer that set the isolation bit but
    // disturbed another switch would fail too.
    EXPECT_EQ(g_psx_store_slow, psx_store_slow_fold()) << w.name;
    // -1 means that there is no RAM offset to store to directly, even for a plain aligned RAM
    // address.
    EXPECT_EQ(psx_inl_ram_store_offset(0x80012340u, 4), -1) << w.name;
    w.write(*this, 0);
    EXPECT_EQ(g_psx_store_slow & PSX_STORE_SLOW_ISOLATED, 0u) << w.name;
    EXPECT_EQ(g_psx_store_slow, psx_store_slow_fold()) << w.name;
  }
  // Points the bus back at the context before other_sr goes out of scope.
  memory_set_sr_ptr(&ctx.cop0[12]);
}
